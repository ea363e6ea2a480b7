#include "ui/draw/LCheckerboard.h"

#include <gtest/gtest.h>

#include <string>

#include "KDibCanvas.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

// The board drawn on a canvas one pixel wider and taller than asked, as a
// picture of its rows: 'a', 'b', and '.' for the untouched margin.
std::string Board(int width, int height, int cell) {
  const COLORREF a = RGB(0xDC, 0xDC, 0xDC), b = RGB(0xAF, 0xAF, 0xAF);
  ktest::DibCanvas canvas(width + 1, height + 1, RGB(255, 0, 0));
  if (!canvas.Ok()) return "no canvas";
  LGdiDrawContext context;
  context.SetDc(canvas.Dc());
  FillCheckerboardGdi(&context, width, height, cell, a, b);
  std::string rows;
  for (int y = 0; y <= height; ++y) {
    for (int x = 0; x <= width; ++x) {
      const COLORREF c = canvas.At(x, y);
      rows += c == a ? 'a' : c == b ? 'b' : '.';
    }
    rows += '|';
  }
  return rows;
}

std::string Repeat(const std::string& row, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += row;
  return out;
}

TEST(Checkerboard, CellsOfEvenRowPlusColumnCutAtTheEdges) {
  struct Case {
    const char* name;
    int width, height, cell;
    std::string picture;
  } const cases[] = {
      // Width 25, height 10, cell 10: B at (0, 0, 10, 10) and (20, 0, 5, 10);
      // the row-1 cell at (10, 10) has no height.
      {"25 x 10 by 10", 25, 10, 10, Repeat("bbbbbbbbbbaaaaaaaaaabbbbb.|", 10) + std::string(26, '.') + "|"},
      {"partial cells in both directions", 5, 5, 2, "bbaab.|bbaab.|aabba.|aabba.|bbaab.|......|"},
      {"a cell below 1 leaves colour A", 3, 2, 0, "aaa.|aaa.|....|"},
      {"an empty area draws nothing", 0, 3, 2, ".|.|.|.|"},
  };
  for (const Case& c : cases) EXPECT_EQ(Board(c.width, c.height, c.cell), c.picture) << c.name;
}

}  // namespace

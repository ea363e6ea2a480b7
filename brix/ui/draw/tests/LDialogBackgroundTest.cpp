/*
 * Checks a painter that hooks a window's messages and paints its background in one of several fill
 * kinds. A test sets the painter's fields, attaches it to a HookTestWindow, sends WM_ERASEBKGND
 * with a memory canvas's DC and reads the pixels back. For gradients and pictures the erase builds
 * a pattern and keeps it until the client size changes or Refresh drops it, so a field changed
 * after an erase needs a Refresh to show.
 */
#include "ui/draw/LDialogBackground.h"

#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDrawContext.h"

#include "../../window/tests/HookTestWindow.h"
#include "KDibCanvas.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using ktest::DibCanvas;

// SendMessageW returns only after the hooks have run, so the canvas can be read at once. The
// result is the answer to the message, 1 for erased.
LRESULT Erase(ktest::HookTestWindow& dialog, const DibCanvas& canvas) {
  return SendMessageW(dialog.Window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.Dc()), 0);
}

TEST(LDialogBackground, AttachHooksTheFourMessagesAndDetachDropsThem) {
  ktest::HookTestWindow dialog(300, 200);
  LDialogBackground painter;
  EXPECT_EQ(painter.fillKind, 0);
  EXPECT_EQ(painter.pattern.Get(), nullptr);
  ASSERT_TRUE(AttachPatternBackground(&painter, &dialog));
  EXPECT_EQ(painter.dialog, &dialog);
  const UINT order[] = {WM_ERASEBKGND, WM_CTLCOLORSTATIC, WM_CTLCOLORDLG, WM_CTLCOLORBTN};
  // Walking the list from its head fixes the order of the hooks as well as the set of messages;
  // the null after the fourth node shows that nothing else was added.
  const MessageHook* node = *dialog.Hooks();
  for (UINT message : order) {
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->message, message);
    EXPECT_EQ(node->user[0], reinterpret_cast<INT_PTR>(&painter));
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
  painter.Detach(&dialog);
  EXPECT_EQ(*dialog.Hooks(), nullptr);
  EXPECT_EQ(painter.dialog, nullptr);
}

struct KindCase {
  const char* name;
  int32_t kind;
  COLORREF topLeft, bottomRight;  // expected corners
};

TEST(LDialogBackground, EachKindPaintsTheWholeClientArea) {
  LBrush green(RGB(0, 160, 0));
  ktest::HookTestWindow parent(400, 300);
  // This colour appears in none of the painter's own fields, so a match in the last row shows that
  // the brush came from the parent.
  parent.staticBrush = CreateSolidBrush(RGB(12, 34, 56));
  const KindCase cases[] = {
      {"solid", L_BACKGROUND_SOLID, RGB(200, 10, 20), RGB(200, 10, 20)},
      {"brush", L_BACKGROUND_BRUSH, RGB(0, 160, 0), RGB(0, 160, 0)},
      {"horizontal gradient", L_BACKGROUND_GRADIENT_H, RGB(200, 10, 20), RGB(10, 40, 250)},
      {"vertical gradient", L_BACKGROUND_GRADIENT_V, RGB(200, 10, 20), RGB(10, 40, 250)},
      {"parent's static brush", L_BACKGROUND_PARENT_STATIC, RGB(12, 34, 56), RGB(12, 34, 56)},
  };
  for (const KindCase& c : cases) {
    // Each kind gets a new dialog and painter, so no pattern of the previous kind is reused. The
    // painter is declared after the dialog and is therefore destroyed first.
    ktest::HookTestWindow dialog(300, 200, parent.Window());
    LDialogBackground painter;
    painter.fillKind = c.kind;
    painter.colour1 = RGB(200, 10, 20);
    painter.colour2 = RGB(10, 40, 250);
    painter.brush = &green;
    AttachPatternBackground(&painter, &dialog);
    DibCanvas canvas(300, 200, RGB(1, 2, 3));
    EXPECT_EQ(Erase(dialog, canvas), 1) << c.name;
    EXPECT_EQ(canvas.At(0, 0), c.topLeft) << c.name;
    // GradientFill reaches the far colour only past the last pixel.
    const COLORREF corner = canvas.At(299, 199);
    // At x = 299 of 300 the horizontal gradient has red 200 - 190 * 299 / 300, about 10.6, and
    // blue about 249.2, hence the tolerance of 2.
    EXPECT_NEAR(GetRValue(corner), GetRValue(c.bottomRight), 2) << c.name;
    EXPECT_NEAR(GetBValue(corner), GetBValue(c.bottomRight), 2) << c.name;
    // Both gradients have the same expected corners, so only equal pixels along one column, or
    // along one row below, tell the directions apart.
    if (c.kind == L_BACKGROUND_GRADIENT_H) {
      EXPECT_EQ(canvas.At(150, 0), canvas.At(150, 199));
    }
    if (c.kind == L_BACKGROUND_GRADIENT_V) {
      EXPECT_EQ(canvas.At(0, 100), canvas.At(299, 100));
    }
  }
  DeleteObject(parent.staticBrush);
}

TEST(LDialogBackground, APictureIsStretchedOverTheArea) {
  // A 2 x 1 picture, red then blue, stretched over 300 x 200.
  DibCanvas source(2, 1, RGB(255, 0, 0));
  SetPixel(source.Dc(), 1, 0, RGB(0, 0, 255));
  // The source bitmap is still selected into its canvas's DC, and GDI allows a bitmap in one
  // memory DC at a time, so the picture gets a copy.
  HBITMAP copy = static_cast<HBITMAP>(CopyImage(GetCurrentObject(source.Dc(), OBJ_BITMAP), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(copy, nullptr);
  LBitmap picture;
  picture.Attach(copy);
  ktest::HookTestWindow dialog(300, 200);
  LDialogBackground painter;
  painter.fillKind = L_BACKGROUND_PICTURE;
  AttachPatternBackground(&painter, &dialog);
  DibCanvas canvas(300, 200, RGB(1, 2, 3));
  Erase(dialog, canvas);
  EXPECT_NE(canvas.At(10, 10), RGB(255, 0, 0));  // no picture: nothing painted into the pattern
  painter.picture = &picture;
  painter.Refresh();
  Erase(dialog, canvas);
  EXPECT_EQ(canvas.At(10, 10), RGB(255, 0, 0));
  // Each source pixel covers 300 / 2 = 150 columns: red fills 0 to 149 and blue 150 to 299, with
  // no blended column between them.
  EXPECT_EQ(canvas.At(149, 199), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(150, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.At(299, 199), RGB(0, 0, 255));
}

TEST(LDialogBackground, ThePatternIsRebuiltOnceAfterASizeChange) {
  ktest::HookTestWindow dialog(300, 200);
  LDialogBackground painter;
  painter.fillKind = L_BACKGROUND_GRADIENT_H;
  painter.colour1 = RGB(0, 0, 0);
  painter.colour2 = RGB(255, 255, 255);
  AttachPatternBackground(&painter, &dialog);
  DibCanvas canvas(320, 200, RGB(1, 2, 3));
  Erase(dialog, canvas);
  const HGDIOBJ first = painter.pattern.Get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(painter.width, 300);
  Erase(dialog, canvas);
  EXPECT_EQ(painter.pattern.Get(), first);  // same size: kept

  SetWindowPos(dialog.Window(), nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(painter.pattern.Get(), first);  // rebuilt lazily, on the next erase
  Erase(dialog, canvas);
  // GDI may hand out a freed handle value again, so this handle is not compared with the first
  // one; the stored width and height show the rebuild.
  const HGDIOBJ second = painter.pattern.Get();
  EXPECT_EQ(painter.width, 320);
  EXPECT_EQ(painter.height, 200);
  Erase(dialog, canvas);
  EXPECT_EQ(painter.pattern.Get(), second);
  // Over 320 columns, x = 315 gives about 251. The old 300-wide pattern, repeated, would show its
  // column 15 there, about 13.
  EXPECT_GT(GetRValue(canvas.At(315, 10)), 240);  // the gradient spans the new width

  painter.Refresh();
  EXPECT_EQ(painter.pattern.Get(), nullptr);
  Erase(dialog, canvas);
  EXPECT_NE(painter.pattern.Get(), nullptr);
}

TEST(LDialogBackground, AStaticShowsTheDialogsPixelsBehindIt) {
  // A horizontal gradient reveals a wrong x offset and a vertical one a wrong y offset, so both
  // are needed.
  for (int32_t kind : {L_BACKGROUND_GRADIENT_H, L_BACKGROUND_GRADIENT_V}) {
    ktest::HookTestWindow dialog(300, 200);
    HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 50, 40, 60, 30, dialog.Window(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(label, nullptr);
    LDialogBackground painter;
    painter.fillKind = kind;
    painter.colour1 = RGB(0, 20, 250);
    painter.colour2 = RGB(250, 200, 0);
    AttachPatternBackground(&painter, &dialog);
    DibCanvas behind(300, 200, 0);
    Erase(dialog, behind);

    DibCanvas control(60, 30, 0);
    SetBkMode(control.Dc(), OPAQUE);
    const LRESULT answer = SendMessageW(dialog.Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(control.Dc()),
                                        LPARAM(label));
    ASSERT_EQ(answer, reinterpret_cast<LRESULT>(painter.pattern.Get()));
    EXPECT_EQ(GetBkMode(control.Dc()), TRANSPARENT);
    RECT all = {0, 0, 60, 30};
    // GDI aligns a pattern brush to the DC's brush origin, so the pixels match only if the handler
    // shifted that origin by the label's position: control pixel (9, 7) must equal dialog pixel
    // (59, 47).
    FillRect(control.Dc(), &all, reinterpret_cast<HBRUSH>(answer));
    for (int y = 0; y < 30; y += 7)
      for (int x = 0; x < 60; x += 9)
        ASSERT_EQ(control.At(x, y), behind.At(50 + x, 40 + y)) << kind << " " << x << "," << y;
  }
}

TEST(LDialogBackground, TransparentPaintsNothingAndAnswersErased) {
  ktest::HookTestWindow dialog(300, 200);
  LDialogBackground painter;
  painter.fillKind = L_BACKGROUND_TRANSPARENT;
  AttachPatternBackground(&painter, &dialog);
  DibCanvas canvas(300, 200, RGB(9, 8, 7));
  EXPECT_EQ(Erase(dialog, canvas), 1);
  EXPECT_EQ(canvas.At(0, 0), RGB(9, 8, 7));
  EXPECT_EQ(canvas.At(299, 199), RGB(9, 8, 7));
  EXPECT_EQ(painter.pattern.Get(), nullptr);
  // The stock null brush stays selected in the DC that came with the message.
  EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_BRUSH), GetStockObject(NULL_BRUSH));
}

// Draws a black frame over the background.
class FramedBackground : public LDialogBackground {
 public:
  // PaintWithOverlay leads back to DrawOverlay below, which records the paint rectangle for the
  // test and draws its square after the background.
  void PaintBackground(LWindow* target, HDC dc, const RECT& rect) override { PaintWithOverlay(target, dc, rect); }

 protected:
  void DrawOverlay(LGdiDrawContext* context) override {
    paintRect = context->PaintRect();
    context->FillRectGdi(RGB(0, 0, 0), 10, 10, 5, 5);
  }

 public:
  RECT paintRect = {};
};

TEST(LDialogBackground, OverlaysDrawOverTheBackground) {
  ktest::HookTestWindow dialog(100, 80);
  FramedBackground painter;
  painter.fillKind = L_BACKGROUND_SOLID;
  painter.colour1 = RGB(255, 255, 255);
  AttachPatternBackground(&painter, &dialog);
  DibCanvas canvas(100, 80, RGB(1, 2, 3));
  Erase(dialog, canvas);
  EXPECT_EQ(canvas.At(12, 12), RGB(0, 0, 0));
  EXPECT_EQ(canvas.At(20, 20), RGB(255, 255, 255));
  EXPECT_EQ(painter.paintRect.right, 100);
  EXPECT_EQ(painter.paintRect.bottom, 80);
}

}  // namespace

/*
 * Moves the drawing tools' popup values into the settings in memory and to and from the stored
 * settings. Writing and reading both take their key names from NamesOf, so a value is read back
 * under the key it was written to. TakeToolPopupValues works on memory alone and stores nothing.
 */
#include "canvas/ANDrawingToolSettings.h"

#include "gen/LSettings.h"
#include "panels/ANToolPopups.h"

namespace {

constexpr const wchar_t* kSection = L"DrawingTools";

struct ToolNames {
  const wchar_t* size;
  const wchar_t* smoothing;
  const wchar_t* colour;
};

// A null name means the tool has no such value, and the callers skip it: the line has no
// smoothing, the eraser no colour.
ToolNames NamesOf(int tool) {
  switch (tool) {
    case kToolPopupPencil: return {L"PencilSize", L"PencilSmoothing", L"PencilColor"};
    case kToolPopupLine: return {L"LineSize", nullptr, L"LineColor"};
    case kToolPopupEraser: return {L"EraserSize", L"EraserSmoothing", nullptr};
    default: return {nullptr, nullptr, L"FillColor"};
  }
}

// An out-of-range value is dropped, not clamped: a stored 150 with limits 1 to 100 and a current
// 12 gives 12.
int ReadInRange(const wchar_t* name, int low, int high, int current) {
  const int v = ReadSettingInt(kSection, name, current);
  return v >= low && v <= high ? v : current;
}

}  // namespace

void TakeToolPopupValues(int tool, const ANToolPopupValues& values, ANDrawingToolSettings* settings) {
  switch (tool) {
    case kToolPopupPencil:
      settings->brushSize = float(values.brushSize);
      settings->smoothing = values.smoothing;
      settings->lineColour = values.colour;
      break;
    case kToolPopupLine:
      settings->brushSize = float(values.brushSize);
      settings->lineColour = values.colour;
      break;
    case kToolPopupEraser:
      settings->brushSize = float(values.brushSize);
      settings->smoothing = values.smoothing;
      break;
    case kToolPopupFill:
      // The popup and the settings number the fill kinds differently: 0 becomes 3, 2 becomes 1 and
      // the rest 0. The stored FillKind keeps the popup's numbering.
      settings->fillKind = values.fillKind == 0 ? 3 : values.fillKind == 2 ? 1 : 0;
      settings->fillColour = values.fillColour;
      settings->fillGradient = values.gradient;
      settings->fillOpacity = values.opacity;
      break;
    default: break;
  }
}

bool WriteToolPopupValues(int tool, const ANToolPopupValues& values) {
  const ToolNames names = NamesOf(tool);
  bool ok = true;
  // The &= still evaluates its right side after a failure, so one failed write does not stop the
  // later ones.
  if (names.size) ok &= WriteSettingInt(kSection, names.size, values.brushSize);
  if (names.smoothing) ok &= WriteSettingInt(kSection, names.smoothing, values.smoothing);
  if (tool == kToolPopupFill) {
    ok &= WriteSettingInt(kSection, L"FillKind", values.fillKind);
    // Only the low 24 bits are stored, which keeps the number inside the range accepted on
    // reading: 0x02FF8000 is written as 0xFF8000.
    ok &= WriteSettingInt(kSection, names.colour, int(values.fillColour & 0xFFFFFF));
  } else if (names.colour) {
    ok &= WriteSettingInt(kSection, names.colour, int(values.colour & 0xFFFFFF));
  }
  return ok;
}

// The caller fills values beforehand, since each entry doubles as the default for a missing or
// rejected setting.
void ReadToolPopupValues(int tool, ANToolPopupValues* values) {
  const ToolNames names = NamesOf(tool);
  if (names.size) values->brushSize = ReadInRange(names.size, 1, 100, values->brushSize);
  if (names.smoothing) values->smoothing = ReadInRange(names.smoothing, 1, 100, values->smoothing);
  if (tool == kToolPopupFill) {
    values->fillKind = ReadInRange(L"FillKind", 0, 2, values->fillKind);
    values->fillColour = COLORREF(ReadInRange(names.colour, 0, 0xFFFFFF, int(values->fillColour)));
  } else if (names.colour) {
    values->colour = COLORREF(ReadInRange(names.colour, 0, 0xFFFFFF, int(values->colour)));
  }
}

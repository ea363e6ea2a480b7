// The list helpers the codec settings dialogs share.
#include "export/codecs/ANCodecControls.h"

#include <cwchar>

#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/window/LWindow.h"

// Fills, selects and reads the list controls of the codec dialogs. Items carry a number as their
// data, and most lookups go by that number; editable lists are also matched by text. A quality
// list keeps two kinds of choice apart by sign, negative for the names and positive for kbps.
// Nothing is stored outside the controls, so a list has to be filled before a selection in it can
// work.
void CodecFillTexts(LWindow* window, int id, const wchar_t* const* texts) {
  ComboResetContent(window, id);
  for (int i = 0; texts[i]; ++i) ComboAddStringWithData(window, texts[i], id, i);
}

int CodecAddItem(LWindow* window, int id, const wchar_t* text, LPARAM data) {
  return ComboAddStringWithData(window, text, id, data);
}

int CodecSelectData(LWindow* window, int id, LPARAM data, int fallback) {
  int index = ComboFindItemData(window, id, data);
  if (index < 0) index = fallback;
  // A fallback past the end, such as 3 in a list of two, becomes no selection.
  if (index >= ComboGetCount(window, id)) index = -1;
  ComboSetCurSel(window, id, index);
  return index;
}

LPARAM CodecSelectedData(LWindow* window, int id, LPARAM fallback) {
  const int index = ComboGetCurSel(window, id);
  LPARAM data = 0;
  if (index < 0 || !ComboGetItemData(window, id, index, &data)) return fallback;
  return data;
}

void CodecItemText(LWindow* window, int id, wchar_t* text260) {
  text260[0] = 0;
  GetDlgItemTextW(window->Window(), id, text260, 260);
}

int CodecShowText(LWindow* window, int id, const wchar_t* text) {
  const int index = ComboFindString(text, window, id);
  ComboSetCurSel(window, id, index);
  if (index < 0) SetDlgItemTextW(window->Window(), id, text);
  return index;
}

void CodecFillQualityList(LWindow* window, int id, const int32_t* rates) {
  ComboResetContent(window, id);
  // The data runs from -5 for the first name to -1 for the last, so it cannot collide with a
  // positive rate.
  for (int i = 0; i < 5; ++i) ComboAddStringWithData(window, kCodecQualityNames[i], id, -1 - (4 - i));
  for (int i = 0; rates[i]; ++i) {
    wchar_t text[32];
    swprintf(text, 32, L"%d kbps", rates[i]);
    ComboAddStringWithData(window, text, id, rates[i]);
  }
}

void CodecShowQuality(LWindow* window, int id, const LQualityGroup& group) {
  if (group.useQualityScale) {
    const int index = group.qualityIndex < 0 || group.qualityIndex > 4 ? L_QUALITY_DEFAULT : group.qualityIndex;
    // The list runs from best to worst while the index grows with quality: index 4 selects entry
    // 0.
    ComboSetCurSel(window, id, 4 - index);
    return;
  }
  int item = ComboFindItemData(window, id, group.bitrateKbps);
  // Entries 0 to 4 are the names, so a hit there is no rate: a stored -5 would find the first
  // name. Such values are appended as their own item.
  if (item < 5 || group.bitrateKbps <= 0) {
    wchar_t text[32];
    swprintf(text, 32, L"%d kbps", group.bitrateKbps);
    item = ComboAddStringWithData(window, text, id, group.bitrateKbps);
  }
  ComboSetCurSel(window, id, item);
}

void CodecAppendKbps(LWindow* window, int id) {
  wchar_t text[260], withUnit[280];
  CodecItemText(window, id, text);
  // Text that already ends in the unit is not all digits, so a repeated call changes nothing.
  if (AppendKbps(text, withUnit, 280)) SetDlgItemTextW(window->Window(), id, withUnit);
}

void CodecFillLosslessList(LWindow* window, int id) {
  static const wchar_t* const kTexts[] = {L"Auto Detect", L"Use Lossless Export", L"Off (Re-encode Video)", nullptr};
  CodecFillTexts(window, id, kTexts);
  ComboSetCurSel(window, id, 0);
}

void CodecFillNumbers(LWindow* window, int id, const int32_t* numbers, int32_t shown) {
  ComboResetContent(window, id);
  for (int i = 0; numbers[i]; ++i) {
    wchar_t text[32];
    swprintf(text, 32, L"%d", numbers[i]);
    ComboAddStringWithData(window, text, id, numbers[i]);
  }
  wchar_t text[32];
  swprintf(text, 32, L"%d", shown);
  CodecShowText(window, id, text);
}

/*
 * Draws separator lines in the drop-down list of a combo box by answering WM_CTLCOLORLISTBOX with
 * a pattern brush, made from a bitmap of the list's client area with a line under each recorded
 * item. A record kept as a window property of the combo holds the item indexes and the brushes
 * handed out. Adding a separator creates the record, registers the colour handler with the parent
 * window and subclasses the combo, whose WM_DESTROY then frees the record.
 */
#include <cstdlib>

#include "ui/controls/LSubclassedControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kProc[] = L"PDLWndProcPrev";
const wchar_t kRecord[] = L"Separator";
constexpr int kExtraItemHeight = 3;

// One per combo box, owned by it.
struct SeparatorRecord {
  // Only the first count entries are in use.
  int32_t indexes[L_COMBO_SEPARATOR_MAX];
  uint8_t count;
  // Whether the item height was raised (some systems raise only the items
  // of owner-drawn lists), so that removing lowers only what was raised.
  bool raised;
  // The brush answered last and the one before: the list may still paint
  // with either, so a brush is deleted only at the second request after it.
  HBRUSH current;
  HBRUSH previous;
};

SeparatorRecord* Record(HWND combo) { return static_cast<SeparatorRecord*>(GetPropW(combo, kRecord)); }

void FreeRecord(HWND combo) {
  if (SeparatorRecord* record = Record(combo)) {
    if (record->current) DeleteObject(record->current);
    if (record->previous) DeleteObject(record->previous);
    free(record);
  }
  RemovePropW(combo, kRecord);
}

LRESULT CALLBACK SeparatorComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read before the WM_DESTROY branch, so that the call at the end does not depend on what
  // RestoreSubclass leaves stored.
  const WNDPROC previous = StoredWindowProc(combo, kProc);
  if (!previous) return 0;
  if (message == WM_DESTROY) {
    FreeRecord(combo);
    RestoreSubclass(combo, kProc);
  }
  return CallWindowProcW(previous, combo, message, wParam, lParam);
}

HWND Combo(LWindow* window, UINT comboId) {
  return window && window->Window() ? GetDlgItem(window->Window(), static_cast<int>(comboId)) : nullptr;
}

}  // namespace

void ComboAddSeparator(LWindow* window, UINT comboId, int itemIndex) {
  const HWND combo = Combo(window, comboId);
  if (!combo) return;
  SeparatorRecord* record = Record(combo);
  if (!record) {
    // The zeroed memory is a valid empty record: no indexes, no brushes, height not raised.
    record = static_cast<SeparatorRecord*>(calloc(1, sizeof(SeparatorRecord)));
    if (!record) return;
    // Without the property nothing could find the record again, so it is freed at once.
    if (!SetPropW(combo, kRecord, record)) {
      free(record);
      return;
    }
    const LRESULT height = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
    if (height > 0) {
      SendMessageW(combo, CB_SETITEMHEIGHT, 0, height + kExtraItemHeight);
      // The height is read back, because only a change the combo really took may be undone later:
      // from 16 it must now answer 19.
      record->raised = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0) == height + kExtraItemHeight;
    }
  }
  // Further indexes are ignored.
  if (record->count < L_COMBO_SEPARATOR_MAX) record->indexes[record->count++] = itemIndex;
  // A second separator on the same combo must not register the handler twice. The id given here
  // comes back to the handler as user[0].
  if (!HasMessageHandler(window->Hooks(), WM_CTLCOLORLISTBOX, &ComboSeparatorColours, comboId))
    AddMessageHandlerData(window->Hooks(), WM_CTLCOLORLISTBOX, &ComboSeparatorColours, comboId);
  InstallSubclass(combo, kProc, &SeparatorComboProc);
}

void ComboAddSeparatorAfterLast(LWindow* window, UINT comboId) {
  const HWND combo = Combo(window, comboId);
  const LRESULT count = combo ? SendMessageW(combo, CB_GETCOUNT, 0, 0) : CB_ERR;
  if (count == CB_ERR) return;
  // Five items give index 4, so items appended later appear below the line.
  ComboAddSeparator(window, comboId, static_cast<int>(count - 1));
}

void ComboRemoveSeparators(LWindow* window, UINT comboId) {
  const HWND combo = Combo(window, comboId);
  if (!combo) return;
  // This has to come before FreeRecord, as the raised flag is lost with the record. The subclass
  // and the colour handler stay in place; without a record the handler simply answers 0.
  if (Record(combo) && Record(combo)->raised) {
    const LRESULT height = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
    if (height > kExtraItemHeight) SendMessageW(combo, CB_SETITEMHEIGHT, 0, height - kExtraItemHeight);
  }
  FreeRecord(combo);
}

int ComboSeparatorCount(HWND combo) {
  const SeparatorRecord* record = combo ? Record(combo) : nullptr;
  return record ? record->count : 0;
}

INT_PTR ComboSeparatorColours(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND combo = Combo(window, static_cast<UINT>(user[0]));
  const HWND list = reinterpret_cast<HWND>(params->lParam);
  SeparatorRecord* record = combo ? Record(combo) : nullptr;
  if (!record || record->count == 0 || !list) return 0;
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  // Other lists of the same window send this message too, so the sender is compared with this
  // combo's own drop-down list.
  if (!GetComboBoxInfo(combo, &info) || info.hwndList != list) return 0;
  RECT client = {};
  GetClientRect(list, &client);
  const HDC listDc = reinterpret_cast<HDC>(params->wParam);
  const HDC memory = CreateCompatibleDC(listDc);
  // Made from the list's context and not from the memory one, which starts with a monochrome
  // bitmap and would give a monochrome result.
  const HBITMAP bitmap = memory ? CreateCompatibleBitmap(listDc, client.right, client.bottom) : nullptr;
  if (!bitmap) {
    if (memory) DeleteDC(memory);
    return 0;
  }
  const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const HGDIOBJ oldPen = SelectObject(memory, GetStockObject(BLACK_PEN));
  for (int i = 0; i < record->count; ++i) {
    RECT item = {};
    // Item rectangles shift as the list scrolls, so the lines are worked out anew at each request.
    // An item with bottom 57 gets its line at 55; an index the list does not know is skipped.
    if (SendMessageW(list, LB_GETITEMRECT, record->indexes[i], reinterpret_cast<LPARAM>(&item)) == LB_ERR) continue;
    MoveToEx(memory, item.left + 2, item.bottom - 2, nullptr);
    LineTo(memory, item.right - 2, item.bottom - 2);
  }
  SelectObject(memory, oldPen);
  // The bitmap has to leave the memory context before it is used for the brush and deleted. The
  // pattern brush keeps its own copy.
  SelectObject(memory, oldBitmap);
  const HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  if (!brush) return 0;
  // With brushes A and B answered before, a third request deletes A, keeps B as previous and makes
  // C current.
  if (record->previous) DeleteObject(record->previous);
  record->previous = record->current;
  record->current = brush;
  return reinterpret_cast<INT_PTR>(brush);
}

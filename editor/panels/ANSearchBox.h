// The search field at the right end of the main window's caption: a
// magnifier, a placeholder, a one-line text the user types into, and a popup
// under it that lists up to five matching commands while the user types.
// Enter opens the "Find Effect or Tool" dialog with every match (or the
// online help search when nothing matches); Tab or Enter repeat the last
// search while its hint shows. The custom frame paints the box and hands it
// the caption's mouse events; the main window hands it keys and typed
// characters and answers the child code 5060 a chosen row sends (the item,
// or 0 for "See more results..." and the online-search row).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ANFeatureSearchDialog.h"
#include "ui/draw/LBitmap.h"
#include "ui/theme/LCaptionToolbar.h"

class LWindow;

// Whether the search bar exists ("KESTROVASearchbarv2on" / "...off"), and
// the light look of the box ("KESTROVASearchlightv2on" / "...off", never
// with the bar off); each decided once per run.
bool IsSearchBarOn();
bool IsSearchLightOn();

// One row of the popup: its text and the result it carries (null for the
// rows that run the full search).
struct ANSearchPopupRow {
  wchar_t text[600];
  const ANSearchItem* item;
};
// The rows for the results of a text: "name [location]" for each of the
// first five, then "See more results..."; without results "No results found
// for '<text>'" and "Search for '<text>' in online help...". Answers the row
// count (at most 6).
int SearchPopupRows(const ANSearchItemList& results, const wchar_t* text, ANSearchPopupRow rows[6]);

// The one-line text of the box: caret, selection (anchor -1: none), at most
// 259 units.
struct ANSearchBoxText {
  wchar_t text[260] = {};
  int caret = 0;
  int anchor = -1;

  int Length() const;
  void Clear();
  bool HasSelection() const { return anchor >= 0 && anchor != caret; }
  // Replaces the selection (or inserts at the caret) with what fits.
  void Insert(const wchar_t* what);
  // The selection, or the unit before (backwards) or after the caret; false
  // when nothing was removed.
  bool Delete(bool backwards);
  void MoveTo(int index, bool extend);
  // The edit's keys: Left, Right, Home, End (with Shift extending), Back,
  // Delete, Ctrl+A; true when the key is one of them.
  bool OnKey(uint32_t keyCode);
};

class ANSearchBox;

// The results popup: a list of one column under the box, a borderless
// window owned by the host that never takes the focus; a press on a row
// chooses it.
class ANSearchPopup {
 public:
  enum : int { kListId = 2101 };
  ~ANSearchPopup();
  bool Create(HWND host, ANSearchBox* box);
  void Fill(const ANSearchItemList& results, const wchar_t* text);
  // The result of a row, null for the others.
  const ANSearchItem* RowItem(int row) const;
  int RowCount() const { return count_; }
  // The height that shows every row.
  int ContentHeight() const;
  void Place(int x, int y, int width, int height);
  void Show();
  void Hide();
  bool Visible() const;
  HWND List() const { return list_; }

 private:
  HWND list_ = nullptr;
  ANSearchPopupRow rows_[6] = {};
  int count_ = 0;
};

class ANSearchBox : public LCaptionSearchBox {
 public:
  ANSearchBox();
  ~ANSearchBox() override;

  // The maker the main window installs in the caption (SetCaptionSearchBoxMaker).
  static LCaptionSearchBox* Make();

  // LCaptionSearchBox: the host's popup code and the dialog's result code
  // become 5060; the popup is 80 vertical dialog units of the host high.
  void Attach(UINT controlId, LWindow* owner, UINT secondId, UINT thirdId) override;
  bool HitTest(int x, int y) const override;
  bool OnNcLButtonDown(int x, int y) override;
  bool OnNcMouseMove(int x, int y) override;
  void Paint(HDC dc, int reservedRight) override;

  // Appends copies of the items to the index.
  void AddItems(const ANSearchItemList& items);
  // A key with its modifier bits; true when the box took it.
  bool OnKey(uint32_t keyCode);
  // A typed character while the box is active; true when taken.
  bool OnChar(wchar_t character);
  // Starts typing into the box with the text (a printable character typed
  // while the main window has the focus).
  void SetText(const wchar_t* text);
  void Deactivate();
  // Enter: every match in the "Find Effect or Tool" dialog, or the online
  // help search when nothing matches; the box is left.
  void RunSearch();
  void Redraw() const;
  void HidePopup() { popup_.Hide(); }

  bool Active() const { return active_; }
  bool HintShown() const { return hint_; }
  const wchar_t* Text() const { return edit_.text; }
  ANFeatureSearchDialog& Search() { return dialog_; }
  ANSearchPopup& Popup() { return popup_; }
  int PopupCode() const { return popupCode_; }

  // A row of the popup chosen: the popup code goes to the host with the
  // row's result (or 0).
  void ChooseRow(int row);

 private:
  void Activate();
  void ShowHint();
  void RemoveHint();
  void RepeatLastSearch();
  void Paste();
  void UpdatePopup();
  void AfterEdit();
  void ShowBalloon();
  void DestroyBalloon();
  HFONT Font();
  int TextLeft() const;
  int IndexAt(int x);
  void RunDialog();

  LWindow* host_ = nullptr;
  ANSearchBoxText edit_;
  int popupCode_ = -1;
  int popupHeight_ = 0;
  bool hovered_ = false;
  bool disabled_ = false;
  bool hint_ = false;
  bool active_ = false;
  wchar_t hintText_[300] = {};
  LBitmap picture_;
  bool pictureLoaded_ = false;
  HFONT font_ = nullptr;
  ANSearchPopup popup_;
  ANFeatureSearchDialog dialog_;
  HWND balloon_ = nullptr;
  RECT loggedPlace_ = {};
};

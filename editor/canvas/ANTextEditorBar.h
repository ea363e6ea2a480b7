// The text editor bar: the floating tool window "Text Editor" the canvas
// opens below itself while a text object is edited in place. It holds the
// font bar (font list, size, bold, italic, underline, alignment) and the
// editing area, the program's own text layout and edit (LTextLayout,
// LTextEdit) over the object's rich text. Every change is handed to the
// owner, which writes the bar's text (RTF) and format into the object.
//
// The font bar acts on the selection of the editing area; the selection's
// format is shown in the font bar (ReadTextBarState) after every move of the
// caret. Keys go to the editing area; Escape belongs to the main window,
// which ends the editing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/text/LTextEdit.h"
#include "ui/text/LTextLayout.h"
#include "ui/window/LDialog.h"

class ANTextEditorBar;

// The bar's owner (the canvas): called with the bar after every change.
class ANTextEditorOwner {
 public:
  virtual ~ANTextEditorOwner() = default;
  virtual void OnTextEditorChanged(ANTextEditorBar* bar) = 0;
  // The user closed the bar (its close box): the editing is to end.
  virtual void OnTextEditorFinished(ANTextEditorBar* bar) = 0;
};

// Style bits of the bar's text format.
constexpr int32_t AN_TEXT_BAR_BOLD = 1;
constexpr int32_t AN_TEXT_BAR_ITALIC = 2;
constexpr int32_t AN_TEXT_BAR_UNDERLINE = 4;

// The default format of new text: face, size in points, a size mode (2 once
// the bar set the size) and the style bits.
struct ANTextBarFormat {
  wchar_t face[260] = L"Arial";
  float size = 20;
  int32_t sizeMode = 0;
  int32_t style = 0;
};

// What the font bar shows for a selection: the face when every character
// has the same one ("" otherwise), the size in points of the first
// character, bold, italic and underline down when every character has them
// (for an empty selection: the format at the caret), and the alignment.
struct ANTextBarState {
  wchar_t face[260] = L"";
  int32_t size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int32_t align = 0;
};
ANTextBarState ReadTextBarState(const LTextLayout& layout, int start, int end);

// The font bar's changes, each applied to [start, end) with every other
// attribute of each run kept. An empty range sets the format the next typed
// text takes (the edit's pending format).
enum ANTextBarChange : int {
  kTextBarFace = 6000,
  kTextBarSize = 6001,
  kTextBarBold = 6002,
  kTextBarItalic = 6003,
  kTextBarUnderline = 6004,
  kTextBarColour = 6005,
  kTextBarAlignLeft = 6006,
  kTextBarAlignCentre = 6007,
  kTextBarAlignRight = 6008,
};
// value: the size in points, 0 / 1 for the switches, the COLORREF of the
// colour; face for kTextBarFace. True when something changed.
bool ApplyTextBarChange(LTextEdit* edit, int change, int32_t value, const wchar_t* face);

// The editing area (control 3000): the layout drawn, the edit's selection
// and caret over it, keys, characters and the mouse handed to the edit.
class ANTextEditArea : public LCustomWindow {
 public:
  ANTextEditArea();
  LTextLayout& Layout() { return layout_; }
  LTextEdit& Edit() { return edit_; }

  bool OnKeyDown(uint32_t key) override;
  bool OnKeyRepeat(uint32_t key) override { return OnKeyDown(key); }
  bool OnChar(uint32_t character) override;
  void OnLButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  bool OnSetFocus() override;
  bool OnKillFocus() override;
  void OnSize() override;
  void Draw(LDrawContext* context) override;

 private:
  LTextLayout layout_;
  LTextEdit edit_{&layout_};
  wchar_t highSurrogate_ = 0;
  bool dragging_ = false;
};

class ANTextEditorBar : public LDialog, public LNotifySink {
 public:
  enum : UINT {
    kEditId = 3000,
    kFontList = 1000,
    kSizeSpin = 1001,
    kSizeEdit = 1002,
    kBold = 1003,
    kItalic = 1004,
    kUnderline = 1005,
    kAlignLeft = 1007,
    kAlignCentre = 1008,
    kAlignRight = 1009,
    kColour = 1010,
  };
  explicit ANTextEditorBar(ANTextEditorOwner* owner);
  ~ANTextEditorBar() override;

  // Makes the window, owned by owner's top-level window, at the size (in
  // pixels) with its top-left at the screen point, kept on the screen.
  bool Open(HWND owner, int x, int y, int width, int height);
  // The cancel command: the text's caret goes to its start, a single empty
  // line takes the default format, and the bar stops reporting to its owner
  // (ready cleared).
  void Cancel();

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  bool OnOK() override;
  bool OnCancel() override;
  void OnNotify(UINT code, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  // Loaded by the owner before Open.
  LStringA rtf;
  ANTextBarFormat format;
  int32_t align = 0;
  COLORREF background = RGB(255, 255, 255);
  bool ready = false;
  bool closing = false;

  ANTextEditArea& Area() { return area_; }
  // The bar becomes the active window with the keyboard in the text.
  void FocusText();
  // The font bar's change applied to the selection, stored as the default
  // when the selection is the whole text, then applied.
  void OnFontBarChange(int change, int32_t value, const wchar_t* face);
  // The selection's format shown in the font bar.
  void UpdateFontBar();
  // The area's text as RTF into rtf, then the owner is told.
  void Apply();

 private:
  void FillFontList();
  void SetCheck(UINT id, bool on);

  ANTextEditorOwner* owner_;
  ANTextEditArea area_;
  bool updating_ = false;
  bool suppressApply_ = false;
};

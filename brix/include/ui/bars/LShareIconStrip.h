// The share icons of the command bar's tab row: a small strip of icons left
// of the help icon (LinkedIn, Twitter, Facebook and a Like of the maker's
// page) and the right-click menu "Share Options" that also hides or shows
// the strip. The bar paints and hit-tests the strip; a click on an icon
// becomes a command id that the main window hands to HandleShareCommand.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LPopupMenu.h"
#include "ui/draw/LBitmap.h"

class LCommandBar;
class LGdiDrawContext;

// Share commands (WM_COMMAND ids of the strip and its menu).
enum : UINT {
  L_SHARE_HIDE_ICONS = 9301,
  L_SHARE_SHOW_ICONS = 9302,
  L_SHARE_FACEBOOK = 9310,
  L_SHARE_TWITTER = 9311,
  L_SHARE_LINKEDIN = 9316,
  L_SHARE_LIKE_PAGE = 9320,
};

// One icon of the strip, in the strip's list in the order added.
struct LShareIcon {
  LShareIcon() = default;
  LShareIcon(const LShareIcon&) = delete;
  LShareIcon& operator=(const LShareIcon&) = delete;

  LShareIcon* next = nullptr;
  UINT command = 0;
  // The icon's left edge from the strip's right edge (negative).
  int xOffset = 0;
  int yOffset = 0;
  bool hover = false;
  bool pressed = false;
  bool pressedInside = false;
  bool enabled = true;
  LBitmap normal;
  LBitmap hoverPicture;
  wchar_t tip[260] = {};
};

class LShareIconStrip {
 public:
  LShareIconStrip() = default;
  ~LShareIconStrip();
  LShareIconStrip(const LShareIconStrip&) = delete;
  LShareIconStrip& operator=(const LShareIconStrip&) = delete;

  // Sets the owner bar, adds the four icons, builds the share menu and greys
  // "Show share icons".
  void Init(LCommandBar* bar);
  // Appends an icon: its size c is 1.25 lines of the bar, the strip grows by
  // c + half a character and the new icon sits at minus the new width from
  // the right edge; both pictures are loaded at c x c (a missing one stays
  // empty); the tip is cut to 259 units. Null when out of memory.
  LShareIcon* AddIcon(UINT command, const wchar_t* tip, int normalPicture, int hoverPicture);
  // The index, counted from the right (0 is the first icon added), of the
  // icon under the bar's client point; -1 outside the half-open rectangle
  // from (right - total width + 1, top) to (right, top + c).
  int HitTest(int x, int y) const;
  // Stores the state; "Hide share icons" is enabled while shown, "Show
  // share icons" while hidden.
  void SetShown(bool shown);
  bool Shown() const { return shown_; }
  // True when the strip must be repainted.
  bool OnMouseMove(int x, int y);
  // True when an enabled icon is pressed now.
  bool OnButtonDown(int x, int y);
  // The command of the icon pressed and released over, else -1.
  int OnButtonUp(int x, int y);
  // Every icon loses its hover and pressed states; true when any changed.
  bool ClearHoverAndPress();
  void Paint(LGdiDrawContext* context);

  // Placed by every bar paint.
  void SetPosition(int right, int top) {
    right_ = right;
    top_ = top;
  }
  int Right() const { return right_; }
  int Top() const { return top_; }
  int Left() const { return right_ - totalWidth_; }
  int TotalWidth() const { return totalWidth_; }
  int IconSize() const { return iconSize_; }
  int IconGap() const { return iconGap_; }
  int IconCount() const { return iconCount_; }
  int HotIndex() const { return hot_; }
  int PreviousHotIndex() const { return previousHot_; }
  void SetPreviousHotIndex(int index) { previousHot_ = index; }
  LShareIcon* Icons() const { return icons_; }
  // The icon of that index (counted from the right), or null.
  LShareIcon* IconAt(int index) const;
  LPopupMenu& Menu() { return menu_; }
  // The menu's "Share Options" submenu, where the items live.
  HMENU OptionsMenu() const;
  LCommandBar* Bar() const { return bar_; }

 private:
  LPopupMenu menu_;
  // The "Share Options" submenu object and the pictures its items show.
  LPopupMenu* options_ = nullptr;
  LBitmap menuPictures_[4];
  LCommandBar* bar_ = nullptr;
  bool shown_ = true;
  int right_ = 0;
  int top_ = 0;
  int totalWidth_ = 0;
  int iconCount_ = 0;
  int iconSize_ = 0;
  int iconGap_ = 0;
  int hot_ = -1;
  int previousHot_ = -1;
  int pressed_ = -1;
  LShareIcon* icons_ = nullptr;
};

// The addresses the share commands open, all over HTTPS; pageAddress is the
// program's web page without its scheme ("www.example.com/product"). False
// for a command that opens no address or when the text does not fit 260
// units.
bool FormatShareAddress(UINT command, const wchar_t* pageAddress, wchar_t* out260);

// The main window's share commands: hiding and showing the strip of the bar
// in *holder, and the share pages opened in the browser. True for the
// commands above, false for any other.
bool HandleShareCommand(UINT command, LCommandBar** holder, const wchar_t* pageAddress);

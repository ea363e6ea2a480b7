/*
 * Keeps a right-aligned row of share icons on a command bar, with a submenu that hides or shows
 * them, and turns their commands into web addresses to open. Init builds the icon list and the
 * menu; the mouse handlers then work on hot_ and pressed_, which are list indices with -1 for
 * none, and mirror them into per-icon flags that Paint reads. OnButtonUp yields a command id, and
 * HandleShareCommand acts on such ids. Icons hang leftwards from right_, so that edge and top_
 * must be set before hit tests or painting.
 */
#include "ui/bars/LShareIconStrip.h"

#include "gen/LList.h"
#include "gen/LString.h"
#include "ui/LFileChoosers.h"
#include "ui/bars/LCommandBar.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"

#include <cwchar>
#include <new>

namespace {

// The Facebook application the share dialog runs under.
const wchar_t kFacebookAppId[] = L"184753958321407";

struct LShareIconDef {
  UINT command;
  const wchar_t* tip;
  int normal, hover;
};
// Table order is placement order from the right edge: the first entry becomes the rightmost icon.
const LShareIconDef kShareIcons[] = {
    {L_SHARE_LINKEDIN, L"Share Kestrova on LinkedIn", 701, 709},
    {L_SHARE_TWITTER, L"Share Kestrova on Twitter", 700, 708},
    {L_SHARE_FACEBOOK, L"Share Kestrova on Facebook", 698, 706},
    {L_SHARE_LIKE_PAGE, L"Like Qorvel Software on Facebook", 699, 707},
};

// The "Share Options" submenu: id 0 separates.
struct LShareMenuItem {
  UINT command;
  const wchar_t* text;
  // Resource id of the item's picture; 0 gives a text-only item.
  int picture;
};
const LShareMenuItem kShareMenu[] = {
    {L_SHARE_LIKE_PAGE, L"Like Qorvel Software on Facebook", 695},
    {0, nullptr, 0},
    {L_SHARE_FACEBOOK, L"Share Kestrova on Facebook", 694},
    {L_SHARE_TWITTER, L"Share Kestrova on Twitter", 696},
    {L_SHARE_LINKEDIN, L"Share Kestrova on LinkedIn", 697},
    {0, nullptr, 0},
    {L_SHARE_HIDE_ICONS, L"Hide share icons", 0},
    {L_SHARE_SHOW_ICONS, L"Show share icons", 0},
};

void LoadPicture(LBitmap* picture, int id, int size) {
  // With no id or no size the bitmap stays unloaded, which callers detect through Handle().
  if (id > 0 && size > 0) picture->LoadRcdataImage(MAKEINTRESOURCEW(id), size, size);
}

}  // namespace

LShareIconStrip::~LShareIconStrip() {
  DeleteNodeList(icons_);
  delete options_;
}

// Call once per strip: a second call would append the icons again. bar_ has to be set first
// because AddIcon takes its pixel sizes from it.
void LShareIconStrip::Init(LCommandBar* bar) {
  bar_ = bar;
  for (const LShareIconDef& def : kShareIcons) AddIcon(def.command, def.tip, def.normal, def.hover);
  LPopupMenu* options = new (std::nothrow) LPopupMenu;
  if (!options) return;
  int pictures = 0;
  for (const LShareMenuItem& item : kShareMenu) {
    if (!item.command) {
      options->AppendSeparator();
      continue;
    }
    // At most four picture slots are used; an item beyond them would fall back to plain text, as
    // does one whose picture fails to load.
    LBitmap* picture = item.picture && pictures < 4 ? &menuPictures_[pictures++] : nullptr;
    if (picture) LoadPicture(picture, item.picture, GetSystemMetrics(SM_CYMENUCHECK));
    if (picture && picture->Handle())
      options->AppendItemWithBitmaps(item.command, item.text, picture);
    else
      options->AppendItem(item.command, item.text);
  }
  // Matches the menu state that SetShown(true) produces.
  options->EnableItem(L_SHARE_SHOW_ICONS, false);
  menu_.AppendSubmenu(options, L"Share Options");
  // Under Wine the menu took the submenu's handles; elsewhere it keeps them
  // until the object goes, so the object lives as long as the menu.
  options_ = options;
}

// Adds an icon to the left of those already present. With size 20 and gap 4 the first gets xOffset
// -24, the second -48, and four icons make totalWidth_ 96. Returns null, with nothing changed,
// when memory runs out.
LShareIcon* LShareIconStrip::AddIcon(UINT command, const wchar_t* tip, int normalPicture, int hoverPicture) {
  auto* icon = new (std::nothrow) LShareIcon;
  if (!icon) return nullptr;
  const int size = bar_ ? bar_->LinesToPixelsY(1.25f) : 0;
  const int gap = bar_ ? bar_->CharsToPixelsX(0.5f) : 0;
  iconSize_ = size;
  iconGap_ = gap;
  totalWidth_ += size + gap;
  icon->command = command;
  icon->xOffset = -totalWidth_;
  CopyStringBoundedW(tip, icon->tip, 260);
  LoadPicture(&icon->normal, normalPicture, size);
  LoadPicture(&icon->hoverPicture, hoverPicture, size);
  ++iconCount_;
  AppendListNode(icon, icons_);
  return icon;
}

LShareIcon* LShareIconStrip::IconAt(int index) const {
  LShareIcon* icon = icons_;
  for (int i = 0; icon && i < index; ++i) icon = icon->next;
  // A negative index skips the loop and would yield the first icon without this test.
  return index >= 0 ? icon : nullptr;
}

// Returns the index of the icon under the point, or -1. With right_ = 500, step 24 and four icons,
// x = 480 gives 20 / 24 = 0 and x = 470 gives 30 / 24 = 1. The gap to the right of an icon counts
// as part of it.
int LShareIconStrip::HitTest(int x, int y) const {
  const int step = iconSize_ + iconGap_;
  // Sizes are zero when there was no bar or no icon yet; this avoids dividing by zero below.
  if (step <= 0) return -1;
  if (x < right_ - totalWidth_ + 1 || x >= right_ || y < top_ || y >= top_ + iconSize_) return -1;
  const int index = (right_ - x) / step;
  return index < iconCount_ ? index : -1;
}

HMENU LShareIconStrip::OptionsMenu() const {
  HMENU menu = const_cast<LPopupMenu&>(menu_).Handle();
  return menu ? GetSubMenu(menu, 0) : nullptr;
}

// Keeps exactly one of the two menu items enabled. It does not repaint; callers do that.
void LShareIconStrip::SetShown(bool shown) {
  shown_ = shown;
  if (HMENU options = OptionsMenu()) {
    EnableMenuItem(options, L_SHARE_HIDE_ICONS, MF_BYCOMMAND | (shown ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(options, L_SHARE_SHOW_ICONS, MF_BYCOMMAND | (shown ? MF_GRAYED : MF_ENABLED));
  }
}

bool LShareIconStrip::OnMouseMove(int x, int y) {
  if (!shown_) return false;
  const int under = HitTest(x, y);
  // During a press only the pressed icon reacts: dragging off it releases its look, and dragging
  // back restores it.
  if (pressed_ >= 0) {
    if (LShareIcon* icon = IconAt(pressed_)) icon->hover = icon->pressedInside = under == pressed_;
    return true;
  }
  if (under == hot_) return false;
  hot_ = under;
  int i = 0;
  for (LShareIcon* icon = icons_; icon; icon = icon->next, ++i) icon->hover = i == hot_;
  return true;
}

bool LShareIconStrip::OnButtonDown(int x, int y) {
  if (!shown_) return false;
  // Forgetting the hot index makes the first move over an icon after the press refresh the hover
  // flags.
  hot_ = previousHot_ = -1;
  pressed_ = HitTest(x, y);
  LShareIcon* icon = IconAt(pressed_);
  if (!icon) return false;
  if (!icon->enabled) {
    // Without this, the button-up over a disabled icon would still report its command.
    pressed_ = -1;
    return false;
  }
  icon->pressed = icon->pressedInside = true;
  return true;
}

int LShareIconStrip::OnButtonUp(int x, int y) {
  if (!shown_) return -1;
  for (LShareIcon* icon = icons_; icon; icon = icon->next) icon->pressed = icon->pressedInside = false;
  int command = -1;
  // The command counts only if the button is released over the icon it went down on.
  if (pressed_ >= 0 && HitTest(x, y) == pressed_)
    if (const LShareIcon* icon = IconAt(pressed_)) command = static_cast<int>(icon->command);
  pressed_ = -1;
  return command;
}

bool LShareIconStrip::ClearHoverAndPress() {
  bool changed = false;
  for (LShareIcon* icon = icons_; icon; icon = icon->next) {
    changed |= icon->hover || icon->pressed || icon->pressedInside;
    icon->hover = icon->pressed = icon->pressedInside = false;
  }
  hot_ = pressed_ = -1;
  return changed;
}

void LShareIconStrip::Paint(LGdiDrawContext* context) {
  if (!bar_ || !shown_ || !context) return;
  const int c = iconSize_;
  for (const LShareIcon* icon = icons_; icon; icon = icon->next) {
    const int x = right_ + icon->xOffset;
    const int y = top_ + icon->yOffset;
    // Tested before hover because both flags are set during a press; the pressed look is the
    // normal picture moved one pixel right.
    if (icon->pressedInside)
      DrawBitmapAlpha(context, icon->normal.Handle(), x + 1, y, c, c);
    else if (icon->hover && icon->hoverPicture.Handle())
      DrawBitmapAlpha(context, icon->hoverPicture.Handle(), x, y, c, c);
    else
      DrawBitmapAlpha(context, icon->normal.Handle(), x, y, c, c);
  }
}

// Writes an address of at most 259 characters to out260, which needs room for 260. On failure a
// non-null out260 holds an empty string. The Facebook and Twitter cases put the scheme in front,
// so the page address is expected without one.
bool FormatShareAddress(UINT command, const wchar_t* pageAddress, wchar_t* out260) {
  if (!out260) return false;
  out260[0] = 0;
  const wchar_t* page = pageAddress ? pageAddress : L"";
  // Also guarantees that full fits below: 8 characters of scheme, 259 of page and the terminator
  // make 268.
  if (wcslen(page) >= 260) return false;
  // Formatted into room to spare, so that an address that does not fit is
  // refused rather than cut.
  wchar_t address[1024];
  wchar_t encoded[260];
  switch (command) {
    case L_SHARE_FACEBOOK:
      UrlEncodeW260(encoded, L"https://www.facebook.com/");
      swprintf(address, 1024,
               L"https://www.facebook.com/v4.0/dialog/share?app_id=%ls&display=page&href=http%%3A%%2F%%2F%ls"
               L"&redirect_uri=%ls",
               kFacebookAppId, page, encoded);
      break;
    case L_SHARE_TWITTER: {
      wchar_t full[260 + 8];
      swprintf(full, 260 + 8, L"https://%ls", page);
      UrlEncodeW260(encoded, full);
      // A full buffer cannot be told from a cut encoding, so it is refused.
      if (wcslen(encoded) >= 259) return false;
      swprintf(address, 1024, L"https://twitter.com/intent/tweet?url=%ls", encoded);
      break;
    }
    case L_SHARE_LINKEDIN:
      swprintf(address, 1024, L"https://www.linkedin.com/shareArticle?url=%ls&title=Qorvel+Software&mini=true", page);
      break;
    case L_SHARE_LIKE_PAGE: swprintf(address, 1024, L"https://www.facebook.com/QorvelSoftware"); break;
    default: return false;
  }
  // Ensures that wcslen stops inside the buffer even if swprintf reached its limit.
  address[1023] = 0;
  if (wcslen(address) >= 260) return false;
  wcscpy(out260, address);
  return true;
}

// Returns whether the command belongs to the strip, not whether it had an effect: true also comes
// back when there is no bar or the address did not fit.
bool HandleShareCommand(UINT command, LCommandBar** holder, const wchar_t* pageAddress) {
  switch (command) {
    case L_SHARE_HIDE_ICONS: LCommandBar::HideShareIcons(holder); return true;
    case L_SHARE_SHOW_ICONS:
      if (holder && *holder) {
        (*holder)->shareIconsWanted = true;
        (*holder)->shareStrip.SetShown(true);
        (*holder)->Repaint();
      }
      return true;
    case L_SHARE_FACEBOOK:
    case L_SHARE_TWITTER:
    case L_SHARE_LINKEDIN:
    case L_SHARE_LIKE_PAGE: {
      wchar_t address[260];
      if (FormatShareAddress(command, pageAddress, address)) ShellOpen(address);
      return true;
    }
    default: return false;
  }
}

// Clears the wish and the strip's state together, the counterpart of the L_SHARE_SHOW_ICONS case.
void LCommandBar::HideShareIcons(LCommandBar** holder) {
  if (!holder || !*holder) return;
  LCommandBar* bar = *holder;
  bar->shareIconsWanted = false;
  bar->shareStrip.SetShown(false);
  bar->Repaint();
}

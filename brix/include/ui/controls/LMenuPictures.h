// Pictures of menu items with see-through parts.
//
// A 32-bit picture with premultiplied alpha set as an item's bitmap is
// blended by Windows, but Wine copies it as it is: its see-through part
// shows black. An item given its picture here names HBMMENU_CALLBACK as its
// bitmap and carries the picture as its item data; the window that shows
// the menu sizes and draws it (AlphaBlend) on WM_MEASUREITEM and
// WM_DRAWITEM, which every dialog-based window (LWindow) hands to
// HandleMenuPictureMessage first.
#pragma once

#include <windows.h>

// Gives the item (by command) the picture, a 32-bit DIB section with
// premultiplied alpha that the caller keeps while a menu shows it. False
// when the menu has no such item or there is no picture.
bool SetMenuItemPicture(HMENU menu, UINT command, HBITMAP picture);
// The picture that SetMenuItemPicture gave the item; null when none.
HBITMAP MenuItemPicture(HMENU menu, UINT command);
// WM_MEASUREITEM (the picture's size) and WM_DRAWITEM (the picture blended
// into the item's place, faded when the item is disabled) of an item given
// its picture by SetMenuItemPicture: true when it was one.
bool HandleMenuPictureMessage(UINT message, LPARAM lParam);

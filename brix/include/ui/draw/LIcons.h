// Icons from the program's resources and their drawing.
#pragma once

#include <windows.h>

class LBitmap;

// The icon resource at the default icon size; null when missing.
HICON LoadIconById(int id);
// Icon resource 1 (the program's icon) at the given size.
HICON LoadAppIcon(int width, int height);
// Gives the window the program's icon at the system's big and small icon
// sizes, when the program has one.
void SetAppIcons(HWND window);
// The RCDATA picture at size x size as an icon with its alpha (for the
// buttons that show an icon); null when the program file has no such
// picture.
HICON LoadPictureIcon(int id, int size);
// The icon resource as a 32-bit DIB section in the holder, replacing its
// bitmap; false (holder empty) when the icon is missing.
bool LoadIconInto(LBitmap* holder, int id);
// DrawIconEx with DI_NORMAL.
bool DrawIconAt(HICON icon, HDC dc, int x, int y, int width, int height);

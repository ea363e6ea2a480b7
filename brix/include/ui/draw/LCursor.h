// Cursor helpers: the standard cursors, the program's cursor resources and
// a holder for a cursor made from an image.
#pragma once

#include <windows.h>

class LImage;

void SetArrowCursor();
void SetHandCursor();
void SetSizeNwseCursor();
void SetSizeNeswCursor();
void SetSizeNsCursor();
void SetSizeWeCursor();
// False when the program has no such cursor resource (the cursor stays).
bool SetCursorFromResource(int id);
// SetCursor only when it is not the current cursor.
void SetCursorIfChanged(HCURSOR cursor);
// The window class's cursor becomes the cursor now shown.
void SetClassCursorToCurrent(HWND window);

// A cursor the holder made, and the cursor shown before the holder showed it.
class LCursor {
 public:
  LCursor() = default;
  ~LCursor();
  LCursor(const LCursor&) = delete;
  LCursor& operator=(const LCursor&) = delete;

  // A cursor of the image (opaque where its pixels have alpha) with the hot
  // spot; the previous created cursor is destroyed first. False (no cursor)
  // when the image cannot be made a bitmap or GDI refuses.
  bool CreateFromImage(LImage& image, int hotSpotX, int hotSpotY);
  // Shows the created cursor and remembers the one shown before; false
  // when there is none.
  bool Show();
  // Shows the remembered cursor again and destroys the created one.
  void Restore();
  HCURSOR Handle() const { return created_; }

 private:
  HCURSOR saved_ = nullptr;
  HCURSOR created_ = nullptr;
};

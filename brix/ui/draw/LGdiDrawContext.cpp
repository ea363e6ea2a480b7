/*
 * Wraps a device context for window painting and solid or gradient fills. BeginWindowPaint obtains
 * the DC and the paint rectangle, the fills use them, and EndWindowPaint ends the paint. Objects
 * handed to AddOwnedObject sit in a linked list until the context is destroyed.
 */
#include "ui/draw/LGdiDrawContext.h"

#include <cstdlib>

LGdiDrawContext::~LGdiDrawContext() {
  while (owned_) {
    // The link is read before its node is freed. Objects go newest first and must not be selected
    // into a DC by then.
    OwnedNode* next = owned_->next;
    DeleteObject(owned_->object);
    free(owned_);
    owned_ = next;
  }
}

void LGdiDrawContext::GetSize(int* width, int* height) {
  // The paint rectangle serves only when the DC belongs to no window or the client rectangle can't
  // be read.
  RECT rect = paint_.rcPaint;
  HWND window = dc_ ? WindowFromDC(dc_) : nullptr;
  if (window) GetClientRect(window, &rect);
  *width = rect.right - rect.left + 1;
  *height = rect.bottom - rect.top + 1;
}

// Ownership passes only on true; after false the caller must still delete the object.
bool LGdiDrawContext::AddOwnedObject(HGDIOBJ object) {
  if (!object) return false;
  auto* node = static_cast<OwnedNode*>(malloc(sizeof(OwnedNode)));
  if (!node) return false;
  node->object = object;
  node->next = owned_;
  owned_ = node;
  return true;
}

bool LGdiDrawContext::BeginWindowPaint(HWND window) {
  dc_ = BeginPaint(window, &paint_);
  if (!dc_) return false;
  SetBkMode(dc_, TRANSPARENT);
  RECT client;
  if (GetClientRect(window, &client) && paint_.rcPaint.right > client.right) paint_.rcPaint.right = client.right;
  if (paint_.rcPaint.left < 0) paint_.rcPaint.left = 0;
  return true;
}

void LGdiDrawContext::EndWindowPaint(HWND window) {
  if (!dc_) return;
  EndPaint(window, &paint_);
  // Clearing the DC makes a second call do nothing and makes the solid fills return false.
  dc_ = nullptr;
}

bool LGdiDrawContext::FillRectColourGdi(COLORREF colour) {
  if (!dc_) return false;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return false;
  const bool done = FillRect(dc_, &paint_.rcPaint, brush) != 0;
  DeleteObject(brush);
  return done;
}

bool LGdiDrawContext::FillRectGdi(COLORREF colour, int x, int y, int width, int height) {
  if (!dc_) return false;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return false;
  // The right and bottom edges are exclusive, so exactly width by height pixels are filled.
  const RECT rect = {x, y, x + width, y + height};
  const bool done = FillRect(dc_, &rect, brush) != 0;
  DeleteObject(brush);
  return done;
}

namespace {

void SetVertex(TRIVERTEX* vertex, LONG x, LONG y, COLORREF colour) {
  vertex->x = x;
  vertex->y = y;
  // Gradient vertices take 16-bit channels, so each byte moves to the high half: 245 becomes
  // 62720.
  vertex->Red = static_cast<COLOR16>(GetRValue(colour) << 8);
  vertex->Green = static_cast<COLOR16>(GetGValue(colour) << 8);
  vertex->Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
  vertex->Alpha = 0;
}

}  // namespace

bool LGdiDrawContext::GradientFillGdi(const RECT& rect, bool horizontal, COLORREF colour1, COLORREF colour2) {
  TRIVERTEX vertices[2];
  SetVertex(&vertices[0], rect.left, rect.top, colour1);
  SetVertex(&vertices[1], rect.right, rect.bottom, colour2);
  // Joins vertices 0 and 1 as opposite corners, so colour1 lies at the left or top edge and
  // colour2 at the right or bottom.
  GRADIENT_RECT span = {0, 1};
  return GradientFill(dc_, vertices, 2, &span, 1, horizontal ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V) != 0;
}

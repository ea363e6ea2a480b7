/*
 * Holds pixel and image operations: grey conversion of single pixels, inversion of a whole image,
 * white shapes drawn through GDI+, and the release of an image list. Inversion takes a direct
 * route for matching 32-bit images and pixel iterators for others. Both shape functions share one
 * helper that sets up the graphics and path, runs their drawing step and releases everything,
 * whether or not a step failed.
 */
#include "image/LPixelRoutines.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>

namespace flat = Gdiplus::DllExports;

void GreyPixelBgra(uint8_t* destination, const uint8_t* source) {
  // The weights add up to 256, so the shift by 8 brings the sum back to a byte and white stays
  // 255. Pure green gives 155 x 255 >> 8 = 154. The sum is finished before any write, so source
  // and destination may be the same pixel.
  const uint8_t g = uint8_t((25 * source[0] + 155 * source[1] + 76 * source[2]) >> 8);
  destination[0] = destination[1] = destination[2] = g;
  destination[3] = source[3];
}

void GreyPixelRgba(uint8_t* destination, const uint8_t* source) {
  // The same weights with the ends swapped, as red comes first here; both orders give a colour the
  // same grey.
  const uint8_t g = uint8_t((76 * source[0] + 155 * source[1] + 25 * source[2]) >> 8);
  destination[0] = destination[1] = destination[2] = g;
  destination[3] = source[3];
}

// Writes three bytes only and hands the grey back, so a caller can use the value without reading
// it again.
uint8_t GreyPixel24(uint8_t* destination, const uint8_t* source) {
  const uint8_t g = uint8_t((25 * source[0] + 155 * source[1] + 76 * source[2]) >> 8);
  destination[0] = destination[1] = destination[2] = g;
  return g;
}

namespace {

bool IsPlain32(const LImage& image) {
  return (image.format == L_PIXEL_FORMAT_BGRA32 || image.format == L_PIXEL_FORMAT_RGBA32) && image.layout == 0 &&
         image.StridesHoldRows();
}

}  // namespace

bool InvertImageRgb(LImage& destination, LImage& source) {
  if (!destination.IsValid() || !source.IsValid() || !destination.IsSameSize(source)) return false;
  // The formats have to match because whole words are copied without moving channels, so BGRA into
  // RGBA would swap red and blue.
  if (destination.format == source.format && IsPlain32(destination) && IsPlain32(source)) {
    uint8_t* to = destination.GetBits();
    uint8_t* from = source.GetBits();
    if (!to || !from) return false;
    for (int y = 0; y < source.height; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(to + intptr_t(y) * destination.stride0);
      const auto* in = reinterpret_cast<const uint32_t*>(from + intptr_t(y) * source.stride0);
      // The mask covers the three low bytes and spares the top one, which is alpha in both
      // formats: 0x80102030 becomes 0x80EFDFCF.
      for (int x = 0; x < source.width; ++x) out[x] = in[x] ^ 0xFFFFFFu;
    }
    return true;
  }
  LPixelIterator in, out;
  // Different strides and formats are fine on this route, as the iterators translate through the
  // common word, but both walks must have the same length since only the input is tested for its
  // end.
  if (!in.AttachForRead(source, 0) || !out.Attach(destination, 0) || in.total != out.total) return false;
  for (; !in.AtEnd(); in.Next(), out.Next()) out.Write(in.Read() ^ 0xFFFFFFu);
  return true;
}

namespace {

// Runs draw over a GDI+ graphics on the image with an opaque white brush or
// 1.0-wide pen, and the path through the points.
template <typename Draw>
bool DrawWhitePath(LImage& image, const LPointF* points, int count, bool closed, Draw draw) {
  if (!points || count < 2) return false;
  LNeverCancel never;
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (MakeGdiplusBitmap(image, never, &bitmap, true) != L_DONE) return false;
  // Both handles start as null so that the cleanup can tell which were created when the chain of
  // calls breaks off early.
  Gdiplus::GpGraphics* graphics = nullptr;
  Gdiplus::GpPath* path = nullptr;
  static_assert(sizeof(LPointF) == sizeof(Gdiplus::PointF), "points pass to GDI+ as they are");
  const auto* gdiPoints = reinterpret_cast<const Gdiplus::PointF*>(points);
  bool ok = flat::GdipGetImageGraphicsContext(bitmap, &graphics) == Gdiplus::Ok && graphics &&
            flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path) == Gdiplus::Ok;
  if (ok) {
    // Pixel x covers x to x + 1, so a rectangle with whole corners fills whole
    // pixels; slanted edges are smoothed.
    flat::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
    flat::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
    // Each call runs only if those before it succeeded, so draw never sees a half-built path. The
    // synchronous flush completes the drawing before the objects are released.
    ok = flat::GdipAddPathLine2(path, gdiPoints, count) == Gdiplus::Ok &&
         (!closed || flat::GdipClosePathFigure(path) == Gdiplus::Ok) && draw(graphics, path) &&
         flat::GdipFlush(graphics, Gdiplus::FlushIntentionSync) == Gdiplus::Ok;
  }
  if (path) flat::GdipDeletePath(path);
  if (graphics) flat::GdipDeleteGraphics(graphics);
  flat::GdipDisposeImage(bitmap);
  return ok;
}

}  // namespace

// Closes the outline itself, so the first point need not be repeated. With the alternate fill
// rule, areas that the outline covers twice stay unfilled.
bool FillPolygonWhite(LImage& image, const LPointF* points, int count) {
  return DrawWhitePath(image, points, count, true, [](Gdiplus::GpGraphics* graphics, Gdiplus::GpPath* path) {
    Gdiplus::GpSolidFill* brush = nullptr;
    const bool ok = flat::GdipCreateSolidFill(0xFFFFFFFF, &brush) == Gdiplus::Ok &&
                    flat::GdipFillPath(graphics, brush, path) == Gdiplus::Ok;
    if (brush) flat::GdipDeleteBrush(brush);
    return ok;
  });
}

bool DrawPolylineWhite(LImage& image, const LPointF* points, int count) {
  return DrawWhitePath(image, points, count, false, [](Gdiplus::GpGraphics* graphics, Gdiplus::GpPath* path) {
    Gdiplus::GpPen* pen = nullptr;
    const bool ok = flat::GdipCreatePen1(0xFFFFFFFF, 1.0f, Gdiplus::UnitPixel, &pen) == Gdiplus::Ok &&
                    flat::GdipDrawPath(graphics, pen, path) == Gdiplus::Ok;
    if (pen) flat::GdipDeletePen(pen);
    return ok;
  });
}

// Deletes the nodes together with the images they own, and leaves the caller's head null. The head
// moves on before its node is deleted, as next could not be read afterwards.
void FreeImageNodeList(LImageNode*& head) {
  while (head) {
    LImageNode* node = head;
    head = node->next;
    delete node->image;
    delete node;
  }
}

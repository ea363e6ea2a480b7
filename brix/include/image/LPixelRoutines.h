// Small pixel routines of the image operations and the panels: grey pixels,
// inverted images, white masks drawn with GDI+, lists of images.
#pragma once

#include <cstdint>

#include "gen/LGeometry.h"

class LImage;

// g = (25 B + 155 G + 76 R) >> 8 of a B, G, R, A pixel: g into the first three
// bytes, the fourth copied.
void GreyPixelBgra(uint8_t* destination, const uint8_t* source);
// The same for R, G, B, A: g = (76 R + 155 G + 25 B) >> 8.
void GreyPixelRgba(uint8_t* destination, const uint8_t* source);
// As GreyPixelBgra for three-byte B, G, R pixels; answers g.
uint8_t GreyPixel24(uint8_t* destination, const uint8_t* source);

// destination = source with every colour inverted (alpha kept). Two 32-bit
// images of one format, size and plain layout are inverted a row at a time
// as words (XOR 0xFFFFFF); other formats of one size go pixel by pixel. False
// for an invalid image or different sizes.
bool InvertImageRgb(LImage& destination, LImage& source);

// Opaque white on a BGRA32 image through GDI+ (which must be started): the
// polygon through the points closed and filled, smoothed at slanted edges;
// or the open line through them stroked 1.0 wide. False without GDI+, for an
// image GDI+ cannot draw on, or fewer than two points.
bool FillPolygonWhite(LImage& image, const LPointF* points, int count);
bool DrawPolylineWhite(LImage& image, const LPointF* points, int count);

// A list of images: each node owns its image.
struct LImageNode {
  LImageNode* next = nullptr;
  LImage* image = nullptr;
};
// Deletes every node, its image first; the head ends null.
void FreeImageNodeList(LImageNode*& head);

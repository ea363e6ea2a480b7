// The turned region copy: the destination receives a rectangle of the source
// after the source has been turned clockwise by a right angle; the parts of
// the rectangle outside the turned source become a fill. Cropping, padding,
// letterboxing and rotating frames are all this copy. The turned source T of
// a W x H source is W x H at 0 and 180 degrees and H x W at 90 and 270; T(X,
// Y) is S(X, Y), S(Y, H - 1 - X), S(W - 1 - X, H - 1 - Y) and S(W - 1 - Y,
// X) for 0, 90, 180 and 270 degrees.
#pragma once

#include "gen/LResult.h"

#include <cstdint>

class LCancelCheck;
class LImage;

// left <= right and top <= bottom afterwards (each pair swapped when not).
void NormalizeRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// Angle (clockwise, 0..359), a rectangle in the turned source's coordinates
// (right and bottom exclusive) and the planar copy's fill values.
struct ANRegionTransform {
  int32_t angle = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t fillY = 0, fillU = 0, fillV = 0;

  void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Clears the record, brings the angle into 0..359 and stores the ordered
  // rectangle; the second form also sets the fill to 16, 128, 128.
  void Init(int angle, int32_t left, int32_t top, int32_t right, int32_t bottom);
  void InitWithDefaults(int angle, int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// The packed copy, pixels of 1..4 bytes, fill zero bytes. A destination
// without a valid pixel store gets one for its own header; its whole extent
// is written from T's (left, top) on, so it should have the rectangle's size.
// Result L_DONE, or L_FAILED when the destination cannot get its store or
// the pixel size is outside 1..4.
void CopyTurnedRegion(LImage& destination, LResult* result, LImage& source, int angle, int pixelBytes,
                      int32_t left, int32_t top, int32_t right, int32_t bottom);

// The planar 4:2:0 copy for I420 (8), full-range I420 (9, black luma 0) and
// NV12 (10, its interleaved chroma pairs moved as two-byte samples). Stores
// the fill of the destination's format (Y 16, or 0 for full range; U, V 128)
// into the transform. Each chroma plane is written over the destination's
// whole chroma extent ((n + 1) / 2), so an odd rectangle's last chroma column
// and row are filled too. L_FAILED, writing nothing, when the formats differ
// or are not planar 4:2:0.
void CopyTurnedPlanarRegion(ANRegionTransform& transform, LResult* result, LImage& destination, LImage& source);

// One plane of the planar copy: the rectangle in the plane's own samples of
// `sampleBytes` bytes (1, or 2 for interleaved chroma pairs), the fill byte
// for every byte of a filled sample.
void CopyTurnedPlane(int32_t left, int32_t top, int32_t right, int32_t bottom, intptr_t sourceStride,
                     const ANRegionTransform& transform, uint8_t* destination, int destinationWidth,
                     intptr_t destinationStride, int destinationHeight, const uint8_t* source, int sourceWidth,
                     int sourceHeight, uint8_t fill, int sampleBytes = 1);

// The packed copy chosen by the source's format (BGRA32, BGR24, RGB565,
// ARGB1555, RGBA32; any other gives L_FAILED). The destination takes the
// source's format and the rectangle's size.
void TransferRegion(LImage& source, LImage& destination, const ANRegionTransform& transform, LResult* result);
// The same over formats 0..5 (RGB555 included); L_CANCELLED when the check
// has cancelled before the copy, else the copy's result with progress 1.
void TransferRegionWithCancel(LCancelCheck& cancel, LImage& source, LImage& destination,
                              const ANRegionTransform& transform, LResult* result);

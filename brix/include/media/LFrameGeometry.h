// The sizes and rectangles of the framing nodes (letterbox, crop and pad,
// square pixels, right-angle rotation) as plain arithmetic, so the nodes and
// their tests share one answer for where a picture lands.
#pragma once

#include <cstdint>

// A rectangle in the coordinates of a picture; right and bottom exclusive.
// Parts outside the picture become fill (bars or padding).
struct LFrameRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// The largest pixel store a framing node makes (4 bytes a pixel, the widest
// packed format). Products are taken in 64 bits, so huge sides never wrap
// into a small, accepted size.
constexpr uint64_t L_FRAME_NODE_MAX_BYTES = 0x7FFFFFFFu;

// Both sides positive and width x height x 4 within L_FRAME_NODE_MAX_BYTES.
bool IsFrameSizeAllowed(int width, int height);

// The rectangle of a fromWidth x fromHeight picture that fills a toWidth x
// toHeight frame around the common centre: offsets (from - to) / 2 truncated
// toward zero, so a positive offset cuts and a negative one pads, and an odd
// surplus or shortfall goes to the right and bottom.
LFrameRect GetCenteredRect(int fromWidth, int fromHeight, int toWidth, int toHeight);

// The rectangle the crop-pad sink copies from the frames written to it
// (acceptedWidth x acceptedHeight) into its downstream's frames. The same
// offsets as the crop-pad source, so a picture framed on either side lands
// on the same pixels.
LFrameRect GetCropPadSinkRect(int acceptedWidth, int acceptedHeight, int downstreamWidth, int downstreamHeight);

// The size a frame is resampled to before it is centred in a letterbox: the
// largest size of the frame's aspect that fits the box, with a side that
// misses the box by one pixel snapped to it (no one-pixel border). False,
// with 0 x 0, unless all four sides are positive.
bool GetLetterboxFit(int frameWidth, int frameHeight, int boxWidth, int boxHeight, int* fitWidth, int* fitHeight);

// The size frames of width x height get so that their pixels are square at
// the display aspect num:den: one side grows, neither shrinks, and each side
// is rounded up to even. The sides are taken as magnitudes. False for an
// aspect with a term that is not positive or a result that is not an allowed
// frame size. A frame with a zero side keeps its size.
bool GetSquarePixelSize(int width, int height, int num, int den, int* newWidth, int* newHeight);

// The width the square-pixel sink stretches written frames to: the
// downstream's height x num / den in 64 bits (the downstream width when num
// or den is 0). False when that width is not positive or not allowed.
bool GetSquarePixelSinkWidth(int downstreamWidth, int downstreamHeight, int num, int den, int* width);

// The angle taken into 0..359 (a negative remainder gets 360 added).
int NormalizeFrameAngle(int angle);
// Angles the rotation node turns by: multiples of 90 degrees.
bool IsRightAngle(int angle);
// The rectangle with left <= right and top <= bottom.
LFrameRect OrderFrameRect(const LFrameRect& rect);
// The rotation node's rectangle: the given one ordered, or, when all four
// coordinates are 0, the whole turned frame: (0, 0, width, height), or
// (0, 0, height, width) when the angle is not a multiple of 180.
LFrameRect GetRotateRect(int angle, const LFrameRect& rect, int width, int height);

// Deinterlacing of decoded pictures in place: the odd rows (the bottom
// field) are interpolated from their unfiltered neighbours with the weights
// -1, 4, 2, 4, -1 over the rows two above to two below, divided by 8 with
// rounding; the even rows are kept. The DirectShow decode graph puts it
// behind interlaced video.
#pragma once

#include <cstdint>

class LVideoFrame;

// Rewrites row from the row above, the rows one and two below and saved
// (the unfiltered bytes of the odd row two above, which it then receives
// the row's own unfiltered bytes for). row may also be below or twoBelow.
void DeinterlaceLineInPlace(uint8_t* row, uint8_t* saved, const uint8_t* above, const uint8_t* below,
                            const uint8_t* twoBelow, int32_t n);
// Every odd row of a plane of rows x bytesPerRow bytes.
void DeinterlaceBottomField(uint8_t* plane, int32_t stride, int32_t bytesPerRow, int32_t rows);
// The frame's planes (BGRA32, BGR24, YUY2, planar 4:2:0). Woven frames,
// sizes that are not multiples of 4, other formats and frames without
// valid planes are left unchanged.
void DeinterlaceImage(LVideoFrame* frame);

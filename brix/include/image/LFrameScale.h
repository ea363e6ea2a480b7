// The line-stepping scalers of I420 and BGRA32 frames. They walk rows and
// columns with the decision of image/LLineStepScale.h and blend with its
// step table, with their own row kernels: planes are scaled byte by byte,
// and BGRA32 rows are resampled with a fractional position. Neither reports
// a result: nothing is written when the images do not fit the scaler.
#pragma once

#include "image/LLineStepScale.h"

#include <cstdint>

class LImage;

// Both images of the same format, I420 (8) or full-range I420 (9); the
// destination has its size and a pixel store.
void ScaleI420(const LLineStepTable& table, LImage& destination, LImage& source);
// BGRA32 images; the destination has its size and a pixel store.
void ScaleBGRA32(const LLineStepTable& table, LImage& destination, LImage& source);

// Byte-row kernels: `destinationLast` and `sourceLast` are the sample counts
// minus one. The scale form enlarges (it hands over to the shrink form when
// the destination is shorter).
void LineStepScaleByteRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* destination,
                          const uint8_t* source);
void LineStepShrinkByteRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* destination,
                           const uint8_t* source);
// The same on two rows (the two chroma planes) at once.
void LineStepScaleByteRowPair(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* destination1,
                              const uint8_t* source1, uint8_t* destination2, const uint8_t* source2);
void LineStepShrinkByteRowPair(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* destination1,
                               const uint8_t* source1, uint8_t* destination2, const uint8_t* source2);
// output := blend(prev, next, weight) per byte; weight 127 gives the exact
// mean (prev + next) >> 1.
void BlendByteRows(const uint8_t* next, const uint8_t* prev, uint8_t* output, uint8_t weight, int count);
// One plane (or two planes of equal geometry side by side), sizes in samples.
void LineStepScalePlane(int destinationLast, int destinationRowsLast, int sourceLast, int sourceRowsLast,
                        const LLineStepTable& table, uint8_t* destination, intptr_t destinationStride,
                        const uint8_t* source, intptr_t sourceStride);
void LineStepScalePlanePair(int destinationLast, int destinationRowsLast, int sourceLast, int sourceRowsLast,
                            const LLineStepTable& table, uint8_t* destination1, uint8_t* destination2,
                            intptr_t destinationStride, const uint8_t* source1, const uint8_t* source2,
                            intptr_t sourceStride);

// One BGRA32 row by a fractional position in 1/32767 steps, each channel
// interpolated as a signed 16-bit lane; a one-pixel source fills the row.
void ResampleBgraRow(uint8_t* destination, const uint8_t* source, int destinationWidth, int sourceWidth);
// Per channel h := prev >> 1, out := 2 (h + ((w ((next >> 1) - h)) >> 8)),
// clamped to 0..255 (results are even).
void BlendBgraRowsHalved(uint8_t* output, const uint8_t* prev, const uint8_t* next, uint8_t weight, int count);

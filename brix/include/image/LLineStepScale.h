// The integer frame scaler of the packed RGB formats. It walks rows and
// columns with Bresenham's line-stepping decision instead of fractional
// positions: source samples that land on destination samples are copied,
// samples between two copied ones (enlarging) are blended between them, and
// a sample kept after skipped ones (shrinking) is blended with its left or
// upper neighbour. Every blend uses one 8-bit weight taken from a table of
// steps, blend(prev, next, w) = (w (next - prev) + 256 prev) >> 8 with an
// arithmetic shift.
//
// Enlarging maps the first and last pixels onto each other. Shrinking from
// sw to dw pixels splits the source into dw runs (pixel x in run
// floor(x dw / sw)); destination 0 is source 0 and destination k > 0 is the
// last pixel of run k blended with the one before it by T[n] for a run of n
// pixels, so an n:1 reduction weighs every destination pixel alike (3:1: a
// third of the kept pixel, two thirds of its neighbour, T[3] = 85).
//
// Runs of 256 or more pending samples (factors of 256 and more) leave the
// table: their weights come from a 16.16 step of 255 / n instead, so long
// runs still ramp evenly and no counter wraps; a pixel kept after 255 or
// more skipped ones takes its neighbour (floor(255 / n) = 0).
#pragma once

#include "gen/LResult.h"

#include <cstdint>

class LImage;

// Entry n is floor(255 / n) for n = 1..255, entry 0 is 0.
using LLineStepTable = uint8_t[256];
extern const LLineStepTable LineStepWeightTable;

// Scales the source into the destination, which already has its final size,
// the source's pixel format and a pixel store. Nothing happens when either
// image is not valid or the format is not one of 0..6.
void LineStepScale(LImage& source, LImage& destination, const LLineStepTable& table);

// The scaler of one pixel format: L_DONE, or L_FAILED when an image is not
// valid, the formats differ or a row leaves its image. Sides of one pixel
// scale like any other (a one-pixel row takes the first source pixel).
using LLineStepMember = void (*)(const LLineStepTable& table, LResult* result, LImage& destination, LImage& source);
// The member for formats 0..6; null for any other.
LLineStepMember SelectLineStepMember(int format);

// One row of `format` pixels; `destinationLast` and `sourceLast` are the
// widths minus one. Enlarges (or copies) when destinationLast >= sourceLast,
// else hands over to LineStepShrinkRow.
void LineStepScaleRow(int format, int destinationLast, int sourceLast, const LLineStepTable& table,
                      uint8_t* destination, const uint8_t* source);
void LineStepShrinkRow(int format, int destinationLast, int sourceLast, const LLineStepTable& table,
                       uint8_t* destination, const uint8_t* source);
// output[i] := blend(prev[i], next[i], weight) for `count` pixels.
void BlendRows(int format, const uint8_t* next, const uint8_t* prev, uint8_t* output, uint8_t weight, int count);
// The blend of one pixel.
void LerpPixel(int format, uint8_t* output, const uint8_t* next, const uint8_t* prev, uint8_t weight);

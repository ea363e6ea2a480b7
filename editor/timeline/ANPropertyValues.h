// The texts and the arithmetic of the timeline's value labels, kept apart
// from the rows so that tables can check them: how each kind of property
// line prints its value, and what a typed text or a drag of p pixels makes
// of it. A drag counts the pointer's horizontal plus vertical movement
// (right and down positive).
#pragma once

#include <cstddef>

#include "model/ANValueTypes.h"

// "%.1lf" of v (one decimal).
void FormatOneDecimal(double v, wchar_t* out, size_t size);
// A scale component as a percentage: s x 100 with one decimal, trailing
// zeros and then a trailing point removed, and "%" (100%, 37.5%).
void FormatScalePercent(double s, wchar_t* out, size_t size);
// A rotation of v degrees as whole turns "%dx" (truncated toward zero) and
// the rest of the turn "+%.1lf°" (v >= 0) or "%.1lf°".
int RotationTurns(double v);
void FormatRotationTurns(double v, wchar_t* out, size_t size);
void FormatRotationDegrees(double v, wchar_t* out, size_t size);
// "%.0lf%%" of v x 100.
void FormatOpacityPercent(double v, wchar_t* out, size_t size);
// "+%.2lfdB" for v >= 0, else "%.2lfdB".
void FormatVolumeDb(double v, wchar_t* out, size_t size);
// Effect parameters: two decimals when the range spans at most 10, else one.
void FormatEffectNumber(double v, double minimum, double maximum, wchar_t* out, size_t size);
// The text of an accepted edit as a number; the fallback when it is none.
double ParseEditNumber(const wchar_t* text, double fallback);
// What the inline editor hands the line when the user accepts: the typed
// number (the value the edit began with when the text is none) clamped to
// the edit's limits, printed "%lf".
void FormatAcceptedEdit(const wchar_t* typed, double start, double minimum, double maximum, wchar_t* out,
                        size_t size);

// s x other / self, or s itself when self or other is 0: the other
// component of a scale with constrained proportions.
double ScaleByRatio(double other, double s, double self);

// The new point of a typed component (x when xAxis) of a point line at
// display factor f: component = t / f, clamped when it changed.
ANPoint TypedPointComponent(const ANPoint& current, bool xAxis, double typed, double factor, double minimum,
                            double maximum);
// p pixels on a point component: component + p / f x 0.1, clamped.
ANPoint DraggedPointComponent(const ANPoint& current, bool xAxis, int pixels, double factor, double minimum,
                              double maximum);
// The scale line: a typed percentage or a drag of one percent per pixel on
// the width (xAxis) or height; with constrain the other component follows.
// Both components are clamped.
ANPoint TypedScaleComponent(const ANPoint& current, bool xAxis, double typedPercent, bool constrain, double minimum,
                            double maximum);
ANPoint DraggedScaleComponent(const ANPoint& current, bool xAxis, int pixels, bool constrain, double minimum,
                              double maximum);
// The rotation line: the typed whole turns (turnsLabel) or the typed rest of
// the turn; a drag of 360 degrees (turns) or 1 degree per pixel. Clamped.
double TypedRotation(double v, bool turnsLabel, double typed, double minimum, double maximum);
double DraggedRotation(double v, bool turnsLabel, int pixels, double minimum, double maximum);
// A number line at display factor f: t / f; a drag of p / f x 0.1.
double TypedNumber(double v, double typed, double factor);
double DraggedNumber(double v, int pixels, double factor, double minimum, double maximum);
// Opacity: typed percent; a drag of one percent per pixel within 0..1.
double TypedOpacity(double v, double typedPercent);
double DraggedOpacity(double v, int pixels);
// Effect number parameters: 0.01 per pixel when the range spans at most 10,
// else 1 per pixel.
double DraggedEffectNumber(double v, int pixels, double minimum, double maximum);
// Integer parameters: the whole part of the typed number; a drag of 1 per
// pixel within the range.
int TypedInteger(int v, double typed);
int DraggedInteger(int v, int pixels, double minimum, double maximum);

// The small grammars of SVG attribute values: path-data commands and
// numbers, lengths with units, colours, numbers in parentheses, base64, and
// the arc conversion from end points to centre form.
#pragma once

#include "gen/LArray.h"
#include "image/svg/LSvgDocument.h"

#include <cstdint>

// The next command letter of path data at *cursor, or 0 at the end. A letter
// of "MmZzLlHhVvCcSsQqTtAaFfPp" is taken with the separators after it;
// otherwise the previous command repeats (after M an L, after m an l) and
// the cursor stays.
wchar_t NextSvgPathCommand(wchar_t previous, const wchar_t** cursor);
// Reads one number (sign only first or after an exponent letter, one
// decimal point) and the separators after it; false when none starts here.
bool ReadSvgPathNumber(const wchar_t** cursor, float* value);

// Result of ParseSvgLength.
struct LSvgLength {
  float value = 0;
  bool read = false;        // a number with a known unit (or none) was read
  bool percentage = false;  // the number was followed by "%"
};
// Reads a length at text into *length (value kept when nothing is read);
// answers the characters consumed. `fontSize` scales em and ex; units are at
// 96 dots per inch. Numbers of any length are read whole.
int ParseSvgLength(const wchar_t* text, float fontSize, LSvgLength* length);

// The colour keywords by index (147, sorted by name), null past the end.
const wchar_t* SvgColourKeyword(int index);
// Parses a colour (#rgb, #rrggbb, rgb(r, g, b), one of the 147 keywords in
// any case); false and the record unchanged when the text is no colour.
bool ParseSvgColour(LSvgColour* colour, const wchar_t* text);
// The numbers between the first "(" and the next ")", at most `limit`;
// answers the offset of the ")" or -1 (no parentheses, or more numbers).
int ParseNumbersInParens(const wchar_t* text, float* values, int limit, int* count);
// Decodes base64 text, skipping characters outside the alphabet; false
// when out of memory.
bool DecodeBase64W(const wchar_t* text, size_t length, LArray<uint8_t>* bytes);
// Collapses white space of a text run as the layout wants it: line feeds
// removed, tabs and other controls become spaces, runs of spaces one, ends
// trimmed.
void NormaliseSvgTextSpaces(wchar_t* text);

// The centre form of an elliptical arc from (x1, y1) to (x2, y2); radii of 0
// give no arc (false). Radii too small for the end points are enlarged.
// Angles in degrees.
struct LSvgArc {
  float cx = 0, cy = 0, rx = 0, ry = 0;
  float start = 0, sweep = 0;
};
bool ArcEndpointToCentre(float x1, float y1, float x2, float y2, float rx, float ry, float rotation,
                         bool largeArc, bool sweepFlag, LSvgArc* arc);
// The signed angle in radians from u to v; 0 when either is of length 0.
double SvgVectorAngle(double ux, double uy, double vx, double vy);

// Matrix operations that act before the transform already in T (T = F x T).
void SvgPreTranslate(LMatrix4F* t, float tx, float ty);
void SvgPreScale(LMatrix4F* t, float sx, float sy);
void SvgPreRotateZ(LMatrix4F* t, float radians);
void SvgPreMultiply(LMatrix4F* t, const LMatrix4F& f);
// Maps a point through the 2-D part of a matrix.
void SvgTransformPoint(const LMatrix4F& t, float* x, float* y);

// The text layout of the renderer: turns a text object's formatted text into
// one path of glyph outlines, which is then filled and stroked like a shape.
// The text is split into lines at carriage returns and line feeds, each line
// into runs of one format; complex scripts are shaped, simple ones laid out
// glyph by glyph with the font's kerning pairs; underline bars are added, the
// text animation applied, the lines aligned, and the result moved so that its
// bounding box starts at the origin. Text objects reach it through the model's
// outline-builder hook (model/ANModelHooks.h), which InstallRenderServices
// sets.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LGeometry.h"

class LGraphicsPath;
class LRichText;
struct ANTextFont;

// Fills path (emptied by the caller) with the laid-out outline of the text
// in text units (y down), using the object's base font and alignment (0 left,
// 1 centre, 2 right). The animation is one of AN_TEXT_ANIMATION_*
// (model/ANObjectText.h); value1..value3 are its values at the time (-1000
// for those the animation does not use): spacing takes the extra space per
// character, typewriter the fraction shown, wave its progress, width and
// height. False when no outline was made (empty text, text of spaces only,
// no font, nothing shown).
bool BuildTextOutline(const LRichText& text, LGraphicsPath* path, const ANTextFont& font, int32_t alignment,
                      int32_t animation, double value1, double value2, double value3);

// Tab, line feed, carriage return and space.
bool IsTextSpace(wchar_t c);

// The wave animation's scale at t (clamped to 0..1): from 0 it grows to peak
// at 0.7 and settles back to 1 at 1.
double PopInScale(double t, double peak);

// Units a run buffer holds, its closing NUL included.
constexpr int AN_TEXT_RUN_UNITS = 260;
// Tabs stop every this many characters from the start of a run.
constexpr int AN_TEXT_TAB_STOP = 7;

// Copies up to count characters of text into the run buffer (capacity units,
// the last kept for a NUL), expanding each tab into 1 to 7 spaces up to the
// next tab stop counted from *column (the characters already in the run),
// which it advances. Answers how many source characters were consumed: fewer
// than count when the buffer is full, and never a tab cut short, so the caller
// lays out what the buffer holds and continues with the rest. *written gets
// the units written (without the NUL).
int FillRunBuffer(const wchar_t* text, int count, wchar_t* buffer, int capacity, int* column, int* written);

// A place along a polyline: the point, the unit tangent, the unit normal
// (the tangent turned a quarter clockwise on screen, y down) and the
// tangent's direction in degrees, from -180 up to, not including, 180.
struct ANPathPosition {
  float x = 0;
  float y = 0;
  float tangentX = 0;
  float tangentY = 0;
  float normalX = 0;
  float normalY = 0;
  float degrees = 0;
};

// The place at the distance along the polyline; false (position unwritten)
// for fewer than two points or a distance beyond its length.
bool PointAtDistance(const LPointF* points, int count, ANPathPosition* position, float distance);

// The glyph outlines of a run in the DC's font at pen x on the baseline y 0,
// through the matrix; the run's advance. Plain runs go glyph by glyph with the
// font's kerning pairs (carriage returns and line feeds skipped); shaped runs
// are itemised, ordered and shaped for complex scripts. A glyph that cannot
// be read ends the run there. follow is the character after the run when the
// run goes on past it (a run split to fit its buffer): the last letter kerns
// with it; 0 for none.
int AddPlainRunOutline(HDC dc, LGraphicsPath* path, const wchar_t* chars, int count, float x, const MAT2& matrix,
                       wchar_t follow = 0);
int AddShapedRunOutline(HDC dc, LGraphicsPath* path, const wchar_t* chars, int count, float x, const MAT2& matrix);

// Helpers shared by the parts of the SVG parser.
#pragma once

#include "image/svg/LSvgParser.h"

#include <cwchar>

constexpr float kSvgEpsilon = 1.1920929e-7f;  // 2^-23

inline bool SvgIsZero(float v) { return v > -kSvgEpsilon && v < kSvgEpsilon; }
inline bool SvgIsSeparator(wchar_t c) { return c == L' ' || c == L',' || c == L'\t' || c == L'\n' || c == L'\r'; }
inline const wchar_t* SvgName(const LXmlNode& node) { return node.name ? node.name : L""; }
inline bool SvgNameIs(const LXmlNode& node, const wchar_t* name) { return wcscmp(SvgName(node), name) == 0; }

// Copies at most 259 units of [start, end) into a 260-unit buffer.
void SvgCopyShort(wchar_t* target, const wchar_t* start, const wchar_t* end);
// Converts exactly n characters as a decimal number (bounded, finite).
float SvgConvertNumber(const wchar_t* text, int n);
// The number of colour keywords (for the table's own check).
int SvgColourKeywordCount();

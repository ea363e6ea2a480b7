// The system's pixel formats as DirectShow video subtypes, the video media
// type built from them, and the wait for a filter graph to settle.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <cstdint>

struct LVideoSubtypeRow {
  int32_t pixelFormat;   // -1 for row 0 (none)
  GUID subtype;          // all zero for row 0
  uint32_t compression;  // BI_RGB, BI_BITFIELDS or a FourCC
};
constexpr int kVideoSubtypeRowCount = 9;
const LVideoSubtypeRow& GetVideoSubtypeRow(int row);
// The first row of a pixel format, or row 0.
int FindVideoSubtypeRow(int pixelFormat);
// The pixel format of the first row with the subtype, or -1.
int FindPixelFormatBySubtype(const GUID& subtype);

// A media type for frames of a row's format: VIDEOINFOHEADER2 when asked,
// else VIDEOINFOHEADER, followed by the three colour masks for BI_BITFIELDS.
// Null for row 0. Free with FreeVideoMediaType.
AM_MEDIA_TYPE* BuildVideoMediaType(int row, int width, int height, bool bottomUp, bool useVideoInfo2, double fps);
void FreeVideoMediaType(AM_MEDIA_TYPE* type);

// GetState with 1,000 ms, repeated up to 30 times while the graph is still
// changing state; the last answer.
HRESULT WaitForGraphState(IMediaControl* control);

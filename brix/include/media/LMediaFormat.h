// Small shared pieces of the media code: rational numbers of frame rates and
// aspect ratios.
#pragma once

#include <cstdint>

struct LRational {
  int32_t num;
  int32_t den;
};

// Divides numerator and denominator by their greatest common divisor (taken
// positive, so the signs stay). A zero denominator, or a divisor of zero
// (both terms zero), leaves the value as it is.
void ReduceFraction(LRational* ratio);

struct LImageInfo;

// Frame times and rates.

// floor(frame x 1000 / fps + 0.5); 0 for a rate of 0.
int FrameIndexToMs(int64_t frame, double fps);
// 100-ns units per frame, rounded; 0 for a rate of 0.
int64_t FpsToFrameDuration(double fps);
// The rate of a DirectShow average time per frame, exact for the common
// rates (0 and 333,333 are 30; 333,667 is 30000/1001; 417,083 24000/1001).
double FrameDurationToFps(int64_t units);
// The time base of a frame rate as the libraries approximate 1/fps (terms up
// to 1,001,000); a denominator above 65,535 retries with the rate cut to
// hundredths, and a result with a zero term is 1/30. Computed here, without
// the libraries.
LRational FpsToTimeBase(double fps);
// The best rational approximation of a value with both terms at most max,
// by continued fractions; 0/1 for NaN or 0, +-1/0 beyond the range.
LRational DoubleToRational(double value, int32_t max);

// Aspect ratios.

// Width x pixel-aspect numerator : height x pixel-aspect denominator,
// reduced; 0:0 when width or height is 0.
LRational GetDisplayAspectRatio(const LImageInfo& header);
bool HasSameDisplayAspect(const LImageInfo& a, const LImageInfo& b);
// The pixel aspect that shows width x height at the display aspect: 1:1 when
// a display term is 0, when the frame already has that aspect, or when a
// term of the result reaches 256.
LRational SampleAspectForDisplay(int width, int height, int darNum, int darDen);
// value x num / den with a 64-bit product when num and den are non-zero (0
// when that is not positive); fallback otherwise.
int ScaleByRatio(int fallback, int value, int num, int den);
// The bytes of one frame: planar 4:2:0 formats (8, 9) by their three planes,
// the others by the default stride times the height.
int64_t GetFrameByteSize(int width, int height, int format);

// Quick probes of AVI files.

struct LAviVideoHeader {
  int32_t microsecondsPerFrame;
  int32_t width;
  int32_t height;
  int32_t handler;  // the video stream's handler FourCC, upper-cased; -1 when not found
};
// The main header and the first video stream's handler; all 0 and handler -1
// when the file is not such an AVI.
LAviVideoHeader ReadAviVideoHeader(const wchar_t* path);
LAviVideoHeader ReadAviVideoHeaderFrom(const uint8_t* data, size_t size);
// True for an ".avi" file with a top-level "AVIX" RIFF (an OpenDML file past
// its first gigabyte); other extensions are not read.
bool IsOpenDmlAvi(const wchar_t* path);

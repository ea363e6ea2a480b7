#include "model/ANVideoFormat.h"

#include "gen/LTextFormat.h"

ANVideoFormat::ANVideoFormat() { frameFormat.Reset(); }

void ANVideoFormat::InitFromFrameFormat(const LImageInfo& format, double rate) {
  frameFormat = format;
  frameRate = rate;
  secondRate = 30.0;
  third = 0;
  flag = 0;
}

void ANVideoFormat::Describe(wchar_t* text) const {
  const wchar_t* kind = L"Unsupported";
  if (frameFormat.format >= 0 && frameFormat.format <= 6)
    kind = L"RGB";
  else if (frameFormat.format == 7)
    kind = L"YUV";
  else if (frameFormat.format == 8)
    kind = L"IYUV";
  LAspectRatio aspect = frameFormat.GetDisplayAspectRatio();
  if (aspect.numerator == 0 || aspect.denominator == 0) {
    FormatTextW260(text, L"%d x %d, %.2lf fps, %s", frameFormat.width, frameFormat.height,
                   frameRate, kind);
    return;
  }
  wchar_t ratio[L_TEXT_BUFFER];
  FormatTextW260(ratio, L"%i:%i", aspect.numerator, aspect.denominator);
  FormatTextW260(text, L"%d x %d [%s], %.2lf fps, %s", frameFormat.width, frameFormat.height,
                 ratio, frameRate, kind);
}

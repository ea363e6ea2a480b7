// What the probe programs of tests/tools share: they are run under Wine by
// the check scripts beside them, which read the files they write with
// outside tools. A probe answers on its last line: "ok" or "failed: REASON".
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "KElementaryStreams.h"
#include "KNumberedFrames.h"
#include "gen/LCancelCheck.h"
#include "media/LEncodedPacket.h"
#include "media/LFrameSource.h"

namespace ktest {

// A check that never cancels and keeps the errors it is told, joined by
// " | ", for the probe's answer.
class ProbeErrors : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override {
    if (!errors.empty()) errors += L" | ";
    errors += text;
  }
  std::wstring errors;
};

// Prints the answer; the exit status says it too.
inline int Report(bool ok, const wchar_t* reason) {
  if (ok) {
    printf("ok\n");
    return 0;
  }
  printf("failed: %ls\n", reason && reason[0] ? reason : L"?");
  return 1;
}

// The whole of an input file; false when it cannot be read.
inline bool ReadAll(const wchar_t* path, std::string* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  char block[65536];
  size_t n;
  bytes->clear();
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes->append(block, n);
  fclose(f);
  return true;
}

// A frame rate given as "num/den" or "num".
inline bool ParseRate(const wchar_t* text, LRational* rate) {
  int num = 0, den = 1;
  if (swscanf(text, L"%d/%d", &num, &den) < 1 || num <= 0 || den <= 0) return false;
  *rate = {num, den};
  return true;
}

// The pictures of an Annex B stream with their times in frames.
struct Pictures {
  std::string bytes;
  std::vector<EsUnit> units;
  std::vector<int64_t> pts, dts;
};

// The presentation times come from PATH.pts (one line per picture in stream
// order, as the checks write it) when withTimes, else from the order of the
// pictures (a stream without reordering). False when the stream cannot be
// split or the times do not match its pictures.
inline bool LoadPictures(const wchar_t* path, Pictures* p, bool withTimes) {
  if (!ReadAll(path, &p->bytes) ||
      !SplitH264AccessUnits(reinterpret_cast<const uint8_t*>(p->bytes.data()), p->bytes.size(), &p->units))
    return false;
  p->pts.clear();
  p->dts.clear();
  if (withTimes) {
    std::string text;
    if (!ReadAll((std::wstring(path) + L".pts").c_str(), &text)) return false;
    const char* s = text.c_str();
    char* end = nullptr;
    for (long long v = strtoll(s, &end, 10); end != s; v = strtoll(s, &end, 10)) {
      p->pts.push_back(v);
      s = end;
    }
    if (p->pts.size() != p->units.size()) return false;
  } else {
    for (size_t i = 0; i < p->units.size(); ++i) p->pts.push_back(int64_t(i));
  }
  // Decoding times: the presentation times in order, moved back by the
  // encoder's reordering delay so that no picture decodes after it shows.
  std::vector<int64_t> sorted = p->pts;
  std::sort(sorted.begin(), sorted.end());
  int64_t delay = 0;
  for (size_t i = 0; i < sorted.size(); ++i) delay = std::max(delay, sorted[i] - p->pts[i]);
  for (size_t i = 0; i < sorted.size(); ++i) p->dts.push_back(sorted[i] - delay);
  return true;
}

// Frames of a gradient with a bar of barWidth pixels moving 4 pixels per
// frame: pictures that change a little each time, as an animation's do
// (frames that change wholesale would make the encoders start a new group
// at every cut). Seek(t) goes to the frame shown at t.
class MovingBar : public LFrameSource {
 public:
  MovingBar(int width, int height, double fps, int32_t count, int barWidth)
      : count_(count),
        barWidth_(barWidth),
        fps_(fps) {
    format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
    format_.frameRate = format_.nominalRate = fps;
    length_ = DecoderTime(count, fps);
  }
  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    if (!frame || next_ >= count_) return false;
    const LImageInfo& info = format_.frameFormat;
    if (!frame->image.Create(info)) return false;
    uint8_t* bits = frame->image.GetBits();
    for (int y = 0; y < info.height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * frame->image.stride0);
      for (int x = 0; x < info.width; ++x) {
        const bool bar = ((x - next_ * 4) % info.width + info.width) % info.width < barWidth_;
        row[x] = bar ? 0xFFF0F0F0u
                     : 0xFF000000u | uint32_t(x * 255 / info.width) << 16 | uint32_t(y * 255 / info.height) << 8 | 0x40;
      }
    }
    frame->time = DecoderTime(next_, fps_);
    ++next_;
    return true;
  }
  bool Seek(int32_t ms) override {
    next_ = 0;
    while (next_ < count_ && DecoderTime(next_ + 1, fps_) <= ms) ++next_;
    return true;
  }

 private:
  int32_t next_ = 0;
  int32_t count_;
  int barWidth_;
  double fps_;
};

}  // namespace ktest

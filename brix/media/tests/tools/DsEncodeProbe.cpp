// Writes AVI files through the DirectShow encode graph under Wine's filter
// graph manager, for check_ds_encode.py to read with ffprobe and ffmpeg.
//
//   ds_encode_probe direct FOLDER
//     our video source straight into our AVI writer (no compressor), one
//     file per case: 2 s of 160 x 120 at 25 fps, the top half red and the
//     bottom half blue, one frame sent twice with the same time, and a
//     440 Hz tone at 48 kHz in blocks of 8,192 frames.
//   ds_encode_probe graphs FOLDER
//     the compressor and DV graphs as the export opens them.
// Each case answers on its own line, "NAME ok" or "NAME failed: REASON";
// the last line is "ok".
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "../KProbeTools.h"
#include "gen/LCancelCheck.h"
#include "image/LImageConvert.h"
#include "media/LDirectShowEncodeGraph.h"

namespace {

class KDirectGraph : public LDirectShowEncodeGraph {
 public:
  explicit KDirectGraph(const wchar_t* path) : LDirectShowEncodeGraph(path) {}
  bool ConnectVideo() override {
    return video_ && SUCCEEDED(graph_->ConnectDirect(video_->GetOutputPin(), static_cast<IPin*>(Writer()->VideoInput()),
                                                     nullptr));
  }
};

class KTellingCheck : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { wcsncpy(said, text ? text : L"", 255); }
  wchar_t said[256] = {};
};

// Top half red, bottom half blue, in BGRA32.
void Paint(LImage& image, int width, int height) {
  image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height);
  uint8_t* bits = image.LockBits();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits + size_t(y) * image.stride0;
    for (int x = 0; x < width; ++x) {
      const bool top = y < height / 2;
      row[4 * x + 0] = top ? 0 : 255;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = top ? 255 : 0;
      row[4 * x + 3] = 255;
    }
  }
}

int WriteDirect(const wchar_t* out, int pixelFormat, int channels) {
  const int width = 160, height = 120;
  LVideoFormat format;
  format.frameFormat.Init(pixelFormat, width, height);
  format.frameRate = 25.0;
  auto* graph = new KDirectGraph(out);
  graph->AddRef();
  KTellingCheck progress;
  LVideoSinkRef video;
  LSampleSinkRef audio;
  const bool opened = OpenDirectShowGraph(progress, graph, format, 0, channels ? 48000 : 0, channels, &video, &audio);
  graph->Release();
  if (!opened) return ktest::Report(false, progress.said);
  if (video->GetFormat().frameFormat.format != pixelFormat) return ktest::Report(false, L"the sink's pixel format");
  LImage painted;
  Paint(painted, width, height);
  std::vector<float> block;
  int64_t sampleFrames = 0;
  for (int i = 0; i < 50; ++i) {
    LVideoFrame frame;
    frame.image.SetInfo(video->GetFormat().frameFormat);
    if (!ConvertImage(painted, frame.image)) return ktest::Report(false, L"convert");
    frame.time = ktest::DecoderTime(i, 25.0);
    if (!video->WriteFrame(&progress, &frame)) return ktest::Report(false, L"a frame was refused");
    if (i == 10 && !video->WriteFrame(&progress, &frame)) return ktest::Report(false, L"the repeated frame");
    // The sound in blocks of 8,192 frames as the encode loop writes it.
    const int64_t due = int64_t(i + 1) * 48000 / 25;
    while (channels && sampleFrames < due) {
      const int n = 8192;
      block.assign(size_t(n) * channels, 0.0f);
      for (int f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c)
          block[size_t(f) * channels + c] = 0.5f *
                                            float(std::sin(2 * 3.14159265 * 440 * double(sampleFrames + f) / 48000));
      audio->Write(block.data(), n);
      sampleFrames += n;
    }
  }
  if (!video->Finish(&progress)) return ktest::Report(false, L"finishing the file");
  return ktest::Report(true, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return ktest::Report(false, L"usage: direct|graphs FOLDER");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring folder = argv[2];
  if (wcscmp(argv[1], L"direct") == 0) {
    const struct {
      const wchar_t* name;
      int pixelFormat, channels;
    } cases[] = {{L"bgr24", 1, 2}, {L"bgra32", 0, 2}, {L"i420-no-sound", 8, 0}, {L"bgr24-ten-channels", 1, 10}};
    for (const auto& c : cases) {
      printf("%ls ", c.name);
      WriteDirect((folder + L"\\" + c.name + L".avi").c_str(), c.pixelFormat, c.channels);
    }
    return ktest::Report(true, nullptr);
  }
  const struct {
    const wchar_t* name;
    const wchar_t* moniker;  // null: the DV graph
  } graphs[] = {
      {L"compressor-cinepak", L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\cvid"},
      {L"compressor-missing", L"@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\none"},
      {L"dv-pal", nullptr},
  };
  for (const auto& g : graphs) {
    LVideoFormat format;
    format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, 160, 120);
    format.frameRate = 25.0;
    KTellingCheck progress;
    LVideoSinkRef video;
    LSampleSinkRef audio;
    const std::wstring out = folder + L"\\" + g.name + L".avi";
    const bool opened = g.moniker ? OpenDirectShowCompressorGraph(progress, out.c_str(), g.moniker, format, 48000, 2,
                                                                  &video, &audio)
                                  : OpenDirectShowDvGraph(progress, out.c_str(), 0, format, 48000, 2, &video, &audio);
    printf("%ls ", g.name);
    ktest::Report(opened && video.IsGood(), opened ? L"a good graph gave a failed sink" : progress.said);
  }
  return ktest::Report(true, nullptr);
}

// Encodes pictures through the H.264 encoder program (LX264Encoder, which
// finds "x264enc5" through the component lookup) into the MP4 writer, for
// checks by outside tools (check_x264_tools.py). Prints "ok" or
// "failed: REASON".
//
//   x264_probe mp4 WIDTH HEIGHT FPS FRAMES PROFILE KBPS OUT
//     FRAMES synthetic pictures (a gradient that drifts and a square that
//     moves) at FPS; PROFILE an H.264 profile number; KBPS 0 for the
//     default quality, else that bit rate
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../KProbeTools.h"
#include "media/LMp4Writer.h"
#include "media/LMuxFileStream.h"
#include "media/LX264Encoder.h"

namespace {

using ktest::Report;

void DrawPicture(LImage& image, int index) {
  const int w = image.width, h = image.height;
  uint8_t* y = image.GetBits();
  for (int row = 0; row < h; row++) {
    uint8_t* line = y + size_t(row) * image.stride0;
    for (int x = 0; x < w; x++) line[x] = uint8_t(16 + ((x + row + index * 3) % 200));
  }
  const int side = h / 4, left = (index * 5) % (w - side), top = (index * 3) % (h - side);
  for (int row = top; row < top + side; row++) memset(y + size_t(row) * image.stride0 + left, 235, size_t(side));
  uint8_t* u = image.GetPlane1();
  uint8_t* v = image.GetPlane2();
  for (int row = 0; row < h / 2; row++) {
    memset(u + size_t(row) * image.stride1, 128 + (row + index) % 64, size_t(w / 2));
    memset(v + size_t(row) * image.stride2, 96 + (row * 2) % 64, size_t(w / 2));
  }
}

int WriteSynthetic(int width, int height, double fps, int frames, int32_t profile, int32_t kbps, const wchar_t* out) {
  LX264Settings settings;
  settings.useQualityScale = kbps <= 0;
  settings.bitRate = kbps;
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_I420, width, height);
  auto* stream = new LMuxFileStream();
  if (!stream->Create(out)) return Report(false, stream->GetErrorText());
  bool ok = true;
  std::wstring error;
  {
    LX264Encoder encoder(format, settings, 2, 1, 0, profile, 0);
    LMp4Writer writer(stream, LMp4WriterSettings());
    LVideoFormat video;
    video.frameFormat = format;
    video.frameRate = fps;
    const int32_t track = writer.AddVideoTrack(video);
    if (encoder.HasFailed()) {
      error = L"the encoder program did not start";
      ok = false;
    }
    ok = ok && track >= 0 &&
         writer.SetCodecPrivateData(track, encoder.GetCodecPrivateData(), encoder.GetCodecPrivateSize());
    writer.SetDuration(int64_t(frames * 1000.0 / fps + 0.5));
    ok = ok && writer.WriteHeader();
    LVideoFrame frame;
    ok = ok && frame.image.Allocate(L_PIXEL_FORMAT_I420, width, height);
    LEncodedPacket packet;
    for (int i = 0; ok && i < frames; i++) {
      DrawPicture(frame.image, i);
      frame.time = int32_t(i * 1000.0 / fps + 0.5);
      ok = encoder.EncodeFrame(&frame);
      const bool got = ok && encoder.GetPacket(&packet);
      if (!ok) error = L"the encoder refused a picture";
      // Every failed write ends the run with the writer's reason.
      if (got && !writer.WritePacket(&packet, track)) ok = false;
    }
    ok = ok && encoder.HasPending();
    while (ok && encoder.GetPacket(&packet))
      if (!writer.WritePacket(&packet, track)) ok = false;
    if (ok && encoder.HasFailed()) {
      error = L"the encoder failed while flushing";
      ok = false;
    }
    ok = writer.Close() && ok;
    if (error.empty()) error = writer.GetError();
  }
  ok = stream->Close() && ok;
  stream->Release();
  return Report(ok, error.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"mp4" && argc == 9)
    return WriteSynthetic(_wtoi(argv[2]), _wtoi(argv[3]), _wtof(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]),
                          _wtoi(argv[7]), argv[8]);
  fprintf(stderr, "x264_probe: unknown command or arguments\n");
  return 2;
}

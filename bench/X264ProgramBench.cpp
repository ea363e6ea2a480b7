// H.264 through the encoder program "x264enc5" (LX264Encoder, one encoder
// thread, the default quality) into the MP4 writer, from a file of raw I420
// pictures; bench/x264_program.sh runs it beside ffmpeg's libx264 on the same
// pictures. Prints the seconds of the whole run and the share spent waiting
// on the encoder (which holds the program's encoding and our exchange).
//
//   bench_x264_program WIDTH HEIGHT FPS FRAMES YUV OUT.mp4
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "BenchClock.h"
#include "media/LMp4Writer.h"
#include "media/LMuxFileStream.h"
#include "media/LX264Encoder.h"

namespace {

// One read of a whole picture, then its rows into the planes.
bool ReadPicture(FILE* f, std::vector<uint8_t>& buffer, LImage& image) {
  const size_t w = size_t(image.width), h = size_t(image.height);
  buffer.resize(w * h * 3 / 2);
  if (fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) return false;
  const uint8_t* from = buffer.data();
  for (size_t row = 0; row < h; row++, from += w) memcpy(image.GetBits() + row * image.stride0, from, w);
  for (int plane = 1; plane <= 2; plane++) {
    uint8_t* p = plane == 1 ? image.GetPlane1() : image.GetPlane2();
    const size_t stride = size_t(plane == 1 ? image.stride1 : image.stride2);
    for (size_t row = 0; row < h / 2; row++, from += w / 2) memcpy(p + row * stride, from, w / 2);
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: bench_x264_program WIDTH HEIGHT FPS FRAMES YUV OUT.mp4\n");
    return 2;
  }
  const int width = _wtoi(argv[1]), height = _wtoi(argv[2]), frames = _wtoi(argv[4]);
  const double fps = _wtof(argv[3]);
  FILE* f = _wfopen(argv[5], L"rb");
  if (!f) {
    fprintf(stderr, "cannot open the pictures\n");
    return 1;
  }
  const double start = Now();
  double inEncoder = 0;
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_I420, width, height);
  auto* stream = new LMuxFileStream();
  bool ok = stream->Create(argv[6]);
  int encoded = 0;
  {
    LX264Encoder encoder(format, LX264Settings(), 1, 1, 0, L_H264_PROFILE_HIGH, 0);
    LMp4Writer writer(stream, LMp4WriterSettings());
    LVideoFormat video;
    video.frameFormat = format;
    video.frameRate = fps;
    const int32_t track = writer.AddVideoTrack(video);
    ok = ok && !encoder.HasFailed() && track >= 0 &&
         writer.SetCodecPrivateData(track, encoder.GetCodecPrivateData(), encoder.GetCodecPrivateSize()) &&
         writer.WriteHeader();
    LVideoFrame frame;
    ok = ok && frame.image.Allocate(L_PIXEL_FORMAT_I420, width, height);
    LEncodedPacket packet;
    std::vector<uint8_t> buffer;
    for (int i = 0; ok && i < frames; i++) {
      ok = ReadPicture(f, buffer, frame.image);
      frame.time = int32_t(i * 1000.0 / fps + 0.5);
      const double t = Now();
      ok = ok && encoder.EncodeFrame(&frame);
      const bool got = ok && encoder.GetPacket(&packet);
      inEncoder += Now() - t;
      if (got) ok = writer.WritePacket(&packet, track), encoded++;
    }
    const double t = Now();
    ok = ok && encoder.HasPending();
    while (ok && encoder.GetPacket(&packet)) ok = writer.WritePacket(&packet, track), encoded++;
    inEncoder += Now() - t;
    ok = writer.Close() && ok && !encoder.HasFailed();
  }
  ok = stream->Close() && ok;
  stream->Release();
  fclose(f);
  const double seconds = Now() - start;
  if (!ok || encoded != frames) {
    fprintf(stderr, "the encode failed after %d packets\n", encoded);
    return 1;
  }
  printf("kestrova  x264enc5: %.3f s  (%.1f fps, %.3f s in the encoder)\n", seconds, frames / seconds, inEncoder);
  return 0;
}

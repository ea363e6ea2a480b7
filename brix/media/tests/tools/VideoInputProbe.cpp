// Opens files through the video dispatch (media/LVideoInput.h) with the real
// back ends, for check_video_input.py, which makes the files with ffmpeg
// and compares with ffprobe. Prints one JSON object, then "ok".
//
//   video_input_probe open PATH
//     OpenVideoFile: {"video": good, "width", "height", "length",
//     "audio": status, "rate", "channels", "frames": [{"time", "corners":
//     [top left, top right, bottom left, bottom right] as 0xRRGGBB}, ...]}
//     (the first three frames, as BGRA32), "errors": [texts told]
//   video_input_probe audio PATH
//     OpenVideoFileAudio: {"audio": status, "rate", "channels", "peak": the
//     largest magnitude of the first second}
//   video_input_probe duration PATH
//     ProbeMediaInfo: {"duration": ms}
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "media/LFrameNodes.h"
#include "media/LVideoInput.h"
#include "product/LProductServices.h"

namespace {

class ProbeCheck : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { errors.push_back(text ? text : L""); }
  std::vector<std::wstring> errors;
};

uint32_t Pixel(LImage& image, int x, int y) {
  const uint8_t* p = image.GetBits() + size_t(y) * size_t(image.stride0) + size_t(x) * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void PrintErrors(const ProbeCheck& check) {
  printf(", \"errors\": [");
  for (size_t i = 0; i < check.errors.size(); ++i) printf("%s\"%ls\"", i ? ", " : "", check.errors[i].c_str());
  printf("]");
}

int Open(const wchar_t* path) {
  ProbeCheck check;
  LFrameSourceRef video;
  LSampleStreamRef audio;
  OpenVideoFile(&check, path, &video, &audio);
  const LImageInfo& size = video->GetFormat().frameFormat;
  printf("{\"video\": %s, \"width\": %d, \"height\": %d, \"length\": %d", video.IsGood() ? "true" : "false", size.width,
         size.height, video->GetLength());
  printf(", \"audio\": %d, \"rate\": %d, \"channels\": %d", audio->Status(), audio->Rate(), audio->Channels());
  printf(", \"frames\": [");
  if (video.IsGood()) {
    LFrameSourceRef bgra = CreateFormatConverterSource(video, L_PIXEL_FORMAT_BGRA32);
    for (int i = 0; i < 3; ++i) {
      LVideoFrame frame;
      if (!bgra->GetFrame(&check, &frame, L_NO_WAIT_LIMIT) || !frame.image.IsValid()) break;
      LImage& im = frame.image;
      printf("%s{\"time\": %d, \"width\": %d, \"height\": %d, \"corners\": [%u, %u, %u, %u]}", i ? ", " : "",
             frame.time, im.width, im.height, Pixel(im, 1, 1), Pixel(im, im.width - 2, 1), Pixel(im, 1, im.height - 2),
             Pixel(im, im.width - 2, im.height - 2));
    }
  }
  printf("]");
  PrintErrors(check);
  printf("}\nok\n");
  return 0;
}

int Audio(const wchar_t* path) {
  ProbeCheck check;
  LSampleStreamRef audio = OpenVideoFileAudio(&check, path);
  float peak = 0;
  if (!audio.IsBad()) {
    const int channels = audio->Channels();
    std::vector<float> block(size_t(4096) * size_t(channels));
    for (int32_t read = 0; read < audio->Rate(); read += 4096) {
      audio->Read(block.data(), 4096);
      for (float v : block) peak = std::fmax(peak, std::fabs(v));
    }
  }
  printf("{\"audio\": %d, \"rate\": %d, \"channels\": %d, \"peak\": %.4f", audio->Status(), audio->Rate(),
         audio->Channels(), double(peak));
  PrintErrors(check);
  printf("}\nok\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc != 3) {
    printf("failed: usage\n");
    return 2;
  }
  if (wcscmp(argv[1], L"open") == 0) return Open(argv[2]);
  if (wcscmp(argv[1], L"audio") == 0) return Audio(argv[2]);
  if (wcscmp(argv[1], L"duration") == 0) {
    printf("{\"duration\": %d}\nok\n", ProbeMediaInfo(argv[2]));
    return 0;
  }
  printf("failed: usage\n");
  return 2;
}

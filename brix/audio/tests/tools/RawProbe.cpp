// Reads headerless sound files through the raw-audio reader, and rewraps
// Dart files, for checks against outside tools.
//
//   raw_probe read CODEC RATE CHANNELS IN OUT
//     prints "STATUS RATE CHANNELS LENGTH" and writes the samples from the
//     first frame to the length as raw little-endian 32-bit floats
//   raw_probe dart IN OUT
//     prints the result of the rewrap (0 done)
#include <cstdio>
#include <cwchar>
#include <vector>

#include "audio/LRawAudio.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"dart") == 0) {
    LNeverCancel never;
    printf("%d\n", int(ConvertDartFile(argv[2], argv[3], never)));
    return 0;
  }
  if (argc != 7 || wcscmp(argv[1], L"read") != 0) return 2;
  LRawAudioSettings settings;
  settings.codec = int32_t(_wtoi(argv[2]));
  settings.sampleRate = int32_t(_wtoi(argv[3]));
  settings.channels = uint8_t(_wtoi(argv[4]));
  LSampleStreamRef ref = OpenRawAudioFile(settings, argv[5]);
  const int32_t length = ref->GetLength();
  printf("%d %d %d %d\n", ref->Status(), ref->Rate(), ref->Channels(), length);
  LFile out = LFile::InitCreate(argv[6]);
  std::vector<float> block(size_t(4096) * ref->Channels());
  for (int32_t done = 0; done < length; done += 4096) {
    const int frames = length - done < 4096 ? int(length - done) : 4096;
    ref->Read(block.data(), frames);
    out.Write(block.data(), uint32_t(frames * ref->Channels() * sizeof(float)));
  }
  return 0;
}

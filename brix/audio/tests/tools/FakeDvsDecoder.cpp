// A stand-in "dvsdec2" for the tests: no DVS decoder exists here. Its
// DVS_Decode answers the number written in the source file; for 0 it writes
// 800 frames of silence at 8,000 Hz as a WAV file. It reports progress 0, 50
// and 100, and answers 99 when the callback says the user cancelled.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

using FakeDvsProgress = int(__stdcall*)(int percent);

// The first argument is ignored. C linkage keeps C++ name mangling off the export, and both this
// function and the callback must keep the caller's __stdcall convention on 32-bit x86.
extern "C" __declspec(dllexport) int __stdcall DVS_Decode(void*, FakeDvsProgress progress, const char* source,
                                                          const char* output) {
  FILE* in = fopen(source, "rb");
  if (!in) return 4;
  // One byte more than fread may fill, so the zeroed tail always ends the string for atoi.
  char text[32] = {};
  fread(text, 1, sizeof(text) - 1, in);
  fclose(in);
  // An empty source or one without a leading number gives 0 too, and so takes the path that writes
  // the WAV.
  const int answer = atoi(text);
  // Progress runs before the answer is looked at, so a cancel wins over the number in the source
  // and leaves the output unopened.
  for (int percent : {0, 50, 100})
    if (progress(percent)) return 99;
  if (answer != 0) return answer;

  FILE* out = fopen(output, "wb");
  if (!out) return 10;
  // 800 mono frames of 2 bytes each; the silence array below must keep the same size.
  const uint32_t dataBytes = 1600;
  // Fields are little-endian: 36 + 1600 = 1636 is 0x0664, stored as 0x64, 0x06. Sizes fill only
  // two bytes here, so 36 + dataBytes must stay below 65536.
  const uint8_t header[44] = {'R',
                              'I',
                              'F',
                              'F',
                              uint8_t(36 + dataBytes),
                              uint8_t((36 + dataBytes) >> 8),
                              0,
                              0,
                              'W',
                              'A',
                              'V',
                              'E',
                              'f',
                              'm',
                              't',
                              ' ',
                              16,
                              0,
                              0,
                              0,
                              1,
                              0,
                              1,
                              0,
                              0x40,
                              0x1F,
                              0,
                              0,
                              0x80,
                              0x3E,
                              0,
                              0,
                              2,
                              0,
                              16,
                              0,
                              'd',
                              'a',
                              't',
                              'a',
                              uint8_t(dataBytes),
                              uint8_t(dataBytes >> 8),
                              0,
                              0};
  static const uint8_t silence[1600] = {};
  const bool ok = fwrite(header, 1, sizeof(header), out) == sizeof(header) &&
                  fwrite(silence, 1, sizeof(silence), out) == sizeof(silence);
  fclose(out);
  // 11 means a short write, apart from 10 for an output that did not open.
  return ok ? 0 : 11;
}

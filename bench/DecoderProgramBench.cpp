// Decodes a file of packets through a decoder program, one packet written
// and its samples read at a time as the FFmpeg reader does, and prints the
// wall-clock time it took (the program's start and end included) as a
// multiple of real time.
//
//   bench_decoder_program aac RATE OBJECTTYPE PACKETS
//   bench_decoder_program a52 RATE PACKETS
// PACKETS holds each packet as a 32-bit little-endian length and its bytes.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "media/LDecoderProgram.h"
#include "product/LProductServices.h"

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  const bool aac = argc == 5 && wcscmp(argv[1], L"aac") == 0;
  const bool a52 = argc == 4 && wcscmp(argv[1], L"a52") == 0;
  if (!aac && !a52) {
    fprintf(stderr, "usage: bench_decoder_program aac RATE OBJECTTYPE PACKETS | a52 RATE PACKETS\n");
    return 2;
  }
  std::string packets;
  FILE* f = _wfopen(argv[argc - 1], L"rb");
  if (!f) return 1;
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) packets.append(block, n);
  fclose(f);

  wchar_t path[260];
  const double start = Now();
  std::unique_ptr<LDecoderProgram> program;
  if (GetDecoderProgramPath(aac ? L"aacdec3" : L"a52dec3", path))
    program.reset(aac ? StartAacDecoderProgram(path, _wtoi(argv[2]), _wtoi(argv[3]))
                      : StartA52DecoderProgram(path, _wtoi(argv[2])));
  if (!program) {
    fprintf(stderr, "the program did not start\n");
    return 1;
  }
  std::vector<uint8_t> out;
  uint64_t bytes = 0, count = 0;
  for (size_t at = 0; at + 4 <= packets.size();) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(packets.data()) + at;
    const uint32_t n = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    if (n > packets.size() - at - 4 || !program->Write(p + 4, n) || !program->Read(&out)) {
      fprintf(stderr, "the program failed at packet %llu\n", static_cast<unsigned long long>(count));
      return 1;
    }
    bytes += out.size();
    ++count;
    at += 4 + size_t(n);
  }
  const double seconds = double(bytes) / 4 / program->GetSampleRate();
  program.reset();
  const double spent = Now() - start;
  printf("%llu packets, %.1f s of sound in %.2f s: %.1f x real time\n", static_cast<unsigned long long>(count), seconds,
         spent, seconds / spent);
  return 0;
}

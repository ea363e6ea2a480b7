// Runs the decoder programs for check_decoder_programs.py, which makes the
// packets with Debian's ffmpeg and compares what comes back with ffmpeg's
// own decoding. Prints "ok RATE CHANNELS" or "failed: REASON".
//
//   decoder_probe aac RATE OBJECTTYPE PACKETS OUT   "aacdec3"
//   decoder_probe a52 RATE PACKETS OUT              "a52dec3"
//   decoder_probe amr PACKETS OUT                   "amrdec2"
//   decoder_probe amrmake SECONDS OUT               an AMR-NB file of a tone
//                                                   made by "amrenc2"
// PACKETS holds each packet as a 32-bit little-endian length and its bytes;
// OUT receives the 16-bit samples, every packet written and then read.
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "../KProbeTools.h"
#include "media/LDecoderProgram.h"
#include "media/LProgramAudioEncoder.h"
#include "product/LProductServices.h"

namespace {

int Failed(const char* reason) {
  printf("failed: %s\n", reason);
  return 1;
}

bool WriteFileBytes(const wchar_t* path, const std::string& bytes) {
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int MakeAmr(double seconds, const wchar_t* out) {
  bool failed = true;
  std::unique_ptr<LProgramAudioEncoder> encoder(LProgramAudioEncoder::CreateAmr(12200, &failed));
  if (failed) return Failed("amrenc2 did not start");
  std::string file = "#!AMR\n";
  std::vector<float> block(800);
  LEncodedPacket packet;
  for (int b = 0; b < int(seconds * 10); ++b) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = 0.4f * float(std::sin(2 * 3.14159265358979 * 440 * double(size_t(b) * 800 + i) / 8000) +
                              0.3 * std::sin(2 * 3.14159265358979 * 1250 * double(size_t(b) * 800 + i) / 8000));
    if (!encoder->Encode(block.data(), 800)) return Failed("amrenc2 refused samples");
    while (encoder->GetPacket(&packet)) file.append(reinterpret_cast<char*>(packet.data), packet.size);
  }
  encoder->HasPending();
  while (encoder->GetPacket(&packet)) file.append(reinterpret_cast<char*>(packet.data), packet.size);
  if (!WriteFileBytes(out, file)) return Failed("the file could not be written");
  printf("ok 8000 1\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 2) return Failed("usage");
  const std::wstring kind = argv[1];
  if (kind == L"amrmake" && argc == 4) return MakeAmr(_wtof(argv[2]), argv[3]);

  std::unique_ptr<LDecoderProgram> program;
  const wchar_t* packetsPath = nullptr;
  const wchar_t* outPath = nullptr;
  wchar_t path[260];
  if (kind == L"aac" && argc == 6) {
    if (!GetDecoderProgramPath(L"aacdec3", path)) return Failed("no aacdec3");
    program.reset(StartAacDecoderProgram(path, _wtoi(argv[2]), _wtoi(argv[3])));
    packetsPath = argv[4];
    outPath = argv[5];
  } else if (kind == L"a52" && argc == 5) {
    if (!GetDecoderProgramPath(L"a52dec3", path)) return Failed("no a52dec3");
    program.reset(StartA52DecoderProgram(path, _wtoi(argv[2])));
    packetsPath = argv[3];
    outPath = argv[4];
  } else if (kind == L"amr" && argc == 4) {
    if (!GetDecoderProgramPath(L"amrdec2", path)) return Failed("no amrdec2");
    program.reset(StartAmrDecoderProgram(path));
    packetsPath = argv[2];
    outPath = argv[3];
  } else {
    return Failed("usage");
  }
  if (!program) return Failed("the program did not start");
  std::string packets, pcm;
  if (!ktest::ReadAll(packetsPath, &packets)) return Failed("the packets could not be read");
  std::vector<uint8_t> out;
  size_t at = 0;
  while (at + 4 <= packets.size()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(packets.data()) + at;
    const uint32_t n = uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    if (n > packets.size() - at - 4) return Failed("a packet runs past the file");
    if (!program->Write(p + 4, n) || !program->Read(&out)) return Failed("the program failed");
    pcm.append(reinterpret_cast<const char*>(out.data()), out.size());
    at += 4 + size_t(n);
  }
  if (!WriteFileBytes(outPath, pcm)) {
    printf("failed: the samples could not be written (%d bytes, error %d)\n", int(pcm.size()), errno);
    return 1;
  }
  printf("ok %d %d\n", program->GetSampleRate(), program->GetChannels());
  return 0;
}

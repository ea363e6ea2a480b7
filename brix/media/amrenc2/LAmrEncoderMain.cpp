// The component "amrenc2": AMR-NB at 8,000 Hz mono. Command line
// "<program> MODE - -" (MODE one of MR475, MR515, MR59, MR67, MR74, MR795,
// MR102, MR122; input and output the standard handles). Reads 16-bit
// little-endian samples and writes the 6-byte header "#!AMR\n", then one
// frame of a fixed size per 160 samples (the last padded with silence).
#include <cstring>
#include <cwchar>

extern "C" {
#include <opencore-amrnb/interf_enc.h>
}

#include "../LEncoderProgramIo.h"

using namespace lencoder_io;

int wmain(int argc, wchar_t** argv) {
  static const wchar_t* const kModes[] = {L"MR475", L"MR515", L"MR59", L"MR67", L"MR74", L"MR795", L"MR102", L"MR122"};
  if (argc != 4 || wcscmp(argv[2], L"-") != 0 || wcscmp(argv[3], L"-") != 0)
    return Fail(kBadArguments, "usage: amrenc2 MODE - -");
  int mode = -1;
  for (int i = 0; i < 8; ++i)
    if (wcscmp(argv[1], kModes[i]) == 0) mode = i;
  if (mode < 0) return Fail(kBadArguments, "amrenc2: unknown mode");
  void* encoder = Encoder_Interface_init(0);
  if (!encoder) return Fail(kEncoderFailed, "amrenc2: the encoder did not start");
  int result = WriteOutput("#!AMR\n", 6) ? kDone : kWriteFailed;
  uint8_t bytes[320];
  short speech[160];
  unsigned char frame[64];
  while (result == kDone) {
    const uint32_t got = ReadInput(bytes, sizeof bytes);
    if (got < 2) break;
    for (int i = 0; i < 160; ++i)
      speech[i] = static_cast<short>(2 * i + 1 < static_cast<int>(got) ? bytes[2 * i] | bytes[2 * i + 1] << 8 : 0);
    const int n = Encoder_Interface_Encode(encoder, static_cast<Mode>(mode), speech, frame, 0);
    if (n <= 0)
      result = kEncoderFailed;
    else if (!WriteOutput(frame, static_cast<uint32_t>(n)))
      result = kWriteFailed;
    if (got < sizeof bytes) break;
  }
  Encoder_Interface_exit(encoder);
  return result == kWriteFailed ? Fail(result, "amrenc2: the output could not be written") : result;
}

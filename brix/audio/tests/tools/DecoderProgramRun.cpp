// Runs one decoder program through the audio library, as the import does,
// for the decoder programs' check:
//
//   decoder_program_run KIND SOURCE OUTPUT
//
// KIND: "program" (RunAudioDecoderProgram by the source's extension),
// "amr", "rcavoc", "qcp", "sox" or "wavpack". Prints "ok OUTPUT" (the file
// written; for "rcavoc" and "qcp" the one the run named) or "failed: REASON";
// the exit status is the run's result.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "audio/LAudioDecoderPrograms.h"
#include "gen/LComponentResolver.h"
#include "product/LComponents.h"

namespace {

class KRunCheck : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { fwprintf(stderr, L"error: %ls\n", text); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    printf("failed: usage: decoder_program_run KIND SOURCE OUTPUT\n");
    return 2;
  }
  SetComponentResolver(RequireComponent);
  const struct {
    const wchar_t* kind;
    LResult (*run)(AudioDecoderRequest&);
  } kinds[] = {{L"program", RunAudioDecoderProgram},
               {L"amr", RunAmrDecoder},
               {L"rcavoc", RunRcaVocDecoder},
               {L"qcp", RunQcpDecoder},
               {L"sox", RunSoxDecoder},
               {L"wavpack", RunWavPackDecoder}};
  for (const auto& k : kinds) {
    if (wcscmp(k.kind, argv[1]) != 0) continue;
    KRunCheck check;
    AudioDecoderRequest request;
    request.source = argv[2];
    request.cancel = &check;
    wcsncpy(request.output, argv[3], 259);
    const LResult result = k.run(request);
    if (result == L_DONE)
      wprintf(L"ok %ls\n", request.output);
    else
      printf("failed: result %d\n", int(result));
    return int(result);
  }
  printf("failed: unknown kind\n");
  return 2;
}

// DSS files, decoded by the install-on-demand library "dss322" into a 16-bit
// mono WAV file. The library keeps one decoder per process, so this runs in
// the child job "DSSDecode" (LDssDecodeJob.cpp).
#include <windows.h>

#include <cstring>

#include "audio/LAudioJobs.h"
#include "audio/LDictation.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LTextFormat.h"
#include "product/LComponents.h"

namespace {

constexpr uint32_t kProvisionalDataBytes = 0x7FFFFFFF;

// Owns the loaded module and the five entry points found in it. The pointers are valid only while
// this object lives, since its destructor unloads the library, also after a Load that found the
// module but not all of its functions.
struct DssLibrary {
  HMODULE module = nullptr;
  DssInitDecoderProc init = nullptr;
  DssStartDecodingProc start = nullptr;
  DssDecodeToPcmProc decode = nullptr;
  DssActiveFolderProc folder = nullptr;
  DssActiveFileProc file = nullptr;

  ~DssLibrary() {
    if (module) FreeLibrary(module);
  }
  template <class Proc>
  bool Find(const char* name, Proc* proc) {
    *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *proc != nullptr;
  }
  bool Load(const wchar_t* path) {
    // The library's own folder is searched for the libraries it loads.
    module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    // The single & is deliberate in effect: every name is looked up even after one is missing, so
    // each pointer is set to an address or to null.
    const bool all = Find("DSSInitDecoder", &init) & Find("DSSStartDecoding", &start) &
                     Find("DSSDecodeToPCM", &decode) & Find("DSSActiveFolder", &folder) & Find("DSSActiveFile", &file);
    return all;
  }
};

LResult FailDss(LCancelCheck& cancel, const wchar_t* text) {
  cancel.ReportError(text);
  return L_FAILED;
}

}  // namespace

// The library is driven in a fixed order: init, folder, file, start, then decode until it has no
// more. The mode that file returns decides the option word, the sample rate and the frame sizes,
// so the output cannot be set up before it.
LResult DecodeDssFile(DssDecodeRequest& request, LCancelCheck& cancel) {
  wchar_t path[L_PATH_UNITS];
  if (!RequireComponent(cancel, L"dss322", path)) return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  DssLibrary library;
  if (!library.Load(path)) return FailDss(cancel, L"Unable to load the installed DSS decoder component.");

  // The option word is read by the library while it decodes: it lives as
  // long as the library is loaded.
  uint32_t options = 0;
  // The library gets the address of options, not a copy, which is how the mode bits changed
  // further down can still reach it.
  if (library.init(0, &options) != 0) return FailDss(cancel, L"Unable to initiate the installed DSS decoder component.");

  wchar_t folder[L_PATH_UNITS];
  GetParentFolder(folder, request.source);
  char folderAnsi[L_PATH_UNITS * 2], sourceAnsi[L_PATH_UNITS * 2];
  // The folder is passed on only if it has an ANSI form; without one, decoding still goes ahead.
  // The source path has no such leeway.
  if (DictationAnsiPath(folder, folderAnsi, sizeof(folderAnsi))) library.folder(folderAnsi);
  wchar_t shortPath[L_PATH_UNITS];
  const DWORD units = GetShortPathNameW(request.source, shortPath, L_PATH_UNITS);
  int32_t durationMs = 0, mode = 0;
  if (units == 0 || units >= L_PATH_UNITS || !DictationAnsiPath(shortPath, sourceAnsi, sizeof(sourceAnsi)) ||
      library.file(sourceAnsi, &durationMs, &mode) != 0)
    return FailDss(
        cancel,
        L"Unable to open DSS file.\r\nThis means the file might not be a true DSS file or the file is corrupt.");
  if (mode == L_DSS_MODE_G7231) options &= ~L_DSS_OPTION_MODE3;
  if (mode == L_DSS_MODE_LONG) options |= L_DSS_OPTION_MODE3;

  LFile out;
  LWaveFormatRecord format;
  MakeWaveFormatPcm16(mode == L_DSS_MODE_G7231 ? 8000 : 11025, 1, &format);
  // The length is not known yet, so the header goes out with a provisional size and is written
  // again over itself once the total is counted.
  if (!out.Recreate(request.output) || !WriteWavHeader(format, kProvisionalDataBytes, out))
    return FailDss(cancel, L"The output file could not be written.");
  if (library.start() != 0) return FailDss(cancel, L"Unable to start decoding DSS file.");

  uint32_t written = 0;
  double elapsedMs = 0;
  for (;;) {
    const uint8_t* buffer = nullptr;
    int32_t longFrame = 0;
    // A negative answer or a null buffer ends the loop, and the samples written so far are
    // completed as the WAV file.
    if (library.decode(&buffer, &longFrame) < 0 || !buffer) break;
    // The sizes match the 16-bit mono rates: 480 bytes are 240 samples, 30 ms at 8000 Hz; 660 are
    // 330 samples, about 30 ms at 11025 Hz; 528 are 264 samples, about 24 ms.
    const uint32_t bytes = longFrame ? (mode == L_DSS_MODE_LONG ? 660 : 480) : 528;
    if (out.Write(buffer, bytes) != bytes) return FailDss(cancel, L"The output file could not be written.");
    written += bytes;
    elapsedMs += longFrame ? 30 : 24;
    if (cancel.IsCancelled()) return L_CANCELLED;
    // Frame times are rounded, so their sum can pass the duration and is capped at 1. Thirty short
    // frames of a 2000 ms file give 720 / 2000 = 0.36. A duration of 0 shows no progress.
    if (durationMs > 0) cancel.SetProgress(elapsedMs < durationMs ? elapsedMs / durationMs : 1.0);
  }
  if (!out.SeekTo(0) || !WriteWavHeader(format, written, out))
    return FailDss(cancel, L"The output file could not be written.");
  return L_DONE;
}

void LDssDecodeJob::Run(LResult* result, LSubProcessContext& context) {
  *result = L_FAILED;
  wchar_t paths[2][260] = {};
  static_assert(sizeof(paths) == L_JOB_DSS_DECODE_BLOCK, "the job's block is two paths of 260 units");
  if (!context.ReadInput(paths, sizeof(paths))) return;
  paths[0][259] = paths[1][259] = 0;
  DssDecodeRequest request;
  // The request only points into paths, which therefore has to outlive the decode.
  request.source = paths[0];
  request.output = paths[1];
  *result = DecodeDssFile(request, context);
  context.SendResult(*result, paths, sizeof(paths));
}

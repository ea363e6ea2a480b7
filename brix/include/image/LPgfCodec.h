// PGF (Progressive Graphics File) through the codec library of the
// install-on-demand component "libpgf3". The library is bound on first use
// and stays bound for the rest of the run; a failed bind leaves it unbound,
// so that the next call tries again. The handlers follow
// image/LImageHandlers.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LResult.h"
#include "image/LImageFile.h"

class PgfStream;

// The library's calls. Pixels are rows top-down, each padded to 4 bytes,
// blue-green-red (and alpha), the layout numbered 1. A status of 0 is
// success, 0x20000003 that the progress callback asked to stop.
using LPgfProgressFn = bool (*)(double fraction, void* context);
struct LPgfLibrary {
  HMODULE module;
  int32_t (*Save)(PgfStream* stream, const void* pixels, int32_t hasAlpha, int32_t layout, int32_t width,
                  int32_t height, int32_t quality, LPgfProgressFn progress, void* context);
  void* (*Load)(PgfStream* stream);
  void (*GetImageSize)(void* handle, int32_t* width, int32_t* height, uint8_t* hasAlpha);
  int32_t (*GetImage)(void* handle, void* pixels, int32_t layout, LPgfProgressFn progress, void* context);
  void (*Close)(void* handle);
};
constexpr int32_t L_PGF_ROWS_TOP_DOWN = 1;
constexpr int32_t L_PGF_STOPPED = 0x20000003;

// The process-wide record with every call bound, binding it from the path
// when it is not yet; null when the library or one of its five exports is
// missing. Any number of threads may call it at once: each gets the record
// whole or null.
const LPgfLibrary* LoadPgfLibrary(const wchar_t* path);
// Unbinds the record (for the end of a run and for tests); no call of the
// library may be running.
void FreePgfLibrary();

// Reports the fraction to the context (an LCancelCheck) and answers whether
// it was cancelled.
bool OnPgfProgress(double fraction, void* context);

LResult DecodePgfImage(LImageDecodeJob& job, LCancelCheck& cancel);
// Settings: the address of PGFMode (0 lossless, 1 at PGFQuality, which
// follows it); null for lossless.
LResult EncodePgfImage(LImageEncodeJob& job, LCancelCheck& cancel);

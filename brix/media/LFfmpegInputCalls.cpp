/*
 * Fills one shared table of FFmpeg entry points and hands it out only when all were found.
 */
#include "LFfmpegInputCalls.h"

#include "LFfmpegCalls.h"

namespace {

LFfInputCalls g_ffInputCalls;

bool FillInputCalls(LFfmpegLibrary& library) {
  bool all = true;
// The assignment comes before the test, so a missing name does not stop the later lookups.
#define L_FF_INPUT_CALL_RESOLVE(module, name)                                      \
  g_ffInputCalls.name = reinterpret_cast<decltype(&::name)>(library.Find(module, #name)); \
  all = all && g_ffInputCalls.name != nullptr;
  L_FF_INPUT_CALLS(L_FF_INPUT_CALL_RESOLVE)
#undef L_FF_INPUT_CALL_RESOLVE
  return all;
}

}  // namespace

const LFfInputCalls* GetFfInputCalls() {
  static LFfCallTableCache cache;
  return cache.Resolve(FillInputCalls) ? &g_ffInputCalls : nullptr;
}

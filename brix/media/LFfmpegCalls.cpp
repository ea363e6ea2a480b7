/*
 * Looks up FFmpeg functions by name into one static table, fills it again when a module handle
 * differs from the one last used, and hands the table out only while no entry is missing.
 */
#include "LFfmpegCalls.h"

#include <cstdio>
#include <mutex>

bool LFfCallTableCache::Resolve(bool (*fill)(LFfmpegLibrary& library)) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!CreateFfmpegLibrary()) return false;
  LFfmpegLibrary& library = GetFfmpegLibrary();
  bool same = true;
  for (int i = 0; i < L_FF_MODULE_COUNT; ++i) same = same && resolvedFrom_[i] == library.modules[i];
  if (complete_ && same) return true;
  // The handles are noted even when fill then misses a name; complete_ stays false in that case,
  // so the next call looks everything up again from the same modules.
  for (int i = 0; i < L_FF_MODULE_COUNT; ++i) resolvedFrom_[i] = library.modules[i];
  complete_ = fill(library);
  return complete_;
}

namespace {

LFfCalls g_ffCalls;

bool FillExportCalls(LFfmpegLibrary& library) {
  bool all = true;
#define L_FF_CALL_RESOLVE(module, name)                                            \
  g_ffCalls.name = reinterpret_cast<decltype(&::name)>(library.Find(module, #name)); \
  all = all && g_ffCalls.name != nullptr;
  L_FF_EXPORT_CALLS(L_FF_CALL_RESOLVE)
#undef L_FF_CALL_RESOLVE
  return all;
}

}  // namespace

const LFfCalls* GetFfCalls() {
  static LFfCallTableCache cache;
  return cache.Resolve(FillExportCalls) ? &g_ffCalls : nullptr;
}

void FfErrorText(int code, wchar_t* text, size_t units) {
  char buffer[128] = "unknown error";
  const LFfCalls* calls = GetFfCalls();
  if (calls) calls->av_strerror(code, buffer, sizeof buffer);
  swprintf(text, units, L"%hs (%d)", buffer, code);
}

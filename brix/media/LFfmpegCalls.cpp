#include "LFfmpegCalls.h"

#include <cstdio>
#include <mutex>

const LFfCalls* GetFfCalls() {
  static LFfCalls calls;
  static bool complete = false;
  static HMODULE resolvedFrom[L_FF_MODULE_COUNT] = {};
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (!CreateFfmpegLibrary()) return nullptr;
  LFfmpegLibrary& library = GetFfmpegLibrary();
  // The binding may have loaded the libraries again (tests reset it).
  bool same = true;
  for (int i = 0; i < L_FF_MODULE_COUNT; ++i) same = same && resolvedFrom[i] == library.modules[i];
  if (complete && same) return &calls;
  for (int i = 0; i < L_FF_MODULE_COUNT; ++i) resolvedFrom[i] = library.modules[i];
  bool all = true;
#define L_FF_CALL_RESOLVE(module, name)                                          \
  calls.name = reinterpret_cast<decltype(&::name)>(library.Find(module, #name)); \
  all = all && calls.name != nullptr;
  L_FF_EXPORT_CALLS(L_FF_CALL_RESOLVE)
#undef L_FF_CALL_RESOLVE
  complete = all;
  return all ? &calls : nullptr;
}

void FfErrorText(int code, wchar_t* text, size_t units) {
  char buffer[128] = "unknown error";
  const LFfCalls* calls = GetFfCalls();
  if (calls) calls->av_strerror(code, buffer, sizeof buffer);
  swprintf(text, units, L"%hs (%d)", buffer, code);
}

#include "LFfmpegInputCalls.h"

#include <mutex>

const LFfInputCalls* GetFfInputCalls() {
  static LFfInputCalls calls;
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
#define L_FF_INPUT_CALL_RESOLVE(module, name)                                    \
  calls.name = reinterpret_cast<decltype(&::name)>(library.Find(module, #name)); \
  all = all && calls.name != nullptr;
  L_FF_INPUT_CALLS(L_FF_INPUT_CALL_RESOLVE)
#undef L_FF_INPUT_CALL_RESOLVE
  complete = all;
  return all ? &calls : nullptr;
}

// zlib, loaded at run time from the install-on-demand component "zlib1v3"
// (gen/LComponentResolver.h). The web server compresses its responses with it.
#pragma once

#include "gen/LStream.h"

#include <windows.h>

#include <cstddef>
#include <zlib.h>

class LCancelCheck;

class LZlibLibrary {
 public:
  using InitFn = int(ZEXPORT*)(z_streamp, int, const char*, int);
  using Init2Fn = int(ZEXPORT*)(z_streamp, int, const char*, int);
  using RunFn = int(ZEXPORT*)(z_streamp, int);
  using EndFn = int(ZEXPORT*)(z_streamp);
  using InflateInitFn = int(ZEXPORT*)(z_streamp, const char*, int);
  using BoundFn = uLong(ZEXPORT*)(z_streamp, uLong);

  bool loaded = false;
  HMODULE module = nullptr;
  InitFn deflateInit_ = nullptr;
  RunFn deflate = nullptr;
  EndFn deflateEnd = nullptr;
  InflateInitFn inflateInit_ = nullptr;
  Init2Fn inflateInit2_ = nullptr;
  RunFn inflate = nullptr;
  EndFn inflateEnd = nullptr;
  BoundFn deflateBound = nullptr;

  LZlibLibrary() = default;
  ~LZlibLibrary() { Free(); }
  LZlibLibrary(const LZlibLibrary&) = delete;
  LZlibLibrary& operator=(const LZlibLibrary&) = delete;

  // Finds the component (ResolveComponent), loads it and resolves its entry
  // points; loaded only when all of them are found (otherwise the module is
  // freed again and the check hears why).
  bool Load(LCancelCheck& check);
  // Frees the module; the library is unloaded.
  void Free();
  // The data in the zlib format at level 9 into a new block of the exact
  // compressed length (free with free()). False when the library is not
  // loaded, the input is too large for one zlib call (4 GB and more), memory
  // is short or compression did not finish.
  bool Compress(const void* data, size_t length, LByteBlock* output) const;
};

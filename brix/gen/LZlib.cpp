/*
 * Loads zlib on demand and compresses memory blocks with it. Load asks the component resolver for
 * the path, loads the library and looks up its entry points; loaded becomes true only when all of
 * them were found, and Compress refuses to work before that. Free resets everything, so Load can
 * be tried again.
 */
#include "gen/LZlib.h"

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LMemory.h"
#include "gen/LString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *entry != nullptr;
}

}  // namespace

bool LZlibLibrary::Load(LCancelCheck& check) {
  if (loaded) return true;
  wchar_t path[L_TEXT_BUFFER];
  if (!ResolveComponent(check, L"zlib1v3", path)) return false;
  module = LoadLibraryW(path);
  if (!module) {
    ReportErrorFormat(check, L"The install-on-demand component \"zlib1v3\" could not be loaded: %s", path);
    return false;
  }
  // Every entry point must be there (bitwise & so that all are looked up).
  const bool all = Resolve(module, "deflateInit_", &deflateInit_) & Resolve(module, "deflate", &deflate) &
                   Resolve(module, "deflateEnd", &deflateEnd) & Resolve(module, "inflateInit_", &inflateInit_) &
                   Resolve(module, "inflateInit2_", &inflateInit2_) & Resolve(module, "inflate", &inflate) &
                   Resolve(module, "inflateEnd", &inflateEnd) & Resolve(module, "deflateBound", &deflateBound);
  if (!all) {
    ReportErrorFormat(check, L"The install-on-demand component \"zlib1v3\" lacks functions it must have: %s",
                      path);
    // Drops the module and the pointers already found, so that no half-filled table remains.
    Free();
    return false;
  }
  loaded = true;
  return true;
}

void LZlibLibrary::Free() {
  if (module) FreeLibrary(module);
  module = nullptr;
  loaded = false;
  deflateInit_ = nullptr;
  deflate = inflate = nullptr;
  deflateEnd = inflateEnd = nullptr;
  inflateInit_ = nullptr;
  inflateInit2_ = nullptr;
  deflateBound = nullptr;
}

bool LZlibLibrary::Compress(const void* data, size_t length, LByteBlock* output) const {
  // The limit keeps the length within zlib's 32-bit counters. Null data is accepted only with
  // length 0.
  if (!loaded || (!data && length) || length > UINT32_MAX / 2) return false;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  // The record size and version of the header this is built with: the library
  // refuses a stream record that is not its own.
  if (deflateInit_(&stream, 9, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) return false;
  const uLong bound = deflateBound(&stream, uLong(length));
  // A bound below the length would mean that the 32-bit sum wrapped round, so no buffer is taken
  // then.
  uint8_t* buffer = bound >= length ? static_cast<uint8_t*>(AllocGuarded(bound, 1)) : nullptr;
  bool done = false;
  if (buffer) {
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = uInt(length);
    stream.next_out = buffer;
    stream.avail_out = uInt(bound);
    // All input goes in with one call. The bound leaves room for the whole result, so anything but
    // Z_STREAM_END is a failure.
    done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  }
  deflateEnd(&stream);
  if (done) {
    const size_t n = stream.total_out;
    // The result moves to a block of its exact size. The old output is freed only once this block
    // exists, so a failure leaves the caller's data untouched.
    uint8_t* exact = static_cast<uint8_t*>(AllocGuarded(n ? n : 1, 1));
    if (exact) {
      memcpy(exact, buffer, n);
      free(output->data);
      output->data = exact;
      output->length = n;
    }
    done = exact != nullptr;
  }
  free(buffer);
  return done;
}

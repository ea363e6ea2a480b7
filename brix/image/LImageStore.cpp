/*
 * Backs image pixels with one of three kinds of memory: a zeroed heap block the store owns, memory
 * that belongs to a COM object, or a borrowed address. CanReuse tells whether a store already fits
 * the kind and the size, object or address asked for.
 */
#include "image/LImage.h"

#include "gen/LMemory.h"

#include <windows.h>
#include <unknwn.h>

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Stores

LHeapImageStore::LHeapImageStore(size_t size) : LImageStore(L_IMAGE_STORE_HEAP, true) {
  if (size == 0 || size > UINT32_MAX) return;
  raw = AllocGuarded(size + 64, 1);
  if (!raw) return;
  // Fresh pixels are cleared on every system, not left to whatever the
  // allocator hands back.
  memset(raw, 0, size + 64);
  capacity = static_cast<uint32_t>(size);
  // Rounds up to a 64-byte boundary within the spare bytes: 0x1010 becomes 0x1040. The destructor
  // must free raw, not this pointer.
  data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t(63));
}

LHeapImageStore::~LHeapImageStore() { free(raw); }

bool LHeapImageStore::CanReuse(int32_t k, uintptr_t n) const {
  // A block of 1000 bytes serves requests of 500 to 1000.
  return k == L_IMAGE_STORE_HEAP && capacity / 2 <= n && n <= capacity;
}

LComImageStore::LComImageStore(IUnknown* object, void* address) : LImageStore(L_IMAGE_STORE_COM, true) {
  data = static_cast<uint8_t*>(address);
  if (object) {
    void* unknown = nullptr;
    // COM gives one IUnknown pointer per object whichever interface is asked, so CanReuse can test
    // identity by comparing pointers.
    if (SUCCEEDED(object->QueryInterface(IID_IUnknown, &unknown))) held.Reset(static_cast<IUnknown*>(unknown));
  }
}

LComImageStore::~LComImageStore() = default;

bool LComImageStore::CanReuse(int32_t k, uintptr_t object) const {
  return k == L_IMAGE_STORE_COM && object == reinterpret_cast<uintptr_t>(held.Get());
}

LBorrowedImageStore::LBorrowedImageStore(void* address) : LImageStore(L_IMAGE_STORE_BORROWED, false) {
  data = static_cast<uint8_t*>(address);
}

bool LBorrowedImageStore::CanReuse(int32_t k, uintptr_t address) const {
  return k == L_IMAGE_STORE_BORROWED && address == reinterpret_cast<uintptr_t>(data);
}

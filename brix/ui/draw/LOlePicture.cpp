/*
 * Loads a picture from a resource or a file through OLE and keeps both the IPicture and its bitmap
 * handle. Both loaders drop the old picture, copy the bytes into global memory, wrap that in a
 * stream and hand it to LoadStream, which decodes it and fills picture_ and bitmap_. After a
 * failed load the object is empty, since the old picture is already gone.
 */
#include "ui/draw/LOlePicture.h"

#include <cstring>

#include <ole2.h>
#include <olectl.h>

namespace {

// COM for the length of one call.
struct ComScope {
  // CoInitialize also succeeds with S_FALSE when the thread already has COM, and that must be
  // balanced too; a failure such as RPC_E_CHANGED_MODE must not be, hence the test in the
  // destructor.
  HRESULT result = CoInitialize(nullptr);
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

// The resource's bytes in movable global memory, freed with the stream.
IStream* ResourceStream(const wchar_t* name, DWORD* size) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(800));
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  *size = found ? SizeofResource(module, found) : 0;
  if (!bytes || *size == 0) return nullptr;
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, *size);
  void* to = memory ? GlobalLock(memory) : nullptr;
  if (!to) {
    if (memory) GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(to, bytes, *size);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream, so it is freed by hand only when the stream could not be
  // made.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  return stream;
}

}  // namespace

LOlePicture::~LOlePicture() { Release(); }

void LOlePicture::Release() {
  // The bitmap goes first, while the picture that made it is still alive.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  if (picture_) picture_->Release();
  picture_ = nullptr;
}

bool LOlePicture::Load(const wchar_t* name) {
  ComScope com;
  Release();
  DWORD size = 0;
  IStream* stream = ResourceStream(name, &size);
  return stream && LoadStream(stream, size);
}

bool LOlePicture::LoadFile(const wchar_t* path) {
  ComScope com;
  Release();
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length = {};
  // Empty files and those over 33554432 bytes (32 << 20) are refused, which also keeps the cast to
  // DWORD exact.
  const bool sized = GetFileSizeEx(file, &length) && length.QuadPart > 0 && length.QuadPart <= (32 << 20);
  const DWORD size = sized ? DWORD(length.QuadPart) : 0;
  const HGLOBAL memory = size ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
  void* to = memory ? GlobalLock(memory) : nullptr;
  DWORD read = 0;
  // A short read counts as a failure, so a partly filled block does not reach the decoder.
  const bool whole = to && ReadFile(file, to, size, &read, nullptr) && read == size;
  if (to) GlobalUnlock(memory);
  CloseHandle(file);
  IStream* stream = nullptr;
  if (!whole || FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    if (memory) GlobalFree(memory);
    return false;
  }
  return LoadStream(stream, size);
}

bool LOlePicture::LoadStream(IStream* stream, DWORD size) {
  void* picture = nullptr;
  const HRESULT loaded = OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, &picture);
  // The stream is this method's to release, whether or not the decoding worked.
  stream->Release();
  if (FAILED(loaded) || !picture) return false;
  picture_ = static_cast<IPicture*>(picture);
  OLE_HANDLE handle = 0;
  if (FAILED(picture_->get_Handle(&handle)) || handle == 0) {
    Release();
    return false;
  }
  bitmap_ = reinterpret_cast<HBITMAP>(uintptr_t(handle));
  return true;
}

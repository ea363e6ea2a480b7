/*
 * Puts the COM stream interface over files: reading goes through a buffered reader, writing
 * straight to an LFile. Both Seek methods hand the shared helper the current position and ways to
 * move and to ask again. A position must come from the reader, not from its file, which is ahead
 * by the buffered bytes.
 */
#include "gen/LFileStream.h"

// ------------------------------------------------------------------ reading

bool LFileReadStream::Open(const wchar_t* path) {
  // This open makes a single attempt, unlike the overload with a budget.
  const bool opened = reader_.File().ReopenForRead(path);
  reader_.SeekTo(0);  // empties the buffer
  return opened;
}

bool LFileReadStream::Open(const wchar_t* path, uint32_t budgetMs) { return reader_.Open(path, budgetMs); }

HRESULT STDMETHODCALLTYPE LFileReadStream::Read(void* buffer, ULONG n, ULONG* read) {
  const ULONG count = static_cast<ULONG>(reader_.Read(buffer, n));
  if (read) *read = count;
  // S_FALSE still passes SUCCEEDED, so callers have to look at the count to notice a short read.
  return count < n ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE LFileReadStream::Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) {
  if (!reader_.IsOpen()) {
    if (position) position->QuadPart = 0;
    return STG_E_INVALIDHANDLE;
  }
  const uint64_t current = reader_.Tell();
  // The size is queried just for seeks from the end, the one origin that needs it.
  return lstream_detail::Seek(
      offset, origin, current, origin == STREAM_SEEK_END ? Size() : 0,
      [this, current](uint64_t target) {
        if (reader_.SeekTo(target)) return true;
        reader_.SeekTo(current);  // the buffer was dropped: stay where the caller was
        return false;
      },
      [this] { return reader_.Tell(); }, position);
}

HRESULT STDMETHODCALLTYPE LFileReadStream::CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                                  ULARGE_INTEGER* written) {
  return CopyToByPieces(target, n, read, written);
}

// ------------------------------------------------------------------ writing

HRESULT STDMETHODCALLTYPE LFileWriteStream::Write(const void* data, ULONG n, ULONG* written) {
  // Null data writes nothing and reports 0.
  const ULONG count = data ? file_.Write(data, n) : 0;
  if (written) *written = count;
  return count < n ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE LFileWriteStream::Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) {
  if (!file_.IsOpen()) {
    if (position) position->QuadPart = 0;
    return STG_E_INVALIDHANDLE;
  }
  return lstream_detail::Seek(
      offset, origin, file_.Tell(), origin == STREAM_SEEK_END ? file_.GetSize() : 0,
      [this](uint64_t target) { return file_.SeekTo(target); }, [this] { return file_.Tell(); }, position);
}

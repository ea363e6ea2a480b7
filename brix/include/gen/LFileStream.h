// Reference-counted COM IStream objects over files (the memory streams are in
// gen/LStream.h): a file read through an 8,192-byte buffer and a file handle
// for writing. Both close their file when the last reference goes.
#pragma once

#include "gen/LFile.h"
#include "gen/LStream.h"

#include <cstdint>

class LFileReadStream : public LStreamBase {
 public:
  LFileReadStream() = default;

  // Opens the file for reading (sharing read) without retrying, or with a
  // retry budget for sharing violations; the buffer starts empty.
  bool Open(const wchar_t* path);
  bool Open(const wchar_t* path, uint32_t budgetMs);
  bool IsOpen() const { return reader_.IsOpen(); }

  // The bytes delivered.
  size_t Read(void* buffer, size_t n) { return reader_.Read(buffer, n); }
  bool ReadByte(uint8_t* b) { return reader_.Read(b, 1) == 1; }
  // Moves the file and empties the buffer.
  bool SeekTo(uint64_t position) { return reader_.SeekTo(position); }
  uint64_t Tell() { return reader_.Tell(); }
  uint64_t Size() { return reader_.File().GetSize(); }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;

 protected:
  uint64_t StatSize() override { return Size(); }

 private:
  LBufferedFileReader reader_;
};

class LFileWriteStream : public LStreamBase {
 public:
  LFileWriteStream() = default;

  // The file the stream writes; its owner opens it (for example with
  // LFile::RecreateWithRetry).
  LFile& File() { return file_; }
  bool SeekTo(uint64_t position) { return file_.SeekTo(position); }

  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override;

 protected:
  uint64_t StatSize() override { return file_.GetSize(); }

 private:
  LFile file_;
};

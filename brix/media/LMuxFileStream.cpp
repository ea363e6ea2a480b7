/*
 * Holds the output file that the container writers fill, counting position, size and total bytes
 * itself. The typed writers, WriteBytes and the stream interface's Write and Seek share that
 * state, so they can be mixed freely. The first failed write or seek latches failed_; after that
 * nothing more is written, and Close deletes the file instead of keeping it.
 */
#include "media/LMuxFileStream.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LFile.h"

namespace {

void DescribeWriteError(DWORD error, wchar_t* text, size_t capacity) {
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
    swprintf(text, capacity, L"Could not write the output file: the disk is full.");
  else
    swprintf(text, capacity, L"Could not write the output file (system error %lu).", static_cast<unsigned long>(error));
}

}  // namespace

LMuxFileStream::LMuxFileStream() = default;

LMuxFileStream::~LMuxFileStream() { Close(); }

bool LMuxFileStream::Create(const wchar_t* path) {
  // The length check bounds the wcscpy into path_ below, which has no limit of its own.
  if (open_ || !path || wcslen(path) >= MAX_PATH) return false;
  if (!file_.Create(path)) {
    // Read at once, because later calls such as swprintf may change the thread's last error.
    const DWORD error = GetLastError();
    error_ = error;
    swprintf(errorText_, sizeof errorText_ / sizeof errorText_[0],
             L"Could not create the output file (system error %lu).", static_cast<unsigned long>(error));
    return false;
  }
  wcscpy(path_, path);
  open_ = true;
  failed_ = false;
  error_ = 0;
  errorText_[0] = 0;
  position_ = size_ = written_ = 0;
  nextNotify_ = L_MUX_PROGRESS_STEP;
  return true;
}

void LMuxFileStream::MarkFailed(DWORD error) {
  // Only the first failure is kept, since later ones are usually just its consequences.
  if (failed_) return;
  failed_ = true;
  error_ = error ? error : ERROR_WRITE_FAULT;
  DescribeWriteError(error_, errorText_, sizeof errorText_ / sizeof errorText_[0]);
}

uint32_t LMuxFileStream::RawWrite(const void* data, uint32_t n) {
  const uint32_t done = file_.Write(data, n);
  if (done == 0) return 0;
  // A short count without an error is the disk filling up.
  if (done < n) SetLastError(ERROR_DISK_FULL);
  return done;
}

bool LMuxFileStream::RawSeek(uint64_t position) { return file_.SeekTo(position); }

uint32_t LMuxFileStream::WriteBytes(const void* data, uint32_t n) {
  if (!open_ || failed_) return 0;
  if (n == 0) return 0;
  // Clears a stale code, so that a write failing without setting one is reported as
  // ERROR_WRITE_FAULT by MarkFailed.
  SetLastError(0);
  const uint32_t done = RawWrite(data, n);
  position_ += done;
  written_ += done;
  if (position_ > size_) size_ = position_;
  if (done < n) {
    MarkFailed(GetLastError());
    return done;
  }
  // written_ counts rewritten bytes too, so it can exceed size_. A write that crosses several
  // steps posts one message, because nextNotify_ is moved past written_ first.
  if (notify_ && written_ >= nextNotify_) {
    while (nextNotify_ <= written_) nextNotify_ += L_MUX_PROGRESS_STEP;
    // The block holds a 4-byte payload size (8) and then the 64-bit total. Once posted it belongs
    // to the receiving window; it is freed here only when posting fails.
    auto* block = static_cast<uint8_t*>(malloc(12));
    if (block) {
      const uint32_t size = 8;
      memcpy(block, &size, 4);
      memcpy(block + 4, &written_, 8);
      if (!PostMessageW(notify_, WM_USER, L_MUX_PROGRESS_CODE, reinterpret_cast<LPARAM>(block))) free(block);
    }
  }
  return done;
}

bool LMuxFileStream::WriteBe16(uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
  return WriteAll(bytes, 2);
}

bool LMuxFileStream::WriteLe32(uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return WriteAll(bytes, 4);
}

bool LMuxFileStream::WriteBe32(uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return WriteAll(bytes, 4);
}

bool LMuxFileStream::SeekTo(uint64_t position) {
  if (!open_ || failed_) return false;
  if (position > uint64_t(INT64_MAX)) return false;
  SetLastError(0);
  if (!RawSeek(position)) {
    MarkFailed(GetLastError());
    return false;
  }
  // size_ stays as it is: seeking past the end grows the file's size only when bytes are written
  // there.
  position_ = position;
  return true;
}

bool LMuxFileStream::Close() {
  if (!open_) return false;
  file_.Close();
  open_ = false;
  if (failed_) {
    // A file cut short by a failed write would look like an export that
    // worked; nothing in it can be played whole.
    DeleteFileRetry(L_RETRY_MOVE_MS, path_);
    return false;
  }
  return true;
}

void LMuxFileStream::Discard() {
  file_.Close();
  // A file that Create could not make leaves both flags unset, so an existing file of that name is
  // not removed.
  if (open_ || failed_) DeleteFileRetry(L_RETRY_MOVE_MS, path_);
  open_ = false;
}

HRESULT STDMETHODCALLTYPE LMuxFileStream::Write(const void* data, ULONG n, ULONG* written) {
  const uint32_t done = WriteBytes(data, n);
  if (written) *written = done;
  // A zero-length write succeeds even on a failed stream. S_FALSE is left for a stream that is not
  // open.
  if (done == n) return S_OK;
  return failed_ ? STG_E_MEDIUMFULL : S_FALSE;
}

HRESULT STDMETHODCALLTYPE LMuxFileStream::Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) {
  return lstream_detail::Seek(
      offset, origin, position_, size_, [this](uint64_t target) { return SeekTo(target); },
      [this] { return position_; }, position);
}

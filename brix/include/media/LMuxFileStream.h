// The file the container writers write into: a write stream over a file
// created anew, counting the bytes written. Writers check every write; a
// stream whose write failed removes its partial file when it is closed, so
// that a full disk leaves no truncated output behind.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LFile.h"
#include "gen/LStream.h"

// WM_USER with this wParam reports the bytes written so far, every further
// MiB: lParam is a malloc block (32-bit size 8, then the 64-bit total) that
// the receiver frees.
constexpr WPARAM L_MUX_PROGRESS_CODE = 500;
constexpr uint64_t L_MUX_PROGRESS_STEP = 1048576;

class LMuxFileStream : public LStreamBase {
 public:
  LMuxFileStream();

  // Creates the file (create always, read and write access, read sharing).
  // False with the reason in GetErrorText.
  bool Create(const wchar_t* path);
  bool IsOpen() const { return open_; }
  // Progress messages go to this window (none when null).
  void SetNotifyWindow(HWND window) { notify_ = window; }

  // Writes at the position; the count written. A short write marks the
  // stream failed.
  uint32_t WriteBytes(const void* data, uint32_t n);
  // True when all n bytes were written.
  bool WriteAll(const void* data, uint32_t n) { return WriteBytes(data, n) == n; }
  bool WriteBe16(uint16_t value);
  bool WriteLe32(uint32_t value);
  bool WriteBe32(uint32_t value);
  bool SeekTo(uint64_t position);
  uint64_t Tell() const { return position_; }
  // Bytes written in all (rewrites count again).
  uint64_t BytesWritten() const { return written_; }

  // A write or seek failed; the file is incomplete.
  bool HasFailed() const { return failed_; }
  // The system error of the first failure (0 while none).
  DWORD GetErrorCode() const { return error_; }
  // What went wrong, in words ("" while nothing did).
  const wchar_t* GetErrorText() const { return errorText_; }

  // Closes the file. A stream that failed removes it: answers true only when
  // a complete file was kept.
  bool Close();
  // Closes and removes the file whatever happened (a cancelled export).
  void Discard();
  const wchar_t* GetPath() const { return path_; }

  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* position) override;

 protected:
  // Closes the file (Close).
  ~LMuxFileStream() override;
  uint64_t StatSize() override { return size_; }

  // The file operations, replaceable by tests (a disk that fills up, a file
  // that keeps only its headers): write n bytes at the current file position
  // and answer the count, with the system error set on a short count; move
  // the file position.
  virtual uint32_t RawWrite(const void* data, uint32_t n);
  virtual bool RawSeek(uint64_t position);
  // Records the first failure with its system error.
  void MarkFailed(DWORD error);

 private:
  LFile file_;
  bool open_ = false;
  bool failed_ = false;
  DWORD error_ = 0;
  wchar_t errorText_[160] = {};
  wchar_t path_[MAX_PATH] = {};
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  uint64_t nextNotify_ = L_MUX_PROGRESS_STEP;
  HWND notify_ = nullptr;
};

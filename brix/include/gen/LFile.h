// Files and file handles: a thin layer over the Win32 file handle.
//
// Paths are UTF-16 (260-unit buffers, see gen/LPath.h). Failures are reported
// by results (a boolean, a byte count, INVALID_HANDLE_VALUE, 0); nothing here
// throws.
//
// Sharing violations are retried, never reported at once. An operation with a
// time budget T (ms) pauses first (T + 127) / 128 ms, doubles the pause after
// each try and gives up when the remaining budget is not larger than the next
// pause. Only ERROR_SHARING_VIOLATION is retried; every other error fails at
// once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "gen/LResult.h"

class LCancelCheck;

// Budgets used across the program, in milliseconds.
constexpr uint32_t L_RETRY_LOG_MS = 500;       // log file, UTF-16 text writes
constexpr uint32_t L_RETRY_COPY_MS = 1000;     // copies
constexpr uint32_t L_RETRY_MOVE_MS = 3000;     // moves, locks, folder deletes
constexpr uint32_t L_RETRY_TEXT_MS = 5000;     // text files, writability tests
constexpr uint32_t L_RETRY_PRESET_MS = 10000;  // preset files

// The pause schedule of one retried operation.
class LRetryPauses {
 public:
  explicit LRetryPauses(uint32_t budgetMs) : remaining_(budgetMs), pause_((uint64_t(budgetMs) + 127) / 128) {}
  // Pauses and returns true when the budget allows another try; false (without
  // pausing) when the remaining budget is not larger than the pause.
  bool Pause();
  // The same bookkeeping without sleeping; returns the pause that would be
  // taken, 0 when the budget is spent.
  uint64_t Advance();
  uint64_t NextPause() const { return pause_; }
  uint64_t Remaining() const { return remaining_; }

 private:
  uint64_t remaining_;
  uint64_t pause_;
};

// Calls attempt() until it returns true; retries while GetLastError() after a
// failed attempt is one that retryable(error) accepts and the budget allows.
// The last error of the final attempt is left for the caller.
template <class Attempt, class Retryable>
bool RetryWithPauses(uint32_t budgetMs, Attempt attempt, Retryable retryable) {
  LRetryPauses pauses(budgetMs);
  for (;;) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!retryable(error) || !pauses.Pause()) {
      SetLastError(error);
      return false;
    }
  }
}

template <class Attempt>
bool RetryOnSharingViolation(uint32_t budgetMs, Attempt attempt) {
  return RetryWithPauses(budgetMs, attempt, [](DWORD error) { return error == ERROR_SHARING_VIOLATION; });
}

// Retrying primitives.
HANDLE CreateFileRetry(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition, uint32_t budgetMs);
bool DeleteFileRetry(uint32_t budgetMs, const wchar_t* path);
bool CopyFileRetry(uint32_t budgetMs, const wchar_t* source, const wchar_t* target);  // replaces the target
bool MoveFileRetry(const wchar_t* source, const wchar_t* target);                     // 3,000 ms
// Moves with copy allowed, replacing an existing target (3,000 ms). A file
// written completely under a temporary name and then moved onto the target
// replaces it whole: readers see the old or the new file, never a part.
bool MoveFileReplaceRetry(const wchar_t* source, const wchar_t* target);
// Plain forms without retries.
bool RemoveFile(const wchar_t* path);
bool MoveFileReplace(const wchar_t* source, const wchar_t* target);
bool CopyFileOverwrite(const wchar_t* source, const wchar_t* target);

// Handles opened by name (INVALID_HANDLE_VALUE on failure).
HANDLE OpenFileForAppend(const wchar_t* path);  // read/write, share read, open always, at the end
HANDLE OpenFileForAppendRetry(const wchar_t* path, uint32_t budgetMs);
HANDLE OpenFileShared(const wchar_t* path);                           // read, share read and write, open existing
HANDLE OpenFileForReadRetry(const wchar_t* path, uint32_t budgetMs);  // read, share read

// One file handle; closed when the object goes away. Not copyable; the
// static Init forms make a fresh object, the member forms close the current
// handle first and return whether the new one is valid.
class LFile {
 public:
  LFile() = default;
  explicit LFile(HANDLE handle) : handle_(handle ? handle : INVALID_HANDLE_VALUE) {}
  LFile(LFile&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  LFile& operator=(LFile&& other) noexcept;
  LFile(const LFile&) = delete;
  LFile& operator=(const LFile&) = delete;
  ~LFile() { Close(); }

  HANDLE Handle() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close();
  // Takes ownership of a handle (the current one is closed first).
  void Attach(HANDLE handle);
  // Gives up ownership of the handle without closing it.
  HANDLE Detach();

  // Read, share read, open existing.
  static LFile OpenForReadNoRetry(const wchar_t* path);
  bool ReopenForRead(const wchar_t* path);
  bool OpenForRead(const wchar_t* path, uint32_t budgetMs);
  // Read, share read and write, open existing.
  static LFile InitOpenShared(const wchar_t* path);
  bool ReopenShared(const wchar_t* path);
  static LFile InitOpenWithRetry(const wchar_t* path, uint32_t budgetMs);
  bool ReopenSharedWithRetry(const wchar_t* path);  // 1,000 ms
  // Read and write, no sharing, create always (truncates).
  static LFile InitCreate(const wchar_t* path);
  bool Recreate(const wchar_t* path);
  static LFile InitCreateWithRetry(const wchar_t* path, uint32_t budgetMs);
  bool RecreateWithRetry(const wchar_t* path, uint32_t budgetMs);
  // Read and write, share read, create always.
  static LFile InitCreateShareRead(const wchar_t* path);
  bool Create(const wchar_t* path);
  // Read and write, no sharing, open always (creates a missing file).
  static LFile OpenReadWrite(const wchar_t* path);
  bool ReopenReadWrite(const wchar_t* path);
  static LFile InitOpenReadWriteWithRetry(const wchar_t* path);  // 1,000 ms
  bool ReopenReadWriteWithRetry(const wchar_t* path);            // 10,000 ms
  // Read and write, share read, open always, positioned at the end (500 ms).
  bool OpenForAppend(const wchar_t* path);

  // One ReadFile / WriteFile; the byte count transferred, 0 on failure.
  uint32_t Read(void* buffer, uint32_t n);
  uint32_t Write(const void* buffer, uint32_t n);
  // Reads until n bytes are in the buffer; false when the file ends or a
  // read fails first.
  bool ReadExactly(void* buffer, uint32_t n);
  // Values in file byte order; 0 when the value could not be read whole.
  uint32_t ReadUInt32();
  uint16_t ReadUInt16();
  uint8_t ReadByte();
  uint32_t WriteByte(uint8_t b);

  bool SeekTo(uint64_t position);
  bool Skip(int64_t offset);
  uint64_t Tell();         // 0 on failure
  uint32_t GetPosition();  // low half of Tell(), for files below 4 GB
  uint64_t GetSize();      // 0 on failure
  // Last-write time as seconds since 1970 read as local time; 0 on failure.
  time_t GetModifiedTime();

 private:
  bool Reopen(HANDLE handle);
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// By-name helpers (each opens with OpenFileShared and closes again).
uint32_t GetFileSize32ByName(const wchar_t* path);
uint64_t GetFileSizeByName(const wchar_t* path);
time_t GetFileModifiedTime(const wchar_t* path);
// A C time value read as local time, to a UTC file time.
bool TimeToFileTime(time_t time, FILETIME* out);
bool PathExists(const wchar_t* path);
bool IsFolder(const wchar_t* path);
bool CreateFolder(const wchar_t* path);  // false also when it exists
// True only when opening the file for writing fails with a sharing violation.
bool IsFileLocked(const wchar_t* path);
// The same, retried for 3,000 ms: true when still held when the budget is spent.
bool IsFileLockedWait(const wchar_t* path);
// Fixed 1,028-byte records; true only when all bytes were transferred.
bool ReadBlock1028(const wchar_t* path, void* buffer);
bool WriteBlock1028(const wchar_t* path, const void* buffer);

// Lists a folder. The loop every caller uses:
//   for (find.First(folder, L"*"); find.IsOpen(); find.Next())
//     if (!find.IsDotEntry()) ...
// The search is closed at its end, by Close() or when the object goes away.
class LFindFile {
 public:
  LFindFile() = default;
  LFindFile(const LFindFile&) = delete;
  LFindFile& operator=(const LFindFile&) = delete;
  ~LFindFile() { Close(); }

  // Joins folder and pattern and starts the search; nothing is listed when
  // either is empty. True when an entry was found.
  bool First(const wchar_t* folder, const wchar_t* pattern);
  // True when there is a further entry; at the end the search is closed.
  bool Next();
  void Close();
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool IsDotEntry() const;
  bool IsFolder() const { return (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A junction, symbolic link or other reparse point.
  bool IsReparsePoint() const { return (data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  const wchar_t* Name() const { return data_.cFileName; }
  const WIN32_FIND_DATAW& Data() const { return data_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data_ = {};
};

// Reads a file through an 8,192-byte buffer.
class LBufferedFileReader {
 public:
  static constexpr uint32_t kBufferSize = 8192;
  static constexpr uint32_t kLineSize = 8000;

  LBufferedFileReader() = default;
  LBufferedFileReader(const LBufferedFileReader&) = delete;
  LBufferedFileReader& operator=(const LBufferedFileReader&) = delete;

  // LFile::OpenForRead with the budget; empties the buffer.
  bool Open(const wchar_t* path, uint32_t budgetMs);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  LFile& File() { return file_; }

  // The number of bytes delivered; requests over 256 bytes meeting an empty
  // buffer go straight to the file.
  size_t Read(void* destination, size_t n);
  // One line ended by CR, LF or CR LF into a kLineSize-byte destination (at
  // most kLineSize - 1 bytes kept, the rest of a longer line dropped); always
  // terminated. False only when the file ends before any byte of the line.
  bool ReadLine(char* destination);
  // The logical position (file position less the unread buffered bytes).
  uint64_t Tell();
  bool SeekTo(uint64_t position);
  bool Skip(int64_t offset);

 private:
  bool Refill();
  bool PeekByte(uint8_t* b);

  LFile file_;
  uint32_t pos_ = 0;
  uint32_t end_ = 0;
  uint8_t buffer_[kBufferSize];
};

// Line reading on an LFile. CR LF and LF CR end one line, CR CR and LF LF
// two. False when the file ends before any byte of the line. The file is read
// in blocks of up to 8,192 bytes (growing from 256 while a line goes on) and
// set back to just after the line end, so the file position is the one a
// byte-at-a-time reader would leave: other reads and seeks on the file may be
// mixed with line reads.
// ReadLineBytesWith hands the bytes of the line to put(bytes, count), in one
// piece or several.
using LLinePieceFn = void (*)(void* context, const char* bytes, uint32_t count);
bool ReadLinePieces(LFile& file, LLinePieceFn piece, void* context);
template <class Put>
bool ReadLineBytesWith(LFile& file, Put put) {
  return ReadLinePieces(
      file, [](void* context, const char* bytes, uint32_t count) { (*static_cast<Put*>(context))(bytes, count); },
      &put);
}
constexpr size_t L_LINE_BYTES = 1040;
bool ReadLineBytes(LFile& file, char* buffer);  // buffer of L_LINE_BYTES
// Writes the bytes of a narrow text (no line end) / the text then CR LF.
bool WriteTextA(LFile& file, const char* text);
bool WriteLineA(LFile& file, const char* text);

// Long writes and copies with progress.
// Writes n bytes in pieces of at most 10,240 bytes, asking for a cancel
// before each piece and reporting the fraction written after it.
LResult WriteWithProgress(LCancelCheck& progress, LFile& file, const void* data, size_t n);
// Copies in 32,768-byte blocks into a new target whose parent folder must
// exist, reporting "Copy File" and the target's name, progress at most once
// per percent; the target gets the source's last-write time. A cancelled or
// failed copy leaves no target.
LResult CopyFileWithProgress(LCancelCheck& progress, const wchar_t* source, const wchar_t* target);

/*
 * Opens, reads, writes, moves and deletes Win32 files, mostly through LFile, which owns one handle
 * and closes it before taking another. Opens meet in OpenHandle, either directly for a single
 * attempt or through CreateFileRetry, which tries again within a time budget while somebody else
 * holds the file. Failures come back as false, 0 or a closed object. LBufferedFileReader keeps the
 * file pointer ahead of its caller by the bytes still in its buffer, so its position methods
 * correct for them. The line readers on a plain LFile step the file pointer back instead.
 */
#include "gen/LFile.h"

#include <shlwapi.h>

#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "gen/LString.h"

// ---------------------------------------------------------------------------
// The retry rule.

uint64_t LRetryPauses::Advance() {
  // A pause has to be smaller than what is left, so the sum stays below the budget. With 100 left
  // and a first pause of 10 the answers are 10, 20 and 40; then 30 is left, 80 is due, and the
  // answer is 0.
  if (remaining_ <= pause_) return 0;
  const uint64_t pause = pause_;
  remaining_ -= pause;
  pause_ *= 2;
  return pause;
}

bool LRetryPauses::Pause() {
  if (remaining_ <= pause_) return false;
  // A zero pause (budget 0) never gets here: 0 is not larger than 0.
  Sleep(static_cast<DWORD>(Advance()));
  return true;
}

namespace {

HANDLE OpenHandle(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition) {
  // Setting the error here keeps a caller that reads GetLastError, such as IsFileLocked, from
  // seeing a sharing violation left over from an earlier call.
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
// Sharing for deletion is not included, so others still can't delete or rename a file held open
// this way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Passes a failed handle through unchanged. The pointer is moved to the end once, at opening; a
// later seek moves writes elsewhere.
HANDLE AtEnd(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER zero = {};
    SetFilePointerEx(handle, zero, nullptr, FILE_END);
  }
  return handle;
}

}  // namespace

HANDLE CreateFileRetry(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition, uint32_t budgetMs) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Each attempt overwrites `handle`, so the caller gets what the last one returned.
  RetryOnSharingViolation(budgetMs, [&] {
    handle = OpenHandle(path, access, sharing, disposition);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

bool DeleteFileRetry(uint32_t budgetMs, const wchar_t* path) {
  return RetryOnSharingViolation(budgetMs, [&] { return DeleteFileW(path) != 0; });
}

bool CopyFileRetry(uint32_t budgetMs, const wchar_t* source, const wchar_t* target) {
  return RetryOnSharingViolation(budgetMs, [&] { return CopyFileW(source, target, FALSE) != 0; });
}

bool MoveFileRetry(const wchar_t* source, const wchar_t* target) {
  // MoveFileW refuses a target that already exists; MoveFileReplaceRetry is the variant that
  // replaces it.
  return RetryOnSharingViolation(L_RETRY_MOVE_MS, [&] { return MoveFileW(source, target) != 0; });
}

namespace {

// Whether a failed replacing move may succeed when tried again. A sharing
// violation ends when the holder lets go. Wine refuses to replace a target
// that any handle still has open (whatever it shares, even a reader's handle
// about to close) with ERROR_ACCESS_DENIED, which is transient too while the
// target is a writable file; a read-only file or a folder refuses the same
// way for good and fails at once.
bool ReplaceMayYetSucceed(DWORD error, const wchar_t* target) {
  if (error == ERROR_SHARING_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(target);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace

bool MoveFileReplaceRetry(const wchar_t* source, const wchar_t* target) {
  // The plain sharing-violation rule is too narrow here, because a refused replacement can also
  // report access denied; the second lambda decides which errors deserve another try.
  return RetryWithPauses(
      L_RETRY_MOVE_MS, [&] { return MoveFileReplace(source, target); },
      [&](DWORD error) { return ReplaceMayYetSucceed(error, target); });
}

bool RemoveFile(const wchar_t* path) { return DeleteFileW(path) != 0; }

bool MoveFileReplace(const wchar_t* source, const wchar_t* target) {
  // MOVEFILE_COPY_ALLOWED lets the move cross volumes, where Windows copies the file and then
  // deletes the source, so such a move is not one atomic step.
  return MoveFileExW(source, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != 0;
}

bool CopyFileOverwrite(const wchar_t* source, const wchar_t* target) { return CopyFileW(source, target, FALSE) != 0; }

HANDLE OpenFileForAppend(const wchar_t* path) {
  // OPEN_ALWAYS keeps existing content and creates a missing file; others may read while the
  // handle is open, but not write.
  return AtEnd(OpenHandle(path, kReadWrite, FILE_SHARE_READ, OPEN_ALWAYS));
}

HANDLE OpenFileForAppendRetry(const wchar_t* path, uint32_t budgetMs) {
  return AtEnd(CreateFileRetry(path, kReadWrite, FILE_SHARE_READ, OPEN_ALWAYS, budgetMs));
}

HANDLE OpenFileShared(const wchar_t* path) { return OpenHandle(path, GENERIC_READ, kShareAll, OPEN_EXISTING); }

HANDLE OpenFileForReadRetry(const wchar_t* path, uint32_t budgetMs) {
  return CreateFileRetry(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, budgetMs);
}

// ---------------------------------------------------------------------------
// LFile

LFile& LFile::operator=(LFile&& other) noexcept {
  // Detach empties the source before Attach closes the old handle here, so one object owns the
  // handle at the end.
  if (this != &other) Attach(other.Detach());
  return *this;
}

void LFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // The reset makes a second Close do nothing, where closing the same value twice could hit an
  // unrelated handle that reuses it.
  handle_ = INVALID_HANDLE_VALUE;
}

// Takes ownership of the handle. It must not be the one already held, since that one is closed
// first.
void LFile::Attach(HANDLE handle) {
  Close();
  // Some Win32 calls answer null instead of INVALID_HANDLE_VALUE.
  handle_ = handle ? handle : INVALID_HANDLE_VALUE;
}

// Hands ownership to the caller, who must now close the handle.
HANDLE LFile::Detach() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

bool LFile::Reopen(HANDLE handle) {
  Attach(handle);
  return IsOpen();
}

LFile LFile::OpenForReadNoRetry(const wchar_t* path) {
  return LFile(OpenHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
}
bool LFile::ReopenForRead(const wchar_t* path) {
  // The old handle has to go before the new open, because the argument of Reopen is evaluated
  // before Attach would close it. As a result a failed open leaves the object closed, not on its
  // former file.
  Close();
  return Reopen(OpenHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
}
bool LFile::OpenForRead(const wchar_t* path, uint32_t budgetMs) {
  Close();
  return Reopen(OpenFileForReadRetry(path, budgetMs));
}
// The holder also tolerates writers, so the content and size may change while it reads.
LFile LFile::InitOpenShared(const wchar_t* path) { return LFile(OpenFileShared(path)); }
bool LFile::ReopenShared(const wchar_t* path) {
  Close();
  return Reopen(OpenFileShared(path));
}
LFile LFile::InitOpenWithRetry(const wchar_t* path, uint32_t budgetMs) {
  return LFile(CreateFileRetry(path, GENERIC_READ, kShareAll, OPEN_EXISTING, budgetMs));
}
bool LFile::ReopenSharedWithRetry(const wchar_t* path) {
  Close();
  return Reopen(CreateFileRetry(path, GENERIC_READ, kShareAll, OPEN_EXISTING, L_RETRY_COPY_MS));
}
LFile LFile::InitCreate(const wchar_t* path) { return LFile(OpenHandle(path, kReadWrite, 0, CREATE_ALWAYS)); }
bool LFile::Recreate(const wchar_t* path) {
  // A file created here is opened with no sharing at all, so recreating the same path while still
  // holding it would fail with a sharing violation against our own handle.
  Close();
  return Reopen(OpenHandle(path, kReadWrite, 0, CREATE_ALWAYS));
}
LFile LFile::InitCreateWithRetry(const wchar_t* path, uint32_t budgetMs) {
  return LFile(CreateFileRetry(path, kReadWrite, 0, CREATE_ALWAYS, budgetMs));
}
bool LFile::RecreateWithRetry(const wchar_t* path, uint32_t budgetMs) {
  // Without this, a retry on the same path would use up its budget waiting for a handle that this
  // very object holds.
  Close();
  return Reopen(CreateFileRetry(path, kReadWrite, 0, CREATE_ALWAYS, budgetMs));
}
LFile LFile::InitCreateShareRead(const wchar_t* path) {
  // Readers get in only if they accept a writer in turn: OpenFileShared works on such a file,
  // while OpenForReadNoRetry, which shares reading alone, is refused.
  return LFile(OpenHandle(path, kReadWrite, FILE_SHARE_READ, CREATE_ALWAYS));
}
bool LFile::Create(const wchar_t* path) {
  Close();
  return Reopen(OpenHandle(path, kReadWrite, FILE_SHARE_READ, CREATE_ALWAYS));
}
// Unlike InitCreate this keeps existing content, with the pointer at the start; a missing file is
// created empty.
LFile LFile::OpenReadWrite(const wchar_t* path) { return LFile(OpenHandle(path, kReadWrite, 0, OPEN_ALWAYS)); }
bool LFile::ReopenReadWrite(const wchar_t* path) {
  Close();
  return Reopen(OpenHandle(path, kReadWrite, 0, OPEN_ALWAYS));
}
LFile LFile::InitOpenReadWriteWithRetry(const wchar_t* path) {
  return LFile(CreateFileRetry(path, kReadWrite, 0, OPEN_ALWAYS, L_RETRY_COPY_MS));
}
bool LFile::ReopenReadWriteWithRetry(const wchar_t* path) {
  Close();
  return Reopen(CreateFileRetry(path, kReadWrite, 0, OPEN_ALWAYS, L_RETRY_PRESET_MS));
}
bool LFile::OpenForAppend(const wchar_t* path) {
  Close();
  return Reopen(OpenFileForAppendRetry(path, L_RETRY_LOG_MS));
}

// End of file, a read error and a closed file all give 0, so a caller can't tell them apart.
uint32_t LFile::Read(void* buffer, uint32_t n) {
  DWORD done = 0;
  if (!IsOpen() || !ReadFile(handle_, buffer, n, &done, nullptr)) return 0;
  return done;
}

// Repeats short reads until n bytes are there. On false the buffer may be partly filled and the
// file pointer has moved past what was read; n = 0 succeeds without a read.
bool LFile::ReadExactly(void* buffer, uint32_t n) {
  uint32_t got = 0;
  while (got < n) {
    const uint32_t r = Read(static_cast<uint8_t*>(buffer) + got, n - got);
    if (r == 0) return false;
    got += r;
  }
  return true;
}

// A failed write counts as 0 bytes, so callers compare the result with n.
uint32_t LFile::Write(const void* buffer, uint32_t n) {
  DWORD done = 0;
  if (!IsOpen() || !WriteFile(handle_, buffer, n, &done, nullptr)) return 0;
  return done;
}

// Takes the four bytes in the machine's own order. A short read gives 0, the same as a stored 0,
// and still moves the file pointer.
uint32_t LFile::ReadUInt32() {
  uint32_t value = 0;
  return Read(&value, sizeof value) == sizeof value ? value : 0;
}

uint16_t LFile::ReadUInt16() {
  uint16_t value = 0;
  return Read(&value, sizeof value) == sizeof value ? value : 0;
}

uint8_t LFile::ReadByte() {
  uint8_t value = 0;
  return Read(&value, 1) == 1 ? value : 0;
}

uint32_t LFile::WriteByte(uint8_t b) { return Write(&b, 1); }

bool LFile::SeekTo(uint64_t position) {
  LARGE_INTEGER to;
  // A position of 2^63 or more turns negative here, and SetFilePointerEx refuses it. One beyond
  // the end is accepted; the file grows when something is written there.
  to.QuadPart = static_cast<LONGLONG>(position);
  return IsOpen() && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
}

// A negative offset goes back; a move to before the start fails and leaves the pointer where it
// was.
bool LFile::Skip(int64_t offset) {
  LARGE_INTEGER by;
  by.QuadPart = offset;
  return IsOpen() && SetFilePointerEx(handle_, by, nullptr, FILE_CURRENT) != 0;
}

uint64_t LFile::Tell() {
  LARGE_INTEGER zero = {}, at = {};
  // Moving by zero from the current place changes nothing but reports the position.
  if (!IsOpen() || !SetFilePointerEx(handle_, zero, &at, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(at.QuadPart);
}

// Keeps the low 32 bits: at 4 GiB + 5 the answer is 5. Use Tell for files that may be that large.
uint32_t LFile::GetPosition() { return static_cast<uint32_t>(Tell()); }

uint64_t LFile::GetSize() {
  LARGE_INTEGER size = {};
  if (!IsOpen() || !GetFileSizeEx(handle_, &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

namespace {

time_t FileTimeToLocalCTime(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
  struct tm parts = {};
  // `tm` counts years from 1900 and months from 0, so May 2024 becomes 124 and 4.
  parts.tm_year = st.wYear - 1900;
  parts.tm_mon = st.wMonth - 1;
  parts.tm_mday = st.wDay;
  parts.tm_hour = st.wHour;
  parts.tm_min = st.wMinute;
  parts.tm_sec = st.wSecond;
  // -1 makes mktime work out by itself whether daylight saving applies to that date.
  parts.tm_isdst = -1;
  const time_t t = mktime(&parts);
  // Failure becomes 0, the value the other failures here give; DeleteOldFiles relies on it to keep
  // files whose time can't be read.
  return t == static_cast<time_t>(-1) ? 0 : t;
}

}  // namespace

time_t LFile::GetModifiedTime() {
  FILETIME written;
  if (!IsOpen() || !GetFileTime(handle_, nullptr, nullptr, &written)) return 0;
  return FileTimeToLocalCTime(written);
}

// ---------------------------------------------------------------------------
// By-name helpers

uint32_t GetFileSize32ByName(const wchar_t* path) { return static_cast<uint32_t>(GetFileSizeByName(path)); }

uint64_t GetFileSizeByName(const wchar_t* path) {
  // The shared open also works on a file that another program is writing, provided it lets others
  // read. A file that can't be opened gives 0, like an empty one.
  LFile file(OpenFileShared(path));
  return file.GetSize();
}

time_t GetFileModifiedTime(const wchar_t* path) {
  LFile file(OpenFileShared(path));
  return file.GetModifiedTime();
}

// Goes through local time, as FileTimeToLocalCTime does in the other direction; the result has
// whole seconds.
bool TimeToFileTime(time_t time, FILETIME* out) {
  struct tm parts;
  if (!out || localtime_s(&parts, &time) != 0) return false;
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(parts.tm_year + 1900);
  st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
  st.wDay = static_cast<WORD>(parts.tm_mday);
  st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  st.wHour = static_cast<WORD>(parts.tm_hour);
  st.wMinute = static_cast<WORD>(parts.tm_min);
  st.wSecond = static_cast<WORD>(parts.tm_sec);
  FILETIME local;
  return SystemTimeToFileTime(&st, &local) && LocalFileTimeToFileTime(&local, out);
}

// True for files and folders alike. A path whose attributes can't be read, for whatever reason,
// counts as absent.
bool PathExists(const wchar_t* path) { return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const wchar_t* path) {
  if (!path) return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one level; the parent must exist, and an existing folder gives false.
bool CreateFolder(const wchar_t* path) { return path && CreateDirectoryW(path, nullptr) != 0; }

namespace {

HANDLE OpenForWriteCheck(const wchar_t* path) {
  // Reading is not shared, so even a handle that is merely open for reading makes this fail with a
  // sharing violation.
  return OpenHandle(path, GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING);
}

}  // namespace

bool IsFileLocked(const wchar_t* path) {
  LFile file(OpenForWriteCheck(path));
  // Other failures, such as a missing or read-only file, count as not locked.
  return !file.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsFileLockedWait(const wchar_t* path) {
  LFile file;
  if (RetryOnSharingViolation(L_RETRY_MOVE_MS, [&] {
        // After a failed attempt there is no handle to close, so the error of CreateFileW is still
        // in place for the retry rule.
        file.Attach(OpenForWriteCheck(path));
        return file.IsOpen();
      }))
    return false;
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool ReadBlock1028(const wchar_t* path, void* buffer) {
  LFile file = LFile::OpenForReadNoRetry(path);
  // A longer file passes too, as just its first 1028 bytes are read; the buffer must have room for
  // them.
  return file.Read(buffer, 1028) == 1028;
}

bool WriteBlock1028(const wchar_t* path, const void* buffer) {
  // An existing file is emptied at this point, so a failed write has already lost the old block.
  LFile file = LFile::InitCreate(path);
  return file.Write(buffer, 1028) == 1028;
}

// ---------------------------------------------------------------------------
// LFindFile

bool LFindFile::First(const wchar_t* folder, const wchar_t* pattern) {
  Close();
  if (!folder || !pattern || !*folder || !*pattern) return false;
  wchar_t query[L_PATH_UNITS];
  JoinPath(query, folder, pattern);
  handle_ = FindFirstFileW(query, &data_);
  return IsOpen();
}

bool LFindFile::Next() {
  if (!IsOpen()) return false;
  if (FindNextFileW(handle_, &data_)) return true;
  // Closing at the end is what stops those loops; an error during the search ends them in the same
  // way.
  Close();
  return false;
}

void LFindFile::Close() {
  // Search handles need FindClose; CloseHandle is not for them.
  if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool LFindFile::IsDotEntry() const {
  const wchar_t* n = data_.cFileName;
  // Matches "." and ".." exactly; names such as ".git" or "..a" pass as ordinary entries.
  // Recursive callers would loop without this test.
  return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

// ---------------------------------------------------------------------------
// LBufferedFileReader

bool LBufferedFileReader::Open(const wchar_t* path, uint32_t budgetMs) {
  // Drops bytes that were buffered from a previous file.
  pos_ = end_ = 0;
  return file_.OpenForRead(path, budgetMs);
}

void LBufferedFileReader::Close() {
  file_.Close();
  pos_ = end_ = 0;
}

// Overwrites the buffer, so it may run only when everything in it has been consumed. False stands
// for end of file or a failed read.
bool LBufferedFileReader::Refill() {
  pos_ = 0;
  end_ = file_.Read(buffer_, kBufferSize);
  return end_ != 0;
}

// Empties the buffer first, then picks a way for the rest. With 100 bytes buffered, a request for
// 1000 leaves 900, read straight into the destination; a request for 300 leaves 200, which come
// through a refill. A result below n means end of file or an error.
size_t LBufferedFileReader::Read(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < n) {
    const size_t wanted = n - done;
    if (pos_ == end_) {
      if (wanted > 256) {
        // Large requests go straight to the file. ReadFile takes 32-bit
        // counts, so a request beyond that is read in several calls.
        while (done < n) {
          const uint32_t piece = static_cast<uint32_t>(n - done > 0x40000000 ? 0x40000000 : n - done);
          const uint32_t got = file_.Read(out + done, piece);
          done += got;
          // A short piece means end of file or an error, so asking again is pointless.
          if (got < piece) break;
        }
        return done;
      }
      if (!Refill()) return done;
    }
    const size_t buffered = end_ - pos_;
    const size_t take = wanted < buffered ? wanted : buffered;
    memcpy(out + done, buffer_ + pos_, take);
    pos_ += static_cast<uint32_t>(take);
    done += take;
  }
  return done;
}

// Does not consume the byte; the caller advances pos_ when it wants it.
bool LBufferedFileReader::PeekByte(uint8_t* b) {
  if (pos_ == end_ && !Refill()) return false;
  *b = buffer_[pos_];
  return true;
}

// Ends a line at CR, LF or CR LF. The destination needs kLineSize bytes; what exceeds that is read
// and dropped, so the next call starts on the next line. An empty line gives true and an empty
// string, false means nothing was left.
bool LBufferedFileReader::ReadLine(char* destination) {
  uint32_t kept = 0;
  bool any = false;
  uint8_t b;
  while (PeekByte(&b)) {
    ++pos_;
    any = true;
    if (b == '\r') {
      uint8_t next;
      // Peeking refills when the CR was the last buffered byte, so a pair split across two blocks
      // still counts as one line end.
      if (PeekByte(&next) && next == '\n') ++pos_;
      break;
    }
    if (b == '\n') break;
    if (kept < kLineSize - 1) destination[kept++] = static_cast<char>(b);
  }
  destination[kept] = 0;
  return any;
}

// The file pointer is past the buffered bytes: after a block of 4096 with 100 consumed, 4096 -
// 3996 gives 100.
uint64_t LBufferedFileReader::Tell() { return file_.Tell() - (end_ - pos_); }

bool LBufferedFileReader::SeekTo(uint64_t position) {
  pos_ = end_ = 0;
  return file_.SeekTo(position);
}

bool LBufferedFileReader::Skip(int64_t offset) {
  const int64_t unread = end_ - pos_;
  pos_ = end_ = 0;
  // The offset counts from the caller's position, not the file pointer's. With 50 bytes unread,
  // Skip(10) moves the file by -40.
  return file_.Skip(offset - unread);
}

// ---------------------------------------------------------------------------
// Line reading and writing on an LFile

bool ReadLinePieces(LFile& file, LLinePieceFn piece, void* context) {
  // One ReadFile per byte costs microseconds each under Wine; a block per
  // line and one step back cost two calls.
  char block[LBufferedFileReader::kBufferSize];
  // Short lines get by with a small read; the size grows fourfold, up to the whole block, while no
  // line end turns up.
  uint32_t want = 256;
  bool any = false;
  for (;;) {
    const uint32_t got = file.Read(block, want);
    if (got == 0) return any;
    any = true;
    uint32_t end = 0;
    while (end < got && block[end] != '\r' && block[end] != '\n') ++end;
    if (end > 0) piece(context, block, end);
    if (end == got) {
      want = want * 4 < sizeof block ? want * 4 : static_cast<uint32_t>(sizeof block);
      continue;
    }
    // The other line-end character right after this one belongs to it.
    const char other = block[end] == '\r' ? '\n' : '\r';
    // Counts the bytes that belong to this line. For "ab", CR, LF, "cd" in one block, `end` is 2
    // and `used` becomes 4, so the pointer goes back 2 and the next call starts at "c".
    uint32_t used = end + 1;
    if (used == got) {
      char next;
      // The line end was the last byte of the block, so one more byte tells whether its partner
      // follows; a byte of the next line is given back.
      if (file.Read(&next, 1) == 1 && next != other) file.Skip(-1);
      return true;
    }
    // LF CR counts as one line end here too, whereas LBufferedFileReader::ReadLine sees two.
    if (block[used] == other) ++used;
    if (used < got) file.Skip(-static_cast<int64_t>(got - used));
    return true;
  }
}

bool ReadLineBytes(LFile& file, char* buffer) {
  size_t kept = 0;
  const bool any = ReadLineBytesWith(file, [&](const char* bytes, uint32_t count) {
    // Leaves room for the terminator. Once the buffer is full `take` is 0, and the rest of a long
    // line is dropped while the file still moves past it.
    const size_t take = count < L_LINE_BYTES - 1 - kept ? count : L_LINE_BYTES - 1 - kept;
    memcpy(buffer + kept, bytes, take);
    kept += take;
  });
  buffer[kept] = 0;
  return any;
}

bool WriteTextA(LFile& file, const char* text) {
  // Null text is a success with nothing written, so WriteLineA with null writes a bare line end.
  if (!text) return true;
  const size_t n = strlen(text);
  return n == 0 || (n <= 0xFFFFFFFFu && file.Write(text, static_cast<uint32_t>(n)) == n);
}

bool WriteLineA(LFile& file, const char* text) { return WriteTextA(file, text) && file.Write("\r\n", 2) == 2; }

// ---------------------------------------------------------------------------
// Long writes and copies

LResult WriteWithProgress(LCancelCheck& progress, LFile& file, const void* data, size_t n) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < n;) {
    if (progress.IsCancelled()) return L_CANCELLED;
    // Small pieces let a cancel take effect soon: 25000 bytes go out as 10240, 10240 and 4520.
    // Cancelling or failing leaves the part already written in the file.
    const uint32_t piece = static_cast<uint32_t>(n - done < 10240 ? n - done : 10240);
    if (file.Write(bytes + done, piece) != piece) return L_FAILED;
    done += piece;
    progress.SetProgress(static_cast<double>(done) / static_cast<double>(n));
  }
  return L_DONE;
}

LResult CopyFileWithProgress(LCancelCheck& progress, const wchar_t* source, const wchar_t* target) {
  progress.SetText(L"Copy File", 0);
  wchar_t name[L_PATH_UNITS], shortName[L_PATH_UNITS] = L"";
  GetFileNameOfPath(name, target);
  // The limit of 50 includes the terminator. If shortening fails, the start of the name is shown
  // instead.
  if (!PathCompactPathExW(shortName, name, 50, 0)) CopyStringBoundedW(name, shortName, 50);
  progress.SetText(shortName, 1);
  progress.SetProgress(0);

  wchar_t parent[L_PATH_UNITS];
  GetParentFolder(parent, target);
  if (!IsFolder(parent)) return L_FAILED;
  // The source is opened before the target, because creating the target empties an existing file;
  // a missing source thus leaves it untouched.
  LFile in(OpenFileForReadRetry(source, L_RETRY_COPY_MS));
  if (!in.IsOpen()) return L_FAILED;
  LFile out(CreateFileRetry(target, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, L_RETRY_COPY_MS));
  if (!out.IsOpen()) return L_FAILED;

  const uint64_t size = in.GetSize();
  LResult result = L_DONE;
  if (size > 0) {
    constexpr uint32_t kBlock = 32768;
    uint8_t block[kBlock];
    double reported = 0;
    for (uint64_t done = 0; result == L_DONE && done < size;) {
      if (progress.IsCancelled()) {
        result = L_CANCELLED;
        break;
      }
      const uint32_t piece = static_cast<uint32_t>(size - done < kBlock ? size - done : kBlock);
      // The size was taken at the start, so a source that delivers less than that fails the copy.
      if (in.Read(block, piece) != piece || out.Write(block, piece) != piece) {
        result = L_FAILED;
        break;
      }
      done += piece;
      const double fraction = static_cast<double>(done) / static_cast<double>(size);
      // Reports in steps of at least one percent. A 32 MiB file has 1024 blocks, so a report comes
      // every 11 blocks rather than after each.
      if (fraction - reported >= 0.01) {
        progress.SetProgress(fraction);
        reported = fraction;
      }
    }
  }
  if (result != L_DONE) {
    // The target is open without sharing, so DeleteFileW would be refused until our own handle is
    // closed.
    out.Close();
    DeleteFileW(target);
    return result;
  }
  FILETIME written;
  // Has to follow the last write, which would otherwise update the time again. A failure here
  // doesn't fail the copy.
  if (GetFileTime(in.Handle(), nullptr, nullptr, &written)) SetFileTime(out.Handle(), nullptr, nullptr, &written);
  progress.SetProgress(1);
  return L_DONE;
}

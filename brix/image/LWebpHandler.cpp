// WebP files through the component's two programs: dwebp.exe turns a WebP
// into a PNG, cwebp.exe a PNG into a WebP; the PNG side goes through the
// PNG handlers. Each call works in a folder of its own.
#include <windows.h>

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LFile.h"
#include "gen/LMemory.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LStream.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "image/LImage.h"
#include "image/LImageHandlers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kFileBudgetMs = 3000;
constexpr int kCommandUnits = 4096;
constexpr size_t kOneSegmentAbove = 30000000;

// The working folder, deleted with its files whatever happens.
struct WorkFolder {
  wchar_t path[L_PATH_UNITS] = L"";
  bool made = false;
  WorkFolder() { made = CreateUniqueTempFolder(path); }
  ~WorkFolder() {
    if (made) DeleteFolderTree(path);
  }
  void File(const wchar_t* name, wchar_t* out) const { JoinPath(out, path, name); }
};

// The folder of the component's programs: the parent of the path the front
// end found, else of the installed component's path (a look-up only).
bool ProgramFolder(const wchar_t* componentPath, wchar_t* folder, LCancelCheck& cancel) {
  wchar_t found[L_PATH_UNITS] = L"";
  if (!componentPath || !*componentPath) {
    if (!FindImageCodecComponent(L_IMAGE_FILE_WEBP, cancel, found)) return false;
    componentPath = found;
  }
  GetParentFolder(folder, componentPath);
  return folder[0] != 0;
}

// The whole input stream into a new file; the check is asked before every block.
LResult StreamToFile(IStream* in, const wchar_t* path, LCancelCheck& cancel) {
  LFile file;
  if (!file.RecreateWithRetry(path, kFileBudgetMs)) return L_FAILED;
  uint8_t block[kBlock];
  for (;;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    ULONG got = 0;
    if (FAILED(in->Read(block, kBlock, &got))) return L_FAILED;
    if (got == 0) return L_DONE;
    if (file.Write(block, got) != got) return L_FAILED;
  }
}

// Runs the command line hidden, waiting through the check. A program that
// reports a failure fails the call even when it left an output file: that
// file may be partial.
LResult RunProgram(const wchar_t* commandLine, LCancelCheck& cancel) {
  int wait = L_WAIT_TIMEOUT;
  DWORD exitCode = STILL_ACTIVE;
  RunHiddenAndWait(&wait, cancel, commandLine, INFINITE, &exitCode);
  if (wait == L_WAIT_CANCELLED) return L_CANCELLED;
  return wait == L_WAIT_SIGNALLED && exitCode == 0 ? L_DONE : L_FAILED;
}

// A whole file into a new block; false when it cannot be read or is empty.
bool ReadWholeFile(const wchar_t* path, LByteBlock* bytes) {
  LFile file;
  if (!file.OpenForRead(path, kFileBudgetMs)) return false;
  const uint64_t size = file.GetSize();
  if (size == 0 || size > 0x7FFFFFFF) return false;
  bytes->data = static_cast<uint8_t*>(AllocGuarded(size_t(size), 1));
  if (!bytes->data) return false;
  bytes->length = 0;
  while (bytes->length < size) {
    const uint32_t n = file.Read(bytes->data + bytes->length,
                                 uint32_t(std::min<uint64_t>(kBlock, size - bytes->length)));
    if (n == 0) return false;
    bytes->length += n;
  }
  return true;
}

// The file copied to the output stream, reporting its progress.
LResult FileToStream(const wchar_t* path, IStream* out, LCancelCheck& cancel) {
  LFile file;
  if (!file.OpenForRead(path, kFileBudgetMs)) return L_FAILED;
  const uint64_t size = file.GetSize();
  if (size == 0) return L_FAILED;
  uint8_t block[kBlock];
  uint64_t done = 0;
  while (done < size) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    const uint32_t n = file.Read(block, uint32_t(std::min<uint64_t>(kBlock, size - done)));
    ULONG written = 0;
    if (n == 0 || FAILED(out->Write(block, n, &written)) || written != n) return L_FAILED;
    done += n;
    cancel.SetProgress(double(done) / double(size));
  }
  return L_DONE;
}

uint32_t LE32(const uint8_t* b) { return b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
uint32_t LE24(const uint8_t* b) { return b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16; }
uint32_t LE16(const uint8_t* b) { return b[0] | uint32_t(b[1]) << 8; }

constexpr int32_t kMaxSide = 16383;

// The file's first bytes and its size, the stream put back where it was.
bool PeekStream(IStream* stream, uint8_t* head, size_t n, size_t* got, uint64_t* size) {
  STATSTG stat = {};
  LARGE_INTEGER zero = {}, back = {};
  ULARGE_INTEGER position = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position)))
    return false;
  ULONG read = 0;
  const bool ok = SUCCEEDED(stream->Read(head, ULONG(n), &read));
  back.QuadPart = LONGLONG(position.QuadPart);
  if (FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr)) || !ok) return false;
  *got = read;
  *size = stat.cbSize.QuadPart >= position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
  return true;
}

}  // namespace

bool ReadWebpHeader(const void* head, size_t headSize, uint64_t fileSize, LWebpHeader* header) {
  *header = LWebpHeader();
  const uint8_t* b = static_cast<const uint8_t*>(head);
  if (!b || headSize < 20 || fileSize < headSize || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WEBP", 4) != 0)
    return false;
  const uint64_t riffEnd = uint64_t(LE32(b + 4)) + 8;
  const uint64_t chunkEnd = 20 + uint64_t(LE32(b + 16));
  if (riffEnd > fileSize || chunkEnd > riffEnd) return false;
  const uint8_t* chunk = b + 20;
  const size_t inHead = headSize - 20;
  uint32_t width = 0, height = 0;
  if (memcmp(b + 12, "VP8 ", 4) == 0) {
    // A key frame: frame tag bit 0 clear, then the start code and the sizes.
    if (inHead < 10 || chunkEnd < 30 || (chunk[0] & 1) || memcmp(chunk + 3, "\x9D\x01\x2A", 3) != 0) return false;
    width = LE16(chunk + 6) & 0x3FFF;
    height = LE16(chunk + 8) & 0x3FFF;
  } else if (memcmp(b + 12, "VP8L", 4) == 0) {
    if (inHead < 5 || chunkEnd < 25 || chunk[0] != 0x2F) return false;
    const uint32_t bits = LE32(chunk + 1);
    if (bits >> 29) return false;  // version 0 only
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    header->hasAlpha = (bits >> 28) & 1;
    header->lossless = true;
  } else if (memcmp(b + 12, "VP8X", 4) == 0) {
    if (inHead < 10 || chunkEnd < 30 || (chunk[0] & 0x02)) return false;  // no animations
    width = LE24(chunk + 4) + 1;
    height = LE24(chunk + 7) + 1;
    header->hasAlpha = (chunk[0] & 0x10) != 0;
  } else {
    return false;
  }
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  header->width = int32_t(width);
  header->height = int32_t(height);
  return true;
}

LResult DecodeWebpImage(LImageDecodeJob& job, LCancelCheck& cancel) {
  cancel.SetText(L"Decoding WebP image", 0);
  if (!IsXPSP3OrLater()) return L_FAILED;
  // The component was looked up before the file was opened: a load never
  // installs, updates or asks a server in the middle of reading a file.
  wchar_t programs[L_PATH_UNITS];
  if (!ProgramFolder(job.componentPath, programs, cancel)) return L_FAILED;
  // Bytes that are no still WebP never reach the program.
  uint8_t head[30];
  size_t got = 0;
  uint64_t size = 0;
  LWebpHeader header;
  if (!job.Stream() || !PeekStream(job.Stream(), head, sizeof head, &got, &size) ||
      !ReadWebpHeader(head, got, size, &header))
    return L_FAILED;
  WorkFolder work;
  if (!work.made) return L_FAILED;
  wchar_t webp[L_PATH_UNITS], png[L_PATH_UNITS];
  work.File(L"out.webp", webp);
  work.File(L"in.png", png);
  LResult status = StreamToFile(job.Stream(), webp, cancel);
  if (status != L_DONE) return status;
  cancel.SetProgress(0.2);

  wchar_t* line = new wchar_t[kCommandUnits];
  FormatStringW(kCommandUnits, line, L"\"%s/%s\" -mt \"%s\" -o \"%s\"", programs, L"dwebp.exe", webp, png);
  status = RunProgram(line, cancel);
  delete[] line;
  if (status != L_DONE) return status;

  LByteBlock bytes;
  if (!ReadWholeFile(png, &bytes)) {
    free(bytes.data);
    return L_FAILED;
  }
  cancel.SetProgress(0.8);
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes.data, bytes.length));
  LImageDecodeJob pngJob;
  pngJob.memory = stream.Get();
  pngJob.image = job.image;
  {
    LProgressRange range(cancel, 0.8, 0.2);
    status = DecodePngImage(pngJob, range);
  }
  stream.Reset();
  free(bytes.data);
  if (status == L_DONE) job.sourceDepth = pngJob.sourceDepth;
  return status;
}

LResult EncodeWebpImage(LImageEncodeJob& job, LCancelCheck& cancel) {
  cancel.SetText(L"Encoding WebP image", 0);
  if (!IsXPSP3OrLater()) return L_FAILED;
  wchar_t programs[L_PATH_UNITS];
  if (!ProgramFolder(job.componentPath, programs, cancel)) return L_FAILED;
  WorkFolder work;
  if (!work.made) return L_FAILED;
  wchar_t png[L_PATH_UNITS], webp[L_PATH_UNITS];
  work.File(L"out.png", png);
  work.File(L"in.webp", webp);

  LByteBlock bytes;
  LResult status = L_FAILED;
  {
    LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(&bytes));
    LImageEncodeJob pngJob;
    pngJob.image = job.image;
    pngJob.memory = stream.Get();
    LProgressRange range(cancel, 0.0, 0.2);
    status = EncodePngImage(pngJob, range);
  }
  if (status == L_DONE) {
    LFile file;
    if (!file.RecreateWithRetry(png, kFileBudgetMs)) status = L_FAILED;
    for (size_t done = 0; status == L_DONE && done < bytes.length;) {
      if (cancel.IsCancelled()) {
        status = L_CANCELLED;
        break;
      }
      const uint32_t n = uint32_t(std::min<size_t>(kBlock, bytes.length - done));
      if (file.Write(bytes.data + done, n) != n) status = L_FAILED;
      done += n;
    }
  }
  const size_t pngSize = bytes.length;
  free(bytes.data);
  if (status != L_DONE) return status;

  const int32_t* settings = static_cast<const int32_t*>(job.settings);
  const int quality = std::clamp(settings ? settings[1] : 90, 1, 100);
  wchar_t* line = new wchar_t[kCommandUnits];
  if (pngSize <= kOneSegmentAbove)
    FormatStringW(kCommandUnits, line, L"\"%s/%s\" -q \"%i\" \"%s\" -o \"%s\"", programs, L"cwebp.exe", quality, png,
                  webp);
  else
    FormatStringW(kCommandUnits, line, L"\"%s/%s\" -q \"%i\" -segments \"1\" \"%s\" -o \"%s\"", programs, L"cwebp.exe",
                  quality, png, webp);
  status = RunProgram(line, cancel);
  delete[] line;
  if (status != L_DONE) return status;
  LProgressRange range(cancel, 0.7, 0.3);
  return FileToStream(webp, job.Stream(), range);
}

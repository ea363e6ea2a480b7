// Speed of the tagged-chunk container through the file streams: writing a
// project-like file of many small groups and values in one pass (one seek
// pair per group), reading every value back, and walking the same file while
// skipping every value without reading it.
#include "BenchClock.h"
#include "gen/LFileStream.h"
#include "gen/LSdf.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kObjects = 100000;

bool Write(const wchar_t* path) {
  LFileWriteStream* stream = new LFileWriteStream;
  if (!stream || !stream->File().Recreate(path)) {
    if (stream) stream->Release();
    return false;
  }
  LSdfWriter w;
  bool ok = w.Open(stream, 25, 4);
  for (int i = 0; ok && i < kObjects; ++i)
    ok = w.BeginGroup(1000) && w.WriteInt32(1, i) && w.WriteDouble(2, i * 0.5) && w.WriteString(3, L"Shape object") &&
         w.WriteBool(4, (i & 1) != 0) && w.WriteInt64(5, i * 7LL) && w.EndChunk();
  ok = ok && w.Close();
  stream->Release();
  return ok;
}

// Reads every value (read) or skips every value unread (skip); returns the
// number of values seen, -1 on failure.
long long Read(const wchar_t* path, bool read) {
  LFileReadStream* stream = new LFileReadStream;
  if (!stream || !stream->Open(path)) {
    if (stream) stream->Release();
    return -1;
  }
  LSdfReader r;
  long long values = 0;
  bool ok = r.Open(stream, 25);
  for (LSdfChildIterator object(r); ok && object.IsValid(); object.Next()) {
    for (LSdfChildIterator value(r, object.chunk); ok && value.IsValid(); value.Next(), ++values) {
      LSdfChunk& c = value.chunk;
      if (!read) continue;
      int32_t i32;
      double d;
      bool b;
      int64_t i64;
      wchar_t text[260];
      switch (c.tag) {
        case 1: ok = c.ReadInt32(&i32); break;
        case 2: ok = c.Read64(&d); break;
        case 3: ok = c.ReadString(text); break;
        case 4: ok = c.ReadBool(&b); break;
        case 5: ok = c.Read64(&i64); break;
      }
    }
  }
  ok = r.Close() && ok;
  stream->Release();
  return ok ? values : -1;
}

}  // namespace

int main() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"kestrova-bench.sdf";
  double start = Now();
  if (!Write(path.c_str())) {
    printf("writing failed\n");
    return 1;
  }
  const double writing = Now() - start;
  WIN32_FILE_ATTRIBUTE_DATA data;
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  const double mb = static_cast<double>(data.nFileSizeLow) / 1e6;
  printf("write %d groups of 5 values (%.1f MB): %.3f s, %.1f MB/s\n", kObjects, mb, writing, mb / writing);
  for (bool read : {true, false}) {
    start = Now();
    const long long values = Read(path.c_str(), read);
    const double seconds = Now() - start;
    if (values < 0) {
      printf("reading failed\n");
      return 1;
    }
    printf("%s %lld values: %.3f s, %.1f MB/s\n", read ? "read" : "skip", values, seconds, mb / seconds);
  }
  DeleteFileW(path.c_str());
  return 0;
}

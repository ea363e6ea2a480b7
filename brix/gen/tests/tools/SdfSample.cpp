// Writes a sample tagged-chunk container through a file write stream to the
// path given on the command line, for the check by an independent reader
// (tests/check_sdf.py).
#include "gen/LFileStream.h"
#include "gen/LSdf.h"

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  LFileWriteStream* stream = new LFileWriteStream;
  if (!stream) return 1;
  if (!stream->File().Recreate(argv[1])) {
    stream->Release();
    return 1;
  }
  uint8_t blob[10000];
  for (int i = 0; i < 10000; ++i) blob[i] = static_cast<uint8_t>(i % 251);
  LSdfWriter w;
  const bool ok = w.Open(stream, 25, 4) && w.WriteString(1, L"9.48") && w.BeginGroup(2) && w.WriteInt32(3, -7) &&
                  w.WriteInt64(4, -5000000000LL) && w.WriteDouble(5, 3.25) && w.WriteFloat(6, -0.5f) &&
                  w.WriteBool(7, true) && w.BeginGroup(8) && w.EndChunk() && w.BeginGroup(9) &&
                  w.WriteString(10, L"Gr\u00fc\u00dfe \u20ac") && w.WriteBlob(11, blob, sizeof blob) &&
                  w.EndChunk() && w.EndChunk() && w.WriteStringUtf8(12, "") && w.WriteBlob(13, nullptr, 0) &&
                  w.Close();
  stream->Release();  // closes the file
  return ok ? 0 : 1;
}

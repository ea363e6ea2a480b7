// Writes a sample tagged-chunk container to the path given on the command
// line, for the check by an independent reader (tests/check_sdf.py).
#include "gen/LSdf.h"
#include "gen/LStream.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  if (!stream) return 1;
  uint8_t blob[10000];
  for (int i = 0; i < 10000; ++i) blob[i] = static_cast<uint8_t>(i % 251);
  LSdfWriter w;
  bool ok = w.Open(stream, 25, 4) && w.WriteStringUtf8(1, "9.48") && w.BeginGroup(2) && w.WriteInt32(3, -7) &&
            w.WriteInt64(4, -5000000000LL) && w.WriteDouble(5, 3.25) && w.WriteFloat(6, -0.5f) &&
            w.WriteBool(7, true) && w.BeginGroup(8) && w.EndChunk() && w.BeginGroup(9) &&
            w.WriteStringUtf8(10, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC") && w.WriteBlob(11, blob, sizeof blob) &&
            w.EndChunk() && w.EndChunk() && w.WriteStringUtf8(12, "") && w.WriteBlob(13, nullptr, 0) && w.Close();
  FILE* f = ok ? _wfopen(argv[1], L"wb") : nullptr;
  ok = f && fwrite(block.data, 1, block.length, f) == block.length;
  if (f && fclose(f) != 0) ok = false;
  stream->Release();
  free(block.data);
  return ok ? 0 : 1;
}

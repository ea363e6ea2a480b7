// Prints digests for the hash check: each "sha1 <file>" or
// "hmac <key file> <file>" pair of arguments gives one line of hex digits.
#include "ProbeText.h"
#include "gen/LHash.h"

#include <cstdio>
#include <cwchar>
#include <vector>

static bool ReadAll(const wchar_t* path, std::vector<unsigned char>* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  unsigned char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; i++) {
    std::vector<unsigned char> data, key;
    unsigned char out[L_HMAC_SHA1_OUT];
    if (wcscmp(argv[i], L"sha1") == 0 && i + 1 < argc) {
      if (!ReadAll(argv[++i], &data)) return 2;
      Sha1Digest(data.data(), data.size(), out);
    } else if (wcscmp(argv[i], L"hmac") == 0 && i + 2 < argc) {
      if (!ReadAll(argv[++i], &key) || !ReadAll(argv[++i], &data)) return 2;
      HmacSha1(key.data(), data.data(), data.size(), key.size(), out);
    } else {
      return 2;
    }
    printf("%s\n", Hex(out, 20).c_str());
  }
  return 0;
}

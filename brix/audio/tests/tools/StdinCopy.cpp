// A child for the program input sink's tests: copies its standard input to
// the file OUT until the input ends, or until LIMIT bytes when given (then
// it ends early, as a failing encoder would).
//
//   stdin_copy OUT [LIMIT]
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const long long limit = argc >= 3 ? _wtoi64(argv[2]) : -1;
  _setmode(_fileno(stdin), _O_BINARY);
  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 3;
  char block[4096];
  long long total = 0;
  size_t n;
  while ((limit < 0 || total < limit) && (n = fread(block, 1, sizeof block, stdin)) > 0) {
    if (limit >= 0 && total + (long long)n > limit) n = size_t(limit - total);
    fwrite(block, 1, n, out);
    total += (long long)n;
  }
  fclose(out);
  return 0;
}

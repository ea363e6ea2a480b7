// Downloads a URL to a file with the HTTP client (the download the program
// uses: one request, 8 KB pieces written as they arrive), for
// bench/net_download.sh.
//
//   bench_net_download.exe URL FILE
//     prints "downloaded BYTES bytes in S s" (wall time of the whole
//     download: connect, handshake, body and file writes).
#include <windows.h>

#include <cstdio>

#include "BenchClock.h"
#include "gen/LCancelCheck.h"
#include "net/LHttpClient.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_net_download URL FILE\n");
    return 2;
  }
  LNeverCancel never;
  const double start = Now();
  const int result = HttpDownloadUrl(never, argv[1], argv[2], false);
  const double seconds = Now() - start;
  if (result != 0) {
    fprintf(stderr, "download failed: %d\n", result);
    return 1;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  GetFileAttributesExW(argv[2], GetFileExInfoStandard, &data);
  const unsigned long long bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  printf("downloaded %llu bytes in %.4f s\n", bytes, seconds);
  return 0;
}

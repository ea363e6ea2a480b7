// Downloads over HTTP. The network module is not built yet: the download
// answers "failed" without touching the target file or the network.
#pragma once

class LCancelCheck;

enum : int {
  L_DOWNLOAD_DONE = 0,
  L_DOWNLOAD_CANCELLED = 1,
  L_DOWNLOAD_FAILED = 2,
};

// Downloads the address to the file with an HTTP GET, reporting through the
// progress; 0 done, 1 cancelled, 2 failed. Not available yet: always 2.
inline int HttpDownloadUrl(const wchar_t* /*url*/, const wchar_t* /*path*/, LCancelCheck& /*progress*/) {
  return L_DOWNLOAD_FAILED;
}

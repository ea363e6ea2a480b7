#include "media/LVideoInput.h"

#include <cwchar>

namespace {

const wchar_t* const kVideoExtensions[] = {
    L"264",  L"3g2",  L"3gp",   L"3gpp", L"apng", L"amv",  L"asf",  L"asx",   L"avi",  L"bik",  L"dat",  L"dav",
    L"div",  L"divx", L"dv",    L"dvr-ms", L"evo", L"f4v", L"flc",  L"flv",   L"gif",  L"h264", L"hevc", L"hdmov",
    L"k3g",  L"kmv",  L"m1v",   L"m2p",  L"m2t",  L"m2ts", L"m2v",  L"m4v",   L"mjpeg", L"mkv", L"mod",  L"moov",
    L"mov",  L"mp4",  L"mp4v",  L"mpe",  L"mpeg", L"mpg",  L"mqv",  L"mts",   L"mtv",  L"mxf",  L"nsv",  L"nut",
    L"ogg",  L"ogm",  L"ogv",   L"rm",   L"rmvb", L"rv",   L"swf",  L"thp",   L"tod",  L"ts",   L"ts4",  L"vob",
    L"vro",  L"webm", L"wmv",   L"wtv",  L"xmv",  L"xvid", L"y4m",
};

}  // namespace

bool IsVideoFileExtension(const wchar_t* pathOrExtension) {
  if (!pathOrExtension) return false;
  const wchar_t* dot = wcsrchr(pathOrExtension, L'.');
  const wchar_t* slash = wcsrchr(pathOrExtension, L'\\');
  const wchar_t* forward = wcsrchr(pathOrExtension, L'/');
  if (forward > slash) slash = forward;
  const wchar_t* extension = dot && dot > slash ? dot + 1 : (slash ? nullptr : pathOrExtension);
  if (!extension || !extension[0]) return false;
  for (const wchar_t* known : kVideoExtensions) {
    if (_wcsicmp(extension, known) == 0) return true;
  }
  return false;
}

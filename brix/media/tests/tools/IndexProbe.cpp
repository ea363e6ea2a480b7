// Builds video packet indexes and seeks through them, for
// check_index_tools.py:
//
//   index_probe build VIDEO OUT.txt
//     scans VIDEO, saves the index to OUT.txt.sdf and loads it back, and
//     writes "count duration" then one "dts pts position key" line per entry
//     to OUT.txt
//   index_probe seek VIDEO OUT.txt MS...
//     builds the index, opens the indexed source and, for each time, seeks
//     and takes one frame; writes "ms time md5 seeks decoded" per seek, where
//     md5 is that of the frame's I420 planes row by row (as ffmpeg's
//     framemd5 of yuv420p), seeks and decoded what the seek cost
//   index_probe frames VIDEO OUT.txt
//     every frame from the start: "time md5" per frame
//   index_probe convert VIDEO FOLDER OUT.txt
//     IndexOrConvertVideo into FOLDER with the MP4 defaults: "result path count"
//
// The last line says "ok" or "failed: REASON".
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../KProbeTools.h"
#include "gen/LCancelCheck.h"
#include "media/LIndexedVideo.h"
#include "media/LVideoOutputSettings.h"
#include "media/LVideoPacketIndex.h"
#include "product/LProductServices.h"

namespace {

// MD5 of the picture's planes as ffmpeg packs yuv420p: every row of Y, then
// of U and V, without padding.
std::string PlanesMd5(LImage& image) {
  const LImageInfo& info = image.Info();
  std::string bytes;
  const int width = info.width;
  const int height = info.height;
  if (info.format == L_PIXEL_FORMAT_I420 || info.format == L_PIXEL_FORMAT_I420_FULL) {
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? (width + 1) / 2 : width;
      const int h = plane ? (height + 1) / 2 : height;
      const uint8_t* base = plane == 0 ? image.GetBits() : plane == 1 ? image.GetPlane1() : image.GetPlane2();
      const int stride = plane == 0 ? info.stride0 : plane == 1 ? info.stride1 : info.stride2;
      if (!base) return "noplane";
      for (int y = 0; y < h; ++y) bytes.append(reinterpret_cast<const char*>(base + ptrdiff_t(y) * stride), size_t(w));
    }
  } else {
    return "format" + std::to_string(info.format);
  }
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string out = "md5failed";
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      BYTE digest[16];
      DWORD size = 16;
      if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), 0) &&
          CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        static const char digits[] = "0123456789abcdef";
        out.clear();
        for (int i = 0; i < 16; ++i) {
          out += digits[digest[i] >> 4];
          out += digits[digest[i] & 15];
        }
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return out;
}

bool Build(const wchar_t* video, LVideoPacketIndex* index) {
  LNeverCancel never;
  LBuildIndexRequest request;
  request.videoPath = video;
  request.index = index;
  return BuildVideoPacketIndex(never, request) == L_DONE;
}

int BuildCommand(const wchar_t* video, const wchar_t* out) {
  LVideoPacketIndex index;
  if (!Build(video, &index)) return ktest::Report(false, L"the index was not built");
  LNeverCancel never;
  const std::wstring saved = std::wstring(out) + L".sdf";
  LVideoPacketIndex loaded;
  if (SaveVideoPacketIndex(index, never, saved.c_str()) != L_DONE ||
      LoadVideoPacketIndex(&loaded, never, saved.c_str()) != L_DONE || loaded.Count() != index.Count() ||
      loaded.durationMs != index.durationMs)
    return ktest::Report(false, L"the index file did not read back");
  FILE* f = _wfopen(out, L"w");
  if (!f) return ktest::Report(false, L"cannot write the output");
  fprintf(f, "%u %d\n", loaded.Count(), loaded.durationMs);
  for (uint32_t i = 0; i < loaded.Count(); ++i)
    fprintf(f, "%lld %lld %lld %d\n", (long long)loaded[i].dts, (long long)loaded[i].pts, (long long)loaded[i].position,
            loaded[i].key ? 1 : 0);
  fclose(f);
  return ktest::Report(true, nullptr);
}

bool OpenIndexed(const wchar_t* video, LFrameSourceRef* source, LFfmpegIndexedReader** reader) {
  LVideoPacketIndex index;
  if (!Build(video, &index) || !CreateIndexedVideoSource(index, source, video)) return false;
  (void)reader;
  return true;
}

int SeekCommand(const wchar_t* video, const wchar_t* out, int count, wchar_t** times) {
  LFrameSourceRef source;
  if (!OpenIndexed(video, &source, nullptr)) return ktest::Report(false, L"the indexed source did not open");
  FILE* f = _wfopen(out, L"w");
  if (!f) return ktest::Report(false, L"cannot write the output");
  LVideoFrame frame;
  for (int i = 0; i < count; ++i) {
    const int ms = _wtoi(times[i]);
    const bool sought = source->Seek(ms);
    const bool got = sought && source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT);
    fprintf(f, "%d %d %s\n", ms, got ? frame.time : -1, got ? PlanesMd5(frame.image).c_str() : "none");
  }
  fclose(f);
  return ktest::Report(true, nullptr);
}

int FramesCommand(const wchar_t* video, const wchar_t* out) {
  LFrameSourceRef source;
  if (!OpenIndexed(video, &source, nullptr)) return ktest::Report(false, L"the indexed source did not open");
  FILE* f = _wfopen(out, L"w");
  if (!f) return ktest::Report(false, L"cannot write the output");
  LVideoFrame frame;
  fprintf(f, "%d\n", source->GetLength());
  while (source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT))
    fprintf(f, "%d %s\n", frame.time, PlanesMd5(frame.image).c_str());
  fclose(f);
  return ktest::Report(true, nullptr);
}

int ConvertCommand(const wchar_t* video, const wchar_t* folder, const wchar_t* out) {
  LVideoOutputSettings settings(L_OUTPUT_MP4, L"VideoOutput");
  LVideoPacketIndex index;
  LIndexOrConvertRequest request;
  request.sourcePath = video;
  request.folder = folder;
  request.settings = &settings;
  request.index = &index;
  LNeverCancel never;
  const LResult result = IndexOrConvertVideo(never, request);
  FILE* f = _wfopen(out, L"w");
  if (!f) return ktest::Report(false, L"cannot write the output");
  fprintf(f, "%d %ls %u\n", int(result), request.mediaPath[0] ? request.mediaPath : L"-", index.Count());
  fclose(f);
  return ktest::Report(true, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc >= 4 && wcscmp(argv[1], L"build") == 0) return BuildCommand(argv[2], argv[3]);
  if (argc >= 4 && wcscmp(argv[1], L"seek") == 0) return SeekCommand(argv[2], argv[3], argc - 4, argv + 4);
  if (argc >= 4 && wcscmp(argv[1], L"frames") == 0) return FramesCommand(argv[2], argv[3]);
  if (argc >= 5 && wcscmp(argv[1], L"convert") == 0) return ConvertCommand(argv[2], argv[3], argv[4]);
  return ktest::Report(false, L"usage: index_probe build|seek|frames|convert ...");
}

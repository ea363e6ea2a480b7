// Authors a small Blu-ray disc for checks by outside tools
// (check_bluray_tools.py): every title clip is encoded through the M2TS
// output (the H.264 encoder program, Blu-ray LPCM, our M2TS writer and its
// clip information), the playlist and the template are added, and the disc
// volume's tree is written out as a folder.
//
//   bluray_probe WORK TEMPLATE DISC
//     title 1 "Moving bar": 2 s of a 30 frames-per-second source with a
//     440 Hz sine and chapters at 0 and 1 s; title 2 "Second": 1.5 s of a
//     24 frames-per-second source, one chapter. Automatic frame rate, wide
//     screen. The volume's files are copied under DISC by their disc paths.
// Prints per title "title N rate R frames F duration D", the volume's files
// as "file PATH", and "ok", or "failed: REASON".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "../KMuxSinks.h"
#include "../KProbeTools.h"
#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "gen/LSettingsStore.h"
#include "media/LBluRayAuthoring.h"
#include "product/LProductServices.h"

namespace {

bool CopyVolume(const LDiscFileNode* node, const std::wstring& target, const std::wstring& discPath) {
  for (const auto& entry : node->children) {
    const LDiscFileNode* child = entry.second;
    const std::wstring to = target + L"\\" + child->name;
    const std::wstring shown = discPath.empty() ? child->name : discPath + L"\\" + child->name;
    if (child->isFolder) {
      CreateDirectoryW(to.c_str(), nullptr);
      printf("folder %ls\n", shown.c_str());
      if (!CopyVolume(child, to, shown)) return false;
    } else {
      printf("file %ls %llu\n", shown.c_str(), static_cast<unsigned long long>(child->size));
      if (!CopyFileW(child->sourcePath.c_str(), to.c_str(), FALSE)) return false;
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 4) {
    printf("failed: usage\n");
    return 2;
  }
  LMemorySettingsStore store;
  LBluRayAuthoring disc;
  disc.mode = 0;
  wcscpy(disc.workFolder, argv[1]);
  wcscpy(disc.templateFolder, argv[2]);
  wcscpy(disc.discName, L"KESTROVA_BD");
  struct Title {
    const wchar_t* name;
    double fps;
    double seconds;
  };
  const Title titles[] = {{L"Moving bar", 30.0, 2.0}, {L"Second", 24.0, 1.5}};
  for (int t = 0; t < 2; ++t) {
    LBluRayTitle& title = disc.GetTitle(t + 1);
    wcscpy(title.name, titles[t].name);
    LDiscClip clip;
    const int32_t frames = int32_t(titles[t].seconds * titles[t].fps + 0.5);
    clip.video = LFrameSourceRef(new ktest::MovingBar(640, 360, titles[t].fps, frames, 24));
    clip.audio = LSampleStreamRef::FromPointer(new ktest::SineStream(48000, 2, int32_t(titles[t].seconds * 48000)));
    clip.chapters.startsMs = t == 0 ? std::vector<int64_t>{0, 1000} : std::vector<int64_t>{0};
    title.clips.push_back(clip);
  }
  ktest::ProbeErrors check;
  if (AuthorBluRay(check, disc, &store) != L_DONE) {
    printf("failed: author: %ls (%ls)\n", check.errors.c_str(), disc.burnText);
    return 1;
  }
  int n = 0;
  for (const auto& title : disc.Titles())
    printf("title %d rate %.5f frames %lld duration %lld\n", ++n, title->frameRate,
           static_cast<long long>(title->frameCount), static_cast<long long>(title->clips[0].durationMs));
  printf("label %ls\n", disc.volume.Label());
  CreateFolderTree(argv[3]);
  if (!CopyVolume(disc.volume.Root(), argv[3], L"")) {
    printf("failed: the volume's files could not be copied\n");
    return 1;
  }
  printf("ok\n");
  return 0;
}

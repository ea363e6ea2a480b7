// Authors a small DVD-Video disc folder through the authoring job for checks
// by outside tools (check_dvd_tools.py): each title set is encoded through
// the DVD output (the MPEG-2 and AC-3 encoders and the VOB writer), scanned,
// its NAV packs updated and described by its information file, and the
// video manager file describes the disc.
//
//   dvd_probe DISC_FOLDER pal|ntsc
//     title set 1: a moving bar of 3 s with a 440 Hz sine, chapters at 0
//     and 1.5 s and a bitmap subtitle from 0.5 s to 2 s; title set 2: 2 s,
//     one chapter.
// Prints per title set "title N frames F chapters C vobus V sectors S ifo I",
// then its VOBU table, a line a record: "vobu N sector S file F offset O
// start T end E cell C", and "ok", or "failed: REASON".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "../KMuxSinks.h"
#include "../KProbeTools.h"
#include "gen/LCancelCheck.h"
#include "gen/LSettingsStore.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "media/LDvdAuthoring.h"
#include "media/LSubtitles.h"
#include "product/LProductServices.h"

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc < 3) {
    printf("failed: usage\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const bool pal = wcscmp(argv[2], L"pal") == 0;
  CreateDirectoryW(folder.c_str(), nullptr);
  LMemorySettingsStore store;
  store.WriteText(L"VideoOutput", L"VOB_PAL", pal ? L"1" : L"0");
  const double fps = pal ? 25.0 : 30000.0 / 1001.0;
  const int width = pal ? 768 : 640, height = pal ? 576 : 480;
  // Title 1's subtitle stream: one bitmap event from 0.5 s to 2 s, a band
  // of colour 1 with a box of colour 2 across the lower part of the frame.
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_INDEX8, 720, height)) {
    printf("failed: picture\n");
    return 1;
  }
  uint8_t* pixels = picture.LockBits();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 720; ++x)
      pixels[size_t(y) * size_t(picture.stride0) + size_t(x)] =
          y < height - 100 || y >= height - 40 ? 0 : (x >= 300 && x < 420 ? 2 : 1);
  auto subtitles = std::make_shared<LSubtitleSource>();
  LSubtitleEvent* event = nullptr;
  if (subtitles->SetTrackCount(1))
    event = AddSubtitleEvent(500, 1500, 0, 0, 0, 0, 0, 0, 0, subtitles->Track(0));
  if (!event) {
    printf("failed: subtitle track\n");
    return 1;
  }
  event->hasImage = 1;
  event->image = &picture;
  LDvdAuthoring disc;
  const int32_t seconds[2] = {3, 2};
  for (int t = 0; t < 2; ++t) {
    LDvdTitleSet& ts = disc.GetTitleSet(t + 1);
    LDiscClip clip;
    const int32_t frames = int32_t(seconds[t] * fps + 0.5);
    clip.video = LFrameSourceRef(new ktest::MovingBar(width, height, fps, frames, 24));
    clip.audio = LSampleStreamRef::FromPointer(new ktest::SineStream(48000, 2, seconds[t] * 48000));
    clip.durationMs = seconds[t] * 1000;
    if (t == 0) {
      clip.chapters.startsMs = {0, 1500};
      clip.subtitles = subtitles;
      clip.subtitleStreams = 1;
    }
    ts.clips.push_back(clip);
  }
  ktest::ProbeErrors check;
  CopyStringBoundedW(folder.c_str(), disc.outputFolder, 260);
  disc.mode = 0;  // author only
  if (AuthorDvd(check, disc, &store) != L_DONE) {
    printf("failed: authoring: %ls (%ls)\n", check.errors.c_str(), disc.burnText);
    return 1;
  }
  for (auto& ts : disc.TitleSets()) {
    printf("title %d frames %lld chapters %d vobus %u sectors %llu ifo %u\n", int(ts->number),
           static_cast<long long>(ts->format.frameCount), int(ts->chapterCount), ts->vobus.valid,
           static_cast<unsigned long long>(ts->vobBytes / L_DVD_SECTOR_BYTES), ts->ifoSectors);
    for (uint32_t i = 0; i < ts->vobus.valid; ++i) {
      const LDvdVobuRecord& r = ts->vobus.records[i];
      printf("vobu %d sector %d file %d offset %lld start %lld end %lld cell %d\n", int(ts->number), int(r.sector),
             int(r.fileNumber), static_cast<long long>(r.fileOffset), static_cast<long long>(r.startTime),
             static_cast<long long>(r.endTime), int(r.cellId));
    }
  }
  printf("ok\n");
  return 0;
}

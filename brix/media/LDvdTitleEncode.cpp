// The encode of a DVD title set: its clips into the title VOBs and its menu
// pages into the menu VOB, through the export's encode job with the DVD
// MPEG-2 output and the VOB writer; then the VOBs are scanned into VOBU
// tables and their NAV packs updated.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "gen/LSettingsStore.h"
#include "gen/LString.h"
#include "media/LConcatStreams.h"
#include "media/LDvdAuthoring.h"
#include "media/LDvdProgramStream.h"
#include "media/LEncodeJob.h"
#include "media/LFfmpegLibrary.h"
#include "media/LProgramStreamWriter.h"
#include "media/LVideoOutputSettings.h"

namespace {

// EncodeVob compares the free space with this only after a run has failed, to choose between the
// disk-full message and the general one. It doesn't stop an encode from starting.
constexpr uint64_t kDvdLowDiskBytes = 100 * 1024;

// The output must have room for 260 characters. swprintf returns a negative value when the joined
// path doesn't fit, so false also covers a path that is too long.
bool EncodeJoinPath(const wchar_t* folder, const wchar_t* name, wchar_t* out260) {
  return swprintf(out260, 260, L"%ls\\%ls", folder, name) > 0;
}

// Reads the NAV packs of the VOB set into the table (growing it to at least
// 6,000 records) and numbers its cells by chapter. False when no file of the
// set could be opened.
bool ScanVobSet(const wchar_t* folder, const wchar_t* mask, uint8_t titleSet, const LChapterList* chapters,
                LDvdVobuTable& table) {
  wchar_t folderSlash[260];
  // This form of UpdateVobNavPacks is handed the folder with its trailing backslash, while the
  // form that takes a progress object gets the folder as it came.
  if (swprintf(folderSlash, 260, L"%ls\\", folder) < 0) return false;
  std::vector<LVobuEntry> entries;
  const bool ok = UpdateVobNavPacks(folderSlash, mask, titleSet, &entries,
                                    chapters && !chapters->startsMs.empty() ? chapters->startsMs.data() : nullptr,
                                    chapters ? uint32_t(chapters->startsMs.size()) : 0);
  // One blank record more than the entries is kept even past the reserve: 7,000 entries give 7,001
  // records. The table is replaced whether or not the scan succeeded, so its old contents are gone
  // on failure too.
  table.records.assign(std::max<size_t>(L_DVD_VOBU_RESERVE, entries.size() + 1), LDvdVobuRecord());
  for (size_t i = 0; i < entries.size(); ++i) {
    const LVobuEntry& e = entries[i];
    LDvdVobuRecord& r = table.records[i];
    r.firstVideoTime = int64_t(e.firstVideoDecodeTime);
    r.startTime = int64_t(e.firstVideoPts);
    r.endTime = int64_t(e.lastVideoPts);
    r.firstAudioOffset = int64_t(e.firstAudioSectorOffset);
    r.firstVideoPack = int64_t(e.firstVideoPosition);
    r.sector = int32_t(e.navSector);
    r.fileOffset = int64_t(e.navPosition);
    for (int k = 0; k < 3; ++k) r.referenceEnd[k] = int32_t(e.referenceEnd[k]);
    // A marker of 0 counts as chapter 1, so no filled record is left without a chapter. The cell
    // takes the same number.
    r.chapter = e.marker ? e.marker : 1;
    r.cellId = r.chapter;
    r.fileNumber = e.partIndex;
    r.size = int32_t(e.sectors);
  }
  // Each VOBU ends where the next begins.
  for (size_t i = 0; i + 1 < entries.size(); ++i) table.records[i].endTime = table.records[i + 1].startTime;
  // Counts the filled records only, not the blank reserve behind them. The last of them has no
  // successor and keeps its last video time as its end.
  table.valid = uint32_t(entries.size());
  return ok;
}

// An empty list is not a failure: a set with menus alone has no clips and must still get past this
// check in EncodeTitleSet.
bool AllSourcesFailed(const std::vector<LDiscClip>& clips) {
  if (clips.empty()) return false;
  for (const LDiscClip& c : clips)
    if (c.video.IsGood()) return false;
  return true;
}

// One frame source and one sound for the clips, one after another; the
// chapter list gets a chapter at 0 and each clip's chapters at its place.
bool BuildClipChain(const std::vector<LDiscClip>& clips, LFrameSourceRef* video, LSampleStreamRef* audio,
                    LChapterList* chapters) {
  chapters->startsMs.assign(1, 0);
  if (clips.empty()) return false;
  int64_t offset = 0;
  bool anyChapters = false;
  for (const LDiscClip& c : clips) {
    for (int64_t t : c.chapters.startsMs) {
      // A start is added only when it lies after the last one, which keeps the list ascending and
      // free of duplicates. A 60,000 ms clip with chapters at 0 and 30,000, then a clip with
      // chapters at 0 and 10,000, gives 0, 30,000, 60,000 and 70,000.
      if (offset + t > chapters->startsMs.back()) chapters->startsMs.push_back(offset + t);
      anyChapters = true;
    }
    // The stated duration wins over the length of the opened source. A failed clip without a
    // duration adds 0, so the chapters of the clips after it are not moved by it.
    const int64_t length = c.durationMs > 0 ? c.durationMs : c.video.IsGood() ? c.video->GetLength() : 0;
    offset += length;
  }
  if (!anyChapters) chapters->startsMs.assign(1, 0);
  // A single good clip is handed on directly; a single failed one still takes the concatenation
  // below, which gets its path.
  if (clips.size() == 1 && clips[0].video.IsGood()) {
    *video = clips[0].video;
    *audio = clips[0].audio;
    return true;
  }
  // Several clips: the concatenation opens a failed clip again by its path.
  std::vector<LConcatItem> items(clips.size());
  for (size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].video.IsGood()) {
      items[i].video = clips[i].video;
      items[i].audio = clips[i].audio;
    } else {
      items[i].SetName(clips[i].path);
    }
    // The items are chained by pointers into the vector, so it is created at full size and must
    // not grow once the links are set.
    if (i + 1 < clips.size()) items[i].next = &items[i + 1];
  }
  LNeverCancel never;
  CreateConcatenatedStreams(items.data(), &never, video, audio, nullptr);
  // Success depends on the video alone; the sound is not checked here.
  return video->IsGood();
}

// 30000/1001 for NTSC. It must stay equal to the rate SetDvdFormat stores, as the NAV update takes
// its rate from here.
double DvdFrameRate(const LVideoOutputSettings& s) { return s.vobPal ? 25.0 : 29.97002997; }

// Leaves the frame count alone; EncodeVob fills that in once its job has succeeded.
void SetDvdFormat(LDvdVideoFormat& f, const LVideoOutputSettings& s) {
  f.width = 720;
  f.height = s.vobPal ? 576 : 480;
  f.frameRate = s.vobPal ? 25.0 : 29.97002997;
  f.wide = s.vobWideScreen;
}

// The title VOBs of a title set, in this process.
LResult EncodeTitleVobs(LDvdTitleSet& ts, LCancelCheck& progress, const wchar_t* folder, const wchar_t* section,
                        LSettingsStore& store, const wchar_t* text) {
  // These settings serve only for the picture format and the frame rate. EncodeVob loads a copy of
  // its own from the same section.
  LVideoOutputSettings s(L_OUTPUT_VOB, section);
  s.Load(L_OUTPUT_VOB, store);
  store.WriteText(section, L"VOB_VOBMask", ts.vobMask);
  SetDvdFormat(ts.format, s);
  ts.vobus.Reset(L_DVD_VOBU_RESERVE);
  LChapterList chapters;
  if (ts.preEncoded) {
    // The VOBs exist already, so nothing is encoded: the scan fills the table from the files, and
    // the NAV update that follows works from that table. The order can't be swapped.
    chapters = ts.chapterList;
    if (!ScanVobSet(folder, ts.vobMask, ts.number, &chapters, ts.vobus)) return L_FAILED;
    if (wcschr(ts.vobMask, L'%')) {
      const LResult u = UpdateVobNavPacks(progress, folder, ts.vobMask, ts.number, ts.vobus, &chapters, DvdFrameRate(s));
      if (u != L_DONE) return u;
    }
  } else {
    LFrameSourceRef video;
    LSampleStreamRef audio;
    if (!BuildClipChain(ts.clips, &video, &audio, &chapters)) {
      progress.ReportError(L"Error encoding video");
      return L_FAILED;
    }
    // The clips can't be empty here, since BuildClipChain returns false for an empty list. Only
    // the first clip's subtitles are passed on.
    const LResult r = EncodeVob(ts.vobus, ts.format, progress, video, audio, folder, ts.vobMask, ts.number, text,
                                section, store, &chapters, ts.clips[0].subtitles.get());
    if (r != L_DONE) return r;
    ts.chapterList = chapters;
  }
  // Held between 1 and 99, the DVD limit for chapters in a title: 120 starts give 99 and an empty
  // list gives 1. The chapter list itself is not shortened.
  ts.chapterCount = uint8_t(std::max<size_t>(1, std::min<size_t>(chapters.startsMs.size(), 99)));
  return L_DONE;
}

}  // namespace

// Runs one encode job to its end and, when the output went out under the VOB mask, reads the
// finished files back to fill the VOBU table. With any other output the table stays as the caller
// passed it. Titles and menus both come through here; the menus pass no chapters.
LResult EncodeVob(LDvdVobuTable& vobus, LDvdVideoFormat& format, LCancelCheck& progress, const LFrameSourceRef& video,
                  const LSampleStreamRef& audio, const wchar_t* folder, const wchar_t* mask, uint8_t titleSet,
                  const wchar_t* text, const wchar_t* section, LSettingsStore& store, const LChapterList* chapters,
                  LSubtitleSource* subtitles) {
  LEncodeJob job;
  job.frameSource = video;
  job.audioStream = audio;
  LVideoOutputSettings s(L_OUTPUT_VOB, section);
  s.Load(L_OUTPUT_VOB, store);
  // These overrides must come after Load, which would otherwise put the stored values back.
  s.resize = false;
  s.changeFrameRate = false;
  s.vobNumber = titleSet;
  CopyStringBoundedW(mask ? mask : L"", s.vobMask, 260);
  const bool ownPath = s.vobVideoCodec == L_CODEC_MPEG2 && s.vobMask[0];
  wchar_t path[260];
  if (ownPath) {
    wchar_t name[260];
    if (!FormatVobName(s.vobMask, titleSet, 1, name) || !EncodeJoinPath(folder, name, path)) {
      progress.ReportError(L"Error encoding video");
      return L_FAILED;
    }
  } else {
    // A name of its own in the folder that no file has yet.
    for (uint32_t k = GetTickCount() % 100000;; ++k) {
      wchar_t name[40];
      // The remainder keeps the number at five digits and makes the search wrap: after
      // dvd99999.vob it tries dvd00000.vob.
      swprintf(name, 40, L"dvd%05u.vob", k % 100000);
      if (!EncodeJoinPath(folder, name, path)) return L_FAILED;
      if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) break;
    }
  }
  if (!job.OpenOutput(progress, path, s, nullptr, subtitles)) return L_FAILED;
  progress.SetProgress(0);
  const LResult r = job.Run(progress, text);
  // Leaves before the error report, so a cancelled encode shows no failure message.
  if (r == L_CANCELLED) return L_CANCELLED;
  if (r != L_DONE) {
    ULARGE_INTEGER freeBytes = {};
    // If the free space can't be read, the general message is used instead of blaming the disk.
    const bool known = GetDiskFreeSpaceExW(folder, &freeBytes, nullptr, nullptr);
    progress.ReportError(known && freeBytes.QuadPart < kDvdLowDiskBytes ? L"Insufficient free space to encode video"
                                                                        : L"Error encoding video");
    return L_FAILED;
  }
  if (ownPath) {
    if (!ScanVobSet(folder, s.vobMask, titleSet, chapters, vobus)) {
      progress.ReportError(L"Error encoding video");
      return L_FAILED;
    }
    // This second pass needs the table that ScanVobSet has just filled, and runs only for masks
    // with a number placeholder.
    if (wcschr(s.vobMask, L'%')) {
      const LResult u = UpdateVobNavPacks(progress, folder, s.vobMask, titleSet, vobus, chapters, DvdFrameRate(s));
      if (u != L_DONE) return u;
    }
  }
  format.frameCount = job.framesWritten;
  return L_DONE;
}

// Rewrites the NAV pack of each VOBU in place, so the file keeps its length and the recorded
// offsets stay valid. The start times in ts.menus must be set before the call, because they decide
// which menu's buttons a VOBU gets. A cancel or a failed write leaves the packs done so far
// changed.
LResult UpdateMenuVob(LCancelCheck& progress, const wchar_t* folder, const wchar_t* mask, uint8_t titleSet,
                      LDvdVobuTable& vobus, LDvdTitleSet& ts, int32_t layoutWidth) {
  progress.SetText(L"Updating Menu VOB", 1);
  progress.SetProgress(0);
  wchar_t name[260], path[260];
  if (!FormatVobName(mask, titleSet, 0, name) || !EncodeJoinPath(folder, name, path)) return L_FAILED;
  LFile file = LFile::OpenReadWrite(path);
  if (!file.IsOpen()) return L_FAILED;
  const uint32_t n = std::min<uint32_t>(vobus.valid, uint32_t(vobus.records.size()));
  size_t menu = 0;
  int64_t elapsedMs = 0;
  // NAV pack numbers are big-endian: 90,000 is stored as 00 01 5F 90.
  auto put32 = [](uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
  };
  // The menu index only moves forward, by the time played so far. With menus starting at 0, 5,000
  // and 6,000 ms, a VOBU reached at 5,200 ms gets the buttons of the second.
  for (uint32_t i = 0; i < n; ++i) {
    if (progress.IsCancelled()) return L_CANCELLED;
    const LDvdVobuRecord& r = vobus.records[i];
    uint8_t pack[L_PS_PACK_BYTES];
    uint32_t pciAt = 0, dsiAt = 0;
    if (!file.SeekTo(uint64_t(r.fileOffset)) || file.Read(pack, L_PS_PACK_BYTES) != L_PS_PACK_BYTES ||
        !ParseDvdNavPack(pack, L_PS_PACK_BYTES, &pciAt, &dsiAt))
      continue;
    uint8_t* pci = pack + pciAt;
    uint8_t* dsi = pack + dsiAt;
    put32(dsi + 0x1A2, 0);
    dsi[0x18] = 0;
    dsi[0x19] = 1;
    // The same start and end go into the PCI below, so that both halves of the pack agree.
    put32(dsi + 0x2C, uint32_t(r.startTime));
    put32(dsi + 0x30, uint32_t(r.endTime));
    while (menu + 1 < ts.menus.size() && elapsedMs >= ts.menus[menu + 1].startMs) ++menu;
    if (menu >= ts.menus.size() && !ts.menus.empty()) return L_FAILED;
    if (!ts.menus.empty() && !ts.menus[menu].buttons.empty())
      WriteDvdHighlight(pci, ts.menus[menu], uint32_t(r.startTime), layoutWidth);
    put32(pci + 0x0C, uint32_t(r.startTime));
    put32(pci + 0x10, uint32_t(r.endTime));
    // The read moved the file position past the pack, so it has to be set back before writing.
    if (!file.SeekTo(uint64_t(r.fileOffset)) || file.Write(pack, L_PS_PACK_BYTES) != L_PS_PACK_BYTES) return L_FAILED;
    // The times tick at 90 kHz, so 45,000 ticks add 500 ms.
    elapsedMs += (r.endTime - r.startTime) / 90;
    progress.SetProgress(double(i + 1) / double(n));
  }
  return L_DONE;
}

// Encodes the titles first and then joins the pages of all menus into one menu VOB, which is
// patched afterwards. Either half may be absent: without clips the title part is skipped, and
// without pages the work ends after it.
LResult EncodeTitleSet(LDvdTitleSet& ts, LCancelCheck& progress, const wchar_t* folder, const wchar_t* section,
                       LSettingsStore& store) {
  store.WriteInt(section, L"VOB_VOBNumber", ts.number);
  wchar_t text[260];
  if (ts.number == 0)
    CopyStringBoundedW(L"Encoding Root Title", text, 260);
  else
    swprintf(text, 260, L"Encoding Title %d", int(ts.number));
  progress.SetText(text, 0);
  progress.SetProgress(0);

  // Titles whose every source failed here would go to a child process, which
  // this program does not provide.
  if (!ts.preEncoded && AllSourcesFailed(ts.clips)) {
    progress.ReportError(L"Error encoding video");
    return L_FAILED;
  }
  if (!ts.clips.empty() || ts.preEncoded) {
    const LResult r = EncodeTitleVobs(ts, progress, folder, section, store, text);
    if (r != L_DONE) return r;
  }
  ts.vobBytes = ts.GetVobBytes(folder);

  LDvdMenu work;
  if (!wcschr(ts.vobMask, L'%')) CopyStringBoundedW(ts.vobMask, work.vobMask, 260);
  // The menus must come before the launchers: the start times below are found by counting pages
  // from the front of this joined list.
  for (auto* list : {&ts.menus, &ts.launchers})
    for (const LDvdMenu& m : *list)
      for (const LDiscClip& page : m.pages) work.pages.push_back(page);
  if (work.pages.empty()) return L_DONE;
  if (ts.number == 0)
    CopyStringBoundedW(L"Encoding Root Title Menus", text, 260);
  else
    swprintf(text, 260, L"Encoding Title %d Menus", int(ts.number));
  progress.SetText(text, 0);
  progress.SetProgress(0);
  if (AllSourcesFailed(work.pages)) {
    progress.ReportError(L"Error encoding video");
    return L_FAILED;
  }
  LFrameSourceRef video;
  LSampleStreamRef audio;
  LChapterList pages;
  BuildClipChain(work.pages, &video, &audio, &pages);
  LVideoOutputSettings s(L_OUTPUT_VOB, section);
  s.Load(L_OUTPUT_VOB, store);
  SetDvdFormat(work.format, s);
  store.WriteText(section, L"VOB_VOBMask", work.vobMask);
  work.vobus.Reset(L_DVD_VOBU_RESERVE);
  const LResult r = EncodeVob(work.vobus, work.format, progress, video, audio, folder, work.vobMask, ts.number, text,
                              section, store, nullptr);
  if (r != L_DONE) return r;
  work.vobBytes = work.GetMenuVobBytes(folder, ts.number);
  // Each menu starts at its first page, or a second after the menu before.
  int64_t start = 0, clipStart = 0;
  // Runs on through the joined list across the menus. A first menu with two pages of 5,000 ms puts
  // the second menu at 10,000 ms.
  size_t page = 0;
  for (size_t i = 0; i < ts.menus.size(); ++i) {
    if (page < work.pages.size()) {
      start = clipStart;
      for (size_t k = 0; k < ts.menus[i].pages.size() && page < work.pages.size(); ++k, ++page)
        clipStart += work.pages[page].durationMs > 0 ? work.pages[page].durationMs
                     : work.pages[page].video.IsGood() ? work.pages[page].video->GetLength()
                                                        : 0;
    } else {
      start += 1000;
    }
    ts.menus[i].startMs = start;
  }
  const LResult u = UpdateMenuVob(progress, folder, work.vobMask, ts.number, work.vobus, ts,
                                  DvdMenuLayoutWidth(s.vobPal, s.vobWideScreen));
  if (u != L_DONE) return u;
  if (!ts.menus.empty()) {
    LDvdMenu& first = ts.menus[0];
    // All menus share one VOB, and only the first menu carries its tables, size and format.
    first.vobus = work.vobus;
    first.vobBytes = work.vobBytes;
    first.format = work.format;
  }
  // A set of menus alone then describes its menu VOB as its own; a set
  // with titles keeps the tables of its title VOBs.
  if (!ts.menus.empty() && ts.clips.empty() && !ts.preEncoded) {
    // One record stands for the whole menu VOB: the first VOBU's sector and chapter, with the size
    // of the entire file in sectors. A VOB of 1,048,576 bytes gives 512.
    LDvdVobuRecord only = work.vobus.valid ? work.vobus.records[0] : LDvdVobuRecord();
    only.size = int32_t(work.vobBytes / L_DVD_SECTOR_BYTES);
    ts.vobus.records.assign(2, LDvdVobuRecord());
    ts.vobus.records[0].sector = only.sector;
    ts.vobus.records[0].chapter = only.chapter ? only.chapter : 1;
    ts.vobus.records[0].size = only.size;
    ts.vobus.CountValid();
    ts.vobBytes = work.vobBytes;
  }
  return L_DONE;
}

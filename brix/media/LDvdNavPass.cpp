// The NAV pack update pass: once a title's or menu's VOB files are complete
// and scanned into a VOBU table, every NAV pack is rewritten from the
// table: sector addresses across the split files, VOBU end addresses, the
// search pointers forward and backward in time, cell numbers and elapsed
// times by chapter, and the VOB's start and end times.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "gen/LFile.h"
#include "media/LDvdAuthoring.h"
#include "media/LDvdProgramStream.h"
#include "media/LProgramStreamWriter.h"

namespace {

// PCI offsets.
constexpr uint32_t kNavPciLbn = 0x00;
constexpr uint32_t kNavPciStart = 0x0C;
constexpr uint32_t kNavPciEnd = 0x10;
constexpr uint32_t kNavPciSequenceEnd = 0x14;
constexpr uint32_t kNavPciElapsed = 0x18;
constexpr uint32_t kNavPciHighlightStart = 0x62;
// DSI offsets.
constexpr uint32_t kNavDsiLbn = 0x04;
constexpr uint32_t kNavDsiEndAddress = 0x08;
constexpr uint32_t kNavDsiReferenceEnds = 0x0C;
constexpr uint32_t kNavDsiVobId = 0x18;
constexpr uint32_t kNavDsiCellId = 0x1B;
constexpr uint32_t kNavDsiElapsed = 0x1C;
constexpr uint32_t kNavDsiVobStart = 0x2C;
constexpr uint32_t kNavDsiVobEnd = 0x30;
constexpr uint32_t kNavDsiNextVideo = 0xEA;
constexpr uint32_t kNavDsiForward = 0xEE;  // FWDI 240 down to FWDI 1
constexpr uint32_t kNavDsiNextVobu = 0x13A;
constexpr uint32_t kNavDsiPreviousVobu = 0x13E;
constexpr uint32_t kNavDsiBackward = 0x142;  // BWDI 1 up to BWDI 240
constexpr uint32_t kNavDsiPreviousVideo = 0x18E;
constexpr uint32_t kNavDsiAudioSync = 0x192;     // 8 x 16 bits
constexpr uint32_t kNavDsiSubpictureSync = 0x1A2;  // 32 x 32 bits
constexpr uint32_t kNavDsiBytesUsed = kNavDsiSubpictureSync + 32 * 4;
// The PCI bytes the highlight information reaches (36 buttons).
constexpr uint32_t kNavPciBytesUsed = 0x8E + 36 * 18;

constexpr uint32_t kNavNone = 0x3FFFFFFF;
constexpr uint32_t kNavEndOfCell = 0xBFFFFFFF;
constexpr uint32_t kNavDistanceFlag = 0x80000000u;
constexpr uint16_t kNavNoAudio = 0x3FFF;

// The search times in seconds, from the farthest forward entry (FWDI 240)
// to the nearest (FWDI 1); backward entries take them in the other order.
const double kNavSearchSeconds[19] = {120, 60, 30, 10, 7.5, 7, 6.5, 6, 5.5, 5, 4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 0.5};

void NavPut16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void NavPut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

bool NavIsPal(double frameRate) { return frameRate == 25.0; }

// The VOBU that lies k entries ahead when the search jumps T seconds, one
// GOP (15 frames PAL, 18 NTSC) a VOBU.
size_t NavSearchIndex(double seconds, double frameRate) {
  return NavIsPal(frameRate) ? size_t(seconds * 25 / 15) : size_t(seconds * 29.97 / 18);
}

bool NavStartsChapter(const LChapterList* chapters, size_t index, int64_t startTime) {
  return chapters && index < chapters->startsMs.size() && startTime >= chapters->startsMs[index] * 90;
}

}  // namespace

bool ParseDvdNavPack(const uint8_t* pack, size_t size, uint32_t* pci, uint32_t* dsi) {
  if (size != L_PS_PACK_BYTES) return false;
  auto code = [pack](uint32_t at) {
    return uint32_t(pack[at]) << 24 | uint32_t(pack[at + 1]) << 16 | uint32_t(pack[at + 2]) << 8 | pack[at + 3];
  };
  if (code(0) != 0x000001BA || (pack[4] & 0xC0) != 0x40) return false;
  uint32_t at = L_PS_PACK_HEADER_BYTES + (pack[13] & 7);
  // An optional system header, then the two private-stream-2 packets.
  if (at + 6 <= size && code(at) == 0x000001BB) at += 6 + (uint32_t(pack[at + 4]) << 8 | pack[at + 5]);
  uint32_t found[2] = {};
  for (int sub = 0; sub < 2; ++sub) {
    if (at + 7 > size || code(at) != 0x000001BF) return false;
    const uint32_t length = uint32_t(pack[at + 4]) << 8 | pack[at + 5];
    if (length < 1 || at + 6 + length > size || pack[at + 6] != sub) return false;
    const uint32_t needed = sub == 0 ? kNavPciBytesUsed : kNavDsiBytesUsed;
    if (length - 1 < needed) return false;
    found[sub] = at + 7;
    at += 6 + length;
  }
  *pci = found[0];
  *dsi = found[1];
  return true;
}

void WriteDvdNavPack(uint8_t* pci, uint8_t* dsi, const LDvdNavPlace& place) {
  const LDvdVobuTable& t = *place.vobus;
  const uint32_t n = place.count;
  const uint32_t i = place.index;
  const LDvdVobuRecord& r = t.records[i];
  const uint32_t sector = uint32_t(r.sector);
  const uint32_t elapsed = MakeDvdTimeCode(place.elapsedMs, place.frameRate);
  const bool last = i + 1 == n;

  NavPut32(pci + kNavPciLbn, sector);
  NavPut32(pci + kNavPciElapsed, elapsed);
  NavPut32(pci + kNavPciStart, uint32_t(r.startTime));
  NavPut32(pci + kNavPciEnd, uint32_t(r.endTime));
  NavPut32(pci + kNavPciSequenceEnd, last ? uint32_t(r.endTime) : 0);
  NavPut32(pci + kNavPciHighlightStart, uint32_t(r.startTime));

  NavPut32(dsi + kNavDsiLbn, sector);
  for (int k = 0; k < 3; ++k) NavPut32(dsi + kNavDsiReferenceEnds + 4 * k, uint32_t(r.referenceEnd[k]));
  // Every cell of the title's PGC lies in VOB 1 (the cell tables of the
  // information file say so); the cell number counts the chapters.
  NavPut16(dsi + kNavDsiVobId, 1);
  dsi[kNavDsiCellId] = place.cell;
  NavPut32(dsi + kNavDsiElapsed, elapsed);
  NavPut32(dsi + kNavDsiVobStart, uint32_t(place.vobStart));
  NavPut32(dsi + kNavDsiVobEnd, uint32_t(place.vobEnd));
  memset(dsi + kNavDsiAudioSync, 0, kNavDsiBytesUsed - kNavDsiAudioSync);
  uint16_t audioSync = kNavNoAudio;

  for (uint32_t k = 0; k < 19; ++k) {
    NavPut32(dsi + kNavDsiForward + 4 * k, kNavNone);
    NavPut32(dsi + kNavDsiBackward + 4 * k, kNavNone);
  }
  NavPut32(dsi + kNavDsiNextVobu, kNavNone);
  NavPut32(dsi + kNavDsiNextVideo, kNavEndOfCell);

  const size_t limit = NavIsPal(place.frameRate) ? 200 : 199;
  const LChapterList* chapters = place.chapters;
  if (last) {
    const uint64_t totalSectors = place.vobBytes / L_DVD_SECTOR_BYTES;
    NavPut32(dsi + kNavDsiEndAddress, totalSectors > sector ? uint32_t(totalSectors - sector - 1) : 0);
  } else {
    const LDvdVobuRecord& next = t.records[i + 1];
    const uint32_t d = uint32_t(next.sector) - sector;
    NavPut32(dsi + kNavDsiEndAddress, d - 1);
    NavPut32(dsi + kNavDsiNextVobu, d | kNavDistanceFlag);
    if (NavStartsChapter(chapters, place.cell, next.startTime)) {
      // The last VOBU of its cell.
      NavPut32(dsi + kNavDsiNextVobu, kNavEndOfCell);
      NavPut32(dsi + kNavDsiNextVideo, kNavEndOfCell);
    } else {
      // The following VOBUs of the same cell.
      std::vector<uint32_t> ahead;
      uint32_t nextVideo = 0;
      for (uint32_t j = i + 1; j < n && ahead.size() < limit; ++j) {
        const LDvdVobuRecord& w = t.records[j];
        if (NavStartsChapter(chapters, place.cell, w.startTime)) break;
        const uint32_t distance = uint32_t(w.sector) - sector;
        ahead.push_back(distance);
        if (!nextVideo && w.firstVideoPack) nextVideo = distance | kNavDistanceFlag;
        if (audioSync == kNavNoAudio && w.firstAudioOffset && r.firstAudioOffset)
          audioSync = uint16_t(std::min<int64_t>(r.firstAudioOffset, kNavNoAudio - 1));
      }
      if (nextVideo) {
        NavPut32(dsi + kNavDsiNextVideo, nextVideo);
        for (uint32_t k = 0; k < 19; ++k) {
          const size_t at = NavSearchIndex(kNavSearchSeconds[k], place.frameRate);
          if (at < ahead.size()) NavPut32(dsi + kNavDsiForward + 4 * k, ahead[at] | kNavDistanceFlag);
        }
      }
    }
  }
  NavPut16(dsi + kNavDsiAudioSync, audioSync);

  if (i == 0) {
    NavPut32(dsi + kNavDsiPreviousVideo, kNavEndOfCell);
    NavPut32(dsi + kNavDsiPreviousVobu, kNavNone);
  } else {
    const uint32_t d = sector - uint32_t(t.records[i - 1].sector);
    NavPut32(dsi + kNavDsiPreviousVideo, d | kNavDistanceFlag);
    NavPut32(dsi + kNavDsiPreviousVobu, d | kNavDistanceFlag);
    // The earlier VOBUs of the same cell.
    std::vector<uint32_t> behind;
    const bool cellStart = place.cell >= 1 && chapters && size_t(place.cell - 1) < chapters->startsMs.size();
    const int64_t cellTime = cellStart ? chapters->startsMs[place.cell - 1] * 90 : INT64_MIN;
    for (uint32_t j = i; j-- > 0 && behind.size() < limit;) {
      const LDvdVobuRecord& w = t.records[j];
      if (cellStart && w.startTime < cellTime) break;
      behind.push_back(sector - uint32_t(w.sector));
    }
    for (uint32_t k = 0; k < 19; ++k) {
      const size_t at = NavSearchIndex(kNavSearchSeconds[18 - k], place.frameRate);
      if (at < behind.size()) NavPut32(dsi + kNavDsiBackward + 4 * k, behind[at] | kNavDistanceFlag);
    }
  }
}

LResult UpdateVobNavPacks(LCancelCheck& progress, const wchar_t* folder, const wchar_t* mask, uint8_t titleSet,
                          LDvdVobuTable& t, const LChapterList* chapters, double frameRate) {
  progress.SetText(L"Updating VOB NAV Packs", 1);
  progress.SetProgress(0);
  const uint32_t n = std::min<uint32_t>(t.valid, uint32_t(t.records.size()));
  if (n == 0) return L_DONE;
  for (uint32_t i = 0; i + 1 < n; ++i) t.records[i].endTime = t.records[i + 1].startTime;

  LDvdNavPlace place;
  place.vobus = &t;
  place.count = n;
  place.chapters = chapters;
  place.frameRate = frameRate;
  place.vobStart = t.records[0].startTime;
  place.vobEnd = t.records[n - 1].endTime;
  place.cell = 1;
  place.elapsedMs = 0;

  const bool numbered = wcschr(mask, L'%') != nullptr;
  LFile file;
  uint8_t openNumber = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (progress.IsCancelled()) return L_CANCELLED;
    LDvdVobuRecord& r = t.records[i];
    if (!file.IsOpen() || r.fileNumber != openNumber) {
      file.Close();
      wchar_t name[260], path[260];
      if (numbered) {
        if (!FormatVobName(mask, titleSet, r.fileNumber, name)) return L_FAILED;
      } else if (wcslen(mask) < 260) {
        wcscpy(name, mask);
      } else {
        return L_FAILED;
      }
      const int length = swprintf(path, 260, L"%ls\\%ls", folder, name);
      if (length <= 0 || length >= 260) return L_FAILED;
      // A file of the set that is missing is a lost part of the title, not
      // an empty one: the pass fails rather than making it.
      const HANDLE handle = CreateFileRetry(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 1000);
      if (handle == INVALID_HANDLE_VALUE) return L_FAILED;
      file.Attach(handle);
      openNumber = r.fileNumber;
      place.vobBytes += file.GetSize();
    }
    if (NavStartsChapter(chapters, place.cell, r.startTime)) {
      place.elapsedMs = 0;
      ++place.cell;
    }
    r.cellId = place.cell;
    place.index = i;
    uint8_t pack[L_PS_PACK_BYTES];
    uint32_t pci = 0, dsi = 0;
    // A position that holds no readable NAV pack is left as it is.
    if (file.SeekTo(uint64_t(r.fileOffset)) && file.Read(pack, L_PS_PACK_BYTES) == L_PS_PACK_BYTES &&
        ParseDvdNavPack(pack, L_PS_PACK_BYTES, &pci, &dsi)) {
      WriteDvdNavPack(pack + pci, pack + dsi, place);
      if (!file.SeekTo(uint64_t(r.fileOffset)) || file.Write(pack, L_PS_PACK_BYTES) != L_PS_PACK_BYTES)
        return L_FAILED;
    }
    place.elapsedMs += (r.endTime - r.startTime) / 90;
    progress.SetProgress(double(i + 1) / double(n));
  }
  return L_DONE;
}

// The video manager file "VIDEO_TS.IFO": the first-play PGC, one title
// search pointer per title set, the video manager's menus and title
// launchers, and the attributes of every title set. It is written right
// after the VOBs are encoded and patched with the title sets' start
// sectors once their information files are written.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "gen/LFile.h"
#include "media/LDvdAuthoring.h"
#include "LDvdIfoBytes.h"

namespace {

// VMGI_MAT offsets.
constexpr size_t kVmgLastSector = 0x0C;
constexpr size_t kVmgiLastSector = 0x1C;
constexpr size_t kVmgiEnd = 0x80;
constexpr size_t kVmgFirstPlay = 0x84;
constexpr size_t kVmgMenuVobs = 0xC0;
constexpr size_t kVmgTitleSearch = 0xC4;
constexpr size_t kVmgMenuPgciUt = 0xC8;
constexpr size_t kVmgTitleSetAttributes = 0xD0;
constexpr size_t kVmgMenuCellAddresses = 0xD8;
constexpr size_t kVmgMenuVobuAddresses = 0xDC;
constexpr size_t kVmgFirstPlayPgc = 0x400;
// One title set's entry of VTS_ATRT: end address, category, attributes.
constexpr uint32_t kVmgAttributeEntryBytes = 8 + L_DVD_VTS_ATTRIBUTE_BYTES;
constexpr uint64_t kVmgLargestVmgSectors = 256;

uint64_t VmgRootMenuVobBytes(const LDvdTitleSet& root) {
  uint64_t bytes = 0;
  for (const LDvdMenu& m : root.menus) bytes += m.vobBytes;
  return bytes;
}

// The root has a menu VOB only when its menus were encoded.
bool VmgRootHasMenuVob(const LDvdTitleSet& root) {
  return !root.menus.empty() && VmgRootMenuVobBytes(root) > 0 && root.menus[0].vobus.valid > 0;
}

bool VmgVmgPath(const wchar_t* folder, const wchar_t* name, wchar_t* out260) {
  const int n = swprintf(out260, 260, L"%ls\\%ls", folder, name);
  return n > 0 && n < 260;
}

}  // namespace

std::vector<uint8_t> BuildVmgIfo(LDvdAuthoring& a) {
  LDvdTitleSet& root = a.GetMainMenu();
  auto& sets = a.TitleSets();
  std::vector<uint8_t> b(kVmgFirstPlayPgc, 0);
  memcpy(&b[0], "DVDVIDEO-VMG", 12);
  IfoPut16(b, 0x20, 0x0011);
  IfoPut16(b, 0x26, 1);  // volumes
  IfoPut16(b, 0x28, 1);  // this volume
  b[0x2A] = 1;           // side
  IfoPut16(b, 0x3E, uint32_t(sets.size()));
  memcpy(&b[0x40], L_DVD_PROVIDER, sizeof(L_DVD_PROVIDER) - 1);
  IfoPut32(b, kVmgFirstPlay, kVmgFirstPlayPgc);
  IfoPut32(b, kVmgTitleSearch, 1);
  if (!root.menus.empty() && root.menus[0].format.frameCount > 0) {
    const LDvdMenu& m = root.menus[0];
    const LDvdVideoFormat& f = m.format;
    IfoPut16(b, 0x100, DvdVideoAttributes(f.width ? f.width : 720, f.height ? f.height : 480, f.frameRate, f.wide));
    IfoPut16(b, 0x102, 1);
    DvdAudioAttributes(&b[0x104]);
    IfoPut16(b, 0x154, uint32_t(std::max(0, std::min(m.subpictureStreams, 1))));
  }

  // The first play: commands only, with the 30-frame rate bits.
  AppendDvdPgc(b, root.commands, {}, nullptr, 0, 1, true, 30.0);
  IfoPut32(b, kVmgiEnd, uint32_t(b.size() - 1));

  const uint32_t srpt = IfoAlign(b);
  IfoAppend16(b, uint32_t(sets.size()));
  IfoAppend16(b, 0);
  IfoAppend32(b, uint32_t(12 * sets.size() + 7));
  for (auto& ts : sets) {
    b.push_back(0x3C);  // title type: one sequential PGC, commands allowed
    b.push_back(1);     // angles
    IfoAppend16(b, std::max<uint32_t>(ts->chapterCount, 1));
    IfoAppend16(b, 0);  // parental mask
    b.push_back(ts->number);
    b.push_back(1);  // the title set's only title
    ts->titleSearchPosition = uint32_t(b.size() - 8);
    IfoAppend32(b, 0);  // start sector, patched by FinishVmg
  }

  uint32_t pgciUt = IfoAlign(b);
  if (!AppendDvdMenuPgcUnits(b, root.menus, &root.launchers, root.hasAudio)) pgciUt = 0;

  const uint32_t atrt = IfoAlign(b);
  const uint32_t n = uint32_t(sets.size());
  IfoAppend16(b, n);
  IfoAppend16(b, 0);
  IfoAppend32(b, (kVmgAttributeEntryBytes + 4) * n + 7);
  for (uint32_t i = 0; i < n; ++i) IfoAppend32(b, 4 * n + 8 + kVmgAttributeEntryBytes * i);
  for (auto& ts : sets) {
    IfoAppend32(b, kVmgAttributeEntryBytes - 1);
    IfoAppend32(b, 0);  // category
    const size_t at = b.size();
    b.resize(at + L_DVD_VTS_ATTRIBUTE_BYTES, 0);
    FillDvdVtsAttributes(&b[at], *ts, 28, true);
  }

  uint32_t menuCadt = 0, menuAdmap = 0;
  const bool menuVob = VmgRootHasMenuVob(root);
  if (menuVob) {
    const LDvdMenu& first = root.menus[0];
    menuCadt = IfoAlign(b);
    AppendDvdCellAddresses(b, BuildDvdTitleCells(first.vobus, VmgRootMenuVobBytes(root)));
    menuAdmap = IfoAlign(b);
    AppendDvdVobuAddresses(b, first.vobus);
  }
  const uint32_t w = IfoAlign(b);
  root.ifoSectors = w;
  const uint32_t menuSectors = menuVob ? IfoSectors(VmgRootMenuVobBytes(root)) : 0;
  IfoPut32(b, kVmgLastSector, menuSectors + 2 * w - 1);
  IfoPut32(b, kVmgiLastSector, w - 1);
  IfoPut32(b, kVmgMenuVobs, menuVob ? w : 0);
  IfoPut32(b, kVmgTitleSearch, srpt);
  IfoPut32(b, kVmgMenuPgciUt, pgciUt);
  IfoPut32(b, kVmgTitleSetAttributes, atrt);
  IfoPut32(b, kVmgMenuCellAddresses, menuCadt);
  IfoPut32(b, kVmgMenuVobuAddresses, menuAdmap);
  return b;
}

bool PatchVmgTitleStarts(std::vector<uint8_t>& b, LDvdAuthoring& a) {
  LDvdTitleSet& root = a.GetMainMenu();
  const uint32_t w = root.ifoSectors;
  const uint32_t menuSectors = VmgRootHasMenuVob(root) ? IfoSectors(VmgRootMenuVobBytes(root)) : 0;
  uint32_t s = menuSectors + w;
  if (s > w) {
    if (b.size() < kVmgMenuVobs + 4) return false;
    IfoPut32(b, kVmgMenuVobs, w);
  }
  s += w;
  for (auto& ts : a.TitleSets()) {
    const size_t at = size_t(ts->titleSearchPosition) + 8;
    if (ts->titleSearchPosition == 0 || at + 4 > b.size()) return false;
    IfoPut32(b, at, s);
    s += IfoSectors(ts->vobBytes) + 2 * ts->ifoSectors;
    if (!ts->menus.empty()) s += IfoSectors(ts->menus[0].vobBytes);
  }
  return true;
}

LResult LDvdAuthoring::WriteVmgIfo(LCancelCheck&, const wchar_t* folder) {
  wchar_t path[260];
  if (!VmgVmgPath(folder, L"VIDEO_TS.IFO", path)) return L_FAILED;
  return WriteDvdIfoFile(path, BuildVmgIfo(*this)) ? L_DONE : L_FAILED;
}

bool LDvdAuthoring::FinishVmg(const wchar_t* folder) {
  wchar_t path[260], backup[260];
  if (!VmgVmgPath(folder, L"VIDEO_TS.IFO", path) || !VmgVmgPath(folder, L"VIDEO_TS.BUP", backup)) return false;
  bool patched = false;
  LFile file = LFile::InitOpenReadWriteWithRetry(path);
  if (file.IsOpen()) {
    const uint64_t size = file.GetSize();
    // The file is the image written a moment ago: a few dozen sectors at
    // most, even for 99 title sets.
    if (size > 0 && size <= kVmgLargestVmgSectors * L_DVD_SECTOR_BYTES) {
      std::vector<uint8_t> image(size_t(size), 0);
      patched = file.SeekTo(0) && file.ReadExactly(image.data(), uint32_t(size)) &&
                PatchVmgTitleStarts(image, *this) && file.SeekTo(0) &&
                file.Write(image.data(), uint32_t(image.size())) == image.size();
    }
    file.Close();
  }
  // Without its start sectors the manager file sends every title to sector
  // 0: the caller fails the job instead of leaving such a disc.
  const bool copied = CopyFileRetry(1000, path, backup);
  return patched && copied;
}

// The title-set information file "VTS_%.2d_0.IFO": one title of one program
// chain whose programs and cells are its chapters, the title set's menus in
// the menu PGC unit table, cell address tables, the time map and the VOBU
// address maps. The file is assembled in memory and written in one go.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "gen/LFile.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "media/LDvdAuthoring.h"
#include "LDvdIfoBytes.h"

namespace {

// Keeps the last two decimal digits, one a nibble: 59 gives 0x59 and 123 gives 0x23.
uint32_t IfoBcd(uint32_t v) { return ((v / 10) % 10) << 4 | (v % 10); }

// A record without a cell id falls back to its chapter. The number only shows where a cell
// changes, as the cells written are renumbered from 1.
uint8_t CellNumberOf(const LDvdVobuRecord& r) { return r.cellId ? r.cellId : r.chapter; }

// Takes the smaller of the stated count and the records held, so loops over the result stay inside
// the vector.
uint32_t ValidRecords(const LDvdVobuTable& t) { return std::min<uint32_t>(t.valid, uint32_t(t.records.size())); }

// The cell address table over cells: one 12-byte entry a cell.
void AppendCellAddressesImpl(std::vector<uint8_t>& b, const std::vector<LDvdCell>& cells) {
  const size_t start = b.size();
  IfoAppend16(b, 1);
  IfoAppend16(b, 0);
  IfoAppend32(b, 0);
  for (const LDvdCell& c : cells) {
    IfoAppend16(b, 1);
    b.push_back(c.cellId);
    b.push_back(0);
    IfoAppend32(b, c.firstVobuSector);
    IfoAppend32(b, c.lastSector);
  }
  // End addresses count from the table's own start and name its last byte: two cells make 8 + 24 =
  // 32 bytes, so 31 is stored.
  IfoPut32(b, start + 4, uint32_t(b.size() - start - 1));
}

void AppendVobuAddressesImpl(std::vector<uint8_t>& b, const LDvdVobuTable& t) {
  const uint32_t n = ValidRecords(t);
  // The end address includes its own four bytes: three VOBUs make a 16-byte table ending at byte
  // 15.
  IfoAppend32(b, 4 * n + 3);
  for (uint32_t i = 0; i < n; ++i) IfoAppend32(b, uint32_t(t.records[i].sector));
}

// The time map: an entry for every whole second, pointing at the VOBU that
// holds it.
void AppendTimeMap(std::vector<uint8_t>& b, const LDvdVobuTable& t) {
  const size_t start = b.size();
  IfoAppend16(b, 1);
  IfoAppend16(b, 0);
  IfoAppend32(b, 0);
  // The single map starts right after the 8-byte header and this one 4-byte offset.
  IfoAppend32(b, 12);
  b.push_back(1);
  b.push_back(0);
  const size_t countAt = b.size();
  IfoAppend16(b, 0);
  const uint32_t n = ValidRecords(t);
  uint32_t entries = 0;
  uint32_t next = 1;
  // Starts at 1 because the start of VOBU i shows that VOBU i - 1 was the one running before it; a
  // table of one record gets no entries.
  for (uint32_t i = 1; i < n; ++i) {
    const LDvdVobuRecord& r = t.records[i];
    const double seconds = r.startTime == 0 ? 0.6 : double(r.startTime) / 90000.0;
    // Start times tick at 90 kHz: a VOBU starting at 108000 is at 1.2 s, so with next at 1 the
    // entry is due and takes the sector of the VOBU before it.
    if (double(next) > seconds) continue;
    uint32_t sector = uint32_t(t.records[i - 1].sector);
    const bool gap = i >= 2 && t.records[i - 1].startTime != t.records[i - 2].endTime;
    // The top bit marks a break in time after this entry. It is set on the last record, and where
    // the previous VOBU does not start at the end of the one before; i >= 2 keeps that look back
    // inside the table.
    if (i == n - 1 || gap) sector |= 0x80000000u;
    IfoAppend32(b, sector);
    ++entries;
    ++next;
  }
  IfoPut16(b, countAt, entries);
  IfoPut32(b, start + 4, uint32_t(b.size() - start - 1));
}

// The menu's one cell: the first VOBU of its table, still at its end.
std::vector<LDvdCell> MenuCells(const LDvdMenu& menu) {
  std::vector<LDvdCell> cells;
  // Without a VOBU the list stays empty, and AppendDvdPgc then writes a PGC with no programs.
  if (ValidRecords(menu.vobus) == 0) return cells;
  const LDvdVobuRecord& r = menu.vobus.records[0];
  LDvdCell c;
  // 0xFF holds the still without a time limit, until the viewer acts.
  c.stillTime = menu.stillCell ? 0xFF : 0;
  c.playbackMs = (r.endTime - r.startTime) / 90;
  c.firstVobuSector = c.lastVobuSector = uint32_t(r.sector);
  c.lastSector = uint32_t(r.sector) + uint32_t(menu.vobBytes / L_DVD_SECTOR_BYTES) - 1;
  c.cellId = 1;
  cells.push_back(c);
  return cells;
}

// Fills code3, which needs room for three characters, with a lower-case two-letter code. Lower
// case matters because menus are grouped by exact comparison, so "EN" and "en" must come out
// alike.
void MenuLanguage(const LDvdMenu& menu, wchar_t* code3) {
  if (menu.language[0]) {
    code3[0] = wchar_t(towlower(menu.language[0]));
    code3[1] = wchar_t(towlower(menu.language[1]));
  } else {
    wchar_t language[260];
    GetUserLanguage(language);
    code3[0] = wchar_t(towlower(language[0]));
    // An empty user language yields an empty code, without reading past its terminator.
    code3[1] = language[0] ? wchar_t(towlower(language[1])) : 0;
  }
  code3[2] = 0;
}

}  // namespace

// ---- shared table pieces ------------------------------------------------------

void AppendDvdCellAddresses(std::vector<uint8_t>& b, const std::vector<LDvdCell>& cells) {
  AppendCellAddressesImpl(b, cells);
}

void AppendDvdVobuAddresses(std::vector<uint8_t>& b, const LDvdVobuTable& t) { AppendVobuAddressesImpl(b, t); }

// Packs hours, minutes, seconds and frames as BCD bytes: 3723500 ms at 25 fps is 1:02:03 and 12
// frames, giving 0x01020352. Negative times count as zero, and part frames are dropped.
uint32_t MakeDvdTimeCode(int64_t ms, double frameRate) {
  if (ms < 0) ms = 0;
  const int64_t hours = ms / 3600000;
  int64_t rest = ms % 3600000;
  const int64_t minutes = rest / 60000;
  rest %= 60000;
  const int64_t seconds = rest / 1000;
  rest %= 1000;
  const int64_t frames = int64_t(double(rest) * 0.001 * frameRate);
  // The two top bits of the last byte carry the rate, 01 for exactly 25 fps and 11 for anything
  // else. Frame numbers below 40 fit in the six bits under them.
  return IfoBcd(uint32_t(hours % 100)) << 24 | IfoBcd(uint32_t(minutes)) << 16 | IfoBcd(uint32_t(seconds)) << 8 |
         IfoBcd(uint32_t(frames)) | (frameRate == 25.0 ? 0x40u : 0xC0u);
}

// Packs standard, aspect and width into two bytes: a wide 704x576 picture at 25 fps without
// letterbox gives 0x5C08, a 4:3 picture of 720x480 gives 0x4300.
uint16_t DvdVideoAttributes(int32_t width, int32_t height, double frameRate, bool wide, bool letterbox) {
  const bool pal = height == 576 || height == 288;
  uint8_t first = 0x40 | (pal ? 0x10 : 0) | (wide ? 0x0C : 0x03);
  if (wide && letterbox) first |= 0x01;
  uint8_t second = 0;
  if (pal && frameRate != 25.0) second |= 0x01;
  if (width < 720) second |= width == 704 ? 0x08 : width == 352 ? 0x10 : 0x18;
  return uint16_t(first << 8 | second);
}

void DvdAudioAttributes(uint8_t* out8) {
  memset(out8, 0, 8);
  out8[1] = 0xC1;
}

// Reads blue, green, red from c and converts to video-range luma and chroma: black gives
// 0x00108080 and white 0x00EB8080.
uint32_t DvdPaletteEntry(const uint8_t* c) {
  const double r = c[2], g = c[1], b = c[0];
  // Rounds to nearest and holds the value within one byte, so that no component spills into its
  // neighbour when they are packed.
  auto clamp = [](double v) { return uint32_t(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); };
  const uint32_t y = clamp(16.0 + 0.257 * r + 0.504 * g + 0.098 * b);
  const uint32_t cb = clamp(128.0 - 0.148 * r - 0.291 * g + 0.439 * b);
  const uint32_t cr = clamp(128.0 + 0.439 * r - 0.368 * g - 0.071 * b);
  return y << 16 | cb << 8 | cr;
}

// Walks the VOBUs in table order and closes a cell wherever the cell number changes. With numbers
// 1, 1, 2 at sectors 0, 100, 250, the first cell has its last VOBU at 100 and ends at sector 249;
// the second starts at 250.
std::vector<LDvdCell> BuildDvdTitleCells(const LDvdVobuTable& t, uint64_t vobBytes) {
  std::vector<LDvdCell> cells;
  const uint32_t n = ValidRecords(t);
  if (n == 0) return cells;
  LDvdCell current;
  current.cellId = 1;
  current.firstVobuSector = uint32_t(t.records[0].sector);
  int64_t cellStart = t.records[0].startTime;
  uint8_t number = CellNumberOf(t.records[0]);
  for (uint32_t i = 1; i < n; ++i) {
    const LDvdVobuRecord& r = t.records[i];
    // Only neighbours are compared, so a number that comes back later opens another cell.
    if (CellNumberOf(r) == number) continue;
    current.playbackMs = (r.startTime - cellStart) / 90;
    current.lastVobuSector = uint32_t(t.records[i - 1].sector);
    current.lastSector = uint32_t(r.sector) - 1;
    cells.push_back(current);
    current = LDvdCell();
    current.cellId = uint8_t(cells.size() + 1);
    current.firstVobuSector = uint32_t(r.sector);
    cellStart = r.startTime;
    number = CellNumberOf(r);
  }
  // The last cell runs to the end of the last VOBU and of the VOB files.
  const LDvdVobuRecord& last = t.records[n - 1];
  current.playbackMs = (std::max(last.endTime, last.startTime) - cellStart) / 90;
  current.lastVobuSector = uint32_t(last.sector);
  const uint32_t total = uint32_t(vobBytes / L_DVD_SECTOR_BYTES);
  // The last VOBU counts as at least one sector, so the cell never ends before it starts, even
  // when vobBytes is still zero.
  current.lastSector = std::max<uint32_t>(total, uint32_t(last.sector) + 1) - 1;
  cells.push_back(current);
  return cells;
}

// Appends one PGC: a fixed 236-byte header, the command table if there are commands, the program
// map, then cell playback and cell position. The offsets are worked out before those parts are
// appended, so their sizes and order must match the arithmetic.
void AppendDvdPgc(std::vector<uint8_t>& b, const LDvdCommandLists& commands, const std::vector<LDvdCell>& cells,
                  const uint8_t* palette48, int32_t subpictureStreams, uint16_t vobId, bool hasAudio,
                  double frameRate) {
  const size_t h = b.size();
  b.resize(h + 236, 0);
  // The counts below are single bytes, hence the cap; every later loop uses n, not the size of
  // cells.
  const uint32_t n = uint32_t(std::min<size_t>(cells.size(), 255));
  const uint32_t commandCount = uint32_t(commands.Count());
  b[h + 2] = uint8_t(n);
  // Programs and cells have the same count, since each cell is a program of its own.
  b[h + 3] = uint8_t(n);
  int64_t totalMs = 0;
  for (uint32_t i = 0; i < n; ++i) totalMs += cells[i].playbackMs;
  IfoPut32(b, h + 4, MakeDvdTimeCode(totalMs, frameRate));
  if (n && hasAudio) IfoPut16(b, h + 0x0C, 0x8000);
  for (int32_t i = 0; i < std::min(subpictureStreams, 32); ++i) b[h + 0x1C + 4 * size_t(i)] = uint8_t(0x80 + i);
  if (palette48)
    for (int i = 0; i < 16; ++i) IfoPut32(b, h + 0xA4 + 4 * size_t(i), DvdPaletteEntry(palette48 + 3 * i));
  // With 3 commands and 5 cells the map is at 244 + 24 = 268, cell playback at 268 + 6 = 274 and
  // cell position at 274 + 120 = 394. Without cells all three offsets are zero.
  const uint32_t programMap = n ? (commandCount ? 244 + 8 * commandCount : 236) : 0;
  const uint32_t cellPlayback = programMap + (n + (n & 1));
  if (commandCount) IfoPut16(b, h + 0xE4, 0x00EC);
  IfoPut16(b, h + 0xE6, programMap);
  IfoPut16(b, h + 0xE8, cellPlayback);
  IfoPut16(b, h + 0xEA, cellPlayback + 24 * n);
  if (commandCount) {
    IfoAppend16(b, uint32_t(commands.pre.size()));
    IfoAppend16(b, uint32_t(commands.post.size()));
    IfoAppend16(b, uint32_t(commands.cell.size()));
    IfoAppend16(b, 8 * commandCount + 7);
    // The lists must follow the order of the three counts above, as a player splits the commands
    // by those counts alone.
    for (const auto* list : {&commands.pre, &commands.post, &commands.cell})
      for (const LDvdCommand& c : *list) b.insert(b.end(), c.bytes, c.bytes + 8);
  }
  for (uint32_t i = 1; i <= n; ++i) b.push_back(uint8_t(i));
  // Pads an odd map to an even length, the same byte that cellPlayback allowed for.
  if (n & 1) b.push_back(0);
  for (uint32_t i = 0; i < n; ++i) {
    const LDvdCell& c = cells[i];
    // The first cell announces a clock discontinuity; later ones are flagged to play on
    // seamlessly.
    b.push_back(i == 0 ? 0x02 : 0x08);
    b.push_back(0);
    b.push_back(c.stillTime);
    b.push_back(0);
    IfoAppend32(b, MakeDvdTimeCode(c.playbackMs, frameRate));
    IfoAppend32(b, c.firstVobuSector);
    IfoAppend32(b, 0);
    IfoAppend32(b, c.lastVobuSector);
    IfoAppend32(b, c.lastSector);
  }
  for (uint32_t i = 0; i < n; ++i) {
    IfoAppend16(b, vobId);
    b.push_back(0);
    // Matches the ids from BuildDvdTitleCells, which numbers its cells from 1 in the same order.
    b.push_back(uint8_t(i + 1));
  }
}

// Groups the menus by language, then writes one unit a language and one PGC a menu. It also sets
// each written menu's pgcNumber. With nothing to write it returns false and leaves b untouched,
// and callers then store zero as the table's address.
bool AppendDvdMenuPgcUnits(std::vector<uint8_t>& b, std::vector<LDvdMenu>& menus, std::vector<LDvdMenu>* launchers,
                           bool hasAudio, uint8_t firstEntry) {
  std::vector<std::wstring> languages;
  std::vector<std::vector<LDvdMenu*>> units;
  // Finds or adds a language; languages and units grow together, so one index serves both.
  auto unitOf = [&](const wchar_t* code) {
    size_t u = 0;
    while (u < languages.size() && languages[u] != code) ++u;
    if (u == languages.size()) {
      languages.push_back(code);
      units.emplace_back();
    }
    return u;
  };
  for (LDvdMenu& m : menus) {
    // A menu without subpicture streams gets no PGC, and its pgcNumber is not set here.
    if (m.subpictureStreams <= 0) continue;
    wchar_t code[3];
    MenuLanguage(m, code);
    units[unitOf(code)].push_back(&m);
  }
  if (launchers && !launchers->empty()) {
    wchar_t code[3];
    MenuLanguage(LDvdMenu(), code);
    const size_t u = unitOf(code);
    // Launchers come after the menus of their unit, so they take the higher PGC numbers.
    for (LDvdMenu& m : *launchers) units[u].push_back(&m);
  }
  if (languages.empty()) return false;
  const size_t start = b.size();
  IfoAppend16(b, uint32_t(languages.size()));
  IfoAppend16(b, 0);
  IfoAppend32(b, 0);
  std::vector<size_t> unitOffsetAt;
  for (const std::wstring& l : languages) {
    b.push_back(uint8_t(l[0]));
    b.push_back(uint8_t(l.size() > 1 ? l[1] : 0));
    b.push_back(0);
    b.push_back(0x80);
    unitOffsetAt.push_back(b.size());
    IfoAppend32(b, 0);
  }
  for (size_t u = 0; u < units.size(); ++u) {
    const size_t unit = b.size();
    // Unit offsets count from the start of the whole table, while the PGC offsets below count from
    // the start of their unit.
    IfoPut32(b, unitOffsetAt[u], uint32_t(unit - start));
    IfoAppend16(b, uint32_t(units[u].size()));
    IfoAppend16(b, 0);
    IfoAppend32(b, 0);
    std::vector<size_t> pgcOffsetAt;
    for (size_t i = 0; i < units[u].size(); ++i) {
      b.push_back(i == 0 ? firstEntry : 0);
      b.push_back(0);
      b.push_back(0);
      b.push_back(0);
      pgcOffsetAt.push_back(b.size());
      IfoAppend32(b, 0);
    }
    for (size_t i = 0; i < units[u].size(); ++i) {
      LDvdMenu& m = *units[u][i];
      IfoPut32(b, pgcOffsetAt[i], uint32_t(b.size() - unit));
      // Numbering restarts at 1 in each language, and the same number goes into the PGC as its VOB
      // id.
      m.pgcNumber = uint16_t(i + 1);
      AppendDvdPgc(b, m.commands, MenuCells(m), m.palette, m.subpictureStreams, m.pgcNumber, hasAudio,
                   m.format.frameRate > 0 ? m.format.frameRate : 30.0);
    }
    IfoPut32(b, unit + 4, uint32_t(b.size() - unit - 1));
  }
  IfoPut32(b, start + 4, uint32_t(b.size() - start - 1));
  return true;
}

// Fills a block that mirrors the title set file from offset 0x100 on. BuildVtsIfo places it there,
// and BuildVmgIfo stores a copy for each title set. Without menus the menu half stays zero.
void FillDvdVtsAttributes(uint8_t* a, const LDvdTitleSet& ts, int32_t menuSubpictureLimit, bool letterbox) {
  memset(a, 0, L_DVD_VTS_ATTRIBUTE_BYTES);
  // Takes offsets as they are in the file: 0x254 lands at byte 0x154 of the block. The memcpy
  // calls use block offsets directly.
  auto put16 = [a](size_t at, uint32_t v) {
    a[at - 0x100] = uint8_t(v >> 8);
    a[at - 0x100 + 1] = uint8_t(v);
  };
  uint8_t audio[8];
  DvdAudioAttributes(audio);
  if (!ts.menus.empty()) {
    const LDvdMenu& m = ts.menus[0];
    const LDvdVideoFormat& f = m.format;
    put16(0x100, DvdVideoAttributes(f.width ? f.width : 720, f.height ? f.height : 480, f.frameRate, f.wide));
    put16(0x102, 1);
    memcpy(a + 0x004, audio, 8);
    put16(0x154, uint32_t(std::max(0, std::min(m.subpictureStreams, menuSubpictureLimit))));
  }
  const LDvdVideoFormat& f = ts.format;
  put16(0x200, DvdVideoAttributes(f.width ? f.width : 720, f.height ? f.height : 480, f.frameRate, f.wide,
                                  letterbox && f.wide));
  put16(0x202, 1);
  memcpy(a + 0x104, audio, 8);
  // The first clip speaks for the whole title set, with at most 32 streams.
  const int32_t subtitles = ts.clips.empty() ? 0 : std::min(ts.clips[0].subtitleStreams, 32);
  put16(0x254, uint32_t(std::max(subtitles, 0)));
}

// ---- the file -------------------------------------------------------------------

std::vector<uint8_t> BuildVtsIfo(LDvdTitleSet& ts) {
  // The first sector is reserved for the header, whose table addresses are filled in at the end,
  // once each table has been placed.
  std::vector<uint8_t> b(L_DVD_SECTOR_BYTES, 0);
  const bool hasMenus = !ts.menus.empty();
  LDvdMenu* firstMenu = hasMenus ? &ts.menus[0] : nullptr;
  uint64_t menuBytes = 0;
  for (const LDvdMenu& m : ts.menus) menuBytes += m.vobBytes;
  // False while the menus are not encoded; the menu VOB, cell and VOBU addresses are then all
  // zero.
  const bool menuVob = firstMenu && menuBytes > 0 && ValidRecords(firstMenu->vobus) > 0;

  memcpy(&b[0], "DVDVIDEO-VTS", 12);
  IfoPut16(b, 0x20, 0x0011);
  IfoPut32(b, 0x80, 0x000007FF);
  FillDvdVtsAttributes(&b[0x100], ts, 1, false);
  const LDvdVideoFormat& f = ts.format;
  const int32_t subtitles = ts.clips.empty() ? 0 : std::max(0, std::min(ts.clips[0].subtitleStreams, 32));

  const std::vector<LDvdCell> cells = BuildDvdTitleCells(ts.vobus, ts.vobBytes);
  const double rate = f.frameRate > 0 ? f.frameRate : 29.97002997;

  // Chapters: one a cell (the chapter count while nothing was scanned).
  const uint32_t chapters = cells.empty() ? std::max<uint32_t>(ts.chapterCount, 1) : uint32_t(cells.size());
  const uint32_t ptt = IfoAlign(b);
  IfoAppend16(b, 1);
  IfoAppend16(b, 0);
  // Five chapters make 8 + 4 + 20 = 32 bytes, so the end address is 31.
  IfoAppend32(b, 4 * chapters + 11);
  IfoAppend32(b, 0x0000000C);
  for (uint32_t i = 1; i <= chapters; ++i) {
    // Each chapter points at PGC 1 and program i, which works because AppendDvdPgc makes every
    // cell a program.
    IfoAppend16(b, 1);
    IfoAppend16(b, i);
  }

  const uint32_t pgcit = IfoAlign(b);
  const size_t pgcitStart = b.size();
  IfoAppend16(b, 1);
  IfoAppend16(b, 0);
  IfoAppend32(b, 0);
  b.push_back(0x81);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  // The PGC follows the 8-byte header and its one 8-byte entry.
  IfoAppend32(b, 0x00000010);
  AppendDvdPgc(b, ts.commands, cells, ts.palette, subtitles, 1, ts.hasAudio, rate);
  IfoPut32(b, pgcitStart + 4, uint32_t(b.size() - pgcitStart - 1));

  uint32_t pgciUt = 0;
  if (hasMenus) {
    const uint32_t at = IfoAlign(b);
    // 0x83 makes the first menu of each language the entry for the root menu.
    if (AppendDvdMenuPgcUnits(b, ts.menus, nullptr, ts.hasAudio, 0x83)) pgciUt = at;
  }

  const uint32_t tmap = IfoAlign(b);
  AppendTimeMap(b, ts.vobus);

  uint32_t menuCadt = 0, menuAdmap = 0;
  if (menuVob) {
    menuCadt = IfoAlign(b);
    AppendDvdCellAddresses(b, BuildDvdTitleCells(firstMenu->vobus, firstMenu->vobBytes));
    menuAdmap = IfoAlign(b);
    AppendDvdVobuAddresses(b, firstMenu->vobus);
  }
  const uint32_t cadt = IfoAlign(b);
  AppendDvdCellAddresses(b, cells);
  const uint32_t admap = IfoAlign(b);
  AppendDvdVobuAddresses(b, ts.vobus);
  const uint32_t ifo = IfoAlign(b);

  const uint32_t titleSectors = IfoSectors(ts.vobBytes);
  const uint32_t menuSectors = menuVob ? IfoSectors(menuBytes) : 0;
  // The set holds the IFO, menu VOB, title VOBs and the backup IFO. With 10, 50 and 1000 sectors
  // the last one is 1000 + 50 + 20 - 1 = 1069, and the title VOBs start at 60.
  IfoPut32(b, 0x0C, titleSectors + menuSectors + 2 * ifo - 1);
  IfoPut32(b, 0x1C, ifo - 1);
  IfoPut32(b, 0xC0, menuVob ? ifo : 0);
  IfoPut32(b, 0xC4, ifo + menuSectors);
  IfoPut32(b, 0xC8, ptt);
  IfoPut32(b, 0xCC, pgcit);
  IfoPut32(b, 0xD0, pgciUt);
  IfoPut32(b, 0xD4, tmap);
  IfoPut32(b, 0xD8, menuCadt);
  IfoPut32(b, 0xDC, menuAdmap);
  IfoPut32(b, 0xE0, cadt);
  IfoPut32(b, 0xE4, admap);
  // PatchVmgTitleStarts adds up these sizes to find where each title set starts, so this must be
  // built before FinishVmg runs.
  ts.ifoSectors = ifo;
  return b;
}

LResult LDvdTitleSet::WriteVtsIfo(LCancelCheck& progress, const wchar_t* folder) {
  if (progress.IsCancelled()) return L_CANCELLED;
  wchar_t path[260], backup[260];
  if (swprintf(path, 260, L"%ls\\VTS_%02d_0.IFO", folder, int(number)) < 0 ||
      swprintf(backup, 260, L"%ls\\VTS_%02d_0.BUP", folder, int(number)) < 0)
    return L_FAILED;
  if (!WriteDvdIfoFile(path, BuildVtsIfo(*this))) return L_FAILED;
  // The backup is copied from the finished file, so it is made only after the IFO was written in
  // full.
  return CopyFileRetry(1000, path, backup) ? L_DONE : L_FAILED;
}

bool WriteDvdIfoFile(const wchar_t* path, const std::vector<uint8_t>& image) {
  HANDLE file = CreateFileRetry(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 1000);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too.
  const bool ok = WriteFile(file, image.data(), DWORD(image.size()), &written, nullptr) && written == image.size();
  CloseHandle(file);
  // Removes the partial file, after its handle is closed because the open shared it for reading
  // only.
  if (!ok) DeleteFileRetry(1000, path);
  return ok;
}

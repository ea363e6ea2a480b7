// DVD-Video authoring: the movie disc's title sets, menus and buttons, their
// navigation commands, the encode of every title set into VOB files through
// the export's encode job and VOB writer, and the title-set information files
// ("VTS_%.2d_0.IFO" and its ".BUP") that describe them.
//
// The job runs on the UI thread inside the disc export's progress window and
// answers L_DONE, L_CANCELLED or L_FAILED. All disc structures are
// big-endian and count 2048-byte sectors; times inside VOBs are 90 kHz.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/LSampleStream.h"
#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "media/LFrameSource.h"

class LSettingsStore;
class LSubtitleSource;

constexpr uint32_t L_DVD_SECTOR_BYTES = 2048;
constexpr uint32_t L_DVD_VOBU_RESERVE = 6000;
constexpr int32_t L_DVD_BURN_CANCELLED = 1;
constexpr int32_t L_DVD_AUTHORING_FAILED = 40;

// ---- navigation commands ----------------------------------------------------

// One DVD-Video navigation command (8 bytes).
struct LDvdCommand {
  uint8_t bytes[8] = {};
};
LDvdCommand DvdJumpTitle(uint8_t title);
LDvdCommand DvdJumpVmgmPgc(uint16_t pgc);
LDvdCommand DvdCallVmgmPgc(uint16_t pgc);  // resume cell 1
LDvdCommand DvdJumpTitleSetMenu(uint8_t titleSet);
LDvdCommand DvdJumpChapter(uint8_t title, uint16_t chapter);
LDvdCommand DvdExit();
LDvdCommand DvdSetButtonRegister(uint16_t button);  // GPRM 12 = button x 1024
LDvdCommand DvdSetHighlightFromRegister();
LDvdCommand DvdLinkFirstProgram();

struct LDvdCommandLists {
  std::vector<LDvdCommand> pre, post, cell;
  size_t Count() const { return pre.size() + post.size() + cell.size(); }
  void Clear() {
    pre.clear();
    post.clear();
    cell.clear();
  }
};

// ---- VOBU table and chapters ------------------------------------------------

// One VOBU of a VOB set, as the scan of the NAV packs found it.
struct LDvdVobuRecord {
  int64_t firstVideoTime = 0;    // 90 kHz
  int64_t startTime = 0;         // VOBU_S_PTM, 90 kHz
  int64_t endTime = 0;           // the next VOBU's start once the table is complete
  int64_t firstAudioOffset = 0;  // A_SYNCA[0]
  int64_t firstVideoPack = 0;
  int32_t sector = 0;      // NV_PCK_LBN over all files of the VOB set
  int64_t fileOffset = 0;  // of the NAV pack in its file
  int32_t referenceEnd[3] = {};
  uint8_t chapter = 0;     // 1-based; 0 ends the table
  uint8_t fileNumber = 0;  // 1-based
  int32_t size = 0;        // packs up to the next VOBU (the last: to the end of the files)
  uint8_t cellId = 0;
};

struct LDvdVobuTable {
  std::vector<LDvdVobuRecord> records;
  uint32_t valid = 0;
  // A table of `reserve` zeroed records and no valid one.
  void Reset(uint32_t reserve);
  // Valid records: those before the first whose chapter number is 0.
  uint32_t CountValid();
};

// Chapter start times in milliseconds, ascending; the first chapter of an
// encoded title starts at 0. Two chapters within one frame at the list's
// rate are one chapter.
constexpr size_t L_MAX_CHAPTERS = 99;
struct LChapterList {
  std::vector<int64_t> startsMs;
  double frameRate = 25.0;

  // Inserts a chapter in time order; false when a chapter of the same
  // frame is there already or the list is full (99).
  bool AddChapter(int64_t ms);
  // The chapter's time; 0 past the end of the list.
  int64_t GetChapter(size_t index) const;
};
// "H:MM:SS.FF" of a time at the list's frame rate (frames rounded half up
// from the millisecond remainder), with a leading "-" when negative.
void FormatChapterTime(const LChapterList& list, int64_t ms, wchar_t* text32);

// One clip of a title or one page of a menu.
struct LDiscClip {
  wchar_t path[260] = {};
  LFrameSourceRef video;
  LSampleStreamRef audio;
  LChapterList chapters;
  // The clip's subtitle streams (the first one's become the title's
  // sub-picture stream) and their number for the information file.
  std::shared_ptr<LSubtitleSource> subtitles;
  int32_t subtitleStreams = 0;
  int64_t startMs = 0;
  int64_t durationMs = 0;
};

// The video format of an encoded title or menu.
struct LDvdVideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 0;
  bool wide = false;
  int64_t frameCount = 0;
};

// ---- menus, buttons, title sets ---------------------------------------------

struct LDvdButton {
  int32_t x = 0, y = 0, width = 0, height = 0;  // in the square-pixel menu layout
  wchar_t text[260] = {};
  uint32_t colour = 0xFFFFFF;
  int32_t fontHeight = 32;
  uint8_t up = 1, down = 1, left = 1, right = 1;
  bool isDefault = false;
  uint16_t targetTitle = 0;
  uint16_t targetMenu = 0;
  int32_t targetKind = 0;  // title-set menus: the chapter to start at
  LDvdCommand command;
};

struct LDvdMenu {
  wchar_t vobMask[260] = L"VTS_%.2d_0.VOB";
  std::vector<LDiscClip> pages;
  std::vector<LDvdButton> buttons;
  uint8_t palette[48] = {};
  wchar_t language[3] = {};
  int32_t subpictureStreams = 0;
  int64_t startMs = 0;  // inside its menu VOB
  uint16_t pgcNumber = 0;
  LDvdCommandLists commands;
  LDvdVobuTable vobus;
  uint64_t vobBytes = 0;
  LDvdVideoFormat format;
  bool stillCell = true;

  // Adds a button (y at least 2) and links every button to its neighbours:
  // up and left the previous, down and right the next, wrapping.
  void AddButton(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* text);
  void SetPalette(const uint8_t* colours48);
  // The size of the menu VOB in the folder; 0 when it is missing.
  uint64_t GetMenuVobBytes(const wchar_t* folder, uint8_t titleSet) const;
};

class LDvdTitleSet {
 public:
  LDvdTitleSet();
  virtual ~LDvdTitleSet() = default;

  // Writes "VTS_%.2d_0.IFO" in the VIDEO_TS folder and copies it to ".BUP".
  virtual LResult WriteVtsIfo(LCancelCheck& progress, const wchar_t* folder);
  LDvdMenu& AddMenu();
  void SetPalette(const uint8_t* colours48);
  // The sum of "VTS_%.2d_%.1d.VOB" for file numbers 1 to 9, stopping at the
  // first missing file.
  uint64_t GetVobBytes(const wchar_t* folder) const;

  uint8_t number = 1;
  bool enabled = true;
  bool preEncoded = false;
  wchar_t name[260] = {};
  wchar_t vobMask[260] = L"VTS_%.2d_%.1d.VOB";
  std::vector<LDiscClip> clips;
  LDvdVobuTable vobus;
  LChapterList chapterList;
  uint8_t chapterCount = 1;
  bool hasAudio = true;
  uint8_t palette[48] = {};
  LDvdCommandLists commands;
  uint32_t titleSearchPosition = 0;  // of its TT_SRPT entry in VIDEO_TS.IFO
  uint64_t vobBytes = 0;
  uint32_t ifoSectors = 0;
  LDvdVideoFormat format;
  std::vector<LDvdMenu> menus;     // first menu list
  std::vector<LDvdMenu> launchers; // second menu list (the root's title launchers)
};

// The movie disc for a DVD.
class LDvdAuthoring {
 public:
  LDvdAuthoring();
  virtual ~LDvdAuthoring() = default;

  LDvdTitleSet& GetMainMenu() { return root_; }
  // Title set n (1..99, other values mean 1), created and appended when
  // missing.
  LDvdTitleSet& GetTitleSet(int32_t n);
  std::vector<std::unique_ptr<LDvdTitleSet>>& TitleSets() { return titleSets_; }
  // Replaces the title sets with copies of other's: video format, name,
  // enabled flag, number and mask; chapter count, VOBU table and palette
  // start from their defaults.
  void CopyTitleSetsFrom(const LDvdAuthoring& other);
  // Launcher menus for every title set and each title's end command.
  void BuildTitleChain(bool looped);
  // The video manager file "VIDEO_TS.IFO", written after the VOBs.
  virtual LResult WriteVmgIfo(LCancelCheck& progress, const wchar_t* folder);
  // After the title-set files: patches the title start sectors into
  // VIDEO_TS.IFO and copies it to VIDEO_TS.BUP; false when either failed.
  virtual bool FinishVmg(const wchar_t* folder);

  int32_t mode = 2;  // 0 author, 1 burn an authored folder, 2 both
  uint16_t firstPlayTitle = 0;
  uint16_t firstPlayMenu = 0;
  // The disc starts at the root menu of title set 1 (its menus' first).
  bool firstPlayTitleSetMenu = false;
  wchar_t outputFolder[260] = {};
  wchar_t discLabel[260] = {};
  wchar_t imagePath[260] = {};
  wchar_t settingsSection[260] = L"VideoOutput";
  bool outputIsVideoTs = false;
  // The burn result the disc flow shows.
  int32_t burnCode = 0;
  wchar_t burnText[260] = {};
  // The files of the authored folder, relative to the output folder, that
  // the burn is given ("VIDEO_TS\\VIDEO_TS.IFO", ...).
  std::vector<std::wstring> discFiles;

 private:
  LDvdTitleSet root_;
  std::vector<std::unique_ptr<LDvdTitleSet>> titleSets_;
};

// Authors the DVD-Video folder (and burns it when asked). The settings store
// holds the DVD output settings, "Settings"/"LoopedDVD" and the subtitle
// area values (the user's store when null).
LResult AuthorDvd(LCancelCheck& progress, LDvdAuthoring& authoring, LSettingsStore* store = nullptr);

// ---- encoding ---------------------------------------------------------------

// Encodes the title set's clips into its title VOBs and its menus' pages into
// its menu VOB, scans the VOBs into the VOBU tables and updates their NAV
// packs.
LResult EncodeTitleSet(LDvdTitleSet& titleSet, LCancelCheck& progress, const wchar_t* folder,
                       const wchar_t* section, LSettingsStore& store);
// One encode of a title's VOB set from one frame source and sound (and the
// sub-pictures of the first subtitle stream, when given) into the folder
// with the mask (formatted with the title-set number and 1); the VOBU table
// receives the scan. With an empty mask a unique ".vob" is written and
// nothing is scanned.
LResult EncodeVob(LDvdVobuTable& vobus, LDvdVideoFormat& format, LCancelCheck& progress, const LFrameSourceRef& video,
                  const LSampleStreamRef& audio, const wchar_t* folder, const wchar_t* mask, uint8_t titleSet,
                  const wchar_t* text, const wchar_t* section, LSettingsStore& store, const LChapterList* chapters,
                  LSubtitleSource* subtitles = nullptr);
// Rewrites the menu VOB's NAV packs: VOB and VOBU times, and the button
// highlights of each menu's VOBUs (buttons placed in a layout of the given
// width, DvdMenuLayoutWidth).
LResult UpdateMenuVob(LCancelCheck& progress, const wchar_t* folder, const wchar_t* mask, uint8_t titleSetNumber,
                      LDvdVobuTable& vobus, LDvdTitleSet& titleSet, int32_t layoutWidth);

// ---- NAV pack update pass ---------------------------------------------------

// Finds the PCI and DSI of a NAV pack (2048 bytes: pack header, optional
// system header, the two private-stream-2 packets with sub-streams 0 and 1,
// each long enough for what the pass writes): their offsets in the pack.
// False for anything else.
bool ParseDvdNavPack(const uint8_t* pack, size_t size, uint32_t* pciOffset, uint32_t* dsiOffset);

// What the pass knows when it rewrites the NAV pack of one VOBU.
struct LDvdNavPlace {
  const LDvdVobuTable* vobus = nullptr;
  uint32_t count = 0;  // valid records
  uint32_t index = 0;  // this VOBU's record
  const LChapterList* chapters = nullptr;
  double frameRate = 25.0;  // 25 PAL, else 29.97
  int64_t vobStart = 0, vobEnd = 0;  // 90 kHz
  uint64_t vobBytes = 0;  // of the VOB files read so far (all of them at the last record)
  uint8_t cell = 1;
  int64_t elapsedMs = 0;  // in the cell, at this VOBU
};
// Rewrites the PCI and DSI of one VOBU from the table: addresses, times,
// cell, and the search pointers within the cell.
void WriteDvdNavPack(uint8_t* pci, uint8_t* dsi, const LDvdNavPlace& place);

// The pass over a finished VOB set (the mask formatted with the title-set
// number and each record's file number when it holds "%"): every VOBU
// ends where the next begins, cells follow the chapter list (none: one
// cell; the records take their cell numbers) and every NAV pack is
// rewritten in place. L_FAILED when a VOB file cannot be opened or written.
LResult UpdateVobNavPacks(LCancelCheck& progress, const wchar_t* folder, const wchar_t* mask, uint8_t titleSet,
                          LDvdVobuTable& vobus, const LChapterList* chapters, double frameRate);

// ---- menu highlights -------------------------------------------------------

constexpr size_t L_DVD_MAX_BUTTONS = 36;
// Overlay values (palette entries of the overlay palette): outside the
// buttons, button interior, button border. The sub-picture codes them as
// 3, 2 and 1.
constexpr uint8_t L_DVD_OVERLAY_OUTSIDE = 0;
constexpr uint8_t L_DVD_OVERLAY_INTERIOR = 1;
constexpr uint8_t L_DVD_OVERLAY_BORDER = 2;

// The width of the square-pixel menu layout: 1024 or 853 (16:9), 768 or 640
// (4:3), PAL or NTSC.
int32_t DvdMenuLayoutWidth(bool pal, bool wide);
// The highlight information of a menu's VOBU into its PCI: the buttons (at
// most 36) mapped from the layout's width to 720, their neighbours and
// commands, one colour group.
void WriteDvdHighlight(uint8_t* pci, const LDvdMenu& menu, uint32_t startTime, int32_t layoutWidth);
// The menu's overlay (720 x frameHeight values, one a pixel): every button
// outlined in the border value with its interior inside; the default
// button's selecting pre-commands and the menu's end command are appended,
// and startY and endY widened to the buttons. False (nothing changed) for a
// menu without buttons.
bool PrepareDvdMenuHighlight(LDvdMenu& menu, int32_t frameHeight, int32_t layoutWidth, int32_t* startY,
                             int32_t* endY, std::vector<uint8_t>* overlay);

// ---- information-file tables ------------------------------------------------

// The 4 BCD bytes of a time: hours, minutes, seconds, frames, with the frame
// byte's rate bits 0x40 at 25 fps, else 0xC0.
uint32_t MakeDvdTimeCode(int64_t ms, double frameRate);
// Video attributes (2 bytes big-endian in the result): MPEG-2, PAL for
// heights 576 and 288, 4:3 or 16:9, the letterbox bit for 16:9 when asked.
uint16_t DvdVideoAttributes(int32_t width, int32_t height, double frameRate, bool wide, bool letterbox = false);
// Audio attributes: AC-3, 48 kHz, 2 channels.
void DvdAudioAttributes(uint8_t* out8);
// A palette entry (0, Y, Cb, Cr by BT.601 limited range) of a stored colour
// whose byte 2 is red, byte 1 green and byte 0 blue.
uint32_t DvdPaletteEntry(const uint8_t* colour3);

// A cell of a program chain.
struct LDvdCell {
  uint8_t stillTime = 0;
  int64_t playbackMs = 0;
  uint32_t firstVobuSector = 0;
  uint32_t lastVobuSector = 0;
  uint32_t lastSector = 0;
  uint8_t cellId = 0;
};

// The title's cells (one per cell number of the VOBU table) over VOBs of
// vobBytes bytes; none for an empty table.
std::vector<LDvdCell> BuildDvdTitleCells(const LDvdVobuTable& vobus, uint64_t vobBytes);

// Appends a program chain to out: header, command table, program map, cell
// playback and cell positions. palette48 may be null; vobId is the cells' VOB
// id.
void AppendDvdPgc(std::vector<uint8_t>& out, const LDvdCommandLists& commands, const std::vector<LDvdCell>& cells,
                  const uint8_t* palette48, int32_t subpictureStreams, uint16_t vobId, bool hasAudio,
                  double frameRate);

// The cell address table (C_ADT) over cells and the VOBU address map
// (VOBU_ADMAP) over the valid records of a VOBU table.
void AppendDvdCellAddresses(std::vector<uint8_t>& out, const std::vector<LDvdCell>& cells);
void AppendDvdVobuAddresses(std::vector<uint8_t>& out, const LDvdVobuTable& vobus);

// The menu PGC unit table: one language unit per distinct menu language
// (menus without sub-picture streams are left out), a PGC per menu, whose
// PGC number within its unit is stored in it; launchers (may be null) join
// the unit of the default language. The first PGC of a unit is the entry
// of its menu kind: the title menu of the video manager (firstEntry 0x82),
// the root menu of a title set (0x83), which the jumps into a title set's
// menus look for. False, with nothing written, when there is no PGC to
// write.
bool AppendDvdMenuPgcUnits(std::vector<uint8_t>& out, std::vector<LDvdMenu>& menus, std::vector<LDvdMenu>* launchers,
                           bool hasAudio, uint8_t firstEntry = 0x82);

// Writes an information file in one go. A file that could not be written
// whole is deleted: a short one would describe a disc no player can read.
bool WriteDvdIfoFile(const wchar_t* path, const std::vector<uint8_t>& image);

// A title set's attribute block: the bytes 0x100..0x3FF of its VTSI_MAT
// (menu video, audio and sub-picture attributes from its first menu, with at
// most menuSubpictureLimit sub-picture streams; title attributes, with the
// letterbox bit for 16:9 video when asked).
constexpr uint32_t L_DVD_VTS_ATTRIBUTE_BYTES = 0x300;
void FillDvdVtsAttributes(uint8_t* out768, const LDvdTitleSet& titleSet, int32_t menuSubpictureLimit, bool letterbox);

// The whole "VTS_%.2d_0.IFO" image of a title set (whole sectors). The
// title set's IFO size in sectors is stored in it.
std::vector<uint8_t> BuildVtsIfo(LDvdTitleSet& titleSet);

// The provider identifier of the video manager file.
constexpr char L_DVD_PROVIDER[] = "Kestrova 9.48";
// The "VIDEO_TS.IFO" image of the disc (whole sectors): the first-play PGC,
// the title search pointers (their start sectors 0 until patched), the
// video manager's menus and title launchers, and every title set's
// attributes. The root's IFO size in sectors and each title set's search
// pointer position are stored.
std::vector<uint8_t> BuildVmgIfo(LDvdAuthoring& authoring);
// Patches an image of BuildVmgIfo once the title-set files are written: the
// video manager's menu VOB start and each title's start sector (the title
// sets follow the video manager's IFO, menu VOB and BUP, each taking its
// IFO twice, its menu VOB and its title VOBs). False when a search pointer
// lies outside the image.
bool PatchVmgTitleStarts(std::vector<uint8_t>& image, LDvdAuthoring& authoring);

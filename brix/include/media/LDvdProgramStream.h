// DVD program-stream helpers: the split writer that cuts a program stream
// into VOB parts of at most 1 GiB minus one sector, the decoder of 33-bit
// PES time stamps, the patching of pack (SCR) and PES (PTS/DTS) times, and
// packed-BCD time arithmetic of the NAV packs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "gen/LFile.h"

// The largest VOB part: 1 GiB minus 2,048 bytes.
constexpr uint64_t L_VOB_PART_LIMIT = 1073739776;
constexpr uint32_t L_DVD_SECTOR = 2048;

// Names the next part (index from 1); false ends the writing.
typedef bool (*LVobNameFunction)(void* argument, uint32_t partIndex, wchar_t* name260);

// The split writer's state (one per DVD title being written).
struct LVobSplitWriter {
  LFile file;                   // the open part
  uint64_t written = 0;         // bytes in the open part
  uint8_t partCounter = 0;      // parts started
  wchar_t folder[260] = {};     // with its trailing separator
  wchar_t pattern[260] = {};    // may hold one "%d"-style "%" for the part number
  int32_t patternArgument = 0;  // the title number the pattern takes before the part
  LVobNameFunction nameFunction = nullptr;
  void* nameArgument = nullptr;
  bool writeEnabled = true;
  uint64_t partLimit = L_VOB_PART_LIMIT;  // smaller only in tests
  bool failed = false;                    // a part could not be created or written
};

// Appends bytes to the open part, starting a new part at the limit (the
// first call starts part 1; parts are counted also while writing is
// disabled, when no file is made). False when a part cannot be made or
// written, or its name cannot be formed; the writer then stays failed.
bool WriteSplitVob(LVobSplitWriter* writer, const void* data, uint64_t size);
// Closes the open part.
void CloseSplitVob(LVobSplitWriter* writer);
// The name of part `partIndex`: the name function's, the pattern formatted
// with the argument and the part number when it holds "%", else the
// pattern (two conversions take the argument and the part number, one
// takes the part number). The pattern is a stored setting, so it is never
// given to the C formatter: its conversions may only be "%d" with an
// optional zero flag and width ("%02d") or precision ("%.2d") and "%%"; any
// other is refused.
bool MakeVobPartName(const LVobSplitWriter& writer, uint32_t partIndex, wchar_t* name260);
// A VOB file name from a stored mask such as "VTS_%.2d_%.1d.VOB": the first
// conversion takes the title-set number, the second the file number (a
// precision counts as a zero-padded width). The same conversions only as
// above; false for any other, or when the name does not fit 260 units.
bool FormatVobName(const wchar_t* mask, int32_t titleSet, int32_t fileNumber, wchar_t* name260);

// One video object unit (VOBU) of a DVD title: one entry per NAV pack.
// Times are 33-bit values at 90 kHz.
constexpr uint64_t L_VOBU_NO_TIME = UINT64_MAX;
struct LVobuEntry {
  uint64_t firstVideoDecodeTime = 0;        // 0: none
  uint64_t firstVideoPts = L_VOBU_NO_TIME;  // none: all bits set
  uint64_t lastVideoPts = 0;
  uint64_t firstAudioSectorOffset = 0;  // sectors from the NAV pack; 0: none
  uint64_t firstVideoPosition = 0;      // title byte position; 0: none
  uint32_t navSector = 0;               // within the title
  uint64_t navPosition = 0;             // byte position inside its part file
  uint32_t referenceEnd[3] = {};
  uint8_t marker = 0;  // 1: the entry holds a NAV pack
  uint8_t partIndex = 0;
  uint32_t sectors = 0;
};

// Scans the packs of one 2,048-byte sector from *offset (at most 2,043),
// filling the VOBU entry (null: stop at the NAV pack). partPosition and
// titlePosition are the sector's byte positions in its part file and in the
// title. On return *offset is where the next sector's scan begins (a packet
// that runs past this sector leaves its end minus 2,048). Returns the data
// offset of the packet that ended the scan (a subpicture, or the NAV pack
// without an entry) or of the last NAV pack recorded, else 0. Headers that
// reach past the sector are not read.
uint16_t ScanSectorPacks(const uint8_t* sector2048, uint32_t* offset, uint16_t* lastStartCode, LVobuEntry* entry,
                         uint64_t partPosition, uint64_t titlePosition, uint8_t partIndex);

// NAV pack offsets (from the pack's first byte) that the NAV pass writes.
constexpr uint32_t L_NAV_PCI_ELAPSED = 69;     // PCI copy of the cell elapsed time
constexpr uint32_t L_NAV_CELL_NUMBER = 1058;   // DSI cell number
constexpr uint32_t L_NAV_CELL_ELAPSED = 1059;  // DSI cell elapsed time (BCD)
constexpr uint32_t L_NAV_SEARCH_POINTERS[3] = {1265, 1341, 1345};

// The NAV pass over the finished VOB parts of one title (named by the
// pattern with the title number and part numbers from 1): fills the cell
// table, one entry per VOBU, and writes into the NAV packs the cell number,
// the elapsed time within the cell (both copies) and, at the last VOBU of a
// cell, the search pointers that say no further VOBU follows in the cell.
// chaptersMs are the chapter start times (the first is normally 0). False
// when no part could be opened or a NAV pack could not be written; cells
// keeps what was read.
bool UpdateVobNavPacks(const wchar_t* folder, const wchar_t* namePattern, int32_t title, std::vector<LVobuEntry>* cells,
                       const int64_t* chaptersMs, uint32_t chapterCount);

// The 33-bit value of a 5-byte PES time stamp (marker bits ignored).
uint64_t DecodePesTimestamp(const uint8_t* bytes5);
// Rewrites a 5-byte PES time stamp in place, keeping its prefix nibble.
void EncodePesTimestamp(uint8_t* bytes5, uint64_t value);
// The system clock reference of an MPEG-2 pack header (the 6 bytes after
// 00 00 01 BA): base (90 kHz, 33 bits) and extension (0..299).
bool DecodePackScr(const uint8_t* bytes6, uint64_t* base, uint32_t* extension);
void EncodePackScr(uint8_t* bytes6, uint64_t base, uint32_t extension);
// Adds delta (90 kHz) to the SCR of every MPEG-2 pack header and the PTS and
// DTS of every PES packet of a sector; false when the sector is not a
// sequence of well-formed packs (it is then left as it was).
bool ShiftSectorTimes(uint8_t* sector2048, int64_t delta90kHz);

// Packed BCD: 8 decimal digits, digit-wise with borrows (no carries at 60).
uint32_t SubtractBcdTime(uint32_t a, uint32_t b);
uint32_t AddBcdTime(uint32_t a, uint32_t b);
uint32_t ToBcd(uint32_t value);  // value below 100,000,000
uint32_t FromBcd(uint32_t bcd);  // digits above 9 count as 9
// The DVD time code (hours, minutes, seconds, frames as BCD bytes, frame
// rate bits 0xC0 of the last byte: 0x40 25 fps, 0xC0 30 fps) of a 90 kHz
// time.
uint32_t DvdTimeCode(uint64_t time90kHz, bool pal);
// a - b of two DVD time codes at a's frame rate, as a time code with a's
// rate bits (0 when b is later). Unlike SubtractBcdTime, frames borrow from
// seconds and seconds from minutes, so the result is a valid time code.
uint32_t SubtractDvdTimeCode(uint32_t a, uint32_t b);

/*
 * Writes DVD program streams in size-limited parts and reads, shifts or patches the times and
 * navigation data in their sectors. The writer opens a part only when bytes arrive for it, and its
 * naming routine also finds the parts again when the NAV packs are updated. The sector routines
 * share the bit-level codecs for PES timestamps and pack clocks, which keep 33-bit values at 90
 * kHz. Time codes are held as BCD digits with the frame rate in the top bits of the frame byte.
 * The NAV update walks the finished parts VOBU by VOBU, numbers the cells by chapter and fills one
 * entry for each VOBU.
 */
#include "media/LDvdProgramStream.h"

#include <algorithm>
#include <cwchar>

namespace {

// Stream times are 33 bits wide, so sums are masked with this to wrap as the stream's own clock
// does.
constexpr uint64_t kTimeMask = (uint64_t(1) << 33) - 1;

// Formats one "%d"-style conversion; the pattern is a stored setting, so it
// is never handed to the C formatter.
bool FormatPattern(const wchar_t* pattern, const int32_t* args, int argCount, wchar_t* out260) {
  size_t n = 0;
  int used = 0;
  auto put = [&](wchar_t c) {
    // One place is held back for the terminator, so a name has at most 259 characters.
    if (n + 1 >= 260) return false;
    out260[n++] = c;
    return true;
  };
  for (const wchar_t* p = pattern; *p; ++p) {
    if (*p != L'%') {
      if (!put(*p)) return false;
      continue;
    }
    ++p;
    if (*p == L'%') {
      if (!put(L'%')) return false;
      continue;
    }
    bool zero = false;
    if (*p == L'0') {
      zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= L'0' && *p <= L'9') {
      width = width * 10 + (*p - L'0');
      // The limit keeps the padded number inside the 32-character buffer below and stops `width`
      // from overflowing on a long run of digits.
      if (width > 20) return false;
      ++p;
    }
    // A precision gives as many digits: for these numbers a padded width.
    if (*p == L'.') {
      ++p;
      zero = true;
      width = 0;
      while (*p >= L'0' && *p <= L'9') {
        width = width * 10 + (*p - L'0');
        if (width > 20) return false;
        ++p;
      }
    }
    // A pattern that ends in a lone `%` also stops here, before the loop could step past the
    // terminator.
    if (*p != L'd' || used >= argCount) return false;
    wchar_t digits[32];
    swprintf(digits, 32, zero ? L"%0*d" : L"%*d", width, args[used++]);
    for (const wchar_t* d = digits; *d; ++d)
      if (!put(*d)) return false;
  }
  out260[n] = 0;
  return true;
}

// Closes the current part and opens the next, with part numbers counting from 1. The counter moves
// only after the file exists, so a failure does not count a part. With writing disabled only the
// counters advance, and no name is made or file touched.
bool StartNextPart(LVobSplitWriter* writer) {
  writer->file.Close();
  const uint32_t index = uint32_t(writer->partCounter) + 1;
  if (writer->writeEnabled) {
    wchar_t name[260];
    if (!MakeVobPartName(*writer, index, name)) return false;
    const size_t folderLength = wcslen(writer->folder);
    // Folder and name are joined as they are, so the folder must already end in its separator.
    if (folderLength + wcslen(name) >= 260) return false;
    wchar_t path[260];
    wcscpy(path, writer->folder);
    wcscat(path, name);
    DeleteFileW(path);
    if (!writer->file.Create(path)) return false;
  }
  ++writer->partCounter;
  writer->written = 0;
  return true;
}

bool IsMpeg2PesStream(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xEF); }

// Walks the packs of a sector; with apply, shifts the times as it goes.
bool WalkSector(uint8_t* s, int64_t delta, bool apply) {
  uint32_t at = 0;
  while (at < L_DVD_SECTOR) {
    if (L_DVD_SECTOR - at < 6 || s[at] != 0 || s[at + 1] != 0 || s[at + 2] != 1) return false;
    const uint8_t code = s[at + 3];
    if (code == 0xBA) {
      if (L_DVD_SECTOR - at < 14) return false;
      uint64_t base;
      uint32_t ext;
      if (!DecodePackScr(s + at + 4, &base, &ext)) return false;
      // A negative shift works through unsigned wrapping: base 10 with a shift of -20 becomes 2^33
      // - 10.
      if (apply) EncodePackScr(s + at + 4, (base + uint64_t(delta)) & kTimeMask, ext);
      at += 14 + (s[at + 13] & 7);
      continue;
    }
    // Codes below 0xBB carry no packet length, so the walk could not step over them.
    if (code < 0xBB) return false;
    const uint32_t length = (uint32_t(s[at + 4]) << 8) | s[at + 5];
    if (length > L_DVD_SECTOR - at - 6) return false;
    // Only these streams have the PES header with timestamps; the system header, padding and
    // navigation packets are stepped over by their length.
    if (IsMpeg2PesStream(code)) {
      uint8_t* h = s + at + 6;
      if (length < 3 || (h[0] & 0xC0) != 0x80) return false;
      const uint8_t flags = h[1] >> 6;
      // The flags tell how many timestamp bytes the header must hold: 5 for a PTS alone, 10 for
      // PTS and DTS. The value 1, a DTS without a PTS, is rejected below.
      const uint32_t need = flags == 3 ? 10 : flags == 2 ? 5 : 0;
      if (flags == 1 || h[2] < need || 3u + h[2] > length) return false;
      if (apply && need >= 5) EncodePesTimestamp(h + 3, (DecodePesTimestamp(h + 3) + uint64_t(delta)) & kTimeMask);
      if (apply && need == 10) EncodePesTimestamp(h + 8, (DecodePesTimestamp(h + 8) + uint64_t(delta)) & kTimeMask);
    }
    at += 6 + length;
  }
  return at == L_DVD_SECTOR;
}

}  // namespace

// The title set is the first argument and the file number the second; an empty result counts as a
// failure.
bool FormatVobName(const wchar_t* mask, int32_t titleSet, int32_t fileNumber, wchar_t* name260) {
  const int32_t args[2] = {titleSet, fileNumber};
  return FormatPattern(mask, args, 2, name260) && name260[0];
}

// A naming function takes precedence over the pattern. A pattern without any `%` is copied as it
// is, so the part number has no effect on it.
bool MakeVobPartName(const LVobSplitWriter& writer, uint32_t partIndex, wchar_t* name260) {
  name260[0] = 0;
  if (writer.nameFunction) return writer.nameFunction(writer.nameArgument, partIndex, name260) && name260[0];
  if (!wcschr(writer.pattern, L'%')) {
    wcscpy(name260, writer.pattern);
    return name260[0] != 0;
  }
  const int32_t args[2] = {writer.patternArgument, int32_t(partIndex)};
  // A pattern with a single conversion takes the part number alone.
  int conversions = 0;
  for (const wchar_t* p = writer.pattern; *p; ++p)
    if (*p == L'%') {
      if (p[1] == L'%')
        ++p;
      else
        ++conversions;
    }
  // With one conversion, `P%d` gives `P3` for part 3 whatever the pattern argument is; with two,
  // the pattern argument comes first.
  if (conversions == 1) return FormatPattern(writer.pattern, args + 1, 1, name260);
  return FormatPattern(writer.pattern, args, 2, name260);
}

// Spreads the data over as many parts as it needs. With a limit of 100 and 90 bytes written, a
// block of 30 puts 10 in the current part and 20 in the next. A part that is exactly full is
// followed by a new one only when more data comes. The limit must be above zero, or the loop would
// make no progress.
bool WriteSplitVob(LVobSplitWriter* writer, const void* data, uint64_t size) {
  // A failure is kept, so later calls do not continue a stream that has a gap.
  if (writer->failed) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (writer->partCounter == 0 || writer->written >= writer->partLimit) {
      if (!StartNextPart(writer)) {
        writer->failed = true;
        return false;
      }
    }
    const uint64_t n = std::min(size, writer->partLimit - writer->written);
    if (writer->writeEnabled) {
      for (uint64_t done = 0; done < n;) {
        // A block can be larger than the 32-bit count of a single write, so it goes out in pieces
        // of at most 1 GiB.
        const uint32_t chunk = uint32_t(std::min<uint64_t>(n - done, 1u << 30));
        if (writer->file.Write(bytes + done, chunk) != chunk) {
          writer->failed = true;
          return false;
        }
        done += chunk;
      }
      bytes += n;
    }
    // Counted with writing disabled too, so that a dry run splits at the same places.
    writer->written += n;
    size -= n;
  }
  return true;
}

void CloseSplitVob(LVobSplitWriter* writer) { writer->file.Close(); }

// Joins the 3, 8, 7, 8 and 7 value bits and skips the marker bit that ends the first, third and
// fifth byte. The markers are not checked.
uint64_t DecodePesTimestamp(const uint8_t* b) {
  return (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) | (uint64_t(b[2] >> 1) << 15) |
         (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
}

// Keeps the upper four bits of the first byte, which tell a PTS from a DTS, so they must be in
// place beforehand. With 0x2 there, 90000 (one second) is written as 21 00 05 BF 21.
void EncodePesTimestamp(uint8_t* b, uint64_t value) {
  value &= kTimeMask;
  b[0] = uint8_t((b[0] & 0xF0) | ((value >> 29) & 0x0E) | 1);
  b[1] = uint8_t(value >> 22);
  b[2] = uint8_t(((value >> 14) & 0xFE) | 1);
  b[3] = uint8_t(value >> 7);
  b[4] = uint8_t(((value << 1) & 0xFE) | 1);
}

// Accepts only the MPEG-2 form with its marker bits set; otherwise the outputs are left unwritten.
// The extension is returned as stored, without a range check.
bool DecodePackScr(const uint8_t* b, uint64_t* base, uint32_t* extension) {
  if ((b[0] & 0xC4) != 0x44 || !(b[2] & 4) || !(b[4] & 4) || !(b[5] & 1)) return false;
  *base = (uint64_t((b[0] >> 3) & 7) << 30) | (uint64_t(b[0] & 3) << 28) | (uint64_t(b[1]) << 20) |
          (uint64_t(b[2] >> 3) << 15) | (uint64_t(b[2] & 3) << 13) | (uint64_t(b[3]) << 5) | uint64_t(b[4] >> 3);
  *extension = (uint32_t(b[4] & 3) << 7) | (b[5] >> 1);
  return true;
}

// The inverse of the decoder, with all marker bits set. The extension counts 27 MHz ticks within
// one 90 kHz tick and is taken modulo 300. Base 90000 with extension 0 becomes 44 00 16 FC 84 01.
void EncodePackScr(uint8_t* b, uint64_t base, uint32_t extension) {
  base &= kTimeMask;
  extension %= 300;
  b[0] = uint8_t(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3));
  b[1] = uint8_t(base >> 20);
  b[2] = uint8_t(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3));
  b[3] = uint8_t(base >> 5);
  b[4] = uint8_t(((base << 3) & 0xF8) | 4 | ((extension >> 7) & 3));
  b[5] = uint8_t(((extension << 1) & 0xFE) | 1);
}

// Adds the shift to each pack clock, PTS and DTS of one whole sector, wrapping at 33 bits.
bool ShiftSectorTimes(uint8_t* sector, int64_t delta90kHz) {
  // Checked whole first, so that a damaged sector is left as it was.
  if (!WalkSector(sector, delta90kHz, false)) return false;
  // The shift changes no length or flag, so this walk takes the same path as the check.
  return WalkSector(sector, delta90kHz, true);
}

// Subtracts eight decimal digits and knows nothing of minutes or frames: 0x00010000 - 0x00000001
// gives 0x00009999. A borrow out of the top digit is lost.
uint32_t SubtractBcdTime(uint32_t a, uint32_t b) {
  uint32_t result = 0;
  int borrow = 0;
  for (int shift = 0; shift < 32; shift += 4) {
    int digit = int((a >> shift) & 15) - int((b >> shift) & 15) - borrow;
    borrow = digit < 0;
    if (borrow) digit += 10;
    result |= uint32_t(digit & 15) << shift;
  }
  return result;
}

// The decimal carry runs from digit to digit, so 0x19 + 0x03 gives 0x22; a carry out of the eighth
// digit is dropped.
uint32_t AddBcdTime(uint32_t a, uint32_t b) {
  uint32_t result = 0;
  int carry = 0;
  for (int shift = 0; shift < 32; shift += 4) {
    int digit = int((a >> shift) & 15) + int((b >> shift) & 15) + carry;
    carry = digit >= 10;
    if (carry) digit -= 10;
    result |= uint32_t(digit & 15) << shift;
  }
  return result;
}

// Turns 59 into 0x59. Digits beyond the eighth do not fit and are dropped.
uint32_t ToBcd(uint32_t value) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32 && value; shift += 4, value /= 10) result |= (value % 10) << shift;
  return result;
}

// A digit above 9 is read as 9, so damaged BCD such as 0x1F still gives a bounded number, here 19.
uint32_t FromBcd(uint32_t bcd) {
  uint32_t result = 0;
  for (int shift = 28; shift >= 0; shift -= 4) result = result * 10 + std::min<uint32_t>((bcd >> shift) & 15, 9);
  return result;
}

namespace {

// Only the rate bits 01 mean 25 frames; every other setting, zero included, counts as 30.
uint32_t TimeCodeFps(uint32_t timeCode) { return (timeCode & 0xC0) == 0x40 ? 25 : 30; }

uint64_t TimeCodeFrames(uint32_t timeCode, uint32_t fps) {
  const uint32_t hours = FromBcd(timeCode >> 24), minutes = FromBcd((timeCode >> 16) & 0xFF);
  // The frame byte keeps the rate in its two top bits, so only the lower six are digits.
  const uint32_t seconds = FromBcd((timeCode >> 8) & 0xFF), frames = FromBcd(timeCode & 0x3F);
  return (uint64_t(hours) * 3600 + minutes * 60 + seconds) * fps + frames;
}

}  // namespace

// Both codes are counted at the rate of `a`, and the result carries the rate bits of `a`. At 30
// frames, 2 s 5 f less 1 s 20 f is 65 - 50 = 15 frames, so 0x000002C5 and 0x000001E0 give
// 0x000000D5. A `b` later than `a` gives zero, and hours stop at 99.
uint32_t SubtractDvdTimeCode(uint32_t a, uint32_t b) {
  const uint32_t fps = TimeCodeFps(a);
  const uint64_t fa = TimeCodeFrames(a, fps), fb = TimeCodeFrames(b, fps);
  const uint64_t d = fa > fb ? fa - fb : 0;
  const uint64_t seconds = d / fps;
  const uint32_t hours = uint32_t(std::min<uint64_t>(seconds / 3600, 99));
  return (ToBcd(hours) << 24) | (ToBcd(uint32_t(seconds / 60 % 60)) << 16) | (ToBcd(uint32_t(seconds % 60)) << 8) |
         ToBcd(uint32_t(d % fps)) | (a & 0xC0);
}

// Frames are the rest of the second, rounded down. For 135000 in PAL, 45000 * 25 / 90000 gives 12
// frames, and the code is 0x00000152. Without PAL the frames are counted at a plain 30 per second.
uint32_t DvdTimeCode(uint64_t time90kHz, bool pal) {
  const uint32_t fps = pal ? 25 : 30;
  const uint64_t seconds = time90kHz / 90000;
  const uint32_t frames = uint32_t((time90kHz % 90000) * fps / 90000);
  const uint32_t hours = uint32_t(std::min<uint64_t>(seconds / 3600, 99));
  const uint32_t minutes = uint32_t(seconds / 60 % 60);
  const uint32_t secs = uint32_t(seconds % 60);
  return (ToBcd(hours) << 24) | (ToBcd(minutes) << 16) | (ToBcd(secs) << 8) | ToBcd(frames) | (pal ? 0x40u : 0xC0u);
}

namespace {

// The length of an MPEG-1/2 video header at `at` (its start code
// included), or 4 when it cannot be read within the sector.
uint32_t ElementaryHeaderLength(const uint8_t* s, uint32_t at, uint8_t code) {
  const uint32_t left = L_DVD_SECTOR - at;
  switch (code) {
    case 0x00:  // picture: 10-bit reference, type, VBV delay, and the type's vectors
      return left >= 8 ? 8 : 4;
    case 0xB8:  // group of pictures
      return left >= 8 ? 8 : 4;
    case 0xB3: {  // sequence header, with its optional quantiser matrices
      if (left < 12) return 4;
      uint32_t n = 12;
      if (s[at + 11] & 0x02) {
        n += 64;
        // The non-intra flag follows the intra matrix, in its last byte.
        if (left >= n && (s[at + n - 1] & 0x01)) n += 64;
      } else if (s[at + 11] & 0x01) {
        n += 64;
      }
      // A header that runs past the sector counts as its start code alone, so the scan goes on
      // just behind that code.
      return n <= left ? n : 4;
    }
    case 0xB5: {  // extension, by its identifier
      if (left < 5) return 4;
      const uint8_t id = s[at + 4] >> 4;
      uint32_t n = 4;
      if (id == 1) n = 10;                                          // sequence
      if (id == 2) n = (left >= 8 && (s[at + 4] & 0x01)) ? 12 : 8;  // display, with colour description
      if (id == 8) n = 9;                                           // picture coding
      return n <= left ? n : 4;
    }
    default: return 4;
  }
}

// Reads the PTS and DTS of a PES header starting at `h` (the byte after the
// length field); false when it cannot be read within `end`.
bool ReadPesTimes(const uint8_t* s, uint32_t h, uint32_t end, uint64_t* pts, uint64_t* dts) {
  *pts = *dts = L_VOBU_NO_TIME;
  if (h >= end) return false;
  // The top bits 10 mark an MPEG-2 header, whose flag byte says which times follow. True means
  // that the header was readable, not that it holds a time: an absent one stays at
  // `L_VOBU_NO_TIME`.
  if ((s[h] & 0xC0) == 0x80) {
    if (h + 3 > end) return false;
    const uint8_t flags = s[h + 1];
    if ((flags & 0x80) && h + 8 <= end) *pts = DecodePesTimestamp(s + h + 3);
    if ((flags & 0x80) && (flags & 0x40) && h + 13 <= end) *dts = DecodePesTimestamp(s + h + 8);
    return true;
  }
  // The MPEG-1 form: up to 16 stuffing bytes, an optional two-byte buffer size, then the times,
  // marked 0x2 for a PTS alone and 0x3 for both.
  uint32_t at = h;
  while (at < end && s[at] == 0xFF && at - h < 16) ++at;
  if (at < end && (s[at] & 0xC0) == 0x40) at += 2;
  if (at >= end) return false;
  if ((s[at] & 0xF0) == 0x20 && at + 5 <= end) *pts = DecodePesTimestamp(s + at);
  if ((s[at] & 0xF0) == 0x30 && at + 10 <= end) {
    *pts = DecodePesTimestamp(s + at);
    *dts = DecodePesTimestamp(s + at + 5);
  }
  return true;
}

}  // namespace

// Scans one sector from `offset` and leaves there the place to resume. The result is the payload
// offset of a navigation packet or of a private substream 0x20 to 0x7F, or 0 when neither is met.
// With an `entry`, navigation packets do not end the scan, and the last one found gives the
// result.
uint16_t ScanSectorPacks(const uint8_t* s, uint32_t* offset, uint16_t* lastStartCode, LVobuEntry* entry,
                         uint64_t partPosition, uint64_t titlePosition, uint8_t partIndex) {
  uint16_t result = 0;
  uint32_t at = *offset;
  // Leaves room for the start code and the byte after it, which the pack test reads.
  while (at <= L_DVD_SECTOR - 5) {
    const uint32_t code = (uint32_t(s[at]) << 24) | (uint32_t(s[at + 1]) << 16) | (uint32_t(s[at + 2]) << 8) |
                          s[at + 3];
    *lastStartCode = uint16_t(code);
    const uint32_t start = at;
    if (code == 0x000001BA) {
      const bool mpeg2 = (s[at + 4] & 0xC0) == 0x40;
      at += mpeg2 ? 14 : 12;
      if (mpeg2 && at <= L_DVD_SECTOR) at += s[start + 13] & 7;  // pack stuffing
      continue;
    }
    if (code == 0x000001BB || (code >= 0x000001BD && code <= 0x000001EF)) {
      // With five bytes left the length field is cut off, so the rest of the sector is given up.
      if (L_DVD_SECTOR - at < 6) {
        at = L_DVD_SECTOR;
        break;
      }
      const uint8_t id = uint8_t(code);
      const uint32_t length = (uint32_t(s[at + 4]) << 8) | s[at + 5];
      const uint32_t data = at + 6;
      const uint32_t next = data + length;
      const uint32_t end = std::min<uint32_t>(next, L_DVD_SECTOR);
      int substream = -1;
      // In private stream 1 the substream number is the first payload byte, behind the three fixed
      // header bytes and the optional fields they announce.
      if (id == 0xBD && data + 3 <= end && (s[data] & 0xC0) == 0x80) {
        const uint32_t sub = data + 3 + s[data + 2];
        if (sub < end) substream = s[sub];
      }
      if (id == 0xBD && substream >= 0x20 && substream <= 0x7F) {
        *offset = next > L_DVD_SECTOR ? next - L_DVD_SECTOR : next;
        return uint16_t(data);
      }
      if (id == 0xBF) {
        if (!entry) {
          *offset = next > L_DVD_SECTOR ? next - L_DVD_SECTOR : next;
          return uint16_t(data);
        }
        // A position past the part limit already belongs to the next part, so the limit is taken
        // off and the part number raised by one.
        const bool beyond = partPosition > L_VOB_PART_LIMIT;
        entry->navPosition = beyond ? partPosition - L_VOB_PART_LIMIT : partPosition;
        entry->navSector = uint32_t(titlePosition >> 11);
        entry->partIndex = partIndex == 0 ? 1 : uint8_t(partIndex + (beyond ? 1 : 0));
        entry->marker = 1;
        result = uint16_t(data);
      } else if (entry && ((id >= 0xC0 && id <= 0xEF) || (id == 0xBD && substream >= 0x80))) {
        uint64_t pts, dts;
        const bool video = id >= 0xE0;
        if (ReadPesTimes(s, data, end, &pts, &dts)) {
          if (video) {
            // Zero stands for "not yet set" here, so only the first video packet of the entry is
            // recorded.
            if (!entry->firstVideoPosition) entry->firstVideoPosition = titlePosition + start;
            if (pts != L_VOBU_NO_TIME) {
              if (entry->firstVideoPts == L_VOBU_NO_TIME) entry->firstVideoPts = pts;
              entry->lastVideoPts = pts;
              // The decode time is the DTS where there is one; without it the picture is decoded
              // at its PTS.
              if (!entry->firstVideoDecodeTime) entry->firstVideoDecodeTime = dts != L_VOBU_NO_TIME ? dts : pts;
            }
          } else if (!entry->firstAudioSectorOffset && entry->marker) {
            // The distance is counted in sectors from the navigation pack, so it is taken only
            // once that pack has set the marker, and audio in the same sector does not count.
            const uint64_t sector = titlePosition >> 11;
            if (sector > entry->navSector) entry->firstAudioSectorOffset = sector - entry->navSector;
          }
        }
      }
      // A packet may reach beyond the sector. An end at 3000 stops the loop and leaves 3000 - 2048
      // = 952 as the offset for the next sector.
      at = next;
      continue;
    }
    if ((code >> 8) == 0x000001 &&
        (code == 0x00000100 || code == 0x000001B3 || code == 0x000001B5 || code == 0x000001B8)) {
      at += ElementaryHeaderLength(s, at, uint8_t(code));
      continue;
    }
    at += 4;
  }
  *offset = at >= L_DVD_SECTOR ? at - L_DVD_SECTOR : 0;
  return result;
}

namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutDvdBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

bool ReadAt(LFile& file, uint64_t position, uint8_t* buffer, uint32_t n) {
  return file.SeekTo(position) && file.Read(buffer, n) == n;
}

bool WriteAt(LFile& file, uint64_t position, const uint8_t* buffer, uint32_t n) {
  return file.SeekTo(position) && file.Write(buffer, n) == n;
}

// The NAV pack of the VOBU that closes the cell before, found again by its
// part and position when it lies in a part already closed.
struct NavPlace {
  bool valid = false;
  wchar_t path[260] = {};
  uint64_t position = 0;
};

// Puts the value for "no VOBU" into the search pointers of the VOBU that ended a cell. Without
// such a VOBU, as at the very start, there is nothing to do and it succeeds.
bool MarkLastOfCell(LFile& open, const wchar_t* openPath, const NavPlace& place) {
  if (!place.valid) return true;
  static const uint8_t kNone[4] = {0x3F, 0xFF, 0xFF, 0xFF};
  LFile other;
  LFile* file = &open;
  // The place may lie in an earlier part, which is then opened for this call alone; in the current
  // part the open file is used.
  if (wcscmp(openPath, place.path) != 0) {
    other = LFile::OpenReadWrite(place.path);
    if (!other.IsOpen()) return false;
    file = &other;
  }
  for (uint32_t at : L_NAV_SEARCH_POINTERS)
    if (!WriteAt(*file, place.position + at, kNone, 4)) return false;
  return true;
}

// The relative time within a cell, as a time code: digit-wise BCD
// subtraction would leave frame digits past the frame rate (and bits in the
// rate field) whenever the frames borrow, so the times are subtracted as
// frame counts.
uint32_t RelativeElapsed(uint32_t elapsed, uint32_t cellStart) { return SubtractDvdTimeCode(elapsed, cellStart); }

}  // namespace

// Returns true once a part could be opened, even if the walk then stopped at a sector that is no
// NAV pack, so `cells` may be short or empty. A failed patch returns false and leaves the earlier
// ones in the files. The chapter times must ascend; the first is not read, as the first cell
// begins with the title.
bool UpdateVobNavPacks(const wchar_t* folder, const wchar_t* namePattern, int32_t title, std::vector<LVobuEntry>* cells,
                       const int64_t* chaptersMs, uint32_t chapterCount) {
  cells->clear();
  cells->reserve(6000);
  // Serves only to make the part names, so that they match those used when the parts were written.
  LVobSplitWriter naming;
  wcsncpy(naming.pattern, namePattern, 259);
  naming.patternArgument = title;
  const bool numbered = wcschr(namePattern, L'%') != nullptr;

  uint32_t cell = 0;         // index of the current cell
  uint32_t nextChapter = 1;  // the first chapter starts the first cell
  uint32_t cellStart = 0;    // BCD elapsed time at the cell's first VOBU
  NavPlace previous;
  uint64_t titleSectors = 0;
  bool openedAny = false;

  // Parts are taken in order up to the first that is missing, and their number has to fit the
  // eight bits of `partIndex`.
  for (uint32_t part = 1; part < 256; ++part) {
    wchar_t name[260], path[260];
    if (!MakeVobPartName(naming, part, name) || wcslen(folder) + wcslen(name) >= 260) break;
    wcscpy(path, folder);
    wcscat(path, name);
    if (!PathExists(path)) break;
    LFile file = LFile::OpenReadWrite(path);
    if (!file.IsOpen()) break;
    openedAny = true;
    const uint64_t size = file.GetSize();
    const uint64_t partSectors = size / L_DVD_SECTOR;
    uint64_t sector = 0;
    while (sector < partSectors) {
      uint8_t nav[L_DVD_SECTOR];
      const uint64_t position = sector * L_DVD_SECTOR;
      if (!ReadAt(file, position, nav, L_DVD_SECTOR)) break;
      // A NAV pack: pack header, system header, then PCI and DSI.
      if (Be32(nav) != 0x000001BA || Be32(nav + 14) != 0x000001BB) break;
      uint64_t scr = 0;
      uint32_t extension = 0;
      // If the clock cannot be decoded, `scr` stays 0 and no chapter later than zero begins here.
      DecodePackScr(nav + 4, &scr, &extension);
      const uint32_t elapsed = Be32(nav + L_NAV_CELL_ELAPSED);
      // A loop, as several chapters may begin before this VOBU's clock; each raises the cell
      // number, and the cell's time starts from this VOBU. Milliseconds times 90 give the 90 kHz
      // clock.
      while (nextChapter < chapterCount && scr >= uint64_t(chaptersMs[nextChapter]) * 90) {
        ++nextChapter;
        ++cell;
        cellStart = elapsed;
        if (!MarkLastOfCell(file, path, previous)) return false;
      }
      // The first cell keeps its stored number and times, since they already count from the start
      // of the title.
      if (cell > 0) {
        // The first VOBU of a cell gets the relative time 0 in both copies.
        uint8_t patch[5];
        // The cell number and the elapsed time lie side by side in the DSI, so five bytes go out
        // in one write, and the time alone goes to the PCI.
        patch[0] = uint8_t(cell + 1);
        PutDvdBe32(patch + 1, RelativeElapsed(elapsed, cellStart));
        if (!WriteAt(file, position + L_NAV_CELL_NUMBER, patch, 5) ||
            !WriteAt(file, position + L_NAV_PCI_ELAPSED, patch + 1, 4))
          return false;
      }

      LVobuEntry e;
      // The DSI data starts at byte 1031 of the pack and the PCI data at 45, so 1035 is the DSI
      // sector field at 0x04 and 57 the PCI start time at 0x0C. The check for the system header at
      // byte 14 rules out pack stuffing, which would move these places.
      e.navSector = Be32(nav + 1035);
      const uint32_t endAddress = Be32(nav + 1039);
      e.referenceEnd[0] = Be32(nav + 1043);
      e.referenceEnd[1] = Be32(nav + 1047);
      e.referenceEnd[2] = Be32(nav + 1051);
      // The two video times are the VOBU's start and end from the PCI, not times read from video
      // packets.
      e.firstVideoPts = Be32(nav + 57);
      e.lastVideoPts = Be32(nav + 61);
      e.firstAudioSectorOffset = (uint32_t(nav[1433]) << 8) | nav[1434];
      e.navPosition = position;
      // The marker holds the cell number here, counted from 1.
      e.marker = uint8_t(cell + 1);
      e.partIndex = uint8_t(part);
      // The first video packet of the VOBU gives its decode-order time.
      const uint64_t vobuSectors = uint64_t(endAddress) + 1;
      // Starts behind the NAV pack and ends with the VOBU or the part, whichever comes first.
      for (uint64_t k = 1; k < vobuSectors && sector + k < partSectors; ++k) {
        uint8_t s[L_DVD_SECTOR];
        if (!ReadAt(file, position + k * L_DVD_SECTOR, s, L_DVD_SECTOR)) break;
        const uint32_t pes = 14 + (s[13] & 7);
        // Only a video packet directly behind the pack header is recognised; the first one ends
        // the search even if it has no PTS.
        if (Be32(s) == 0x000001BA && pes + 14 <= L_DVD_SECTOR && Be32(s + pes) == 0x000001E0) {
          e.firstVideoPosition = sector + k;
          uint64_t pts, dts;
          if (ReadPesTimes(s, pes + 6, L_DVD_SECTOR, &pts, &dts) && pts != L_VOBU_NO_TIME) e.firstVideoDecodeTime = pts;
          break;
        }
      }
      if (!cells->empty()) {
        // A VOBU's length is known only when the next one is read, from the distance between their
        // sector numbers. These run on through the parts, so the step across a file boundary is
        // right too.
        LVobuEntry& last = cells->back();
        last.sectors = e.navSector > last.navSector ? e.navSector - last.navSector : 0;
      }
      cells->push_back(e);
      // Remembered for the next chapter change, when this VOBU may turn out to be the last of its
      // cell.
      previous.valid = true;
      wcscpy(previous.path, path);
      previous.position = position;
      // The length was summed in 64 bits, so it is at least 1 even for an end address of
      // 0xFFFFFFFF, and the walk moves on each time.
      sector += vobuSectors;
    }
    titleSectors += partSectors;
    // Without a number in the pattern, the next turn would name the same file again.
    if (!numbered) break;
  }
  if (!cells->empty()) {
    // The last VOBU has no successor, so its length runs to the end of the title, counted in whole
    // sectors over the parts read.
    LVobuEntry& last = cells->back();
    last.sectors = titleSectors > last.navSector ? uint32_t(titleSectors - last.navSector) : 0;
  }
  return openedAny;
}

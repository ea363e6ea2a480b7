#include "media/LDvdProgramStream.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr uint64_t kTimeMask = (uint64_t(1) << 33) - 1;

// Formats one "%d"-style conversion; the pattern is a stored setting, so it
// is never handed to the C formatter.
bool FormatPattern(const wchar_t* pattern, const int32_t* args, int argCount, wchar_t* out260) {
  size_t n = 0;
  int used = 0;
  auto put = [&](wchar_t c) {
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
      if (width > 20) return false;
      ++p;
    }
    if (*p != L'd' || used >= argCount) return false;
    wchar_t digits[32];
    swprintf(digits, 32, zero ? L"%0*d" : L"%*d", width, args[used++]);
    for (const wchar_t* d = digits; *d; ++d)
      if (!put(*d)) return false;
  }
  out260[n] = 0;
  return true;
}

bool StartNextPart(LVobSplitWriter* writer) {
  writer->file.Close();
  const uint32_t index = uint32_t(writer->partCounter) + 1;
  if (writer->writeEnabled) {
    wchar_t name[260];
    if (!MakeVobPartName(*writer, index, name)) return false;
    const size_t folderLength = wcslen(writer->folder);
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
      if (apply) EncodePackScr(s + at + 4, (base + uint64_t(delta)) & kTimeMask, ext);
      at += 14 + (s[at + 13] & 7);
      continue;
    }
    if (code < 0xBB) return false;
    const uint32_t length = (uint32_t(s[at + 4]) << 8) | s[at + 5];
    if (length > L_DVD_SECTOR - at - 6) return false;
    if (IsMpeg2PesStream(code)) {
      uint8_t* h = s + at + 6;
      if (length < 3 || (h[0] & 0xC0) != 0x80) return false;
      const uint8_t flags = h[1] >> 6;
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
  if (conversions == 1) return FormatPattern(writer.pattern, args + 1, 1, name260);
  return FormatPattern(writer.pattern, args, 2, name260);
}

bool WriteSplitVob(LVobSplitWriter* writer, const void* data, uint64_t size) {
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
        const uint32_t chunk = uint32_t(std::min<uint64_t>(n - done, 1u << 30));
        if (writer->file.Write(bytes + done, chunk) != chunk) {
          writer->failed = true;
          return false;
        }
        done += chunk;
      }
      bytes += n;
    }
    writer->written += n;
    size -= n;
  }
  return true;
}

void CloseSplitVob(LVobSplitWriter* writer) { writer->file.Close(); }

uint64_t DecodePesTimestamp(const uint8_t* b) {
  return (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) | (uint64_t(b[2] >> 1) << 15) |
         (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
}

void EncodePesTimestamp(uint8_t* b, uint64_t value) {
  value &= kTimeMask;
  b[0] = uint8_t((b[0] & 0xF0) | ((value >> 29) & 0x0E) | 1);
  b[1] = uint8_t(value >> 22);
  b[2] = uint8_t(((value >> 14) & 0xFE) | 1);
  b[3] = uint8_t(value >> 7);
  b[4] = uint8_t(((value << 1) & 0xFE) | 1);
}

bool DecodePackScr(const uint8_t* b, uint64_t* base, uint32_t* extension) {
  if ((b[0] & 0xC4) != 0x44 || !(b[2] & 4) || !(b[4] & 4) || !(b[5] & 1)) return false;
  *base = (uint64_t((b[0] >> 3) & 7) << 30) | (uint64_t(b[0] & 3) << 28) | (uint64_t(b[1]) << 20) |
          (uint64_t(b[2] >> 3) << 15) | (uint64_t(b[2] & 3) << 13) | (uint64_t(b[3]) << 5) | uint64_t(b[4] >> 3);
  *extension = (uint32_t(b[4] & 3) << 7) | (b[5] >> 1);
  return true;
}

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

bool ShiftSectorTimes(uint8_t* sector, int64_t delta90kHz) {
  // Checked whole first, so that a damaged sector is left as it was.
  if (!WalkSector(sector, delta90kHz, false)) return false;
  return WalkSector(sector, delta90kHz, true);
}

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

uint32_t ToBcd(uint32_t value) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32 && value; shift += 4, value /= 10) result |= (value % 10) << shift;
  return result;
}

uint32_t FromBcd(uint32_t bcd) {
  uint32_t result = 0;
  for (int shift = 28; shift >= 0; shift -= 4) result = result * 10 + std::min<uint32_t>((bcd >> shift) & 15, 9);
  return result;
}

uint32_t DvdTimeCode(uint64_t time90kHz, bool pal) {
  const uint32_t fps = pal ? 25 : 30;
  const uint64_t seconds = time90kHz / 90000;
  const uint32_t frames = uint32_t((time90kHz % 90000) * fps / 90000);
  const uint32_t hours = uint32_t(std::min<uint64_t>(seconds / 3600, 99));
  const uint32_t minutes = uint32_t(seconds / 60 % 60);
  const uint32_t secs = uint32_t(seconds % 60);
  return (ToBcd(hours) << 24) | (ToBcd(minutes) << 16) | (ToBcd(secs) << 8) | ToBcd(frames) | (pal ? 0x40u : 0xC0u);
}

/*
 * Cuts H.264 and ADTS streams held in memory into units given as offset and size. No bytes are
 * copied, so the units mean something only beside the same buffer. Both splitters empty their
 * output first and stop at the first bytes they refuse; units found before that stay in the vector
 * on a false return. H.264 is cut by searching for start codes, ADTS by stepping from header to
 * header.
 */
#include "KElementaryStreams.h"

#include "gen/LMemoryReader.h"

namespace ktest {

namespace {

// The next start code (00 00 01) at or after from; size when none.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}

}  // namespace

bool SplitH264AccessUnits(const uint8_t* data, size_t size, std::vector<EsUnit>* units) {
  units->clear();
  if (!data || size < 4) return false;
  size_t code = NextStartCode(data, size, 0);
  // Only zero bytes may come before the first start code.
  if (code == size || code > 1 || (code == 1 && data[0] != 0)) return false;
  EsUnit current;
  bool open = false, hasSlice = false;
  while (code < size) {
    const size_t nal = code + 3;
    const size_t next = NextStartCode(data, size, nal);
    // An H.264 NAL unit cannot end in a zero byte, so zeros before the next start code are padding
    // or that code's own leading zero.
    size_t end = next;
    while (end > nal && data[end - 1] == 0) --end;
    if (end == nal) return false;
    const uint8_t header = data[nal];
    const int type = header & 0x1F;
    if ((header & 0x80) || type == 0 || type > 23) return false;
    const bool slice = type == 1 || type == 5;
    if (slice && end - nal < 2) return false;
    // A slice header opens with the number of its first macroblock in Exp-Golomb code, where 0 is
    // the single bit 1, so a set top bit marks a new picture.
    const bool firstSlice = slice && (data[nal + 1] & 0x80);
    const bool startsPicture = type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18) ||
                               firstSlice;
    // Takes the extra zero of a four-byte start code along: 00 00 00 01 at offset 100 gives code
    // 101 and unitStart 100.
    const size_t unitStart = code > 0 && data[code - 1] == 0 ? code - 1 : code;
    // Without the hasSlice test, parameter sets would be cut off from the picture they precede.
    if (open && hasSlice && startsPicture) {
      current.size = unitStart - current.offset;
      units->push_back(current);
      open = false;
    }
    if (!open) {
      current = EsUnit();
      current.offset = unitStart;
      open = true;
      hasSlice = false;
    }
    hasSlice = hasSlice || slice;
    current.key = current.key || type == 5;
    code = next;
  }
  if (!open || !hasSlice) return false;
  current.size = size - current.offset;
  units->push_back(current);
  return true;
}

bool SplitAdtsFrames(const uint8_t* data, size_t size, std::vector<EsUnit>* frames, AdtsFormat* format) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
  frames->clear();
  *format = AdtsFormat();
  LMemoryReader reader;
  if (!data || !reader.Init(data, size)) return false;
  int profile = -1, rateIndex = -1, channels = -1;
  while (reader.GetPosition() < size) {
    const uint64_t start = reader.GetPosition();
    uint8_t h[7];
    for (uint8_t& b : h) b = reader.ReadU8();
    if (reader.Failed()) return false;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return false;  // sync word, MPEG-4 or 2, layer 0
    const bool crc = !(h[1] & 1);
    const int p = h[2] >> 6;
    const int r = (h[2] >> 2) & 0x0F;
    const int c = ((h[2] & 1) << 2) | (h[3] >> 6);
    // These 13 bits count the header too: with h[3] & 3 = 0, h[4] = 0x2E and h[5] = 0xE0 they give
    // 368 + 7 = 375, which leaves 368 bytes after a 7-byte header.
    const size_t length = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
    const int blocks = h[6] & 3;
    const size_t headerSize = crc ? 9 : 7;
    if (r >= 13 || c == 0 || blocks != 0 || length <= headerSize || length > size - start) return false;
    if (profile < 0) {
      profile = p;
      rateIndex = r;
      channels = c;
    } else if (p != profile || r != rateIndex || c != channels) {
      return false;
    }
    EsUnit frame;
    frame.offset = size_t(start) + headerSize;
    frame.size = length - headerSize;
    frame.key = true;
    frames->push_back(frame);
    reader.SetPosition(start + length);
  }
  if (frames->empty()) return false;
  format->rate = kRates[rateIndex];
  format->channels = channels == 7 ? 8 : channels;
  // ADTS stores the object type less one. AAC LC (profile 1) at 44,100 Hz (index 4) in stereo
  // gives the bytes 0x12 0x10.
  const int objectType = profile + 1;
  format->config[0] = uint8_t(objectType << 3 | rateIndex >> 1);
  format->config[1] = uint8_t((rateIndex & 1) << 7 | channels << 3);
  return true;
}

}  // namespace ktest

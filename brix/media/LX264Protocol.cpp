/*
 * Turns the start, encode, flush and close commands of the x264 component and its replies into
 * fixed little-endian byte layouts, and most of them back into structs. A command goes out as a
 * 4-byte code followed by a record that ends with L_X264_RECORD_END, and its Build function
 * returns the length of both together. The Read functions for records expect the bytes after the
 * code and fill the struct only when size and end mark fit. Replies carry neither code nor end
 * mark.
 */
#include "media/LX264Protocol.h"

#include <cstring>

namespace {

// Writes byte by byte, so neither the machine's byte order nor alignment matters: the start record
// has its width at offset 1. 0x12345678 goes out as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

// Copies at most size bytes of text and pads the rest with zeros.
void PutText(uint8_t* p, const char* text, size_t size) {
  // n stops at size, so a text that fills the field has no closing zero in the record.
  size_t n = 0;
  while (n < size && text[n]) n++;
  memcpy(p, text, n);
  memset(p + n, 0, size - n);
}

// Writes size + 1 bytes, so text needs room for the closing zero beyond the field.
void GetText(const uint8_t* p, size_t size, char* text) {
  memcpy(text, p, size);
  text[size] = 0;
}

}  // namespace

// An unknown profile gives an empty string, never null.
const char* X264ProfileName(int32_t profile) {
  switch (profile) {
    case L_H264_PROFILE_BASELINE: return "baseline";
    case L_H264_PROFILE_MAIN: return "main";
    case L_H264_PROFILE_HIGH: return "high";
    case L_H264_PROFILE_HIGH10: return "high10";
    case L_H264_PROFILE_HIGH422: return "high422";
    case L_H264_PROFILE_HIGH444: return "high444";
    default: return "";
  }
}

size_t BuildX264StartCommand(const LX264StartRecord& r, uint8_t* out) {
  Put32(out, L_X264_COMMAND_START);
  uint8_t* p = out + 4;
  p[0] = r.globalHeaders;
  Put32(p + 1, uint32_t(r.width));
  Put32(p + 5, uint32_t(r.height));
  Put32(p + 9, uint32_t(r.aspectNumerator));
  Put32(p + 13, uint32_t(r.aspectDenominator));
  Put32(p + 17, uint32_t(r.timeBaseNumerator));
  Put32(p + 21, uint32_t(r.timeBaseDenominator));
  // The 8 bytes of quality travel as a bit pattern, not as a converted number; the reader copies
  // them back the same way.
  uint64_t quality;
  memcpy(&quality, &r.quality, 8);
  Put64(p + 25, quality);
  Put32(p + 33, uint32_t(r.threads));
  // The offsets after each text are fixed numbers: the path must take 256 bytes (37 to 292) and
  // the profile 20 (294 to 313).
  PutText(p + 37, r.windowPath, L_X264_WINDOW_PATH_SIZE);
  p[293] = r.bluRay;
  PutText(p + 294, r.profile, L_X264_PROFILE_SIZE);
  p[314] = r.bluRay2;
  Put32(p + 315, uint32_t(r.bitRate));
  Put32(p + 319, uint32_t(r.reserved));
  Put32(p + 323, L_X264_RECORD_END);
  return 4 + L_X264_START_SIZE;
}

bool ReadX264StartRecord(const uint8_t* p, size_t size, LX264StartRecord* r) {
  // The size is compared first, so the end mark is read only from a record long enough to hold it.
  if (size != L_X264_START_SIZE || Get32(p + 323) != L_X264_RECORD_END) return false;
  r->globalHeaders = p[0];
  r->width = int32_t(Get32(p + 1));
  r->height = int32_t(Get32(p + 5));
  r->aspectNumerator = int32_t(Get32(p + 9));
  r->aspectDenominator = int32_t(Get32(p + 13));
  r->timeBaseNumerator = int32_t(Get32(p + 17));
  r->timeBaseDenominator = int32_t(Get32(p + 21));
  const uint64_t quality = Get64(p + 25);
  memcpy(&r->quality, &quality, 8);
  r->threads = int32_t(Get32(p + 33));
  GetText(p + 37, L_X264_WINDOW_PATH_SIZE, r->windowPath);
  r->bluRay = p[293];
  GetText(p + 294, L_X264_PROFILE_SIZE, r->profile);
  r->bluRay2 = p[314];
  r->bitRate = int32_t(Get32(p + 315));
  r->reserved = int32_t(Get32(p + 319));
  return true;
}

size_t BuildX264EncodeCommand(const LX264EncodeRecord& r, uint8_t* out) {
  Put32(out, L_X264_COMMAND_ENCODE);
  uint8_t* p = out + 4;
  // Offsets, sizes and strides lie in three groups of three: plane 2 has them at 8, 20 and 32.
  for (int i = 0; i < 3; i++) {
    Put32(p + 4 * i, r.planeOffset[i]);
    Put32(p + 12 + 4 * i, r.planeSize[i]);
    Put32(p + 24 + 4 * i, r.planeStride[i]);
  }
  Put32(p + 36, r.dataEnd);
  Put32(p + 40, r.room);
  Put64(p + 44, uint64_t(r.time));
  Put32(p + 52, L_X264_RECORD_END);
  return 4 + L_X264_ENCODE_SIZE;
}

bool ReadX264EncodeRecord(const uint8_t* p, size_t size, LX264EncodeRecord* r) {
  if (size != L_X264_ENCODE_SIZE || Get32(p + 52) != L_X264_RECORD_END) return false;
  for (int i = 0; i < 3; i++) {
    r->planeOffset[i] = Get32(p + 4 * i);
    r->planeSize[i] = Get32(p + 12 + 4 * i);
    r->planeStride[i] = Get32(p + 24 + 4 * i);
  }
  r->dataEnd = Get32(p + 36);
  r->room = Get32(p + 40);
  r->time = int64_t(Get64(p + 44));
  return true;
}

size_t BuildX264FlushCommand(uint32_t windowSize, uint8_t* out) {
  Put32(out, L_X264_COMMAND_FLUSH);
  Put32(out + 4, 0);
  Put32(out + 8, windowSize);
  Put32(out + 12, L_X264_RECORD_END);
  return 4 + L_X264_FLUSH_SIZE;
}

bool ReadX264FlushRecord(const uint8_t* p, size_t size, uint32_t* windowSize) {
  if (size != L_X264_FLUSH_SIZE || Get32(p + 8) != L_X264_RECORD_END) return false;
  *windowSize = Get32(p + 4);
  return true;
}

size_t BuildX264CloseCommand(uint8_t* out) {
  Put32(out, L_X264_COMMAND_CLOSE);
  Put32(out + 4, L_X264_RECORD_END);
  return 4 + L_X264_CLOSE_SIZE;
}

void BuildX264StartReply(uint32_t configSize, uint8_t out[L_X264_START_REPLY_SIZE]) {
  Put32(out, configSize);
  Put32(out + 4, 0);
}

void BuildX264PictureReply(const LX264PictureReply& r, uint8_t out[L_X264_PICTURE_REPLY_SIZE]) {
  // The 64-bit times sit on their natural 8-byte places.
  Put32(out, r.size);
  // Zeros fill the gap between the 4-byte size and the first time.
  Put32(out + 4, 0);
  Put64(out + 8, uint64_t(r.pts));
  Put64(out + 16, uint64_t(r.dts));
  out[24] = r.key;
}

// A size that is negative as a signed number counts as none: 0xFFFFFFFF reads as -1 and gives 0.
uint32_t ReadX264StartReply(const uint8_t data[L_X264_START_REPLY_SIZE]) {
  const int32_t size = int32_t(Get32(data));
  return size > 0 ? uint32_t(size) : 0;
}

void ReadX264PictureReply(const uint8_t data[L_X264_PICTURE_REPLY_SIZE], LX264PictureReply* r) {
  r->size = Get32(data);
  r->pts = int64_t(Get64(data + 8));
  r->dts = int64_t(Get64(data + 16));
  r->key = data[24];
}

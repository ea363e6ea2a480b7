/*
 * Packs encoded video, audio and subpicture packets into 2,048-byte DVD program stream packs,
 * grouped in VOBUs that each open with a NAV pack. Video and audio leave a tail in video_ and
 * audio_ until more data or Finish sends it out, while subpictures are written at once. A NAV body
 * is first written as zeros; FinishVobu seeks back to fill it when a key frame or Finish ends the
 * VOBU, and only there can a new file begin. The streams share one clock and one pack counter, so
 * packs follow the order of the calls.
 */
#include "media/LProgramStreamWriter.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LString.h"
#include "media/LDvdProgramStream.h"
#include "media/LMuxFileStream.h"
#include "media/LTsPacket.h"
#include "LMuxMath.h"
#include "media/LVideoOutputSettings.h"

namespace {

constexpr LRational kPs90kHz = {1, 90000};
// These capacities are the 2,034-byte pack body minus the headers in it: 2,034 - 9 = 2,025 for
// video, 2,034 - 22 = 2,012 for the first audio pack, frame count and pointer included.
constexpr uint32_t kPsVideoFullPayload = 2025;  // after a 9-byte continuation header
constexpr uint32_t kPsPesFullLength = 2028;
constexpr uint32_t kPsFirstAudioCapacity = 2012;
constexpr uint32_t kPsAudioCapacity = 2015;
constexpr uint32_t kPsFirstSpuCapacity = 2016;
constexpr uint32_t kPsSpuCapacity = 2024;

// The system header of every NAV pack: rate bound 25,200, one audio and one
// video bound, locked audio and video, P-STD bounds of all video (232 KB),
// MPEG audio (4,096 bytes), private stream 1 (58 KB) and 2 (2 KB).
constexpr uint8_t kPsSystemHeader[24] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                                         0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
constexpr uint8_t kPsPciHeader[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
constexpr uint8_t kPsDsiHeader[7] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};

// Offsets in the NAV image (the pack minus its 14-byte header).
constexpr uint32_t kPci = L_NAV_PCI_OFFSET - L_PS_PACK_HEADER_BYTES;
constexpr uint32_t kDsi = L_NAV_DSI_OFFSET - L_PS_PACK_HEADER_BYTES;

void PsPutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void PsPutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t PsStartCode(uint8_t* out, uint8_t id, uint32_t length) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = id;
  PsPutBe16(out + 4, length);
  return 6;
}

// A private-stream-1 PES header up to and including its sub-stream id: the
// first flag byte (0x80 or 0x81), a PTS when given, the P-STD field of 58 KB
// when asked, `stuffing` 0xFF bytes. Answers its size.
uint32_t PsPrivateStreamHeader(uint8_t* h, uint32_t length, uint8_t marker, const uint64_t* pts, bool pstd,
                               uint32_t stuffing, uint8_t substream) {
  PsStartCode(h, 0xBD, length);
  h[6] = marker;
  h[7] = uint8_t((pts ? 0x80 : 0) | (pstd ? 0x01 : 0));
  uint32_t at = 9;
  if (pts) at += WritePesTimestamp(h + at, 2, *pts);
  if (pstd) {
    h[at++] = 0x1E;
    h[at++] = 0x60;
    h[at++] = 0x3A;
  }
  for (uint32_t i = 0; i < stuffing; ++i) h[at++] = 0xFF;
  // Set late because it counts the bytes after itself but not the sub-stream id, which is payload:
  // a time, the P-STD field and one stuffing byte give 5 + 3 + 1 = 9.
  h[8] = uint8_t(at - 9);
  h[at++] = substream;
  return at;
}

// A padding packet needs 6 bytes: less room left by video in a pack is
// filled with zero bytes inside the PES payload, which the video stream
// allows before its next start code.
uint32_t PsVideoZeroFill(uint32_t room) { return room < 6 ? room : 0; }

// The AC-3 sub-stream's frame count and first access unit pointer.
uint32_t PsAudioUnitFields(uint8_t* out, uint8_t frames, uint32_t pointer) {
  out[0] = frames;
  PsPutBe16(out + 1, pointer);
  return 3;
}

}  // namespace

// `clock` runs at 27 MHz: 1,000 gives a 90 kHz base of 3 and an extension of 100. `out` needs room
// for up to 21 bytes.
uint32_t WritePackHeader(uint8_t* out, uint64_t clock, uint32_t stuffing) {
  stuffing = std::min<uint32_t>(stuffing, 7);
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = 0xBA;
  EncodePackScr(out + 4, clock / 300, uint32_t(clock % 300));
  out[10] = 0x01;
  out[11] = 0x89;
  out[12] = 0xC3;
  out[13] = uint8_t(0xF8 | stuffing);
  memset(out + 14, 0xFF, stuffing);
  return 14 + stuffing;
}

uint32_t WritePaddingPacket(uint8_t* out, uint32_t length) {
  PsStartCode(out, 0xBE, length);
  memset(out + 6, 0xFF, length);
  return 6 + length;
}

// Answers 90 kHz ticks, which To90k adds to its times. A higher rate gives a shorter delay; 4,000
// kbps, also taken for zero or less, gives 20,643 ticks, about 0.23 s.
uint32_t ProgramStreamStartDelay(int32_t averageKbps) {
  if (averageKbps <= 0) averageKbps = 4000;
  return uint32_t(165150720000.0 / (double(averageKbps) * 1000.0) * 0.5);
}

// Packs hours, minutes, seconds and frames as BCD, one byte each, with the rate flag in the top
// bits of the frame byte. At 25 frames a second, frame 1,530 is 1 minute, 1 second, 5 frames:
// 0x00010145.
uint32_t ElapsedTimeCode(uint64_t f, bool ntsc) {
  uint64_t hours, minutes, seconds, frames;
  if (ntsc) {
    hours = f / 107892;
    minutes = uint64_t(double(f) / 1798.2 - 60.0 * double(hours));
    seconds = uint64_t(double(f) / 29.97 - 60.0 * double(minutes) - 3600.0 * double(hours));
    frames = f % 30;
  } else {
    hours = f / 90000;
    minutes = f / 1500 - 60 * hours;
    seconds = f / 25 - 3600 * hours - 60 * minutes;
    frames = f % 25;
  }
  return (ToBcd(uint32_t(hours % 100)) << 24) | (ToBcd(uint32_t(minutes % 60)) << 16) |
         (ToBcd(uint32_t(seconds % 60)) << 8) | ToBcd(uint32_t(frames)) | (ntsc ? 0xC0u : 0x40u);
}

LProgramStreamWriter::LProgramStreamWriter(LMuxFileStream* stream, const LVideoOutputSettings& settings)
    : LContainerWriter(stream) {
  titleSet_ = settings.vobNumber;
  CopyStringBoundedW(settings.vobMask, mask_, 260);
  delay_ = ProgramStreamStartDelay(settings.vobAverageKbps);
  // Further files go beside the first one.
  const wchar_t* path = stream ? stream->GetPath() : L"";
  const wchar_t* slash = wcsrchr(path, L'\\');
  const wchar_t* other = wcsrchr(path, L'/');
  if (other && (!slash || other > slash)) slash = other;
  if (slash && size_t(slash - path) + 1 < 260) {
    wmemcpy(folder_, path, size_t(slash - path) + 1);
    folder_[slash - path + 1] = 0;
  }
  endTimePatches_.reserve(64);
}

// A writer dropped without Finish still completes its file, so the stream has to outlive the
// writer.
LProgramStreamWriter::~LProgramStreamWriter() { Finish(); }

// A missing time counts as 0, and a result below zero becomes 0. With a delay of 20,643, time 25
// in units of 1/25 s becomes 90,000 + 20,643 = 110,643.
uint64_t LProgramStreamWriter::To90k(int64_t time, LRational timeBase) const {
  if (time == L_NO_PACKET_TIME) time = 0;
  const int64_t t = lmux::RescaleTime(time, timeBase, kPs90kHz) + int64_t(delay_);
  return t > 0 ? uint64_t(t) : 0;
}

void LProgramStreamWriter::Emit(const void* data, uint32_t n) {
  if (stream_ && stream_->IsOpen()) stream_->WriteBytes(data, n);
}

void LProgramStreamWriter::PutPackHeader(uint32_t stuffing) {
  uint8_t header[24];
  Emit(header, WritePackHeader(header, clock_, stuffing));
  clock_ += L_PS_PACK_CLOCK_TICKS;
}

void LProgramStreamWriter::PutNavImage32(uint32_t offset, uint32_t value) { PsPutBe32(nav_ + offset, value); }
void LProgramStreamWriter::PutNavImage16(uint32_t offset, uint16_t value) { PsPutBe16(nav_ + offset, value); }
uint16_t LProgramStreamWriter::NavImage16(uint32_t offset) const {
  return uint16_t((nav_[offset] << 8) | nav_[offset + 1]);
}

void LProgramStreamWriter::StartFirstNav(const LEncodedPacket& packet) {
  navScr_ = clock_;
  PutPackHeader();
  // Taken behind the pack header, so that the later rewrite leaves the stamped clock as it is.
  navBodyPosition_ = stream_ ? stream_->Tell() : 0;
  static const uint8_t kZeros[L_PS_PACK_BODY_BYTES] = {};
  Emit(kZeros, L_PS_PACK_BODY_BYTES);
  vobuStart_ = packet.pts;
  firstPacket_ = false;
}

bool LProgramStreamWriter::WritePacket(LEncodedPacket* packet, int32_t kind) {
  if (!packet || !packet->data || packet->size == 0) return false;
  if (stopped_ || finished_) return false;
  if (firstPacket_) StartFirstNav(*packet);
  switch (kind) {
    case L_PS_STREAM_VIDEO:
      WriteVideo(*packet);
      // Set only after the write: WriteVideo needs the flags of the picture whose tail still lies
      // in video_.
      previousVideoFlags_ = packet->flags;
      break;
    case L_PS_STREAM_AUDIO: WriteAudio(*packet); break;
    case L_PS_STREAM_SUBPICTURE: WriteSubpicture(*packet); break;
    default: return Fail(L"The VOB writer was given a packet of an unknown stream.");
  }
  if (stopped_) return Fail(L"The next VOB file could not be created.");
  return true;
}

// Brings a video pack to full size: room 3 becomes three zeros, room 20 a padding packet of 6 + 14
// bytes. Callers count the zeros in the PES length beforehand, so both sides must use
// PsVideoZeroFill.
void LProgramStreamWriter::CompleteVideoPack(uint32_t room) {
  if (const uint32_t zeros = PsVideoZeroFill(room)) {
    static const uint8_t kZeros[8] = {};
    Emit(kZeros, zeros);
  } else if (room) {
    uint8_t padding[L_PS_PACK_BODY_BYTES];
    Emit(padding, WritePaddingPacket(padding, room - 6));
  }
}

// Sends out the tail without time stamps. With 2,000 bytes left, the pack is 14 + 9 + 2,000 bytes
// plus a 25-byte padding packet, 2,048 in all.
void LProgramStreamWriter::FlushVideoBuffer() {
  uint8_t header[9];
  while (videoBytes_ > 0) {
    ++vobuPacks_;
    ++packCounter_;
    PutPackHeader();
    const uint32_t n = std::min(videoBytes_, kPsVideoFullPayload);
    const uint32_t room = kPsVideoFullPayload - n;
    PsStartCode(header, 0xE0, n + PsVideoZeroFill(room) + 3);
    header[6] = 0x81;
    header[7] = 0x00;
    header[8] = 0x00;
    Emit(header, 9);
    Emit(video_, n);
    CompleteVideoPack(room);
    memmove(video_, video_ + n, videoBytes_ - n);
    videoBytes_ -= n;
  }
}

// Fills packs from the tail in video_ first, then from the packet, and keeps what is left as the
// new tail. Only a key frame gets a PTS and DTS.
void LProgramStreamWriter::WriteVideo(const LEncodedPacket& p) {
  const bool key = (p.flags & L_PACKET_KEY) != 0;
  if ((p.flags & 3) && p.pts != L_NO_PACKET_TIME && p.pts > highest_) highest_ = p.pts;
  if (!partlyWritten_) videoTimeBase_ = p.timeBase;
  const LRational tb = p.timeBase;
  // The clock follows the decode times, at most one frame a packet.
  const uint64_t s = clock_;
  const int64_t decode = p.dts != L_NO_PACKET_TIME ? p.dts : p.pts;
  // Taken without delay_, which To90k does add to the stamps in the PES headers, so the clock aims
  // at a point that much before them.
  const int64_t decode90 = lmux::RescaleTime(decode, tb, kPs90kHz);
  const uint64_t target = decode90 > 0 ? uint64_t(decode90) * 300 : 0;
  const uint64_t step = uint64_t(std::max<int64_t>(lmux::RescaleTime(1, tb, kPs90kHz), 0)) * 300;
  // The clock never goes back. At 25 frames a second it rises here by at most 3,600 * 300 =
  // 1,080,000 ticks, and stays put if earlier packs have carried it past the decode time.
  clock_ = std::min(std::max(clock_, target), s + step);

  if (key) {
    if (videoStarted_) {
      // The old GOP's tail goes out in its own pack, inside its VOBU, so the
      // key frame starts a new pack behind a new NAV pack.
      FlushVideoBuffer();
      // Needs the old VOBU's pack count, tail included, so it runs after the flush and before the
      // count restarts.
      FinishVobu(tb, false);
      if (stopped_) return;
      vobuPacks_ = 0;
      vobuFrame_ = videoPackets_;
    } else {
      vobuStart_ = p.pts;
    }
  }
  ++videoPackets_;

  const uint8_t* data = p.data;
  uint32_t left = p.size;
  bool firstPack = true;
  partlyWritten_ = true;
  uint8_t header[24];
  // A key frame always starts its pack (and its VOBU), however short it is.
  while (videoBytes_ + left >= kPsPesFullLength || (key && firstPack && left > 0 && videoBytes_ == 0)) {
    ++vobuPacks_;
    ++packCounter_;
    PutPackHeader();
    // The tail can hold 2,025 to 2,027 bytes, as the loop stops only below 2,028. It then fills a
    // pack alone: of 2,026 bytes, one stays for the next pass.
    if (videoBytes_ >= kPsVideoFullPayload) {
      PsStartCode(header, 0xE0, kPsPesFullLength);
      header[6] = 0x81;
      header[7] = 0x00;
      header[8] = 0x00;
      Emit(header, 9);
      Emit(video_, kPsVideoFullPayload);
      memmove(video_, video_ + kPsVideoFullPayload, videoBytes_ - kPsVideoFullPayload);
      videoBytes_ -= kPsVideoFullPayload;
      continue;
    }
    if (videoBytes_ > 0) {
      if ((previousVideoFlags_ & 3) && referenceEnds_ < 3) {
        // The previous picture ends in this pack. There are three such fields, counted in packs
        // from the NAV pack; further pictures of the VOBU are not noted.
        PutNavImage32(kDsi + 0x0C + 4 * referenceEnds_, packCounter_ - navIndex_);
        ++referenceEnds_;
      }
      PsStartCode(header, 0xE0, kPsPesFullLength);
      header[6] = 0x81;
      header[7] = 0x00;
      header[8] = 0x00;
      Emit(header, 9);
      Emit(video_, videoBytes_);
      // Cannot run past the packet: with a tail present, the loop was entered on a sum of at least
      // 2,028, so `left` is above n. A tail of 500 takes 1,525 bytes.
      const uint32_t n = kPsVideoFullPayload - videoBytes_;
      Emit(data, n);
      data += n;
      left -= n;
      videoBytes_ = 0;
      firstPack = false;
      continue;
    }
    uint32_t headerBytes = 9;
    if (firstPack && key) {
      // The pack header just written becomes the NAV pack's, and a second one is put for the
      // video. The first VOBU already has its NAV pack from StartFirstNav.
      if (!firstVobu_) {
        memset(nav_, 0, sizeof nav_);
        referenceEnds_ = 0;
        vobuStart_ = p.pts;
        navBodyPosition_ = stream_ ? stream_->Tell() : 0;
        static const uint8_t kZeros[L_PS_PACK_BODY_BYTES] = {};
        Emit(kZeros, L_PS_PACK_BODY_BYTES);
        navIndex_ = packCounter_;
        ++packCounter_;
        // The clock has already moved on by one pack, which is taken off to get the value in the
        // NAV pack's header.
        navScr_ = clock_ - L_PS_PACK_CLOCK_TICKS;
        PutPackHeader();
      }
      const uint64_t pts = To90k(p.pts, tb);
      const uint64_t dts = To90k(decode, tb);
      headerBytes = firstVideoPes_ ? 22 : 20;
      header[6] = firstVideoPes_ ? 0x81 : 0x80;
      header[7] = firstVideoPes_ ? 0xC1 : 0xC0;
      header[8] = firstVideoPes_ ? 13 : 11;
      WritePesTimestamp(header + 9, 3, pts);
      WritePesTimestamp(header + 14, 1, dts);
      if (firstVideoPes_) {
        // 0x60E8 states 232 units of 1,024 bytes, the video bound of the system header.
        header[19] = 0x1E;
        header[20] = 0x60;
        header[21] = 0xE8;
      } else {
        header[19] = 0x0E;
      }
      firstVideoPes_ = false;
      videoStarted_ = true;
    } else {
      header[6] = 0x81;
      header[7] = 0x00;
      header[8] = 0x00;
    }
    const uint32_t capacity = L_PS_PACK_BODY_BYTES - headerBytes;
    const uint32_t n = std::min(left, capacity);
    const uint32_t room = capacity - n;
    PsStartCode(header, 0xE0, headerBytes - 6 + n + PsVideoZeroFill(room));
    Emit(header, headerBytes);
    Emit(data, n);
    CompleteVideoPack(room);
    data += n;
    left -= n;
    firstPack = false;
  }
  if (left > 0) {
    memcpy(video_ + videoBytes_, data, left);
    videoBytes_ += left;
  }
}

// Writes a pack only when more than a full one waits. With 1,792-byte frames, the second makes
// 3,584: 2,012 go out, 1,572 stay. The third then goes out with frame count 1 and pointer 1,573,
// because the rest of the second lies before it.
void LProgramStreamWriter::WriteAudio(const LEncodedPacket& p) {
  if (audioBytes_ + p.size > sizeof audio_) {
    // A frame larger than the buffer can take: the stream cannot go on.
    stopped_ = true;
    Fail(L"An audio frame is too large for the VOB writer.");
    return;
  }
  memcpy(audio_ + audioBytes_, p.data, p.size);
  audioBytes_ += p.size;
  if (framesStarted_ < 255) ++framesStarted_;
  // Below zero means that no frame has given its time for the coming pack yet; the first to arrive
  // supplies it.
  if (pendingAudioPts_ < 0) {
    pendingAudioPts_ = p.pts == L_NO_PACKET_TIME ? 0 : p.pts;
    audioTimeBase_ = p.timeBase;
  }
  // One pack a frame suffices for AC-3; larger frames take as many as they
  // need.
  for (;;) {
    const uint32_t capacity = firstAudioPes_ ? kPsFirstAudioCapacity : kPsAudioCapacity;
    if (audioBytes_ <= capacity) break;
    ++packCounter_;
    ++vobuPacks_;
    PutPackHeader();
    uint8_t header[24];
    const uint64_t pts = To90k(pendingAudioPts_, audioTimeBase_);
    uint32_t headerBytes = PsPrivateStreamHeader(header, kPsPesFullLength, firstAudioPes_ ? 0x80 : 0x81, &pts,
                                                 firstAudioPes_, 1, 0x80);
    headerBytes += PsAudioUnitFields(header + headerBytes, framesStarted_, carried_ + 1);
    // Zero means no audio pack yet in this VOBU, so only the first one's distance from the NAV
    // pack is kept.
    if (NavImage16(kDsi + 0x192) == 0) PutNavImage16(kDsi + 0x192, uint16_t(packCounter_ - navIndex_));
    Emit(header, headerBytes);
    Emit(audio_, capacity);
    memmove(audio_, audio_ + capacity, audioBytes_ - capacity);
    audioBytes_ -= capacity;
    carried_ = audioBytes_;
    firstAudioPes_ = false;
    framesStarted_ = 0;
    // More than a pack left: the next pack still starts inside the frame
    // that carries this time.
    if (audioBytes_ <= kPsAudioCapacity) pendingAudioPts_ = -1;
  }
}

// Stamps the packet with the highest video time so far, or 0 before there is one, not with its own
// pts. Each packet starts its own pack: 5,000 bytes are cut into 2,016, 2,024 and 960.
void LProgramStreamWriter::WriteSubpicture(const LEncodedPacket& p) {
  const uint64_t pts = To90k(highest_ == INT64_MIN ? 0 : highest_, videoTimeBase_);
  const uint8_t* data = p.data;
  uint32_t left = p.size;
  bool first = true;
  while (left > 0) {
    const uint32_t capacity = first ? kPsFirstSpuCapacity : kPsSpuCapacity;
    const uint32_t n = std::min(left, capacity);
    const uint32_t room = capacity - n;
    ++packCounter_;
    ++vobuPacks_;
    // A padding packet needs 6 bytes; less room goes into the pack header's
    // stuffing.
    const uint32_t stuffing = room > 0 && room < 6 ? room : 0;
    PutPackHeader(stuffing);
    uint8_t header[24];
    const uint32_t headerBytes = PsPrivateStreamHeader(header, n + (first ? 12 : 4), 0x81, first ? &pts : nullptr,
                                                       first, 0, 0x20);
    Emit(header, headerBytes);
    Emit(data, n);
    if (room >= 6) {
      uint8_t padding[L_PS_PACK_BODY_BYTES];
      Emit(padding, WritePaddingPacket(padding, room - 6));
    }
    data += n;
    left -= n;
    first = false;
  }
}

// Fills the NAV pack of the VOBU that ends, splits the file if it has grown past splitBytes_, and
// clears the NAV state.
void LProgramStreamWriter::FinishVobu(LRational timeBase, bool atEnd) {
  const uint64_t saved = stream_ ? stream_->Tell() : 0;
  memcpy(nav_, kPsSystemHeader, sizeof kPsSystemHeader);
  memcpy(nav_ + 24, kPsPciHeader, sizeof kPsPciHeader);
  memcpy(nav_ + kDsi - 7, kPsDsiHeader, sizeof kPsDsiHeader);
  PutNavImage32(kPci + 0x00, navIndex_);
  PutNavImage32(kDsi + 0x04, navIndex_);
  PutNavImage16(kDsi + 0x18, titleSet_ ? titleSet_ : 1);
  nav_[kDsi + 0x1B] = 1;
  // The 42 entries end at 0xEA + 168 = 0x192, just short of the audio field that WriteAudio may
  // have filled already.
  for (uint32_t i = 0; i < 42; ++i) PutNavImage32(kDsi + 0xEA + 4 * i, 0x3FFFFFFF);
  // One is added for the NAV pack itself: 99 packs give 100 with the top bit set, 0x80000064.
  // Finish sets the count to -1 to say that no VOBU follows.
  const uint32_t next = vobuPacks_ < 0 ? 0xBFFFFFFF : (uint32_t(vobuPacks_) + 1) | 0x80000000u;
  PutNavImage32(kDsi + 0xEA, next);
  PutNavImage32(kDsi + 0x136, next);
  PutNavImage32(kDsi + 0x13A, next);
  PutNavImage32(kDsi + 0x18E, previousDistance_ == 0xBFFFFFFF ? 0xBFFFFFFF : previousDistance_ | 0x80000000u);
  previousDistance_ = uint32_t(vobuPacks_) + 1;
  if (stream_) {
    stream_->SeekTo(navBodyPosition_);
    // The VOB's end time is not known yet, so its place is remembered for PatchEndTimes.
    endTimePatches_.push_back(navBodyPosition_ + (L_NAV_DSI_OFFSET - L_PS_PACK_HEADER_BYTES) + 0x30);
  }
  const uint64_t start = To90k(vobuStart_, timeBase);
  if (firstVobu_) firstStart90k_ = start;
  PutNavImage32(kPci + 0x0C, uint32_t(start));
  PutNavImage32(kPci + 0x10, uint32_t(To90k(highest_ == INT64_MIN ? vobuStart_ : highest_, timeBase)));
  PutNavImage32(kDsi + 0x08, packCounter_ - navIndex_);
  // The VOB starts where its first VOBU starts.
  PutNavImage32(kDsi + 0x2C, uint32_t(firstStart90k_));
  PutNavImage32(kDsi + 0x00, uint32_t(navScr_ / 300));
  const uint32_t elapsed = ElapsedTimeCode(vobuFrame_, timeBase.num == 1001);
  PutNavImage32(kPci + 0x18, elapsed);
  PutNavImage32(kDsi + 0x1C, elapsed);
  Emit(nav_, L_NAV_IMAGE_BYTES);
  if (stream_) stream_->SeekTo(saved);
  firstVobu_ = false;
  // Without a numbered mask (a plain VOB file) there is no next file: the
  // one file goes on.
  if (!atEnd && stream_ && wcschr(mask_, L'%') && stream_->Tell() > splitBytes_ && !SplitFile()) stopped_ = true;
  memset(nav_, 0, sizeof nav_);
  referenceEnds_ = 0;
}

// Writes the highest time so far into the NAV packs of the current file. Earlier entries are
// positions in files already closed, so they are left out.
void LProgramStreamWriter::PatchEndTimes() {
  if (!stream_ || !stream_->IsOpen()) return;
  const uint64_t saved = stream_->Tell();
  uint8_t value[4];
  PsPutBe32(value, uint32_t(To90k(highest_ == INT64_MIN ? 0 : highest_, videoTimeBase_)));
  for (size_t i = firstPatchOfFile_; i < endTimePatches_.size(); ++i) {
    stream_->SeekTo(endTimePatches_[i]);
    stream_->WriteBytes(value, 4);
  }
  stream_->SeekTo(saved);
}

// End times go in first, since the old file is out of reach once closed. The new name is checked
// before Close, so a bad one leaves that file open. False makes FinishVobu stop the writer.
bool LProgramStreamWriter::SplitFile() {
  PatchEndTimes();
  firstPatchOfFile_ = endTimePatches_.size();
  wchar_t name[260];
  if (!FormatVobName(mask_, titleSet_, int32_t(fileNumber_) + 1, name)) return false;
  if (wcslen(folder_) + wcslen(name) >= 260) return false;
  wchar_t path[260];
  wcscpy(path, folder_);
  wcscat(path, name);
  if (!stream_->Close()) return false;
  ++fileNumber_;
  return stream_->Create(path);
}

// Writes what audio_ and video_ still hold, then completes the last NAV pack. Does nothing on a
// second call, before a first packet or after a stop.
void LProgramStreamWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  if (firstPacket_ || stopped_) return;
  uint8_t header[24];
  uint8_t padding[L_PS_PACK_BODY_BYTES];
  if (audioBytes_ > 0) {
    ++packCounter_;
    ++vobuPacks_;
    // A frame starts in this tail, so it needs a time, count and pointer: 1,500 bytes make a
    // 1,519-byte packet and a padding packet of 6 + 509. From 2,010 bytes on, the few left over go
    // into the pack header's stuffing.
    if (framesStarted_ > 0) {
      const bool stuff = audioBytes_ >= 2010;
      PutPackHeader(stuff ? kPsAudioCapacity - audioBytes_ : 0);
      const uint64_t pts = To90k(pendingAudioPts_, audioTimeBase_);
      uint32_t n = PsPrivateStreamHeader(header, audioBytes_ + 13, 0x81, &pts, false, 1, 0x80);
      n += PsAudioUnitFields(header + n, framesStarted_, carried_ + 1);
      Emit(header, n);
      Emit(audio_, audioBytes_);
      if (!stuff) Emit(padding, WritePaddingPacket(padding, 2009 - audioBytes_));
    } else {
      const bool stuff = audioBytes_ >= 2016;
      PutPackHeader(stuff ? 2021 - audioBytes_ : 0);
      uint32_t n = PsPrivateStreamHeader(header, audioBytes_ + 7, 0x81, nullptr, false, 0, 0x80);
      n += PsAudioUnitFields(header + n, 0, 0);
      Emit(header, n);
      Emit(audio_, audioBytes_);
      if (!stuff) Emit(padding, WritePaddingPacket(padding, 2015 - audioBytes_));
    }
    audioBytes_ = 0;
  }
  static const uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
  if (videoStarted_) {
    // The tail is below 2,028 bytes, so with the end code the flush may need two packs.
    memcpy(video_ + videoBytes_, kSequenceEnd, 4);
    videoBytes_ += 4;
  }
  FlushVideoBuffer();
  vobuPacks_ = -1;
  // Puts the end time one time-base unit past the highest picture time, for the last NAV pack and
  // the patches alike.
  if (highest_ != INT64_MIN) ++highest_;
  FinishVobu(videoTimeBase_, true);
  PatchEndTimes();
}

std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream* stream,
                                                            const LVideoOutputSettings& settings) {
  return std::unique_ptr<LContainerWriter>(new (std::nothrow) LProgramStreamWriter(stream, settings));
}

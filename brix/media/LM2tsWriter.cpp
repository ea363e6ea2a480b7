// The transport-stream container writer and the clip information file.
#include "media/LM2tsWriter.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gen/LFile.h"
#include "media/LMuxFileStream.h"
#include "media/LVideoOutputSettings.h"
#include "LMuxMath.h"

namespace {

constexpr uint16_t kM2tsVideoPid = 0x1011;
constexpr uint16_t kM2tsAudioPid = 0x1100;
constexpr uint16_t kM2tsNullPid = 0x1FFF;
// Tables again once the decode time is this far past the last ones.
constexpr int64_t kTablesEvery90kHz = 45000;
// A PCR every 90 ms of the mux clock.
constexpr int64_t kPcrEvery90kHz = 8100;
// The same interval as kPcrEvery90kHz in 27 MHz ticks, 2430000. WritePcr steps one clock by each,
// so the two must stay equal in length.
constexpr int64_t kPcrStep27MHz = kPcrEvery90kHz * 300;
// The first PCR and arrival time: half a second before the first picture.
constexpr int64_t kPcrLead90kHz = 45000;
// Arrival stamps keep 30 bits of the 27 MHz clock, which therefore wraps about every 39.8 seconds.
constexpr uint32_t kArrivalMask = 0x3FFFFFFF;

const LRational kM2ts90kHz = {1, 90000};

// Every other codec takes the non-video path: audio PID, no separate decode time, and holding back
// in BDAV mode.
bool IsM2tsVideoCodec(int32_t codec) { return codec == L_CODEC_H264 || codec == L_CODEC_MPEG2 || codec == L_CODEC_MPEG1; }

// Program descriptors of BDAV mode: the HDMV registration and the disc
// format's copy-control descriptor.
const uint8_t kBdavProgramDescriptors[] = {0x05, 0x04, 'H', 'D', 'M', 'V', 0x88, 0x04, 0x0F, 0xFF, 0xFC, 0xFC};
// AVC video descriptor: profile 100, constraints 0, level 4.1, still pictures.
const uint8_t kAvcDescriptor[] = {0x28, 0x04, 0x64, 0x00, 0x29, 0xBF};
// HDMV registration of LPCM: stereo, 96 kHz.
const uint8_t kLpcmDescriptor[] = {0x05, 0x08, 'H', 'D', 'M', 'V', 0x00, 0x80, 0x34, 0xC0};

// The clip information file is big-endian throughout, so all numbers go through this function and
// ClpiPut32.
void ClpiPut16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void ClpiPut32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void ClpiPutZeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

void ClpiPutText(std::vector<uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + strlen(text));
}

// The tolerance accepts rounded rates such as 23.976 for 24000/1001 but keeps 24.0 apart from it,
// as they differ by about 0.024.
bool NearBdRate(double a, double b) { return std::fabs(a - b) < 0.001; }

}  // namespace

// ---- options and clip information --------------------------------------------

std::wstring ClipInfoPathOf(const wchar_t* path) {
  if (!path || !path[0]) return std::wstring();
  std::wstring s = path;
  const size_t slash = s.find_last_of(L"\\/");
  const size_t dot = s.find_last_of(L'.');
  // A dot counts as an extension only after the last slash: "a.b\clip" becomes "a.b\clip.clpi",
  // while "clip.m2ts" becomes "clip.clpi".
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) s.erase(dot);
  return s + L".clpi";
}

LM2tsOptions M2tsOptionsFromSettings(const LVideoOutputSettings& settings, const wchar_t* streamPath) {
  LM2tsOptions o;
  o.bdav = settings.m2tsBdav;
  o.ptsOffsetMs = settings.m2tsPtsOffset;
  o.wideScreen = settings.m2tsWideScreen;
  o.frameRate = settings.frameRate;
  // Without BDAV the path stays empty.
  if (o.bdav) o.clipInfoPath = ClipInfoPathOf(streamPath);
  return o;
}

// The high half is the picture format, chosen from the rate alone, and the low half the rate code:
// 23.976 gives 0x61, 25 gives 0x43 and 29.97 gives 0x44. A rate that matches none of the three
// leaves the low half 0.
uint8_t BluRayVideoFormatByte(double frameRate) {
  const uint8_t format = frameRate < 25.0 ? 6 : 4;
  uint8_t rate = 0;
  if (NearBdRate(frameRate, 24000.0 / 1001.0))
    rate = 1;
  else if (NearBdRate(frameRate, 25.0))
    rate = 3;
  else if (NearBdRate(frameRate, 30000.0 / 1001.0))
    rate = 4;
  return uint8_t(format << 4 | rate);
}

// Average bytes per second over the clip, with the duration taken in whole seconds. A clip that
// comes to zero seconds yields 0, which also avoids dividing by zero.
uint32_t ClipRecordingRate(uint32_t packetCount, int64_t origin, int64_t muxClock) {
  const int64_t seconds = lmux::MulDivRound(muxClock - origin, 1, 90000);
  if (seconds <= 0) return 0;
  return uint32_t(uint64_t(packetCount) * L_M2TS_PACKET_SIZE / uint64_t(seconds));
}

// Lays out the whole clip information file in memory. The EP map is computed first because its
// entry counts decide the block offsets at the top and the length of the CPI block. Block lengths
// and offsets are written as constants, so adding or removing a byte in a block means changing its
// length and the start of every block after it.
std::vector<uint8_t> BuildClipInfo(const LClipInfoFields& f) {
  // The EP map: a coarse entry opens wherever the fine fields cannot follow
  // on from the entry before (they wrapped, or the high bits moved on).
  struct Coarse {
    uint32_t fineIndex, pts, spn;
  };
  std::vector<Coarse> coarse;
  std::vector<uint32_t> fine;
  uint32_t lastCoarsePts = 0, lastFinePts = 0, lastFineSpn = 0, lastSpn = 0;
  for (size_t i = 0; i < f.entries.size(); ++i) {
    const uint64_t pts = uint64_t(f.entries[i].pts90kHz) & ((uint64_t(1) << 33) - 1);
    const uint32_t spn = f.entries[i].packet;
    // The coarse part takes bits 19 to 32 of the time and the fine part bits 9 to 19, so bit 19 is
    // in both. That is why the test below compares the coarse values shifted right by one. A time
    // of 900000 gives coarse 1 and fine 1757.
    const uint32_t coarsePts = uint32_t(pts >> 19) & 0x3FFF;
    const uint32_t finePts = uint32_t(pts >> 9) & 0x7FF;
    const uint32_t fineSpn = spn & 0x1FFFF;
    // For example, going from time 1048000 to 1049000 takes the fine part from 2046 to 0, so a new
    // coarse entry opens. The first entry always opens one, since every fine entry needs a coarse
    // one before it.
    const bool open = i == 0 || coarsePts < lastCoarsePts || finePts < lastFinePts || fineSpn < lastFineSpn ||
                      (coarsePts >> 1) != (lastCoarsePts >> 1) || (spn >> 17) != (lastSpn >> 17);
    // Runs before the fine entry is added, so that fine.size() is the index of the fine entry this
    // coarse one starts at.
    if (open) coarse.push_back({uint32_t(fine.size()), coarsePts, spn});
    // 11 bits of time above 17 bits of packet number; the top four bits stay zero.
    fine.push_back(finePts << 17 | fineSpn);
    lastCoarsePts = coarsePts;
    lastFinePts = finePts;
    lastFineSpn = fineSpn;
    lastSpn = spn;
  }
  const uint32_t c = uint32_t(coarse.size()), n = uint32_t(fine.size());

  std::vector<uint8_t> out;
  ClpiPutText(out, "HDMV");
  ClpiPutText(out, "0100");
  // Start offsets of SequenceInfo, ProgramInfo, CPI and ClipMark. Each block is a four-byte length
  // plus that many bytes: ClipInfo starts at 40 and takes 4 + 176, which gives 220, then 220 + 4 +
  // 22 gives 246.
  ClpiPut32(out, 220);
  ClpiPut32(out, 246);
  ClpiPut32(out, 308);
  ClpiPut32(out, 332 + 8 * c + 4 * n);
  ClpiPutZeros(out, 16);

  // ClipInfo.
  ClpiPut32(out, 176);
  ClpiPutZeros(out, 2);
  out.push_back(1);  // Clip_stream_type
  out.push_back(1);  // application_type: main movie
  ClpiPutZeros(out, 4);
  ClpiPut32(out, ClipRecordingRate(f.packetCount, f.origin90kHz, f.muxClock90kHz));
  ClpiPut32(out, f.packetCount);
  ClpiPutZeros(out, 128);
  ClpiPut16(out, 30);
  out.push_back(0x80);
  ClpiPutText(out, "HDMV");
  ClpiPutZeros(out, 25);

  // SequenceInfo.
  ClpiPut32(out, 22);
  out.push_back(0);
  out.push_back(1);  // ATC sequences
  ClpiPut32(out, 0);
  out.push_back(1);  // STC sequences
  out.push_back(0);
  ClpiPut16(out, 0x1001);
  ClpiPut32(out, 0);
  // Times here are in 45 kHz units, hence the halving. The end time is the highest presentation
  // time plus 22500, half a second in that unit.
  ClpiPut32(out, uint32_t(f.origin90kHz / 2));
  ClpiPut32(out, uint32_t(f.highestPts90kHz / 2 + 22500));

  // ProgramInfo.
  ClpiPut32(out, 58);
  out.push_back(0);
  out.push_back(1);  // program sequences
  ClpiPut32(out, 0);
  ClpiPut16(out, 0x0100);
  // The two stream records are fixed: video of type 0x1B and sound of type 0x80, the types
  // AddStream gives H.264 and L_CODEC_PCM_BLURAY, on the default PIDs. The 21 in each counts the
  // bytes that follow it in the record.
  out.push_back(2);  // streams
  out.push_back(0);
  ClpiPut16(out, kM2tsVideoPid);
  out.push_back(21);
  out.push_back(0x1B);
  out.push_back(BluRayVideoFormatByte(f.frameRate));
  out.push_back(f.wideScreen ? 0x30 : 0x20);
  ClpiPutZeros(out, 18);
  ClpiPut16(out, kM2tsAudioPid);
  out.push_back(21);
  out.push_back(0x80);
  out.push_back(0x34);
  ClpiPutText(out, "eng");
  ClpiPutZeros(out, 16);

  // CPI with the EP map.
  ClpiPut32(out, 20 + 8 * c + 4 * n);
  out.push_back(0x00);
  out.push_back(0x01);
  out.push_back(0);
  out.push_back(1);  // stream PID entries
  ClpiPut16(out, kM2tsVideoPid);
  // 10 reserved bits, EP_stream_type 1, coarse count, fine count (18 bits).
  const uint64_t counts = uint64_t(1) << 34 | uint64_t(c & 0xFFFF) << 18 | (n & 0x3FFFF);
  // Writes the 48 bits as six bytes, highest first. Two coarse and 300 fine entries give 00 04 00
  // 08 01 2C.
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(uint8_t(counts >> shift));
  // Distance from the reserved byte before the PID entry count to the EP map's tables: 1 + 1 + 2 +
  // 6 + 4 bytes.
  ClpiPut32(out, 14);
  // Distance from this field itself to the fine table: its own four bytes plus eight for each
  // coarse entry.
  ClpiPut32(out, 8 * c + 4);
  for (const Coarse& e : coarse) {
    ClpiPut32(out, (e.fineIndex & 0x3FFFF) << 14 | e.pts);
    ClpiPut32(out, e.spn);
  }
  for (uint32_t e : fine) ClpiPut32(out, e);

  // ClipMark.
  ClpiPut32(out, 0);
  return out;
}

// ---- the writer -----------------------------------------------------------

LM2tsWriter::LM2tsWriter(LMuxFileStream* stream, const LM2tsOptions& options)
    : LContainerWriter(stream),
      options_(options) {
  // The origin is the clip's zero point on the 90 kHz clock; WritePacket adds it to every time. An
  // offset of 100 ms moves it by 9000 ticks.
  origin_ = lmux::RescaleTime(options.ptsOffsetMs, {1, 1000}, kM2ts90kHz) + L_M2TS_ORIGIN_90KHZ;
  muxClock_ = highestPts_ = nextPcrTime_ = origin_;
}

// Finish may still write packets through the stream, so the stream has to be usable until then. A
// second run after an explicit Finish finds no held sound and no alignment to fill, and writes the
// same clip information again.
LM2tsWriter::~LM2tsWriter() { Finish(); }

// Registers a stream and fills in whatever the caller left at zero or empty; values that were
// given are kept. Returns the index WritePacket expects, or -1 for a codec with no known stream
// type, for a seventeenth stream, or once the tables are built, since they would not list it.
int32_t LM2tsWriter::AddStream(const LM2tsStreamInfo& given) {
  if (tablesBuilt_ || streams_.size() >= 16) return -1;
  Stream s;
  s.info = given;
  LM2tsStreamInfo& i = s.info;
  s.video = IsM2tsVideoCodec(i.codec);
  if (!i.streamType) {
    switch (i.codec) {
      case L_CODEC_H264: i.streamType = 0x1B; break;
      case L_CODEC_MPEG2: i.streamType = 0x02; break;
      case L_CODEC_MPEG1: i.streamType = 0x01; break;
      case L_CODEC_PCM_BLURAY: i.streamType = 0x80; break;
      case L_CODEC_AC3: i.streamType = 0x81; break;
      case L_CODEC_MP2: i.streamType = 0x03; break;
      case L_CODEC_AAC: i.streamType = 0x0F; break;
      default: return -1;
    }
  }
  if (!i.streamId) {
    // A second MP2 or AAC stream moves on from 0xC0 to 0xC1. Streams with id 0xBD all share it and
    // are told apart by their PID.
    i.streamId = s.video ? 0xE0 : (i.codec == L_CODEC_MP2 || i.codec == L_CODEC_AAC) ? 0xC0 : 0xBD;
    for (const Stream& other : streams_)
      if (other.info.streamId == i.streamId && i.streamId != 0xBD) ++i.streamId;
  }
  if (!i.pid) {
    uint16_t pid = s.video ? kM2tsVideoPid : kM2tsAudioPid;
    // Raising the number in mid-pass can land on a PID already checked, so the search repeats
    // until a full pass finds no clash. The second audio stream gets 0x1101.
    for (bool taken = true; taken;) {
      taken = false;
      for (const Stream& other : streams_)
        if (other.info.pid == pid) {
          taken = true;
          ++pid;
        }
    }
    i.pid = pid;
  }
  // The stream's own rate replaces the one from the settings, for the frame grid as well as for
  // the clip information.
  if (s.video && i.frameRate > 0) options_.frameRate = i.frameRate;
  if (options_.bdav && i.descriptors.empty()) {
    if (i.codec == L_CODEC_H264) i.descriptors.assign(kAvcDescriptor, kAvcDescriptor + sizeof kAvcDescriptor);
    if (i.codec == L_CODEC_PCM_BLURAY)
      i.descriptors.assign(kLpcmDescriptor, kLpcmDescriptor + sizeof kLpcmDescriptor);
  }
  streams_.push_back(std::move(s));
  return int32_t(streams_.size() - 1);
}

// Builds the table packets once and keeps them; nothing is written until WriteTables sends them.
// From here on AddStream refuses new streams.
bool LM2tsWriter::WriteHeader() {
  if (tablesBuilt_) return true;
  if (streams_.empty()) return Fail(L"The transport stream has no streams.");
  tablesBuilt_ = true;
  const bool bdav = options_.bdav;
  // The PAT names the SIT as the network PID only where the SIT is sent.
  InitTsPacket(&pat_, bdav);
  AddPatProgram(&pat_, 1, L_TS_PID_PMT);
  if (bdav) AddPatProgram(&pat_, 0, L_TS_PID_SIT);
  BuildPat(&pat_);
  InitTsPacket(&pmt_, bdav);
  // Added newest first: the PMT lists the streams in the order given.
  for (size_t i = streams_.size(); i-- > 0;) {
    const LM2tsStreamInfo& info = streams_[i].info;
    AddPmtStream(&pmt_, info.streamType, info.pid, info.descriptors.data(), uint32_t(info.descriptors.size()));
  }
  BuildPmt(&pmt_, bdav ? kBdavProgramDescriptors : nullptr, bdav ? uint32_t(sizeof kBdavProgramDescriptors) : 0u);
  InitTsPacket(&sit_, bdav);
  BuildSit(&sit_);
  return true;
}

// Every packet passes through here, which keeps packets_ equal to the index of the next packet.
// Entry points and the final alignment depend on that count. Tables pass advance as false, so they
// share the arrival time of the packet that follows them.
void LM2tsWriter::StampAndWrite(LTsPacket& packet, bool advance) {
  if (options_.bdav) {
    SetArrivalTime(&packet, uint32_t(uint64_t(std::max<int64_t>(arrivalClock_, 0)) & kArrivalMask), 0);
    if (advance) arrivalClock_ += L_M2TS_PACKET_TICKS;
  }
  uint8_t bytes[L_M2TS_PACKET_SIZE];
  const uint32_t n = SerializeTsPacket(packet, bytes);
  // A failed write marks the stream; the mux output reports it when it
  // closes the file.
  if (!stream_->WriteAll(bytes, n)) FailWrite(L"The transport stream could not be written.");
  ++packets_;
}

void LM2tsWriter::WriteTables() {
  // One counter serves the three tables, with the SIT one step ahead. On each PID the value still
  // rises by one per round, modulo 16, as receivers expect.
  pat_.continuity = pmt_.continuity = tableContinuity_ & 15;
  ++tableContinuity_;
  sit_.continuity = tableContinuity_ & 15;
  StampAndWrite(pat_, false);
  StampAndWrite(pmt_, false);
  if (options_.bdav) StampAndWrite(sit_, false);
}

// Sends a packet that carries only the clock. Having no payload, it leaves its continuity count at
// 0. Due time and clock value advance by the same interval, so the clock keeps its distance from
// the media times.
void LM2tsWriter::WritePcr() {
  LTsPacket clock;
  InitTsPacket(&clock, options_.bdav);
  clock.pid = L_TS_PID_PCR;
  clock.hasPayload = false;
  clock.continuity = 0;
  const uint64_t value = uint64_t(std::max<int64_t>(pcrValue_, 0));
  SetTsPcr(&clock, value);
  // Stuffing fills the rest of the packet; the 1 is the adaptation field's own length byte.
  AddTsStuffing(&clock, L_TS_PAYLOAD_SIZE - 1u - clock.adaptationLength);
  // Ties the arrival time to the clock again, so the stamp of this packet equals the PCR in it.
  if (options_.bdav) arrivalClock_ = pcrValue_;
  StampAndWrite(clock, true);
  nextPcrTime_ += kPcrEvery90kHz;
  pcrValue_ += kPcrStep27MHz;
}

void LM2tsWriter::WriteNull() {
  LTsPacket null;
  InitTsPacket(&null, options_.bdav);
  null.pid = kM2tsNullPid;
  null.continuity = 0;
  memset(null.payload, 0xFF, L_TS_PAYLOAD_SIZE);
  null.payloadLength = L_TS_PAYLOAD_SIZE;
  StampAndWrite(null, true);
}

// Wraps one access unit in PES packets and cuts those into transport packets. Time stamps are
// reduced to 33 bits, and a decode time is sent only for video and only when it differs from the
// presentation time.
void LM2tsWriter::WritePes(Stream& stream, const uint8_t* data, uint32_t size, int64_t pts, int64_t dts) {
  const uint64_t mask33 = (uint64_t(1) << 33) - 1;
  const uint64_t ptsStamp = uint64_t(pts) & mask33;
  const uint64_t dtsStamp = stream.video && dts != pts ? uint64_t(dts) & mask33 : L_NO_PES_TIME;
  // Video may say "unbounded"; other streams are cut into PES packets whose
  // length fits the field, the time stamp on the first.
  const uint32_t maxPayload = stream.video ? size : 65535u - 13u;
  uint32_t done = 0;
  bool first = true;
  while (done < size) {
    const uint32_t n = std::min(size - done, maxPayload);
    uint8_t header[19];
    const uint32_t h = BuildPesHeaderOnly(header, n, stream.info.streamId, first ? ptsStamp : L_NO_PES_TIME,
                                          first ? dtsStamp : L_NO_PES_TIME);
    if (!h) {
      Fail(L"The packet is too long for one PES packet.");
      return;
    }
    pesBuffer_.resize(size_t(h) + n);
    memcpy(pesBuffer_.data(), header, h);
    memcpy(pesBuffer_.data() + h, data + done, n);
    const uint32_t total = uint32_t(pesBuffer_.size());
    for (uint32_t at = 0; at < total;) {
      LTsPacket packet;
      InitTsPacket(&packet, options_.bdav);
      packet.pid = stream.info.pid;
      packet.unitStart = at == 0;
      // The counter belongs to the stream and runs on across PES packets; restarting it would look
      // like packet loss to a receiver.
      packet.continuity = stream.continuity++ & 15;
      const uint32_t piece = std::min(total - at, L_TS_PAYLOAD_SIZE);
      // The last packet's room is taken by the adaptation field's stuffing.
      if (piece < L_TS_PAYLOAD_SIZE) AddTsStuffing(&packet, L_TS_PAYLOAD_SIZE - piece);
      memcpy(packet.payload, pesBuffer_.data() + at, piece);
      packet.payloadLength = piece;
      StampAndWrite(packet, true);
      at += piece;
    }
    done += n;
    first = false;
  }
}

// Writes the held sound that is due before the given time, or everything when all is set, in the
// order it was handed in. Each piece may bring a PCR with it and moves the mux clock to its own
// time.
void LM2tsWriter::WriteHeldAudioBefore(int64_t time, bool all) {
  for (size_t i = 0; i < held_.size();) {
    HeldAudio& a = held_[i];
    if (!all && a.pts >= time) {
      ++i;
      continue;
    }
    if (a.pts >= nextPcrTime_) WritePcr();
    WritePes(streams_[size_t(a.stream)], a.payload.data(), uint32_t(a.payload.size()), a.pts, a.pts);
    muxClock_ = a.pts;
    // The next element slides into place i, so the index stays put. The reference a is no longer
    // valid after this.
    held_.erase(held_.begin() + ptrdiff_t(i));
  }
}

int64_t LM2tsWriter::OnFrameGrid(int64_t time90kHz, bool video) const {
  // Pictures timed in whole milliseconds are put back on the clip's frame
  // grid, which a disc player expects to the tick.
  if (!video || !options_.bdav || !(options_.frameRate > 0)) return time90kHz;
  const LRational rate = lmux::DoubleToRational(options_.frameRate, 1001000);
  if (rate.num <= 0 || rate.den <= 0) return time90kHz;
  // Rounds to a frame number and back to ticks. At 30000/1001 a picture stamped 33 ms is 2970
  // ticks, nearest to frame 1, and comes back as 3003.
  const int64_t frame = lmux::MulDivRound(time90kHz, rate.num, int64_t(rate.den) * 90000);
  return lmux::MulDivRound(frame * 90000, rate.den, rate.num);
}

// Converts the packet's times to the 90 kHz clock, then either holds it back (BDAV sound that is
// not yet due) or writes whatever is due before it: tables, clock, earlier sound. An unknown
// stream index or an empty packet is skipped and counts as success.
bool LM2tsWriter::WritePacket(LEncodedPacket* packet, int32_t streamIndex) {
  ++calls_;
  if (HasFailed()) return false;
  if (streamIndex < 0 || size_t(streamIndex) >= streams_.size()) return true;
  // An empty packet has nothing to carry (the container-writer contract).
  if (!packet || packet->size == 0) return true;
  if (!tablesBuilt_ && !WriteHeader()) return false;
  Stream& stream = streams_[size_t(streamIndex)];
  const bool video = stream.video;

  int64_t p = packet->pts, d = packet->dts;
  // A missing presentation time is taken from the decode time, and failing that from the current
  // mux clock, converted to the packet's own time base so that the steps below treat all three
  // alike.
  if (p == L_NO_PACKET_TIME) p = d;
  if (p == L_NO_PACKET_TIME) p = lmux::RescaleTime(muxClock_ - origin_, kM2ts90kHz, packet->timeBase);
  const int64_t pts = OnFrameGrid(lmux::RescaleTime(p, packet->timeBase, kM2ts90kHz), video) + origin_;
  const int64_t dts =
      d == L_NO_PACKET_TIME ? pts : OnFrameGrid(lmux::RescaleTime(d, packet->timeBase, kM2ts90kHz), video) + origin_;
  if (pts > highestPts_) highestPts_ = pts;
  // A negative arrival clock means nothing has been timed yet. With a first time of 90000 the
  // clock starts at 45000 * 300 = 13500000, and the first PCR falls due at 90000.
  if (arrivalClock_ < 0) {
    pcrValue_ = arrivalClock_ = std::max<int64_t>(pts - kPcrLead90kHz, 0) * 300;
    nextPcrTime_ = pts;
  }

  // Sound at or past the mux clock waits until a picture with a later decode time arrives, which
  // interleaves the two by time. The payload is copied because it is written in a later call.
  if (options_.bdav && !video && pts >= muxClock_) {
    HeldAudio a;
    a.stream = streamIndex;
    a.pts = pts;
    a.payload.assign(packet->data, packet->data + packet->size);
    held_.push_back(std::move(a));
    return true;
  }
  if (lastTableTime_ < 0 || dts > lastTableTime_ + kTablesEvery90kHz) {
    WriteTables();
    lastTableTime_ = dts;
  }
  if (muxClock_ >= nextPcrTime_) WritePcr();
  if (options_.bdav && video) {
    WriteHeldAudioBefore(dts, false);
    // packets_ is now the index of the picture's first transport packet, because tables, clock and
    // earlier sound are already out. Recording the entry any sooner would point it at one of
    // those.
    if (packet->flags & L_PACKET_KEY) entries_.push_back({pts, packets_});
  }
  WritePes(stream, packet->data, packet->size, pts, video ? dts : pts);
  muxClock_ = video ? dts : pts;
  return !HasFailed();
}

// Completes a BDAV clip; other streams need nothing at the end. The order matters: held sound
// first, then null packets up to a whole aligned unit, and only then the clip information, which
// records the final packet count.
void LM2tsWriter::Finish() {
  if (!options_.bdav || HasFailed()) return;
  // The sound after the last picture belongs to the clip too.
  if (!held_.empty()) WriteHeldAudioBefore(0, true);
  if (!packets_) return;
  while (packets_ % L_M2TS_ALIGNED_PACKETS) WriteNull();
  if (options_.clipInfoPath.empty() || HasFailed()) return;
  LClipInfoFields fields;
  fields.packetCount = packets_;
  fields.origin90kHz = origin_;
  fields.muxClock90kHz = muxClock_;
  fields.highestPts90kHz = highestPts_;
  fields.frameRate = options_.frameRate;
  fields.wideScreen = options_.wideScreen;
  fields.entries = entries_;
  const std::vector<uint8_t> bytes = BuildClipInfo(fields);
  LFile file = LFile::InitCreateWithRetry(options_.clipInfoPath.c_str(), L_RETRY_COPY_MS);
  if (!file.IsOpen() || file.Write(bytes.data(), uint32_t(bytes.size())) != bytes.size())
    Fail(L"The clip information file could not be written.");
}

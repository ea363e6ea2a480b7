// The transport-stream container writer (type 3) and the Blu-ray clip
// information file it leaves beside its stream.
//
// BDAV mode (the Blu-ray title encoder's): 192-byte source packets, each a
// 4-byte arrival time stamp (27 MHz clock, low 30 bits) before the 188-byte
// transport packet; the PAT (with the SIT as network PID), the PMT with the
// disc format's descriptors and the SIT every half second of decode time; a
// PCR packet on PID 0x1001 every 90 ms of the mux clock; audio held back
// until the video has caught up with it; and, when the writer is finished,
// null packets up to whole aligned units of 32 packets and the ".clpi" file
// with the clip's EP map. Plain mode: 188-byte packets, no arrival times and
// no clip information.
//
// Every time stamp lies on the Blu-ray time line: the packet's own time plus
// the origin, which is 600 s (54,000,000 at 90 kHz) plus the PTS offset of
// the settings, so that the titles of a disc follow each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/LContainerWriter.h"
#include "media/LFfmpegLibrary.h"
#include "media/LTsPacket.h"

class LVideoOutputSettings;

// The playlist time line's origin: 600 s at 90 kHz.
constexpr int64_t L_M2TS_ORIGIN_90KHZ = 54000000;
// The arrival clock's step per packet: 188 bytes at 48 Mbit/s, 27 MHz.
constexpr int64_t L_M2TS_PACKET_TICKS = 846;
// Null packets pad a BDAV stream to whole units of this many packets.
constexpr uint32_t L_M2TS_ALIGNED_PACKETS = 32;

// What the writer reads of the output settings when it is made.
struct LM2tsOptions {
  bool bdav = true;
  int64_t ptsOffsetMs = 0;
  bool wideScreen = true;
  double frameRate = 0;
  // The clip information file ("" for none); in BDAV mode the stream's
  // path with the extension ".clpi".
  std::wstring clipInfoPath;
};
// From M2TS_BDAV, M2TS_PTSOffset, M2TS_WideScreen and the frame rate; the
// clip information goes beside streamPath (the file the writer actually
// writes, not a path stored by an earlier run).
LM2tsOptions M2tsOptionsFromSettings(const LVideoOutputSettings& settings, const wchar_t* streamPath);
// path with its extension replaced by ".clpi" ("" for an empty path).
std::wstring ClipInfoPathOf(const wchar_t* path);

// Video format (high nibble: 6 1080p below 25 frames per second, else 4
// 1080i) and frame-rate code (low nibble: 1 23.976, 3 25, 4 29.97, else 0)
// of the clip information and the playlist.
uint8_t BluRayVideoFormatByte(double frameRate);

struct LM2tsEntryPoint {
  int64_t pts90kHz;
  uint32_t packet;  // source packet number of the key frame's first packet
};

// The fields of a clip information file.
struct LClipInfoFields {
  uint32_t packetCount = 0;
  int64_t origin90kHz = L_M2TS_ORIGIN_90KHZ;
  int64_t muxClock90kHz = L_M2TS_ORIGIN_90KHZ;   // the decode time of the last PES
  int64_t highestPts90kHz = L_M2TS_ORIGIN_90KHZ;
  double frameRate = 0;
  bool wideScreen = true;
  std::vector<LM2tsEntryPoint> entries;
};
// The whole ".clpi" file (big-endian): header, ClipInfo, SequenceInfo,
// ProgramInfo, CPI with the EP map of the video PID, empty ClipMark.
std::vector<uint8_t> BuildClipInfo(const LClipInfoFields& fields);
// TS_recording_rate: bytes per second over the clip's length in whole
// seconds (the mux clock less the origin, rounded); 0 below half a second.
uint32_t ClipRecordingRate(uint32_t packetCount, int64_t origin90kHz, int64_t muxClock90kHz);

struct LM2tsStreamInfo {
  int32_t codec = 0;       // L_CODEC_H264, L_CODEC_MPEG2, L_CODEC_PCM_BLURAY, L_CODEC_AC3, ...
  uint8_t streamType = 0;  // PMT stream type (0 = from the codec)
  uint8_t streamId = 0;    // PES stream id (0 = from the codec)
  uint16_t pid = 0;        // 0 = the next of 0x1011 (video) or 0x1100 (audio)
  // Video: the encoded frame rate (0 = the options' rate); the clip
  // information describes it and BDAV picture times are kept on its grid.
  double frameRate = 0;
  // PMT descriptors; in BDAV mode H.264 and LPCM without any get the disc
  // format's (the AVC video descriptor, the HDMV registration of LPCM).
  std::vector<uint8_t> descriptors;
};

class LM2tsWriter : public LContainerWriter {
 public:
  LM2tsWriter(LMuxFileStream* stream, const LM2tsOptions& options);
  // BDAV mode: flushes the held audio, pads with null packets and writes
  // the clip information file.
  ~LM2tsWriter() override;
  // Before WriteHeader; the stream index or -1.
  int32_t AddStream(const LM2tsStreamInfo& info);
  // Builds the tables; nothing is written yet.
  bool WriteHeader() override;
  // One packet as one PES packet (in plain mode, audio payloads too long for
  // one PES length are split); times in the packet's time base. A packet of
  // an unknown stream and an empty packet are ignored (true).
  bool WritePacket(LEncodedPacket* packet, int32_t streamIndex) override;

  // For tests.
  uint32_t PacketsWritten() const { return packets_; }
  const std::vector<LM2tsEntryPoint>& EntryPoints() const { return entries_; }
  int64_t Origin() const { return origin_; }

 private:
  struct Stream {
    LM2tsStreamInfo info;
    bool video = false;
    uint8_t continuity = 1;
  };
  struct HeldAudio {
    int32_t stream;
    int64_t pts;
    std::vector<uint8_t> payload;
  };
  // Stamps the packet with the arrival clock (BDAV), advancing the clock
  // when asked, and writes it.
  void StampAndWrite(LTsPacket& packet, bool advance);
  void WriteTables();
  void WritePcr();
  void WriteNull();
  // The payload as PES packets (split for non-video streams past the length
  // field), each cut into transport packets.
  void WritePes(Stream& stream, const uint8_t* data, uint32_t size, int64_t pts, int64_t dts);
  void WriteHeldAudioBefore(int64_t time, bool all);
  // A video time (90 kHz, before the origin) on the frame grid of the clip's
  // rate in BDAV mode; other times as they are.
  int64_t OnFrameGrid(int64_t time90kHz, bool video) const;
  void Finish();

  LM2tsOptions options_;
  std::vector<Stream> streams_;
  bool tablesBuilt_ = false;
  LTsPacket pat_;
  LTsPacket pmt_;
  LTsPacket sit_;
  uint32_t calls_ = 0;
  uint32_t packets_ = 0;
  int64_t origin_ = L_M2TS_ORIGIN_90KHZ;
  int64_t muxClock_ = L_M2TS_ORIGIN_90KHZ;
  int64_t lastTableTime_ = -1;
  int64_t highestPts_ = L_M2TS_ORIGIN_90KHZ;
  int64_t arrivalClock_ = -1;
  int64_t pcrValue_ = -1;
  int64_t nextPcrTime_ = L_M2TS_ORIGIN_90KHZ;
  uint8_t tableContinuity_ = 0;
  std::vector<LM2tsEntryPoint> entries_;
  std::vector<HeldAudio> held_;
  std::vector<uint8_t> pesBuffer_;
};

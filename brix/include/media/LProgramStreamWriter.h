// The DVD program-stream (VOB) writer of disc authoring: container type 2 of
// the mux output. It packs the MPEG-2 video, AC-3 audio and sub-picture
// packets of one title or menu into 2048-byte packs, opens every VOBU (one
// GOP) with a navigation pack whose PCI and DSI it fills with what it knows
// when the VOBU ends, and continues in the next numbered file once a file
// passes the split size. Addresses that need the whole VOB (search pointers,
// cell numbers) are rewritten afterwards by the NAV pass.
//
// Everything written is big-endian. The writer runs on the encode job's
// thread and has no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/LContainerWriter.h"

class LVideoOutputSettings;

// A VOB file is continued in the next one once it is larger than this.
constexpr uint64_t L_VOB_SPLIT_BYTES = 1070000000;
constexpr uint32_t L_PS_PACK_BYTES = 2048;
constexpr uint32_t L_PS_PACK_HEADER_BYTES = 14;
constexpr uint32_t L_PS_PACK_BODY_BYTES = 2034;
// 27 MHz ticks of one pack at 10.08 Mbit/s.
constexpr uint64_t L_PS_PACK_CLOCK_TICKS = 43885;
// The NAV pack's bytes after the pack header that the writer fills: system
// header, PCI packet, DSI packet header and the DSI up to its SYNCI.
constexpr uint32_t L_NAV_IMAGE_BYTES = 1563;
// Where PCI and DSI begin in a NAV pack (from the pack's first byte).
constexpr uint32_t L_NAV_PCI_OFFSET = 45;
constexpr uint32_t L_NAV_DSI_OFFSET = 1031;

// Stream kinds of WritePacket.
constexpr int32_t L_PS_STREAM_VIDEO = 1;
constexpr int32_t L_PS_STREAM_AUDIO = 2;
constexpr int32_t L_PS_STREAM_SUBPICTURE = 3;

// The pack header (14 bytes plus `stuffing` 0xFF bytes, 0..7) for a 27 MHz
// clock value: SCR base clock / 300 and extension clock mod 300, mux rate
// 25,200.
uint32_t WritePackHeader(uint8_t* out, uint64_t clock27MHz, uint32_t stuffing);
// A padding packet of `length` 0xFF bytes after its 6-byte header (length
// at least 0); the bytes written.
uint32_t WritePaddingPacket(uint8_t* out, uint32_t length);
// The start delay in 90 kHz ticks: half the time the 1,835,008-bit video
// buffer takes to fill at the average bit rate (kbit/s).
uint32_t ProgramStreamStartDelay(int32_t averageKbps);
// The elapsed-time code (BCD hours, minutes, seconds, frames; frame-rate bits
// 0xC0 for 29.97, 0x40 for 25) of `frames` video frames; ntsc when the
// video time base's numerator is 1001.
uint32_t ElapsedTimeCode(uint64_t frames, bool ntsc);

class LProgramStreamWriter : public LContainerWriter {
 public:
  // Writes into stream, which the mux output created at the first file's
  // path (folder + the mask formatted with the title-set number and 1).
  // Takes VOB_AverageBitrate, VOB_VOBNumber and VOB_VOBMask from settings.
  LProgramStreamWriter(LMuxFileStream* stream, const LVideoOutputSettings& settings);
  // Finishes the stream: the buffered audio and video, the last NAV pack
  // and the end times of the last file.
  ~LProgramStreamWriter() override;

  bool WriteHeader() override { return true; }
  // kind: L_PS_STREAM_VIDEO, _AUDIO or _SUBPICTURE. False for a packet
  // without bytes, or once a split file could not be created.
  bool WritePacket(LEncodedPacket* packet, int32_t kind) override;

  // For tests: a smaller split size.
  void SetSplitBytes(uint64_t bytes) { splitBytes_ = bytes; }
  uint32_t FileNumber() const { return fileNumber_; }
  uint32_t PackCounter() const { return packCounter_; }
  uint32_t StartDelay() const { return delay_; }

 private:
  void Finish();
  void WriteVideo(const LEncodedPacket& packet);
  void WriteAudio(const LEncodedPacket& packet);
  void WriteSubpicture(const LEncodedPacket& packet);
  void FinishVobu(LRational timeBase, bool atEnd);
  void StartFirstNav(const LEncodedPacket& packet);
  // Writes what the video buffer holds in packs of its own, the last one
  // completed with stuffing or a padding packet.
  void FlushVideoBuffer();
  // Zero bytes or a padding packet after the video of a pack with room left
  // (the PES length counts the zero bytes).
  void CompleteVideoPack(uint32_t room);
  bool SplitFile();
  void PatchEndTimes();
  uint64_t To90k(int64_t time, LRational timeBase) const;
  void PutPackHeader(uint32_t stuffing = 0);
  void Emit(const void* data, uint32_t n);
  void PutNavImage32(uint32_t offset, uint32_t value);
  void PutNavImage16(uint32_t offset, uint16_t value);
  uint16_t NavImage16(uint32_t offset) const;

  uint64_t splitBytes_ = L_VOB_SPLIT_BYTES;
  uint8_t titleSet_ = 1;
  uint32_t fileNumber_ = 1;
  wchar_t mask_[260] = {};
  wchar_t folder_[260] = {};
  uint32_t delay_ = 0;

  uint8_t video_[4096] = {};
  uint32_t videoBytes_ = 0;
  uint8_t audio_[8192] = {};
  uint32_t audioBytes_ = 0;

  uint32_t packCounter_ = 0;
  uint32_t navIndex_ = 0;
  uint64_t navBodyPosition_ = 0;
  uint8_t nav_[L_NAV_IMAGE_BYTES] = {};
  uint64_t clock_ = 0;
  uint64_t navScr_ = 0;
  int64_t vobuStart_ = 0;
  int64_t highest_ = INT64_MIN;
  uint64_t firstStart90k_ = 0;
  uint64_t videoPackets_ = 0;
  uint64_t vobuFrame_ = 0;
  int32_t vobuPacks_ = 0;
  uint32_t previousDistance_ = 0xBFFFFFFF;
  uint32_t referenceEnds_ = 0;

  int64_t pendingAudioPts_ = -1;
  LRational audioTimeBase_ = {1, 90000};
  uint8_t framesStarted_ = 0;
  uint32_t carried_ = 0;

  bool firstPacket_ = true;
  bool firstVobu_ = true;
  bool firstAudioPes_ = true;
  bool firstVideoPes_ = true;
  bool partlyWritten_ = false;
  bool videoStarted_ = false;
  bool finished_ = false;
  bool stopped_ = false;  // a split file could not be made, or a frame could not be taken
  uint32_t previousVideoFlags_ = 0;
  LRational videoTimeBase_ = {1, 90000};

  std::vector<uint64_t> endTimePatches_;
  size_t firstPatchOfFile_ = 0;
  uint8_t pack_[L_PS_PACK_BYTES] = {};
};

// A writer over the stream (not owned) for the settings' output.
std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream* stream,
                                                            const LVideoOutputSettings& settings);

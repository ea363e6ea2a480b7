// The AVI writer: video (stream 0) and an optional audio stream (stream 1) in
// a RIFF AVI file. Files under 1,000,000,000 bytes are plain AVI files with an
// "idx1" index; larger ones go on in "AVIX" segments with OpenDML standard
// indexes ("ix00", "ix01") under super indexes ("indx"). The header region is
// reserved when writing starts and filled when the writer is closed.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <vector>

#include "media/LContainerWriter.h"

// The size at which the first RIFF segment ends and the size of later ones.
constexpr uint64_t L_AVI_FIRST_LIMIT = 1000000000;
constexpr uint64_t L_AVI_SEGMENT_LIMIT = 2000000000;
// Capacity of one standard index and of a super index, per stream.
constexpr uint32_t L_AVI_INDEX_ENTRIES = 15000;
constexpr uint32_t L_AVI_SUPER_ENTRIES = 1000;

class LAviWriter : public LContainerWriter {
 public:
  explicit LAviWriter(LMuxFileStream* stream);
  // Close, then frees the buffers.
  ~LAviWriter() override;

  // Stream index 0, or -1 when a video format is already set, fps is below
  // 0.01 or gives no frame duration.
  int32_t SetVideoFormat(const BITMAPINFOHEADER& header, double fps);
  // Stream index 1, or -1 when already set. format->cbSize extra bytes follow
  // the structure. Constant-rate MPEG Layer-3 is written in chunks of the
  // format's block size.
  int32_t SetAudioFormat(const WAVEFORMATEX* format);

  bool WriteHeader() override;
  // Video packet times count frames in the stream's time base; a gap is
  // filled with empty (dropped) frames.
  bool WritePacket(LEncodedPacket* packet, int32_t streamIndex) override;
  // Writes the pending indexes and the header; once. False when a write
  // failed.
  bool Close();

  // The video stream's time base as scale / rate seconds per frame.
  uint32_t VideoScale() const { return video_.scale; }
  uint32_t VideoRate() const { return video_.rate; }

 private:
  struct IndexEntry {
    uint32_t offset;  // from the base offset, to the chunk's data
    uint32_t size;    // bit 31 set for a video frame that is not a key frame
  };
  struct SuperEntry {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
  };
  struct LegacyEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t position;
    uint32_t size;
  };
  struct Stream {
    uint32_t scale = 1;
    uint32_t rate = 1;
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    uint32_t largestChunk = 0;
    IndexEntry* index = nullptr;
    uint32_t indexCount = 0;
    uint64_t indexBase = 0;
    uint64_t indexBytes = 0;  // audio bytes the pending index covers
    SuperEntry* super = nullptr;
    uint32_t superCount = 0;
  };
  struct Segment {
    uint64_t sizePosition;
    uint64_t size;
  };

  bool WriteChunk(uint32_t id, const uint8_t* data, uint32_t size, int stream, bool key);
  bool AddIndexEntry(int stream, uint64_t position, uint32_t size, bool key);
  bool WriteStandardIndex();
  bool WriteLegacyIndex();
  bool BeginSegment();
  bool CheckSegment(uint32_t nextBytes);
  bool WriteHeaderRegion();
  uint32_t ReservedHeaderSize() const;
  bool WriteVideo(LEncodedPacket* packet);
  bool WriteAudio(LEncodedPacket* packet);

  CRITICAL_SECTION lock_;
  BITMAPINFOHEADER videoFormat_ = {};
  std::vector<uint8_t> audioFormat_;  // WAVEFORMATEX and its extra bytes
  bool headerWritten_ = false;
  bool hasVideo_ = false;
  bool hasAudio_ = false;
  bool indexFull_ = false;
  bool legacyIndex_ = true;
  bool closed_ = false;
  uint64_t position_ = 0;
  uint64_t riffStart_ = 0;
  uint64_t firstMoviEnd_ = 0;
  std::vector<Segment> segments_;
  int64_t frameDuration100ns_ = 333333;
  Stream video_;
  Stream audio_;
  uint32_t sampleRate_ = 48000;
  uint32_t blockAlign_ = 1;
  uint32_t blockSize_ = 0;
  std::vector<uint8_t> block_;
  uint32_t blockFill_ = 0;
  std::vector<LegacyEntry> legacyEntries_;
  std::vector<uint64_t> ixChunks_;
};

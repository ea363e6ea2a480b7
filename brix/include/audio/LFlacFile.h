// FLAC files as sample streams: the program's own decoder of the published
// lossless format (metadata blocks, frames of constant, verbatim, fixed and
// LPC subframes with Rice-coded residuals).
//
// Every frame is checked by its header CRC-8 and its CRC-16 before any of its
// samples is delivered: a damaged frame is dropped and its samples are
// silence. Each good frame stands at the sample its header numbers, so that a
// read and a seek place every sample alike. A frame larger than STREAMINFO's
// largest block is decoded all the same. When a file is read from its start
// to its end without a seek (other than back to the start), the decoded
// samples are also compared with the file's MD5 signature. Seeking starts at
// the nearest seek point of the file's seek table, narrowed by a search over
// good frames, never from the file start.
//
// Sample sizes of 4 to 24 bits are read; 1 to 8 channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"

class LFile;

// Status of the reader's error streams.
//   4 (L_STREAM_CANNOT_OPEN)        the file cannot be opened
//   3 (L_STREAM_FORMAT_DEFAULTED)   no "fLaC" marker (after any ID3v2 tags),
//                                   no STREAMINFO first or a second one, bad
//                                   sizes, rate or channels
//   7 (L_STREAM_UNSUPPORTED_CODING) samples wider than 24 bits
LSampleStreamRef OpenFlacFile(const wchar_t* path);
// The same over the bytes of a FLAC file in memory, which must outlive the
// stream (status 3 or 7 as above).
LSampleStreamRef OpenFlacMemory(const void* data, size_t size);

// The result of comparing the decoded samples with the MD5 signature.
enum class LFlacMd5 : uint8_t {
  kUnchecked,  // not read through from the start, or the file carries none
  kMatched,
  kMismatched,
};

class LFlacSampleStream : public LSampleStream {
 public:
  // Takes the file over; the stream's status tells whether it could be read.
  explicit LFlacSampleStream(LFile& file);
  // Reads the bytes of a file from memory; they must outlive the stream.
  LFlacSampleStream(const void* data, size_t size);
  ~LFlacSampleStream() override;

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return position_; }
  // The total of STREAMINFO, or when that is 0 (unknown: the file was written
  // into a pipe) where the file's last good frame ends; 0x7FFFFFFF when it
  // does not fit.
  int32_t GetLength() override;
  void Seek(int32_t frame) override;

  // What decoding has done so far: frames decoded (also those that opening
  // and seeks decode and discard) and frames dropped as damaged.
  int64_t FramesDecoded() const;
  int64_t FramesDropped() const;
  LFlacMd5 Md5Result() const;
  int BitsPerSample() const;

  struct Decoder;

 private:
  struct Opened {
    std::unique_ptr<Decoder> d;
    uint8_t status = L_STREAM_GOOD;
    int32_t rate = 44100;
    int channels = 2;
  };
  static Opened ReadHeaders(LFile& file);
  static Opened ReadHeaders(const void* data, size_t size);
  // The metadata blocks of the decoder's file or memory, and the decoder
  // made ready at the first frame; o.status tells how that went.
  static void ReadHeadersInto(Opened& o);
  explicit LFlacSampleStream(Opened&& opened);

  // Copies up to frames frames from the position on to dst: the block's
  // samples, or silence where the block starts after the position (frames
  // dropped before it); returns how many, 0 when the block is used up.
  int CopyOut(float* dst, int frames);

  std::unique_ptr<Decoder> d_;
  int32_t position_ = 0;
};

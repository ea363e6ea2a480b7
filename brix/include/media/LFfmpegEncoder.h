// The general FFmpeg export path: LFfmpegEncoder encodes and muxes a whole
// output by itself (MPEG-1/2 program streams, DVD titles, 3GP, FLV, SWF, RM,
// DV, MKV, OGV, DivX, Xvid, AMV and MP4/MOV with codecs our own MP4 writer
// does not carry). It hands out a video sink and a sample sink; its audio may
// come from an encoder program that a worker thread reads back.
//
// Every packet write goes through one critical section (the worker thread
// writes audio packets while the encode thread writes video), and every
// failed packet write fails the encode: a file with a hole in its stream is
// not a usable output. The failure is marked under that section, so no
// packet of either thread reaches the muxer after the first refused one, and
// the worker stops at once. An encoder program that fails, also while it
// flushes at the end, fails the encode too.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LThread.h"
#include "media/LFrameSource.h"
#include "media/LVideoSink.h"

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVIOContext;
struct SwsContext;
class LFfmpegEncoder;
class LVideoOutputSettings;

// Output format ids the encoder distinguishes.
enum : int32_t {
  L_FF_FORMAT_AVI = 0,
  L_FF_FORMAT_MPG = 2,
  L_FF_FORMAT_3GP = 3,
  L_FF_FORMAT_MP4 = 4,
  L_FF_FORMAT_MOV = 5,
  L_FF_FORMAT_FLV = 6,
  L_FF_FORMAT_DVD = 7,
  L_FF_FORMAT_SWF = 9,
  L_FF_FORMAT_RM = 10,
  L_FF_FORMAT_DV = 12,
  L_FF_FORMAT_M2TS = 13,
  L_FF_FORMAT_MKV = 15,
  L_FF_FORMAT_OGV = 16,
  L_FF_FORMAT_WEBM = 17,
  L_FF_FORMAT_M4V = 18,
  L_FF_FORMAT_DIVX = 19,
  L_FF_FORMAT_XVID = 20,
  L_FF_FORMAT_AMV = 21,
};

// A packet write fails the frame when fewer bytes than this are free on the
// output's volume (kept for the message; every failed write fails now).
constexpr uint64_t L_FF_LOW_DISK_BYTES = 102400;
// The most bytes one VOB part file holds.
constexpr uint64_t L_FF_VOB_PART_LIMIT = 1073739776;

// The output settings as the encoder uses them: the format's keys resolved
// into codecs, qualities, rates and fixed sizes.
struct LFfmpegEncoderSettings {
  int32_t formatId = -1;
  int32_t videoCodec = 0;  // stored codec id (media/LFfmpegLibrary.h)
  int32_t audioCodec = 0;
  // Video: 0 bit rate (average and maximum kbit/s), 1 quality (qualityValue).
  int32_t qualityMode = 0;
  int32_t qualityValue = 0;
  // A quality index 0..4 to be turned into bit rates from the frame size
  // (H.263, RV20, FLV1, VP8); -1 none.
  int32_t presetIndex = -1;
  int32_t videoAverageKbps = 0;
  int32_t videoMaximumKbps = 0;
  // Audio: a quality value for codecs that take one (-1 none), the bit rate
  // in kbit/s (bit/s for AMR-NB), the rate (0 = the stream's) and channels
  // (0 = the stream's).
  int32_t audioQualityValue = -1;
  int32_t audioKbps = 0;
  int32_t audioSampleRate = 0;
  int32_t audioChannels = 0;
  // Quality-scale formats: the most channels (0 no cap).
  int32_t channelCap = 0;
  bool dvd = false;
  bool pal = false;
  bool psp = false;
  bool ipod = false;
  bool wide = false;
  bool interlaced = false;
  bool twoPass = false;
  // Frame size the output demands (0 = the frame's) and frame rate (0 = the
  // frame's).
  int32_t fixedWidth = 0;
  int32_t fixedHeight = 0;
  double fixedFps = 0;
  // DivX or Xvid profile bit rates and buffer (kbit/s, kbit); 0 none.
  int32_t profileBufferKbit = 0;
  // The GOP length (0 = the codec's default rule).
  int32_t keyframeInterval = 0;
  // DVD: the folder the VOB parts go to and the title number (VTS_nn_).
  wchar_t vobFolder[MAX_PATH] = {};
  int32_t vobNumber = 1;
};

// Fills the encoder settings from an output format's settings record (the
// table of formats and codecs). False for formats the FFmpeg path does not
// write.
bool FfmpegEncoderSettingsFromOutput(const LVideoOutputSettings& output, LFfmpegEncoderSettings* settings);

// The encoder-program side that the worker thread drives: a child process
// taking 16-bit (or the program's sample format) samples on its input and
// giving compressed frames on its output.
class LAudioProgramPort {
 public:
  virtual ~LAudioProgramPort() = default;
  virtual int32_t FrameSamples() = 0;
  // Codec private data for global headers; its length (0 none).
  virtual uint16_t PrivateDataLength() = 0;
  virtual uint32_t GetPrivateData(uint8_t* out, uint32_t capacity) = 0;
  // An AVSampleFormat value.
  virtual int32_t SampleFormat() = 0;
  virtual bool WriteSamples(const void* data, uint32_t bytes) = 0;
  virtual void CloseInput() = 0;
  // Reads what the program has written, blocking until some bytes come; 0
  // when the program has ended and nothing is left.
  virtual uint32_t ReadOutput(uint8_t* buffer, uint32_t capacity) = 0;
  // True when the program has no process, or it ended with nothing left.
  virtual bool IsFinished() = 0;
  // True once the program failed (it ended with an error, sent a broken
  // frame): an output that ended is then not the whole sound.
  virtual bool HasFailed() { return false; }
  // Why ("" when it has not failed, or cannot tell).
  virtual const wchar_t* GetError() { return L""; }
};

// Starts the encoder program for an audio codec (AAC first, MP3 and AMR-NB,
// which the libraries cannot encode); null when none can run. Installed by
// the layer that owns the programs; without it only the libraries' own
// encoders are used.
using LFfmpegAudioProgramStarter = LAudioProgramPort* (*)(int32_t codec, int32_t rate, int32_t channels, int32_t kbps);
void SetFfmpegAudioProgramStarter(LFfmpegAudioProgramStarter starter);

// Runs an encoder program for the FFmpeg encoder: reads its output and
// writes each read as one audio packet through the encoder. It stops at the
// first packet the encoder refuses, and a program that failed fails the
// encoder.
class LEncoderProgramThread final : public LThread {
 public:
  // Takes the program; the encoder must outlive the thread.
  LEncoderProgramThread(LAudioProgramPort* program, LFfmpegEncoder* encoder);
  // Closes the program's input, waits for the thread, deletes the program.
  ~LEncoderProgramThread();

  void Run() override;
  int32_t FrameSamples() { return program_->FrameSamples(); }
  uint16_t PrivateDataLength() { return program_->PrivateDataLength(); }
  int32_t SampleFormat() { return program_->SampleFormat(); }
  bool WriteSamples(const void* data, uint32_t bytes) { return program_->WriteSamples(data, bytes); }
  void CloseInput();
  bool IsFinished() { return program_->IsFinished(); }
  LAudioProgramPort* Program() { return program_; }

 private:
  LAudioProgramPort* program_;
  LFfmpegEncoder* encoder_;
  bool inputClosed_ = false;
};

// A subtitle source the output serves at each frame time (disc titles).
class LSubtitleSource;

class LFfmpegEncoder {
 public:
  explicit LFfmpegEncoder(const LFfmpegEncoderSettings& settings);

  void AddRef() { references_.fetch_add(1); }
  void Release() {
    if (references_.fetch_sub(1) == 1) delete this;
  }

  // Allocates the format context for the output; false when already open or
  // the container is unknown.
  bool Open(const wchar_t* path);
  // A sink over the video stream; a null sink with status 2 on failure.
  LVideoSinkRef AddVideoStream(const LVideoFormat& format);
  // A sink over the audio stream; a null sample sink on failure.
  LSampleSinkRef AddAudioStream(int32_t sampleRate, int32_t channels);
  // Opens the file and writes the header; false when not open or the header
  // could not be written.
  bool Start();
  // False when the frame could not be encoded or its packet not written.
  bool EncodeFrame(LImage& image, int32_t timeMs);
  // False when a packet could not be written.
  bool EncodeSamples(const float* samples, int32_t frames);
  // Writes one packet (stream index in the packet) under the lock; false when
  // the container refused it.
  bool WritePacket(AVPacket* packet);
  // Writes a packet of the encoder program's output as audio.
  bool WriteProgramPacket(const uint8_t* data, uint32_t size);
  // The worker's word that the encoder program failed: the encode fails
  // with reason (a general text when it is empty).
  void FailProgram(const wchar_t* reason);
  // Flushes, writes the trailer and closes; false when the output is not
  // complete. Once; the destructor calls it.
  bool Finish();
  // Sets the codec private data of the audio stream (global headers).
  bool SetCodecPrivateData(const uint8_t* data, uint32_t size);
  void SetDuration(int32_t ms) { durationMs_ = ms; }
  void SetSubtitleSource(LSubtitleSource* source) { subtitles_ = source; }
  LSubtitleSource* GetSubtitleSource() const { return subtitles_; }

  // The first reason the output failed ("" while it has not).
  const wchar_t* GetError() const { return error_; }
  bool HasFailed() const { return failed_.load(); }
  bool IsStarted() const { return started_; }
  int32_t AudioRate() const;
  int32_t AudioChannels() const;
  bool HasAudio() const { return audioContext_ != nullptr; }
  bool HasVideo() const { return videoContext_ != nullptr; }
  const char* ContainerName() const;
  // The codec contexts (for tests and the mux output's checks).
  AVCodecContext* VideoContext() const { return videoContext_; }
  AVCodecContext* AudioContext() const { return audioContext_; }
  int32_t WrittenPackets() const { return writtenPackets_; }
  // DVD: navigation packs seen (cells started) and VOB parts made.
  uint32_t CellCount() const { return cellCount_; }
  uint32_t VobPartCount() const;
  // Smaller VOB parts, for tests.
  void SetVobPartLimit(uint64_t bytes) { vobPartLimit_ = bytes; }
  int32_t LastWrittenTimeMs() const { return lastWrittenMs_; }

  // The packet writer, replaceable by tests (a disk that fills up): answers
  // the muxer's result.
  using PacketWriteHook = int (*)(void* context, AVFormatContext* format, AVPacket* packet, bool interleaved);
  void SetPacketWriteHook(PacketWriteHook hook, void* context) {
    writeHook_ = hook;
    writeHookContext_ = context;
  }

  LFfmpegEncoder(const LFfmpegEncoder&) = delete;
  LFfmpegEncoder& operator=(const LFfmpegEncoder&) = delete;

 protected:
  virtual ~LFfmpegEncoder();

 private:
  bool Fail(const wchar_t* text);
  bool OpenVideoCodec(const LVideoFormat& format);
  bool OpenAudioCodec(int32_t sampleRate, int32_t channels);
  bool EncodeVideoPicture(AVFrame* picture, int64_t pts);
  bool EncodeAudioFrame(const float* samples);
  bool SendAudio(AVFrame* frame);
  bool DrainVideo();
  bool WriteVobPacks(const uint8_t* data, int size);
  bool FlushVobPacks();
  static int VobPackCallback(void* opaque, uint8_t* data, int size);
  static bool NameVobPart(void* self, uint32_t partIndex, wchar_t* name260);

  LFfmpegEncoderSettings settings_;
  std::atomic<int32_t> references_{0};
  wchar_t path_[MAX_PATH] = {};
  wchar_t error_[260] = {};
  // Set, under writeLock_, once error_ holds the first reason.
  std::atomic<bool> failed_{false};
  AVFormatContext* format_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVCodecContext* videoContext_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* audioContext_ = nullptr;
  AVFrame* picture_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int32_t scalerSourceFormat_ = -1;
  int32_t scalerSourceWidth_ = 0;
  int32_t scalerSourceHeight_ = 0;
  uint8_t* videoBuffer_ = nullptr;
  int32_t videoBufferSize_ = 0;
  bool rawPicture_ = false;
  // Audio buffering.
  int32_t audioFrameSize_ = 0;
  int32_t audioBytesPerSample_ = 0;
  float* audioInput_ = nullptr;
  int32_t audioWaiting_ = 0;
  uint8_t* audioConverted_ = nullptr;
  uint8_t* audioBuffer_ = nullptr;
  int32_t audioBufferSize_ = 0;
  int64_t audioSamplesWritten_ = 0;
  int64_t programSamples_ = 0;
  LEncoderProgramThread* programThread_ = nullptr;
  CRITICAL_SECTION writeLock_;
  bool started_ = false;
  bool createdFile_ = false;  // Start made the output file (it did not exist)
  bool finished_ = false;
  bool firstFrameDone_ = false;
  int64_t lastVideoPts_ = -1;
  int32_t lastWrittenMs_ = 0;
  int32_t writtenPackets_ = 0;
  int32_t durationMs_ = 0;
  LSubtitleSource* subtitles_ = nullptr;
  // DVD: packs gathered for the VOB parts.
  AVIOContext* packIo_ = nullptr;
  uint8_t* packIoBuffer_ = nullptr;
  uint8_t* packBuffer_ = nullptr;
  uint32_t packBytes_ = 0;
  struct LVobSplitWriter* vobWriter_ = nullptr;
  uint64_t vobPartLimit_ = L_FF_VOB_PART_LIMIT;
  uint32_t vobPartsMade_ = 0;
  uint32_t cellCount_ = 0;
  int64_t finalCellTime_ = 0;
  PacketWriteHook writeHook_ = nullptr;
  void* writeHookContext_ = nullptr;
};

// The encoder's video sink: frames go to EncodeFrame; holds a reference on
// the encoder.
class LFfmpegVideoSink : public LVideoSink {
 public:
  LFfmpegVideoSink(LFfmpegEncoder* encoder, const LVideoFormat& format);
  ~LFfmpegVideoSink() override;
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  bool Finish(LCancelCheck* cancel) override;
  void SetDuration(int32_t ms) override;
  LSubtitleSource* GetSubtitleSource() const;

 private:
  LFfmpegEncoder* encoder_;
};

// The encoder's sample sink: samples go to EncodeSamples; its rate and
// channels are the audio codec's (44,100 Hz mono without an audio stream).
class LFfmpegAudioSink : public LSampleSink {
 public:
  explicit LFfmpegAudioSink(LFfmpegEncoder* encoder);
  ~LFfmpegAudioSink() override;
  void Write(const float* samples, int frames) override;

 private:
  LFfmpegEncoder* encoder_;
};

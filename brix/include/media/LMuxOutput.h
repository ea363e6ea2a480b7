// The container path of the export: one mux output owns the output file,
// one container writer (AVI, the own MP4 writer, the FFmpeg muxer, the
// program-stream writer or the M2TS writer), a video encoder and an audio
// encoder. It hands out a video sink and a sample sink; what is written to
// them is encoded and the packets go to the writer with their stream index.
//
// Every packet the writer refuses fails the frame or the sample block that
// made it, and the sink that carried it goes bad with the writer's reason,
// so the encode loop ends with an error instead of writing on into a file
// with holes. So does an encoder that fails (HasFailed), also while it is
// flushed at the end. Finishing the video sink flushes both encoders and
// closes the writer and the file; a failure there makes Finish answer false.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/LSampleStream.h"
#include "media/LContainerWriter.h"
#include "media/LMuxFileStream.h"
#include "media/LVideoSink.h"

class LVideoOutputSettings;
class LSubtitleSource;
class LSubpictureStream;

// No writer for the settings (the caller falls back to the FFmpeg encoder).
constexpr int32_t L_CONTAINER_NONE = -1;

// The writer choice, by the settings' output format id and codec record.
// M2TS with its own writer: format 13 with M2TS_BDAV, H.264 and Blu-ray
// LPCM, or without it MPEG-2 and AC-3.
bool UsesM2tsWriter(const LVideoOutputSettings& settings);
// Format 4 with H.264 video and AAC or MP3 audio.
bool UsesOwnMp4Writer(const LVideoOutputSettings& settings);
// H.264 video or format 1 (CreateMuxOutput asks the writers above first).
bool UsesFfmpegMuxer(const LVideoOutputSettings& settings);
// Format 7 with MPEG-2 video.
bool UsesProgramStreamWriter(const LVideoOutputSettings& settings);
// Format 0 with AVI_Type 0 and AVI_FFMPEG_Type 2.
bool UsesAviWriter(const LVideoOutputSettings& settings);
// One of the five above.
bool UsesMuxOutput(const LVideoOutputSettings& settings);
// The writer of UsesMuxOutput needs the FFmpeg libraries: all but the own
// MP4 writer and the AVI writer.
bool NeedsFfmpeg(const LVideoOutputSettings& settings);
// The container type CreateMuxOutput chooses (L_CONTAINER_...).
int32_t ChooseContainerType(const LVideoOutputSettings& settings);

// An AAC channel count: 0 to 6 stay, more become 6.
int32_t AacChannelCount(int32_t channels);
// The audio bit rate in kbit/s for all channels: a quality index 0..4 picks
// 64, 128, 160, 192 or 320 per channel pair, else the given kbit/s; the
// total is channels x (rate / 2); AAC is capped at channels x rate x 0.0045.
int32_t MuxAudioBitRate(bool useQualityScale, int32_t qualityIndex, int32_t kbps, int32_t channels, int32_t sampleRate,
                        bool aac);
// Encoder threads for a mux output: the processor count, halved (at least
// 1) at 3840 x 2160 pixels or more.
int32_t MuxEncoderThreads(int processors, int width, int height);

class LMuxOutput {
 public:
  // An output with no writer (type L_CONTAINER_NONE); CreateMuxOutput
  // chooses and opens one.
  LMuxOutput();
  virtual ~LMuxOutput();
  LMuxOutput(const LMuxOutput&) = delete;
  LMuxOutput& operator=(const LMuxOutput&) = delete;

  void AddRef() { refs_.fetch_add(1); }
  void Release();

  // Encodes a frame and writes its packets (and, for program streams, the
  // subtitle packets due by then). False without encoder or writer, when
  // the encoder refuses the frame or a packet write fails.
  bool WriteFrame(LVideoFrame* frame);
  // Encodes interleaved samples and writes the packets; false when the
  // encoder refuses them or a packet write fails.
  bool WriteSamples(const float* samples, int32_t frames);
  // Flushes both encoders and closes the writer and the file, once; false
  // when a packet, the trailer or the file could not be written (the file
  // is then removed). Later calls answer the first outcome.
  bool Finish();
  // Program streams only: the source of the subtitle packets.
  void SetSubtitleSource(LSubtitleSource* source);
  // The writer's header; false when it could not be written.
  bool WriteHeader();

  int32_t ContainerType() const { return containerType_; }
  LContainerWriter* Writer() const { return writer_.get(); }
  LMuxFileStream* File() const { return file_; }
  const LVideoOutputSettings& Settings() const { return *settings_; }
  int32_t VideoStream() const { return videoStream_; }
  int32_t AudioStream() const { return audioStream_; }
  int32_t EncoderThreads() const { return encoderThreads_; }
  bool IsMultiThreaded() const { return multiThreaded_; }
  // Why the output failed first ("" while it has not).
  const wchar_t* GetError() const { return error_; }

  // For the stream set-up and for tests: install the writer, the file it
  // writes into (the output takes a reference) and the encoders with their
  // stream indexes. Encoders are owned from here on.
  void SetWriter(std::unique_ptr<LContainerWriter> writer, int32_t type);
  void SetFile(LMuxFileStream* file);
  void SetVideoEncoder(std::unique_ptr<LVideoEncoder> encoder, int32_t streamIndex);
  void SetAudioEncoder(std::unique_ptr<LAudioEncoder> encoder, int32_t streamIndex);
  LVideoEncoder* VideoEncoder() const { return videoEncoder_.get(); }
  LAudioEncoder* AudioEncoder() const { return audioEncoder_.get(); }

 private:
  friend LMuxOutput* CreateMuxOutput(const LVideoOutputSettings&, bool, const wchar_t*);
  friend LVideoSinkRef AddVideoStream(LMuxOutput*, const LVideoFormat&);
  friend LSampleSinkRef AddAudioStream(LMuxOutput*, int32_t, int32_t);

  bool WritePacket(LEncodedPacket* packet, int32_t streamIndex);
  bool DrainVideo(int32_t frameTime);
  bool DrainAudio();
  // Program streams: the sub-picture units of the first subtitle stream
  // whose events have started by timeMs.
  bool DrainSubpictures(int32_t timeMs);
  bool Fail(const wchar_t* text);
  // Fails with an encoder's reason, or otherwise when it gave none.
  bool FailEncoder(const wchar_t* reason, const wchar_t* otherwise);

  std::atomic<int32_t> refs_{0};
  std::unique_ptr<LVideoOutputSettings> settings_;
  int32_t containerType_ = L_CONTAINER_NONE;
  bool multiThreaded_ = false;
  int32_t encoderThreads_ = 1;
  std::unique_ptr<LVideoEncoder> videoEncoder_;
  std::unique_ptr<LAudioEncoder> audioEncoder_;
  LSubtitleSource* subtitleSource_ = nullptr;
  std::unique_ptr<LSubpictureStream> subpictures_;
  std::unique_ptr<LContainerWriter> writer_;
  int32_t videoStream_ = -1;
  int32_t audioStream_ = -1;
  int32_t subtitleStreams_ = 0;
  int32_t lastFrameTimeMs_ = 0;
  bool firstFrameDone_ = false;
  LVideoFormat encodedFormat_;
  LMuxFileStream* file_ = nullptr;
  int threadedCodecs_ = 0;
  bool finished_ = false;
  bool finishResult_ = false;
  bool aviShiftKnown_ = false;
  int64_t aviDtsShift_ = 0;
  wchar_t error_[260] = {};
};

// Constructs the output for the settings, creates the file at path and
// chooses the writer (ChooseContainerType). Never null: an output whose
// file could not be created has no writer and says why in GetError. The
// caller holds the one reference it returns with.
LMuxOutput* CreateMuxOutput(const LVideoOutputSettings& settings, bool multiThreaded, const wchar_t* path);

// The video stream on the output's writer with its encoder; a null sink
// with status 2 when there is no writer or the encoder or track could not
// be set up (L_SINK_COMPONENT_UNUSABLE when the H.264 encoder would not
// start).
LVideoSinkRef AddVideoStream(LMuxOutput* output, const LVideoFormat& format);
// The audio stream; a null sample sink when it could not be set up.
LSampleSinkRef AddAudioStream(LMuxOutput* output, int32_t sampleRate, int32_t channels);

// The video sink of a mux output: holds a reference on it. A frame the
// output cannot take makes the sink bad (status 2) and Finish finishes the
// output.
class LMuxVideoSink : public LVideoSink {
 public:
  LMuxVideoSink(LMuxOutput* output, const LVideoFormat& format);
  ~LMuxVideoSink() override;
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;
  bool Finish(LCancelCheck* cancel) override;
  void SetDuration(int32_t ms) override;
  LMuxOutput* Output() const { return output_; }

 private:
  LMuxOutput* output_;
};

// The sample sink of a mux output: holds a reference on it. Samples the
// output cannot take make the sink bad (status 4), which ends the encode.
class LMuxAudioSink : public LSampleSink {
 public:
  LMuxAudioSink(LMuxOutput* output, int32_t rate, int channels);
  ~LMuxAudioSink() override;
  void Write(const float* samples, int frames) override;
  LMuxOutput* Output() const { return output_; }

 private:
  LMuxOutput* output_;
};

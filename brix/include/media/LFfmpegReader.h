// Videos read through the FFmpeg libraries: the demuxer of one file, the
// decoder of its best video stream and of one audio stream, pictures in one
// of our pixel formats with times in milliseconds that keep increasing
// across broken timestamps, and frame-accurate seeking.
//
// The class tree:
//   LFfmpegInput       demuxer, video decoder, picture conversion, frame
//                      timing and delivery into LVideoFrame (abstract);
//   LFfmpegAudioInput  adds the audio decoder (an FFmpeg decoder or one of
//                      the decoder programs), the float ring and the
//                      alignment of the sound with the video;
//   LFfmpegReader      adds the two packet queues, the locks and the pulled
//                      audio: the reader behind CreateFfmpegVideoSource and
//                      CreateFfmpegAudioStream.
// Other readers derive from LFfmpegInput (see "Deriving a reader" below).
//
// Every reader is reference counted: the creator holds the first reference
// and releases it when done; the video source and the audio stream each hold
// one more, so the reader lives as long as either of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/LSampleStream.h"
#include "media/LFfmpegLibrary.h"
#include "media/LFrameSource.h"
#include "media/LMediaFormat.h"

class LCancelCheck;
class LDecoderProgram;
class LFfmpegReader;
class LFfmpegVideoSource;

// "No time": the most negative 64-bit value (FFmpeg's own as well).
constexpr int64_t L_FF_NO_TIME = INT64_MIN;

// Stream helpers.

// False for ".jp2", ".tif" and ".mtlp" (the video editor's projects) files, for an ".avi" whose first video
// stream is TSCC and for a ".ram" that is not a RealMedia file (its first
// bytes "." and "r" or "R"); true otherwise.
bool IsFfmpegCandidate(const wchar_t* path);
// The best video stream (none related); -1 when there is none.
int FindBestVideoStream(AVFormatContext* context);
// The stream's duration in ms rounded up; else the container's (truncated);
// INT32_MAX when neither is known; 0 for a bad index.
int GetStreamDurationMs(int index, AVFormatContext* context);
// AVI: 1 / time base; else the average rate, the real rate, 1 / codec time
// base, else 30.
double GetStreamFrameRate(int index, AVFormatContext* context);
// The real frame rate, else 30.
double GetStreamRealFrameRate(int index, AVFormatContext* context);
// The stream's sample aspect, else the codec's, else 1:1 (0:0 for a bad
// index); reduced.
LRational GetStreamSampleAspect(int index, AVFormatContext* context);
// width x sar.num : height x sar.den reduced (1:1 when a product is 0).
LRational GetStreamDisplayAspect(int index, AVFormatContext* context, int width, int height);
// 90, 180 or 270 when the stream's "rotate" is exactly that text, or its
// display matrix turns the picture by that much (clockwise); else 0.
int GetRotationAngle(AVFormatContext* context, int index);
// Our pixel formats and FFmpeg's (AVPixelFormat values); -1 when none.
int FfmpegPixelFormatOf(int format);
int PixelFormatOfFfmpeg(int ffmpegFormat);
// The frame rate of an SWF header's 8.8 fixed-point value (as
// GetSwfFrameRate: high byte + low byte / 256), 25 for 0.
double SwfFrameRate(uint16_t value88);

// What NextVideoPacket reports of the packet it took instead of decoding it.
struct LFfmpegPacketInfo {
  int64_t pts = L_FF_NO_TIME;
  int64_t dts = L_FF_NO_TIME;
  AVRational timeBase = {0, 1};
  int flags = 0;
  int64_t position = -1;
  const uint8_t* data = nullptr;  // valid until the next call on the reader
  int size = 0;
};

// Results of LFfmpegInput::ReceiveVideoFrame.
enum : int {
  L_FF_FRAME = 1,        // a picture came out and was timed
  L_FF_NEED_PACKET = 0,  // the decoder wants the next packet
  L_FF_DRAINED = -1,     // drained: no picture will come any more
  L_FF_DECODE_ERROR = -2,
};

// Deriving a reader. A derived reader implements GetFrame (and usually Seek
// and NextVideoPacket) over the protected parts:
// - Open gives the format context (format_) and nothing else; the video
//   stream index, codec context and output format come from
//   CreateFfmpegVideoSource, which works on any LFfmpegInput.
// - Pictures come from SendVideoPacket and ReceiveVideoFrame: each picture
//   received is timed (the discontinuity and late-start rules; a time of the
//   caller's own replaces the packet's) and kept in one of two decode frames
//   (currentFrame_ is the newest); when it lies at or after wantedMs_ (the
//   seek target while seeking_), readySlot_ and readyMs_ name it and
//   frameReady_ is set. A reader that judges pictures itself leaves seeking_
//   false and wantedMs_ at INT32_MIN, so that every picture becomes ready,
//   and reads decodedMs_, decodedDts_ and decodedPosition_.
// - ConvertSlot (or ConvertDecodedFrame for the newest picture) makes the
//   picture to deliver: rescaled when its size or strides changed, its
//   fields blended when it is interlaced, converted when its format is not
//   ours; DeliverPicture then hands it to the caller's frame with the time
//   given, without a copy. It stays valid until the next picture is
//   received into that decode frame.
// - PrepareVideoOutput decodes the first frame through NextVideoPacket and
//   fixes the output format: a derived reader's NextVideoPacket must deliver
//   a picture by then.
// - FlushVideoDecoder empties the decoder and resets the timestamp state
//   after a container seek; startOffset_ is minus the container's start
//   time (microseconds).
class LFfmpegInput {
 public:
  LFfmpegInput();
  LFfmpegInput(const LFfmpegInput&) = delete;
  LFfmpegInput& operator=(const LFfmpegInput&) = delete;

  void AddRef();
  // The last release deletes the reader.
  void Release();
  int32_t RefCount() const { return references_.load(); }

  virtual ~LFfmpegInput();
  // Opens the file (once); false when it is not a candidate or cannot be
  // demuxed (SWF files also need a readable header with a video stream).
  virtual bool Open(const wchar_t* path);
  virtual bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) = 0;
  virtual bool Seek(int32_t ms);
  // Decodes until a picture is ready (packetInfo null), or takes the next
  // packet and reports it without decoding. waitMs L_NO_WAIT_LIMIT: no
  // limit.
  virtual bool NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo);
  // True until the end of the input has been reached.
  virtual bool IsOpenEnded();

  // Decodes the first frame and fixes the output format of the video source;
  // true at once for a file without video.
  bool PrepareVideoOutput();

  bool IsOpen() const { return format_ != nullptr; }
  AVFormatContext* GetFormatContext() const { return format_; }
  int GetVideoStreamIndex() const { return videoIndex_; }
  AVCodecContext* GetVideoCodecContext() const { return videoCodec_; }
  const LImageInfo& GetOutputInfo() const { return output_; }
  double GetFrameRate() const { return frameRate_; }
  int32_t GetCurrentFrameTime() const { return currentMs_; }
  int32_t GetCurrentFrameDuration() const { return currentDurationMs_; }
  bool IsSwf() const { return isSwf_; }

 protected:
  friend LFrameSourceRef CreateFfmpegVideoSource(LFfmpegInput* reader);
  friend class LFfmpegVideoSource;

  // Sets up the video decoder and output format (CreateFfmpegVideoSource).
  bool OpenVideoDecoder();
  // The audio part's start trim (samples to drop); the base has no audio.
  virtual void PrepareAudioStart() {}

  // Hands one packet to the decoder (null drains it at the end; a packet
  // skipped while waiting for a key frame counts as taken): 0 taken,
  // AVERROR(EAGAIN) when the decoder's pictures must be received first,
  // another negative value when the decoder refuses it.
  int SendVideoPacket(const AVPacket* packet);
  int ReceiveVideoFrame(int64_t ownTime = L_FF_NO_TIME);
  // Send, then receive one picture (L_FF_FRAME) or none.
  int DecodeVideoPacket(const AVPacket* packet, int64_t ownTime = L_FF_NO_TIME);
  // Converts the current decode frame (or the one in slot 0 or 1) into the
  // picture to deliver; false when it cannot.
  bool ConvertDecodedFrame();
  bool ConvertSlot(int slot);
  // The converted picture into frame (no copy when the decoder's format is
  // ours) with that time; false when there is none or it cannot be shown.
  bool DeliverPicture(LVideoFrame* frame, int32_t timeMs);
  void FlushVideoDecoder();
  void ResetTimestampState();

  AVFormatContext* format_ = nullptr;
  int videoIndex_ = -1;
  AVCodecContext* videoCodec_ = nullptr;
  AVFrame* decodeFrames_[2] = {nullptr, nullptr};
  int currentFrame_ = 0;  // index of the current decode frame

  // Conversion.
  AVFrame* outputPicture_ = nullptr;  // present when the decoder's format is not ours
  uint8_t* outputBuffer_ = nullptr;
  SwsContext* converter_ = nullptr;
  int converterFormat_ = -1;
  int converterWidth_ = 0;
  int converterHeight_ = 0;
  AVFrame* rescalePicture_ = nullptr;
  uint8_t* rescaleBuffer_ = nullptr;
  SwsContext* rescaler_ = nullptr;
  int rescaleFormat_ = -1;
  int rescaleWidth_ = 0;
  int rescaleHeight_ = 0;
  AVFrame* deinterlacePicture_ = nullptr;
  uint8_t* deinterlaceBuffer_ = nullptr;
  bool deinterlace_ = false;
  int firstStrides_[4] = {0, 0, 0, 0};
  int firstHeight_ = 0;
  int decoderFormat_ = -1;
  bool outputFixed_ = false;
  const AVFrame* delivered_ = nullptr;  // the picture DeliverPicture hands out
  int convertedSlot_ = -1;              // the decode frame it was made from
  uint32_t convertedSerial_ = 0;
  uint32_t slotSerial_[2] = {0, 0};  // counts the pictures received into each decode frame
  uint8_t* planeTable_[3] = {nullptr, nullptr, nullptr};

  LImageInfo output_;
  double frameRate_ = 30.0;
  double realFrameRate_ = 30.0;
  bool isSwf_ = false;

  // Timing (microseconds unless named ms).
  int64_t lastTime_ = L_FF_NO_TIME;
  int64_t expectedTime_ = L_FF_NO_TIME;
  int64_t runningOffset_ = 0;
  int64_t startOffset_ = 0;
  bool discontinuityCheck_ = false;
  bool firstFrameRebased_ = false;
  bool skipToKeyFrame_ = false;
  int skippedPackets_ = 0;
  int32_t currentMs_ = 0;
  int32_t currentDurationMs_ = 0;
  int32_t wantedMs_ = INT32_MIN;  // pictures before this time are not converted
  bool frameReady_ = false;
  int readySlot_ = 0;  // the decode frame of the ready picture, and its time
  int32_t readyMs_ = 0;
  bool endOfInput_ = false;
  bool endOfVideo_ = false;
  bool decoderDrained_ = false;

  // The picture just received.
  int32_t decodedMs_ = 0;
  int64_t decodedDts_ = L_FF_NO_TIME;  // stream time base, shifted by the offsets
  int64_t decodedPosition_ = -1;

  // Seeking.
  bool seeking_ = false;
  int32_t seekTargetMs_ = 0;
  bool haveAtTarget_ = false;  // a picture at or before the target is kept
  int atTargetSlot_ = 0;
  int32_t atTargetMs_ = 0;
  bool haveAfterTarget_ = false;  // the first picture after it
  int afterTargetSlot_ = 0;
  int32_t afterTargetMs_ = 0;
  int64_t lastPacketTime_ = L_FF_NO_TIME;

  LFfmpegVideoSource* firstFrameMarker_ = nullptr;

 private:
  bool TimePicture(AVFrame* picture, int64_t ownTime);
  void NoteSeekPicture();
  bool RescaleIfNeeded(const AVFrame* source, const AVFrame** result);
  bool DeinterlaceIfNeeded(const AVFrame* source, const AVFrame** result);

  std::atomic<int32_t> references_{0};
};

// The audio part: one audio stream decoded into a ring of float samples.
class LFfmpegAudioInput : public LFfmpegInput {
 public:
  LFfmpegAudioInput();
  ~LFfmpegAudioInput() override;

  int GetAudioStreamIndex() const { return audioIndex_; }
  AVCodecContext* GetAudioCodecContext() const { return audioCodec_; }
  bool HasAudioDecoder() const { return audioCodec_ != nullptr || program_ != nullptr; }
  int32_t GetSampleRate() const { return sampleRate_; }
  int GetChannels() const { return channels_; }
  int64_t GetChannelLayout() const { return channelLayout_; }

 protected:
  friend int ChooseAudioStream(LFfmpegAudioInput* reader, int track, bool requireComplete);
  friend bool GetAudioDecoderComponent(LFfmpegAudioInput* reader, int track, wchar_t* name, bool requireComplete);
  friend LSampleStreamRef CreateFfmpegAudioStream(LFfmpegReader* reader, int track, bool requireComplete);

  void PrepareAudioStart() override;
  // Opens the FFmpeg decoder of the stream into the reader; false when none
  // takes it (the context is dropped then).
  bool OpenAudioDecoder(int stream);
  // Starts the decoder program of the stream's codec; false when there is
  // none for it, it is not installed or it does not start.
  bool StartDecoderProgram(int stream);
  // Decodes one packet (null drains an FFmpeg decoder at the end) into the
  // ring; the samples produced (all channels), -1 on failure.
  int DecodeAudioPacket(AVPacket* packet);
  void FlushAudioDecoder();
  // Times one decoded block, aligns it and puts it into the ring (or holds
  // it while silence before it waits for room).
  void StoreBlock(int64_t time, const float* samples, int count);
  void AlignFirstAudio(int64_t us);
  // Silence of a gap, at most the item's length.
  int64_t CapSilence(int64_t samples) const;
  // Writes held silence and samples into the ring; false while some wait.
  bool FlushHeld();
  void ResetAudioTiming();
  void EmptyRing();
  // The ring (under its own lock).
  int RingSamples();
  int RingFreeBytes() { return (kRingSamples - RingSamples()) * 4; }
  // count samples, or zeros for null samples; false when they do not fit.
  bool RingWrite(const float* samples, int count);
  int RingRead(float* dst, int count);
  int RingDrop(int count);

  static constexpr int kRingSamples = 1074432;

  int audioIndex_ = -1;
  AVCodecContext* audioCodec_ = nullptr;
  LDecoderProgram* program_ = nullptr;
  float* ring_ = nullptr;
  int ringStart_ = 0;
  int ringCount_ = 0;
  CRITICAL_SECTION ringLock_;
  int32_t sampleRate_ = 44100;
  int channels_ = 1;
  int64_t channelLayout_ = 0;
  // Counters in samples (all channels).
  int64_t dropSamples_ = 0;
  int64_t silenceOwed_ = 0;        // delivered before the ring
  int64_t pendingZeros_ = 0;       // a gap's silence still to go into the ring
  int64_t framesHandedOut_ = 0;    // the stream position, in frames
  int64_t audioLimitSamples_ = 0;  // the stream's length; 0 unknown
  // Timing, microseconds.
  int64_t audioStartOffset_ = 0;
  int64_t audioOffset_ = 0;
  int64_t lastAudioTime_ = L_FF_NO_TIME;
  int64_t expectedAudioTime_ = L_FF_NO_TIME;
  int64_t seekAudioPosition_ = 0;  // the position of the last seek, ms
  bool firstAudioAligned_ = false;
  bool audioEnded_ = false;
  AVFrame* audioFrame_ = nullptr;
  std::vector<float> floats_;
  std::vector<float> held_;
  std::vector<uint8_t> programBytes_;

 private:
  int ReceiveAudioFrames();
};

// The reader behind the video source and the audio stream: packets are read
// into a video and an audio queue, pulled by two threads.
class LFfmpegReader : public LFfmpegAudioInput {
 public:
  LFfmpegReader();
  ~LFfmpegReader() override;

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo) override;
  // Decodes up to frames (0: half a second) of sound ahead; the samples
  // available (all channels).
  virtual int FillAudio(int frames);
  // frames x channels samples: owed silence, then the ring, then zeros (owed
  // back from later samples).
  virtual void ReadAudio(float* dst, int frames);
  bool IsOpenEnded() override;
  bool SeekAudioOnly(int32_t ms);
  // True once the input's sound is decoded to its end.
  bool IsAudioEnded() const { return audioEnded_; }

  // The audio stream object's presence: while none exists, audio packets are
  // dropped as they are read, so a reader that only shows video never holds
  // its sound.
  void SetAudioConsumer(bool present);
  // The most bytes of packets kept for a consumer that lags (sound 32 MiB,
  // pictures 256 MiB; tests lower them), and what the queues hold now.
  void SetAudioQueueLimit(int64_t bytes) { audioQueueLimit_ = bytes; }
  void SetVideoQueueLimit(int64_t bytes) { videoQueueLimit_ = bytes; }
  int QueuedAudioPackets();
  int64_t QueuedAudioBytes();
  int QueuedVideoPackets();

 private:
  struct Node;
  struct Queue {
    Node* head = nullptr;
    Node* tail = nullptr;
    int count = 0;
    int64_t bytes = 0;
  };
  bool ReadPacket();
  void Push(Queue& queue, CRITICAL_SECTION& lock, Node* node);
  Node* Pop(Queue& queue, CRITICAL_SECTION& lock);
  void FreeQueue(Queue& queue, CRITICAL_SECTION& lock);
  void DropOldAudio();
  void DropOldVideo();
  bool DecodeNext(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo);
  bool EndSeekWithLastBefore();
  bool SeekDemuxer(int64_t target);
  void RestartAfterDemuxerSeek(int32_t ms);
  bool RetrySeekFurtherBack();
  static void FreeNode(Node* node);

  Queue videoQueue_;
  Queue audioQueue_;
  Node* current_ = nullptr;  // the video packet in progress
  CRITICAL_SECTION inputLock_;
  CRITICAL_SECTION videoLock_;
  CRITICAL_SECTION audioLock_;
  CRITICAL_SECTION seekLock_;
  std::atomic<bool> audioConsumer_{false};
  int64_t audioQueueLimit_ = 32 * 1024 * 1024;
  int64_t videoQueueLimit_ = 256 * 1024 * 1024;
  int64_t seekStreamTarget_ = 0;  // where the demuxer was last sent (stream time base)
  int seekRetries_ = 0;
  LCancelCheck* cancel_ = nullptr;  // the caller's, during GetFrame
  bool firstSinceDemuxerSeek_ = false;
};

// The video source of any reader (the null source on failure): opens the
// video decoder, fixes what it can of the output format and takes a
// reference on the reader. PrepareVideoOutput must follow before frames are
// pulled.
LFrameSourceRef CreateFfmpegVideoSource(LFfmpegInput* reader);

// The audio stream of the file: track -1 the best one related to the video,
// else the stream with that id, else the track-th (complete) audio stream;
// -1 when none.
int ChooseAudioStream(LFfmpegAudioInput* reader, int track, bool requireComplete);
// Tries the FFmpeg decoder of the chosen stream (kept on success: true with
// name ""); when none takes it, true with the decoder program's component
// name ("amrdec2", "aacdec3", "a52dec3"; 16 units) for AMR-NB, AAC and
// AC-3, false otherwise. False with "" when a decoder is already open.
bool GetAudioDecoderComponent(LFfmpegAudioInput* reader, int track, wchar_t* name, bool requireComplete);
// Test hook: while set, no FFmpeg audio decoder opens, so that AMR-NB, AAC
// and AC-3 go to the decoder programs as on a build without those decoders.
// Never used by the program.
void RefuseFfmpegAudioDecodersForTest(bool refuse);

// The sample stream of the chosen audio stream (an error stream on
// failure; status L_STREAM_NO_AUDIO when the file has no audio stream).
LSampleStreamRef CreateFfmpegAudioStream(LFfmpegReader* reader, int track, bool requireComplete);

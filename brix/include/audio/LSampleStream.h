// Pulled, reference-counted streams of 32-bit float samples and the sinks
// that written sound goes into.
//
// Samples are interleaved by channel, full scale -1.0..+1.0. A Read always
// fills the whole request (silence where nothing can be delivered); callers
// read at most L_SAMPLE_BLOCK_FRAMES frames per call and test the end by
// position and length. Failures never throw: they sit in the status byte,
// and a bad stream still answers every call with silence, 0 or false.
#pragma once

#include <atomic>
#include <cstdint>

// The most frames one Read or Write moves; stream buffers are this size.
constexpr int L_SAMPLE_BLOCK_FRAMES = 8192;

// Peak magnitude of sources of 16-bit integer data (32767/32768): a stream
// above it passes a limiter before 16-bit output or playback.
constexpr float L_PEAK_16_BIT = 32767.0f / 32768.0f;
// Peak of decoders, mixes and other float sources.
constexpr float L_PEAK_FLOAT = 16.0f;

// Status bytes of streams and sinks; callers test for non-zero.
enum : uint8_t {
  L_STREAM_GOOD = 0,
  L_STREAM_NULL = 1,
  L_STREAM_UPSTREAM_BAD = 2,
  L_STREAM_FORMAT_DEFAULTED = 3,  // also: file not accepted
  L_STREAM_CANNOT_OPEN = 4,
  L_STREAM_NO_DECODER = 5,
  L_STREAM_ENCIPHERED = 6,
  L_STREAM_UNSUPPORTED_CODING = 7,
  L_STREAM_OUT_OF_MEMORY = 9,
  L_STREAM_NO_AUDIO = 18,
};

// Keys of LSampleStream::GetInfo.
enum : int {
  L_STREAM_INFO_ADJUST_POSITION = 1,  // adjust a frame position by the frames buffered along the chain
  L_STREAM_INFO_BUFFERED = 4,         // frames a stream holds buffered
  L_STREAM_INFO_HEARD = 5,            // the player reports the frame being heard
  L_STREAM_INFO_SPEED_FRAMES = 6,     // convert a frame count through a speed change
};

class LSampleStream {
 public:
  // A rate of 0 or less becomes 44,100 Hz and a channel count of 0 becomes 1,
  // each with status 3.
  LSampleStream(int32_t rate, int channels, float peak);
  virtual ~LSampleStream() = default;
  LSampleStream(const LSampleStream&) = delete;
  LSampleStream& operator=(const LSampleStream&) = delete;

  // Fills exactly frames x channels samples at dst.
  virtual void Read(float* dst, int frames) = 0;
  // The frame the next Read delivers first.
  virtual int32_t GetPosition() = 0;
  // The frames of the stream, or for an open-ended one the frames known so far.
  virtual int32_t GetLength() = 0;
  virtual void Seek(int32_t frame);
  // A query passed down a chain of streams; false when nobody answers it.
  virtual bool GetInfo(int key, int32_t* value);
  // True while the length is not fixed yet (a file still being written).
  virtual bool IsOpenEnded();
  // A consumer at the end of an open-ended stream waits before reading again.
  virtual void Wait(int ms);

  int32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }
  float Peak() const { return peak_; }
  uint8_t Status() const { return status_; }

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the stream when the last reference goes (the shared null stream
  // excepted).
  void Release();
  int32_t RefCount() const { return refs_.load(); }

 protected:
  void SetStatus(uint8_t status) { status_ = status; }
  void SetPeak(float peak) { peak_ = peak; }
  // For streams whose format is settled only after they were made; a rate
  // or channel count out of range leaves that value alone.
  void ChangeFormat(int32_t rate, int channels) {
    if (rate > 0) rate_ = rate;
    if (channels > 0 && channels <= 255) channels_ = static_cast<uint8_t>(channels);
  }

 private:
  int32_t rate_;
  uint8_t channels_;
  float peak_;
  uint8_t status_ = L_STREAM_GOOD;
  std::atomic<int32_t> refs_{0};
};

// A stream that only carries a status: 11,025 Hz mono, peak 16.0, reads
// silence, position and length 0. Readers that cannot open their input
// answer one, so the caller always has a stream it may read.
class LErrorSampleStream : public LSampleStream {
 public:
  explicit LErrorSampleStream(uint8_t status);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override { return 0; }
  int32_t GetLength() override { return 0; }
  void Seek(int32_t) override {}
};

// The shared null stream (status 1), made on first use and kept for the life
// of the process. The first call must come before two threads can race to
// it (start-up or the first stream made).
LSampleStream* GetNullSampleStream();

// One reference to a stream. Never empty in use: where no stream is given it
// holds the shared null stream.
class LSampleStreamRef {
 public:
  LSampleStreamRef();
  LSampleStreamRef(const LSampleStreamRef& other) : stream_(other.stream_ ? other.stream_ : GetNullSampleStream()) {
    stream_->AddRef();
  }
  LSampleStreamRef& operator=(const LSampleStreamRef& other) {
    Assign(other);
    return *this;
  }
  ~LSampleStreamRef() { Release(); }

  // A handle to the stream (a new one starts with count 1), or to the shared
  // null stream when it is null.
  static LSampleStreamRef FromPointer(LSampleStream* stream);
  // A handle to a new LErrorSampleStream carrying the code.
  static LSampleStreamRef Error(uint8_t status);

  // Empties the handle and gives back its reference.
  void Release();
  // Holds the other's stream (the shared null stream when it holds none).
  void Assign(const LSampleStreamRef& other);
  // Holds the shared null stream again.
  void Reset();

  LSampleStream* Get() const { return stream_; }
  LSampleStream* operator->() const { return stream_; }
  // True when the handle holds no stream or its status is not 0.
  bool IsBad() const { return !stream_ || stream_->Status() != L_STREAM_GOOD; }
  int64_t GetLengthMs() const;
  bool IsAtEnd() const { return !stream_ || stream_->GetPosition() >= stream_->GetLength(); }

 private:
  LSampleStream* stream_ = nullptr;
};

// The base of every stream computed from one upstream stream: copies its
// rate, channel count and peak, is bad (status 2) when it is bad, and
// forwards position, length, seeking, queries and waits.
class LSampleFilter : public LSampleStream {
 public:
  explicit LSampleFilter(const LSampleStreamRef& upstream);
  // For filters that change the format (converters): the upstream's status
  // still decides whether the filter is bad.
  LSampleFilter(const LSampleStreamRef& upstream, int32_t rate, int channels, float peak);
  int32_t GetPosition() override { return upstream_.Get() ? upstream_->GetPosition() : 0; }
  int32_t GetLength() override { return upstream_.Get() ? upstream_->GetLength() : 0; }
  void Seek(int32_t frame) override {
    if (upstream_.Get()) upstream_->Seek(frame);
  }
  bool GetInfo(int key, int32_t* value) override { return upstream_.Get() && upstream_->GetInfo(key, value); }
  bool IsOpenEnded() override { return upstream_.Get() && upstream_->IsOpenEnded(); }
  void Wait(int ms) override {
    if (upstream_.Get()) upstream_->Wait(ms);
  }
  const LSampleStreamRef& Upstream() const { return upstream_; }

 protected:
  LSampleStreamRef upstream_;
};

// Where written sound goes (a WAV file, an encoder's input). A sink belongs
// to one thread: its count is a plain counter.
class LSampleSink {
 public:
  // A channel count of 0 becomes 1 with status 1.
  LSampleSink(int32_t rate, int channels);
  virtual ~LSampleSink() = default;
  LSampleSink(const LSampleSink&) = delete;
  LSampleSink& operator=(const LSampleSink&) = delete;

  // frames x channels interleaved samples.
  virtual void Write(const float* samples, int frames) = 0;
  // Cuts what was written back to the given frames; the base keeps all.
  virtual void Truncate(int frames);

  int32_t FramesWritten() const { return framesWritten_; }
  int32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }
  uint8_t Status() const { return status_; }

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

 protected:
  void SetStatus(uint8_t status) { status_ = status; }
  int32_t framesWritten_ = 0;

 private:
  int32_t rate_;
  uint8_t channels_;
  uint8_t status_ = L_STREAM_GOOD;
  uint16_t refs_ = 0;
};

// 44,100 Hz mono, status 1: discards what it is given.
class LNullSampleSink : public LSampleSink {
 public:
  LNullSampleSink() : LSampleSink(44100, 1) { SetStatus(L_STREAM_NULL); }
  void Write(const float*, int) override {}
};

// Counts the frames written and keeps nothing.
class LCountingSampleSink : public LSampleSink {
 public:
  LCountingSampleSink(int32_t rate, int channels) : LSampleSink(rate, channels) {}
  void Write(const float*, int frames) override {
    if (frames > 0) framesWritten_ += frames;
  }
};

// One reference to a sink. A default handle holds a null sink of its own
// (null sinks are not shared).
class LSampleSinkRef {
 public:
  LSampleSinkRef();
  LSampleSinkRef(const LSampleSinkRef& other) : sink_(other.sink_) { sink_->AddRef(); }
  LSampleSinkRef& operator=(const LSampleSinkRef& other) {
    Assign(other);
    return *this;
  }
  ~LSampleSinkRef() { Release(); }

  // A handle to the sink, or to a new null sink when it is null.
  static LSampleSinkRef FromPointer(LSampleSink* sink);

  void Release();
  // Takes the other's sink first, so assigning a handle to itself is harmless.
  void Assign(const LSampleSinkRef& other);
  void Reset();
  void TruncateMs(int64_t ms);

  LSampleSink* Get() const { return sink_; }
  LSampleSink* operator->() const { return sink_; }
  bool IsBad() const { return !sink_ || sink_->Status() != L_STREAM_GOOD; }

 private:
  LSampleSink* sink_ = nullptr;
};

// Frames to milliseconds and back, exact (rounded toward zero) for any
// count: the arithmetic never forms frames x 1000. 0 for a rate of 0 or less.
int64_t SamplesToMs(int64_t frames, int32_t rate);
int64_t MsToSamples(int64_t ms, int32_t rate);

// The largest magnitude over frames x channels samples (never negative).
float GetSamplePeak(int channels, const float* samples, int frames);
// The same over one channel of interleaved samples.
float GetChannelPeak(const float* samples, int channel, int frames, int channels);
// The mean of the squares over frames x channels samples; 0 for no frames.
float GetMeanSquare(int channels, const float* samples, int frames);
void ScaleSamples(float* samples, int count, float gain);
// Clears frames x channels samples; nothing when the product is not positive.
void ZeroSampleFrames(int channels, float* dst, int frames);

// The channel choices of the dialogs: 1 mono, 2 stereo, 3 "5.1", 4 "7.1".
int ChannelCountOfLayout(int layout);
int LayoutOfChannelCount(int channels);

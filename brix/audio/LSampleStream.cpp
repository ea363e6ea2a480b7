/*
 * Holds the shared base of pull-style sample streams and sinks, the reference-counted handles that
 * own them, and arithmetic on interleaved float samples. A consumer asks a stream for frames; a
 * filter holds a handle on its upstream stream and takes over its format and bad status. Stream
 * handles fall back to one shared silent stream, sink handles to a null sink of their own, so a
 * freshly made handle can be used without a null check. Only an explicit Release leaves a handle
 * holding nullptr.
 */
#include "audio/LSampleStream.h"

#include <windows.h>

#include <cstring>

LSampleStream::LSampleStream(int32_t rate, int channels, float peak)
    : rate_(rate),
      channels_(static_cast<uint8_t>(channels)),
      peak_(peak) {
  // A rate or channel count that cannot be used is replaced and recorded in the status, so later
  // code can divide by the rate. The count must fit the one-byte field, hence the limit of 255.
  if (rate <= 0) {
    rate_ = 44100;
    status_ = L_STREAM_FORMAT_DEFAULTED;
  }
  if (channels <= 0 || channels > 255) {
    channels_ = 1;
    status_ = L_STREAM_FORMAT_DEFAULTED;
  }
}

void LSampleStream::Seek(int32_t) {}
bool LSampleStream::GetInfo(int, int32_t*) { return false; }
bool LSampleStream::IsOpenEnded() { return false; }
// A negative time is cut to 0, because as a DWORD it would be a sleep of weeks.
void LSampleStream::Wait(int ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

void LSampleStream::Release() {
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last
  // reference.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The null stream's creator never gives its reference back; a release past
  // it must not free the object every empty handle points at.
  if (this == GetNullSampleStream()) {
    refs_.fetch_add(1);
    return;
  }
  delete this;
}

LErrorSampleStream::LErrorSampleStream(uint8_t status) : LSampleStream(11025, 1, L_PEAK_FLOAT) { SetStatus(status); }

void LErrorSampleStream::Read(float* dst, int frames) { ZeroSampleFrames(1, dst, frames); }

LSampleStream* GetNullSampleStream() {
  // Built once, on first use, and never destroyed, so handles that outlive other static objects
  // can still point at it.
  static LSampleStream* const stream = [] {
    LSampleStream* s = new LErrorSampleStream(L_STREAM_NULL);
    s->AddRef();
    return s;
  }();
  return stream;
}

LSampleStreamRef::LSampleStreamRef() : stream_(GetNullSampleStream()) { stream_->AddRef(); }

// The new handle starts on the null stream and swaps to the given one, taking a reference of its
// own. A null pointer leaves it on the null stream.
LSampleStreamRef LSampleStreamRef::FromPointer(LSampleStream* stream) {
  LSampleStreamRef ref;
  if (stream && stream != ref.stream_) {
    stream->AddRef();
    ref.stream_->Release();
    ref.stream_ = stream;
  }
  return ref;
}

LSampleStreamRef LSampleStreamRef::Error(uint8_t status) { return FromPointer(new LErrorSampleStream(status)); }

// The handle is emptied before the reference is given up, so it does not point at a stream that is
// being destroyed. Reset is the call that leaves a usable handle.
void LSampleStreamRef::Release() {
  LSampleStream* old = stream_;
  stream_ = nullptr;
  if (old) old->Release();
}

void LSampleStreamRef::Assign(const LSampleStreamRef& other) {
  LSampleStream* next = other.stream_ ? other.stream_ : GetNullSampleStream();
  if (next == stream_) return;
  // The new stream is referenced before the old one is released: the old one may be a filter
  // holding the last other reference to it.
  next->AddRef();
  LSampleStream* old = stream_;
  stream_ = next;
  if (old) old->Release();
}

void LSampleStreamRef::Reset() {
  LSampleStreamRef null;
  Assign(null);
}

int64_t LSampleStreamRef::GetLengthMs() const {
  return stream_ ? SamplesToMs(stream_->GetLength(), stream_->Rate()) : 0;
}

LSampleFilter::LSampleFilter(const LSampleStreamRef& upstream)
    : LSampleStream(upstream.Get() ? upstream->Rate() : 44100, upstream.Get() ? upstream->Channels() : 1,
                    upstream.Get() ? upstream->Peak() : L_PEAK_FLOAT),
      upstream_(upstream) {
  if (upstream.IsBad()) SetStatus(L_STREAM_UPSTREAM_BAD);
}

LSampleFilter::LSampleFilter(const LSampleStreamRef& upstream, int32_t rate, int channels, float peak)
    : LSampleStream(rate, channels, peak), upstream_(upstream) {
  if (upstream.IsBad()) SetStatus(L_STREAM_UPSTREAM_BAD);
}

// A channel count that does not fit becomes mono and marks the sink as null; the rate is stored
// unchecked.
LSampleSink::LSampleSink(int32_t rate, int channels) : rate_(rate), channels_(static_cast<uint8_t>(channels)) {
  if (channels <= 0 || channels > 255) {
    channels_ = 1;
    status_ = L_STREAM_NULL;
  }
}

void LSampleSink::Truncate(int) {}

LSampleSinkRef::LSampleSinkRef() : sink_(new LNullSampleSink) { sink_->AddRef(); }

LSampleSinkRef LSampleSinkRef::FromPointer(LSampleSink* sink) {
  LSampleSinkRef ref;
  if (sink) {
    sink->AddRef();
    ref.sink_->Release();
    ref.sink_ = sink;
  }
  return ref;
}

void LSampleSinkRef::Release() {
  LSampleSink* old = sink_;
  sink_ = nullptr;
  if (old) old->Release();
}

void LSampleSinkRef::Assign(const LSampleSinkRef& other) {
  LSampleSink* next = other.sink_;
  // Referencing first keeps the sink alive when a handle is assigned to itself.
  if (next) next->AddRef();
  if (sink_) sink_->Release();
  sink_ = next ? next : new LNullSampleSink;
  if (!next) sink_->AddRef();
}

void LSampleSinkRef::Reset() {
  LSampleSinkRef fresh;
  Assign(fresh);
}

void LSampleSinkRef::TruncateMs(int64_t ms) {
  if (!sink_) return;
  const int64_t frames = MsToSamples(ms, sink_->Rate());
  sink_->Truncate(static_cast<int>(frames > INT32_MAX ? INT32_MAX : frames < INT32_MIN ? INT32_MIN : frames));
}

int64_t SamplesToMs(int64_t frames, int32_t rate) {
  if (rate <= 0) return 0;
  // Whole seconds and the remainder are converted apart, so the product with 1000 stays small.
  // 100000 frames at 44100 give 2 * 1000 + 11800 * 1000 / 44100 = 2267 ms, rounded down.
  return frames / rate * 1000 + frames % rate * 1000 / rate;
}

int64_t MsToSamples(int64_t ms, int32_t rate) {
  if (rate <= 0) return 0;
  return rate * (ms / 1000) + rate * (ms % 1000) / 1000;
}

// Returns the larger of the highest sample and the negated lowest one. No samples give 0, and NaN
// samples fail both comparisons and are passed over.
float GetSamplePeak(int channels, const float* samples, int frames) {
  float high = 0, low = 0;
  const int64_t n = int64_t(channels) * frames;
  for (int64_t i = 0; i < n; ++i) {
    if (samples[i] > high) high = samples[i];
    if (samples[i] < low) low = samples[i];
  }
  return high > -low ? high : -low;
}

float GetChannelPeak(const float* samples, int channel, int frames, int channels) {
  if (channels == 1) return GetSamplePeak(1, samples, frames);
  float high = 0, low = 0;
  // Steps through the interleaved samples one frame at a time, starting at the wanted channel.
  for (int64_t i = channel; i < int64_t(frames) * channels; i += channels) {
    if (samples[i] > high) high = samples[i];
    if (samples[i] < low) low = samples[i];
  }
  return high > -low ? high : -low;
}

float GetMeanSquare(int channels, const float* samples, int frames) {
  if (frames <= 0 || channels <= 0) return 0;
  const int64_t n = int64_t(channels) * frames;
  // Summed in double, so that small squares are not lost against a large running total.
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
  return static_cast<float>(sum / n);
}

void ScaleSamples(float* samples, int count, float gain) {
  for (int i = 0; i < count; ++i) samples[i] *= gain;
}

void ZeroSampleFrames(int channels, float* dst, int frames) {
  const int64_t n = int64_t(channels) * frames;
  if (n > 0) memset(dst, 0, size_t(n) * sizeof(float));
}

int ChannelCountOfLayout(int layout) {
  switch (layout) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    default: return 2;
  }
}

// Only 1, 2, 6 and 8 channels survive the way to a layout and back; other counts become layout 2,
// which means two channels.
int LayoutOfChannelCount(int channels) {
  switch (channels) {
    case 1: return 1;
    case 6: return 3;
    case 8: return 4;
    default: return 2;
  }
}

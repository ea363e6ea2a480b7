/*
 * Changes the rate and channel count of audio, for readers that pull through streams and for
 * writers that push through sinks. Rate conversion slides a windowed sinc over the source: phases
 * and step give the ratio as a fraction, the phase selects a table row, and its overflow advances
 * the source frame. Filters of equal ratio share a table through a locked cache of weak
 * references. The resampling stream and sink keep input between calls, so that a window can span
 * two blocks.
 */
#include "audio/LSampleConvert.h"

#include "LAudioMath.h"
#include "LResampleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

// One key's tables; the stereo copy is made by the first filter that wants it.
struct LResampleTable {
  std::unique_ptr<float[]> storage, pairStorage;
  float* coefficients = nullptr;
  float* pairs = nullptr;
  std::once_flag pairsOnce;
};

namespace {

using audio_math::kPi;

int32_t Gcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return static_cast<int32_t>(a);
}

// frames * L / M rounded down, without forming the product.
int64_t ScaleFrames(int64_t frames, int32_t numerator, int32_t denominator) {
  // 1000 frames at 147/160: 6 * 147 = 882 from the whole groups of 160 and 40 * 147 / 160 = 36
  // from the rest, 918 together.
  return frames / denominator * numerator + frames % denominator * numerator / denominator;
}

// One output frame: the inner product of a filter row with the frames that
// start at src. Rows are padded with zero taps to the stride, and the caller
// guarantees that many frames are readable.
inline void FilterFrame(const LResampleFilter& filter, int32_t phase, int level, const float* src, int channels,
                        float* dst) {
  const float* row = filter.Row(phase);
  if (channels == 1) {
    dst[0] = ResampleMono(level, row, filter.stride, src);
    return;
  }
  if (channels == 2) {
    const float* pairs = filter.pairs ? filter.pairs + static_cast<size_t>(phase) * 2 * filter.stride : nullptr;
    ResampleStereo(level, row, pairs, filter.stride, src, dst);
    return;
  }
  for (int ch = 0; ch < channels; ++ch) {
    float sum = 0.0f;
    for (int k = 0; k < filter.taps; ++k) sum += row[k] * src[k * channels + ch];
    dst[ch] = sum;
  }
}

// count floats on a 64-byte boundary, or null.
float* AllocateAligned(std::unique_ptr<float[]>& storage, size_t count) {
  // Sixteen extra floats are 64 bytes, enough for the largest shift: an address 16 bytes past a
  // boundary moves on by 48, or 12 floats. The result points into storage and must not outlive it.
  storage.reset(new (std::nothrow) float[count + 16]);
  if (!storage) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage.get());
  return storage.get() + ((64 - at % 64) % 64) / sizeof(float);
}

// The AVX paths of the sink read stereo rows with every tap doubled (the
// stream reads its stereo from two planes instead); a table too large
// to be worth its memory leaves it to the SSE2 path, which gives the same.
// The copy is made once per shared table.
void PrepareStereo(LResampleFilter* filter, int channels, int level) {
  const size_t size = static_cast<size_t>(filter->phases) * filter->stride;
  if (filter->IsEmpty() || channels != 2 || level < L_RESAMPLE_AVX || size > (size_t(1) << 22)) return;
  LResampleTable* table = filter->table.get();
  // A failed allocation still counts as the one call: pairs then stays null for the table's life,
  // and FilterFrame hands the kernel a null instead of a doubled row.
  std::call_once(table->pairsOnce, [table, size] {
    float* pairs = AllocateAligned(table->pairStorage, 2 * size);
    if (!pairs) return;
    for (size_t i = 0; i < size; ++i) pairs[2 * i] = pairs[2 * i + 1] = table->coefficients[i];
    table->pairs = pairs;
  });
  filter->pairs = table->pairs;
}

// The ratio in lowest terms, the taps and the approximation.
using TableKey = std::tuple<int64_t, int64_t, int, bool>;

// The tables in use. Entries whose table has gone are dropped when the next
// table is added; the cache itself lives as long as the process (a filter
// may be released during its exit).
struct TableCache {
  std::mutex mutex;
  std::map<TableKey, std::weak_ptr<LResampleTable>> tables;
};

TableCache& GetTableCache() {
  static TableCache* cache = new TableCache;
  return *cache;
}

}  // namespace

// Power series of the modified Bessel function, cut after k = 6; a term is the previous one times
// q / k^2. For x = 2, q is 1 and 1 + 1 + 0.25 + 0.0278 + ... comes to about 2.2796.
double BesselI0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 6; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
  }
  return sum;
}

namespace {

// The rows of the Kaiser-windowed sinc from rate a to rate b.
void FillResampleTable(float* table, int64_t a, int64_t b, int32_t phases, int taps, int stride) {
  const int half = taps / 2;
  // x stays above -(half + 1) and reaches half at most, so this reach keeps the argument of the
  // square root positive.
  const double reach = half + 1;
  const bool up = a < b;
  const double beta = up ? 5.6 : 4.538;
  // The fixed transition band would take the whole pass band (and turn the
  // cutoff negative) past a ratio of about 21: it gives way to a quarter of
  // the target's band.
  const double ratio = double(b) / double(a);
  // At half the rate, 0.5 - 0.046875 = 0.453 wins over 0.375; at a tenth, 0.053 loses to 0.075.
  // The two meet at a ratio of 0.1875.
  const double cutoff = up ? 0.975 : std::max(ratio - 0.046875, 0.75 * ratio);
  const double window = BesselI0(beta);
  for (int32_t i = 0; i < phases; ++i) {
    float* row = table + static_cast<size_t>(i) * stride;
    for (int j = 0; j < taps; ++j) {
      // Distance of tap j from the output instant, which lies i / phases of a frame after the
      // centre tap. At x = 0 sinc and window are both 1, so the tap is the cutoff itself and 0 / 0
      // is avoided.
      const double x = j - half - double(i) / phases;
      double c = cutoff;
      if (x != 0.0) {
        const double arg = kPi * cutoff * x;
        c = cutoff * BesselI0(beta * std::sqrt(1.0 - x * x / (reach * reach))) / window * std::sin(arg) / arg;
      }
      row[j] = static_cast<float>(c);
    }
    // Each row passes a constant at unit gain; short filters at large
    // ratios cut the sinc well inside its main lobe and would lose level.
    double sum = 0.0;
    for (int j = 0; j < taps; ++j) sum += row[j];
    if (sum > 0.0)
      for (int j = 0; j < taps; ++j) row[j] = static_cast<float>(row[j] / sum);
    for (int j = taps; j < stride; ++j) row[j] = 0.0f;
  }
}

}  // namespace

// Turns two rates into phases and step, then finds or builds the table. taps has to be odd so that
// a row has a centre tap. A false return leaves *filter in its default state.
bool BuildResampleFilter(int32_t inRate, int32_t outRate, int taps, bool approximate, LResampleFilter* filter) {
  *filter = LResampleFilter();
  if (taps <= 0 || taps % 2 == 0 || inRate < 1) return false;
  const int64_t a = inRate, b = outRate < 1 ? 44100 : outRate;
  int32_t phases = 1, step = 1;
  if (!approximate) {
    // 48000 to 44100 has the common divisor 300, which gives 147 phases and a step of 160.
    phases = static_cast<int32_t>(b / Gcd(a, b));
    step = static_cast<int32_t>(a * phases / b);
  } else {
    const double d = double(a) / double(b);
    double best = 1e300;
    for (int i = 1; i <= 255; ++i) {
      // Denominators rise and the first of equal errors is kept, so the table stays small. For d =
      // 0.5, one phase is off by 0.5; two phases with a step of 1 are exact and end the search.
      const double e = std::fabs(d - std::round(d * i) / i);
      if (e < best) {
        best = e;
        phases = i;
        if (e < 0.00001) break;
      }
    }
    step = static_cast<int32_t>(std::round(d * phases));
  }
  // A step that rounded to 0 would not advance the source and would divide by zero in
  // LResampleStream::GetPosition.
  step = std::max(step, 1);

  const int stride = (taps + 7) & ~7;
  const int32_t common = Gcd(a, b);
  // The reduced ratio is enough of a key, since FillResampleTable uses the rates only for their
  // ratio and order: 96000 to 48000 shares its table with 88200 to 44100.
  const TableKey key(a / common, b / common, taps, approximate);
  TableCache& cache = GetTableCache();
  // The lock is held while a table is built, so that each is built once.
  std::lock_guard<std::mutex> lock(cache.mutex);
  std::shared_ptr<LResampleTable> shared = cache.tables[key].lock();
  if (!shared) {
    shared.reset(new (std::nothrow) LResampleTable);
    if (shared) shared->coefficients = AllocateAligned(shared->storage, static_cast<size_t>(phases) * stride);
    if (!shared || !shared->coefficients) {
      cache.tables.erase(key);
      return false;
    }
    FillResampleTable(shared->coefficients, a, b, phases, taps, stride);
    // The lookup above left this key with an empty or expired reference, which the sweep removes
    // too, so the new table has to be stored after it.
    for (auto it = cache.tables.begin(); it != cache.tables.end();) {
      it = it->second.expired() ? cache.tables.erase(it) : std::next(it);
    }
    cache.tables[key] = shared;
  }
  filter->phases = phases;
  filter->step = step;
  filter->taps = taps;
  filter->stride = stride;
  filter->coefficients = shared->coefficients;
  filter->table = std::move(shared);
  return true;
}

int GetSharedResampleTableCount() {
  TableCache& cache = GetTableCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  int count = 0;
  for (const auto& entry : cache.tables) count += entry.second.expired() ? 0 : 1;
  return count;
}

// ---- Channel maps -------------------------------------------------------------

namespace {

constexpr float kK = L_MINUS_3_DB;

inline float SixToMono(const float* s) { return 0.5f * (s[0] + s[1] + s[3] + kK * (s[4] + s[5])) + kK * s[2]; }
inline float EightToMono(const float* s) {
  return 0.5f * (s[0] + s[1] + s[3] + kK * (s[4] + s[5]) + 0.5f * (s[6] + s[7])) + kK * s[2];
}

}  // namespace

// Results are not limited: stereo to mono is a plain sum, so 0.8 and 0.8 give 1.6, a growth that
// ChannelMapGain measures. The last case repeats source channels in turn (two into four gives 0,
// 1, 0, 1) or drops the surplus, and needs srcChannels to be at least 1.
void MapSampleChannels(const float* src, int srcChannels, float* dst, int dstChannels, int frames) {
  for (int f = 0; f < frames; ++f, src += srcChannels, dst += dstChannels) {
    const float* s = src;
    if (dstChannels == 1) {
      if (srcChannels == 2) {
        dst[0] = s[0] + s[1];
      } else if (srcChannels == 6) {
        dst[0] = SixToMono(s);
      } else if (srcChannels == 8) {
        dst[0] = EightToMono(s);
      } else {
        float sum = 0.0f;
        for (int c = 0; c < srcChannels; ++c) sum += s[c];
        dst[0] = sum;
      }
    } else if (dstChannels == 2 && srcChannels == 4) {
      dst[0] = 0.5f * (s[0] + s[2]);
      dst[1] = 0.5f * (s[1] + s[3]);
    } else if (dstChannels == 2 && srcChannels == 6) {
      dst[0] = s[0] + kK * (s[2] + s[4]) + 0.5f * s[3];
      dst[1] = s[1] + kK * (s[2] + s[5]) + 0.5f * s[3];
    } else if (dstChannels == 2 && srcChannels == 8) {
      dst[0] = s[0] + kK * (s[2] + s[4]) + 0.5f * (s[3] + s[6]);
      dst[1] = s[1] + kK * (s[2] + s[5]) + 0.5f * (s[3] + s[7]);
    } else if (dstChannels == 6 && srcChannels == 8) {
      dst[0] = s[0];
      dst[1] = s[1];
      dst[2] = s[2];
      dst[3] = s[3];
      dst[4] = kK * (s[4] + s[6]);
      dst[5] = kK * (s[5] + s[7]);
    } else {
      for (int c = 0; c < dstChannels; ++c) dst[c] = s[c % srcChannels];
    }
  }
}

// Runs the map on one frame of ones, so it follows a change of the weights in MapSampleChannels;
// stereo to mono gives 2. The arrays limit both counts to 256.
float ChannelMapGain(int srcChannels, int dstChannels) {
  if (srcChannels <= 0 || dstChannels <= 0) return 1.0f;
  // The largest output for inputs of magnitude 1 is the largest sum of
  // weights of one output channel: every weight is positive.
  float ones[256], out[256];
  std::fill(ones, ones + srcChannels, 1.0f);
  MapSampleChannels(ones, srcChannels, out, dstChannels, 1);
  return *std::max_element(out, out + dstChannels);
}

namespace {

// Reads the upstream at its own channel count and writes the mapped frames.
class LChannelConvertStream : public LSampleFilter {
 public:
  LChannelConvertStream(const LSampleStreamRef& source, int channels)
      : LSampleFilter(source, source->Rate(), channels, source->Peak() * ChannelMapGain(source->Channels(), channels)),
        buffer_(new (std::nothrow) float[static_cast<size_t>(source->Channels()) * L_SAMPLE_BLOCK_FRAMES]) {
    if (!buffer_) SetStatus(L_STREAM_OUT_OF_MEMORY);
  }

  void Read(float* dst, int frames) override {
    // Without a buffer the output is silence and the upstream does not move.
    if (!buffer_) {
      ZeroSampleFrames(Channels(), dst, frames);
      return;
    }
    const int from = upstream_->Channels();
    while (frames > 0) {
      const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
      upstream_->Read(buffer_.get(), n);
      MapSampleChannels(buffer_.get(), from, dst, Channels(), n);
      dst += static_cast<size_t>(n) * Channels();
      frames -= n;
    }
  }

 private:
  std::unique_ptr<float[]> buffer_;
};

}  // namespace

LSampleStreamRef LChannelMapEffect::CreateStream(const LSampleStreamRef& source) {
  // A channels_ of 0 keeps the source's layout. IsBad comes first because the later tests
  // dereference the source.
  if (source.IsBad() || source->Channels() == 0 || channels_ == 0 || channels_ == source->Channels()) return source;
  return LSampleStreamRef::FromPointer(new (std::nothrow) LChannelConvertStream(source, channels_));
}

void LChannelMapEffect::SetParam(int index, const void* value) {
  if (index == 0 && value) channels_ = *static_cast<const uint8_t*>(value);
}

// ---- The resampling stream ----------------------------------------------------

LResampleStream::LResampleStream(const LSampleStreamRef& source, int32_t rate, bool approximate)
    : LSampleFilter(source, rate > 0 ? rate : 44100, source.Get() ? source->Channels() : 1,
                    source.Get() && source->Peak() <= 8.0f ? source->Peak() * 2.0f
                                                           : (source.Get() ? source->Peak() : L_PEAK_FLOAT)) {
  level_ = GetResampleVectorLevel();
  BuildResampleFilter(upstream_->Rate(), Rate(), kTaps, approximate, &filter_);
  // Stereo is kept as two planes of kPlaneFrames, left first; other channel counts stay
  // interleaved. Stereo input therefore passes through incoming_, one block long, before it is
  // split.
  const size_t samples = static_cast<size_t>(Channels()) * kPlaneFrames;
  buffer_ = new (std::nothrow) float[samples];
  if (Channels() == 2) incoming_.reset(new (std::nothrow) float[2 * L_SAMPLE_BLOCK_FRAMES]);
  if (!buffer_ || (Channels() == 2 && !incoming_)) {
    SetStatus(L_STREAM_OUT_OF_MEMORY);
    delete[] buffer_;
    buffer_ = nullptr;
    return;
  }
  std::memset(buffer_, 0, samples * sizeof(float));
}

LResampleStream::~LResampleStream() { delete[] buffer_; }

// ReadTarget and Place work as a pair: the upstream writes to the target, then Place is called for
// the same range. Without incoming_ the samples land in buffer_ directly.
float* LResampleStream::ReadTarget(int32_t at) {
  return incoming_ ? incoming_.get() : buffer_ + static_cast<size_t>(at) * Channels();
}

void LResampleStream::Place(int32_t at, int frames) {
  if (!incoming_) return;
  const float* s = incoming_.get();
  float* left = buffer_ + at;
  float* right = left + kPlaneFrames;
  for (int i = 0; i < frames; ++i) {
    left[i] = s[2 * i];
    right[i] = s[2 * i + 1];
  }
}

// Appends upstream frames behind the kTaps + fill_ frames already held. A window of kTaps frames
// is thus complete while readIndex_ is below fill_.
void LResampleStream::Refill() {
  const int channels = Channels();
  // With less than 257 frames of room, the last kTaps frames, which start at fill_, move to the
  // front and readIndex_ moves with them. Refilling while readIndex_ is still below fill_ would
  // make it negative here.
  if (fill_ > kBufferFrames - 257) {
    if (incoming_) {
      for (float* plane : {buffer_, buffer_ + kPlaneFrames}) std::memmove(plane, plane + fill_, sizeof(float) * kTaps);
    } else {
      std::memmove(buffer_, buffer_ + static_cast<size_t>(fill_) * channels, sizeof(float) * kTaps * channels);
    }
    readIndex_ -= fill_;
    fill_ = 0;
  }
  int amount = kBufferFrames - fill_;
  if (upstream_->IsOpenEnded()) {
    const int32_t left = upstream_->GetLength() - upstream_->GetPosition();
    // An open-ended source is not read past its present end while frames remain. With none left,
    // 64 are requested, since an amount of 0 would leave Read looping.
    amount = std::min(amount, left > 0 ? left : 64);
  }
  // incoming_ holds one block, so a stereo read cannot be longer.
  amount = std::min(amount, L_SAMPLE_BLOCK_FRAMES);
  upstream_->Read(ReadTarget(kTaps + fill_), amount);
  Place(kTaps + fill_, amount);
  fill_ += amount;
}

void LResampleStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  if (filter_.IsEmpty() || !buffer_) {
    ZeroSampleFrames(Channels(), dst, frames);
    return;
  }
  const int channels = Channels();
  const int32_t phases = filter_.phases, step = filter_.step;
  if (channels <= 2) {
    // Runs of frames up to the end of what is buffered, then a refill.
    while (frames > 0) {
      const int done = channels == 1
                           ? ResampleRunMono(level_, filter_, buffer_, &readIndex_, &phase_, fill_, dst, frames)
                           : ResampleRunStereo(level_, filter_, buffer_, buffer_ + kPlaneFrames, &readIndex_, &phase_,
                                               fill_, dst, frames);
      dst += static_cast<size_t>(done) * channels;
      frames -= done;
      if (frames > 0) Refill();
    }
    return;
  }
  for (int f = 0; f < frames; ++f, dst += channels) {
    // phase_ is left unreduced after a frame and carried into readIndex_ by the next. With 147
    // phases and a step of 160, phase 0 becomes 160, which is one frame on and phase 13.
    readIndex_ += phase_ / phases;
    phase_ %= phases;
    while (readIndex_ >= fill_) Refill();
    FilterFrame(filter_, phase_, level_, buffer_ + static_cast<size_t>(readIndex_) * channels, channels, dst);
    phase_ += step;
  }
}

int32_t LResampleStream::GetPosition() {
  if (filter_.IsEmpty()) return upstream_->GetPosition();
  // The upstream stands at buffer frame kTaps + fill_, the window's centre at readIndex_ + kHalf;
  // their distance gives the centre's source frame. At 147/160, centre 1 with phase 13 gives (147
  // + 13) / 160 = 1, the frame for which Seek sets these values.
  const int64_t centre = int64_t(upstream_->GetPosition()) + readIndex_ - fill_ - (kHalf + 1);
  if (centre < 0) return 0;
  const int32_t L = filter_.phases, M = filter_.step;
  return static_cast<int32_t>(centre / M * L + (centre % M * L + phase_) / M);
}

int32_t LResampleStream::GetLength() {
  if (filter_.IsEmpty()) return upstream_->GetLength();
  const bool open = upstream_->IsOpenEnded();
  // An open-ended source may still grow: keep back the frames whose window
  // would reach past what is there now.
  const int64_t source = int64_t(upstream_->GetLength()) - (open ? kHalf + 2 : 0);
  if (source <= 0) return 0;
  const int64_t length = ScaleFrames(source, filter_.phases, filter_.step) - (open ? 1 : 0);
  // Upsampling can pass the 32-bit range: 1.5 billion frames doubled are 3 billion.
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(length, 0), INT32_MAX));
}

void LResampleStream::Seek(int32_t frame) {
  if (filter_.IsEmpty() || !buffer_) {
    LSampleFilter::Seek(frame);
    return;
  }
  if (frame < 0) frame = 0;
  const int32_t L = filter_.phases, M = filter_.step;
  // Frame 1000 at 147/160 has its centre at 160000 / 147 = 1088, with a remainder of 64 as the
  // phase.
  const int64_t centre = ScaleFrames(frame, M, L);
  phase_ = static_cast<int32_t>(int64_t(frame % L) * M % L);
  const int channels = Channels();
  // The history (the frames before the centre) fills buffer frames
  // kHalf + 1 .. kTaps - 1; what lies before the source's start is silence.
  const int32_t history = kHalf + 1;
  if (incoming_) {
    std::fill_n(buffer_ + history, kHalf, 0.0f);
    std::fill_n(buffer_ + kPlaneFrames + history, kHalf, 0.0f);
  } else {
    std::fill_n(buffer_ + static_cast<size_t>(history) * channels, kHalf * channels, 0.0f);
  }
  const int64_t first = centre - kHalf;
  if (first >= 0) {
    upstream_->Seek(static_cast<int32_t>(first));
    upstream_->Read(ReadTarget(history), kHalf);
    Place(history, kHalf);
  } else {
    upstream_->Seek(0);
    // Fewer than kHalf frames exist before the centre, and they go to the end of the history so
    // that they adjoin it: for centre 3, the last three places.
    const int have = static_cast<int>(centre);
    if (have > 0) {
      upstream_->Read(ReadTarget(history + kHalf - have), have);
      Place(history + kHalf - have, have);
    }
  }
  fill_ = 0;
  // The window's centre is now buffer frame kTaps, the next one the upstream delivers, since both
  // branches leave it at centre. With fill_ at 0, Read has to refill before its first frame.
  readIndex_ = kHalf + 1;
}

LSampleStreamRef LResampleEffect::CreateStream(const LSampleStreamRef& source) {
  if (source.Get() && !source.IsBad() && source->Rate() == rate_) return source;
  if (source.IsBad()) return LSampleStreamRef();
  // Beyond four to one the work is split: 192000 to 44100 passes through 88200. The taps are fixed
  // in number and one source frame apart, so they span more of the sinc in the second stage's 2:1
  // than in a single jump.
  if (rate_ < (source->Rate() >> 2)) {
    const LSampleStreamRef middle = LSampleStreamRef::FromPointer(new (std::nothrow)
                                                                      LResampleStream(source, rate_ * 2, approximate_));
    if (middle.IsBad()) return middle;
    return LSampleStreamRef::FromPointer(new (std::nothrow) LResampleStream(middle, rate_, approximate_));
  }
  return LSampleStreamRef::FromPointer(new (std::nothrow) LResampleStream(source, rate_, approximate_));
}

void LResampleEffect::SetParam(int index, const void* value) {
  if (!value) return;
  if (index == 0) {
    const int32_t rate = *static_cast<const int32_t*>(value);
    rate_ = rate > 0 ? rate : 44100;
  } else if (index == 1) {
    approximate_ = *static_cast<const uint8_t*>(value) != 0;
  }
}

void ConvertSampleStream(int32_t rate, int channels, LSampleStreamRef& stream) {
  // Channels are dropped before resampling and added after it, so the filter runs on the smaller
  // count: six to two filters two channels, one to two filters one. A count of 0 or less keeps the
  // source's.
  if (channels > 0 && channels < stream->Channels()) {
    stream = LChannelMapEffect(static_cast<uint8_t>(channels)).CreateStream(stream);
  }
  if (rate != stream->Rate()) {
    stream = LResampleEffect(rate, false).CreateStream(stream);
  }
  if (channels > 0 && channels != stream->Channels()) {
    stream = LChannelMapEffect(static_cast<uint8_t>(channels)).CreateStream(stream);
  }
}

// ---- Sinks --------------------------------------------------------------------

bool LChannelConvertSink::Supports(int inChannels, int outChannels) {
  return (inChannels == 1 && outChannels == 2) ||
         (inChannels == 2 && (outChannels == 1 || outChannels == 4 || outChannels == 6));
}

LChannelConvertSink::LChannelConvertSink(const LSampleSinkRef& target, int channels)
    : LSampleSink(target->Rate(), channels),
      target_(target),
      buffer_(new (std::nothrow) float[static_cast<size_t>(target->Channels()) * L_SAMPLE_BLOCK_FRAMES]) {
  if (!buffer_) SetStatus(L_STREAM_OUT_OF_MEMORY);
}

void LChannelConvertSink::Write(const float* samples, int frames) {
  if (frames <= 0) return;
  // Counted even without a buffer, so the writer's position advances although nothing is passed
  // on.
  framesWritten_ += frames;
  if (!buffer_) return;
  const int in = Channels(), out = target_->Channels();
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    float* d = buffer_.get();
    const float* s = samples;
    for (int f = 0; f < n; ++f, s += in, d += out) {
      if (in == 1) {
        d[0] = d[1] = s[0];
      } else if (out == 1) {
        // An average, unlike the plain sum of MapSampleChannels: 0.8 and 0.8 stay 0.8.
        d[0] = 0.5f * (s[0] + s[1]);
      } else if (out == 4) {
        d[0] = d[2] = s[0];
        d[1] = d[3] = s[1];
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = d[3] = d[4] = d[5] = s[0];
      }
    }
    target_->Write(buffer_.get(), n);
    samples += static_cast<size_t>(n) * in;
    frames -= n;
  }
}

void LChannelConvertSink::Truncate(int frames) {
  // Both sides run at one rate, so the frame count needs no scaling.
  target_->Truncate(frames);
  framesWritten_ = target_->FramesWritten();
}

LRateConvertSink::LRateConvertSink(const LSampleSinkRef& target, int32_t rate)
    : LSampleSink(rate, target->Channels()),
      target_(target) {
  // Frames already in the target are recounted at the writer's rate by their duration: 441 at
  // 44100 last as long as 480 at 48000.
  framesWritten_ = static_cast<int32_t>(MsToSamples(SamplesToMs(target->FramesWritten(), target->Rate()), rate));
  const size_t channels = static_cast<size_t>(Channels());
  // Process leaves at most kTaps frames held, so there is room for Write to append a whole block.
  input_.reset(new (std::nothrow) float[channels * (L_SAMPLE_BLOCK_FRAMES + kTaps)]);
  output_.reset(new (std::nothrow) float[channels * L_SAMPLE_BLOCK_FRAMES]);
  if (!input_ || !output_) {
    SetStatus(L_STREAM_OUT_OF_MEMORY);
    return;
  }
  BuildResampleFilter(rate, target->Rate(), kTaps, false, &filter_);
  PrepareStereo(&filter_, Channels(), level_);
  Restart();
}

// Outputs near the end wait for input to the right of their centre; eight frames of silence let
// Process emit more of them before the buffers go.
LRateConvertSink::~LRateConvertSink() {
  if (filter_.IsEmpty() || !input_ || !output_) return;
  const float zeros[8 * 256] = {};
  Append(zeros, 8);
  Process();
}

// Half a filter of silence puts the first real frame under the centre tap, so the output starts
// without a delay.
void LRateConvertSink::Restart() {
  std::memset(input_.get(), 0, sizeof(float) * Channels() * (kTaps / 2));
  held_ = kTaps / 2;
  skip_ = 0;
  waiting_ = 0;
  phase_ = 0;
}

void LRateConvertSink::Append(const float* samples, int frames) {
  std::memcpy(input_.get() + static_cast<size_t>(held_) * Channels(), samples, sizeof(float) * Channels() * frames);
  held_ += frames;
}

void LRateConvertSink::FlushOutput() {
  if (waiting_ > 0) target_->Write(output_.get(), waiting_);
  waiting_ = 0;
}

void LRateConvertSink::Process() {
  const int channels = Channels();
  const int32_t L = filter_.phases, M = filter_.step;
  int32_t c = skip_;
  // On leaving the loop at most kTaps frames remain from c on, the bound that input_ is sized by.
  // phase_ is reduced at once here, unlike in LResampleStream::Read: at 147/160, phase 0 moves c
  // by one and becomes 13.
  while (c < held_ - kTaps) {
    if (waiting_ == L_SAMPLE_BLOCK_FRAMES) FlushOutput();
    FilterFrame(filter_, phase_, level_, input_.get() + static_cast<size_t>(c) * channels, channels,
                output_.get() + static_cast<size_t>(waiting_) * channels);
    ++waiting_;
    c += (phase_ + M) / L;
    phase_ = (phase_ + M) % L;
  }
  FlushOutput();
  // A large step can pass the end of what is held; those frames are skipped
  // on arrival instead of being read from beyond the buffer.
  if (c >= held_) {
    // With 10 frames held and c at 14, the next 4 frames to arrive are passed over.
    skip_ = c - held_;
    held_ = 0;
    return;
  }
  skip_ = 0;
  std::memmove(input_.get(), input_.get() + static_cast<size_t>(c) * channels, sizeof(float) * channels * (held_ - c));
  held_ -= c;
}

void LRateConvertSink::Write(const float* samples, int frames) {
  if (frames <= 0) return;
  framesWritten_ += frames;
  if (filter_.IsEmpty() || !input_ || !output_) return;
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    Append(samples, n);
    Process();
    samples += static_cast<size_t>(n) * Channels();
    frames -= n;
  }
}

void LRateConvertSink::Truncate(int frames) {
  if (filter_.IsEmpty() || !input_ || !output_) return;
  const float zeros[8 * 256] = {};
  // Held input is pushed out before the cut, so that what it yields is subject to the target's
  // Truncate; Restart then discards the rest. 1000 frames at 147/160 become a target length of
  // 918.
  Append(zeros, 8);
  Process();
  framesWritten_ = frames;
  target_->Truncate(static_cast<int>(ScaleFrames(frames, filter_.phases, filter_.step)));
  Restart();
}

// channels is the writer's count. A target that already fits is returned as it is, and an
// unsupported pair gives an empty reference.
LSampleSinkRef CreateChannelConvertSink(const LSampleSinkRef& target, int channels) {
  if (target->Channels() == channels) return target;
  if (!LChannelConvertSink::Supports(channels, target->Channels())) return LSampleSinkRef();
  return LSampleSinkRef::FromPointer(new (std::nothrow) LChannelConvertSink(target, channels));
}

LSampleSinkRef CreateRateConvertSink(const LSampleSinkRef& target, int32_t rate) {
  if (target->Rate() == rate) return target;
  return LSampleSinkRef::FromPointer(new (std::nothrow) LRateConvertSink(target, rate));
}

void AdaptSinkToFormat(int32_t rate, int channels, LSampleSinkRef& sink) {
  // The wrapper made last sees the samples first. Stereo into a mono target wraps the rate, then
  // the channels, so samples are mixed down and then resampled; mono into stereo wraps the other
  // way round and is doubled after resampling. Either way the filter runs on the smaller count.
  if (channels < sink->Channels()) sink = CreateChannelConvertSink(sink, channels);
  if (rate != sink->Rate()) sink = CreateRateConvertSink(sink, rate);
  if (channels != sink->Channels()) sink = CreateChannelConvertSink(sink, channels);
}

/*
 * Reduces a range of sample frames to peak bytes, one for the highest and one for the lowest
 * sample of each point, with all channels folded together. ExtractAudioPeaks seeks once and then
 * reads straight on, handing each block to FoldExtremes and each finished point to PeakByte. A
 * null stream gives points of zero.
 */
#include "audio/LAudioPeaks.h"

#include "gen/LCancelCheck.h"

#include <emmintrin.h>

#include <algorithm>
#include <vector>

namespace {

// The largest and smallest of n samples folded into *maximum and *minimum.
// A NaN sample is passed over, as by std::max and std::min: the packed
// maximum and minimum answer their second operand, the running value, when
// either is NaN.
void FoldExtremes(const float* samples, int n, float* maximum, float* minimum) {
  int s = 0;
  if (n >= 16) {
    // Both accumulator pairs start from the caller's running values, so folding them back cannot
    // lose an extreme found in an earlier block.
    __m128 hi0 = _mm_set1_ps(*maximum), hi1 = hi0, lo0 = _mm_set1_ps(*minimum), lo1 = lo0;
    for (; s + 16 <= n; s += 16) {
      const __m128 a = _mm_loadu_ps(samples + s), b = _mm_loadu_ps(samples + s + 4);
      const __m128 c = _mm_loadu_ps(samples + s + 8), d = _mm_loadu_ps(samples + s + 12);
      hi0 = _mm_max_ps(a, hi0), lo0 = _mm_min_ps(a, lo0);
      hi1 = _mm_max_ps(b, hi1), lo1 = _mm_min_ps(b, lo1);
      hi0 = _mm_max_ps(c, hi0), lo0 = _mm_min_ps(c, lo0);
      hi1 = _mm_max_ps(d, hi1), lo1 = _mm_min_ps(d, lo1);
    }
    alignas(16) float hi[8], lo[8];
    _mm_store_ps(hi, hi0), _mm_store_ps(hi + 4, hi1), _mm_store_ps(lo, lo0), _mm_store_ps(lo + 4, lo1);
    for (int i = 0; i < 8; i++) {
      *maximum = std::max(*maximum, hi[i]);
      *minimum = std::min(*minimum, lo[i]);
    }
  }
  for (; s < n; s++) {
    *maximum = std::max(*maximum, samples[s]);
    *minimum = std::min(*minimum, samples[s]);
  }
}

uint8_t PeakByte(float magnitude) {
  // A magnitude of 0.5 scales to 127.5 and is cut to 127. NaN fails both comparisons and gives 0,
  // so it never reaches the cast.
  const float scaled = magnitude * 255.0f;
  return scaled >= 255.0f ? 255 : scaled > 0.0f ? uint8_t(scaled) : 0;
}

}  // namespace

void ExtractAudioPeaks(int64_t endFrame, const LSampleStreamRef& source, int* result, LCancelCheck* cancel,
                       uint8_t* positive, uint8_t* negative, int count, int64_t startFrame) {
  *result = L_PEAKS_DONE;
  if (count <= 0) return;
  LSampleStream* stream = source.Get();
  if (stream) stream->Seek(int32_t(startFrame));
  const double framesPerPoint = double(endFrame - startFrame) / count;
  const int channels = stream ? std::max(1, stream->Channels()) : 1;
  std::vector<float> block(size_t(channels) * L_SAMPLE_BLOCK_FRAMES);
  double carry = 0;
  for (int i = 0; i < count; i++) {
    // On cancel the points before i are already written and the later ones are left untouched.
    if ((i & 63) == 0 && cancel && cancel->IsCancelled()) {
      *result = L_PEAKS_CANCELLED;
      return;
    }
    float maximum = 0, minimum = 0;
    // The fraction cut off here passes to the next point, so 10 frames over 4 points are read as
    // 2, 3, 2 and 3. With fewer frames than points some points read nothing and stay zero.
    const double sum = carry + framesPerPoint;
    int64_t n = int64_t(sum);
    carry = sum - double(n);
    while (n > 0) {
      const int chunk = int(std::min<int64_t>(n, L_SAMPLE_BLOCK_FRAMES));
      if (stream) {
        stream->Read(block.data(), chunk);
        FoldExtremes(block.data(), chunk * channels, &maximum, &minimum);
      }
      n -= chunk;
    }
    positive[i] = PeakByte(maximum);
    negative[i] = PeakByte(-minimum);
  }
}

#include "audio/LAudioPeaks.h"

#include "gen/LCancelCheck.h"

#include <algorithm>
#include <vector>

namespace {

uint8_t PeakByte(float magnitude) {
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
    if ((i & 63) == 0 && cancel && cancel->IsCancelled()) {
      *result = L_PEAKS_CANCELLED;
      return;
    }
    float maximum = 0, minimum = 0;
    const double sum = carry + framesPerPoint;
    int64_t n = int64_t(sum);
    carry = sum - double(n);
    while (n > 0) {
      const int chunk = int(std::min<int64_t>(n, L_SAMPLE_BLOCK_FRAMES));
      if (stream) {
        stream->Read(block.data(), chunk);
        for (int s = 0; s < chunk * channels; s++) {
          maximum = std::max(maximum, block[s]);
          minimum = std::min(minimum, block[s]);
        }
      }
      n -= chunk;
    }
    positive[i] = PeakByte(maximum);
    negative[i] = PeakByte(-minimum);
  }
}

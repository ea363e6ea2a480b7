// The stepping shared by the line-stepping scalers (image/LLineStepScale.h,
// image/LFrameScale.h): the weight ramp of a run and the row loops, written
// once over the caller's row kernels.
#pragma once

#include "image/LLineStepScale.h"

#include <cstdint>

namespace linestep {

// The weights of the in-between samples of a run split into n steps: the
// table's step, then twice it, and so on, each below 256. Runs of 256 steps
// and more (enlargements by 256 and more) are past the table and past 8-bit
// sums: they step by 255 / n in 16.16 fixed point instead.
struct Ramp {
  uint32_t step = 0;
  uint32_t acc = 0;
  void Start(const LLineStepTable& table, uint32_t n) {
    step = n < 256 ? uint32_t(table[n]) << 16 : (255u << 16) / n;
    acc = step;
  }
  uint8_t Next() {
    const uint8_t w = static_cast<uint8_t>(acc >> 16);
    acc += step;
    return w;
  }
};

// The weight of a sample kept after `skipped` ones: T[skipped + 1], and 0
// (the floor of 255 / n) past the table.
inline uint8_t KeptWeight(const LLineStepTable& table, uint32_t skipped) {
  return skipped < 255 ? table[skipped + 1] : 0;
}

// Shrinking from sw to dw samples: the source falls into dw runs, run k
// holding the samples x with floor(x dw / sw) = k. Destination 0 is source
// 0; destination k > 0 is the last sample of run k, blended with the one
// before it by KeptWeight(run length - 1), so that an n:1 reduction weighs
// every destination sample alike (T[3] = 85 for 3:1). Calls keep(k, x,
// skipped) for each run k > 0; the error term is (x + 1) dw - (k + 1) sw.
template <class Keep>
void StepShrink(int destinationCount, int sourceCount, Keep keep) {
  int64_t e = 2 * int64_t(destinationCount) - sourceCount;
  uint32_t skipped = 0;
  int run = 0;
  for (int x = 1; x < sourceCount; ++x) {
    if (e < 0) {
      e += destinationCount;
      ++skipped;
      continue;
    }
    if (run > 0) keep(run, x, skipped);
    ++run;
    skipped = 0;
    e += int64_t(destinationCount) - sourceCount;
  }
}

// Vertical enlarge (destinationLast >= sourceLast): rows that source rows
// land on are scaled, the rows between two of them blended from those two.
// row(i) gives destination row i, sourceRow(i) source row i.
template <class DestinationRow, class SourceRow, class ScaleRow, class BlendRow>
void EnlargeRows(int destinationLast, int sourceLast, const LLineStepTable& table, DestinationRow row,
                 SourceRow sourceRow, ScaleRow scale, BlendRow blend) {
  scale(row(0), sourceRow(0));
  int64_t e = 2 * int64_t(sourceLast) - destinationLast;
  int64_t pending = 0;
  int r = 0;
  for (int d = 1; d <= destinationLast; ++d) {
    if (e < 0) {
      e += 2 * int64_t(sourceLast);
      ++pending;
      continue;
    }
    e += 2 * (int64_t(sourceLast) - destinationLast);
    ++r;
    scale(row(d), sourceRow(r));
    Ramp ramp;
    ramp.Start(table, uint32_t(pending + 1));
    const int prev = int(d - pending - 1);
    for (int i = prev + 1; i < d; ++i) blend(row(d), row(prev), row(i), ramp.Next());
    pending = 0;
  }
  for (int i = int(destinationLast - pending + 1); i <= destinationLast; ++i) scale(row(i), sourceRow(r));
}

// Vertical shrink (destinationLast < sourceLast). The first and last
// destination rows hold the two scaled source rows of a blend while the loop
// runs and are rewritten at the end.
template <class DestinationRow, class SourceRow, class ScaleRow, class BlendRow>
void ShrinkRows(int destinationLast, int sourceLast, const LLineStepTable& table, DestinationRow row,
                SourceRow sourceRow, ScaleRow scale, BlendRow blend) {
  StepShrink(destinationLast + 1, sourceLast + 1, [&](int d, int r, uint32_t skipped) {
    if (skipped > 0) {
      scale(row(0), sourceRow(r - 1));
      scale(row(destinationLast), sourceRow(r));
      blend(row(destinationLast), row(0), row(d), KeptWeight(table, skipped));
    } else {
      scale(row(d), sourceRow(r));
    }
  });
  // The last run ends on the last source row, so row destinationLast holds
  // its own result; row 0 was scratch.
  scale(row(0), sourceRow(0));
}

// Row enlarge over pixels of Px (Px::kBytes, Px::Copy, Px::Lerp).
template <class Px>
void EnlargeRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* d, const uint8_t* s) {
  constexpr int B = Px::kBytes;
  Px::Copy(d, s);
  int64_t e = 2 * int64_t(sourceLast) - destinationLast;
  int pending = 0;
  int j = 0;
  for (int k = 1; k <= destinationLast; ++k) {
    if (e < 0) {
      e += 2 * int64_t(sourceLast);
      ++pending;
      continue;
    }
    e += 2 * (int64_t(sourceLast) - destinationLast);
    ++j;
    const uint8_t* next = s + intptr_t(j) * B;
    Px::Copy(d + intptr_t(k) * B, next);
    Ramp ramp;
    ramp.Start(table, uint32_t(pending) + 1);
    for (int i = k - pending; i < k; ++i) Px::Lerp(d + intptr_t(i) * B, next, next - B, ramp.Next());
    pending = 0;
  }
  const uint8_t* last = s + intptr_t(j) * B;
  for (int i = destinationLast - pending + 1; i <= destinationLast; ++i) Px::Copy(d + intptr_t(i) * B, last);
}

// Row shrink: the sample that ends a run is blended with its left neighbour.
template <class Px>
void ShrinkRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* d, const uint8_t* s) {
  constexpr int B = Px::kBytes;
  Px::Copy(d, s);
  StepShrink(destinationLast + 1, sourceLast + 1, [&](int k, int j, uint32_t skipped) {
    const uint8_t* next = s + intptr_t(j) * B;
    if (skipped > 0) {
      Px::Lerp(d + intptr_t(k) * B, next, next - B, KeptWeight(table, skipped));
    } else {
      Px::Copy(d + intptr_t(k) * B, next);
    }
  });
}

// The blend of two samples by an 8-bit weight (arithmetic shift: rounds
// toward minus infinity).
inline int Blend(int prev, int next, int w) { return (w * (next - prev) + prev * 256) >> 8; }

}  // namespace linestep

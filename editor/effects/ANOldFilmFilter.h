// Old Film: brightness flicker, monochrome, dark spots, vertical scratch
// lines and a shaking picture, each under its own switch. Frames keep their
// RGB pixel format; others are converted to BGRA32 first.
#pragma once

#include <cstdint>

#include "effects/ANEffectFilter.h"
#include "effects/ANStyliseSettings.h"
#include "gen/LResult.h"
#include "image/LImage.h"
#include "image/LRandom.h"
#include "model/ANKey.h"

// A brightness table: 256 bytes for a factor in percent, applied when the
// factor is not 100 or when monochrome is set.
struct ANOldFilmTable {
  int32_t factor = 100;
  uint8_t table[256] = {};
  uint8_t scaled = 0;
  uint8_t monochrome = 0;
};

// factor limited to 0..100; table[i] = (i x factor + 50) / 100.
void OldFilmTable(ANOldFilmTable* table, int factor, bool monochrome);
// Maps B, G and R of every pixel through the table (with monochrome, all
// three become table[(25 B + 155 G + 76 R) >> 8]); alpha kept. RGB formats
// in their own layout, any other converted to BGRA32 first. L_CANCELLED when
// the check, asked on every row, says so; L_FAILED for an invalid image.
LResult OldFilmApply(const ANOldFilmTable& table, LCancelCheck& cancel, LImage& frame);

class ANOldFilmFilter : public ANEffectFilter {
 public:
  // The shake tracks get one key every 60 ms of the upstream's length; a
  // length of 0 or not yet known gives status 2. With no known length (the
  // renderer's still source) the keys lie every 60 ms all the same, each made
  // when a frame time near it is read.
  ANOldFilmFilter(const LFrameSourceRef& upstream, const ANOldFilmSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

  // The shake offset at the frame time t (ms) for a frame of the size, in
  // whole pixels.
  void ShakeOffset(double t, int width, int height, int* dx, int* dy) const;

  // 10 to 30 spots of random grey, each a random walk of blocks, drawn over
  // the frame with their alpha.
  void DrawSpots(LImage& frame);
  // 1 to 3 vertical lines that darken the columns they cover.
  void DrawLines(LImage& frame);
  // Moves the picture by the shake offset; the part it leaves keeps its
  // pixels.
  LResult Shake(LCancelCheck& cancel, double t, LImage& frame);

 private:
  // One key's offset: up to 0.009 either way.
  static double ShakeKeyValue(LRandom& random);

  ANOldFilmSettings settings_;
  uint8_t openEnded_ = 0;
  ANKeyTrack<double> horizontal_;
  ANKeyTrack<double> vertical_;
};

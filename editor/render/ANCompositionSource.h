// A composition as a timed frame source: frame n is the composition drawn
// at trunc(n x 1000 / rate) ms, in the requested format, until its
// duration. Export and background rendering pull it like any decoder; it
// draws on the pulling thread with the renderer's background jobs off,
// through the renderer's RenderFrame like every whole frame of a
// composition, into the memory of the frame it is handed when that has the
// frame's size and format.
#pragma once

#include <cstdint>

#include "media/LFrameSource.h"
#include "model/ANMatrix.h"
#include "render/ANCompositionRenderer.h"

class ANComposition;
class ANProject;

class ANCompositionSource : public LFrameSource {
 public:
  // A pixel format other than the RGB formats 0..6 becomes BGRA32. The
  // composition is drawn into the largest rectangle of its own aspect that
  // fits the frame, at the frame's top-left corner. The composition must
  // outlive the source.
  ANCompositionSource(ANProject* owner, ANComposition* composition, const LVideoFormat& format,
                      int32_t interpolationMode);
  ~ANCompositionSource() override;

  // The frame at trunc(ms per frame x counter); false (and ended) once that
  // time reaches the length, false when the frame cannot be drawn. The wait
  // limit is not used: the source never waits.
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  // The next frame is the one numbered trunc(ms / ms per frame).
  bool Seek(int32_t ms) override;

  bool HasEnded() const { return ended_ != 0; }
  // 1000 / rate, with 30 fps for a rate of 0.
  double FrameDuration() const;
  const ANMatrix& CompositionToFrame() const { return toFrame_; }

 private:
  ANComposition* composition_;
  ANCompositionRenderer renderer_;
  ANMatrix toFrame_;
  int32_t counter_ = 0;
  uint8_t ended_ = 0;
  LImage drawn_;
};

// Fills *out with a new composition source (the null source when none can be
// made, or for no composition). Callers pass the setting
// "InterpolationModeExport" as the interpolation mode.
void CreateCompositionSource(LFrameSourceRef* out, ANProject* owner, ANComposition* composition,
                             const LVideoFormat& format, int32_t interpolationMode);

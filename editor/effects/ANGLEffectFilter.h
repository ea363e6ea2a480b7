// The frame-filter base of the effects that draw with OpenGL (Crop and Zoom
// in their OpenGL form, Motion, Rotation, Scale, Position).
//
// The OpenGL layer belongs to the renderer, which effects do not include: the
// renderer lends its off-screen surface through the model's hooks
// (model/ANModelHooks.h, ANGLEffectSurface), and each node owns one such
// surface, made without a context and bound on first use.
#pragma once

#include <cstdint>

#include "effects/ANEffectFilter.h"
#include "gen/LMatrix4F.h"
#include "model/ANModelHooks.h"

class ANGLEffectFilter : public ANEffectFilter {
 public:
  // The converting form (BGRA32 frames) with a surface that has no context yet.
  explicit ANGLEffectFilter(const LFrameSourceRef& upstream);
  ~ANGLEffectFilter() override;
  ANGLEffectFilter(const ANGLEffectFilter&) = delete;
  ANGLEffectFilter& operator=(const ANGLEffectFilter&) = delete;

  // The shared end of GetFrame after the pull: RenderGL into a fresh image
  // that then replaces the frame's. A failed draw is tried again until it
  // has failed five times, the caller cancels or more than waitMs have passed
  // (L_NO_WAIT_LIMIT: no limit). False at once without OpenGL acceleration.
  bool RenderWithRetry(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);

  // Draws the input frame at time t (ms) into output; false when the draw
  // failed (the frame is left as it was).
  virtual bool RenderGL(LImage* output, LVideoFrame& input, double t) = 0;

 protected:
  // The node's surface draws the quad (false without a surface).
  bool DrawQuad(const ANGLQuad& quad, LImage& input, LImage* output);

 private:
  ANGLEffectSurface* surface_;
};

// m := T(x, y, z) x m: the translation row gains x times row 0, y times row 1
// and z times row 2.
void PreTranslate(LMatrix4F* m, float x, float y, float z = 0);
// m := S x m with S the identity scaled by sx and sy in its first two rows.
void PreScale(LMatrix4F* m, float sx, float sy);
// m := R x m for a turn about one axis by the angle in degrees, where R is the
// turn that LMatrix4F::RotateX/Y/Z applies to the identity.
void PreRotateX(LMatrix4F* m, float degrees);
void PreRotateY(LMatrix4F* m, float degrees);
void PreRotateZ(LMatrix4F* m, float degrees);

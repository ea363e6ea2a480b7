/*
 * Supports effects that draw through an off-screen OpenGL surface: a frame is rendered into a
 * separate image, with retries, and replaced only on success. The matrix helpers build transforms
 * by multiplying from the left.
 */
#include "effects/ANGLEffectFilter.h"

#include <windows.h>

#include "image/LImage.h"

namespace {
constexpr int kMaxAttempts = 5;
constexpr float kGLPi = 3.14159265358979323846f;

// m := a x m.
void PreMultiply(LMatrix4F* m, const LMatrix4F& a) {
  LMatrix4F out;
  LMatrix4F::Multiply(a, &out, *m);
  out.CopyTo(m);
}
}  // namespace

ANGLEffectFilter::ANGLEffectFilter(const LFrameSourceRef& upstream)
    : ANEffectFilter(upstream, kConverting), surface_(MakeGLEffectSurface()) {}

// The node is the surface's only owner, and copying is disabled so it is deleted once.
ANGLEffectFilter::~ANGLEffectFilter() { delete surface_; }

bool ANGLEffectFilter::DrawQuad(const ANGLQuad& quad, LImage& input, LImage* output) {
  return surface_ && surface_->DrawQuad(quad, input, output);
}

bool ANGLEffectFilter::RenderWithRetry(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!IsEffectOpenGLAccelerated()) return false;
  const DWORD start = GetTickCount();
  LImage work;
  work.SetPixelAspect(1, 1);
  for (int attempt = 1;; ++attempt) {
    if (RenderGL(&work, *frame, double(frame->time))) {
      work.MoveTo(frame->image);
      return true;
    }
    // The limits are tested only after a failed draw, so even a waitMs of 0 allows one attempt.
    // Retries follow without a pause.
    if (cancel && cancel->IsCancelled()) return false;
    if (DWORD(GetTickCount() - start) > waitMs) return false;
    if (attempt >= kMaxAttempts) return false;
  }
}

// Call order matters: from the identity, PreScale by 2 then PreTranslate by 3 gives m[12] = 6,
// while the reverse order gives 3.
void PreTranslate(LMatrix4F* m, float x, float y, float z) {
  for (int c = 0; c < 4; ++c) m->m[12 + c] += x * m->m[c] + y * m->m[4 + c] + z * m->m[8 + c];
}

void PreScale(LMatrix4F* m, float sx, float sy) {
  for (int c = 0; c < 4; ++c) {
    m->m[c] *= sx;
    m->m[4 + c] *= sy;
  }
}

void PreRotateX(LMatrix4F* m, float degrees) {
  LMatrix4F r;
  r.SetIdentity();
  r.RotateX(degrees * kGLPi / 180);
  PreMultiply(m, r);
}

void PreRotateY(LMatrix4F* m, float degrees) {
  LMatrix4F r;
  r.SetIdentity();
  r.RotateY(degrees * kGLPi / 180);
  PreMultiply(m, r);
}

void PreRotateZ(LMatrix4F* m, float degrees) {
  LMatrix4F r;
  r.SetIdentity();
  r.RotateZ(degrees * kGLPi / 180);
  PreMultiply(m, r);
}

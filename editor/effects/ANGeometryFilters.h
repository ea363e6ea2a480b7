// The frame filters of Rotation, Scale, Position, Crop, Border, Zoom and Motion.
//
// Crop and Zoom exist twice: drawn with OpenGL, which the settings choose
// when the renderer reports hardware acceleration, and in software. Motion,
// Rotation, Scale and Position are drawn with OpenGL only; without it their
// frames are not delivered. Border paints in software over any RGB format.
#pragma once

#include <cstdint>

#include "effects/ANGLEffectFilter.h"
#include "effects/ANGeometrySettings.h"

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallGeometryFilterMakers();

// The kept rectangle of crop or zoom settings at t as shares of the frame:
// each edge clamped into its parameter's range, the pairs ordered.
struct ANCropRegion {
  double x1, y1, x2, y2;
  // No area left: the output is transparent.
  bool IsEmpty() const;
};
ANCropRegion CropRegionAt(const ANEffectParam& x1, const ANEffectParam& y1, const ANEffectParam& x2,
                          const ANEffectParam& y2, double t);

// Crop (the rectangle stays where it is, the rest is transparent) or Zoom
// (the rectangle fills the output) drawn with OpenGL.
class ANGLCropZoomFilter : public ANGLEffectFilter {
 public:
  ANGLCropZoomFilter(const LFrameSourceRef& upstream, const ANCropSettings& crop);
  // The output takes the shape of the rectangle at time 0 (AdjustFrameSize).
  ANGLCropZoomFilter(const LFrameSourceRef& upstream, const ANZoomSettings& zoom);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override;

 private:
  uint8_t isZoom_;
  ANCropSettings crop_;
  ANZoomSettings zoom_;
};

// Crop and Zoom in software. Without resize the frame keeps its size and
// everything outside the rectangle becomes transparent; with resize the
// rectangle is scaled to the given output size.
class ANCropZoomFilter : public ANEffectFilter {
 public:
  ANCropZoomFilter(const LFrameSourceRef& upstream, const ANCropSettings& crop);
  // A size of 0 x 0 keeps the upstream's size.
  ANCropZoomFilter(const LFrameSourceRef& upstream, const ANZoomSettings& zoom, int width, int height, bool resize);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  uint8_t isZoom_;
  uint8_t resize_;
  ANCropSettings crop_;
  ANZoomSettings zoom_;
};

// The transforms draw the frame, fitted into the output with its aspect
// kept, at the size of the given format (BGRA32 frames).
class ANGLTransformFilter : public ANGLEffectFilter {
 public:
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 protected:
  ANGLTransformFilter(const LImageInfo& format, const LFrameSourceRef& upstream);
  // The common draw over the whole input with the model matrix; projection
  // orthographic over -a/2..a/2 x -0.5..0.5 (a the output's width / height).
  bool DrawFitted(const LMatrix4F& model, int samples, LImage& input, LImage* output);
  double Aspect() const;
};

class ANMotionFilter : public ANGLTransformFilter {
 public:
  ANMotionFilter(const LImageInfo& format, const LFrameSourceRef& upstream, const ANMotionSettings& settings);
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override;

 private:
  ANMotionSettings settings_;
};

class ANRotationFilter : public ANGLTransformFilter {
 public:
  ANRotationFilter(const LImageInfo& format, const LFrameSourceRef& upstream, const ANRotationSettings& settings);
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override;

 private:
  ANRotationSettings settings_;
};

class ANScaleFilter : public ANGLTransformFilter {
 public:
  ANScaleFilter(const LImageInfo& format, const LFrameSourceRef& upstream, const ANScaleSettings& settings);
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override;

 private:
  ANScaleSettings settings_;
};

class ANPositionFilter : public ANGLTransformFilter {
 public:
  ANPositionFilter(const LImageInfo& format, const LFrameSourceRef& upstream, const ANPositionSettings& settings);
  bool RenderGL(LImage* output, LVideoFrame& input, double t) override;

 private:
  ANPositionSettings settings_;
};

// Paints an opaque band around the frame, in the frame's own RGB format
// (other formats are converted to BGRA32 first).
class ANBorderFilter : public ANEffectFilter {
 public:
  ANBorderFilter(const LFrameSourceRef& upstream, const ANBorderSettings& settings);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  ANBorderSettings settings_;
};

// Paints every pixel outside (c, c)..(W - c - 1, H - c - 1) of an RGB image
// (formats 0..6) with the colour, alpha 255. L_FAILED for other formats.
LResult PaintBorder(LImage& image, int c, uint8_t r, uint8_t g, uint8_t b);

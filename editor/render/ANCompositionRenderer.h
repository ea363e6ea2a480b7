// The composition renderer: one composition at one time into a drawing
// target. The background first, then every visible object from the back of
// the list to its front, each placed by its transform and its parents',
// with its opacity; objects with enabled masks or effects go through a layer
// of their own (kept in the frame cache), and a frame in which any visible
// object blends other than Normal is composited on the processor. Frames
// and layers are drawn by the processor's drawing target.
//
// The renderer reads the project and never changes it, so that several
// renderers (preview, export) may draw the same project at once. A
// composition that shows itself, directly or through nested compositions,
// is drawn without the nesting that would repeat it.
#pragma once

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"
#include "image/LImage.h"
#include "model/ANMatrix.h"
#include "render/ANBlendModes.h"
#include "render/ANFrameCache.h"
#include "render/ANFrameRaster.h"
#include "render/ANRenderTarget.h"

class ANComposition;
class ANMediaItem;
class ANMediaVideo;
class ANObject;
class ANProject;
class LCancelCheck;

// Interpolation modes of image and video objects: 0 nearest neighbour, 1
// bilinear, 2 high-quality bilinear, 3 bicubic, 4 high-quality bicubic.
constexpr int32_t AN_INTERPOLATION_NEAREST = 0;
constexpr int32_t AN_INTERPOLATION_HIGH_QUALITY_BICUBIC = 4;

// How deep nested compositions are followed; deeper ones are not drawn.
constexpr int AN_MAX_NESTING_DEPTH = 64;

// A rectangle of whole frame pixels, right and bottom exclusive.
struct ANLayerRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

class ANCompositionRenderer : private ANLayerPainter {
 public:
  // The interpolation mode comes from "InterpolationModePreview" (section
  // "Settings", default 0).
  explicit ANCompositionRenderer(ANProject* owner);
  ~ANCompositionRenderer();
  ANCompositionRenderer(const ANCompositionRenderer&) = delete;
  ANCompositionRenderer& operator=(const ANCompositionRenderer&) = delete;

  // Clears the frame cache (see ANFrameCache::Clear) and the layer image.
  void Invalidate(bool all);

  // Draws the composition at time (ms) into the bound target through matrix
  // (composition to frame pixels). enclosingId is the nested-composition
  // object drawn in (0 at the top), opacity multiplies every object's own.
  // A composition already being drawn further up draws nothing.
  void DrawCompositionFrame(LCancelCheck& cancel, ANRenderTarget& target, ANComposition* composition,
                            double time, const ANMatrix& matrix, uint32_t enclosingId, double opacity,
                            int frameWidth, int frameHeight, bool skipBackground);
  // The composition at the time as a straight-alpha BGRA32 frame of width x
  // height, fitted as TransformCompositionToFrame fits it, drawn through the
  // processor's drawing target (AN_RENDER_PROCESSOR), as its layers are.
  // The frame is begun and committed in the frame cache (a kept frame is
  // handed back as it is). False when no frame could be made or the check
  // cancelled the drawing; such a frame is not kept.
  bool RenderFrame(LCancelCheck& cancel, ANComposition* composition, double time, int width, int height,
                   LImage* out);
  // The same with the composition placed in the frame by toFrame
  // (composition to frame pixels), as a source that letterboxes it does.
  // out keeps its pixel memory when that has the frame's size and format.
  bool RenderFrame(LCancelCheck& cancel, ANComposition* composition, double time, const ANMatrix& toFrame, int width,
                   int height, LImage* out);
  // True when every visible object active at the time is a solid shape
  // without outline, mask, effect or eraser, blending normally, over a
  // colour, linear-gradient or empty background: a frame the processor
  // draws without a single call through GDI+.
  static bool CanRasterFrame(ANComposition* composition, double time);

  // One object at its local time (time minus its start).
  void DrawObject(ANObject* object, LCancelCheck& cancel, ANRenderTarget& target, double localTime,
                  const ANMatrix& matrix, uint32_t enclosingId, int frameWidth, int frameHeight,
                  double opacity);
  // The object with its masks and effects as a layer image, placed in the
  // frame by *placement; null when there is nothing to draw, also when the
  // effect chain or the masks failed or the work was cancelled. The image is
  // valid until the next layer is rendered.
  LImage* RenderEffectLayer(LCancelCheck& cancel, ANMatrix* placement, ANObject* object,
                            double localTime, const ANMatrix& matrix, uint32_t enclosingId,
                            int frameWidth, int frameHeight);
  // The object alone (no masks or effects, opacity 1) into a straight-alpha
  // BGRA32 image of the rectangle's size, objectToLayer placing it.
  LImage* RenderPlainLayer(LCancelCheck& cancel, ANObject* object, double localTime,
                           const ANMatrix& objectToLayer, const ANLayerRect& rect, int frameWidth,
                           int frameHeight);

  // The still picture of an image item, through the cache; null when it
  // cannot be loaded.
  LImage* GetMediaImage(ANMediaItem* item);
  // The frame of a video item at the time in the video; null when the video
  // cannot be read.
  LImage* GetVideoFrameImage(LCancelCheck& cancel, ANMediaItem* item, double time, double speed);
  bool OpenVideoFrames(LCancelCheck& cancel, ANMediaVideo& video, LFrameSourceRef* opened);

  ANFrameCache& Cache() { return cache_; }
  int32_t interpolationMode = 0;

 private:
  bool PaintObjectLayer(ANObject* object, double localTime, LImage& layer) override;
  bool DrawFrame(LCancelCheck& cancel, ANComposition* composition, double time, const ANMatrix& toFrame, int width,
                 int height, LImage* out);
  LImage* FinishEffectLayer(ANObject* object, LCancelCheck& cancel, LImage* fallback, LImage* plain,
                            double localTime, const ANMatrix& matrix, uint32_t enclosingId);
  void DrawBackground(ANRenderTarget& target, ANComposition* composition, double opacity);
  void DrawImageObject(LCancelCheck& cancel, ANRenderTarget& target, ANObject* object,
                       double localTime, const ANMatrix& matrix, bool applyOpacity, double opacity);
  void DrawNestedComposition(LCancelCheck& cancel, ANRenderTarget& target, ANObject* object,
                             double localTime, const ANMatrix& matrix, bool applyOpacity,
                             double opacity, int frameWidth, int frameHeight);
  void DrawByKind(LCancelCheck& cancel, ANRenderTarget& target, ANObject* object, double localTime,
                  const ANMatrix& matrix, bool applyOpacity, double opacity, int frameWidth,
                  int frameHeight);

  ANProject* owner_;
  ANFrameCache cache_;
  ANRenderTarget compositingTarget_;
  ANRenderTarget layerTarget_;
  ANRenderTarget frameTarget_;
  LImage layerImage_;
  // The compositions being drawn, outermost first: a composition met again
  // would draw itself without end.
  LArray<const ANComposition*> drawing_;
  // What the processor compositing of the current frame hands its painter.
  struct Compositing {
    LCancelCheck* cancel = nullptr;
    ANMatrix matrix;
    uint32_t enclosingId = 0;
    int width = 0;
    int height = 0;
  } compositing_;
};

// The object's matrix at the time (its transform, then its parents'),
// reading the transform without adding missing properties to it.
void ReadObjectMatrix(ANObject* object, double time, ANMatrix* out);
// The object's opacity at the time (1 without an opacity property).
double ReadObjectOpacity(ANObject* object, double time);

// The time inside a nested composition shown by an object played at speed:
// local time x speed, or for a negative speed from the composition's end
// backwards.
double NestedCompositionTime(double localTime, double speed, int32_t nestedDuration);

// The layer rectangle of the object (its bounds through objectToFrame, held
// to the frame, outward to whole pixels) and in *margin the room its blur
// and mask feathering need around it.
ANLayerRect ComputeLayerBounds(ANObject* object, double localTime, const ANMatrix& objectToFrame,
                         int frameWidth, int frameHeight, int* margin);

// Premultiplies a BGRA32 image's colours by its alpha in place.
void PremultiplyImage(LImage& image);

// Blending modes and the processor compositing of a frame: when an object
// of a frame blends other than Normal, every object is rendered alone into a
// frame-sized layer and the layers are combined bottom-up by per-pixel
// kernels. Layers carry premultiplied BGRA32; the kernels use integer
// arithmetic only (the luma weights of the stencils aside, and the wide
// kernels' reciprocal estimates, which a correction step makes exact). Also
// the small straight-alpha helpers the renderer, canvas and exporters share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

class ANComposition;
class ANObject;
class LCancelCheck;
class LImage;

// The value stored with every object: the menu command minus 3200.
enum ANBlendMode : int32_t {
  AN_BLEND_NORMAL = 0,
  AN_BLEND_DISSOLVE = 1,
  AN_BLEND_DANCING_DISSOLVE = 2,
  AN_BLEND_DARKEN = 3,
  AN_BLEND_MULTIPLY = 4,
  AN_BLEND_LIGHTEN = 8,
  AN_BLEND_SCREEN = 9,
  AN_BLEND_OVERLAY = 11,
  AN_BLEND_STENCIL_ALPHA = 16,
  AN_BLEND_STENCIL_LUMA = 17,
  AN_BLEND_SILHOUETTE_ALPHA = 18,
  AN_BLEND_SILHOUETTE_LUMA = 19,
};

// The twelve modes in menu order, and the menu text of a mode (null for a
// value that is no mode).
extern const int32_t kBlendModes[12];
const wchar_t* BlendModeText(int32_t mode);

// The per-mode loops: the layer is combined into the destination pixel by
// pixel. L_FAILED unless the layer is valid BGRA32 of the destination's size;
// a destination without pixels first gets pixels of its header (BGRA32).
LResult BlendImagesNormal(LImage& destination, LImage& layer);
// Dissolve and Dancing Dissolve share this loop; it draws from the calling
// thread's dissolve generator (SeedDissolve, SeedRandomFromClock).
LResult BlendImagesDissolve(LImage& destination, LImage& layer);
LResult BlendImagesDarken(LImage& destination, LImage& layer);
LResult BlendImagesMultiply(LImage& destination, LImage& layer);
LResult BlendImagesScreen(LImage& destination, LImage& layer);
LResult BlendImagesOverlay(LImage& destination, LImage& layer);
LResult BlendImagesLighten(LImage& destination, LImage& layer);
LResult BlendImagesStencilAlpha(LImage& destination, LImage& layer);
LResult BlendImagesStencilLuma(LImage& destination, LImage& layer);
LResult BlendImagesSilhouetteAlpha(LImage& destination, LImage& layer);
LResult BlendImagesSilhouetteLuma(LImage& destination, LImage& layer);

// The loop of the mode, seeding the dissolve generator as the compositing
// does (0 for Dissolve, the clock for Dancing Dissolve). L_FAILED for a value
// that is no mode, leaving the destination alone.
LResult BlendImagesByMode(int32_t mode, LImage& destination, LImage& layer);

// Which kernels the loops take: the widest the processor runs (AVX-512BW
// with the byte permutations of AVX-512 VBMI, AVX-512BW, or AVX2 where it
// has them), the 512-bit ones without the byte permutations, none wider than
// 256 bits, or the plain ones any x86-64 runs, which the wide ones match byte
// for byte. Process-wide, for tests and benchmarks; answers the choice it
// replaces.
enum ANBlendKernels { AN_BLEND_KERNELS_BEST, AN_BLEND_KERNELS_PLAIN, AN_BLEND_KERNELS_256, AN_BLEND_KERNELS_512 };
ANBlendKernels UseBlendKernels(ANBlendKernels kernels);

// The calling thread's dissolve generator: state x 214013 + 2531011, values
// (state >> 16) & 32767. Seeding from the clock mixes the time, the process
// and the thread.
void SeedDissolve(uint32_t seed);
void SeedRandomFromClock();
int NextDissolveValue();

// Renders one object alone into a layer for the compositing below. The layer
// arrives with the frame's header and transparent black pixels; false when
// nothing was drawn (the layer then blends as transparent).
class ANLayerPainter {
 public:
  virtual bool PaintObjectLayer(ANObject* object, double localTime, LImage& layer) = 0;

 protected:
  ~ANLayerPainter() = default;
};

// Composes the visible objects active at time (ms) bottom-up into the
// destination (BGRA32, width x height, cleared first), each by its mode; a
// mode value not in the table leaves its object out. Then, unless the
// background is not drawn (backgroundNone), none (kind 3), a gradient (kind
// 1) or black, the frame is laid over the composition's background colour
// and so becomes opaque. L_CANCELLED when the check says so between objects.
LResult CompositeWithBlendMode(ANLayerPainter& painter, LCancelCheck& cancel, LImage& destination,
                               ANComposition& composition, double time, int width, int height,
                               bool backgroundNone);

// Un-premultiplies a BGRA32 image in place (pixels of alpha 0 or 255 stay).
void UnpremultiplyImage(LImage& image);
// True when a valid BGRA32 image has a pixel with alpha below 255.
bool HasTransparency(LImage& image);
// Straight-alpha source-over of count bytes (whole pixels) of source onto
// destination.
void BlendOverStraight(uint8_t* destination, size_t count, const uint8_t* source);
// BlendOverStraight of a whole straight-alpha BGRA32 layer onto a frame of its
// size, the layer's alpha first scaled by opacity (0..255) as div255(a x
// opacity). L_FAILED for images that are not BGRA32 of one size.
LResult BlendImageOverStraight(LImage& destination, LImage& layer, int opacity);
// Lays a premultiplied BGRA32 image over the opaque colour (bgr: blue in the
// low byte); the image becomes opaque. L_FAILED for an invalid image.
LResult FlattenOnColour(uint32_t bgr, LImage& image);
// The transparency checkerboard: light (220) and dark (175) grey cells of
// max(width / 50, height / 50, 2) pixels, opaque.
void DrawCheckerboard(LImage& image);
// Replaces a straight-alpha frame by itself laid over the checkerboard.
bool CompositeOnCheckerboard(LImage& frame);

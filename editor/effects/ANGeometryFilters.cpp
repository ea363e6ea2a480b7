/*
 * Turns the settings of the geometry effects into filters that pull a frame from upstream, sample
 * the settings at a time and move, cut or paint pixels. Crop and zoom both start from
 * CropRegionAt; the OpenGL form turns the region into texture and vertex rectangles, the software
 * form into pixel edges. The transforms build a model matrix, and all but rotation pass it to
 * DrawFitted. Constructors that set an output size record an unusable one as a failed status. The
 * makers at the end cast a settings node to its class and choose the filter for it.
 */
#include "effects/ANGeometryFilters.h"

#include <cmath>
#include <cstring>

#include "effects/ANEffectCatalogue.h"
#include "gen/LNumbers.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFit.h"
#include "image/LImageScaleRect.h"
#include "image/LTurnedRegion.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
constexpr int kMultisamples = 4;

double ClampGeometryValue(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Settings hold percentages. With a range of 0 to 100, a value of 130 becomes 1.0, not 1.3.
double ClampedShare(const ANEffectParam& p, double t) {
  return ClampGeometryValue(p.track.ValueAt(t), p.minimum, p.maximum) * 0.01;
}

void Order(double* a, double* b) {
  if (*b < *a) {
    const double keep = *a;
    *a = *b;
    *b = keep;
  }
}

// Every byte of the image 0 (transparent black).
void ClearPixels(LImage& image) {
  // Goes row by row because stride0 may exceed the pixel bytes. It counts 4 bytes per pixel, so
  // the image has to be in a 32-bit format.
  uint8_t* bits = image.GetBits();
  if (!bits) return;
  const size_t row = size_t(image.width) * 4;
  for (int y = 0; y < image.height; ++y) memset(bits + size_t(y) * size_t(image.stride0), 0, row);
}

// A transparent BGRA32 image of the size; false when it cannot be made.
bool MakeTransparent(LImage* image, int width, int height) {
  if (!image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !image->GetBits()) return false;
  ClearPixels(*image);
  return true;
}

// Doubles as the test for an RGB format, with 0 meaning no. The format value is the index, so the
// table must follow the order of the L_PIXEL_FORMAT constants.
int BytesPerPixel(int format) {
  static const int kBytes[] = {4, 3, 2, 2, 2, 4, 3};
  return format >= 0 && format <= L_PIXEL_FORMAT_RGB24 ? kBytes[format] : 0;
}

}  // namespace

bool ANCropRegion::IsEmpty() const { return std::fabs(x2 - x1) <= kEpsilon || std::fabs(y2 - y1) <= kEpsilon; }

// Reversed edges describe the same rectangle: x1 = 75 and x2 = 25 give 0.25 to 0.75. Callers rely
// on the order. Shares count from the left and the top.
ANCropRegion CropRegionAt(const ANEffectParam& x1, const ANEffectParam& y1, const ANEffectParam& x2,
                          const ANEffectParam& y2, double t) {
  ANCropRegion r{ClampedShare(x1, t), ClampedShare(y1, t), ClampedShare(x2, t), ClampedShare(y2, t)};
  Order(&r.x1, &r.x2);
  Order(&r.y1, &r.y2);
  return r;
}

// --- OpenGL crop and zoom ---------------------------------------------------------

ANGLCropZoomFilter::ANGLCropZoomFilter(const LFrameSourceRef& upstream, const ANCropSettings& crop)
    : ANGLEffectFilter(upstream), isZoom_(0), crop_(crop) {}

ANGLCropZoomFilter::ANGLCropZoomFilter(const LFrameSourceRef& upstream, const ANZoomSettings& zoom)
    : ANGLEffectFilter(upstream), isZoom_(1), zoom_(zoom) {
  int width = format_.frameFormat.width, height = format_.frameFormat.height;
  // Gives the output the region's proportions at time 0. The size then stays fixed, even when
  // later keys change the region.
  zoom_.AdjustFrameSize(&width, &height);
  if (status_ == L_SOURCE_GOOD && (width != 0 || height != 0))
    format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  if (status_ == L_SOURCE_GOOD && !format_.frameFormat.IsValid()) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool ANGLCropZoomFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs) || length_ == 0) return false;
  return RenderWithRetry(cancel, frame, waitMs);
}

bool ANGLCropZoomFilter::RenderGL(LImage* output, LVideoFrame& input, double t) {
  const int width = format_.frameFormat.width, height = format_.frameFormat.height;
  const ANCropRegion r = isZoom_ ? CropRegionAt(zoom_.x1, zoom_.y1, zoom_.x2, zoom_.y2, t)
                                 : CropRegionAt(crop_.x1, crop_.y1, crop_.x2, crop_.y2, t);
  // Has to come before the zoom branch, where a region without height would divide by zero.
  if (r.IsEmpty()) return MakeTransparent(output, width, height);
  // Texture rows count from the bottom, the settings from the top, so y is mirrored: 0.1 to 0.4
  // becomes 0.6 to 0.9.
  double low = 1 - r.y2, high = 1 - r.y1;
  Order(&low, &high);
  ANGLQuad quad;
  quad.width = width;
  quad.height = height;
  const double texture[4] = {r.x1, low, r.x2, high};
  memcpy(quad.texture, texture, sizeof(texture));
  // Crop uses the texture shares again, mapped from 0..1 to -1..1, so the region stays in place: a
  // share of 0.25 becomes -0.5.
  double vertex[4] = {2 * r.x1 - 1, 2 * low - 1, 2 * r.x2 - 1, 2 * high - 1};
  if (isZoom_ && !zoom_.maintainaspect) {
    const double whole[4] = {-1, -1, 1, 1};
    memcpy(vertex, whole, sizeof(vertex));
  } else if (isZoom_) {
    // The region's share of the width against its share of the height. For 0.8 by 0.4, j is 2: the
    // quad spans the full width and y from -0.5 to 0.5. With j = 0.5 it spans the full height and
    // x from -0.5 to 0.5.
    const double j = std::fabs(r.x2 - r.x1) / std::fabs(high - low);
    const double wide[4] = {-1, -1 / j, 1, 1 / j};
    const double tall[4] = {-j, -1, j, 1};
    memcpy(vertex, j > 1 ? wide : tall, sizeof(vertex));
  }
  memcpy(quad.vertex, vertex, sizeof(vertex));
  return DrawQuad(quad, input.image, output);
}

// --- Software crop and zoom -------------------------------------------------------

ANCropZoomFilter::ANCropZoomFilter(const LFrameSourceRef& upstream, const ANCropSettings& crop)
    : ANEffectFilter(upstream, kConverting), isZoom_(0), resize_(0), crop_(crop) {}

// Does not derive the size as the OpenGL constructor does: MakeZoom passes it already adjusted, or
// 0 by 0 with resize off.
ANCropZoomFilter::ANCropZoomFilter(const LFrameSourceRef& upstream, const ANZoomSettings& zoom, int width, int height,
                                   bool resize)
    : ANEffectFilter(upstream, kConverting), isZoom_(1), resize_(resize ? 1 : 0), zoom_(zoom) {
  if (status_ == L_SOURCE_GOOD && (width != 0 || height != 0))
    format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  if (status_ == L_SOURCE_GOOD && !format_.frameFormat.IsValid()) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool ANCropZoomFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs) || HasFailed() || length_ == 0) return false;
  const ANCropRegion r = isZoom_ ? CropRegionAt(zoom_.x1, zoom_.y1, zoom_.x2, zoom_.y2, frame->time)
                                 : CropRegionAt(crop_.x1, crop_.y1, crop_.x2, crop_.y2, frame->time);
  LImage& image = frame->image;
  const int outWidth = format_.frameFormat.width, outHeight = format_.frameFormat.height;
  // Without resize the frame's own memory is wiped and kept; with resize the output may differ in
  // size, so a new image is made.
  if (r.IsEmpty()) {
    if (!resize_) {
      ClearPixels(image);
      return true;
    }
    return MakeTransparent(&image, outWidth, outHeight);
  }
  const int W = image.width, H = image.height;
  // Edges are truncated to whole pixels, and X2 and Y2 are exclusive: shares 0.25 and 0.75 of 101
  // columns give 25 and 75, so 50 columns stay.
  const int X1 = int(W * r.x1), Y1 = int(H * r.y1), X2 = int(W * r.x2), Y2 = int(H * r.y2);
  const int dx = X2 - X1, dy = Y2 - Y1;
  ANEffectCancelCheck check(cancel);
  if (resize_) {
    double fw = 0, fh = 0;
    FitSizeToAspectF(&fh, &fw, dx, dy, outWidth, outHeight);
    const int roundedWidth = int(RoundFloat(float(fw))), roundedHeight = int(RoundFloat(float(fh)));
    // Keeping the aspect, the region is fitted into the output and centred;
    // otherwise it is stretched over the whole output, as the OpenGL form does.
    const int workWidth = zoom_.maintainaspect ? roundedWidth : outWidth;
    const int workHeight = zoom_.maintainaspect ? roundedHeight : outHeight;
    LImage work;
    if (ScaleImageRect(check, image, work, X1, Y1, dx, dy, workWidth, workHeight, false) != L_DONE) return false;
    ANRegionTransform place;
    // The rectangle has the output's size in the coordinates of work, so its origin is negative
    // where work is smaller. With work 200 rows high and an output of 600, oy is -200, which
    // leaves 200 empty rows above and below.
    const int ox = int((workWidth - outWidth) * 0.5), oy = int((workHeight - outHeight) * 0.5);
    place.Init(0, ox, oy, ox + outWidth, oy + outHeight);
    // The frame's image was the source of the scaling until here and now becomes the target, so it
    // must not be cleared any earlier.
    image.Clear();
    LResult result = L_DONE;
    TransferRegionWithCancel(check, work, image, place, &result);
    return Finish(cancel, result, true);
  }
  // The wipe below runs in place with 4 bytes per pixel and offsets taken from the edges, so
  // format, size and edges are checked before a byte is written.
  if (image.format != L_PIXEL_FORMAT_BGRA32 || W != outWidth || H != outHeight || X1 < 0 || Y1 < 0 || X2 > W ||
      Y2 > H || !image.GetBits()) {
    SetStatus(L_SOURCE_CONVERT_FAILED);
    return false;
  }
  uint8_t* bits = image.GetBits();
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    // Rows outside the region are wiped whole; the others lose what lies left of X1 and from X2
    // on. When X1 equals X2 the two parts meet and the row ends up empty.
    if (y < Y1 || y >= Y2) {
      memset(row, 0, size_t(W) * 4);
      continue;
    }
    memset(row, 0, size_t(X1) * 4);
    memset(row + size_t(X2) * 4, 0, size_t(W - X2) * 4);
  }
  return true;
}

// --- Transforms -------------------------------------------------------------------

ANGLTransformFilter::ANGLTransformFilter(const LImageInfo& format, const LFrameSourceRef& upstream)
    : ANGLEffectFilter(upstream) {
  // OpenGL reads back BGRA32 frames of the size the caller asked for.
  if (status_ == L_SOURCE_GOOD) format_.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, format.width, format.height);
  if (status_ == L_SOURCE_GOOD && !format_.frameFormat.IsValid()) SetStatus(L_SOURCE_UPSTREAM_FAILED);
}

bool ANGLTransformFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  return RenderWithRetry(cancel, frame, waitMs);
}

// Divides by the height, so each transform's RenderGL first returns on a height of 0 or less.
double ANGLTransformFilter::Aspect() const {
  return double(format_.frameFormat.width) / double(format_.frameFormat.height);
}

bool ANGLTransformFilter::DrawFitted(const LMatrix4F& model, int samples, LImage& input, LImage* output) {
  const int width = format_.frameFormat.width, height = format_.frameFormat.height;
  const double a = Aspect();
  LMatrix4F projection, final;
  projection.SetOrtho(float(-a / 2), float(a / 2), -0.5f, 0.5f);
  // The middle argument receives the product. Points are row vectors, so they pass through the
  // model first and the projection second.
  LMatrix4F::Multiply(model, &final, projection);
  double fw = 0, fh = 0;
  FitSizeToAspectF(&fh, &fw, input.width, input.height, width, height);
  ANGLQuad quad;
  quad.width = width;
  quad.height = height;
  quad.samples = samples;
  memcpy(quad.matrix, final.m, sizeof(quad.matrix));
  // Corners around the centre, in units of the output's height. A 1000 by 1000 input in a 1920 by
  // 1080 output fits as 1080 by 1080 and spans -0.5 to 0.5 both ways, while x is visible from
  // about -0.889 to 0.889.
  const double vertex[4] = {-fw / (2 * height), -fh / (2 * height), fw / (2 * height), fh / (2 * height)};
  memcpy(quad.vertex, vertex, sizeof(vertex));
  return DrawQuad(quad, input, output);
}

ANMotionFilter::ANMotionFilter(const LImageInfo& format, const LFrameSourceRef& upstream,
                               const ANMotionSettings& settings)
    : ANGLTransformFilter(format, upstream), settings_(settings) {}

bool ANMotionFilter::RenderGL(LImage* output, LVideoFrame& input, double t) {
  if (format_.frameFormat.height <= 0) return false;
  const double a = Aspect();
  const double r = settings_.rotation.track.ValueAt(t);
  // Whole turns count as unturned: 720 leaves 0 and is drawn without multisampling. The matrix
  // still gets the full angle.
  const double turn = std::fmod(r, 360);
  const bool turned = !(std::fabs(turn) <= kEpsilon || std::fabs(turn - 360) <= kEpsilon);
  const double s = settings_.scale.track.ValueAt(t);
  LMatrix4F model;
  model.SetIdentity();
  // Each Pre call acts on a point before the steps already in the model, so a point is scaled,
  // moved by the position, rotated and then moved by the origin. A value of 100 is half a frame:
  // 100 * a * 0.005 is a / 2. The y values are negated because they count downwards and the
  // projection counts upwards.
  PreTranslate(&model, float(settings_.originx.track.ValueAt(t) * a * 0.005),
               float(-settings_.originy.track.ValueAt(t) * 0.005));
  if (turned) PreRotateZ(&model, float(-r));
  PreTranslate(&model, float(settings_.positionx.track.ValueAt(t) * a * 0.005),
               float(-settings_.positiony.track.ValueAt(t) * 0.005));
  PreScale(&model, float(s), float(s));
  return DrawFitted(model, turned ? kMultisamples : 0, input.image, output);
}

ANRotationFilter::ANRotationFilter(const LImageInfo& format, const LFrameSourceRef& upstream,
                                   const ANRotationSettings& settings)
    : ANGLTransformFilter(format, upstream), settings_(settings) {}

bool ANRotationFilter::RenderGL(LImage* output, LVideoFrame& input, double t) {
  const int width = format_.frameFormat.width, height = format_.frameFormat.height;
  if (height <= 0) return false;
  const double a = Aspect();
  // The frustum (left -a, right a, bottom -1, top 1, near 1, far 10) for row vectors.
  const float n = 1, f = 10;
  LMatrix4F projection;
  for (float& e : projection.m) e = 0;
  projection.m[0] = float(2 * n / (2 * a));
  projection.m[5] = 2 * n / 2;
  projection.m[10] = -(f + n) / (f - n);
  // Puts the depth into w, so the division by w makes farther points smaller.
  projection.m[11] = -1;
  projection.m[14] = -2 * f * n / (f - n);
  LMatrix4F model;
  model.SetIdentity();
  // The picture sits at depth 6, where the perspective division shrinks it to a sixth. Scaling x
  // and y by 6 cancels that, so an unturned picture fills the output exactly.
  PreScale(&model, 6, 6);
  PreTranslate(&model, 0, 0, -6);
  // A point turns about z first, then y, then x; another order of calls gives another picture once
  // several angles are in use.
  PreRotateX(&model, float(-settings_.RotationAngleAt(t, settings_.xpath, settings_.x)));
  PreRotateY(&model, float(-settings_.RotationAngleAt(t, settings_.ypath, settings_.y)));
  PreRotateZ(&model, float(-settings_.RotationAngleAt(t, settings_.zpath, settings_.z)));
  ANGLQuad quad;
  quad.width = width;
  quad.height = height;
  quad.samples = kMultisamples;
  LMatrix4F final;
  LMatrix4F::Multiply(model, &final, projection);
  memcpy(quad.matrix, final.m, sizeof(quad.matrix));
  // Spans the whole output whatever the input's proportions, unlike DrawFitted.
  const double vertex[4] = {-a, -1, a, 1};
  memcpy(quad.vertex, vertex, sizeof(vertex));
  return DrawQuad(quad, input.image, output);
}

ANScaleFilter::ANScaleFilter(const LImageInfo& format, const LFrameSourceRef& upstream,
                             const ANScaleSettings& settings)
    : ANGLTransformFilter(format, upstream), settings_(settings) {}

bool ANScaleFilter::RenderGL(LImage* output, LVideoFrame& input, double t) {
  if (format_.frameFormat.height <= 0) return false;
  const double a = Aspect();
  const float ox = float(settings_.originx.track.ValueAt(t) * a * 0.005);
  const float oy = float(-settings_.originy.track.ValueAt(t) * 0.005);
  LMatrix4F model;
  model.SetIdentity();
  // This translation and its inverse below enclose the scaling, so the origin point stays put
  // while the rest scales around it.
  PreTranslate(&model, ox, oy);
  PreScale(&model, float(settings_.x.track.ValueAt(t)), float(settings_.y.track.ValueAt(t)));
  PreTranslate(&model, -ox, -oy);
  // Comes last and so acts first, which means the offset is scaled too: offsetx = 100 with x = 2
  // moves the picture by a full width, not half of one.
  PreTranslate(&model, float(settings_.offsetx.track.ValueAt(t) * a * 0.005),
               float(-settings_.offsety.track.ValueAt(t) * 0.005));
  return DrawFitted(model, 0, input.image, output);
}

ANPositionFilter::ANPositionFilter(const LImageInfo& format, const LFrameSourceRef& upstream,
                                   const ANPositionSettings& settings)
    : ANGLTransformFilter(format, upstream), settings_(settings) {}

bool ANPositionFilter::RenderGL(LImage* output, LVideoFrame& input, double t) {
  const int width = format_.frameFormat.width, height = format_.frameFormat.height;
  if (height <= 0) return false;
  const double a = Aspect();
  // Here 100 is a whole frame, not half of one: a across, or 1 down.
  double tx = settings_.x.track.ValueAt(t) * a * 0.01;
  double ty = -settings_.y.track.ValueAt(t) * 0.01;
  // Measures both axes by the shorter side. In 1920 by 1080, x = 100 moves 1080 pixels instead of
  // 1920; in 1080 by 1920, y = 100 does the same.
  if (settings_.adaptAR) {
    if (width > height)
      tx /= a;
    else
      ty *= a;
  }
  LMatrix4F model;
  model.SetIdentity();
  PreTranslate(&model, float(tx), float(ty));
  return DrawFitted(model, 0, input.image, output);
}

// --- Border -----------------------------------------------------------------------

LResult PaintBorder(LImage& image, int c, uint8_t r, uint8_t g, uint8_t b) {
  const int bytes = BytesPerPixel(image.format);
  LPixelWriteFn write = SelectPixelWriter(image.format);
  uint8_t* bits = image.IsValid() ? image.GetBits() : nullptr;
  if (!bytes || !write || !bits) return L_FAILED;
  const uint32_t colour = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  const int W = image.width, H = image.height;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bits + size_t(y) * size_t(image.stride0);
    // With H = 10 and c = 2 the band is rows 0, 1, 8 and 9. With c = 0 nothing is painted, and
    // once c reaches half the height every row is.
    const bool band = y < c || y > H - c - 1;
    for (int x = 0; x < W; ++x)
      if (band || x < c || x > W - c - 1) write(row + size_t(x) * bytes, colour);
  }
  return L_DONE;
}

ANBorderFilter::ANBorderFilter(const LFrameSourceRef& upstream, const ANBorderSettings& settings)
    : ANEffectFilter(upstream, kPlain), settings_(settings) {}

bool ANBorderFilter::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!Pull(cancel, frame, waitMs)) return false;
  if (!settings_.IsActive()) return true;
  LImage& image = frame->image;
  if (!BytesPerPixel(image.format)) {
    LImage converted;
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_BGRA32, image.width, image.height);
    if (!converted.Create(info) || !ConvertImage(image, converted)) {
      SetStatus(L_SOURCE_UPSTREAM_FAILED);
      return false;
    }
    // The painting below works on the frame's image, so the converted pixels have to replace it
    // first.
    converted.MoveTo(image);
  }
  const double t = frame->time;
  const double w = ClampGeometryValue(settings_.w.track.ValueAt(t), 0, 0.5);
  const int byWidth = int(image.width * w), byHeight = int(image.height * w);
  // The smaller value gives all four sides one thickness: w = 0.1 in 1920 by 1080 yields 192 and
  // 108, so c is 108.
  const int c = byHeight < byWidth ? byHeight : byWidth;
  return PaintBorder(image, c, uint8_t(int(settings_.r.track.ValueAt(t))), uint8_t(int(settings_.g.track.ValueAt(t))),
                     uint8_t(int(settings_.b.track.ValueAt(t)))) == L_DONE;
}

// --- Makers -----------------------------------------------------------------------

namespace {

template <class Settings>
const Settings* SettingsOf(const ANParamNode& node, LFrameSourceRef* out) {
  // Null when there is no place for the result or the node is of another class; the maker then
  // returns false without touching out.
  return out ? dynamic_cast<const Settings*>(&node) : nullptr;
}

// Tests the pointer only: a filter whose constructor recorded a failed status is still handed
// over.
bool Hand(LFrameSourceRef* out, LFrameSource* node) {
  if (!node) return false;
  out->Attach(node);
  return true;
}

bool MakeCrop(const ANParamNode& node, LFrameSourceRef* out, const LFrameSourceRef& upstream, const LImageInfo&) {
  const ANCropSettings* s = SettingsOf<ANCropSettings>(node, out);
  if (!s) return false;
  if (IsEffectOpenGLAccelerated()) return Hand(out, new ANGLCropZoomFilter(upstream, *s));
  return Hand(out, new ANCropZoomFilter(upstream, *s));
}

bool MakeZoom(const ANParamNode& node, LFrameSourceRef* out, const LFrameSourceRef& upstream, const LImageInfo&) {
  const ANZoomSettings* s = SettingsOf<ANZoomSettings>(node, out);
  if (!s) return false;
  if (IsEffectOpenGLAccelerated()) return Hand(out, new ANGLCropZoomFilter(upstream, *s));
  // With the switch off, the region is cut out of the frame at its old size, as crop does. The
  // OpenGL form above does not consult the switch.
  if (!s->zoomSwitch.track.value) return Hand(out, new ANCropZoomFilter(upstream, *s, 0, 0, false));
  int width = upstream->GetFormat().frameFormat.width, height = upstream->GetFormat().frameFormat.height;
  s->AdjustFrameSize(&width, &height);
  return Hand(out, new ANCropZoomFilter(upstream, *s, width, height, true));
}

// Transforms take their output size from the caller's format, which the crop, zoom and border
// makers ignore.
template <class Settings, class Node>
bool MakeTransform(const ANParamNode& node, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                   const LImageInfo& format) {
  const Settings* s = SettingsOf<Settings>(node, out);
  return s && Hand(out, new Node(format, upstream, *s));
}

bool MakeBorder(const ANParamNode& node, LFrameSourceRef* out, const LFrameSourceRef& upstream, const LImageInfo&) {
  const ANBorderSettings* s = SettingsOf<ANBorderSettings>(node, out);
  return s && Hand(out, new ANBorderFilter(upstream, *s));
}

}  // namespace

// Each id has to be paired with the settings class its maker casts to. A mismatch still compiles,
// but SettingsOf returns null and no filter is made.
void InstallGeometryFilterMakers() {
  SetVideoFilterMaker(AN_FX_CROP, MakeCrop);
  SetVideoFilterMaker(AN_FX_ZOOM, MakeZoom);
  SetVideoFilterMaker(AN_FX_MOTION, MakeTransform<ANMotionSettings, ANMotionFilter>);
  SetVideoFilterMaker(AN_FX_ROTATION, MakeTransform<ANRotationSettings, ANRotationFilter>);
  SetVideoFilterMaker(AN_FX_SCALE, MakeTransform<ANScaleSettings, ANScaleFilter>);
  SetVideoFilterMaker(AN_FX_POSITION, MakeTransform<ANPositionSettings, ANPositionFilter>);
  SetVideoFilterMaker(AN_FX_BORDER, MakeBorder);
}

/*
 * Turns an image into OpenGL textures and draws rectangles of it. An upload checks the format,
 * takes the context's lock, drops what was held before, cuts the image into a grid whose side the
 * driver limits, and sends each piece through one routine that retries a refused size as a padded
 * square. Drawing then walks the tiles, intersects each with the requested source and emits one
 * textured strip per tile that is left. Tiles are numbered from the bottom band up while pixel
 * rows run from the top down, so the upload and the tile rectangles must use the same flip.
 */
#include "render/LGLTexture.h"

#include "render/LGLContext.h"
#include "render/LGLEntryPoints.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Process-wide and without a lock: once set, it changes the uploads of all contexts until it is
// cleared again.
bool gForcePowerOfTwo = false;

// The outputs stay untouched for a refused format, so callers must test the answer before using
// them. BGR24 is stored without alpha and therefore samples as opaque.
bool TextureFormats(int format, GLint* internalFormat, GLenum* uploadFormat, int* bytesPerPixel) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
      *internalFormat = GL_RGBA8;
      *uploadFormat = GL_BGRA;
      *bytesPerPixel = 4;
      return true;
    case L_PIXEL_FORMAT_BGR24:
      *internalFormat = GL_RGB8;
      *uploadFormat = GL_BGR;
      *bytesPerPixel = 3;
      return true;
    default:
      return false;
  }
}

// Earlier errors must go before an upload, or GLNoError would blame the upload for them. The limit
// of 16 keeps the loop finite when glGetError goes on answering an error.
void ClearGLErrors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Copies a width x height block at (x, y) of the source into a new image of
// the same format with default row strides.
bool CopyRegion(LImage& source, int x, int y, int width, int height, int bytesPerPixel, LImage* out) {
  if (!out->Allocate(source.format, width, height)) return false;
  uint8_t* from = source.GetBits();
  uint8_t* to = out->GetBits();
  if (!from || !to) return false;
  for (int row = 0; row < height; ++row) {
    // Each image is stepped by its own stride, because the source rows may be padded while the
    // copy has default rows.
    memcpy(to + intptr_t(row) * out->stride0, from + intptr_t(y + row) * source.stride0 + intptr_t(x) * bytesPerPixel,
           size_t(width) * bytesPerPixel);
  }
  return true;
}

}  // namespace

// Doubles from 1 until the larger side fits: 300 x 200 gives 512, and 256 x 1 stays 256. Sizes of
// 0 or less give 1, and the stop at 1 << 30 keeps the shift from overflowing an int.
int GetPowerOfTwoSide(int width, int height) {
  const int larger = std::max(width, height);
  int side = 1;
  while (side < larger && side < (1 << 30)) side <<= 1;
  return side;
}

bool UploadTextureImage(LImage& image, double* u, double* v) {
  *u = *v = 1.0;
  if (image.width <= 0 || image.height <= 0) return true;
  GLint internalFormat = 0;
  GLenum uploadFormat = 0;
  int bpp = 0;
  if (!TextureFormats(image.format, &internalFormat, &uploadFormat, &bpp)) return false;
  // Rows are handed over with the default alignment of 4 bytes, which is the
  // default stride of an image; other strides go through a copy.
  LImage copy;
  LImage* pixels = &image;
  if (image.stride0 != image.GetDefaultStride0()) {
    if (!CopyRegion(image, 0, 0, image.width, image.height, bpp, &copy)) return false;
    pixels = &copy;
  }
  uint8_t* bits = pixels->GetBits();
  if (!bits) return false;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Each side is tested alone, so 256 x 512 passes although it is not square, while 300 is refused
  // because its next power is 512.
  const bool exactRefused = gForcePowerOfTwo && (GetPowerOfTwoSide(image.width, 1) != image.width ||
                                                 GetPowerOfTwoSide(image.height, 1) != image.height);
  if (!exactRefused) {
    ClearGLErrors();
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, image.width, image.height, 0, uploadFormat, GL_UNSIGNED_BYTE,
                 bits);
    if (GLNoError()) return true;
  }
  // Drivers without non-power-of-two textures: a square of the next power of
  // two with the image in its top-left corner.
  const int side = GetPowerOfTwoSide(image.width, image.height);
  // For 300 x 200 the square is 512 wide, and the extents become 300 / 512 = 0.586 and 200 / 512 =
  // 0.391. They are set only after the second upload succeeded, so a failure leaves both at 1.
  LImage square;
  if (!square.Allocate(image.format, side, side)) return false;
  uint8_t* to = square.GetBits();
  if (!to) return false;
  for (int row = 0; row < image.height; ++row) {
    memcpy(to + intptr_t(row) * square.stride0, bits + intptr_t(row) * pixels->stride0, size_t(image.width) * bpp);
  }
  ClearGLErrors();
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, side, side, 0, uploadFormat, GL_UNSIGNED_BYTE, to);
  if (!GLNoError()) return false;
  *u = static_cast<double>(image.width) / side;
  *v = static_cast<double>(image.height) / side;
  return true;
}

LGLTexture::LGLTexture(LGLContext* context) : context_(context) {}

// A virtual call made here could not reach a derived override, which the qualified name spells
// out. A derived class has to free its own additions in its own destructor.
LGLTexture::~LGLTexture() { LGLTexture::Release(); }

// Counts from the next Upload on. Tiles already made keep the side stored in tileSide_, which is
// what TileRect works with.
void LGLTexture::SetMaxTileSize(int side) { maxSize_ = side; }

void LGLTexture::Release() {
  // The lock is taken only when there are GL objects to delete, so a second Release merely resets
  // fields that are already clear.
  if (tiles_ || framebuffer_) {
    LGLContextScope scope(context_);
    for (uint32_t i = 0; i < tileCount_; ++i) {
      if (tiles_[i].texture) glDeleteTextures(1, &tiles_[i].texture);
    }
    if (framebuffer_) {
      const LGLEntryPoints* gl = GetGLEntryPoints();
      if (gl) gl->DeleteFramebuffers(1, &framebuffer_);
    }
  }
  delete[] tiles_;
  tiles_ = nullptr;
  tileCount_ = 0;
  framebuffer_ = 0;
  framebufferWord0_ = framebufferWord1_ = 0;
  columns_ = bands_ = 0;
  tileSide_ = 0;
  info_ = LImageInfo();
}

bool LGLTexture::Upload(LImage& image) {
  GLint internalFormat = 0;
  GLenum uploadFormat = 0;
  int bpp = 0;
  // These checks come before Release, so a refused image leaves the textures of the previous
  // upload in place.
  if (!image.IsValid() || !TextureFormats(image.format, &internalFormat, &uploadFormat, &bpp)) return false;
  // Without a GL context of its own the upload would go to whichever
  // context is current on the thread.
  if (!context_->glContext) return false;
  // The whole upload holds the context's lock (re-entered inside a frame).
  LGLContextScope scope(context_);
  Release();
  const int driverMax = GLGetMaxTextureSize();
  const int max = (maxSize_ > 0 && maxSize_ < driverMax) ? maxSize_ : driverMax;
  info_ = image.Info();
  tileSide_ = max;
  // Rounds up: a width of 5000 with tiles of 2048 gives (5000 + 2047) / 2048 = 3 columns, the last
  // one 904 pixels wide.
  columns_ = (image.width + max - 1) / max;
  bands_ = (image.height + max - 1) / max;
  tileCount_ = uint32_t(columns_) * uint32_t(bands_);
  tiles_ = new (std::nothrow) LGLTextureTile[tileCount_];
  if (!tiles_) {
    tileCount_ = 0;
    Release();
    return false;
  }
  // All names are made before the first upload, so a failure halfway lets Release delete the
  // filled and the unfilled textures alike.
  for (uint32_t i = 0; i < tileCount_; ++i) tiles_[i].texture = context_->GenTexture();
  bool ok = true;
  if (tileCount_ == 1) {
    context_->BindTexture(tiles_[0].texture);
    context_->SetTextureParameters();
    ok = UploadTextureImage(image, &tiles_[0].uExtent, &tiles_[0].vExtent);
  } else {
    for (int r = 0; r < bands_ && ok; ++r) {
      for (int c = 0; c < columns_ && ok; ++c) {
        const int x0 = c * max;
        const int y0 = r * max;
        const int x1 = std::min((c + 1) * max, image.width);
        const int y1 = std::min((r + 1) * max, image.height);
        LImage part;
        // The top band goes to the end of the array. With 3 bands and 2 columns, r = 0 and c = 1
        // land in tile 1 + 2 * 2 = 5; TileRect undoes exactly this.
        LGLTextureTile& tile = tiles_[c + (bands_ - 1 - r) * columns_];
        ok = CopyRegion(image, x0, y0, x1 - x0, y1 - y0, bpp, &part);
        if (ok) {
          context_->BindTexture(tile.texture);
          context_->SetTextureParameters();
          ok = UploadTextureImage(part, &tile.uExtent, &tile.vExtent);
        }
      }
    }
  }
  context_->BindTexture(0);
  if (!ok) Release();
  return ok;
}

// For a height of 3000 and tiles of 2048 in one column, index 0 is the lower band, rows 2048 to
// 3000, and gets y from 0 to 952 / 3000 = 0.317; index 1 gets the rest up to 1.
void LGLTexture::TileRect(uint32_t index, double* rect) const {
  const int c = int(index % uint32_t(columns_));
  const int r = bands_ - 1 - int(index / uint32_t(columns_));
  const double w = info_.width;
  const double h = info_.height;
  const int x0 = c * tileSide_;
  const int y0 = r * tileSide_;
  const int x1 = std::min((c + 1) * tileSide_, info_.width);
  const int y1 = std::min((r + 1) * tileSide_, info_.height);
  rect[0] = x0 / w;
  rect[1] = (h - y1) / h;
  rect[2] = x1 / w;
  rect[3] = (h - y0) / h;
}

bool LGLTexture::Clip(const double* source, const double* tile, double* k) const {
  k[0] = std::max(source[0], tile[0]);
  k[1] = std::max(source[1], tile[1]);
  k[2] = std::min(source[2], tile[2]);
  k[3] = std::min(source[3], tile[3]);
  // A tile outside the source has an empty (or turned-over) intersection.
  return k[2] > k[0] && k[3] > k[1];
}

void LGLTexture::BindTile(uint32_t index) {
  context_->BindTexture(tiles_[index].texture);
  if (info_.format == L_PIXEL_FORMAT_BGRA32 || info_.format == L_PIXEL_FORMAT_BGR24) {
    const LGLEntryPoints* gl = GetGLEntryPoints();
    if (gl && gl->ActiveTexture) gl->ActiveTexture(GL_TEXTURE0);
  }
}

void LGLTexture::DrawRect(const double* s, const double* d) {
  // A source without width or height would divide by zero below. A turned-over source passes this
  // test, but Clip then finds every intersection empty and nothing is drawn; mirroring has to come
  // from the destination.
  if (s[2] == s[0] || s[3] == s[1]) return;
  for (uint32_t i = 0; i < tileCount_; ++i) {
    double t[4];
    double k[4];
    TileRect(i, t);
    if (!Clip(s, t, k)) continue;
    // The clipped part keeps its proportion within the destination: with a source of 0 to 1, a
    // tile from 0.5 to 1 and a destination of 0 to 300, it is drawn from 150 to 300.
    const double qx0 = d[0] + (d[2] - d[0]) * (k[0] - s[0]) / (s[2] - s[0]);
    const double qx1 = d[0] + (d[2] - d[0]) * (k[2] - s[0]) / (s[2] - s[0]);
    const double qy0 = d[1] + (d[3] - d[1]) * (k[1] - s[1]) / (s[3] - s[1]);
    const double qy1 = d[1] + (d[3] - d[1]) * (k[3] - s[1]) / (s[3] - s[1]);
    const double ue = tiles_[i].uExtent;
    const double ve = tiles_[i].vExtent;
    const double u0 = (k[0] - t[0]) / (t[2] - t[0]) * ue;
    const double u1 = (k[2] - t[0]) / (t[2] - t[0]) * ue;
    // The first pixel row sits at v = 0 while source y counts from the bottom, so v is measured
    // down from the tile's upper edge. Scaling by the extent keeps the padding of a square out of
    // the picture.
    const double v0 = (t[3] - k[1]) / (t[3] - t[1]) * ve;
    const double v1 = (t[3] - k[3]) / (t[3] - t[1]) * ve;
    BindTile(i);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2d(u0, v0);
    glVertex2d(qx0, qy0);
    glTexCoord2d(u1, v0);
    glVertex2d(qx1, qy0);
    glTexCoord2d(u0, v1);
    glVertex2d(qx0, qy1);
    glTexCoord2d(u1, v1);
    glVertex2d(qx1, qy1);
    glEnd();
  }
}

void LGLTexture::DrawCorners(const double* s, double c, double d, double e, double f, double opacity) {
  if (s[2] == s[0] || s[3] == s[1]) return;
  for (uint32_t i = 0; i < tileCount_; ++i) {
    double t[4];
    double k[4];
    TileRect(i, t);
    if (!Clip(s, t, k)) continue;
    const double ue = tiles_[i].uExtent;
    const double ve = tiles_[i].vExtent;
    const double u0 = (k[0] - t[0]) / (t[2] - t[0]) * ue;
    const double u1 = (k[2] - t[0]) / (t[2] - t[0]) * ue;
    const double v0 = (t[3] - k[1]) / (t[3] - t[1]) * ve;
    const double v1 = (t[3] - k[3]) / (t[3] - t[1]) * ve;
    const double F = (k[0] - s[0]) / (s[2] - s[0]);
    const double E = (k[2] - s[0]) / (s[2] - s[0]);
    const double J = (k[1] - s[1]) / (s[3] - s[1]);
    const double I = (k[3] - s[1]) / (s[3] - s[1]);
    BindTile(i);
    glBegin(GL_TRIANGLE_STRIP);
    // The colour is GL state and remains current after the last vertex, so later drawing inherits
    // this opacity unless it sets its own.
    glColor4d(1, 1, 1, opacity);
    glTexCoord2d(u0, v0);
    glVertex3d(d * F, c * (1 - J), 0);
    glColor4d(1, 1, 1, opacity);
    glTexCoord2d(u1, v0);
    glVertex3d(d * E, e * (1 - J), 0);
    glColor4d(1, 1, 1, opacity);
    glTexCoord2d(u0, v1);
    glVertex3d(f * F, c * (1 - I), 0);
    glColor4d(1, 1, 1, opacity);
    glTexCoord2d(u1, v1);
    glVertex3d(f * E, e * (1 - I), 0);
    glEnd();
  }
}

namespace lgl_detail {
void ForcePowerOfTwoTextures(bool force) { gForcePowerOfTwo = force; }
}  // namespace lgl_detail

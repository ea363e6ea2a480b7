// An image as textures of an OpenGL context: one texture when it fits the
// driver's maximum texture size, a grid of tiles otherwise, and a
// power-of-two square copy when the driver refuses the exact size. Made per
// draw call and released after it, inside the context's frame.
#pragma once

#include "image/LImage.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

struct LGLContext;

struct LGLTextureTile {
  GLuint texture = 0;
  // The part of the texture that holds image pixels (below 1 when the image
  // was padded to a power-of-two square).
  double uExtent = 0;
  double vExtent = 0;
  uint32_t reserved = 0;
};

class LGLTexture {
 public:
  explicit LGLTexture(LGLContext* context);
  virtual ~LGLTexture();
  LGLTexture(const LGLTexture&) = delete;
  LGLTexture& operator=(const LGLTexture&) = delete;

  // Releases earlier textures and uploads a valid BGRA32 or BGR24 image as
  // one texture or as tiles. False, without touching GL, for other formats,
  // an invalid image or a context without a GL context; false with
  // everything released when an upload fails.
  bool Upload(LImage& image);
  // Deletes the textures and the framebuffer object, frees the tiles and
  // resets the header.
  virtual void Release();

  // Rectangles are (x0, y0, x1, y1). The source is in image units 0..1 with
  // y from the image's bottom edge; the destination is in GL coordinates.
  void DrawRect(const double* source, const double* destination);
  // Into the quadrilateral whose upper-left corner is (0, 0), upper-right
  // (f, 0), lower-left (0, c) and lower-right (d, e), every vertex coloured
  // (1, 1, 1, opacity).
  void DrawCorners(const double* source, double c, double d, double e, double f, double opacity);

  // Tiles no larger than side (0: the driver's maximum texture size); the
  // driver's maximum still applies.
  void SetMaxTileSize(int side);

  const LImageInfo& Info() const { return info_; }
  uint32_t TileCount() const { return tileCount_; }
  const LGLTextureTile* Tiles() const { return tiles_; }
  // Columns of the tile grid (1 for a single texture).
  int Columns() const { return columns_; }
  int Bands() const { return bands_; }

 private:
  // The tile's pixel rectangle in image units, y from the bottom.
  void TileRect(uint32_t index, double* rect) const;
  // The intersection of the source and the tile; false when it is empty.
  bool Clip(const double* source, const double* tile, double* k) const;
  void BindTile(uint32_t index);

  LGLContext* context_;
  LImageInfo info_;
  LGLTextureTile* tiles_ = nullptr;
  uint32_t tileCount_ = 0;
  GLuint framebuffer_ = 0;
  uint32_t framebufferWord0_ = 0;
  uint32_t framebufferWord1_ = 0;
  int columns_ = 0;
  int bands_ = 0;
  int maxSize_ = 0;
  // The tile side of the last upload.
  int tileSide_ = 0;
};

// Uploads a BGRA32 or BGR24 image into the bound 2-D texture; u and v get the
// share of the texture that holds the image. A refused size is retried as a
// power-of-two square holding the image in its top-left corner. An empty
// image uploads nothing and answers true with extents 1.
bool UploadTextureImage(LImage& image, double* u, double* v);
// The side of the square a refused width x height is padded to.
int GetPowerOfTwoSide(int width, int height);

namespace lgl_detail {
// Makes UploadTextureImage treat sizes that are not powers of two as refused,
// as drivers without such textures do.
void ForcePowerOfTwoTextures(bool force);
}  // namespace lgl_detail

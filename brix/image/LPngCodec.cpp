#include "image/LPngCodec.h"

#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageFile.h"

bool EncodePngImage(const LImage& image, LByteBlock* out) {
  // Encoding only reads the pixels; the front end takes images as it finds them.
  return SaveImageToMemoryAsPng(const_cast<LImage&>(image), out);
}

bool DecodePngImage(const void* data, size_t size, LImage* image) {
  return LoadImageFromMemory(L_IMAGE_MEMORY_PNG, image, data, size) != 0;
}

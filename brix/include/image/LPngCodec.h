// PNG encoding and decoding of images in memory (the project file keeps a
// composition's background image as PNG bytes), through the image file
// front end (image/LImageFile.h) with the default PNG settings.
#pragma once

#include <cstddef>

class LImage;
struct LByteBlock;

// The image as PNG bytes in out (whose previous data is freed); false when
// the image is invalid or cannot be encoded.
bool EncodePngImage(const LImage& image, LByteBlock* out);
// The PNG bytes decoded into image; false when they are no PNG.
bool DecodePngImage(const void* data, size_t size, LImage* image);

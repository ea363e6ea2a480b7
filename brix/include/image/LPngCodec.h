// PNG encoding and decoding of images in memory (the project file keeps a
// composition's background image as PNG bytes).
//
// Not yet built: the still-image file types and their codecs. Both calls
// report "not available" by returning false; nothing is encoded or decoded.
#pragma once

#include <cstddef>

class LImage;
struct LByteBlock;

// The image as PNG bytes in out; false: not available.
inline bool EncodePngImage(const LImage&, LByteBlock*) { return false; }
// The PNG bytes decoded into image; false: not available.
inline bool DecodePngImage(const void*, size_t, LImage*) { return false; }

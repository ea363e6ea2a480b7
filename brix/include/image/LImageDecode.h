// Decoding a picture file held in a stream (the pictures the program keeps
// as RCDATA resources among them) into an image.
//
// Not yet built: the still-image file readers. The call reports "not
// available" by answering L_FAILED; nothing is decoded and the image is left
// as it was.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// Reads the picture at the stream's position into image; L_DONE on success,
// L_CANCELLED when the check asked to stop, L_FAILED: not available.
inline LResult DecodeImageStream(LImage*, IStream*, uint32_t /*options*/, LCancelCheck&) { return L_FAILED; }

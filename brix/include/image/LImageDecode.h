// Decoding a picture file held in a stream (the pictures the program keeps
// as RCDATA resources among them) into an image, through the image file
// front end (image/LImageFile.h) with the type the file's first bytes show.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

// Reads the picture from the stream's position to its end into image:
// L_DONE, L_CANCELLED when the check asked to stop, L_FAILED for bytes of
// no type the front end reads (the check gets the front end's message).
// No options are defined yet: pass 0.
LResult DecodeImageStream(LImage* image, IStream* stream, uint32_t options, LCancelCheck& cancel);

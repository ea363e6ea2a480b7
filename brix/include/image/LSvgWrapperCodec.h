// SVG files written from a picture without tracing it: the picture as PNG
// bytes in base64, embedded in one image element that covers an SVG canvas
// of the picture's size (EncodeSvgImage, image/LImageHandlers.h, runs the
// two steps below).
#pragma once

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;
class LStringA;

// The image as PNG (the front end's PNG encoder, default settings) in base64
// on one line. L_FAILED when the PNG cannot be made: a picture that cannot be
// embedded makes no SVG file. Progress 1.0 when done.
LResult EncodePngForSvg(LImage& image, LCancelCheck& cancel, LStringA* base64);
// Writes the SVG document around the base64 text in one piece (CR LF line
// ends). An empty text or a short write fails; a cancel before the write
// writes nothing.
LResult WriteSvgWrapper(LImage& image, const LStringA& base64, IStream* sink, LCancelCheck& cancel);

// The per-format handlers behind the image file front end (image/LImageFile.h).
// Each takes its job and the cancel check of the running task, sets the
// status text "Decoding %s image" or "Encoding %s image", runs the codec
// over the job's stream (memory or file: one handler serves both) and
// answers L_DONE, L_CANCELLED or L_FAILED without an error text of its own.
#pragma once

#include "gen/LResult.h"
#include "image/LImageFile.h"

using LImageDecodeHandler = LResult (*)(LImageDecodeJob& job, LCancelCheck& cancel);
using LImageEncodeHandler = LResult (*)(LImageEncodeJob& job, LCancelCheck& cancel);

// The handlers of a type; null where the type has none here.
LImageDecodeHandler GetImageDecodeHandler(int type);
LImageEncodeHandler GetImageEncodeHandler(int type);

// GDI+ formats: JPEG, PNG and TIFF read with all pages, the resolution from
// the codec's dpi (JPEG, TIFF) or the PNG pixel-per-unit properties.
LResult DecodeJpegImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult DecodePngImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult DecodeTiffImage(LImageDecodeJob& job, LCancelCheck& cancel);
// JPEG takes the address of JPEGQuality, PNG the PNG slice (LPngSettings:
// palette size, keep alpha, background; null for the defaults), TIFF none.
LResult EncodeJpegImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult EncodePngImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult EncodeTiffImage(LImageEncodeJob& job, LCancelCheck& cancel);

// SVG is written, never read, here: the picture as a PNG embedded in base64
// in one image element covering an SVG canvas of the image's size. No status
// text of its own.
LResult EncodeSvgImage(LImageEncodeJob& job, LCancelCheck& cancel);

LResult DecodeBmpImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeBmpImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodeGifImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeGifImage(LImageEncodeJob& job, LCancelCheck& cancel);

// The small raster formats, each in its own codec file (image/LPcxCodec.h,
// LPsdCodec.h, LRasCodec.h, LTgaCodec.h, LWbmpCodec.h, LPnmCodec.h). The PNM
// encoder takes the address of PNMType; PNMBinThreshold follows it.
LResult DecodePcxImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodePcxImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodePsdImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodePsdImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodeRasImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeRasImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodeTgaImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeTgaImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodeWbmpImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeWbmpImage(LImageEncodeJob& job, LCancelCheck& cancel);
LResult DecodePnmImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodePnmImage(LImageEncodeJob& job, LCancelCheck& cancel);

// WebP through the programs of the "winwebp" component (dwebp.exe and
// cwebp.exe beside the component's path) and a PNG in a working folder of
// its own, which is always removed. A program that fails (a non-zero exit
// code) or leaves no output fails the handler. The encoder takes the
// address of the reserved WebP word; WebPQuality follows it.
LResult DecodeWebpImage(LImageDecodeJob& job, LCancelCheck& cancel);
LResult EncodeWebpImage(LImageEncodeJob& job, LCancelCheck& cancel);

// What the first bytes of a WebP file say: the canvas size, alpha and
// whether the picture is lossless.
struct LWebpHeader {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  bool lossless = false;
};
// Reads the RIFF header and the first chunk (VP8, VP8L or VP8X) from head
// (the file's first headSize bytes; 30 are enough) of a file of fileSize
// bytes. False for anything else, a file cut short of its RIFF size, an
// animation, or a side of 0 or above 16,383 pixels; the WebP decoder checks
// this before it runs a program on the file.
bool ReadWebpHeader(const void* head, size_t headSize, uint64_t fileSize, LWebpHeader* header);

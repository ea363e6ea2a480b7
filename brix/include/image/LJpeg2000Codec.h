// JPEG 2000 files (the JP2 file format; bare code streams are refused)
// through the OpenJPEG library of the install-on-demand component
// "openjpeg3", bound by name for the length of one handler call. The
// handlers follow image/LImageHandlers.h: the job's stream, the cancel check,
// L_DONE, L_CANCELLED or L_FAILED.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "image/LImageFile.h"

struct IStream;

LResult DecodeJpeg2000Image(LImageDecodeJob& job, LCancelCheck& cancel);
// Settings: the address of JPEG2000Mode (0 lossless, 1 lossy at the PSNR
// JPEG2000Quality asks for; JPEG2000Quality follows it); null for mode 1 at
// quality 90.
LResult EncodeJpeg2000Image(LImageEncodeJob& job, LCancelCheck& cancel);

// The colour box of a JP2 file: the top-level boxes from byte 12
// to "jp2h", inside it "colr". The method byte (1 enumerated, 2 ICC), and
// for an ICC profile its data colour space ("GRAY", "RGB ", "YCbr", ... as a
// big-endian word). Both put the stream back where it was; false when the
// box (or the profile's "acsp" signature) is not there.
bool ReadJp2ColourMethod(IStream* stream, uint8_t* method);
bool ReadJp2IccColourSpace(IStream* stream, uint32_t* colourSpace);

// One sample of a component of the given precision (1..31 bits, signed or
// not) as an 8-bit value: the component's range mapped onto 0..255 with
// rounding, values outside the range clamped.
uint8_t ScaleJ2kSample(int32_t sample, uint32_t precision, bool isSigned);
// One sYCC sample triple to red, green, blue (each clamped to 0..255).
void ConvertYccToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* red, uint8_t* green, uint8_t* blue);
// The resolution count the encoder asks for: lowered from the library's
// default by one while it is above 1 and the smaller side is below 2^count.
int CountJ2kResolutions(int width, int height, int defaultCount);
// The PSNR a lossy save asks for: 20 + 0.2 x quality dB.
float GetJ2kDistortionRatio(int32_t quality);
// The progress an OpenJPEG message carries: "Progress parts: N" sets the
// part count, "Progress: K" the current part; true when the message was
// one of the two.
bool ReadOpenJpegProgress(const char* message, uint32_t* parts, uint32_t* current);

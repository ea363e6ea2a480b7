/*
 * Saves video frames as numbered picture files and holds helpers for exporting: a source that
 * repeats one still picture, adapters placed in front of a sink, temporary paths and little-endian
 * writes. The picture type picks both the file extension and the pixel format the sink asks for,
 * through one table. A frame goes from WriteFrame through GetNextPath to SaveFrame, which gives
 * PNG and JPEG their own encoder settings and hands other types to the general saver. If the
 * constructor fails it sets status_, and WriteFrame then refuses frames.
 */
#include "media/LImageSequenceSink.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"
#include "media/LFrameSinkNodes.h"

namespace {

struct ImageSequenceType {
  const wchar_t* extension;
  int32_t pixelFormat;
};

const ImageSequenceType kTypes[] = {
    {L".jpg", L_PIXEL_FORMAT_BGRA32}, {L".png", L_PIXEL_FORMAT_BGR24},  {L".jp2", L_PIXEL_FORMAT_BGR24},
    {L".gif", L_PIXEL_FORMAT_BGR24},  {L".tiff", L_PIXEL_FORMAT_BGR24}, {L".png", L_PIXEL_FORMAT_BGRA32},
};

// A number outside 0 to 5 gets the .jpg row, which agrees with SaveFrame falling back to JPEG for
// the same numbers.
const ImageSequenceType& TypeOf(int32_t type) { return type >= 0 && type <= 5 ? kTypes[type] : kTypes[0]; }

bool IsPngType(int32_t type) { return type == L_IMAGE_SEQUENCE_PNG || type == L_IMAGE_SEQUENCE_PNG_ALPHA; }

bool SaveWithSettings(LImage& image, const wchar_t* path, const LImageEncoderSettings& settings) {
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path, &settings, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE;
}

}  // namespace

const wchar_t* GetImageSequenceExtension(int32_t type) { return TypeOf(type).extension; }

int32_t GetImageSequencePixelFormat(int32_t type) { return TypeOf(type).pixelFormat; }

LImageSequenceSink::LImageSequenceSink(const LVideoFormat& format, const wchar_t* folder, int32_t imageType,
                                       int32_t quality)
    : imageType_(imageType),
      quality_(quality < 0     ? 0
               : quality > 100 ? 100
                               : quality) {
  format_ = format;
  LImageInfo& info = format_.frameFormat;
  info.SetFormat(GetImageSequencePixelFormat(imageType), info.width, info.height);
  // The folder is kept as it is and the number added when a name is made:
  // a "%" in a folder name is never read as a format.
  if (!folder || !*folder || wcslen(folder) + 12 >= MAX_PATH) {
    // The 12 units are room for a separator, six digits and the longest extension, ".tiff" (1 + 6
    // + 5). A folder of 247 units gives a path of 259, which fills MAX_PATH (260) with its ending
    // zero.
    status_ = L_SOURCE_UPSTREAM_FAILED;
    return;
  }
  wcscpy(pattern_, folder);
  CreateFolderTree(folder);
  if (!IsFolderWritable(folder)) status_ = L_SOURCE_UPSTREAM_FAILED;
}

void LImageSequenceSink::GetNextPath(wchar_t* path260) const {
  wchar_t name[32];
  // Zeros pad the number to six digits, so 12 becomes "000012" and names sorted as text stay in
  // frame order.
  swprintf(name, 32, L"%.6d", counter_);
  JoinPathWithSuffix(path260, pattern_, name, GetImageSequenceExtension(imageType_));
}

// The quality matters for PNG and JPEG only; the other types are saved without it.
bool LImageSequenceSink::SaveFrame(LImage& image, const wchar_t* path) {
  if (IsPngType(imageType_)) return SavePngFrame(image, path, quality_);
  const int32_t type = imageType_ >= 0 && imageType_ <= 5 ? imageType_ : L_IMAGE_SEQUENCE_JPEG;
  if (type == L_IMAGE_SEQUENCE_JPEG) {
    LImageEncoderSettings settings;
    settings.JPEGQuality = quality_;
    return SaveFrameWithSettings(image, path, settings);
  }
  return LImage::SaveFile(image, path);
}

bool LImageSequenceSink::WriteFrame(LCancelCheck*, LVideoFrame* frame) {
  if (HasFailed() || !frame || !frame->image.IsValid()) return false;
  wchar_t path[MAX_PATH];
  GetNextPath(path);
  // A frame that was not saved keeps its number: the failure ends the
  // export, and a sequence with a missing file would look complete.
  if (!SaveFrame(frame->image, path)) return false;
  ++counter_;
  lastFrameTime_ = frame->time;
  length_ = frame->time;
  return true;
}

// A frame that is not RGB is first converted to BGR24 in a temporary image, so the caller's frame
// keeps its format.
bool SaveFrameWithSettings(LImage& image, const wchar_t* path, const LImageEncoderSettings& settings) {
  if (IsRgbPixelFormat(image.format)) return SaveWithSettings(image, path, settings);
  LImage converted;
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGR24, image.width, image.height);
  converted.SetInfo(info);
  if (!ConvertImage(image, converted)) return false;
  return SaveWithSettings(converted, path, settings);
}

bool SavePngFrame(LImage& image, const wchar_t* path, int32_t quality) {
  LImageEncoderSettings settings;
  // For PNG the quality is a choice of palette, not a scale: exactly 30, 50 and 70 give 2, 16 and
  // 256 colours. Another value, such as 60, sets the palette size to 0.
  settings.pngPaletteSize = quality == 30 ? 2 : quality == 50 ? 16 : quality == 70 ? 256 : 0;
  if (image.format == L_PIXEL_FORMAT_BGRA32) {
    // Alpha is kept only for BGRA32 input; other formats take the path below, without this
    // setting.
    settings.pngKeepAlpha = 1;
    LImage copy;
    if (!copy.Assign(image)) return false;
    return SaveWithSettings(copy, path, settings);
  }
  return SaveFrameWithSettings(image, path, settings);
}

void GetExportDefaultFolder(wchar_t* folder260) { ReadSetting(L"ExportDialog", L"DefaultFolder", L"", folder260); }

LTimedStillImageSource::LTimedStillImageSource(int32_t lengthMs, double fps, const LImage& image) {
  // GetFrame divides by this rate, so a zero or negative one is replaced by 30.
  format_.frameRate = fps > 0 ? fps : 30.0;
  format_.nominalRate = format_.frameRate;
  length_ = lengthMs;
  if (!image.IsValid() || !image_.Assign(image)) {
    SetStatus(L_SOURCE_UPSTREAM_FAILED);
    return;
  }
  format_.frameFormat = image_.Info();
}

bool LTimedStillImageSource::GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) {
  if (HasFailed() || !frame) return false;
  // Each time is computed from the index, not added to the last one, so rounding never builds up:
  // at 30 fps the times go 0, 33, 67, 100. With a length of 1000 ms, index 30 falls on 1000 and
  // ends the stream after 30 frames.
  const int64_t time = std::llround(double(index_) * 1000.0 / format_.frameRate);
  if (time >= length_) return false;
  if (!frame->image.Assign(image_)) return false;
  frame->time = int32_t(time);
  frame->aux = 0;
  ++index_;
  return true;
}

bool LTimedStillImageSource::Seek(int32_t ms) {
  // The fraction is cut off: 50 ms at 30 fps gives 1.5 and so index 1, the frame that starts at 33
  // ms.
  index_ = int64_t(double(ms) * format_.frameRate * 0.001);
  return true;
}

// The chain is built from the writer towards the caller, each adapter wrapping the sink made so
// far. A sink that is not good is returned as it came.
LVideoSinkRef AdaptVideoSink(const LVideoSinkRef& sink, const LImageInfo& frameFormat) {
  LVideoSinkRef adapted = sink;
  if (!adapted.IsGood()) return adapted;
  const LImageInfo& target = adapted->GetFormat().frameFormat;
  // Frames of another size are stretched to the writer's; the scaler takes
  // RGB frames, so the pixel conversion sits in front of it.
  if (frameFormat.width > 0 && frameFormat.height > 0 &&
      (frameFormat.width != target.width || frameFormat.height != target.height))
    adapted = CreateScaleSink(adapted, frameFormat.width, frameFormat.height);
  // The format is read again from the front of the chain, which may now be the scaler. A negative
  // format asks for no conversion.
  if (adapted.IsGood() && frameFormat.format >= 0 && frameFormat.format != adapted->GetFormat().frameFormat.format)
    adapted = CreateFormatConverterSink(adapted, frameFormat.format);
  return adapted;
}

// Only a timeout gives false; true does not tell which handle ended the wait.
bool WaitForEither(HANDLE handle, HANDLE other, DWORD ms) {
  const HANDLE handles[2] = {handle, other};
  return WaitForMultipleObjects(2, handles, FALSE, ms) != WAIT_TIMEOUT;
}

bool MakeTempFilePath(wchar_t* path260, const wchar_t* suffix) {
  wchar_t folder[MAX_PATH];
  GetLongTempFolder(folder);
  return folder[0] && MakeUniqueFilePath(folder, path260, suffix ? suffix : L"");
}

// The low byte goes first whatever the machine's order: 0x1234 is written as 34 12. A short write
// counts as a failure.
bool WriteU16LE(uint16_t value, HANDLE file) {
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  DWORD written = 0;
  return WriteFile(file, bytes, 2, &written, nullptr) && written == 2;
}

bool WriteU32LE(uint32_t value, HANDLE file) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  DWORD written = 0;
  return WriteFile(file, bytes, 4, &written, nullptr) && written == 4;
}

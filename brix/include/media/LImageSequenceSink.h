// Image sequences: a video sink that writes every frame as a numbered still
// image into a folder (000000.jpg, 000001.jpg, ...), the opposite frame
// source that shows one image for a given length, and small helpers of the
// export code.
#pragma once

#include <windows.h>

#include <cstdint>

#include "image/LImageFile.h"
#include "media/LFrameSource.h"
#include "media/LVideoSink.h"

// Image types of the export settings' ImageSequence_Format.
enum : int32_t {
  L_IMAGE_SEQUENCE_JPEG = 0,  // also every value above 5
  L_IMAGE_SEQUENCE_PNG = 1,
  L_IMAGE_SEQUENCE_JPEG2000 = 2,
  L_IMAGE_SEQUENCE_GIF = 3,
  L_IMAGE_SEQUENCE_TIFF = 4,
  L_IMAGE_SEQUENCE_PNG_ALPHA = 5,
};

// The extension (with its dot) and the pixel format the frames are asked in.
const wchar_t* GetImageSequenceExtension(int32_t type);
int32_t GetImageSequencePixelFormat(int32_t type);

class LImageSequenceSink : public LVideoSink {
 public:
  // Creates the folder tree; status 2 when the folder cannot be written.
  // quality is 0 to 100 (JPEG quality, PNG palette choice).
  LImageSequenceSink(const LVideoFormat& format, const wchar_t* folder, int32_t imageType, int32_t quality = 100);

  // Saves the frame as the next numbered file. A failed save fails the
  // frame and leaves the counter where it was: the sequence has no gap, and
  // the job that wrote it fails.
  bool WriteFrame(LCancelCheck* cancel, LVideoFrame* frame) override;

  // The path the next frame goes to.
  void GetNextPath(wchar_t* path260) const;
  int32_t GetCounter() const { return counter_; }

 protected:
  // The save of one frame; tests replace it (a full disk).
  virtual bool SaveFrame(LImage& image, const wchar_t* path);

 private:
  wchar_t pattern_[MAX_PATH] = {};
  int32_t counter_ = 0;
  int32_t imageType_ = 0;
  int32_t quality_ = 100;
};

// Saves by the path's extension with the settings; RGB images (formats 0
// to 6) directly, others after conversion to BGR24.
bool SaveFrameWithSettings(LImage& image, const wchar_t* path, const LImageEncoderSettings& settings);
// Saves a PNG: a palette of 2 colours for quality 30, 16 for 50, 256 for 70,
// full colour otherwise; BGRA32 keeps its alpha.
bool SavePngFrame(LImage& image, const wchar_t* path, int32_t quality);
// "DefaultFolder" of the settings section "ExportDialog" (empty by
// default), at most 260 units.
void GetExportDefaultFolder(wchar_t* folder260);

// One image shown for a length: frames at index x 1000 / fps ms (rounded)
// until the length.
class LTimedStillImageSource : public LFrameSource {
 public:
  // fps 0 becomes 30; an unusable image gives status 2.
  LTimedStillImageSource(int32_t lengthMs, double fps, const LImage& image);

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;

 private:
  LImage image_;
  int64_t index_ = 0;
};

// Wraps a sink in the sink-side adapters (pixel aspect, size, pixel format)
// so that it accepts frames of the given header.
LVideoSinkRef AdaptVideoSink(const LVideoSinkRef& sink, const LImageInfo& frameFormat);

// True unless both handles stay unsignalled for ms.
bool WaitForEither(HANDLE handle, HANDLE other, DWORD ms);
// A unique name with the suffix (its own dot) in the temporary folder.
bool MakeTempFilePath(wchar_t* path260, const wchar_t* suffix);
// 2 or 4 bytes, little-endian, to the file handle; false on a short write.
bool WriteU16LE(uint16_t value, HANDLE file);
bool WriteU32LE(uint32_t value, HANDLE file);

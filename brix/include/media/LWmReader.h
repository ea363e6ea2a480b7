// Windows Media input: ASF, WMV and WMA files through the Windows Media
// Format runtime's sync reader (wmvcore.dll, loaded by name), as a frame
// source for the first video output and a sample stream for the first audio
// output; both share one reader.
//
// When the runtime is absent, or the file does not open, nothing opens (null
// handles) and the video dispatch goes on to its other back ends. Protected
// content and missing codecs are told through flags.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

struct IWMSyncReader;
class LWmReaderRef;

constexpr bool L_WM_READER_STAND_IN = false;

// The reader over one file. Reference counted: each video source and audio
// stream made from it holds one count; the last release closes the file.
class LWmReader {
 public:
  // Video source of the first video output: the null source when there is
  // none or the reader failed.
  LFrameSourceRef CreateVideoSource();
  // Sample stream of the first audio output: the null stream when there is
  // none or the reader failed.
  LSampleStreamRef CreateAudioStream(LCancelCheck* cancel);

  bool HasFailed() const { return failed_; }
  bool IsProtected() const { return protected_; }
  bool IsCodecMissing() const { return codecMissing_; }
  int32_t VideoOutput() const { return videoOutput_; }
  int32_t AudioOutput() const { return audioOutput_; }
  IWMSyncReader* SyncReader() const { return reader_; }

  void AddReference() { references_.fetch_add(1); }
  void Release();

  LWmReader(const LWmReader&) = delete;
  LWmReader& operator=(const LWmReader&) = delete;

 private:
  friend class LWmReaderRef;
  friend LWmReaderRef CreateWmSyncReader(const wchar_t* path);
  LWmReader() = default;
  ~LWmReader();
  // Selects the output's format; false (and the failed flags) when not.
  bool PrepareOutput(int32_t output, bool video);

  void* module_ = nullptr;  // HMODULE of wmvcore.dll
  IWMSyncReader* reader_ = nullptr;
  bool comInitialised_ = false;
  int32_t videoOutput_ = -1;
  int32_t audioOutput_ = -1;
  bool failed_ = true;
  bool protected_ = false;
  bool codecMissing_ = false;
  std::atomic<int32_t> references_{0};

  friend class LWmStream;
};

// A handle on a reader; may be empty.
class LWmReaderRef {
 public:
  LWmReaderRef() = default;
  explicit LWmReaderRef(LWmReader* reader) : reader_(reader) {
    if (reader_) reader_->AddReference();
  }
  LWmReaderRef(const LWmReaderRef& other) : LWmReaderRef(other.reader_) {}
  LWmReaderRef& operator=(const LWmReaderRef& other);
  ~LWmReaderRef() { Reset(); }
  void Reset();
  LWmReader* Get() const { return reader_; }
  LWmReader* operator->() const { return reader_; }
  explicit operator bool() const { return reader_ != nullptr; }

 private:
  LWmReader* reader_ = nullptr;
};

// Opens path with the runtime's sync reader. Null only when the runtime
// itself is missing; otherwise check HasFailed, IsProtected, IsCodecMissing.
LWmReaderRef CreateWmSyncReader(const wchar_t* path);

// 0x90000 or 0x80000 when the runtime makes profiles of that version, else 0.
uint32_t GetWindowsMediaVersion();

// isProtected is set when the content is protected (DRM), codecMissing when
// the runtime lacks the audio or video codec. When the video failed and the
// audio is bad, both handles are reset.
void OpenWithWindowsMedia(const wchar_t* path, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected,
                          bool* codecMissing);
// The sound alone; the null stream when it does not open.
LSampleStreamRef OpenWindowsMediaAudio(const wchar_t* path, bool* isProtected);

// Pixel aspect of a video output: the stream's AspectRatioX/Y attributes
// (reduced) replace a square pixel aspect when both are set.
void WmApplyAspectAttributes(uint32_t aspectX, uint32_t aspectY, int32_t* pixelAspectX, int32_t* pixelAspectY);

// Windows Media output (WMV and ASF files through the Windows Media Format
// runtime, wmvcore.dll loaded by name): a writer that owns the runtime's
// writer, its file sink and a version-9 profile, with a video sink and a
// sample sink that each add a stream; the audio codecs and formats the
// runtime offers (LWmCodecInfo).
//
// Without the runtime the writer has no profile and both sinks are null;
// OpenWmWriter then reports that Windows Media output is not available.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/LSampleStream.h"
#include "media/LVideoSink.h"

class LCancelCheck;
class LVideoOutputSettings;
struct IWMCodecInfo3;
struct IWMStreamConfig;

extern const wchar_t kWmWriterNotAvailable[];  // "Windows Media output is not available."

// True while the writer over the runtime is missing; false once built.
constexpr bool L_WM_WRITER_STAND_IN = false;

// Opens a Windows Media writer for path with a video stream of the format
// and, with sampleRate and channels not 0, an audio stream. False with the
// sinks reset (bad) and the reason told to progress.
bool OpenWmWriter(LCancelCheck& progress, const wchar_t* path, const LVideoOutputSettings& settings,
                  const LVideoFormat& format, int32_t sampleRate, int32_t channels, LVideoSinkRef* videoSink,
                  LSampleSinkRef* audioSink);

class LWmWriterState;  // the runtime's objects (private to the writer)

// The writer of one file. Reference counted through LWmWriterRef.
class LWmWriter {
 public:
  LWmWriter(const wchar_t* path, bool liveSource);
  ~LWmWriter();
  bool IsProfileReady() const;
  bool HasStarted() const;
  // True once the runtime told a file-open or file-write error.
  bool HasStatusFailure() const;
  LWmWriterState* State() const { return state_; }

  LWmWriter(const LWmWriter&) = delete;
  LWmWriter& operator=(const LWmWriter&) = delete;

 private:
  LWmWriterState* state_ = nullptr;
};

// Creates the video stream: codecSubtype is the FourCC "WMV2", "WMV3" or
// "MSS2"; bitRate in bit/s, quality 0..100. A null sink with status 2 when
// the profile is not ready, writing has started, a video sink exists or the
// runtime refuses the stream.
LVideoSinkRef CreateWmVideoSink(LWmWriter* writer, uint32_t codecSubtype, const LVideoFormat& videoFormat,
                                int32_t bitRate, int32_t quality);
// Creates the audio stream of codec codecIndex, format formatIndex of the
// runtime's audio codecs. The null sink (status bit 0) when not possible.
LSampleSinkRef CreateWmAudioSink(LWmWriter* writer, int32_t rate, int32_t channels, int32_t codecIndex,
                                 int32_t formatIndex);
// Sets the profile, the inputs and begins writing; false when any fails.
bool StartWmWriting(LWmWriter* writer);

// The runtime's codecs of one major type (audio here).
class LWmCodecInfo {
 public:
  // Audio codecs of the runtime; empty (count 0) without it.
  LWmCodecInfo();
  // Over a given codec information interface (takes a reference).
  explicit LWmCodecInfo(IWMCodecInfo3* info);
  ~LWmCodecInfo();
  LWmCodecInfo(const LWmCodecInfo&) = delete;
  LWmCodecInfo& operator=(const LWmCodecInfo&) = delete;

  int32_t CodecCount() const;
  int32_t FormatCount(int32_t codec) const;
  // Stream configuration of codec, format (a new reference; null if none).
  IWMStreamConfig* StreamConfig(int32_t codec, int32_t format) const;
  std::wstring CodecName(int32_t codec) const;
  // The wave format tag of the codec's format 0 (0 when unknown).
  uint32_t CodecSubtype(int32_t codec) const;
  // The first codec of that format tag; -1 when none.
  int32_t FindCodec(uint32_t subtype) const;
  // A format of the codec whose bit rate lies within 24 bit/s of bitRate with
  // that rate and channel count: true with its index; else false with the
  // codec's last format index.
  bool FindFormat(int32_t codec, int32_t bitRate, int32_t rate, int32_t channels, int32_t* format) const;
  bool FormatInfo(int32_t codec, int32_t format, int32_t* rate, int32_t* channels, int32_t* bitRate) const;

 private:
  IWMCodecInfo3* info_ = nullptr;
};

// The first WMA version 2 or WMA 9 Professional codec and its format at
// 44,100 Hz, 2 channels, 128,000 bit/s; both 0 when none.
void ChooseDefaultWmAudioFormat(const LWmCodecInfo& codecs, int32_t* codecIndex, int32_t* formatIndex);
void ChooseDefaultWmAudioFormat(int32_t* codecIndex, int32_t* formatIndex);

// The video stream's layout: frame size rounded up to even numbers, pixel
// formats 9 and 10 declared as 8, RGB565 as BGRA32 for the screen codec, and
// the bits per pixel of the declared input (0 when the format is refused).
struct LWmVideoLayout {
  LVideoFormat format;
  int32_t bitsPerPixel = 0;
  bool screenCodec = false;
};
LWmVideoLayout MakeWmVideoLayout(uint32_t codecSubtype, const LVideoFormat& format);
// True for the FourCCs WMV2, WMV3 and MSS2.
bool IsWmVideoCodec(uint32_t codecSubtype);
// Buffer window of a video stream of that bit rate, in ms.
int32_t WmBufferWindowMs(int32_t bitRate);
// The bit rate of a WMA 9 Professional format for a sink with fewer channels.
int32_t WmScaledBitRate(int32_t bitRate, int32_t formatChannels, int32_t sinkChannels);

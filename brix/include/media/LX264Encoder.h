// H.264 through the install-on-demand encoder program "x264enc5", run as a
// child process: pictures are copied into a shared window (a temporary file
// both processes map), and the pipes carry the small commands and replies of
// media/LX264Protocol.h. The program answers one command before the next is
// sent; the encoder is used by one thread at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "gen/LProcess.h"
#include "image/LImage.h"
#include "media/LContainerWriter.h"
#include "media/LVideoOutputSettings.h"
#include "media/LX264Protocol.h"

// What the encoder takes from the codec settings: the H.264 quality group.
struct LX264Settings {
  bool useQualityScale = true;
  int32_t qualityIndex = 3;  // 0 very low .. 4 high; others count as 3
  int32_t bitRate = 1024;    // kbit/s, used without the quality scale
};
// The video quality group of a codec record.
LX264Settings X264SettingsFromCodec(const LCodecSettings& codec);

// The constant-quality value of a quality index, as the output settings
// give it for H.264: 50, 37, 28, 23, 17 for indexes 0 to 4 (any other
// index counts as 3).
int32_t X264QualityValue(int32_t qualityIndex);

// The program's end as the encoder sees it. The real one is a piped child
// process; tests give one that records what it is sent and answers from a
// script.
class LX264Channel {
 public:
  virtual ~LX264Channel() = default;
  virtual bool Start(const wchar_t* commandLine, DWORD inputPipeSize, DWORD outputPipeSize) = 0;
  virtual bool Write(const void* data, DWORD n) = 0;
  // False when the output ends before n bytes arrived.
  virtual bool ReadExact(void* buffer, DWORD n) = 0;
  virtual bool IsRunning() = 0;
};

// The channel over a real child process.
class LX264ProcessChannel : public LX264Channel {
 public:
  bool Start(const wchar_t* commandLine, DWORD inputPipeSize, DWORD outputPipeSize) override;
  bool Write(const void* data, DWORD n) override;
  bool ReadExact(void* buffer, DWORD n) override;
  bool IsRunning() override;

 private:
  LPipedProcess process_;
};

// The program's file: the component "x264enc5" is either the program itself
// or a folder holding "x264enc5.exe". False and "" when it is not installed.
bool FindX264Program(wchar_t path[MAX_PATH]);
// The program's command line: its path in double quotes and nothing else. A
// path that cannot be quoted as one argument (a quote character, a closing
// backslash) or that does not fit is refused: false and "".
bool BuildX264CommandLine(const wchar_t* programPath, wchar_t* commandLine, size_t units);

class LX264Encoder : public LVideoEncoder {
 public:
  // Starts "x264enc5" for frames of frameFormat (I420, even width and
  // height). On any failure the encoder stays failed and every call answers
  // false. The AVI path passes (threads, 0, 0, 0, 0), the MP4 and muxer
  // paths (threads, flag, 0, profile, 0), the Blu-ray path (threads, flag,
  // 1, 77, 1).
  LX264Encoder(const LImageInfo& frameFormat, const LCodecSettings& settings, int32_t threads, uint8_t settingsFlag,
               uint8_t bluRay, int32_t profile, uint8_t bluRay2);
  LX264Encoder(const LImageInfo& frameFormat, const LX264Settings& settings, int32_t threads, uint8_t settingsFlag,
               uint8_t bluRay, int32_t profile, uint8_t bluRay2);
  // The same over the given channel (taken over) and program path.
  LX264Encoder(LX264Channel* channel, const wchar_t* programPath, const LImageInfo& frameFormat,
               const LX264Settings& settings, int32_t threads, uint8_t settingsFlag, uint8_t bluRay, int32_t profile,
               uint8_t bluRay2);
  // Closes the program when it had started, deletes the window's file.
  ~LX264Encoder() override;
  LX264Encoder(const LX264Encoder&) = delete;
  LX264Encoder& operator=(const LX264Encoder&) = delete;

  // False when failed, when the program is gone, when the picture is not
  // valid I420 of the started size, or when a packet still waits to be
  // taken. A frame not later than the last one encoded is skipped (true).
  bool EncodeFrame(LVideoFrame* frame) override;
  // True; from now on GetPacket drains the pictures the program holds back.
  bool HasPending() override;
  // The waiting packet (time base 1/1000), which points into the window
  // until the next call; false when none.
  bool GetPacket(LEncodedPacket* packet) override;

  bool HasFailed() const override { return failed_; }
  // SPS and PPS (Annex B) as the program gave them at the start.
  const uint8_t* GetCodecPrivateData() const { return config_; }
  uint32_t GetCodecPrivateSize() const { return configSize_; }
  // The shared window: twice the data size of one picture. Every packet's
  // data lies inside it.
  uint64_t GetWindowSize() const { return window_.Size(); }
  const uint8_t* GetWindow() const { return static_cast<const uint8_t*>(window_.View()); }

 private:
  void Start(const wchar_t* programPath, const LImageInfo& frameFormat, const LX264Settings& settings,
             int32_t threads, uint8_t settingsFlag, uint8_t bluRay, int32_t profile, uint8_t bluRay2);
  // Sends a command and reads its picture reply; any fault fails the encoder.
  bool Exchange(const uint8_t* command, size_t size, LX264PictureReply* reply);
  bool Fail();

  LX264Channel* channel_ = nullptr;
  LSharedMemoryFile window_;
  LImageInfo format_;
  bool failed_ = true;
  bool started_ = false;
  bool flushing_ = false;
  bool waiting_ = false;
  LX264PictureReply reply_;
  uint8_t* waitingData_ = nullptr;
  uint8_t* config_ = nullptr;
  uint32_t configSize_ = 0;
  int64_t lastTime_ = INT64_MIN;
};

// MP3 files: the "mp3el" encoder program, run as a child process that reads
// raw 16-bit samples on its standard input (audio/LProcessStdinSink.h) and
// writes the file, and the user's MP3 settings (section "MP3Encoder").
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

extern const wchar_t kMp3SettingsSection[];  // "MP3Encoder"

enum : uint8_t {
  L_MP3_MODE_STEREO = 0,
  L_MP3_MODE_JOINT = 1,
  L_MP3_MODE_FORCED = 2,
  L_MP3_MODE_MONO = 3,
  L_MP3_MODE_AUTO = 4,
};
// "BitRateControlMethod" 2: average bit rate.
constexpr uint8_t L_MP3_CONTROL_ABR = 2;

struct LMp3Settings {
  bool constantBitRate = true;   // "ConstantBitRate"
  uint16_t cbrBitRate = 224;     // "CBRBitRate", kbit/s
  bool highQuality = true;       // "HighQuality"
  uint16_t vbrMinBitRate = 32;   // "VBRMinBitRate"
  uint16_t vbrMaxBitRate = 320;  // "VBRMaxBitRate"
  uint8_t vbrQuality = 3;        // "VBRQuality", 0..9
  bool errorProtection = false;  // "ErrorProtection"
  uint8_t channelMode = L_MP3_MODE_AUTO;  // "ChannelMode"
  uint8_t quality = 3;                     // "Quality"
  uint8_t bitRateControl = 1;              // "BitRateControlMethod"
  uint8_t lowpass = 0;                     // "Lowpass"
  uint16_t abrBitRate = 224;               // "ABRBitRate"

  // Reads the section (missing values keep their defaults) and raises a VBR
  // minimum below 32 to 32 when the maximum is above 160. Stores nothing.
  void Load();
  void Save() const;
  // The largest and smallest bit rate the mode may use (CBR: the CBR rate
  // for both; otherwise the VBR maximum and minimum).
  int HighestBitRate() const { return constantBitRate ? cbrBitRate : vbrMaxBitRate; }
  int LowestBitRate() const { return constantBitRate ? cbrBitRate : vbrMinBitRate; }
};

// The MP3-legal sample rate the encoder is run at for a source rate.
int32_t ChooseMp3SampleRate(int32_t rate, const LMp3Settings& settings);
// The channels the encoder writes for a source's channels: at most 2, and 1
// when the lowest bit rate is below 24 kbit/s.
int ChooseMp3Channels(int channels, const LMp3Settings& settings);

// The command line of "mp3el" for a sink at rate and channels (as chosen
// above) of a source with sourceChannels, writing outputPath. Every path is
// quoted so that no file name can add an argument; false when the line does
// not fit or the program path holds a double quote.
bool BuildMp3FileCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, const LMp3Settings& settings,
                         int32_t rate, int channels, const wchar_t* outputPath);

// The sink that feeds "mp3el". Status bit 0 when the component is missing,
// the program cannot start or the output cannot be written.
class LMp3EncoderSink : public LSampleSink {
 public:
  LMp3EncoderSink(int32_t rate, const wchar_t* path, const LMp3Settings& settings, int channels);
  // Lets the program finish and moves a temporary output to its real path.
  ~LMp3EncoderSink() override;
  void Write(const float* samples, int frames) override;

  // The command line the program was started with ("" when none).
  const wchar_t* CommandLine() const { return commandLine_; }

 private:
  wchar_t path_[260] = {};
  wchar_t tempPath_[260] = {};  // the encoder's output when path_ is not plain
  LMp3Settings settings_;
  LSampleSinkRef child_;
  wchar_t commandLine_[4096] = {};
};

LSampleSinkRef CreateMp3EncoderSink(int32_t rate, const wchar_t* path, const LMp3Settings& settings, int channels);

// Encodes the source into an MP3 file at the source's rate and channels
// ("Encoding mp3"); L_FAILED when the encoder cannot run or the folder cannot
// be written.
LResult EncodeMp3File(LCancelCheck& progress, const LSampleStreamRef& source, const wchar_t* path,
                      const LMp3Settings& settings);

/*
 * Encodes sound to an MP3 file by piping it into a separate command-line encoder. The settings
 * decide the sample rate and channels the sink asks for and the command line that
 * BuildMp3FileCommand writes. LMp3EncoderSink starts the program, Write passes samples on to it,
 * and Finish must come after the last Write to end the program and put the output in place.
 * EncodeMp3File runs that whole path as one audio task. Bit 0 of a sink's status marks failure
 * throughout.
 */
#include "audio/LMp3Encoder.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <new>

#include "audio/LAudioTask.h"
#include "audio/LProcessStdinSink.h"
#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LSettings.h"

const wchar_t kMp3SettingsSection[] = L"MP3Encoder";

namespace {

constexpr size_t kEncoderCommandUnits = 4096;

// The given value is the default when nothing is stored. A stored number is cut to its low 16
// bits, so 65537 reads as 1.
uint16_t ReadU16(const wchar_t* name, uint16_t value) {
  return static_cast<uint16_t>(ReadSettingInt(kMp3SettingsSection, name, value));
}
uint8_t ReadU8(const wchar_t* name, uint8_t value) {
  return static_cast<uint8_t>(ReadSettingInt(kMp3SettingsSection, name, value));
}

bool HasWideCharacters(const wchar_t* text) {
  for (; *text; ++text)
    if (*text > 127) return true;
  return false;
}

// The folder part of a path, without its closing separator ("" for a bare
// name).
void FolderOf(const wchar_t* path, wchar_t* folder260) {
  // The last separator of either kind ends the folder: C:/music/a.mp3 gives C:/music.
  const wchar_t* slash = wcsrchr(path, L'\\');
  const wchar_t* other = wcsrchr(path, L'/');
  if (other > slash) slash = other;
  const size_t n = slash ? static_cast<size_t>(slash - path) : 0;
  // A folder too long for the buffer comes back empty, just like that of a bare name.
  if (n >= 260) {
    folder260[0] = 0;
    return;
  }
  wmemcpy(folder260, path, n);
  folder260[n] = 0;
}

// The program file of a component of programs (its folder, ending in a
// separator) or the registered program itself.
bool FindProgram(const wchar_t* component, wchar_t* program260) {
  LNeverCancel quiet;
  wchar_t found[260];
  if (!ResolveComponent(quiet, component, found)) return false;
  const size_t n = wcslen(found);
  if (n > 0 && (found[n - 1] == L'\\' || found[n - 1] == L'/'))
    return swprintf(program260, 260, L"%ls%ls.exe", found, component) > 0;
  wcscpy(program260, found);
  return true;
}

}  // namespace

void LMp3Settings::Load() {
  const wchar_t* s = kMp3SettingsSection;
  // Defaults come from a fresh object, so loading again does not fall back on values this object
  // already holds.
  const LMp3Settings defaults;
  constantBitRate = ReadSettingBool(s, L"ConstantBitRate", defaults.constantBitRate);
  cbrBitRate = ReadU16(L"CBRBitRate", defaults.cbrBitRate);
  highQuality = ReadSettingBool(s, L"HighQuality", defaults.highQuality);
  vbrMinBitRate = ReadU16(L"VBRMinBitRate", defaults.vbrMinBitRate);
  vbrMaxBitRate = ReadU16(L"VBRMaxBitRate", defaults.vbrMaxBitRate);
  vbrQuality = ReadU8(L"VBRQuality", defaults.vbrQuality);
  errorProtection = ReadSettingBool(s, L"ErrorProtection", defaults.errorProtection);
  channelMode = ReadU8(L"ChannelMode", defaults.channelMode);
  quality = ReadU8(L"Quality", defaults.quality);
  bitRateControl = ReadU8(L"BitRateControlMethod", defaults.bitRateControl);
  lowpass = ReadU8(L"Lowpass", defaults.lowpass);
  abrBitRate = ReadU16(L"ABRBitRate", defaults.abrBitRate);
  // ChooseMp3SampleRate wants a high sample rate above 160 kbit/s and a low one below 32, so a
  // range such as 16 to 192 is narrowed to 32 to 192.
  if (vbrMaxBitRate > 160 && vbrMinBitRate < 32) vbrMinBitRate = 32;
}

void LMp3Settings::Save() const {
  const wchar_t* s = kMp3SettingsSection;
  WriteSettingBool(s, L"ConstantBitRate", constantBitRate);
  WriteSettingInt(s, L"CBRBitRate", cbrBitRate);
  WriteSettingBool(s, L"HighQuality", highQuality);
  WriteSettingInt(s, L"VBRMinBitRate", vbrMinBitRate);
  WriteSettingInt(s, L"VBRMaxBitRate", vbrMaxBitRate);
  WriteSettingInt(s, L"VBRQuality", vbrQuality);
  WriteSettingBool(s, L"ErrorProtection", errorProtection);
  WriteSettingInt(s, L"ChannelMode", channelMode);
  WriteSettingInt(s, L"Quality", quality);
  WriteSettingInt(s, L"BitRateControlMethod", bitRateControl);
  WriteSettingInt(s, L"Lowpass", lowpass);
  WriteSettingInt(s, L"ABRBitRate", abrBitRate);
}

// Moves a rate to one that MP3 supports. In-between rates mostly go up, as 30000 to 32000, but
// 46000 goes down to 44100 and 12000 down to 11025.
int32_t ChooseMp3SampleRate(int32_t r, const LMp3Settings& settings) {
  const int highest = settings.HighestBitRate();
  const int lowest = settings.LowestBitRate();
  r = std::min<int32_t>(r, 48000);
  // Bit rates above 160 exist only in MPEG-1, whose lowest sample rate is 32000: a 22050 source at
  // 192 kbit/s goes straight to 44100.
  if (highest > 160 && r < 32000) return 44100;
  if (lowest < 32 && r > 22050) r = 22050;
  if (r > 44100 && r < 48000)
    r = 44100;
  else if (r > 32000 && r < 44100)
    r = 44100;
  else if (r > 24000 && r < 32000)
    r = 32000;
  else if (r > 16000 && r < 24000 && r != 22050)
    r = 22050;
  else if (r > 8000 && r < 16000 && r != 11025)
    r = 11025;
  else if (r < 8000)
    r = 8000;
  // This comes after the rounding so that it has the last word: 11025 at a constant 128 kbit/s
  // ends as 22050.
  if (settings.constantBitRate && settings.cbrBitRate >= 128 && r < 22050) r = 22050;
  return r;
}

int ChooseMp3Channels(int channels, const LMp3Settings& settings) {
  // Both ends are clamped, so 6 channels become 2 and 0 becomes 1.
  channels = std::min(channels, 2);
  if (settings.LowestBitRate() < 24) channels = 1;
  return std::max(channels, 1);
}

bool BuildMp3FileCommand(wchar_t* line, size_t capacity, const wchar_t* programPath, const LMp3Settings& settings,
                         int32_t rate, int channels, const wchar_t* outputPath) {
  // The terminator written next needs at least one unit of room.
  if (capacity == 0) return false;
  line[0] = 0;
  static const wchar_t* const kLetters[] = {L"s", L"j", L"f", L"m"};
  // Mode values from L_MP3_MODE_AUTO up are taken as joint stereo, so they are not used as an
  // index into the letters.
  const int mode = settings.channelMode >= L_MP3_MODE_AUTO ? int{L_MP3_MODE_JOINT} : int{settings.channelMode};
  const bool mono = settings.HighestBitRate() < 24 || channels == 1 || mode == L_MP3_MODE_MONO;
  const wchar_t* letter = mono ? L"m" : kLetters[mode];
  wchar_t control[128];
  if (settings.constantBitRate)
    swprintf(control, 128, L"--cbr -b %d", settings.cbrBitRate);
  else if (settings.bitRateControl == L_MP3_CONTROL_ABR)
    swprintf(control, 128, L"--abr %d -V %d -q %d", settings.abrBitRate, settings.vbrQuality, settings.quality);
  else
    swprintf(control, 128, L"-b %d -V %d -q %d", settings.vbrMinBitRate, settings.vbrQuality, settings.quality);
  wchar_t middle[256];
  // The downmix switch is added only when two channels come in and mono goes out. The rate is
  // written in kHz with three padded decimals: 22050 gives 22.050, where an unpadded remainder
  // would read 22.50.
  swprintf(middle, 256, L"%ls -m %ls%ls %ls -r -x -s %d.%.3d -S ", mono && channels == 2 ? L" -a" : L"", letter,
           settings.errorProtection ? L" -p" : L"", control, rate / 1000, rate % 1000);
  // The quoted dash stands where an input file would, because the sound arrives through standard
  // input.
  return AppendProgramPath(line, capacity, programPath) && AppendCommandText(line, capacity, middle) &&
         AppendQuotedArgument(line, capacity, L"-") && AppendCommandText(line, capacity, L" ") &&
         AppendQuotedArgument(line, capacity, outputPath);
}

// --- LMp3EncoderSink ---------------------------------------------------------

LMp3EncoderSink::LMp3EncoderSink(int32_t rate, const wchar_t* path, const LMp3Settings& settings, int channels)
    : LSampleSink(ChooseMp3SampleRate(rate, settings), ChooseMp3Channels(channels, settings)),
      settings_(settings) {
  if (!path || wcslen(path) >= 260) {
    SetStatus(Status() | 1);
    return;
  }
  wcscpy(path_, path);
  const wchar_t* output = path_;
  // The program is given a plain ASCII output name. For any other path it writes to a temporary
  // file, which Finish moves to the real one.
  if (HasWideCharacters(path_)) {
    wchar_t folder[260];
    FolderOf(path_, folder);
    // The temporary file goes beside the target if that folder's name is itself ASCII, otherwise
    // to the general temporary place.
    const bool made = folder[0] && !HasWideCharacters(folder) ? MakeUniqueFilePath(folder, tempPath_, L".tmp")
                                                              : MakeTempFilePath(tempPath_);
    if (!made) {
      SetStatus(Status() | 1);
      return;
    }
    output = tempPath_;
  }
  wchar_t program[260];
  if (!FindProgram(L"mp3el", program) ||
      !BuildMp3FileCommand(commandLine_, kEncoderCommandUnits, program, settings_, Rate(), Channels(), output)) {
    // An empty command line tells Write and Finish that no program was started.
    commandLine_[0] = 0;
    SetStatus(Status() | 1);
    return;
  }
  child_ = CreateProcessStdinSink(Rate(), Channels(), commandLine_);
  if (child_->Status() & 1) SetStatus(Status() | 1);
}

LMp3EncoderSink::~LMp3EncoderSink() { Finish(); }

bool LMp3EncoderSink::Finish() {
  // Later calls, such as the destructor's after an explicit Finish, only report the first outcome.
  if (finished_) return !(Status() & 1);
  finished_ = true;
  auto* child = static_cast<LProcessStdinSink*>(child_.Get());
  // The program must end before the move below, since until then it may still be writing the file.
  if (commandLine_[0] && child && !child->Finish()) SetStatus(Status() | 1);
  if (tempPath_[0]) {
    // The target is replaced only after success. Whatever is left of the temporary file after a
    // failure is removed next.
    if (PathExists(tempPath_) && !(Status() & 1) && !MoveFileReplaceRetry(tempPath_, path_)) SetStatus(Status() | 1);
    if (PathExists(tempPath_)) RemoveFile(tempPath_);
  }
  child_.Reset();
  return !(Status() & 1);
}

void LMp3EncoderSink::Write(const float* samples, int frames) {
  // Finish has dropped child_, so a late write is turned into an error before the pointer is used.
  if (!commandLine_[0] || finished_) {
    SetStatus(Status() | 1);
    return;
  }
  LSampleSink* child = child_.Get();
  child->Write(samples, frames);
  framesWritten_ = child->FramesWritten();
  if (child->Status() & 1) SetStatus(Status() | 1);
}

LSampleSinkRef CreateMp3EncoderSink(int32_t rate, const wchar_t* path, const LMp3Settings& settings, int channels) {
  return LSampleSinkRef::FromPointer(new (std::nothrow) LMp3EncoderSink(rate, path, settings, channels));
}

LResult EncodeMp3File(LCancelCheck& progress, const LSampleStreamRef& source, const wchar_t* path,
                      const LMp3Settings& settings) {
  if (source.IsBad() || !path) return L_FAILED;
  wchar_t folder[260];
  FolderOf(path, folder);
  LAudioTask task;
  task.message = L"Encoding mp3";
  task.source = source;
  LMp3EncoderSink* sink = nullptr;
  // A bare file name has no folder to test and goes ahead. An unwritable folder leaves the task
  // without a target.
  if (!folder[0] || IsFolderWritable(folder)) {
    sink = new (std::nothrow) LMp3EncoderSink(source->Rate(), path, settings, source->Channels());
    task.target = LSampleSinkRef::FromPointer(sink);
  }
  LResult result = RunAudioTask(progress, task);
  // The program writes the last frames once its input ends: a file it could
  // not finish fails the task.
  if (sink && !sink->Finish() && result == L_DONE) result = L_FAILED;
  // Without a sink nothing was encoded, so the task must not count as done.
  if (!sink && result == L_DONE) result = L_FAILED;
  return result;
}

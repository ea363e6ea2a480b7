// The codec settings dialogs of the video output formats: the dispatch by
// format id (ShowEncoderSettingsDialog), the generic codec dialog of the
// FFmpeg container formats, the quality-or-bit-rate panel, "Encoding
// Settings", "Video Output Options" and one dialog per remaining format.
//
// Every dialog edits the settings record it is given; the dispatch gives it
// a copy and writes the copy back (and saves it) only on OK, so that Cancel,
// even after "Restore Defaults", leaves the caller's settings as they were.
// The OK checks are pure functions below, so that their rules are tested
// without windows. The dialog resources are in ANCodecDialogs.rc, which a
// program that shows the dialogs links (a static library carries none).
#pragma once

#include <windows.h>

#include <cstdint>

#include "media/LVideoOutputSettings.h"
#include "ui/window/LDialog.h"

// ---- the dispatch ----------------------------------------------------------

// Opens the dialog of settings->formatId on a copy of the settings, with the
// lossless mode (0 automatic, 1 lossless export, 2 off; may be null) put into
// the group that carries it. On OK the copy is written back and saved
// (SaveCurrent) and the mode read back (0 when out of range or for formats
// without one). True when OK was pressed; on Cancel nothing changes.
bool ShowEncoderSettingsDialog(HWND parent, LVideoOutputSettings* settings, int* losslessMode);

// The lossless mode into the group that carries it (AVI: H.264 and the
// FFmpeg group; MP4, MOV, MKV: the generic video group), and read back.
void PutLosslessMode(LVideoOutputSettings* settings, int mode);
int ReadLosslessMode(const LVideoOutputSettings& settings);

// Which dialog a format opens.
enum class ANCodecDialogKind {
  kAvi,
  kWindowsMedia,
  kMpeg,
  k3gp,
  kGeneric,
  kDvd,
  kDpg,
  kGif,
  kDv,
  kBluRay,
  kDivx,
  kXvid,
  kAmv,
  kVideoOutputOptions,
};
ANCodecDialogKind CodecDialogKindOf(int32_t formatId);
// The dialog's title and help: a knowledge-base article number, or 0 and a
// help topic (null for none).
struct ANCodecDialogInfo {
  const wchar_t* title;
  int article;
  const wchar_t* topic;
};
ANCodecDialogInfo CodecDialogInfoOf(int32_t formatId);

// "Restore Defaults": the format's group of a fresh "VideoOutput" record
// with the format's defaults, copied into the edited settings.
void RestoreFormatDefaults(int32_t formatId, LVideoOutputSettings* settings);

// ---- what the dialogs read from other subsystems ---------------------------

// One installed video compressor of the system, by its friendly name and its
// moniker's display name.
struct ANCodecCompressorEntry {
  wchar_t name[128];
  wchar_t moniker[260];
};
// One audio format tag of the audio compression manager, and one format of
// a tag (the WAVEFORMATEX and its extra bytes).
struct ANCodecAudioTag {
  wchar_t name[128];
  uint32_t formatTag;
};
struct ANCodecAudioFormat {
  wchar_t name[128];
  uint8_t format[128];  // a WAVEFORMATEX and cbSize extra bytes
};
// The sources of the lists that do not come from this module. The installed
// ones answer "not available" (nothing listed) until the compressor
// enumeration, the audio compression manager's lists and the Windows Media
// profile functions are built; tests install fakes. The source's audio (rate
// and channels, 0 when unknown) feeds the "(Auto Detect)" entries.
struct ANCodecSourceHooks {
  int (*videoCompressors)(ANCodecCompressorEntry* entries, int capacity);
  bool (*hasCompressorDialog)(const wchar_t* moniker);
  bool (*configureCompressor)(HWND parent, const wchar_t* moniker);
  // The codecs after "PCM Uncompressed" (whose formats this module lists).
  int (*audioCodecTags)(ANCodecAudioTag* tags, int capacity);
  int (*audioCodecFormats)(uint32_t formatTag, ANCodecAudioFormat* formats, int capacity);
  // Windows Media audio codecs (by index) and their formats.
  int (*windowsMediaAudioCodecs)(ANCodecAudioTag* codecs, int capacity);
  int (*windowsMediaAudioFormats)(int codecIndex, ANCodecAudioFormat* formats, int capacity);
  int32_t sourceSampleRate;
  int32_t sourceChannels;
};
// The installed hooks (never null); Set answers the ones it replaced. A null
// function in the new set takes the "not available" answer.
const ANCodecSourceHooks& CodecSourceHooks();
ANCodecSourceHooks SetCodecSourceHooks(const ANCodecSourceHooks& hooks);

// ---- lists and tables --------------------------------------------------------

// The native MP3 formats of the AVI dialog: 152 entries, the default
// (44,100 Hz stereo 192 kbps) at index 9.
struct ANMp3Format {
  int32_t sampleRate;
  int32_t channels;
  int32_t kbps;
};
constexpr int kMp3DefaultFormat = 9;
int GetMp3FormatTable(const ANMp3Format** table);
// The bit rate of the "(Auto Detect)" entry for a source rate.
int32_t Mp3AutoDetectKbps(int32_t sampleRate);
// "%d Hz, %lu kbps, %s" of an entry.
void FormatMp3Entry(const ANMp3Format& entry, wchar_t* text, int capacity);
// Parses an entry's text back (the "(Auto Detect)" entry too): rate, kbps
// and channels (1 when it reads "Mono", else 2). False when it does not read.
bool ParseMp3EntryText(const wchar_t* text, ANMp3Format* entry);
// The PCM formats, in the order of the audio compression manager's list
// (rates 8,000 to 48,000, each 8-bit mono, 8-bit stereo, 16-bit mono,
// 16-bit stereo); 44,100 Hz 16-bit stereo is entry 15.
int GetPcmFormatList(ANCodecAudioFormat* formats, int capacity);

// The quality names of the quality-or-bit-rate lists, best first (index 4
// down to 0).
extern const wchar_t* const kCodecQualityNames[5];

// ---- the OK checks -------------------------------------------------------------

// The result of a check: ok, or the message and the control it is shown at.
struct ANCodecCheck {
  bool ok = true;
  UINT control = 0;
  wchar_t message[200] = {};
};
ANCodecCheck CodecCheckFailed(UINT control, const wchar_t* format, ...);

// A quality list's text: a quality name sets the scale on with its index;
// any other text sets it off with the number at its start (0 when none).
void ReadQualityText(const wchar_t* text, LQualityGroup* group);
// The same for the quality panel, whose number must lie in 1 to 50,000.
ANCodecCheck ReadQualityPanelText(const wchar_t* text, LQualityGroup* group, UINT control);
// " kbps" appended to a plain typed number ("3000" -> "3000 kbps"); false
// when the text is not a plain number.
bool AppendKbps(const wchar_t* text, wchar_t* out, int capacity);
// The audio bit-rate limit of a generic audio codec (AAC 192, Vorbis 64,
// else 0 for none), and the check against it.
int32_t GenericAudioBitrateLimit(int32_t audioCodec);
ANCodecCheck CheckGenericAudioBitrate(int32_t audioCodec, int32_t kbps, UINT control);
// A bit rate typed in a field: a number within [low, high]; the range
// message otherwise.
ANCodecCheck CheckBitrateText(const wchar_t* text, int32_t low, int32_t high, UINT control, int32_t* value);
// Average and maximum in [low, high] each, and the average at most the
// maximum (MPEG, 3GP H.263, DVD).
ANCodecCheck CheckAverageAndMaximum(const wchar_t* average, const wchar_t* maximum, int32_t low, int32_t high,
                                    UINT averageControl, UINT maximumControl, int32_t* averageOut, int32_t* maximumOut);
// DPG: only the order is checked.
ANCodecCheck CheckDpgBitrates(const wchar_t* average, const wchar_t* maximum, UINT averageControl, int32_t* averageOut,
                              int32_t* maximumOut);
// Windows Media: 512 to 50,000 kbit/s, stored in bit/s.
ANCodecCheck CheckWindowsMediaBitrate(const wchar_t* text, UINT control, int32_t* bitsPerSecond);
// DVD quality 0 high and 1 medium fill the maximum and the average; false
// for custom (2).
bool DvdQualityBitrates(int quality, int32_t* maximum, int32_t* average);
// GIF: "Looping" checked loops for ever (0), else plays once (-1).
int32_t GifLoopTimesFor(bool looping);
// AMV: "%dx%d".
bool ParseAmvSize(const wchar_t* text, int32_t* width, int32_t* height);

// "Video Output Options": the aspect lock and the OK check.
struct ANVideoOutputValues {
  bool resize = false;
  int32_t width = 0;
  int32_t height = 0;
  bool keepRatio = false;
  bool limitRate = false;
  const wchar_t* rateText = L"";
};
// The ratio of the list's entry (0 4:3, 1 16:9, 2 21:9), and the entry of
// a size (within 0.01), 0 when none.
double OutputRatioValue(int entry);
int OutputRatioEntry(int32_t width, int32_t height);
// Keeps the size at the ratio after one side changed: both are first held to
// 1 to 3840; a changed width sets an even height, and a height that would
// pass 3840 stays and sets the width instead; a changed height sets the
// width, and a width that would pass 3840 stays at 3840 and sets the height.
void ApplyAspectLock(int ratioEntry, bool widthChanged, int32_t* width, int32_t* height);
// The OK check; on success the edit-output group is written (*largeSize: the
// size needs the memory warning). The rate is checked only when the format
// allows a change and the box is ticked.
ANCodecCheck CheckVideoOutputOptions(const ANVideoOutputValues& values, LVideoOutputSettings* settings,
                                     bool* largeSize);

// ---- the dialogs ---------------------------------------------------------------

// The family's shape: a dialog resource by name, the settings it edits, Help
// by the format's article or topic, "Restore Defaults" refilling from the
// format's defaults, a failed check shown as a balloon at its control.
class ANCodecDialog : public LDialog {
 public:
  ANCodecDialog(const wchar_t* resource, LVideoOutputSettings* settings);
  // Runs the dialog modally; true on OK.
  bool Run(HWND parent);
  void OnHelp() override;
  void OnCommand(UINT id, UINT code) override;
  // Shows the check's balloon; answers check.ok.
  bool Report(const ANCodecCheck& check);
  LVideoOutputSettings* Settings() const { return settings_; }

 protected:
  // Fills the controls from the settings (init and after Restore Defaults).
  virtual void Fill() = 0;
  void OnInitDialog() override;
  const wchar_t* resource_;
  LVideoOutputSettings* settings_;
};

// The quality-or-bit-rate panel: a child dialog on its host's frame control.
class QualityPanel : public LDialog {
 public:
  explicit QualityPanel(LQualityGroup* group);
  // Creates the panel over the host's frame control; false when it fails.
  bool Create(LWindow* host, UINT frameId);
  void Fill();
  bool Store(LWindow* reportTo);
  void Show(bool show);
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  // Enter and Escape inside the panel belong to the host dialog.
  bool OnOK() override;
  bool OnCancel() override;
  void SetGroup(LQualityGroup* group) { group_ = group; }

 private:
  LQualityGroup* group_;
};

class GenericCodecDialog : public ANCodecDialog {
 public:
  GenericCodecDialog(LVideoOutputSettings* settings, const wchar_t* title, const int32_t* videoCodecs,
                     const int32_t* audioCodecs, bool losslessAllowed);
  bool OnOK() override;
  void OnCommand(UINT id, UINT code) override;

 protected:
  void Fill() override;

 private:
  void FillAudioLists(int32_t audioCodec);
  void AudioCodecChanged();
  void ShowLossless();
  int32_t SelectedVideoCodec();
  int32_t SelectedAudioCodec();
  const wchar_t* title_;
  const int32_t* videoCodecs_;  // zero-terminated
  const int32_t* audioCodecs_;
  bool losslessAllowed_;
};

class EncodingSettingsDialog : public ANCodecDialog {
 public:
  EncodingSettingsDialog(LVideoOutputSettings* settings, LQualityGroup* group, int32_t codecId);
  bool OnOK() override;
  void OnHelp() override;

 protected:
  void Fill() override;
  void OnInitDialog() override;

 private:
  QualityPanel panel_;
  int32_t codecId_;
};

class VideoOutputOptionsDialog : public ANCodecDialog {
 public:
  explicit VideoOutputOptionsDialog(LVideoOutputSettings* settings);
  bool OnOK() override;
  void OnCommand(UINT id, UINT code) override;
  void UpdateControls() override;

 protected:
  void Fill() override;

 private:
  void LockAspect(bool widthChanged);
  bool applying_ = false;
};

// The per-format dialogs (one file each; DivX and Xvid share one).
// Each runs its format's dialog on the settings; true on OK.
bool RunAviCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunWindowsMediaCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunMpegCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool Run3gpCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunDvdCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunDpgCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunDvCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunGifCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunAmvCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunProfileCodecDialog(HWND parent, LVideoOutputSettings* settings, bool xvid);
bool RunBluRayCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunGenericCodecDialog(HWND parent, LVideoOutputSettings* settings);
bool RunVideoOutputOptionsDialog(HWND parent, LVideoOutputSettings* settings);

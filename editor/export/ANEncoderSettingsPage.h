// The encoder settings page: the lower half of the "Export File Settings"
// page for video files and portable devices, also embedded by the disc and
// cloud-storage pages. The user picks a preset, a file format, a resolution,
// a frame rate and a widescreen fit, sees the estimated file size and the
// free disk space, and opens the format's codec settings dialog. The page
// edits its own copy of the output settings and writes it into the export
// settings only when Validate accepts.
//
// The texts of the lists are the page's data: the pure functions below read
// and make them, so that the rules are tested without a window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "media/LVideoOutputSettings.h"
#include "ui/window/LDialog.h"

class ANExportSettings;

// Control ids of the page.
enum : UINT {
  AN_ENC_PRESET = 11010,
  AN_ENC_FORMAT = 11011,
  AN_ENC_RESOLUTION = 11012,
  AN_ENC_FRAME_RATE = 11013,
  AN_ENC_FIT = 11016,
  AN_ENC_FIT_PREVIEW = 11017,
  AN_ENC_HELP_PRESET = 11030,
  AN_ENC_HELP_FORMAT = 11031,
  AN_ENC_HELP_RESOLUTION = 11032,
  AN_ENC_ADVANCED_LINK = 11040,
  AN_ENC_ADVANCED_ICON = 11041,
  AN_ENC_ESTIMATE = 11050,
  AN_ENC_FREE_SPACE = 11051,
};

// The panel that holds the page (the save-location panel): told when the
// chosen format's extension changes, so that it can make the file name
// unique again.
class ANEncoderSettingsPageOwner {
 public:
  virtual ~ANEncoderSettingsPageOwner() = default;
  // extension: ".mp4", ...; "" when no format is chosen.
  virtual void OnEncoderFormatChanged(const wchar_t* extension) = 0;
};

// The video source, asked whether it allows a lossless export for the
// given export settings (a fresh record with the page's output settings).
class ANEncoderLosslessSource {
 public:
  virtual ~ANEncoderLosslessSource() = default;
  virtual bool AllowsLosslessExport(ANExportSettings* settings) = 0;
};

// What a frame-rate text of the lists says.
struct ANFrameRateChoice {
  double rate = 0;               // the constant rate, or the maximum of a variable one
  bool changeFrameRate = false;  // every listed form changes the rate
  bool forceFixed = false;       // constant forms
  bool fixedGiven = false;       // the text says constant or variable ("%lffps" does not)
};

// Reads "%lffps", "Constant %lffps", "Auto Match Content (%lffps)",
// "Variable Frame Rate (Min %lffps, Max %lffps)" and "Variable (Smart Max
// %lffps)". False (choice untouched) for any other text or a rate that is
// not above 0.
bool ParseFrameRateText(const wchar_t* text, ANFrameRateChoice* choice);
// Reads "%d x %d" (with a trailing description), "Auto Match Content (%d x
// %d)" and "Auto Match Content But Force 16:9 (%d x %d)". False for other
// texts and sizes outside 1..65535.
bool ParseResolutionText(const wchar_t* text, int32_t* width, int32_t* height);
// "Constant %.3lffps", or "Variable Frame Rate (Min %.3lffps, Max
// %.3lffps)" with the minimum half the rate.
void FormatCustomFrameRate(wchar_t* text, int count, double rate, bool constant);

// min(ceil(1.5 x), 60).
double SmartMaximumFrameRate(double sourceRate);

// The highest average or maximum video bit rate (kbit/s) of a format's
// settings, 0 for formats whose rates are not carried.
int32_t BitrateLimitKbps(int32_t formatId);
// The bit rates carried from one format to the next when the format changes
// (0: nothing to carry).
struct ANCarriedBitrates {
  int32_t averageKbps = 0;
  int32_t maximumKbps = 0;
  int32_t audioKbps = 0;
};
ANCarriedBitrates TakeCarriedBitrates(const LVideoOutputSettings& settings);
// Puts the non-zero carried values into the settings' own format, then
// clamps: average at least 24, maximum between 24 and the format's limit,
// average at most the maximum; Windows Media takes the video rate in bit/s
// between 512,000 and 50,000,000 (and format 1 for ".asf" when asf).
void PutCarriedBitrates(LVideoOutputSettings* settings, const ANCarriedBitrates& carried, bool asf);

// The "Advanced Encoder options" link text of the settings' format.
const wchar_t* AdvancedOptionsLinkText(const LVideoOutputSettings& settings);

// The estimated file size in MB of an export of durationMs at the size and
// rate (the page passes its lists' values).
double EstimateFileSize(const LVideoOutputSettings& settings, int32_t width, int32_t height, double frameRate,
                        int64_t durationMs);
// "%.2fGB" above 1,024 MB, else "%.2fMB".
void FormatEstimateText(wchar_t* text, int count, double megabytes);
// "%dMB free on %s" up to 1,024 MB, else "%.1fGB free on %s" with the whole
// gigabytes; the name is the folder's root, or "device" for a root of one
// character.
void FormatFreeSpaceText(wchar_t* text, int count, double megabytes, const wchar_t* folder);
// True when three times the estimate exceeds the free space.
bool IsLowOnDiskSpace(double estimateMb, double freeMb);

// The entries of the resolution and frame-rate lists of a format, before
// the remembered custom sizes and "Custom" (the DV lists are complete).
// Texts are static; count is the list's length.
struct ANEncoderListTexts {
  const wchar_t* const* texts = nullptr;
  int count = 0;
};
ANEncoderListTexts ResolutionListTexts(int32_t formatId, bool portable);
ANEncoderListTexts FrameRateListTexts(int32_t formatId, bool portable);
// The formats the page offers ("ExportDialog"'s "InputFile_Format" is the
// source's extension in lossless mode); texts are static. Windows Media is
// left out while its runtime is not available.
int EncoderFormatExtensions(bool lossless, const wchar_t* sourceExtension, const wchar_t** extensions, int capacity);

// The remembered custom resolutions ("ExportDialog" CustomWidth1..5 and
// CustomHeight1..5, most recent first).
struct ANCustomSizes {
  int32_t width[5] = {};
  int32_t height[5] = {};
  int count = 0;
};
void LoadCustomSizes(ANCustomSizes* sizes);
void SaveCustomSizes(const ANCustomSizes& sizes);
// Puts a size first; an already remembered size moves to the front, the
// oldest of five drops.
void RememberCustomSize(ANCustomSizes* sizes, int32_t width, int32_t height);

// The page. The general variant serves any catalogue; the portable variant
// ("PortablePresets") has the shorter lists. CreateEncoderSettingsPage picks
// the variant by the catalogue name.
class EncoderSettingsPage : public LDialog {
 public:
  EncoderSettingsPage(const wchar_t* catalogue, ANExportSettings* settings, ANEncoderLosslessSource* source,
                      ANEncoderSettingsPageOwner* owner);
  ~EncoderSettingsPage() override;

  // The page as a child window of parent at the rectangle (parent client
  // pixels); fills the lists and takes the export settings' output settings
  // (or the first entries when they carry no format yet). False when the
  // window could not be made.
  bool Create(HWND parent, const RECT& rect);
  // Selects the preset of the key and applies it; a key that is not listed
  // selects the first entry, whose key is written back (260 units).
  void SelectPreset(wchar_t* presetKey);
  // Checks the choices, asks before a low-disk export, writes the preset key
  // (260 units) and the output settings into the export settings. False
  // keeps the page open; nothing is stored then.
  bool Validate(wchar_t* presetNameOut);
  // Shows the free space of the folder's drive (and remembers it for the
  // low-disk question).
  void ShowFreeSpace(const wchar_t* folder);
  void ShowFreeSpace(double megabytes, const wchar_t* folder);
  // Recomputes the estimate from the lists and shows it.
  double UpdateEstimate();
  // The lossless refresh: copies the export settings' lossless flag into the
  // output settings and enables or greys the lists.
  void RefreshLossless();
  // The lossless check after the codec settings changed the lossless mode:
  // unless the mode is 2 (off), a fresh export settings record with the
  // page's output settings asks the source; yes applies "Custom", no turns
  // the mode off and offers the knowledge-base article.
  void CheckLosslessMode();

  const LVideoOutputSettings& Settings() const { return settings_; }
  LVideoOutputSettings& Settings() { return settings_; }
  const wchar_t* Catalogue() const { return catalogue_; }
  double Estimate() const { return estimateMb_; }
  // The chosen format's extension ("" when none).
  const wchar_t* Extension() const;

  // LWindow.
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // The three operations of a variant.
  virtual void FillLists() = 0;
  virtual void RefillFormatList() = 0;
  virtual void FillResolutionAndFrameRateLists() = 0;

  // Shared by the variants.
  void FillListsFor(bool portable);
  void RefillFormats();
  void FillSizeAndRateLists(bool portable);
  bool Portable() const { return portable_; }

 private:
  friend void CopyYouTubeChoices(ANExportSettings* settings, EncoderSettingsPage* page, bool toPage);
  void MakeControls();
  void LayoutControls(int width, int height);
  void ApplyPreset(bool readCatalogue);
  void ApplyFormat(int32_t formatId);
  void OnPresetChanged();
  void OnResolutionChanged();
  void OnFrameRateChanged();
  void OnFitChanged();
  void OnAdvancedOptions();
  void SaveCustomPreset();
  void SelectResolution(int32_t width, int32_t height);
  void SelectFrameRate();
  void Apply3gpRule();
  void UpdateLinkText();
  void RebuildResolutionList(int32_t selectWidth, int32_t selectHeight);
  void PaintFitPreview(HDC dc, const RECT& rect) const;
  void ComboText(UINT id, wchar_t* text, int count) const;
  bool ReadListValues(int32_t* width, int32_t* height, ANFrameRateChoice* rate) const;
  // Whether the catalogue's preset of the key, applied, would show the
  // format, size and rate the lists show (true for "Custom" and for a preset
  // the catalogue does not hold).
  bool ListsShowPreset(const wchar_t* key);

  wchar_t catalogue_[260] = {};
  ANExportSettings* exportSettings_ = nullptr;
  ANEncoderLosslessSource* source_ = nullptr;
  ANEncoderSettingsPageOwner* owner_ = nullptr;
  LVideoOutputSettings settings_;
  int32_t formatId_ = L_OUTPUT_NONE;
  bool portable_ = false;
  int resolutionIndex_ = -1;
  int frameRateIndex_ = -1;
  wchar_t resolutionText_[260] = {};
  wchar_t frameRateText_[260] = {};
  bool changed_ = false;
  double estimateMb_ = 0;
  double freeMb_ = -1;  // unknown
  wchar_t drive_[260] = {};
  int lastPreset_ = -1;
  UINT hotButton_ = 0;  // the help button under the pointer
  HFONT linkFont_ = nullptr;
};

class GeneralEncoderSettingsPage : public EncoderSettingsPage {
 public:
  using EncoderSettingsPage::EncoderSettingsPage;

 protected:
  void FillLists() override { FillListsFor(false); }
  void RefillFormatList() override { RefillFormats(); }
  void FillResolutionAndFrameRateLists() override { FillSizeAndRateLists(false); }
};

class PortableEncoderSettingsPage : public EncoderSettingsPage {
 public:
  using EncoderSettingsPage::EncoderSettingsPage;

 protected:
  void FillLists() override { FillListsFor(true); }
  void RefillFormatList() override { RefillFormats(); }
  void FillResolutionAndFrameRateLists() override { FillSizeAndRateLists(true); }
};

// The variant of the catalogue ("PortablePresets" the portable one); the
// caller deletes it after destroying its window.
EncoderSettingsPage* CreateEncoderSettingsPage(const wchar_t* catalogue, ANExportSettings* settings,
                                               ANEncoderLosslessSource* source, ANEncoderSettingsPageOwner* owner);

// The custom size and rate questions over the wizard's small dialogs
// (CustomResolutionDialog, CustomFrameRateDialog): true on OK with the
// values written back.
bool RunCustomResolutionDialog(HWND parent, int32_t* width, int32_t* height, bool keepRatio);
bool RunCustomFrameRateDialog(HWND parent, double* frameRate, bool constantOnly, bool* constant);

// The YouTube page's choices: toPage copies the export settings' YouTube
// preset, frame rate and fixed-rate flag into the page's settings (selecting
// the preset); otherwise the page's size, rate and fixed flag go back into
// the export settings' YouTube fields.
void CopyYouTubeChoices(ANExportSettings* settings, EncoderSettingsPage* page, bool toPage);

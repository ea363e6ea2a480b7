// The Vimeo page of the export wizard's upload step: an encoding preset, a
// frame rate, title, description and privacy (with the view password for
// "People with the password"), and the button that signs out of Vimeo.
// Accepting the page signs in first (net/LVimeoUpload.h) when no sign-in
// is stored, then checks the texts and writes the Vimeo part of the export
// settings, whose output format is "Vimeo MP4" at the page's size, bit
// rates and frame rate.
//
// The page is one of the wizard's upload service pages (a child dialog of
// the upload page container): Create places it, Validate accepts it. The
// lists' rules are the pure functions below.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ANExportWizardPages.h"
#include "gen/LString.h"

class ANExportSettings;

// Control ids of the page.
enum : UINT {
  AN_VIMEO_FORMAT_LABEL = 3001,
  AN_VIMEO_FORMAT = 3002,
  AN_VIMEO_RATE_LABEL = 3003,
  AN_VIMEO_RATE = 3004,
  AN_VIMEO_LOG_OUT = 3005,
  AN_VIMEO_TITLE_LABEL = 3006,
  AN_VIMEO_TITLE = 3007,
  AN_VIMEO_DESCRIPTION_LABEL = 3008,
  AN_VIMEO_DESCRIPTION = 3009,
  AN_VIMEO_PRIVACY_LABEL = 3010,
  AN_VIMEO_PRIVACY = 3011,
  AN_VIMEO_PASSWORD_LABEL = 3012,
  AN_VIMEO_PASSWORD = 3013,
  AN_VIMEO_HELP_FORMAT = 3025,
  AN_VIMEO_HELP_RATE = 3026,
};

// The longest description the service takes.
constexpr int AN_VIMEO_MAX_DESCRIPTION = 5000;

// One encoding preset of the format list (bit rates in kbit/s).
struct ANVimeoPreset {
  const wchar_t* text;
  int32_t width;
  int32_t height;
  int32_t videoKbps;
  int32_t audioKbps;
};
// The presets in list order; count in *count.
const ANVimeoPreset* VimeoPresets(int* count);

struct ANVimeoFrameRate {
  const wchar_t* text;
  double rate;
};
const ANVimeoFrameRate* VimeoFrameRates(int* count);
// The index of the listed rate equal to the rate (within 2^-52); -1 when
// none is.
int VimeoFrameRateIndex(double rate);

// The automatic format for a source: its own size, audio 64 and the video
// bit rate of the last preset whose width does not exceed the larger of the
// source's sides (512 when even the first does).
ANVimeoPreset VimeoAutoFormat(int32_t sourceWidth, int32_t sourceHeight);

// The description as sent: blanks trimmed at both ends, each pair of
// blanks taken from the left made one. False when the result is longer
// than the service takes.
bool CleanVimeoDescription(const wchar_t* text, LString* out);

// Where the page's sign-in runs: the program shows it in a progress window;
// tests may install another runner. Answers whether the user is signed in.
using ANVimeoSignInRunner = bool (*)(HWND owner);
void SetVimeoSignInRunner(ANVimeoSignInRunner runner);

class VimeoSettingsPage : public ANUploadServicePage {
 public:
  // A source size or rate of 0 is unknown: no automatic entry is listed.
  VimeoSettingsPage(ANExportSettings* settings, int32_t sourceWidth, int32_t sourceHeight, double sourceRate);
  ~VimeoSettingsPage() override;

  // Signs in when needed, checks the texts and stores the Vimeo part of
  // the export settings (settings; null stores into the page's own). False
  // keeps the page (a balloon names the field).
  bool Validate(ANExportSettings* settings) override;
  bool SignedIn() const { return signedIn_; }

  // LWindow.
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT code) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void MakeControls();
  void FillLists();
  void Layout(int width, int height) override;
  void ShowPassword();
  int Selected(UINT id) const;
  bool AutoFormatListed() const { return sourceWidth_ > 0 && sourceHeight_ > 0; }
  bool AutoRateListed() const { return sourceRate_ > 0; }

  ANExportSettings* settings_;
  int32_t sourceWidth_, sourceHeight_;
  double sourceRate_;
  bool signedIn_ = false;
  HWND tips_ = nullptr;
  UINT hotButton_ = 0;
};

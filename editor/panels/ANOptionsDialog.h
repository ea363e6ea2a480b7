// "Kestrova Options": a dark sheet of three pages over the program-wide
// settings. "General" (section "Settings"): the preview and cache memory
// limits, the rendering method, smooth bitmap scaling, the canvas grid's
// cell size and the start-up dialogs. "Export" (section "CDRecorder"): disc
// burning. "Disk" (section "Settings"): the cache folder, the cache kept at
// exit and the folder of converted videos. Integers are stored as decimal
// text, switches as "1" or "0"; a page writes its values on OK only.
#pragma once

#include <windows.h>

#include "ui/window/LPropertySheet.h"

// The General page's values with their defaults.
struct ANGeneralOptions {
  int previewRamLimit = 1000;  // "PreviewRAMLimit", 0 to 1,000,000 MB
  int cacheRamLimit = 1000;    // "CacheRAMLimit", 0 to 1,000,000 MB
  int renderMode = 2;          // "RenderMode": 2 GDI+, 3 OpenGL
  bool smoothPreview = false;  // "InterpolationModePreview"
  bool smoothExport = true;    // "InterpolationModeExport"
  int gridCellSize = 50;       // "SnappingGridCellSize", 1 to 100
  bool welcomeDialog = true;   // "EnableWelcomeDialog"
  bool playbackModeDialog = true;  // "EnablePlaybackModeDialog"

  void Read();
  // False when a value could not be written.
  bool Write() const;
  // A new memory limit or rendering method takes effect after a restart.
  bool NeedsRestartAfter(const ANGeneralOptions& before) const;
};

// The Export page's values ("CDRecorder").
struct ANExportOptions {
  bool eraseDisc = false;  // "EraseCDRW"
  bool verify = true;      // "VerifyBurn"
  bool eject = true;       // "CDLoadEject"

  void Read();
  bool Write() const;
};

// The Disk page's values.
struct ANDiskOptions {
  wchar_t cacheFolder[260] = {};      // "DefaultCacheFolder"
  int keptCacheSize = 1000;           // "KeptCacheSize", 0 (off) to 1,000,000 MB
  wchar_t convertedFolder[260] = {};  // "ConvertedVideoFolder"

  // The stored folders, or their defaults: the user's temporary folder
  // (also in place of a stored cache folder that is not writable) and the
  // Videos folder's "Kestrova".
  void Read();
  bool Write() const;
};

// The rendering method's OpenGL needs version 1.3 or later.
bool OpenGLVersionSuffices(int major, int minor);

class ANOptionsGeneralPage : public LThemedSheetPage {
 public:
  enum : UINT {
    kPreviewUpDown = 105,
    kPreview = 106,
    kCacheUpDown = 109,
    kCache = 110,
    kGdiPlus = 113,
    kOpenGl = 114,
    kSmoothPreview = 117,
    kSmoothExport = 118,
    kGridUpDown = 122,
    kGrid = 123,
    kWelcome = 125,
    kPlaybackMode = 126,
  };
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  // The values the page shows (before is the stored render mode, kept when
  // neither method is chosen).
  ANGeneralOptions Shown(int storedRenderMode);
};

class ANOptionsExportPage : public LThemedSheetPage {
 public:
  enum : UINT { kErase = 129, kVerify = 130, kEject = 131 };
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
};

class ANOptionsDiskPage : public LThemedSheetPage {
 public:
  enum : UINT {
    kCacheGroup = 133,
    kCacheFolder = 136,
    kCacheBrowse = 137,
    kClearCache = 140,
    kKeepCache = 142,
    kKeptUpDown = 143,
    kKept = 144,
    kConversionGroup = 146,
    kConvertedLabel = 147,
    kConvertedFolder = 148,
    kConvertedBrowse = 149,
  };
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;

 private:
  void RemoveClearButton();
  void BrowseFolder(UINT editId, const wchar_t* title);
};

// Builds the three pages and runs the sheet; true on OK.
bool RunOptionsDialog(HWND parent);

// The export wizard: the choice of an export type and its settings pages,
// run as a property-sheet wizard titled "Export Video".
//
// Page ids (kept in the wizard's page history): 1 "Select Export Type",
// 2 "Select File Type", 4 "Select Disc Data Type", 5 "Select Upload
// Location", 7 "Choose Disc Settings", 10 "Export File Settings",
// 12 "Choose Upload Settings", 13 the finishing page.
#pragma once

#include <windows.h>

#include <cstdint>

class ANExportSettings;

// What the wizard asks of the window that runs it. The main window passes
// its preview and its playback objects.
class ANExportWizardCaller {
 public:
  virtual ~ANExportWizardCaller() = default;
  // Told once as the wizard opens (the preview and playback stop).
  virtual void FirstOperation() {}
  // The composition's size for "Detect..."; false when there is none.
  virtual bool CompositionSize(int* width, int* height) {
    (void)width;
    (void)height;
    return false;
  }
  // The composition's frame rate for the pages that offer to match it;
  // false when there is none.
  virtual bool CompositionFrameRate(double* rate) {
    (void)rate;
    return false;
  }
  // Whether the source may be exported losslessly.
  virtual bool AllowsLossless() { return false; }
};

// What the wizard leaves behind.
struct ANExportWizardResult {
  HWND parent = nullptr;
  bool finished = false;
};

enum : int {
  AN_WIZARD_PAGE_EXPORT_TYPE = 1,
  AN_WIZARD_PAGE_FILE_TYPE = 2,
  AN_WIZARD_PAGE_DISC_TYPE = 4,
  AN_WIZARD_PAGE_UPLOAD_LOCATION = 5,
  AN_WIZARD_PAGE_DISC_SETTINGS = 7,
  AN_WIZARD_PAGE_FILE_SETTINGS = 10,
  AN_WIZARD_PAGE_UPLOAD_SETTINGS = 12,
  AN_WIZARD_PAGE_FINISH = 13,
};

// The full wizard for type 21, else the settings page of the type and the
// finishing page. True when the wizard finished (the settings then hold the
// choice); false when it was cancelled and for types without pages.
bool RunExportWizard(HWND parent, ANExportWizardCaller* preview, ANExportWizardCaller* playback,
                     ANExportWizardResult* result, ANExportSettings* settings, int type, int64_t durationMs);

// The settings page of an export type (7, 10 or 12); 0 for a type without
// one (6, 7, 8, 14, 21 and above 16).
int ExportWizardSettingsPage(int type);

// The Save HTML5 command's own steps after its checks: the dated output
// folder, the export settings of "HTML5Export", and the export run under the
// progress window; and the dialogs around it.
#pragma once

#include <windows.h>

#include "export/Html5Export.h"

class ANProject;

// "OutputFolder" of "HTML5Export", else the user's Documents folder.
void GetHtml5ExportFolder(wchar_t* folder260);

// The settings of the next export: the output folder (a new "html5 <date>
// <time>" folder name inside GetHtml5ExportFolder, with " 1", " 2", ... when
// taken), "CanvasWidth" (1024), "CanvasHeight" (576) and "LoopCount" (0).
// False when no folder name fits.
bool PrepareHtml5Export(ANProject* project, Html5ExportSettings* settings);

// Runs the export (job made before, destroyed after: its temporary files go)
// in the progress window "Saving..." on the parent: 0 done, 1 cancelled, 2
// failed or the window did not open.
LResult RunHtml5ExportTask(HWND parent, Html5ExportSettings* settings);

// The text shown when the export failed.
extern const wchar_t kHtml5ExportFailedText[];  // "Failed to save project as HTML5"

// The parameters sheet "HTML5 Export Parameters" (pages from the dialog
// resources 150 and 151 of Html5ExportDialogs.rc, which the program links)
// for a composition of the aspect (width / height); true when the user
// confirmed, the settings then stored. The custom size and codec settings
// dialogs it would open are not built: their buttons log that.
bool ShowHtml5ExportDialog(HWND parent, double aspect);

// One entry of the canvas size list: "%d x %d - <preset>" or "- Custom".
struct Html5CanvasSizeEntry {
  int width = 0;
  int height = 0;
  wchar_t text[64] = {};
};
// The five presets fitted to the aspect (width kept when it is 1 or more,
// else the height), the last whose width or height matches the stored size
// selected, else the stored size as a "Custom" entry; the entry count (at
// most 6) and the selected index.
int BuildCanvasSizeEntries(int width, int height, double aspect, Html5CanvasSizeEntry* out6, int* selected);
void FillCanvasSizeCombo(HWND combo, int width, int height, double aspect);
// The dialog "HTML5 Export Report" after an export: the report's rows
// (hidden when it is empty), the folder as a link that opens it, and the
// preview port ("WebServer"/"Port"; 150, or 1150 under Wine, when absent or
// 0). Open Preview (OK) takes a port from 10 to 65535, else a balloon keeps
// the dialog open; the port is stored. True when the user chose Open Preview.
bool Html5ExportReportDialog(Html5ExportSettings& settings, HWND parent);
// The stored preview port, or its default.
int GetHtml5PreviewPort();

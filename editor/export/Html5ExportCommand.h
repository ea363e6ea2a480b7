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

// The parameters dialog "HTML5 Export Parameters" for a composition of the
// aspect (width / height); true when the user confirmed, the settings then
// stored (Html5ExportDialogs.h).
bool ShowHtml5ExportDialog(HWND parent, double aspect);
// The report after an export; true when the user chose Open Preview
// (Html5ExportDialogs.h).
bool Html5ExportReportDialog(Html5ExportSettings& settings, HWND parent);

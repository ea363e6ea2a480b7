// What surrounds the HTML5 export: the report dialog after it, the canvas
// sizes of the parameters dialog, and the browser preview through the
// embedded web server.
#pragma once

#include <windows.h>

#include <cstddef>

#include "gen/LStream.h"

class LWebletServer;
class LWindow;
struct Html5ExportSettings;

// The report after an export (built in memory, "HTML5 Export Report"): the
// report's entries in a list (hidden when there are none), the output folder
// as a link that opens it, and the preview port ("WebServer"/"Port", 10 to
// 65535, else a balloon keeps the dialog open). True when the user chose
// Open Preview; the port is then stored.
bool Html5ExportReportDialog(Html5ExportSettings& settings, HWND parent);

// The parameters sheet "HTML5 Export Parameters" (pages "Basic" and
// "Advanced", dialog resources 150 and 151 of Html5ExportDialogs.rc, which
// every program that shows it links) for a composition of the aspect (width /
// height); true when the user confirmed, the settings then stored. The codec
// settings dialogs are not part of this program yet: their buttons say so.
bool ShowHtml5ExportDialog(HWND parent, double aspect);

// One entry of the canvas-size list: "%d x %d - name".
struct Html5CanvasSizeEntry {
  int width = 0;
  int height = 0;
  wchar_t text[64] = {};
};
// The entries for a composition of the aspect (width / height) and the
// stored size: the five presets fitted to the aspect (the width kept when
// aspect >= 1, else the height), and a "Custom" entry with the stored size
// when no preset has its width or height. Answers the count; *selected is
// the last entry whose width or height matches (the Custom entry when added).
int ComputeCanvasSizeEntries(int storedWidth, int storedHeight, double aspect, Html5CanvasSizeEntry entries[6],
                             int* selected);
// Fills the drop-down list id of the window with those entries.
void FillCanvasSizeCombo(LWindow* window, int id, int storedWidth, int storedHeight, double aspect);

// The preview's web root: "HTML5Preview" in the user's product folder (the
// preview's own; nothing else is ever written there). Empty when there is no
// product folder.
void GetHtml5PreviewFolder(wchar_t* folder260);

// Shows the exported site in the default browser: stops the server, turns
// "WebServer"/"PublicEnabled" off, replaces the preview folder's content by
// the export folder's, writes "favicon.ico" from the program's icon, starts
// the server on the preview folder when "WebServer"/"Enabled" is on and opens
// "http://127.0.0.1:<port>/index.html" through the link opener
// (OpenLinkTarget). False when the server does not listen (or is disabled)
// or the page could not be handed to the opener.
bool PreviewHtml5InBrowser(LWebletServer& server, const wchar_t* exportFolder);

namespace html5_dialogs_detail {
// An icon file (.ico) of one image from the bytes of an icon image resource
// (a DIB without its file header, or PNG). False for bytes that are neither.
bool MakeIconFile(const void* image, size_t length, LByteBlock* icon);
}  // namespace html5_dialogs_detail

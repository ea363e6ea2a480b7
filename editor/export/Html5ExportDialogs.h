// What surrounds the HTML5 export: the browser preview through the embedded
// web server.
#pragma once

#include <windows.h>

#include <cstddef>

#include "gen/LStream.h"

class LWebletServer;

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

// The browser preview of an exported HTML5 site through the main window's
// embedded web server.
#pragma once

#include <windows.h>

class LWebletServer;

// The folder the preview serves: "Html5Preview" in the user's product
// folder, which belongs to the preview alone (the machine-wide "Web" folder
// of the product, which other programs of the suite may serve, is never
// touched). False when it cannot be made.
bool GetHtml5PreviewRoot(wchar_t* folder260);

// Serves the export folder and opens its index.html in the default browser:
// the server is stopped ("WebServer"/"PublicEnabled" set off: local
// requests only), the preview folder emptied and filled with a copy of the
// export folder and "favicon.ico" (the bytes of the program's icon image 1,
// when it has one); with "WebServer"/"Enabled" on (the default) the server
// is started on the stored port (GetHtml5PreviewPort) and the browser opens
// http://127.0.0.1:PORT/index.html. False, with the reason in message (a
// buffer of 260 units), when the server does not start or the preview is
// switched off; nothing is opened then.
bool PreviewHtml5InBrowser(LWebletServer& server, const wchar_t* exportFolder, wchar_t* message);

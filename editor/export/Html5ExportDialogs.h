// What surrounds the HTML5 export: the parameters sheet, the report dialog
// and the canvas sizes (declared in Html5ExportCommand.h), the browser
// preview through the embedded web server (Html5Preview.h), and the helpers
// they share.
#pragma once

#include <windows.h>

#include <cstddef>

#include "export/Html5ExportCommand.h"
#include "export/Html5Preview.h"
#include "gen/LStream.h"

namespace html5_dialogs_detail {
// An icon file (.ico) of one image from the bytes of an icon image resource
// (a DIB without its file header, or PNG). False for bytes that are neither.
bool MakeIconFile(const void* image, size_t length, LByteBlock* icon);
}  // namespace html5_dialogs_detail

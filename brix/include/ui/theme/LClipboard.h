// Text and rich text on the clipboard: the writers put into a clipboard the
// caller has opened (and emptied); the readers open it themselves, with no
// owner, and always close it.
#pragma once

#include "gen/LString.h"

// CF_UNICODETEXT with its terminating zero; nothing when the block cannot be
// allocated.
void SetClipboardUnicodeText(const wchar_t* text);
// count bytes under the registered "Rich Text Format"; false when count is 0
// or the block cannot be made.
bool SetClipboardRtf(const char* bytes, int count);
// The text of CF_UNICODETEXT without its terminator; false when there is none
// or the clipboard cannot be read.
bool GetClipboardUnicodeText(LString* text);
bool IsClipboardRtfAvailable();
// The "Rich Text Format" bytes up to the first zero byte; false when there
// are none or the clipboard cannot be read.
bool GetClipboardRtf(LStringA* rtf);

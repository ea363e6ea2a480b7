// Text and rich text on the clipboard. The writers expect the clipboard
// to be open (OpenClipboard) and, for a fresh content, emptied by the caller;
// the readers open it with no owner and close it again on every path.
#pragma once

#include <cstddef>

class LString;
class LStringA;

// Puts the text, with its terminating zero, as CF_UNICODETEXT; a null text
// puts the empty text. False, leaving nothing on the clipboard, when the
// block cannot be made or the clipboard refuses it.
bool SetClipboardUnicodeText(const wchar_t* text);
// Puts count bytes under the registered "Rich Text Format". False when
// count is 0 or the block cannot be made or handed over.
bool SetClipboardRtf(const char* bytes, size_t count);
// The "Rich Text Format" clipboard format (registered on first use).
unsigned GetRtfClipboardFormat();

// The CF_UNICODETEXT text, up to its first zero unit. False, leaving the
// string unchanged, when there is no text, the clipboard is held by another
// window or the string cannot grow.
bool GetClipboardUnicodeText(LString* out);
// Whether rich text is on the clipboard (it need not be open).
bool IsClipboardRtfAvailable();
// The rich text bytes up to the first zero byte (a block without one keeps
// every byte). False as for the text.
bool GetClipboardRtf(LStringA* out);

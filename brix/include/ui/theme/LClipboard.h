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

// Any other format (the editor's objects, for instance). The writer expects
// the clipboard open, as the text writers do; false when count is 0 or the
// block cannot be made or handed over.
bool SetClipboardBytes(unsigned format, const void* bytes, size_t count);
// Opens the clipboard with no owner, copies the block of that format (its
// whole GlobalSize) into a new buffer of *count bytes (free with delete[])
// and closes the clipboard. Null when the format is absent, the clipboard
// is held elsewhere, the block is larger than maxBytes or memory runs out.
// The bytes come from any process: the caller validates them.
unsigned char* GetClipboardBytes(unsigned format, size_t maxBytes, size_t* count);

// The registered format of media dragged between the editor's panels
// ("Footage drag and drop operations for Kestrova (Qorvel Software)"),
// registered once per process; 0 when the system refuses it.
unsigned GetFootageClipboardFormat();

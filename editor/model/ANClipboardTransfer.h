// The editor's objects on the system clipboard, so that another copy of the
// program can paste them: the object entries of an ANClipboard written as a
// tagged-chunk document, and read back into a clipboard.
//
// The document (format id 41, version 1): 2 the objects as a node list, 3
// one group {1 the saved address of a nested composition, 2 its item id}
// per composition the objects show. Property entries stay in the program
// that copied them. The bytes come from any process: the reader takes
// nothing that is not a whole, valid document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LArray.h"

class ANClipboard;
class ANProject;

constexpr int32_t AN_CLIPBOARD_FORMAT_ID = 41;
// The clipboard format's registered name.
constexpr const wchar_t* AN_CLIPBOARD_FORMAT_NAME = L"Kestrova Objects";
// Blocks larger than this are not read (nor written), nor documents of more
// objects: a block from any process must not hold the program for long.
constexpr size_t AN_CLIPBOARD_MAX_BYTES = size_t(64) << 20;
constexpr uint32_t AN_CLIPBOARD_MAX_OBJECTS = 100000;

// The object entries as a document; false when there are none or writing
// fails (out is then empty).
bool WriteClipboardObjects(const ANClipboard& clipboard, LArray<uint8_t>* out);
// Replaces the clipboard's content by the document's objects (in their
// order, ready to paste). A nested composition object is kept only when the
// project has a composition of its item id. False, leaving the clipboard as
// it was, when the bytes are no whole document or hold no object.
bool ReadClipboardObjects(const uint8_t* bytes, size_t count, ANProject* project, ANClipboard* clipboard);

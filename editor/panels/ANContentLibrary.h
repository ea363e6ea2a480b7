// What the stock sound and clip-art libraries share: the catalogue index
// "index.csv" every folder of a library carries on the content server, the
// content server's address and wait, the addresses of its files, the safe
// fetch of one file into a library folder and the unscrambling of the
// scrambled sound files.
//
// index.csv: UTF-8 text, one entry a line (CR, LF, CR LF or LF CR end a
// line; only the first 1,039 bytes of a line count). A line whose file name
// without extension is "index" names a sub-folder (the line up to its last
// "/" or "\"); any other line is a row of comma-separated fields (no
// quoting), each cut at 259 characters, missing ones empty.
//
// Every name the server gives becomes a file or folder name in the local
// library, so a folder name or a row's first field that is no plain file
// name (a path separator, "..", a drive colon, control characters, a
// reserved device name) is left out of the catalogue, as are empty lines.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LCancelCheck;

struct ANContentIndexEntry {
  bool folder = false;
  // Folder: its name; row: its fields (Name first).
  std::vector<std::wstring> fields;
};

enum class ANContentIndexRead {
  kRead,     // the entries (perhaps none)
  kDamaged,  // not a catalogue: bytes that are no UTF-8 text, or NUL bytes
};

// Reads the bytes of an index; rows get fieldCount fields each.
ANContentIndexRead ReadContentIndex(const char* bytes, size_t size, int fieldCount,
                                    std::vector<ANContentIndexEntry>* entries);
// The same from a file: kDamaged also when it cannot be read or is larger
// than kMaxContentIndexBytes.
constexpr size_t kMaxContentIndexBytes = 16u << 20;
ANContentIndexRead ReadContentIndexFile(const wchar_t* path, int fieldCount, std::vector<ANContentIndexEntry>* entries);

// True for a name a library may give a local file or folder.
bool IsContentFileName(const std::wstring& name);

// The URL form of an address: its UTF-8 bytes, letters, digits and
// ! - . / : \ _ ~ kept, every other byte percent-encoded with upper-case
// hex digits; with slashBackslash a "\" becomes "/". False when the result
// would not fit in size units (nothing cut).
bool ContentUrlEncode(const wchar_t* address, bool slashBackslash, wchar_t* out, size_t size);

// The content server, a setting: "Server" of section "ContentServer" (the
// maker's server when unset), without a trailing "/"; and the most
// milliseconds any wait for it may take ("WaitMs" there, 60,000 when unset,
// at least 100).
std::wstring ContentServerAddress();
uint32_t ContentServerWaitMs();

// Fetches the URL into the file: the bytes go to "<file>.part" first and
// replace the file only once the whole answer has arrived, so that a failed,
// cut or cancelled transfer leaves no part of itself in the library's
// folder (and the file as it was). 0 done, 1 cancelled, 2 failed.
int FetchContentFile(LCancelCheck& cancel, const wchar_t* url, const wchar_t* file);

// Scrambled files: a 15-byte header, then every byte XORed with
// kContentScrambleKey.
constexpr size_t kContentScrambleHeader = 15;
constexpr uint8_t kContentScrambleKey = 0x5A;
// Unscrambles source into target, whole or not at all: false (target as it
// was) when the source is missing, not longer than its header, or a read or
// write fails.
bool UnscrambleContentFile(const wchar_t* source, const wchar_t* target);

// What both library dialogs say when the content server cannot be reached.
extern const wchar_t kContentConnectionText[];

// a and b joined with the separator; either alone when the other is empty.
std::wstring JoinContentPath(const std::wstring& a, const std::wstring& b, wchar_t separator);

// The library folder a tree item stands for: the texts of the item and of its
// parents below root, joined with "/" ("Nature/Birds"); empty for root.
std::wstring ContentFolderOfItem(HWND tree, HTREEITEM root, HTREEITEM item);

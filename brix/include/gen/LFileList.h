// Lists of file paths: what the shell drops, the file dialogs pick and the
// command line names, in their given order. A list is a pointer to its first
// node and owns its nodes; free it with DeleteNodeList (gen/LList.h).
#pragma once

#include <cstddef>

#include "gen/LList.h"

class LStringArray;

// One file of a list.
struct FileListNode {
  explicit FileListNode(const wchar_t* filePath);  // cut to 259 units
  FileListNode* next = nullptr;
  wchar_t path[260];
};

// True when the path fits a node whole (at most 259 units, not empty).
bool FitsFileListNode(const wchar_t* path);

// A list of the texts in order. Null texts, empty texts and texts longer than
// 259 units are left out (a shortened path would name another file). Null
// when no text was taken or memory ran out.
FileListNode* FileListFromStrings(const LStringArray& strings);
FileListNode* FileListFromArray(const wchar_t* const* texts, int count);

// The file list of a shell drop block (the DROPFILES layout: a 20-byte
// header whose first field is the offset of the names and whose last field
// says whether they are UTF-16, then zero-terminated names ending with an
// empty one). The block comes from another program: every offset and name
// is checked against its size, a name running past the end ends the list,
// over-long names are left out. Null when no name was taken.
FileListNode* FileListFromDropBlock(const void* block, size_t size);

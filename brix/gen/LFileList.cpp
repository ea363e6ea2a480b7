/*
 * Builds singly linked lists of paths from string arrays or from a DROPFILES block, keeping the
 * input order. Both ways append through a pointer to the last `next` field. Paths that are empty
 * or too long are skipped, while running out of memory frees the partial list. Null therefore
 * means either an empty list or a failure; otherwise the caller owns the nodes.
 */
#include "gen/LFileList.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LString.h"
#include "gen/LStringArray.h"

FileListNode::FileListNode(const wchar_t* filePath) { CopyStringBoundedW260(filePath ? filePath : L"", path); }

bool FitsFileListNode(const wchar_t* path) {
  if (!path || !path[0]) return false;
  // A node holds 260 units with the terminator, so 259 is the longest path that fits.
  return wcsnlen(path, 260) < 260;
}

namespace {

// Appends through a tail pointer; false when memory ran out.
bool AppendFileListPath(FileListNode**& tail, const wchar_t* path) {
  // A skipped path is no error; false is kept for lack of memory.
  if (!FitsFileListNode(path)) return true;
  FileListNode* node = new (std::nothrow) FileListNode(path);
  if (!node) return false;
  *tail = node;
  tail = &node->next;
  return true;
}

}  // namespace

FileListNode* FileListFromArray(const wchar_t* const* texts, int count) {
  FileListNode* head = nullptr;
  FileListNode** tail = &head;
  for (int i = 0; texts && i < count; i++) {
    if (!AppendFileListPath(tail, texts[i])) {
      DeleteNodeList(head);
      return nullptr;
    }
  }
  return head;
}

FileListNode* FileListFromStrings(const LStringArray& strings) {
  return FileListFromArray(strings.items, strings.items ? strings.count : 0);
}

FileListNode* FileListFromDropBlock(const void* block, size_t size) {
  // DROPFILES: offset of the names, the drop point, the non-client flag and
  // the wide flag, 4 bytes each.
  constexpr size_t kHeaderSize = 20;
  if (!block || size < kHeaderSize) return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  uint32_t offset = 0, wide = 0;
  memcpy(&offset, bytes, 4);
  memcpy(&wide, bytes + 16, 4);
  // The names can't start inside the header or beyond the block.
  if (offset < kHeaderSize || offset >= size) return nullptr;

  FileListNode* head = nullptr;
  FileListNode** tail = &head;
  size_t at = offset;
  const size_t unit = wide ? 2 : 1;
  wchar_t name[260];
  for (;;) {
    // One name: its units up to the terminator, which must lie in the block.
    size_t length = 0;
    bool terminated = false, fits = true;
    for (size_t p = at; p + unit <= size; p += unit, length++) {
      wchar_t c;
      if (wide) {
        uint16_t u;
        memcpy(&u, bytes + p, 2);
        c = u;
      } else {
        c = bytes[p];
      }
      if (c == 0) {
        terminated = true;
        break;
      }
      if (length < 259)
        name[length] = c;
      else
        fits = false;
    }
    // An empty name is the regular end of the list; an unterminated one is discarded.
    if (!terminated || length == 0) break;
    // Steps over the terminator too: a wide name of 4 units takes 10 bytes. Doing this before the
    // length check lets an overlong name be skipped.
    at += (length + 1) * unit;
    if (!fits) continue;
    name[length] = 0;
    if (!wide) {
      // 8-bit names are in the system's code page.
      char narrow[260];
      // Includes the terminator, which the -1 below relies on.
      for (size_t i = 0; i <= length; i++) narrow[i] = static_cast<char>(name[i]);
      if (!MultiByteToWideChar(CP_ACP, 0, narrow, -1, name, 260)) continue;
    }
    if (!AppendFileListPath(tail, name)) {
      DeleteNodeList(head);
      return nullptr;
    }
  }
  return head;
}

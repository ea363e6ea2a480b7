// Writes a disc image of a folder of the computer, as a data disc would
// carry it, for check_disc_images.py:
//
//   disc_image_probe LAYOUT MEDIA FOLDER IMAGE LABEL [BOOT]
//     {"result": 0, "error": "", "lastSector": n, "firstFileSector": n,
//      "files": [{"path": "a/b.txt", "sector": n, "size": n}, ...]}
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "KDiscFolders.h"
#include "KRecordingCheck.h"
#include "media/LDiscPlanner.h"

namespace {

// Escapes the text one UTF-8 byte at a time. That cannot split a character, since the bytes of a
// multi-byte character are all 0x80 or above and so never equal a quote or a backslash. A name
// such as a"b comes out as a\"b.
std::string JsonText(const std::wstring& text) {
  char utf8[4096];
  WideToUtf8(text.c_str(), utf8, sizeof utf8);
  std::string out;
  for (const char* c = utf8; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out;
}

// Walks the tree depth first. A folder gets no entry of its own and only lengthens the prefix, so
// an empty folder leaves no trace in the list. The flag is passed by reference so that the comma
// is right across all levels of the recursion.
void PrintFiles(const LDiscFileNode* folder, const std::wstring& prefix, bool& first) {
  for (const auto& entry : folder->children) {
    const LDiscFileNode* child = entry.second;
    const std::wstring path = prefix + child->name;
    if (child->isFolder) {
      PrintFiles(child, path + L"/", first);
      continue;
    }
    printf("%s{\"path\": \"%s\", \"sector\": %u, \"size\": %llu}", first ? "" : ", ", JsonText(path).c_str(),
           child->firstSector, static_cast<unsigned long long>(child->size));
    first = false;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: disc_image_probe LAYOUT MEDIA FOLDER IMAGE LABEL [BOOT]\n");
    return 2;
  }
  LDiscVolume volume;
  volume.SetLabel(argv[5]);
  ktest::AddDiscFolderTree(volume, volume.Root(), argv[3]);
  LDiscImagePlan plan;
  plan.layout = _wtoi(argv[1]);
  plan.media = _wtoi(argv[2]);
  // May change the layout, so it runs before planning, and the JSON reports the layout from the
  // plan, not the one asked for.
  AdjustLayoutForMedia(&plan.layout, plan.media);
  plan.volume = &volume;
  if (argc > 6) plan.bootImagePath = argv[6];
  ktest::RecordingCheck check;
  LResult result = PlanDiscImage(&plan, check);
  if (result == L_DONE) result = WriteDiscImageFile(plan, argv[4], check);
  // Printed after a failure too, with the last error recorded; the exit code stays 0 and the
  // caller has to look at "result".
  printf("{\"result\": %d, \"error\": \"%s\", \"layout\": %d, \"lastSector\": %u, \"firstFileSector\": %u, \"files\": [",
         static_cast<int>(result), JsonText(check.errors.empty() ? L"" : check.errors.back()).c_str(), plan.layout, plan.lastSector, plan.firstFileSector);
  bool first = true;
  PrintFiles(volume.Root(), L"", first);
  printf("]}\n");
  return 0;
}

// Adds a video to a new project the way the editor does (AddMediaFiles with
// a media cache, so the packet index and the decoded sound are made) and
// saves a 16:9 composition at 25 fps that shows it from time 0 for its whole
// duration, for check_video_import.py. Prints one JSON object, then "ok":
//   {"added": true, "width", "height", "duration", "rate", "channels",
//    "length", "entries": packet index entries, "cached": media cache entries}
// or {"added": false, "error": the import's message}; either with
// "reported": the error texts the import showed (the editor's progress
// window shows each in a message box).
//
//   video_project VIDEO OUT.apj
// The media cache is the folder "cache" beside OUT.apj.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "media/LVideoPacketIndex.h"
#include "model/ANAddMedia.h"
#include "model/ANMediaCache.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "product/LProductServices.h"

namespace {

// The import's error reports, as the progress window would show them.
class ReportedErrors : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { texts.push_back(text ? text : L""); }
  std::vector<std::wstring> texts;
};

// ", \"reported\": [...]" with the texts as JSON strings.
void PrintReported(const ReportedErrors& reported) {
  printf(", \"reported\": [");
  for (size_t i = 0; i < reported.texts.size(); ++i) {
    printf(i ? ", \"" : "\"");
    for (wchar_t c : reported.texts[i]) {
      if (c == L'"' || c == L'\\') {
        printf("\\%c", char(c));
      } else if (c >= 32 && c < 127) {
        printf("%c", char(c));
      } else {
        printf("\\u%04x", unsigned(c));
      }
    }
    printf("\"");
  }
  printf("]");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc != 3) {
    printf("failed: usage\n");
    return 2;
  }
  const wchar_t* video = argv[1];
  const std::wstring out = argv[2];
  wchar_t folder[MAX_PATH];
  GetParentFolder(folder, out.c_str());
  const std::wstring cacheFolder = std::wstring(folder) + L"\\cache";
  CreateFolderTree(cacheFolder.c_str());

  ANMediaCache cache(cacheFolder.c_str(), 1000);
  MediaErrorList errors;
  FileListNode file(video);
  LArray<ANMediaItem*> added;
  ANAddMediaJob job = {&errors, &cache, &file, &added};
  ReportedErrors reported;
  if (AddMediaFiles(reported, job) != L_DONE || added.count != 1 || added[0]->type != AN_TYPE_MEDIA_VIDEO) {
    for (uint32_t i = 0; i < added.count; ++i) delete added[i];
    printf("{\"added\": false, \"error\": \"%ls\"", errors.Find(file.path, L""));
    PrintReported(reported);
    printf("}\nok\n");
    return 0;
  }
  ANMediaVideo* item = static_cast<ANMediaVideo*>(added[0]);
  printf("{\"added\": true, \"width\": %d, \"height\": %d, \"duration\": %d", item->format.frameFormat.width,
         item->format.frameFormat.height, item->duration);
  if (item->audio)
    printf(", \"rate\": %d, \"channels\": %d, \"length\": %lld", item->audio->sampleRate, item->audio->channels,
           static_cast<long long>(item->audio->length));
  printf(", \"entries\": %u, \"cached\": %d", item->index ? item->index->Count() : 0u, cache.CountEntries());
  PrintReported(reported);
  printf("}\n");

  ANProject project;
  ANComposition* comp = new ANComposition(L"Video", item->duration, 16, 9, 25);
  project.AppendItem(comp);
  project.SetActiveComposition(comp);
  project.AppendItem(item);
  ANObject* shown = item->CreateObject();
  if (!shown) {
    printf("failed: no object\n");
    return 1;
  }
  shown->start = 0;
  shown->duration = item->duration;
  comp->AppendObject(shown);

  ANProjectFile saver;
  if (!saver.Save(out.c_str(), &project, nullptr, true)) {
    printf("failed: cannot save: %ls\n", saver.ErrorText());
    return 1;
  }
  printf("ok\n");
  return 0;
}

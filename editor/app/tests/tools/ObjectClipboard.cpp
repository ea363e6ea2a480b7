// Copies objects to the system clipboard, or pastes them from it, in a
// process of its own, as a second copy of the editor would:
//   object_clipboard copy          puts "Frame" (a parent) and "Dot" (its child)
//   object_clipboard paste OUT     pastes into an empty composition and writes
//                                  the pasted names, one a line, to OUT
//   object_clipboard list|finish|import
//                                  asks the object commands' host window
//                                  (title ending " - Kestrova") to list its
//                                  objects, to list them and close, or to
//                                  import the SVG file it was given
// Exit status 0 when it did so, 1 otherwise.
#include <windows.h>

#include <cstdio>

#include "ObjectCommandsHost.h"
#include "mainwindow/ANObjectCommands.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  ANProject project;
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 30);
  project.AppendItem(scene);
  project.SetActiveComposition(scene);
  ANClipboard clipboard;
  if (wcscmp(argv[1], L"copy") == 0) {
    ANObject* frame = new ANObjectRectangle(L"Frame", ANPoint{0.5, 0.5});
    ANObject* dot = new ANObjectEllipse(L"Dot", ANPoint{0.1, 0.1});
    scene->AppendObject(frame);
    scene->AppendObject(dot);
    dot->GetTransform()->SetParent(frame->GetTransform(), 0);
    frame->isSelected = dot->isSelected = 1;
    clipboard.Copy(scene);
    return PutObjectsOnSystemClipboard(nullptr, clipboard) ? 0 : 1;
  }
  if (wcscmp(argv[1], L"paste") == 0 && argc >= 3) {
    if (!TakeObjectsFromSystemClipboard(&project, &clipboard, 0) || !clipboard.Paste(scene, nullptr)) return 1;
    FILE* out = _wfopen(argv[2], L"w");
    if (!out) return 1;
    for (ANObject* o = scene->objects; o; o = o->NextObject()) {
      ANTransform* parent = o->GetTransform()->parent;
      fprintf(out, "%ls%s\n", o->name, parent ? " (parented)" : "");
    }
    fclose(out);
    return 0;
  }
  const bool list = wcscmp(argv[1], L"list") == 0;
  const bool import = wcscmp(argv[1], L"import") == 0;
  if (list || import || wcscmp(argv[1], L"finish") == 0) {
    HWND window = nullptr;
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
          wchar_t title[260];
          const int n = GetWindowTextW(w, title, 260);
          if (!IsWindowVisible(w) || n < 11 || wcscmp(title + n - 11, L" - Kestrova") != 0) return TRUE;
          *reinterpret_cast<HWND*>(found) = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&window));
    // Sent, so that the listing is written when this returns.
    DWORD_PTR answer = 0;
    if (list)
      return window && SendMessageTimeoutW(window, kObjectCommandsHostList, 0, 0, SMTO_BLOCK, 30000, &answer) ? 0 : 1;
    return window && PostMessageW(window, import ? kObjectCommandsHostImport : kObjectCommandsHostFinish, 0, 0) ? 0 : 1;
  }
  return 2;
}

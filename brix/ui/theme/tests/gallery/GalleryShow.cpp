// Shows the themed gallery for check_themed_gallery.py. Called with a work
// folder: once shown it writes FOLDER\gallery.json (sections, controls and
// probes on the screen) and prints "shown". It then looks for command files
// in the folder every 50 ms: "command-disable" disables every control,
// "command-enable" enables them again, "command-quit" ends the dialog; each
// file is deleted and answered by a line "done COMMAND" once the controls
// have painted.
#include <windows.h>

#include <cstdio>
#include <string>

#include "LThemedGallery.h"

namespace {

constexpr UINT_PTR kCommandTimer = 1;

class ShownGallery : public LThemedGallery {
 public:
  std::wstring folder;

  void OnShown() override {
    SetFocus(Window());
    RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!Problem().empty()) {
      printf("failed: %s\n", Problem().c_str());
      fflush(stdout);
      EndModal(3);
      return;
    }
    const std::string json = Describe();
    FILE* file = _wfopen((folder + L"\\gallery.json").c_str(), L"wb");
    if (!file) {
      printf("failed: gallery.json cannot be written\n");
      fflush(stdout);
      EndModal(3);
      return;
    }
    fwrite(json.data(), 1, json.size(), file);
    fclose(file);
    printf("shown\n");
    fflush(stdout);
    SetTimer(Window(), kCommandTimer, 50, nullptr);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == kCommandTimer) {
      TakeCommand(L"disable");
      TakeCommand(L"enable");
      TakeCommand(L"quit");
      return TRUE;
    }
    return LThemedGallery::DialogProc(message, wParam, lParam);
  }

 private:
  void TakeCommand(const wchar_t* command) {
    const std::wstring path = folder + L"\\command-" + command;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    DeleteFileW(path.c_str());
    const std::wstring name = command;
    if (name == L"quit") {
      KillTimer(Window(), kCommandTimer);
      EndModal(0);
    } else {
      EnableControls(name == L"enable");
      RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    printf("done %ls\n", command);
    fflush(stdout);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    printf("failed: no work folder given\n");
    return 2;
  }
  ShownGallery gallery;
  gallery.folder = argv[1];
  LDialog::RunModalTemplateDlu(&gallery, nullptr, 200, 100);
  return static_cast<int>(gallery.Result());
}

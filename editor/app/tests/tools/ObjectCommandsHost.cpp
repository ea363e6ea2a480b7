// The editor's main window with a composition already open, for the checks
// that drive the object commands with real input while opening project
// files from the command line is not part of this program's window yet:
//   object_commands_host OUT [SVG]
// opens the window with the composition "Host" holding the shapes A and B
// (and an empty second one, "Second"),
// and, asked (object_clipboard list), writes the composition's objects to
// OUT, front first, one a line, "*" after a selected one, and the active
// composition's name to OUT.active; told to finish
// (object_clipboard finish), does so and closes. Asked to import
// (object_clipboard import), it imports SVG into the composition.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>

#include "AppStart.h"
#include "MainFrame.h"
#include "ObjectCommandsHost.h"
#include "ProgramMain.h"
#include "mainwindow/ANMainWindow.h"
#include "mainwindow/ANObjectCommands.h"

namespace {

class ObjectCommandsHostWindow : public ANMainWindow {
 public:
  void ProcessCommandLine(const wchar_t* const*, int) override {
    // The program's own command line: the frame's argument list is the
    // editor start's.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc >= 2) swprintf(out_, MAX_PATH, L"%ls", argv[1]);
    if (argv && argc >= 3) swprintf(svg_, MAX_PATH, L"%ls", argv[2]);
    LocalFree(argv);
    ANComposition* host = new ANComposition(L"Host", 5000, 16, 9, 30);
    host->AppendObject(new ANObjectRectangle(L"A", ANPoint{-0.3, -0.1}));
    host->AppendObject(new ANObjectEllipse(L"B", ANPoint{0.3, 0.2}));
    Project()->AppendItem(host);
    // A second composition for Ctrl+Tab, which makes the next one active.
    Project()->AppendItem(new ANComposition(L"Second", 5000, 16, 9, 30));
    Project()->SetActiveComposition(host);
    RefreshAll();
  }
  // The finish message (object_clipboard finish): the listing is written
  // and the window goes without the close check, whose questions about
  // unsaved changes belong to the user's own closes.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kObjectCommandsHostImport) {
      ImportSvgFile(svg_, Project()->active);
      return 1;
    }
    if (message == kObjectCommandsHostList) {
      WriteListing();
      return 1;
    }
    if (message == kObjectCommandsHostFinish) {
      WriteListing();
      DestroyWindow(Window());
      return 1;
    }
    return ANMainWindow::DialogProc(message, wParam, lParam);
  }

 private:
  void WriteListing() {
    FILE* out = out_[0] ? _wfopen(out_, L"w") : nullptr;
    if (!out) return;
    ANComposition* c = Project()->active;
    for (ANObject* o = c ? c->objects : nullptr; o; o = o->NextObject())
      fprintf(out, "%ls%s\n", o->name, o->isSelected ? "*" : "");
    fclose(out);
    // The active composition's name beside it, in OUT.active.
    wchar_t activePath[MAX_PATH + 8];
    swprintf(activePath, MAX_PATH + 8, L"%ls.active", out_);
    if (FILE* active = _wfopen(activePath, L"w")) {
      fprintf(active, "%ls\n", c ? c->name : L"");
      fclose(active);
    }
  }
  wchar_t out_[MAX_PATH] = L"";
  wchar_t svg_[MAX_PATH] = L"";
};

// The start-up prompts of the check: the welcome closed without a choice.
class ObjectCommandsHostStartPrompts : public ANStartPrompts {
 public:
  int RunWelcome(HWND, wchar_t* path260) override {
    path260[0] = 0;
    return 0;
  }
  bool UseStartPage() override { return false; }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  StartProgram(nullptr);
  SetProgramInstance(instance);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  int result = 1;
  {
    ObjectCommandsHostWindow window;
    // The window takes the check's input: the welcome is closed at once.
    ObjectCommandsHostStartPrompts startPrompts;
    window.SetStartPrompts(&startPrompts);
    SetCurrentMainWindow(&window);
    if (RunMainWindow(&window)) result = 0;
    SetCurrentMainWindow(nullptr);
  }
  CoUninitialize();
  EndProgram(result);
  return result;
}

// Kestrova's entry point.
//
// The main window is not built yet: the program reads its command line, says
// what it would do with it and exits.
#include <windows.h>
#include <shellapi.h>

#include "ANBackgroundRender.h"
#include "AppStart.h"

#include <cwchar>
#include <string>

namespace {

void Say(const std::wstring& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) {
    AttachConsole(ATTACH_PARENT_PROCESS);
    out = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  const std::wstring line = text + L"\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  if (!out || out == INVALID_HANDLE_VALUE ||
      !WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr))
    MessageBoxW(nullptr, text.c_str(), L"Kestrova", MB_OK | MB_ICONINFORMATION);
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = wcslen(suffix);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

// 0: understood; 1: the command line is wrong.
int Describe(int argc, wchar_t** argv) {
  const std::wstring notYet = L"Kestrova: the editor's main window is not built yet, so nothing was done.";
  if (argc <= 1) {
    Say(notYet);
    return 0;
  }
  const std::wstring first = argv[1];
  if (first == L"-open") {
    if (argc < 3) {
      Say(L"Kestrova: -open needs the path of a project.");
      return 1;
    }
    Say(L"Kestrova: would open the project " + std::wstring(argv[2]) + L".");
  } else if (first == L"-create") {
    if (argc < 3) {
      Say(L"Kestrova: -create needs the path of the new project.");
      return 1;
    }
    Say(L"Kestrova: would create the project " + std::wstring(argv[2]) + L" with " +
        std::to_wstring(argc - 3) + L" media file(s).");
  } else if (first.size() > 1 && first[0] == L'-') {
    Say(L"Kestrova: the switch " + first + L" belongs to setup and maintenance, which is not built yet.");
  } else if (argc == 2 && EndsWithNoCase(first, L".apj") &&
             GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Say(L"Kestrova: would open the project " + first + L".");
  } else {
    Say(L"Kestrova: would add " + std::to_wstring(argc - 1) + L" media file(s) to a new project.");
  }
  Say(notYet);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // The log and the services come first: everything after them may use them.
  StartProgram(nullptr);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int result = 1;
  // "-bgproc": a render without any window; the worker's answer is the exit code.
  if (argv && !RunBackgroundProcessIfAsked(argv, argc, &result)) result = Describe(argc, argv);
  LocalFree(argv);
  EndProgram(result);
  return result;
}

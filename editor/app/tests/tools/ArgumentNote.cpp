// Stands in for another program of the maker in the checks: writes the
// command line it was started with, as UTF-8, into "arguments.txt" beside
// itself, and ends.
#include <windows.h>

#include <cwchar>

int wmain() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash || size_t(slash - path) + 15 >= MAX_PATH) return 1;
  wcscpy(slash + 1, L"arguments.txt");
  char text[4096];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, text, int(sizeof text), nullptr, nullptr);
  if (bytes <= 0) return 1;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text, DWORD(bytes - 1), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}

// A program of the maker for the checks: registered in the test prefix as
// an installed sibling program, it appends the line it was started with to
// "<its own path>.log" and ends, so that a check sees what the editor
// started and with which arguments.
#include <windows.h>

#include <cstdio>

int wmain(int, wchar_t**) {
  wchar_t self[MAX_PATH + 8];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  wcscat(self, L".log");
  FILE* log = _wfopen(self, L"a, ccs=UTF-8");
  if (!log) return 1;
  fwprintf(log, L"started %ls\n", GetCommandLineW());
  fclose(log);
  return 0;
}

// A stand-in for the WebP component's programs in the handler tests: it
// appends its command line to the file named by KESTROVA_WEBP_STAND_IN_LOG,
// copies the file named by KESTROVA_WEBP_STAND_IN_OUTPUT to the path after
// "-o" (nothing when unset) and exits with KESTROVA_WEBP_STAND_IN_EXIT (0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

bool Variable(const wchar_t* name, wchar_t* value) {
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t value[MAX_PATH];
  if (Variable(L"KESTROVA_WEBP_STAND_IN_LOG", value)) {
    if (FILE* log = _wfopen(value, L"ab")) {
      char line[8192];
      const int n = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, nullptr, nullptr);
      if (n > 0) fprintf(log, "%s\n", line);
      fclose(log);
    }
  }
  const wchar_t* output = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (wcscmp(argv[i], L"-o") == 0) output = argv[i + 1];
  if (output && Variable(L"KESTROVA_WEBP_STAND_IN_OUTPUT", value)) CopyFileW(value, output, FALSE);
  return Variable(L"KESTROVA_WEBP_STAND_IN_EXIT", value) ? _wtoi(value) : 0;
}

#include "AppCrashReport.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LCrashReport.h"
#include "gen/LLog.h"
#include "gen/LThread.h"
#include "gen/LThreadNames.h"
#include "net/LHttpClient.h"
#include "product/LUsageStats.h"
#include "ui/LFileChoosers.h"
#include "ui/window/LMessageBoxes.h"

namespace {

bool Ask(HWND parent, const wchar_t* title, const wchar_t* text, const wchar_t* first, const wchar_t* second,
         bool topmost) {
  if (topmost && !parent) return AskYesNoTopmost(first, text, title, second);
  return ShowYesNoQuestion(first, parent, text, title, second);
}

int Upload(HWND, const char* url, const wchar_t* path, const wchar_t* uploadName) {
  LNeverCancel never;
  int status = 0;
  const int result = UploadMinidump(never, url, path, uploadName, &status);
  LogFormat(L"Crash dump upload: result %d, status %d", 0, result, status);
  return result;
}

void OpenPage(const wchar_t* address) { ShellOpen(address); }

bool pendingInvalidParameter = false;
// Read through a volatile pointer, so that the compiler cannot see the null.
int* volatile nowhere = nullptr;

// The crashes of the switch; never inlined, so that a dump's stack names them.
__attribute__((noinline)) void CrashTestNullWrite() {
  *nowhere = 0x4b43;
}

__attribute__((noinline)) int CrashTestRecurse(volatile int depth) {
  volatile char block[4096];
  block[0] = char(depth);
  return CrashTestRecurse(depth + 1) + block[0];
}

__attribute__((noinline)) void CrashTestOutOfMemory() {
  // What the program does when an allocation fails: the failure is recorded,
  // then a caller that did not check the null result writes through it.
  volatile size_t huge = ~size_t(0) >> 2;
  volatile char* volatile block = static_cast<char*>(malloc(huge));
  if (!block) RecordMallocFailure();
  block[16] = 1;
}

class DeepThread : public LThread {
 public:
  DeepThread() : LThread(L"DEEP") {}
  void Run() override { CrashTestRecurse(0); }
};

}  // namespace

void InstallCrashReporting() {
  InitCrashLockPath();
  InstallCrashHandlers();
  RegisterThreadName(L"MAIN");
  LCrashReportServices services = {Ask, Upload, OpenPage};
  InstallCrashReportServices(services);
}

bool RunCrashTest(const wchar_t* kind) {
  if (!kind) return false;
  LogTextWithSuffix(L"Crash switch: ", kind);
  if (wcscmp(kind, L"nullwrite") == 0) CrashTestNullWrite();
  if (wcscmp(kind, L"outofmemory") == 0) CrashTestOutOfMemory();
  if (wcscmp(kind, L"stackoverflow") == 0) {
    static DeepThread deep;
    deep.Start();
    Sleep(INFINITE);
  }
  if (wcscmp(kind, L"invalidparameter") == 0) {
    pendingInvalidParameter = true;
    return true;
  }
  return false;
}

void RunPendingCrashTest() {
  if (!pendingInvalidParameter) return;
  pendingInvalidParameter = false;
  // What the run time does with an invalid parameter: it calls the handler
  // it holds (Wine's msvcrt keeps none and only sets errno, so the switch
  // calls it as the run time would). The handler keeps a dump and the
  // program goes on; the run then ends as a killed one does.
  const _invalid_parameter_handler handler = _get_invalid_parameter_handler();
  if (handler)
    handler(nullptr, nullptr, nullptr, 0, 0);
  else
    LogText(L"Crash switch: no invalid-parameter handler is installed");
  LogText(L"Crash switch: the run ends without its clean end");
  TerminateProcess(GetCurrentProcess(), 3);
}

// The program side of the component and update checks, run under Wine
// against the servers the check starts on 127.0.0.1. One command a run; the
// last line says "ok ..." or "failed: ...".
//   component_probe install NAME [CANCEL_AT]   RequireComponent: the path, or
//                                              the result; CANCEL_AT (0..1)
//                                              cancels once the progress
//                                              passes it
//   component_probe installer NAME             DownloadAndRunInstaller: its
//                                              result ("installer N")
//   component_probe version                    QueryVersionFile
//   component_probe newer                      GetNewerVersion
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "product/LComponents.h"
#include "product/LUpdateCheck.h"

namespace {

// Prints what the operation shows and cancels past a share of the progress.
class ConsoleCheck : public LCancelCheck {
 public:
  explicit ConsoleCheck(double cancelAt) : cancelAt_(cancelAt) {}
  bool IsCancelled() override { return cancelled_; }
  int Wait(DWORD ms) override {
    if (cancelled_) return L_WAIT_CANCELLED;
    Sleep(ms);
    return L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE handle, DWORD ms) override {
    return cancelled_ ? L_WAIT_CANCELLED
                      : (WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT);
  }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override {
    const DWORD r = WaitForMultipleObjects(DWORD(set.Count()), set.Handles(), FALSE, ms);
    return r < WAIT_OBJECT_0 + DWORD(set.Count()) ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  void ReportError(const wchar_t* text) override { printf("error: %ls\n", text); }
  void SetText(const wchar_t* text, int level) override { printf("text %d: %ls\n", level, text ? text : L""); }
  void SetProgress(double fraction) override {
    if (fraction > highest_) highest_ = fraction;
    if (cancelAt_ >= 0 && fraction >= cancelAt_ && !cancelled_) {
      cancelled_ = true;
      printf("cancel at %.3f\n", fraction);
    }
  }
  double Highest() const { return highest_; }

 private:
  double cancelAt_;
  double highest_ = 0;
  bool cancelled_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 3 && wcscmp(argv[1], L"install") == 0) {
    ConsoleCheck check(argc >= 4 ? _wtof(argv[3]) : -1);
    wchar_t path[260];
    const bool found = RequireComponent(check, argv[2], path);
    printf("progress %.3f\n", check.Highest());
    if (!found) {
      printf("failed: %s\n", check.IsCancelled() ? "cancelled" : "not installed");
      return 1;
    }
    printf("ok %ls\n", path);
    return 0;
  }
  if (argc >= 3 && wcscmp(argv[1], L"installer") == 0) {
    ConsoleCheck check(-1);
    printf("installer %d\n", DownloadAndRunInstaller(check, nullptr, argv[2], L"KestrovaProbe", false, L"co"));
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"version") == 0) {
    ConsoleCheck check(-1);
    LVersionInfo info;
    const int result = QueryVersionFile(check, &info);
    if (result != 0) {
      printf("failed: %d\n", result);
      return 1;
    }
    printf("ok %.2f %ls newer=%d\n", info.version, info.info, L_PRODUCT_VERSION < info.version ? 1 : 0);
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"newer") == 0) {
    double version = 0;
    const int result = GetNewerVersion(
        [](LVersionInfo* info) {
          ConsoleCheck check(-1);
          printf("queried\n");
          return QueryVersionFile(check, info);
        },
        &version);
    if (result != 0) {
      printf("failed: %d\n", result);
      return 1;
    }
    printf("ok %.2f\n", version);
    return 0;
  }
  printf("failed: unknown command\n");
  return 2;
}

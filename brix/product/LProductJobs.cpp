/*
 * Entry points for product-level jobs. Two forward to the crash report code, the first-run count
 * does nothing, and the rest report themselves unavailable by returning false.
 */
#include "product/LProductJobs.h"

#include "gen/LCrashReport.h"
#include "gen/LLog.h"

#include <mutex>
#include <set>
#include <string>

namespace {

bool NotAvailable(const wchar_t* job) {
  static std::mutex lock;
  static std::set<std::wstring> told;
  std::lock_guard<std::mutex> hold(lock);
  // The insertion succeeds only the first time, so a job is logged once per process; the lock
  // guards the shared set.
  if (told.insert(job).second) LogTextWithSuffix(job, L": not available");
  return false;
}

}  // namespace

void RemoveRunCrashMarkers() { RemoveCrashMarkers(); }
void AskAboutLastCrash(HWND mainWindow) { CheckAbnormalTermination(mainWindow); }
void CountFirstRunActivity() {}
bool SendBugReport() { return NotAvailable(L"bug report"); }
bool ShowBetaMenu(HWND) { return NotAvailable(L"beta menu"); }
bool ShowAboutDialog(HWND) { return NotAvailable(L"About dialog"); }

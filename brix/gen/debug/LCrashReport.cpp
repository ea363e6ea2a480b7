/*
 * Reports crashes and notices at the next start that the last run did not end properly. An
 * unhandled exception reaches CrashExceptionFilter, whose worker thread fills a crash record and
 * starts a job in another process of the program; RunCrashReportJob works from such a record,
 * writes the dump, asks the user and opens the report page. Pure virtual calls and invalid
 * parameters have handlers of their own. A lock file left behind marks an abnormal end, so the
 * paths that report a crash at once remove it first. Questions, page and uploads go through the
 * installed services.
 */
#include "gen/LCrashReport.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LMemory.h"
#include "gen/LMiniDump.h"
#include "gen/LProcess.h"
#include "gen/LResult.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LThreadNames.h"

namespace {

// Holds either one of the L_PHASE values or a command number; PhaseText prints the latter as
// (Cmd%d). The crash worker reads these three while the thread that set them may be stopped in the
// filter.
volatile int phase = L_PHASE_GLOBAL_INIT;
volatile int lastCommand = 0;
volatile int lastMessage = 0;
DWORD mainThreadId = 0;

// All null until InstallCrashReportServices is called. Each use tests its pointer, so a missing
// service skips that step.
LCrashReportServices services = {};

wchar_t lockPath[MAX_PATH + 300] = {};
HANDLE lockHandle = INVALID_HANDLE_VALUE;

std::atomic<bool> crashHandled{false};
std::atomic<bool> filterRunning{false};

const wchar_t kAbnormalTitle[] = L"Abnormal Termination Detected";
const wchar_t kReportQuestion[] =
    L"Oops! Kestrova had an abnormal termination. Help us fix this problem by clicking 'Report Bug' below and "
    L"entering a bug report for our developers.\r\n\r\nWe appreciate your help!";

bool Ask(HWND parent, const wchar_t* title, const wchar_t* text, const wchar_t* first, const wchar_t* second,
         bool topmost) {
  // Without the question nobody agreed: no report.
  return services.ask && services.ask(parent, title, text, first, second, topmost);
}

void DumpFolderPath(wchar_t* path260, const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) folder[0] = 0;
  swprintf(path260, 260, L"%ls\\%ls", folder, name);
}

// Returns either a constant or the caller's buffer, which must therefore live as long as the
// result is used. In the loop phase, message 15 and last command 7 give "Ukn0(Msg15LstCmd7)".
const wchar_t* PhaseText(int value, wchar_t* buffer, size_t count) {
  switch (value) {
    case L_PHASE_GLOBAL_INIT: return L"GloIni1";
    case L_PHASE_GUI_INIT: return L"GuiIni2";
    case L_PHASE_GUI_DESTROY: return L"GuiDes3";
    case L_PHASE_GLOBAL_DESTROY: return L"GloDes4";
    case L_PHASE_LOOP: swprintf(buffer, count, L"Ukn0(Msg%dLstCmd%d)", lastMessage, lastCommand); return buffer;
    default: swprintf(buffer, count, L"(Cmd%d)", value); return buffer;
  }
}

const wchar_t* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return L"AccessViolation";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return L"IllegalInstruction";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return L"FltDivideByZero";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return L"IntDivideByZero";
    case EXCEPTION_STACK_OVERFLOW: return L"StackOverflow";
    case 0xC0000194:  // possible deadlock
      return L"PossibleDeadlock";
    default: return nullptr;
  }
}

void WindowsPart(wchar_t* out, size_t count) {
  DWORD major = 0, minor = 0;
  GetWindowsVersionNumbers(&major, &minor);
  swprintf(out, count, L"Win%lu%lu%ls", major, minor, IsRunningUnderWine() ? L"-wine" : L"");
}

// The host settings; empty when the maker's servers are not configured.
void ReadHost(const wchar_t* name, wchar_t* out260) { ReadSetting(L"Software", name, L"", out260); }

void OpenBugPage(const wchar_t* xi, const wchar_t* iid, const wchar_t* data, const wchar_t* rdf) {
  wchar_t host[260];
  ReadHost(L"BugPageHost", host);
  if (!host[0] || !services.openPage) return;
  LString address;
  wchar_t head[1200];
  swprintf(head, 1200, L"%ls/software/bug.html?software=Kestrova&version=9.48&xi=%ls&iid=%ls&data=", host, xi, iid);
  address.Append(head);
  address.Append(data);
  address.Append(L"&appbits=32&rdf=");
  address.Append(rdf);
  // The address is cut at 8194 characters. The cut falls on the end, so the host, version and
  // crash code in the head survive and the rdf part is lost first.
  if (address.length > 8194) {
    address.buffer[8194] = 0;
    address.length = 8194;
  }
  services.openPage(address.buffer);
}

void UploadDump(HWND parent, const wchar_t* path, const wchar_t* uploadName) {
  wchar_t url[260];
  ReadHost(L"DumpUploadUrl", url);
  if (!url[0] || !services.upload) return;
  // A UTF-16 unit takes at most three bytes in UTF-8, so 800 bytes hold the longest setting of 259
  // units.
  char url8[800];
  WideToUtf8N(sizeof url8, url8, url);
  services.upload(parent, url8, path, uploadName);
}

void ReleaseLock() {
  if (lockHandle != INVALID_HANDLE_VALUE) CloseHandle(lockHandle);
  lockHandle = INVALID_HANDLE_VALUE;
}

// Runs at a normal exit. The handle must be closed first, because the file was opened without
// sharing and could not be deleted while held. With the file gone, the next start finds nothing to
// ask about.
void AtExitLock() {
  ReleaseLock();
  if (lockPath[0]) DeleteFileRetry(200, lockPath);
}

// The filter's work, on a thread with a stack of its own: the crashing
// thread may have none left.
LCrashRecord crashRecord;
// Points to data of the crashing thread. It stays valid because the filter waits for the worker
// before it does anything else.
EXCEPTION_POINTERS* crashPointers = nullptr;
DWORD crashThreadId = 0;

DWORD WINAPI ReportCrashThread(void*) {
  // Done before reporting, so that the next start does not ask again about a crash that is handled
  // here.
  RemoveCrashMarkers();
  InitCrashRecord(&crashRecord);
  crashRecord.exception = *crashPointers->ExceptionRecord;
  // The link to a nested exception is an address in this process and would mean nothing in another
  // one.
  crashRecord.exception.ExceptionRecord = nullptr;
  crashRecord.context = *crashPointers->ContextRecord;
  crashRecord.processId = GetCurrentProcessId();
  crashRecord.threadId = crashThreadId;
  // Shifting by 20 turns bytes into megabytes: 3221225472 bytes give 3072.
  crashRecord.availableMb = uint32_t(GetAvailableMemory() >> 20);
  crashRecord.largestFreeMb = uint32_t(GetLargestFreeAddressRange() >> 20);
  DescribeCrash(crashRecord.exception, crashThreadId, crashRecord.largestFreeMb, crashRecord.exceptionText,
                crashRecord.module, crashRecord.description);
  LNeverCancel never;
  LResult result = L_FAILED;
  RunSubProcessSelf(&result, never, &crashRecord, sizeof crashRecord, L_CRASH_REPORT_JOB, false);
  return 0;
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers) {
  crashHandled = true;
  // Only the first crash is reported. A second thread that fails meanwhile, or the worker itself,
  // is passed on, so the filter cannot start over and wait for itself.
  if (filterRunning.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;
  crashPointers = pointers;
  crashThreadId = GetCurrentThreadId();
  HANDLE worker = CreateThread(nullptr, 256 * 1024, ReportCrashThread, nullptr, 0, nullptr);
  if (worker) {
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
  }
  // Ends the process without running exit handlers or destructors on damaged state. AtExitLock
  // does not run either, which is why the worker has removed the lock file.
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Works in the failing process itself, unlike the exception filter: the question, the dump request
// and the report page are all started from here, and then the process ends.
void PureCallHandler() {
  RemoveCrashMarkers();
  if (Ask(nullptr, kAbnormalTitle, kReportQuestion, L"Report Bug", L"No", true))
    SendBugReport(true, L"PureVirtualCall", nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
}

// Asks nothing and returns, so the program goes on after the failed run-time call. The dump stays
// on disk, where SendBugReport looks for it after a later abnormal end.
void InvalidParameterHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  wchar_t path[260];
  GetInvalidParameterDumpPath(path);
  const bool kept = SaveDumpThroughChild(path);
  LogText(kept ? L"Invalid parameter: a dump is kept" : L"Invalid parameter: no dump could be kept");
}

}  // namespace

int GetCrashPhase() { return phase; }
void SetCrashPhase(int value) { phase = value; }
int GetCrashLastCommand() { return lastCommand; }
void SetCrashLastCommand(int id) { lastCommand = id; }
int GetCrashLastMessage() { return lastMessage; }
void SetCrashLastMessage(int message) { lastMessage = message; }

void InstallCrashReportServices(const LCrashReportServices& installed) { services = installed; }

void InstallCrashHandlers() {
  // Must run on the main thread: DescribeCrash compares against this id to decide whether the
  // phase belongs in the description.
  mainThreadId = GetCurrentThreadId();
  phase = L_PHASE_GLOBAL_INIT;
  lastCommand = 5;
  lastMessage = 0;
  SetUnhandledExceptionFilter(CrashExceptionFilter);
  // The run time's own setters, by name: the import library's copies keep
  // handlers that the run time never calls.
  using SetHandlerFn = _invalid_parameter_handler(__cdecl*)(_invalid_parameter_handler);
  using SetPureCallFn = _purecall_handler(__cdecl*)(_purecall_handler);
  HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
  const auto setPureCall = runtime ? reinterpret_cast<SetPureCallFn>(reinterpret_cast<void*>(
                                         GetProcAddress(runtime, "_set_purecall_handler")))
                                   : nullptr;
  if (setPureCall)
    setPureCall(PureCallHandler);
  else
    _set_purecall_handler(PureCallHandler);
  const auto setHandler = runtime ? reinterpret_cast<SetHandlerFn>(reinterpret_cast<void*>(
                                        GetProcAddress(runtime, "_set_invalid_parameter_handler")))
                                  : nullptr;
  if (setHandler)
    setHandler(InvalidParameterHandler);
  else
    _set_invalid_parameter_handler(InvalidParameterHandler);
}

void InitCrashLockPath() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  wchar_t user[261] = {};
  DWORD size = 261;
  if (!GetUserNameW(user, &size)) user[0] = 0;
  // The temp path already ends in a backslash. The user name keeps users who share a temp folder
  // from meeting each other's lock.
  swprintf(lockPath, sizeof lockPath / sizeof lockPath[0], L"%ls_kestrova_rl_%ls", temp, user);
  static bool registered = false;
  // Registered once however often the path is set; a failed registration is tried again at the
  // next call.
  if (!registered) registered = atexit(AtExitLock) == 0;
}

const wchar_t* GetCrashLockPath() { return lockPath; }
void GetReportDumpPath(wchar_t* path260) { DumpFolderPath(path260, L"Kestrova.dmp"); }
void GetInvalidParameterDumpPath(wchar_t* path260) { DumpFolderPath(path260, L"Kestrova_IP_819587.dmp"); }

// Takes the lock for this run or, when an old one is left, finds out whether the last run failed.
// It needs the path from InitCrashLockPath and does nothing without it.
void CheckAbnormalTermination(HWND mainWindow) {
  const uint32_t now = uint32_t(time(nullptr));
  const uint32_t tick = GetTickCount();
  ReleaseLock();
  if (!lockPath[0]) return;
  // CREATE_NEW succeeds only when no lock file exists. Sharing is off and the handle stays open
  // for the whole run, so a second copy cannot open the file and leaves it alone.
  HANDLE created = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  if (created != INVALID_HANDLE_VALUE) {
    // Wall clock seconds and tick count are stored together, so that a later start can tell
    // whether Windows was restarted in between. The flush puts them on disk before anything can go
    // wrong.
    const uint32_t stamp[2] = {now, tick};
    DWORD written = 0;
    WriteFile(created, stamp, sizeof stamp, &written, nullptr);
    FlushFileBuffers(created);
    lockHandle = created;
    return;
  }
  // If this open works, nobody holds the file any more: its owner ended without deleting it.
  HANDLE old = CreateFileW(lockPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) return;  // another copy holds it
  uint32_t stamp[2] = {};
  DWORD read = 0;
  const bool whole = ReadFile(old, stamp, sizeof stamp, &read, nullptr) && read == sizeof stamp;
  CloseHandle(old);
  DeleteFileW(lockPath);
  if (!whole) return;
  // The tick count the machine would show now had it not restarted.
  const uint32_t predicted = (now - stamp[0]) * 1000u + stamp[1];
  // A stamp of 1000 s and 50000 ticks, read at 1060 s, predicts 110000; a tick count strictly
  // between 108000 and 112000 means the same Windows session. Otherwise the machine was probably
  // restarted or its clock changed, and nobody is asked. Signed differences keep the test right
  // when the tick count wraps round.
  const int32_t low = int32_t(tick - (predicted - 2000u));
  const int32_t high = int32_t((predicted + 2000u) - tick);
  if (low <= 0 || high <= 0) return;
  if (!Ask(nullptr, kAbnormalTitle,
           L"Did Kestrova hang or crash when last run?\r\n\r\nClick 'It Crashed' if Kestrova failed. Click 'Something "
           L"Else' if it was because of something else (a hard logoff for example) or if you did not notice anything "
           L"wrong or don't remember.",
           L"It Crashed", L"Something Else", true))
    return;
  Sleep(600);
  if (Ask(nullptr, kAbnormalTitle, kReportQuestion, L"Report Bug", L"No", true))
    SendBugReport(false, L"", mainWindow);
}

// Clears both traces that a later start would act on, the lock file and the kept invalid parameter
// dump. The lock is closed first, as it cannot be deleted while open.
void RemoveCrashMarkers() {
  ReleaseLock();
  if (lockPath[0]) DeleteFileW(lockPath);
  wchar_t path[260];
  GetInvalidParameterDumpPath(path);
  DeleteFileW(path);
}

void MakeDumpUploadName(wchar_t* name260, bool emptyDump) {
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  // The time is UTC, and the random tail tells apart dumps named within the same second. An empty
  // dump is marked by "zero-" in front.
  swprintf(name260, 260, L"%ls%.4d-%.2d-%.2d-%.2d-%.2d-%.2d-%04d.dmp", emptyDump ? L"zero-" : L"", utc.wYear,
           utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, RandomInt() % 10000);
}

// Fills the three texts in order, since the description is put together from the other two; the
// buffers must not overlap.
void DescribeCrash(const EXCEPTION_RECORD& exception, DWORD threadId, uint32_t largestFreeMb,
                   wchar_t* exceptionText260, wchar_t* module260, wchar_t* description260) {
  const wchar_t* name = ExceptionName(exception.ExceptionCode);
  // An access violation with a largest free block of 150 MB gives "AccessViolationLowHeap". For a
  // code without a name the text stays empty, and low memory is not mentioned.
  swprintf(exceptionText260, 260, L"%ls%ls", name ? name : L"", name && largestFreeMb < 200 ? L"LowHeap" : L"");
  module260[0] = 0;
  HMODULE module = nullptr;
  // The module is found from the faulting address and its reference count is left alone, so
  // nothing has to be freed. An address outside every module, as after a jump to null, leaves the
  // name empty.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(exception.ExceptionAddress), &module)) {
    wchar_t full[MAX_PATH] = {};
    GetModuleFileNameW(module, full, MAX_PATH);
    const wchar_t* slash = wcsrchr(full, L'\\');
    wcsncpy(module260, slash ? slash + 1 : full, 259);
    module260[259] = 0;
  }
  wchar_t thread[8];
  const wchar_t* threadText = L"Unknown";
  // A thread name that starts with a digit is left out, while a thread without a name shows as
  // "Unknown".
  if (GetThreadNameById(threadId, thread, 8)) threadText = iswdigit(thread[0]) ? L"" : thread;
  wchar_t phaseBuffer[64];
  const wchar_t* phaseText = threadId == mainThreadId ? PhaseText(phase, phaseBuffer, 64) : L"";
  wchar_t windows[32];
  WindowsPart(windows, 32);
  swprintf(description260, 260, L"%ls-%ls-%ls-%ls%ls", exceptionText260, windows, module260, threadText, phaseText);
}

// Sends a report the user has already agreed to; callers ask first. With newDump a dump of the
// running process is made, otherwise the one left by the invalid parameter handler is used and the
// code is chosen here, replacing reportCode.
void SendBugReport(bool newDump, const wchar_t* reportCode, HWND parent) {
  wchar_t iid[260];
  ReadSetting(L"Software", L"IID", L"", iid);
  // Measured before the dump is made, so that the work on it does not change the figures.
  const uint32_t availableMb = uint32_t(GetAvailableMemory() >> 20);
  const uint32_t largestFreeMb = uint32_t(GetLargestFreeAddressRange() >> 20);
  wchar_t dump[260] = {};
  wchar_t code[64];
  swprintf(code, 64, L"%ls", reportCode ? reportCode : L"");
  if (newDump) {
    GetReportDumpPath(dump);
    if (!SaveDumpThroughChild(dump)) dump[0] = 0;
  } else {
    wchar_t ip[260];
    GetInvalidParameterDumpPath(ip);
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool exists = GetFileAttributesExW(ip, GetFileExInfoStandard, &data) != FALSE;
    // A dump with content gives InvalidParameter. Otherwise a stored error comes first, 255 giving
    // "DmpErr(FF)"; without one, DmpSize stands for an empty file and DmpUnknownErr for a missing
    // one.
    if (exists && (data.nFileSizeLow || data.nFileSizeHigh)) {
      wcscpy(code, L"InvalidParameter");
      wcscpy(dump, ip);
    } else {
      const int error = ReadSettingInt(L"Errors", L"DmpErr", 0);
      if (error)
        swprintf(code, 64, L"DmpErr(%X)", unsigned(error));
      else
        wcscpy(code, exists ? L"DmpSize" : L"DmpUnknownErr");
    }
  }
  wchar_t uploadName[260] = {};
  if (dump[0]) MakeDumpUploadName(uploadName, false);
  // Static to keep some 16 KB off the stack, which may be short at this point. Two reports must
  // therefore not be built at the same time.
  static wchar_t data[8193];
  GetDiagnosticData(data, uploadName, availableMb, largestFreeMb);
  wchar_t rdf[260];
  GetBreadcrumbQuery(rdf);
  wchar_t windows[32];
  WindowsPart(windows, 32);
  wchar_t xi[400];
  swprintf(xi, 400, L"%ls-%ls-MAIN(Cmd%d)", code, windows, phase);
  OpenBugPage(xi, iid, data, rdf);
  if (dump[0]) {
    UploadDump(parent, dump, uploadName);
    // The file is deleted as soon as the upload returns, so the service must be done with it by
    // then.
    DeleteFileW(dump);
  }
}

// Works on a crashed process from outside, with the record that process filled in.
void RunCrashReportJob(const LCrashRecord& record) {
  wchar_t dump[260];
  GetReportDumpPath(dump);
  bool haveDump = false;
  // The process must still exist. If it cannot be opened, the report goes out without a dump.
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, record.processId);
  if (process) {
    // Local copies, because the record is const and EXCEPTION_POINTERS wants writable pointers.
    // Both live in this process, not in the crashed one.
    EXCEPTION_RECORD exception = record.exception;
    CONTEXT context = record.context;
    EXCEPTION_POINTERS pointers = {&exception, &context};
    haveDump = WriteMiniDump(&pointers, process, record.processId, record.threadId, dump, record.largestFreeMb);
    CloseHandle(process);
  }
  // Written before the question, so it holds even when the user declines to report.
  WriteSetting(L"Settings", L"VersionCheckAfterCrash", L"1");
  if (!Ask(nullptr, L"Abnormal Execution Problem",
           L"Kestrova Animation Software has crashed because of an abnormal exception.\r\n\r\nHelp us fix this "
           L"problem by clicking 'Report Bug' below, then sharing the details with our developers.\r\n\r\nThank you "
           L"for your help!",
           L"Report Bug", L"No", true))
    return;
  wchar_t uploadName[260] = {};
  if (haveDump) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool empty = GetFileAttributesExW(dump, GetFileExInfoStandard, &data) && !data.nFileSizeLow &&
                       !data.nFileSizeHigh;
    MakeDumpUploadName(uploadName, empty);
  }
  static wchar_t data[8193];
  GetDiagnosticData(data, uploadName, record.availableMb, record.largestFreeMb);
  wchar_t iid[260], rdf[260];
  ReadSetting(L"Software", L"IID", L"", iid);
  GetBreadcrumbQuery(rdf);
  wchar_t xi[400];
  swprintf(xi, 400, L"GUI-%ls", record.description);
  OpenBugPage(xi, iid, data, rdf);
  if (haveDump) UploadDump(nullptr, dump, uploadName);
}

bool ExcludeFromErrorReporting() {
  HMODULE wer = LoadLibraryW(L"Wer.dll");
  if (!wer) return false;
  using AddFn = HRESULT(WINAPI*)(PCWSTR, BOOL);
  const auto add = reinterpret_cast<AddFn>(reinterpret_cast<void*>(GetProcAddress(wer, "WerAddExcludedApplication")));
  // Tries the exclusion for all users first, which needs administrator rights, and falls back to
  // the current user.
  const bool done = add && (SUCCEEDED(add(L"kestrova.exe", TRUE)) || SUCCEEDED(add(L"kestrova.exe", FALSE)));
  FreeLibrary(wer);
  return done;
}

void RemoveErrorReportingExclusion() {
  HMODULE wer = LoadLibraryW(L"Wer.dll");
  if (!wer) return;
  using RemoveFn = HRESULT(WINAPI*)(PCWSTR, BOOL);
  const auto remove =
      reinterpret_cast<RemoveFn>(reinterpret_cast<void*>(GetProcAddress(wer, "WerRemoveExcludedApplication")));
  if (remove) {
    // Removes both kinds, because it is not recorded which of the two was set. Failures are
    // ignored, as one of them may never have existed.
    remove(L"kestrova.exe", TRUE);
    remove(L"kestrova.exe", FALSE);
  }
  FreeLibrary(wer);
}

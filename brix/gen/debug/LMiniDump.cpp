/*
 * Writes minidumps, either directly or through a child process, and runs the crash report as a
 * child job. SaveDumpThroughChild sends its process id, thread id and path to the job named
 * L_SAVE_DUMP_JOB; there SaveDumpFileJob opens the calling process, has WriteMiniDump do the work
 * and sends the result back. WriteMiniDump sometimes tries a detailed dump first, falls back to
 * the usual one and deletes the file if neither succeeds.
 */
#include "gen/LMiniDump.h"

#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LCrashReport.h"
#include "gen/LMemory.h"
#include "gen/LProcess.h"
#include "gen/LResult.h"
#include "gen/LSettings.h"

// These pointers are constant-initialised, so they are valid before the job objects below are
// constructed with them.
const wchar_t* const L_SAVE_DUMP_JOB = L"DebugSaveDumpFile";
const wchar_t* const L_CRASH_REPORT_JOB = L"DebugCrashReport";

namespace {

using WriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                  PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Modules and threads only (callback types 0 to 4).
BOOL CALLBACK IncludeCallback(PVOID, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT) {
  return input && input->CallbackType <= 4;
}

// Dumps another process from the outside, so the writer does not run inside the process being
// dumped.
class SaveDumpFileJob : public LSubProcessJob {
 public:
  SaveDumpFileJob() : LSubProcessJob(L_SAVE_DUMP_JOB) {}
  void Run(LResult* result, LSubProcessContext& context) override {
    LSaveDumpRequest request = {};
    if (!context.ReadInput(&request, sizeof request)) {
      *result = L_FAILED;
      context.SendResult(L_FAILED, nullptr, 0);
      return;
    }
    // The block was filled by another process, so the path is terminated here before it is used as
    // a string.
    request.path[259] = 0;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, request.processId);
    bool written = false;
    if (process) {
      // No exception pointers come with the request, so this dump carries no exception
      // information.
      written = WriteMiniDump(nullptr, process, request.processId, request.threadId, request.path,
                              uint32_t(GetLargestFreeAddressRange() >> 20));
      CloseHandle(process);
    }
    *result = written ? L_DONE : L_FAILED;
    // The parent takes its block back with the result.
    context.SendResult(*result, &request, sizeof request);
  }
};

class CrashReportJob : public LSubProcessJob {
 public:
  CrashReportJob() : LSubProcessJob(L_CRASH_REPORT_JOB) {}
  void Run(LResult* result, LSubProcessContext& context) override {
    // Static storage keeps the record off the stack; every run overwrites it, so two runs must not
    // overlap.
    static LCrashRecord record;
    if (!context.ReadInput(&record, sizeof record)) {
      *result = L_FAILED;
      context.SendResult(L_FAILED, nullptr, 0);
      return;
    }
    record.module[259] = record.exceptionText[259] = record.description[259] = 0;
    // The parent waits without a time limit while the user answers.
    RunCrashReportJob(record);
    *result = L_DONE;
    context.SendResult(L_DONE, &record, sizeof record);
  }
};

// Nothing here refers to these objects by name: constructing them, before main starts, is what
// hands each job's name to LSubProcessJob.
SaveDumpFileJob saveDumpFileJob;
CrashReportJob crashReportJob;

}  // namespace

void InitCrashRecord(LCrashRecord* record) { memset(record, 0, sizeof *record); }

// Null pointers give a dump without exception information. Otherwise they must be valid in the
// calling process, because the FALSE in the exception block says they are not addresses in the
// target. True is returned only when a dump was written completely.
bool WriteMiniDump(EXCEPTION_POINTERS* pointers, HANDLE process, DWORD processId, DWORD threadId,
                   const wchar_t* path, uint32_t largestFreeMb) {
  HMODULE library = LoadLibraryW(L"dbghelp.dll");
  if (!library) return false;
  const auto write = reinterpret_cast<WriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
  if (!write) {
    FreeLibrary(library);
    return false;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FreeLibrary(library);
    return false;
  }
  // The symbol library is made ready first with its loads deferred:
  // otherwise it reads every module's debug information to write a dump
  // that holds none of it.
  using OptionsFn = DWORD(WINAPI*)(DWORD);
  using GetOptionsFn = DWORD(WINAPI*)();
  using InitFn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
  using CleanupFn = BOOL(WINAPI*)(HANDLE);
  const auto setOptions = reinterpret_cast<OptionsFn>(reinterpret_cast<void*>(GetProcAddress(library, "SymSetOptions")));
  const auto getOptions = reinterpret_cast<GetOptionsFn>(reinterpret_cast<void*>(GetProcAddress(library, "SymGetOptions")));
  const auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(library, "SymInitialize")));
  const auto cleanup = reinterpret_cast<CleanupFn>(reinterpret_cast<void*>(GetProcAddress(library, "SymCleanup")));
  bool symbolsReady = false;
  if (setOptions && getOptions && init && cleanup) {
    // The options already set are kept and only the deferral is added, since they hold for the
    // whole process.
    setOptions(getOptions() | SYMOPT_DEFERRED_LOADS);
    symbolsReady = init(process, nullptr, FALSE) != FALSE;
  }
  MINIDUMP_EXCEPTION_INFORMATION exception = {threadId, pointers, FALSE};
  MINIDUMP_EXCEPTION_INFORMATION* info = pointers ? &exception : nullptr;
  bool written = false;
  // Both conditions must hold for a detailed dump: tick 1000 with 150 MB tries it, while tick 1001
  // with 150 MB or tick 1000 with 200 MB goes straight to the usual one.
  if (GetTickCount() % 4 == 0 && largestFreeMb < 200) {
    MINIDUMP_CALLBACK_INFORMATION callback = {IncludeCallback, nullptr};
    written = write(process, processId, file, MINIDUMP_TYPE(L_DUMP_TYPE_DETAILED), info, nullptr, &callback);
  }
  if (!written) {
    // A failed detailed attempt may have left data behind. Without the rewind and the cut, the
    // usual dump would start after it or keep its tail.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    written = write(process, processId, file, MINIDUMP_TYPE(L_DUMP_TYPE_USUAL), info, nullptr, nullptr);
    // The error is read at once, before the calls below can replace it.
    if (!written) WriteSettingInt(L"Errors", L"DmpErr", int(GetLastError()));
  }
  // The cleanup function lies in the library, so it must run before the library is released.
  if (symbolsReady) cleanup(process);
  FreeLibrary(library);
  CloseHandle(file);
  // The file was opened without delete sharing, so it can be deleted only after its handle is
  // closed.
  if (!written) DeleteFileW(path);
  return written;
}

bool SaveDumpThroughChild(const wchar_t* path) {
  LSaveDumpRequest request = {GetCurrentProcessId(), GetCurrentThreadId(), {}};
  // The request starts zeroed and at most 259 units are copied, so the path stays terminated; a
  // longer one is cut.
  wcsncpy(request.path, path, 259);
  LNeverCancel never;
  // Starting from failure means that only an explicit L_DONE counts as a written dump.
  LResult result = L_FAILED;
  RunSubProcessSelf(&result, never, &request, sizeof request, L_SAVE_DUMP_JOB, false);
  return result == L_DONE;
}

// Adds up the files of the folder and, by calling itself, of its subfolders: files of 100 and 50
// bytes beside a subfolder holding 30 give 180. A folder that cannot be listed, or whose path does
// not fit MAX_PATH, adds 0.
uint32_t GetFolderSize(const wchar_t* folder) {
  wchar_t pattern[MAX_PATH];
  if (swprintf(pattern, MAX_PATH, L"%ls\\*.*", folder) < 0) return 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  uint32_t total = 0;
  do {
    // Following these two entries would recurse into the same folder or its parent without end.
    // The continue still reaches FindNextFileW in the loop condition.
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      wchar_t sub[MAX_PATH];
      if (swprintf(sub, MAX_PATH, L"%ls\\%ls", folder, found.cFileName) > 0) total += GetFolderSize(sub);
    } else {
      total += found.nFileSizeLow;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return total;
}

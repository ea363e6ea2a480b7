// The tools behind the crash reporter (gen/LCrashReport.h): the minidump
// writer and its two child jobs, the record a crashing process hands to its
// child, the diagnostic summary of the machine and the run, the last-failure
// breadcrumb with the stack walker that notes where it happened, and the
// folder size of the Add/Remove Programs entry.
//
// A dump holds the threads, their stacks and the modules, never the heap or
// the modules' data: what the settings store decrypted (passwords, sign-in
// tokens) stays out of every report.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"

// What a crashing process writes to its "DebugCrashReport" child; all zero
// before it is filled.
struct LCrashRecord {
  EXCEPTION_RECORD exception;  // its link to a nested record cleared
  CONTEXT context;             // the crashing thread's
  uint32_t processId;
  uint32_t threadId;
  wchar_t module[260];         // file of the module holding the address
  wchar_t exceptionText[260];
  wchar_t description[260];
  uint32_t availableMb;
  uint32_t largestFreeMb;
};

// The "DebugSaveDumpFile" input block.
struct LSaveDumpRequest {
  uint32_t processId;
  uint32_t threadId;
  wchar_t path[260];
};

// The minidump kinds: the first is tried now and then (see WriteMiniDump),
// the second is the usual one.
constexpr DWORD L_DUMP_TYPE_DETAILED = 0x1C04;  // handles, memory info, thread info, no optional data
constexpr DWORD L_DUMP_TYPE_USUAL = 0x0;        // stacks and modules

void InitCrashRecord(LCrashRecord* record);

// Writes a minidump of the process to the path. With exception pointers
// (held by the writer's process: not client pointers) the dump shows the
// exception on thread threadId. Answers false, leaving no file, when
// dbghelp is missing or both tries failed; the error is then stored as
// "DmpErr" in section "Errors".
bool WriteMiniDump(EXCEPTION_POINTERS* pointers, HANDLE process, DWORD processId, DWORD threadId,
                   const wchar_t* path, uint32_t largestFreeMb);
// A minidump of this process and thread written by a child copy of the
// program ("DebugSaveDumpFile"); true when the job reported success.
bool SaveDumpThroughChild(const wchar_t* path);
// The child jobs' names.
extern const wchar_t* const L_SAVE_DUMP_JOB;
extern const wchar_t* const L_CRASH_REPORT_JOB;

// The summary of the machine and the run ("osver=...&pgused=%d"), appended.
void AppendSystemSummary(LString* text);
// The summary URL-encoded into at most 8,192 units.
void GetSystemSummary(wchar_t* out8193);
// "dump=<name>&" (with a name), the two memory figures, "&" and the
// summary, appended; GetDiagnosticData URL-encodes the whole.
void AppendDiagnosticData(const wchar_t* uploadName, LString* text, uint32_t availableMb, uint32_t largestFreeMb);
void GetDiagnosticData(wchar_t* out8193, const wchar_t* uploadName, uint32_t availableMb, uint32_t largestFreeMb);

// Stores the breadcrumb of the latest failure in section "RDF": its id
// ("Unknown" when empty), the time, the calling thread's name ("Unnamed"
// when it has none) and up to four return addresses of its stack.
void WriteCrashBreadcrumb(const wchar_t* id);
void WriteCrashBreadcrumbFormat(const wchar_t* format, ...);
// "id=..&th=..&cs=.." URL-encoded once more, cut to 259 units; empty when
// no breadcrumb was stored.
void GetBreadcrumbQuery(wchar_t* out260);

// Walks a thread's stack through dbghelp (looked up by name).
class LStackWalker {
 public:
  LStackWalker();
  virtual ~LStackWalker();
  LStackWalker(const LStackWalker&) = delete;
  LStackWalker& operator=(const LStackWalker&) = delete;

  struct Frame {
    uint64_t address;
    uint64_t returnAddress;
    char symbol[256];
  };
  // kind: 0 first frame, 1 further, 2 last. Answers whether to go on.
  virtual bool OnFrame(int kind, const Frame& frame) = 0;
  virtual void OnOutput(const char* text);

  // Clears the output and walks the thread (the calling one, or another,
  // which is suspended meanwhile); the output goes to out. False, with the
  // reason in out, when the walk could not start.
  bool ShowCallstack(LString* out, HANDLE thread);

 protected:
  LStringA output_;

 private:
  bool LoadSymbols();
  struct Binding;
  Binding* binding_ = nullptr;
  HANDLE process_;
  DWORD processId_;
  bool loaded_ = false;
};

// The walker the breadcrumb uses: the first four non-zero addresses as
// decimal numbers separated by single spaces.
class LCallstackCollector : public LStackWalker {
 public:
  bool OnFrame(int kind, const Frame& frame) override;

 private:
  int taken_ = 0;
};

// The total size of the files below the folder (32-bit, low parts).
uint32_t GetFolderSize(const wchar_t* folder);

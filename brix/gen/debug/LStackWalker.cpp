/*
 * Walks a thread's stack with the symbol library, loaded at run time, and turns the frames into
 * text. ShowCallstack takes the process-wide lock, loads the library on first use, captures the
 * thread's registers and hands each frame to OnFrame, which ends the walk by returning false. What
 * OnFrame passes to OnOutput gathers in output_ and is copied to the caller's string at the end.
 * LCallstackCollector is the variant that keeps just the first four addresses.
 */
#include "gen/LMiniDump.h"

#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One lock for every walker of the process: the symbol library is not
// thread-safe. Made by the first walker and kept.
CRITICAL_SECTION* WalkerLock() {
  // The language runs this initialiser once even if several threads arrive together. The section
  // is never deleted, so walkers destroyed late can still enter it.
  static CRITICAL_SECTION* lock = [] {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
  }();
  return lock;
}

template <typename T>
T Resolve(HMODULE library, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

// The library and the functions found in it. decltype takes the signatures from the header without
// linking to the functions, so the program starts even where the library is not present.
struct LStackWalker::Binding {
  HMODULE library = nullptr;
  decltype(&SymInitialize) symInitialize = nullptr;
  decltype(&SymCleanup) symCleanup = nullptr;
  decltype(&StackWalk64) stackWalk = nullptr;
  decltype(&SymGetOptions) symGetOptions = nullptr;
  decltype(&SymSetOptions) symSetOptions = nullptr;
  decltype(&SymFunctionTableAccess64) functionTable = nullptr;
  decltype(&SymGetModuleBase64) moduleBase = nullptr;
  decltype(&SymGetSymFromAddr64) symFromAddr = nullptr;
  decltype(&SymLoadModule64) loadModule = nullptr;
  // Set when SymInitialize succeeded, which means that a SymCleanup is owed.
  bool initialised = false;
};

LStackWalker::LStackWalker() : process_(GetCurrentProcess()), processId_(GetCurrentProcessId()) {
  WalkerLock();
  // Running out of memory leaves a null binding_, which LoadSymbols reports as a failure instead
  // of an exception leaving the constructor.
  binding_ = new (std::nothrow) Binding;
}

LStackWalker::~LStackWalker() {
  if (binding_) {
    EnterCriticalSection(WalkerLock());
    // The symbol session ends before the library that holds its code is released, and under the
    // lock because another walker may be using it.
    if (binding_->initialised && binding_->symCleanup) binding_->symCleanup(process_);
    if (binding_->library) FreeLibrary(binding_->library);
    LeaveCriticalSection(WalkerLock());
  }
  delete binding_;
}

void LStackWalker::OnOutput(const char* text) { output_.Append(text); }

// Runs with the walker lock held by ShowCallstack. After a failure loaded_ stays false, so the
// next walk tries again.
bool LStackWalker::LoadSymbols() {
  if (!binding_) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return false;
  }
  Binding& b = *binding_;
  b.library = LoadLibraryW(L"dbghelp.dll");
  if (!b.library) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return false;
  }
  b.symInitialize = Resolve<decltype(b.symInitialize)>(b.library, "SymInitialize");
  b.symCleanup = Resolve<decltype(b.symCleanup)>(b.library, "SymCleanup");
  b.stackWalk = Resolve<decltype(b.stackWalk)>(b.library, "StackWalk64");
  b.symGetOptions = Resolve<decltype(b.symGetOptions)>(b.library, "SymGetOptions");
  b.symSetOptions = Resolve<decltype(b.symSetOptions)>(b.library, "SymSetOptions");
  b.functionTable = Resolve<decltype(b.functionTable)>(b.library, "SymFunctionTableAccess64");
  b.moduleBase = Resolve<decltype(b.moduleBase)>(b.library, "SymGetModuleBase64");
  b.symFromAddr = Resolve<decltype(b.symFromAddr)>(b.library, "SymGetSymFromAddr64");
  b.loadModule = Resolve<decltype(b.loadModule)>(b.library, "SymLoadModule64");
  // One missing function refuses the whole library, so the walk can call any of them without a
  // check.
  if (!b.symInitialize || !b.symCleanup || !b.stackWalk || !b.symGetOptions || !b.symSetOptions ||
      !b.functionTable || !b.moduleBase || !b.symFromAddr || !b.loadModule) {
    FreeLibrary(b.library);
    // Cleared so that the destructor does not free the library a second time.
    b.library = nullptr;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return false;
  }
  // Debug information is read only for the frames looked up.
  const DWORD options = b.symGetOptions();
  // Options of 0 become the two defaults plus the deferral; other options are kept and only gain
  // the deferral.
  b.symSetOptions((options ? options : (SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS)) | SYMOPT_DEFERRED_LOADS);
  // FALSE tells the library not to list the modules itself; the snapshot below registers them one
  // by one.
  b.initialised = b.symInitialize(process_, nullptr, FALSE) != FALSE;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId_);
  if (snapshot != INVALID_HANDLE_VALUE) {
    MODULEENTRY32W module = {sizeof module};
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
      char image[MAX_PATH], name[MAX_PATH];
      WideCharToMultiByte(CP_ACP, 0, module.szExePath, -1, image, MAX_PATH, nullptr, nullptr);
      WideCharToMultiByte(CP_ACP, 0, module.szModule, -1, name, MAX_PATH, nullptr, nullptr);
      b.loadModule(process_, nullptr, image, name, DWORD64(uintptr_t(module.modBaseAddr)),
                   module.modBaseSize);
    }
    CloseHandle(snapshot);
  }
  loaded_ = true;
  return true;
}

// Returns true with the frames' text in out, or false with an error message there instead. Every
// way out releases the lock and, for another thread, resumes it once it has been suspended.
bool LStackWalker::ShowCallstack(LString* out, HANDLE thread) {
  EnterCriticalSection(WalkerLock());
  // Empties the text of an earlier walk but keeps its buffer.
  output_.length = 0;
  if (output_.buffer) output_.buffer[0] = 0;
  if (!loaded_ && !LoadSymbols()) {
    out->Assign(L"ERROR_DL_INIT_FAILED");
    LeaveCriticalSection(WalkerLock());
    return false;
  }
  // A thread that suspended itself could not go on to walk, so its own registers are captured in
  // place, and its walk begins in this very function. Another thread must stand still until the
  // walk is over, or its stack would change underneath.
  const bool self = GetThreadId(thread) == GetCurrentThreadId();
  CONTEXT context = {};
  if (self) {
    RtlCaptureContext(&context);
  } else {
    SuspendThread(thread);
    context.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(thread, &context)) {
      ResumeThread(thread);
      out->Assign(L"Get thread context failed");
      LeaveCriticalSection(WalkerLock());
      return false;
    }
  }
  STACKFRAME64 frame = {};
#ifdef _WIN64
  const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
#else
  const DWORD machine = IMAGE_FILE_MACHINE_I386;
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
#endif
  frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
  Binding& b = *binding_;
  // The limit ends the walk on a damaged stack whose frames lead back to each other.
  for (int count = 0; count < 1024; ++count) {
    if (!b.stackWalk(machine, process_, thread, &frame, &context, nullptr, b.functionTable, b.moduleBase, nullptr))
      break;
    if (frame.AddrPC.Offset != 0) {
      Frame entry = {frame.AddrPC.Offset, frame.AddrReturn.Offset, {}};
      // The name is written past the end of the structure, so the buffer has 256 bytes more than
      // the structure, and MaxNameLength tells the library how far it may go.
      alignas(IMAGEHLP_SYMBOL64) char symbolSpace[sizeof(IMAGEHLP_SYMBOL64) + 256];
      auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(symbolSpace);
      symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
      symbol->MaxNameLength = 255;
      DWORD64 displacement = 0;
      // A failed lookup leaves the symbol empty; the frame is still reported with its address.
      if (b.symFromAddr(process_, frame.AddrPC.Offset, &displacement, symbol))
        snprintf(entry.symbol, sizeof entry.symbol, "%s", symbol->Name);
      // Kind 0 marks the first step of the walk and kind 1 the later ones.
      if (!OnFrame(count == 0 ? 0 : 1, entry)) break;
    }
    // A return address of 0 marks the outermost frame. It has been reported already, so kind 2
    // only announces the end; a walk stopped earlier sends no such call.
    if (frame.AddrReturn.Offset == 0) {
      Frame last = {frame.AddrPC.Offset, 0, {}};
      OnFrame(2, last);
      break;
    }
  }
  if (!self) ResumeThread(thread);
  out->AssignUtf8(output_.buffer ? output_.buffer : "");
  LeaveCriticalSection(WalkerLock());
  return true;
}

// Writes the addresses in decimal, separated by blanks: 4096, 8192, 12288 and 16384 become "4096
// 8192 12288 16384", and the fourth returns false. The end mark and zero addresses are passed over
// uncounted. The walk does not reset taken_, so each walk needs a fresh collector, as in
// WriteCrashBreadcrumb.
bool LCallstackCollector::OnFrame(int kind, const Frame& frame) {
  if (kind == 2 || frame.address == 0) return true;
  char number[32];
  snprintf(number, sizeof number, "%s%llu", taken_ ? " " : "", static_cast<unsigned long long>(frame.address));
  OnOutput(number);
  return ++taken_ < 4;
}

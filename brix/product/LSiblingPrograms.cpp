#include "product/LSiblingPrograms.h"

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LString.h"
#include "gen/LThread.h"
#include "gen/LTextFormat.h"
#include "product/LComponents.h"
#include "product/LHelpLinks.h"
#include "product/LMakerPrograms.h"
#include "product/LMakerServers.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <string>

namespace {

constexpr size_t kLineUnits = 4096;
constexpr DWORD kInstallPollMs = 300;
constexpr DWORD kInstallDateWaitMs = 30000;
constexpr DWORD kInstallDateStepMs = 50;
constexpr DWORD kWaitSliceMs = 200;

const LSiblingLauncher kLaunchers[] = {
    {2041, L"Run Montello", {nullptr, L"Montello", L"Run", L"montellosetup", L"Montello Video Editor", false, true}},
    {2042, L"Run Lumetto", {nullptr, L"Lumetto", L"Run", L"lumettosetup", L"Lumetto Photo Editor", false, true}},
    {2044, L"Run Sonnari", {nullptr, L"Sonnari", L"RunEdit", L"sonnarisetup", L"Sonnari Audio Editor", false, false}},
    {2046, L"Run Pennavo", {nullptr, L"Pennavo", L"Run", L"pennavosetup", L"Pennavo Graphic Design", false, true}},
    {2045, L"Run Ebbany",
     {L"-montelloexport", L"Ebbany", nullptr, L"ebbanysetup", L"Ebbany Screen Recorder", false, true}},
    {2043, L"Run Dorrel", {nullptr, L"Dorrel", L"Run", L"dorrelsetup", L"Dorrel Video Converter", false, true}},
    {2047, L"Run Holloway",
     {nullptr, L"Holloway", L"Run", L"hollowaysetup", L"Holloway Disc Label Designer", false, true}},
    // The drawing hand-off: its arguments are the caller's.
    {2069, L"Run Pennavo", {nullptr, L"Pennavo", L"Run", L"pennavosetup", L"Pennavo Graphic Design", true, true}},
};

const wchar_t* const kMakerNames[] = {L"Qorvel Software", L"Qorvel Merivane"};

bool HasText(const wchar_t* text) { return text && text[0]; }

bool ReadKeyText(HKEY hive, const wchar_t* maker, const wchar_t* product, const wchar_t* value, wchar_t* text,
                 size_t units) {
  wchar_t key[260];
  if (FormatTextW260(key, L"Software\\%s\\%s\\Settings", maker, product) >= 259) return false;
  DWORD bytes = DWORD(units * sizeof(wchar_t));
  if (RegGetValueW(hive, key, value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
    text[0] = 0;
    return false;
  }
  return text[0] != 0;
}

// A product's settings value: machine-wide, then per user; the former
// maker's after the current one unless currentMakerOnly.
bool ReadProductValue(const wchar_t* product, const wchar_t* value, bool currentMakerOnly, wchar_t* text,
                      size_t units) {
  for (int maker = 0; maker < (currentMakerOnly ? 1 : 2); ++maker)
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (ReadKeyText(hive, kMakerNames[maker], product, value, text, units)) return true;
  text[0] = 0;
  return false;
}

// "InstallDate" of the current maker's key, per user first.
bool HasInstallDate(const wchar_t* product) {
  wchar_t date[64];
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (ReadKeyText(hive, kMakerNames[0], product, L"InstallDate", date, 64)) return true;
  return false;
}

bool IsOneWord(const wchar_t* name) {
  const size_t n = name ? wcslen(name) : 0;
  if (n == 0 || n >= 64) return false;
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_'))
      return false;
  }
  return true;
}

// Waits through the check: true when the time passed, false when cancelled.
bool PauseUnlessCancelled(LCancelCheck& cancel, DWORD ms) { return cancel.Wait(ms) == L_WAIT_SIGNALLED; }

// Waits for the handle; 0 when it is signalled, 1 when cancelled, 2 when the
// wait failed.
int WaitUnlessCancelled(LCancelCheck& cancel, HANDLE handle) {
  const int waited = cancel.WaitFor(handle);
  return waited == L_WAIT_SIGNALLED ? 0 : waited == L_WAIT_CANCELLED ? 1 : 2;
}

// The pipe through which a started program that hands the request to an
// instance already running reports that instance's process id.
class LLaunchPipeServer : public LThread {
 public:
  LLaunchPipeServer() : LThread(L"LSI") {}
  ~LLaunchPipeServer() { Stop(INFINITE); }
  bool Open(const wchar_t* product) {
    return FormatTextW260(name_, L"\\\\.\\pipe\\QorvelLSI%s", product) < 259 && Start();
  }
  // Stops the server and answers the last process id reported, or 0.
  DWORD Finish() {
    Stop(INFINITE);
    std::lock_guard<std::mutex> hold(lock_);
    return processId_;
  }

  void Run() override {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return;
    while (!IsCancelled()) {
      HANDLE pipe = CreateNamedPipeW(name_, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 64, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) break;
      ResetEvent(overlapped.hEvent);
      bool connected = ConnectNamedPipe(pipe, &overlapped) != 0;
      if (!connected) {
        const DWORD error = GetLastError();
        connected = error == ERROR_PIPE_CONNECTED;
        if (error == ERROR_IO_PENDING) {
          if (WaitBeforeStop(overlapped.hEvent, INFINITE)) {
            DWORD ignored = 0;
            connected = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
          } else {
            CancelIo(pipe);
            DWORD ignored = 0;
            GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
          }
        }
      }
      if (connected) ReadProcessId(pipe, &overlapped);
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
    }
    CloseHandle(overlapped.hEvent);
  }

 private:
  // True when the handle came; a handle that came before the stop wins over
  // it, so that a program that reported and ended just before the launcher
  // stopped the server is still heard.
  bool WaitBeforeStop(HANDLE handle, DWORD ms) {
    HANDLE both[2] = {handle, StopEvent()};
    return WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0;
  }

  // One 32-bit value; a client that sends fewer bytes reports nothing.
  void ReadProcessId(HANDLE pipe, OVERLAPPED* overlapped) {
    DWORD value = 0, read = 0;
    ResetEvent(overlapped->hEvent);
    bool done = ReadFile(pipe, &value, sizeof value, &read, overlapped) != 0;
    if (!done && GetLastError() == ERROR_IO_PENDING) {
      if (WaitBeforeStop(overlapped->hEvent, 5000))
        done = GetOverlappedResult(pipe, overlapped, &read, FALSE) != 0;
      else
        CancelIo(pipe);
      if (!done) GetOverlappedResult(pipe, overlapped, &read, TRUE);
    }
    if (done && read == sizeof value && value) {
      std::lock_guard<std::mutex> hold(lock_);
      processId_ = value;
    }
  }

  wchar_t name_[260] = {};
  std::mutex lock_;
  DWORD processId_ = 0;
};

// The install road of a program without a command: 0 when a command can be
// formed afterwards (in command), 1 cancelled, 2 failed (the download page
// opened).
int InstallSibling(LCancelCheck& cancel, const LSiblingLaunch& record, wchar_t* command, size_t units) {
  const int installed = DownloadAndRunInstaller(cancel, record.displayName, record.installer, record.product,
                                                record.currentMakerOnly, L"co");
  if (installed == 1) return 1;
  if (installed != 0) {
    wchar_t page[1200];
    if (MakeInstallerPageUrl(record.installer, page, 1200)) OpenPageInBrowser(page);
    return 2;
  }
  cancel.SetText(L"Download has completed, now installing...", 0);
  cancel.BeginIndeterminate();
  if (cancel.IsCancelled()) return 1;
  while (!GetMakerProgramCommand(record, command, units))
    if (!PauseUnlessCancelled(cancel, kInstallPollMs)) return 1;
  if (HasText(record.launchValue)) {
    // The installer writes the command before the program has finished its
    // first start; "InstallDate" says it has.
    for (DWORD waited = 0; waited < kInstallDateWaitMs && !HasInstallDate(record.product);
         waited += kInstallDateStepMs)
      if (!PauseUnlessCancelled(cancel, kInstallDateStepMs)) return 1;
    if (!GetMakerProgramCommand(record, command, units)) return 2;
  } else if (!PauseUnlessCancelled(cancel, 1000)) {
    return 1;
  }
  return 0;
}

}  // namespace

const LSiblingLauncher* FindSiblingLauncher(unsigned command) {
  for (const LSiblingLauncher& launcher : kLaunchers)
    if (launcher.command == command) return &launcher;
  return nullptr;
}

bool GetMakerProgramCommand(const LSiblingLaunch& record, wchar_t* command, size_t units) {
  if (!units) return false;
  command[0] = 0;
  if (!record.product) return false;
  if (HasText(record.launchValue) &&
      ReadProductValue(record.product, record.launchValue, record.currentMakerOnly, command, units))
    return true;
  wchar_t program[260];
  if (!FindMakerProgram(record.currentMakerOnly, record.product, program)) return false;
  const int n = _snwprintf(command, units, L"\"%ls\" %%s", program);
  if (n < 0 || size_t(n) >= units) {
    command[0] = 0;
    return false;
  }
  return true;
}

bool FormatSiblingCommandLine(const wchar_t* command, const wchar_t* arguments, wchar_t* program, size_t programUnits,
                              wchar_t* line, size_t lineUnits) {
  if (!programUnits || !lineUnits) return false;
  program[0] = 0;
  line[0] = 0;
  if (!command) return false;
  while (*command == L' ' || *command == L'\t') ++command;
  // The program: the quoted first part, or an unquoted one that ends with
  // ".exe" (a path with blanks and no quotes would otherwise start whichever
  // program its first word names).
  const wchar_t* start = command;
  const wchar_t* end = nullptr;
  if (*command == L'"') {
    start = command + 1;
    end = wcschr(start, L'"');
  } else {
    for (const wchar_t* p = command; *p; ++p)
      if (_wcsnicmp(p, L".exe", 4) == 0 && (p[4] == 0 || p[4] == L' ' || p[4] == L'\t')) {
        end = p + 4;
        break;
      }
    if (end)
      for (const wchar_t* p = command; p < end; ++p)
        if (*p == L'"') end = nullptr;
  }
  if (!end || end == start || size_t(end - start) >= programUnits) return false;
  wmemcpy(program, start, size_t(end - start));
  program[end - start] = 0;

  std::wstring whole(command);
  // The arguments' place is looked for after the program: a "%s" inside a
  // folder's name stays part of the path.
  const size_t mark = whole.find(L"%s", size_t(end - command));
  if (mark != std::wstring::npos) whole.replace(mark, 2, arguments ? arguments : L"");
  // The blanks that empty arguments leave at the end are dropped.
  while (!whole.empty() && whole.back() == L' ') whole.pop_back();
  if (whole.size() >= lineUnits || whole.size() >= kLineUnits) {
    program[0] = 0;
    return false;
  }
  wmemcpy(line, whole.c_str(), whole.size() + 1);
  return true;
}

bool MakeInstallerPageUrl(const wchar_t* installer, wchar_t* url, size_t units) {
  if (units) url[0] = 0;
  if (!IsOneWord(installer)) return false;
  wchar_t path[128];
  swprintf(path, 128, L"/downloads/%ls.exe", installer);
  wchar_t base[1200];
  if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, path, base, 1200)) return false;
  LString address;
  address.Assign(base);
  AppendUsageQuery(&address);
  if (size_t(address.length) >= units) return false;
  wmemcpy(url, address.Text(), size_t(address.length) + 1);
  return true;
}

int LaunchSiblingProgram(LCancelCheck& cancel, const LSiblingLaunch& record) {
  wchar_t command[kLineUnits];
  if (!GetMakerProgramCommand(record, command, kLineUnits)) {
    const int installed = InstallSibling(cancel, record, command, kLineUnits);
    if (installed != 0) return installed;
  }
  wchar_t program[MAX_PATH], line[kLineUnits];
  if (!FormatSiblingCommandLine(command, record.arguments, program, MAX_PATH, line, kLineUnits)) {
    LogTextWithSuffix(L"A program's command cannot be started safely: ", record.product);
    return 2;
  }

  LLaunchPipeServer pipe;
  const bool serving = record.waitUntilClosed && pipe.Open(record.product);

  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    LogTextWithSuffix(L"The program could not be started: ", program);
    return 2;
  }
  CloseHandle(process.hThread);
  LogTextWithSuffix(L"Started ", program);
  if (!record.waitUntilClosed) {
    CloseHandle(process.hProcess);
    return 0;
  }
  wchar_t text[300];
  swprintf(text, 300, L"Waiting for %ls", record.displayName ? record.displayName : L"");
  cancel.SetText(text, 0);
  swprintf(text, 300, L"Kestrova will continue when %ls closes.", record.displayName ? record.displayName : L"");
  cancel.SetText(text, 1);
  cancel.BeginIndeterminate();
  int result = WaitUnlessCancelled(cancel, process.hProcess);
  CloseHandle(process.hProcess);
  const DWORD handedTo = serving ? pipe.Finish() : 0;
  if (result == 0 && handedTo && handedTo != process.dwProcessId) {
    // The request went to an instance that was already running: its end is
    // the one waited for.
    if (HANDLE instance = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, handedTo)) {
      result = WaitUnlessCancelled(cancel, instance);
      CloseHandle(instance);
    }
  }
  return result;
}

const LVideoTutorialRow L_VIDEO_TUTORIALS[L_VIDEO_TUTORIAL_ROWS] = {{nullptr, L"+animation/tutorial"}};

const wchar_t* VideoTutorialPage(unsigned command) {
  if (command < L_VIDEO_TUTORIALS_COMMAND || command >= L_VIDEO_TUTORIALS_COMMAND + L_VIDEO_TUTORIAL_ROWS)
    return nullptr;
  return L_VIDEO_TUTORIALS[command - L_VIDEO_TUTORIALS_COMMAND].page;
}

/*
 * Creates and deletes the program's scheduled tasks, and counts the days on which it is used.
 * CreateScheduledTask and DeleteScheduledTask choose between two interfaces: Task Scheduler 2.0
 * from Vista on, and the older ITaskScheduler before it. A created task is recorded by its suffix
 * in the Scheduler settings, and that record decides later whether deletion contacts the scheduler
 * at all. The survey and reminder functions are thin callers that supply a suffix, arguments and a
 * start time.
 */
#include "product/LScheduledTasks.h"

#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LInstaller.h"

#include <mstask.h>
#include <taskschd.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kSection = L"Scheduler";
// 2592000 seconds, or 30 days, from the start to the end boundary of a task's trigger.
constexpr time_t kTaskLifetimeSeconds = 30 * 24 * 3600;

// A BSTR for the duration of one call.
class LBstr {
 public:
  // Null becomes an empty string, so callers may pass optional texts directly.
  explicit LBstr(const wchar_t* text) : text_(SysAllocString(text ? text : L"")) {}
  ~LBstr() { SysFreeString(text_); }
  LBstr(const LBstr&) = delete;
  LBstr& operator=(const LBstr&) = delete;
  // Lends the string out; the wrapper still frees it, so whoever receives it must not.
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

// Owns one COM reference and releases it at the end of the scope. Fill it once only: operator& and
// Out() expose the bare pointer without releasing one already held.
template <typename T>
class LComRef {
 public:
  LComRef() = default;
  ~LComRef() {
    if (p_) p_->Release();
  }
  LComRef(const LComRef&) = delete;
  LComRef& operator=(const LComRef&) = delete;
  T** operator&() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** Out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Writes local time without a zone, such as 2024-03-05T07:08:09, which Task Scheduler reads as
// local time. The first 10 characters are the date, and CountDayUsedAt relies on that.
void LocalStamp(time_t time, wchar_t* text32) {
  tm local = {};
  localtime_s(&local, &time);
  _snwprintf(text32, 32, L"%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
  text32[31] = 0;
}

// Four empty variants connect to the local computer as the current user. After a failure the
// caller's LComRef objects release whatever was already obtained.
bool ConnectRootFolder(ITaskService** service, ITaskFolder** root) {
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(service))))
    return false;
  VARIANT empty;
  VariantInit(&empty);
  LBstr path(L"\\");
  return SUCCEEDED((*service)->Connect(empty, empty, empty, empty)) && SUCCEEDED((*service)->GetFolder(path, root));
}

// Runs as one chain that stops at the first failure. Registration is its last link, so a failure
// before it leaves no half-configured task in the scheduler.
bool CreateTask2(const wchar_t* name, const wchar_t* program, const wchar_t* arguments, time_t start) {
  LComRef<ITaskService> service;
  LComRef<ITaskFolder> root;
  if (!ConnectRootFolder(&service, &root)) return false;
  LComRef<ITaskDefinition> task;
  LComRef<IRegistrationInfo> info;
  LComRef<IPrincipal> principal;
  LComRef<ITaskSettings> settings;
  LComRef<ITriggerCollection> triggers;
  LComRef<ITrigger> trigger;
  LComRef<ITimeTrigger> timeTrigger;
  LComRef<IActionCollection> actions;
  LComRef<IAction> action;
  LComRef<IExecAction> exec;
  LComRef<IRegisteredTask> registered;
  wchar_t begin[32], end[32];
  ScheduledTaskBoundaries(start, begin, end);
  LBstr author(L"Kestrova Animation Software"), fiveMinutes(L"PT5M"), id(L"Trigger1"), beginText(begin), endText(end),
      path(program), args(arguments), taskName(name), sddl(L"");
  VARIANT empty;
  VariantInit(&empty);
  VARIANT noSddl;
  VariantInit(&noSddl);
  noSddl.vt = VT_BSTR;
  // Borrowed from sddl, which frees it; calling VariantClear on this variant would free it twice.
  noSddl.bstrVal = sddl;
  LComRef<IIdleSettings> idle;
  // DeleteExpiredTaskAfter works only with a trigger that has an end boundary, so the two belong
  // together: the task is removed 5 minutes (PT5M) after its 30 days end. StartWhenAvailable lets
  // a start that was missed, for example while the computer was off, happen later.
  return SUCCEEDED(service->NewTask(0, &task)) && SUCCEEDED(task->get_RegistrationInfo(&info)) &&
         SUCCEEDED(info->put_Author(author)) && SUCCEEDED(task->get_Principal(&principal)) &&
         SUCCEEDED(principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN)) &&
         SUCCEEDED(task->get_Settings(&settings)) && SUCCEEDED(settings->put_StartWhenAvailable(VARIANT_TRUE)) &&
         SUCCEEDED(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE)) &&
         SUCCEEDED(settings->put_DeleteExpiredTaskAfter(fiveMinutes)) && SUCCEEDED(settings->get_IdleSettings(&idle)) &&
         SUCCEEDED(idle->put_WaitTimeout(fiveMinutes)) && SUCCEEDED(task->get_Triggers(&triggers)) &&
         SUCCEEDED(triggers->Create(TASK_TRIGGER_TIME, &trigger)) &&
         SUCCEEDED(trigger->QueryInterface(IID_ITimeTrigger, timeTrigger.Out())) &&
         SUCCEEDED(timeTrigger->put_Id(id)) && SUCCEEDED(timeTrigger->put_Enabled(VARIANT_TRUE)) &&
         SUCCEEDED(timeTrigger->put_StartBoundary(beginText)) && SUCCEEDED(timeTrigger->put_EndBoundary(endText)) &&
         SUCCEEDED(task->get_Actions(&actions)) && SUCCEEDED(actions->Create(TASK_ACTION_EXEC, &action)) &&
         SUCCEEDED(action->QueryInterface(IID_IExecAction, exec.Out())) && SUCCEEDED(exec->put_Path(path)) &&
         (!arguments || !*arguments || SUCCEEDED(exec->put_Arguments(args))) &&
         SUCCEEDED(root->RegisterTaskDefinition(taskName, task.get(), TASK_CREATE_OR_UPDATE, empty, empty,
                                                TASK_LOGON_INTERACTIVE_TOKEN, noSddl, &registered));
}

bool DeleteTask2(const wchar_t* name) {
  LComRef<ITaskService> service;
  LComRef<ITaskFolder> root;
  if (!ConnectRootFolder(&service, &root)) return false;
  LBstr taskName(name);
  const HRESULT hr = root->DeleteTask(taskName, 0);
  // A task that is already gone counts as deleted, so the caller can clear its record.
  return SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

bool CreateTask1(const wchar_t* name, const wchar_t* program, const wchar_t* arguments, time_t start) {
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, EOAC_NONE, nullptr);
  LComRef<ITaskScheduler> scheduler;
  if (FAILED(
          CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler, scheduler.Out())))
    return false;
  // NewWorkItem fails if the name is taken, so an older task goes first. The result is ignored
  // because usually there is none.
  scheduler->Delete(name);
  LComRef<ITask> task;
  LComRef<IPersistFile> file;
  if (FAILED(scheduler->NewWorkItem(name, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(&task))) ||
      FAILED(task->SetApplicationName(program)) || FAILED(task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON)) ||
      (arguments && *arguments && FAILED(task->SetParameters(arguments))) ||
      FAILED(task->QueryInterface(IID_IPersistFile, file.Out())) || FAILED(file->Save(nullptr, TRUE)))
    return false;
  LPWSTR creator = nullptr;
  if (SUCCEEDED(task->GetCreator(&creator)) && creator) {
    // A null password is accepted here because the task is flagged to run only while the user is
    // logged on.
    task->SetAccountInformation(creator, nullptr);
    CoTaskMemFree(creator);
  }
  // Settings reach the disk only through Save, so the account is saved here and the trigger once
  // more at the end.
  if (FAILED(file->Save(nullptr, TRUE))) return false;
  WORD index = 0;
  LComRef<ITaskTrigger> trigger;
  if (FAILED(task->CreateTrigger(&index, &trigger))) return false;
  tm local = {};
  localtime_s(&local, &start);
  TASK_TRIGGER when = {};
  when.cbTriggerSize = sizeof when;
  when.wBeginYear = static_cast<WORD>(local.tm_year + 1900);
  when.wBeginMonth = static_cast<WORD>(local.tm_mon + 1);
  when.wBeginDay = static_cast<WORD>(local.tm_mday);
  when.wStartHour = static_cast<WORD>(local.tm_hour);
  // This trigger has no field for seconds: a start at 12:34:50 becomes 12:34.
  when.wStartMinute = static_cast<WORD>(local.tm_min);
  when.TriggerType = TASK_TIME_TRIGGER_ONCE;
  return SUCCEEDED(trigger->SetTrigger(&when)) && SUCCEEDED(file->Save(nullptr, TRUE));
}

bool DeleteTask1(const wchar_t* name) {
  LComRef<ITaskScheduler> scheduler;
  if (FAILED(
          CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler, scheduler.Out())))
    return false;
  const HRESULT hr = scheduler->Delete(name);
  return SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// The buffer must hold MAX_PATH units; the terminator is set by hand because _snwprintf omits it
// when the text is cut.
bool InstalledProgram(wchar_t* program) {
  wchar_t folder[MAX_PATH];
  if (!GetInstallFolder(folder)) return false;
  _snwprintf(program, MAX_PATH, L"%ls\\kestrova.exe", folder);
  program[MAX_PATH - 1] = 0;
  return true;
}

}  // namespace

// The first form contains a backslash, which places the task in a folder of the newer scheduler;
// the name for the older one has no folder.
void ScheduledTaskName(const wchar_t* suffix, wchar_t* name260) {
  JoinTexts260(name260, IsWindowsVistaOrLater() ? L"Qorvel Software\\Kestrova" : L"Kestrova", suffix);
}

void ScheduledTaskBoundaries(time_t start, wchar_t* begin32, wchar_t* end32) {
  LocalStamp(start, begin32);
  LocalStamp(start + kTaskLifetimeSeconds, end32);
}

// True means the task exists. Failure to write the record doesn't change the result.
bool CreateScheduledTask(const wchar_t* suffix, const wchar_t* program, const wchar_t* arguments, time_t start) {
  // Declared first so that COM outlives the interface pointers, which are released inside the
  // helper functions.
  LComInit com;
  wchar_t name[260];
  ScheduledTaskName(suffix, name);
  const bool made = IsWindowsVistaOrLater() ? CreateTask2(name, program, arguments, start)
                                            : CreateTask1(name, program, arguments, start);
  if (!made) return false;
  wchar_t back[260];
  // The machine-wide record counts only if it reads back as 1; otherwise the user's settings hold
  // it. DeleteScheduledTask clears both places.
  if (!WriteMachineSetting(kSection, suffix, L"1") || !ReadMachineSetting(kSection, suffix, L"", back) ||
      wcscmp(back, L"1") != 0)
    WriteSetting(kSection, suffix, L"1");
  return true;
}

bool DeleteScheduledTask(const wchar_t* suffix) {
  // Only recorded tasks are ours; without a record there is nothing to ask
  // the scheduler (every start of the main window asks).
  if (!SchedulerValueExists(suffix) && !SettingExists(kSection, suffix)) return true;
  LComInit com;
  wchar_t name[260];
  ScheduledTaskName(suffix, name);
  const bool deleted = IsWindowsVistaOrLater() ? DeleteTask2(name) : DeleteTask1(name);
  // The records go only after the task does, so a failed deletion can be tried again later.
  if (deleted) {
    DeleteMachineSetting(kSection, suffix);
    DeleteSetting(kSection, suffix);
  }
  return deleted;
}

void DeleteAllScheduledTasks() {
  wchar_t path[260];
  GetProductKeyPath(path, kSection);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    // The names are collected before deleting, because DeleteScheduledTask removes values from
    // this same key and would shift the indexes being enumerated.
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
      wchar_t name[260];
      // Set anew in each round, since RegEnumValueW overwrites it with the length of the name.
      DWORD units = 260;
      const LONG r = RegEnumValueW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r == ERROR_SUCCESS && name[0]) names.emplace_back(name);
    }
    RegCloseKey(key);
    for (auto name = names.rbegin(); name != names.rend(); ++name) DeleteScheduledTask(name->c_str());
    return;
  }
}

bool ScheduleInstallTasks() {
  wchar_t program[MAX_PATH];
  if (!InstalledProgram(program)) return false;
  // Where the version test fails no reminder is scheduled, yet the call still reports success.
  if (!IsWindowsVersion64OrLater()) return true;
  // 86400 seconds: the reminder starts one day from now.
  return CreateScheduledTask(L"NotifyInstalledReminder", program, L"-notifyinstalled", time(nullptr) + 86400);
}

// Starts the survey in 45 seconds if immediate, otherwise in 172800 seconds, which is two days.
// Before Vista nothing is scheduled and the result is false.
bool ScheduleSurveyTask(bool immediate) {
  wchar_t program[MAX_PATH];
  if (!IsWindowsVistaOrLater() || !InstalledProgram(program)) return false;
  if (immediate) WriteSetting(L"Software", L"ShowSurveyNow", L"1");
  return CreateScheduledTask(L"LikeSurvey", program, L"-surveysched", time(nullptr) + (immediate ? 45 : 172800));
}

void CountDayUsed() { CountDayUsedAt(time(nullptr)); }

// Adds one to DaysUsedProgram when the local date differs from that of the last counted use.
// Starts at 23:50 and 00:10 count as two days, two starts on the same date as one.
void CountDayUsedAt(time_t now) {
  wchar_t stored[260];
  // Without a stored value the default 0 gives a date around the start of 1970, so the first use
  // is counted.
  ReadSetting(L"Settings", L"DayFirstRunDate", L"0", stored);
  const time_t last = static_cast<time_t>(_wcstoi64(stored, nullptr, 10));
  wchar_t a[32], b[32];
  LocalStamp(last, a);
  LocalStamp(now, b);
  if (wcsncmp(a, b, 10) == 0) return;
  WriteSettingInt(L"Settings", L"DaysUsedProgram", ReadSettingInt(L"Settings", L"DaysUsedProgram", 0) + 1);
  wchar_t text[32];
  _snwprintf(text, 32, L"%lld", static_cast<long long>(now));
  text[31] = 0;
  // Rewritten on each newly counted day, so despite its name it holds the latest counted day.
  WriteSetting(L"Settings", L"DayFirstRunDate", text);
}

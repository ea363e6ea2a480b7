/*
 * Shows Windows toast notifications and serves the COM object that Windows calls when one is
 * clicked. The Windows Runtime functions are resolved at run time into one shared table, which
 * LoadWinRtFunctions must fill before a toast can be shown or cleared. A GUID kept in the machine
 * settings ties the registry entry, the shortcut property and the registered class object
 * together. A click reaches LToastActivator through its factory, which sets a shared flag and
 * starts the program. The server loop watches that flag and ends once it is set.
 */
#include "product/LToastNotifications.h"

#include <objbase.h>
#include <propkey.h>
#include <propsys.h>
#include <rpc.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <new>

#include "gen/LLog.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LScheduledTasks.h"
#include "product/LWinRtToastInterfaces.h"
#include "product/SVarTest.h"

// The shortcut's property and the notifier must carry the same id, since Windows uses it to tie a
// toast to its application.
const wchar_t L_APP_USER_MODEL_ID[] = L"QorvelSoftware.Kestrova";
const wchar_t L_INSTALLED_TOAST_TITLE[] = L"Kestrova Animation Software has been installed";
const wchar_t L_INSTALLED_TOAST_TEXT[] = L"Click here to run Kestrova";

namespace LWinRt {
// These ids must match the interfaces declared for them, because the pointers that QueryInterface
// returns are cast without a further check.
const IID IID_IXmlDocument = {0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
const IID IID_IXmlDocumentIO = {0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
const IID IID_IToastNotificationFactory = {0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
const IID IID_IToastNotifier = {0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
const IID IID_IToastNotificationManagerStatics = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
const IID IID_IToastNotificationHistory = {0x5CADDC63, 0x01D3, 0x4C97, {0x98, 0x6F, 0x05, 0x33, 0x48, 0x3F, 0xEE, 0x14}};
const IID IID_IToastNotificationManagerStatics2 = {
    0x7AB93C52, 0x0E48, 0x4750, {0xBA, 0x9D, 0x1A, 0x41, 0x13, 0x98, 0x18, 0x47}};
const IID IID_INotificationActivationCallback = {
    0x53E31837, 0x6600, 0x4A81, {0x93, 0x95, 0x75, 0xCF, 0xFE, 0x74, 0x6F, 0x94}};
}  // namespace LWinRt

namespace {

// Shared by the functions below without a lock. It is filled under the once flag or swapped by
// ReplaceWinRtEntryPoints, so a swap must not run alongside toast work.
LWinRtEntryPoints toastEntryPoints;
std::once_flag toastLoadOnce;
// Atomic because COM may deliver the activation on a thread other than the one that reads the
// flag.
std::atomic<bool> toastActivated{false};
DWORD toastClassCookie = 0;

// PKEY_AppUserModel_ID and PKEY_AppUserModel_ToastActivatorCLSID.
const PROPERTYKEY kToastAppUserModelIdKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
const PROPERTYKEY kToastActivatorClsid = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 26};

template <class F>
F ResolveWinRtEntry(HMODULE module, const char* name) {
  // A module that failed to load gives null, just as a missing export does, so callers test the
  // function pointer alone.
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A runtime string that goes with its scope; null when the entry points are
// missing or the text cannot be made.
class LScopedHString {
 public:
  // The text must not be null. An empty text also yields a null handle, since the runtime
  // represents the empty string that way, and callers here treat null as failure.
  explicit LScopedHString(const wchar_t* text) {
    if (toastEntryPoints.createString && FAILED(toastEntryPoints.createString(text, UINT32(wcslen(text)), &string_)))
      string_ = nullptr;
  }
  ~LScopedHString() {
    // The table is read again at this point, so it must not be replaced while one of these strings
    // is alive.
    if (string_ && toastEntryPoints.deleteString) toastEntryPoints.deleteString(string_);
  }
  LScopedHString(const LScopedHString&) = delete;
  LScopedHString& operator=(const LScopedHString&) = delete;
  HSTRING Get() const { return string_; }

 private:
  HSTRING string_ = nullptr;
};

template <class T>
void ReleaseToastObjects(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Releases the objects in the order given, peeling off one per call until the single-object form
// ends the recursion. Null pointers are allowed, so a partly built set can be passed after a
// failure.
template <class T, class... More>
void ReleaseToastObjects(T*& object, More*&... more) {
  ReleaseToastObjects(object);
  ReleaseToastObjects(more...);
}

// On success the caller owns the returned reference. With the entry points missing it fails with
// E_FAIL and a null factory, so callers need no check of their own.
HRESULT GetToastFactory(const wchar_t* className, REFIID iid, void** factory) {
  *factory = nullptr;
  if (!toastEntryPoints.getActivationFactory || !toastEntryPoints.createString) return E_FAIL;
  LScopedHString name(className);
  if (!name.Get()) return E_FAIL;
  return toastEntryPoints.getActivationFactory(name.Get(), iid, factory);
}

HRESULT ActivateToastClass(const wchar_t* className, IInspectable** instance) {
  *instance = nullptr;
  if (!toastEntryPoints.activateInstance || !toastEntryPoints.createString) return E_FAIL;
  LScopedHString name(className);
  if (!name.Get()) return E_FAIL;
  return toastEntryPoints.activateInstance(name.Get(), instance);
}

// The setting holds the GUID without braces, the form UuidFromStringW accepts. The text is handed
// back as well because the registry path is built from it.
bool ReadToastActivatorClsid(wchar_t* text260, CLSID* clsid) {
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", text260);
  return text260[0] && UuidFromStringW(reinterpret_cast<RPC_WSTR>(text260), clsid) == RPC_S_OK;
}

void StartOwnProgramForToast() {
  wchar_t program[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A result equal to the buffer size means that the path was cut, and a cut path could name
  // another file.
  if (n == 0 || n >= MAX_PATH) return;
  // CreateProcessW may write to its command line, so this has to be a modifiable array. The path
  // is at most 259 characters; two quotes and the terminator make 262 of the 264 available.
  wchar_t command[MAX_PATH + 4];
  swprintf(command, MAX_PATH + 4, L"\"%ls\"", program);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    // Closing the handles does not end the new process; it merely gives up this process's hold on
    // it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// The COM object behind a clicked toast. It starts with one reference, owned by its creator, and
// deletes itself when the last one is released.
class LToastActivator : public LWinRt::INotificationActivationCallback {
 public:
  virtual ~LToastActivator() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, LWinRt::IID_INotificationActivationCallback)) {
      *object = static_cast<LWinRt::INotificationActivationCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be touched after the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // The arguments and user input are ignored, so a click anywhere on the toast has the same
  // effect: the flag is set for the server loop and the program is started without parameters.
  HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR, const LWinRt::NotificationUserInputData*, ULONG) override {
    LogText(L"Toast: activated");
    toastActivated = true;
    StartOwnProgramForToast();
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class LToastActivatorFactory : public IClassFactory {
 public:
  virtual ~LToastActivatorFactory() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    LToastActivator* activator = new (std::nothrow) LToastActivator;
    if (!activator) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference, and the Release after it gives up the
    // creator's. With an unsupported interface the count falls from 1 to 0 there, which frees the
    // object.
    const HRESULT result = activator->QueryInterface(iid, object);
    activator->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace

// Fills the table at most once per process. Success covers the two activation functions; the
// string functions may still be missing, which GetToastFactory and ActivateToastClass check for
// themselves.
bool LoadWinRtFunctions() {
  std::call_once(toastLoadOnce, [] {
    if (toastEntryPoints.getActivationFactory || !IsWindows8OrLater()) return;
    HMODULE core = LoadLibraryW(L"api-ms-win-core-winrt-l1-1-0.dll");
    LWinRtEntryPoints found;
    found.getActivationFactory = ResolveWinRtEntry<decltype(found.getActivationFactory)>(core, "RoGetActivationFactory");
    found.activateInstance = ResolveWinRtEntry<decltype(found.activateInstance)>(core, "RoActivateInstance");
    found.initialize = ResolveWinRtEntry<decltype(found.initialize)>(core, "RoInitialize");
    // The table is still untouched at this point, so leaving here makes later toast calls fail
    // with E_FAIL.
    if (!found.initialize) return;
    // The result is ignored on purpose: on a thread already set up as single-threaded, as after
    // CoInitialize, the call fails and the thread keeps its apartment.
    found.initialize(RO_INIT_MULTITHREADED);
    HMODULE strings = LoadLibraryW(L"api-ms-win-core-winrt-string-l1-1-0.dll");
    found.createString = ResolveWinRtEntry<decltype(found.createString)>(strings, "WindowsCreateString");
    found.deleteString = ResolveWinRtEntry<decltype(found.deleteString)>(strings, "WindowsDeleteString");
    found.getStringRawBuffer = ResolveWinRtEntry<decltype(found.getStringRawBuffer)>(strings, "WindowsGetStringRawBuffer");
    toastEntryPoints = found;
  });
  return toastEntryPoints.getActivationFactory && toastEntryPoints.activateInstance;
}

const LWinRtEntryPoints& GetWinRtEntryPoints() { return toastEntryPoints; }

LWinRtEntryPoints ReplaceWinRtEntryPoints(const LWinRtEntryPoints& replacement) {
  // Uses up the once flag, so that a later LoadWinRtFunctions cannot overwrite the replacement.
  // This also means that restoring an empty previous table does not bring the loading back.
  std::call_once(toastLoadOnce, [] {});
  const LWinRtEntryPoints previous = toastEntryPoints;
  toastEntryPoints = replacement;
  return previous;
}

// Makes the text fit for XML and cuts it to 259 characters, the terminator being extra. The buffer
// must hold 260.
void EscapeToastText(const wchar_t* text, wchar_t* out260) {
  size_t n = 0;
  for (; *text; ++text) {
    const wchar_t* piece = nullptr;
    switch (*text) {
      case L'&': piece = L"&amp;"; break;
      case L'<': piece = L"&lt;"; break;
      case L'>': piece = L"&gt;"; break;
      case L'"': piece = L"&quot;"; break;
      case L'\'': piece = L"&apos;"; break;
      default: break;
    }
    const size_t length = piece ? wcslen(piece) : 1;
    // An entity is kept whole or not at all.
    if (n + length > 259) break;
    if (piece) {
      wmemcpy(out260 + n, piece, length);
    } else {
      out260[n] = *text;
    }
    n += length;
  }
  out260[n] = 0;
}

// The markup takes 101 characters and the two texts at most 259 each, so a buffer of 620 holds the
// longest result with its terminator.
void MakeTwoLineToastXml(const wchar_t* title, const wchar_t* text, wchar_t* xml, size_t count) {
  wchar_t first[260], second[260];
  EscapeToastText(title, first);
  EscapeToastText(text, second);
  swprintf(xml, count,
           L"<toast><visual><binding template='ToastGeneric'><text>%ls</text><text>%ls</text></binding></visual>"
           L"</toast>",
           first, second);
}

// Gives the shortcut the application id and, when one is saved, the activator's class id. A
// missing class id is no error: the shortcut is then committed with the application id alone.
HRESULT SetShortcutToastProperties(IUnknown* shortcut) {
  if (!shortcut) return E_POINTER;
  IPropertyStore* store = nullptr;
  HRESULT result = shortcut->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
  if (FAILED(result)) return result;
  PROPVARIANT value;
  PropVariantInit(&value);
  const size_t bytes = (wcslen(L_APP_USER_MODEL_ID) + 1) * sizeof(wchar_t);
  value.vt = VT_LPWSTR;
  // The string must come from CoTaskMemAlloc because PropVariantClear frees it with the matching
  // function. The id has 23 characters, which makes 48 bytes with the terminator.
  value.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (!value.pwszVal) {
    store->Release();
    return E_OUTOFMEMORY;
  }
  memcpy(value.pwszVal, L_APP_USER_MODEL_ID, bytes);
  result = store->SetValue(kToastAppUserModelIdKey, value);
  PropVariantClear(&value);
  wchar_t text[260];
  CLSID clsid;
  if (SUCCEEDED(result) && ReadToastActivatorClsid(text, &clsid)) {
    PROPVARIANT id;
    PropVariantInit(&id);
    id.vt = VT_CLSID;
    // This points at a local variable, so the value must not be passed to PropVariantClear, which
    // would try to free stack memory.
    id.puuid = &clsid;
    result = store->SetValue(kToastActivatorClsid, id);
  }
  // SetValue changes the store in memory; the changes take effect with Commit, which is skipped
  // after a failure.
  if (SUCCEEDED(result)) result = store->Commit();
  store->Release();
  return result;
}

// Registers the command that COM runs when a toast is clicked and no server is running. A saved
// GUID is reused, so repeated calls write the same key; a new one is made when none can be read.
bool RegisterToastActivator(const wchar_t* programPath) {
  wchar_t text[260];
  CLSID clsid;
  if (!ReadToastActivatorClsid(text, &clsid)) {
    UUID made;
    RPC_WSTR made_text = nullptr;
    if (UuidCreate(&made) != RPC_S_OK || UuidToStringW(&made, &made_text) != RPC_S_OK) return false;
    wcsncpy(text, reinterpret_cast<wchar_t*>(made_text), 259);
    text[259] = 0;
    RpcStringFreeW(&made_text);
    // The GUID is saved before the key is written, because the shortcut, the class object and the
    // later removal all find it through this setting.
    if (!WriteMachineSetting(L"Settings", L"ToastActivatorCLSID", text)) return false;
  }
  wchar_t key[260], command[MAX_PATH + 40];
  swprintf(key, 260, L"SOFTWARE\\Classes\\CLSID\\{%ls}\\LocalServer32", text);
  swprintf(command, MAX_PATH + 40, L"\"%ls\" -systemnotifyevent", programPath);
  // The null value name selects the key's default value, which is where COM looks for the server's
  // command line.
  return RegWriteString(HKEY_CURRENT_USER, key, nullptr, command);
}

// The saved GUID itself stays in the settings, so a later registration uses the same class id.
void UnregisterToastActivator() {
  wchar_t text[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", text);
  // Only a GUID names the key: a damaged value never deletes another one.
  CLSID clsid;
  if (!text[0] || UuidFromStringW(reinterpret_cast<RPC_WSTR>(text), &clsid) != RPC_S_OK) return;
  wchar_t key[260];
  swprintf(key, 260, L"SOFTWARE\\Classes\\CLSID\\{%ls}\\LocalServer32", text);
  RegDeleteKeyTree(HKEY_CURRENT_USER, key);
}

// Makes the activator available to COM in this process. It fails when no valid GUID has been
// saved, so RegisterToastActivator must have run at some time before.
bool RegisterToastClassObject() {
  CoAddRefServerProcess();
  wchar_t text[260];
  CLSID clsid;
  if (!ReadToastActivatorClsid(text, &clsid)) return false;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LToastActivatorFactory* factory = new (std::nothrow) LToastActivatorFactory;
  bool ok = false;
  if (factory) {
    // The class is registered suspended, so no activation can arrive until CoResumeClassObjects is
    // called.
    ok = SUCCEEDED(CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER,
                                         REGCLS_SUSPENDED | REGCLS_MULTI_SEPARATE, &toastClassCookie));
    if (ok) CoResumeClassObjects();
    // On success COM holds its own reference and the factory lives on; on failure this was the
    // last one and the factory is freed.
    factory->Release();
  }
  // COM stays initialised for the registration's life when this call began it.
  (void)com;
  return ok;
}

// A cookie of 0 means that nothing is registered, so a second call, or one after a failed
// registration, does nothing.
void RevokeToastClassObject() {
  if (toastClassCookie) CoRevokeClassObject(toastClassCookie);
  toastClassCookie = 0;
}

bool ToastWasActivated() { return toastActivated; }

// Loads the XML into a document, makes a toast from it and hands that to the notifier of this
// application. Each step runs only if the one before succeeded, and the first failure is carried
// to the end, where whatever exists is released.
bool ShowToast(const wchar_t* xml) {
  using namespace LWinRt;
  IInspectable* instance = nullptr;
  IXmlDocument* document = nullptr;
  IXmlDocumentIO* io = nullptr;
  IToastNotificationManagerStatics* manager = nullptr;
  IToastNotifier* notifier = nullptr;
  IToastNotificationFactory* factory = nullptr;
  IInspectable* toast = nullptr;
  LScopedHString text(xml);
  LScopedHString application(L_APP_USER_MODEL_ID);
  HRESULT result = ActivateToastClass(L"Windows.Data.Xml.Dom.XmlDocument", &instance);
  if (SUCCEEDED(result)) result = instance->QueryInterface(IID_IXmlDocument, reinterpret_cast<void**>(&document));
  // The same document object is used through two interfaces: this one loads the text, the other is
  // passed to the toast factory.
  if (SUCCEEDED(result)) result = instance->QueryInterface(IID_IXmlDocumentIO, reinterpret_cast<void**>(&io));
  if (SUCCEEDED(result)) result = text.Get() ? io->LoadXml(text.Get()) : E_FAIL;
  if (SUCCEEDED(result))
    result = GetToastFactory(L"Windows.UI.Notifications.ToastNotificationManager", IID_IToastNotificationManagerStatics,
                        reinterpret_cast<void**>(&manager));
  if (SUCCEEDED(result))
    result = application.Get() ? manager->CreateToastNotifierWithId(application.Get(), &notifier) : E_FAIL;
  if (SUCCEEDED(result))
    result = GetToastFactory(L"Windows.UI.Notifications.ToastNotification", IID_IToastNotificationFactory,
                        reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(result)) result = factory->CreateToastNotification(document, &toast);
  if (SUCCEEDED(result)) result = notifier->Show(toast);
  // Released in the reverse order of creation. Pointers that were never set are null and are
  // skipped.
  ReleaseToastObjects(toast, factory, notifier, manager, io, document, instance);
  return SUCCEEDED(result);
}

bool ShowInstalledToast() {
  if (!IsWindowsVersion64OrLater()) return false;
  wchar_t xml[1024];
  MakeTwoLineToastXml(L_INSTALLED_TOAST_TITLE, L_INSTALLED_TOAST_TEXT, xml, 1024);
  const bool shown = ShowToast(xml);
  LogText(shown ? L"Toast: the installed reminder is shown" : L"Toast: the installed reminder could not be shown");
  return shown;
}

// Removes this application's toasts of the group "User" from the notification history. It does not
// load the entry points itself, and without them it quietly does nothing.
void ClearUserToasts() {
  using namespace LWinRt;
  if (!IsWindowsVersion64OrLater()) return;
  IToastNotificationManagerStatics* manager = nullptr;
  IToastNotificationManagerStatics2* manager2 = nullptr;
  IToastNotificationHistory* history = nullptr;
  LScopedHString group(L"User");
  LScopedHString application(L_APP_USER_MODEL_ID);
  HRESULT result = GetToastFactory(L"Windows.UI.Notifications.ToastNotificationManager",
                              IID_IToastNotificationManagerStatics, reinterpret_cast<void**>(&manager));
  if (SUCCEEDED(result))
    result = manager->QueryInterface(IID_IToastNotificationManagerStatics2, reinterpret_cast<void**>(&manager2));
  if (SUCCEEDED(result)) result = manager2->get_History(&history);
  if (SUCCEEDED(result) && group.Get() && application.Get()) history->RemoveGroupWithId(group.Get(), application.Get());
  ReleaseToastObjects(history, manager2, manager);
}

// Waits for a click on a toast: registers the activator, then pumps messages until it has been
// called. The exit code is 0 in any case.
int RunToastServer() {
  const HRESULT com = CoInitialize(nullptr);
  RegisterToastClassObject();
  LoadWinRtFunctions();
  LogText(L"Toast: serving the activator");
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
    // Tested after the dispatch because calls into a single-threaded apartment arrive as messages,
    // so Activate may have run just now.
    if (toastActivated) break;
  }
  RevokeToastClassObject();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

// Run by the scheduled reminder. The task is deleted first, so the reminder does not come again
// even if showing it fails.
int RunNotifyInstalled() {
  const bool deleted = DeleteScheduledTask(L"NotifyInstalledReminder");
  if (SVarIsOn(L"LGXl")) {
    const HRESULT com = CoInitialize(nullptr);
    RegisterToastClassObject();
    LoadWinRtFunctions();
    ShowInstalledToast();
    RevokeToastClassObject();
    if (SUCCEEDED(com)) CoUninitialize();
  }
  // The exit code tells whether the task was deleted; whether the toast appeared is only logged.
  return deleted ? 0 : 1;
}

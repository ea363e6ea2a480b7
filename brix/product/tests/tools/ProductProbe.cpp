// The product layer's side of its checks, run under Wine against servers and
// registry states the check prepares. One command a run; the last line says
// "ok ..." or "failed: ...".
//   product_probe fetch      the notifications file from the content server
//   product_probe worker     the notification worker with a main window that
//                            always takes one: "offered ID" or "none"
//   product_probe winrt      what the system's Windows Runtime answers for the
//                            toast classes (loaded by name, whatever the
//                            version), then the program's own road
//   product_probe register PROGRAM | unregister
//                            the toast activator's registration
//   product_probe server     an activator asked of COM from another process:
//                            COM starts the registered server command (this
//                            probe with "-systemnotifyevent", which serves as
//                            the program does); "ok served" and, when COM
//                            can hand the activator's interface across
//                            processes, "clicked"; the server is then asked
//                            to end with a quit message and waited for
//   product_probe refdata    the referral text setup fetches: "ok CODE"
//                            with the fetch's answer (0, 2 or the HTTP
//                            client's code)
//   product_probe activate   the activator's class object registered in this
//                            process, an activator made through COM and
//                            clicked: it starts this program again, which
//                            (without arguments) writes the file named by
//                            PRODUCT_PROBE_MARKER
#include <windows.h>

#include <cstdio>

#include <objbase.h>
#include <roapi.h>

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "product/LEndOfRun.h"
#include "product/LPushNotifications.h"
#include "product/LToastNotifications.h"
#include "product/LWinRtToastInterfaces.h"

namespace {

int RefData() {
  LNeverCancel never;
  printf("ok %d\n", FetchReferralData(never));
  return 0;
}

int Fetch() {
  LNeverCancel never;
  wchar_t path[260];
  if (!FetchNotificationsFile(never, path)) {
    printf("failed: no notifications file\n");
    return 1;
  }
  printf("ok\n");
  return 0;
}

class TakingHost : public LPushNotificationHost {
 public:
  bool CanOfferNotification() override { return true; }
  void OfferNotification() override { ++offers; }
  int offers = 0;
};

int Worker() {
  LNeverCancel never;
  TakingHost host;
  LPushNotification shared;
  RunPushNotificationWorker(never, host, &shared);
  if (host.offers == 0) {
    printf("ok none\n");
    return 0;
  }
  printf("ok offered %ls %d\n", shared.identifier, host.offers);
  return 0;
}

int WinRt() {
  HMODULE core = LoadLibraryW(L"api-ms-win-core-winrt-l1-1-0.dll");
  HMODULE strings = LoadLibraryW(L"api-ms-win-core-winrt-string-l1-1-0.dll");
  printf("core %s, strings %s\n", core ? "loaded" : "missing", strings ? "loaded" : "missing");
  auto resolve = [](HMODULE m, const char* name) {
    void* f = m ? reinterpret_cast<void*>(GetProcAddress(m, name)) : nullptr;
    printf("%s %s\n", name, f ? "resolved" : "missing");
    return f;
  };
  auto getFactory = reinterpret_cast<HRESULT(WINAPI*)(HSTRING, REFIID, void**)>(resolve(core, "RoGetActivationFactory"));
  auto activate = reinterpret_cast<HRESULT(WINAPI*)(HSTRING, IInspectable**)>(resolve(core, "RoActivateInstance"));
  auto initialize = reinterpret_cast<HRESULT(WINAPI*)(RO_INIT_TYPE)>(resolve(core, "RoInitialize"));
  auto create = reinterpret_cast<HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*)>(resolve(strings, "WindowsCreateString"));
  resolve(strings, "WindowsDeleteString");
  resolve(strings, "WindowsGetStringRawBuffer");
  if (initialize) printf("RoInitialize 0x%08lx\n", static_cast<unsigned long>(initialize(RO_INIT_MULTITHREADED)));
  struct Class {
    const wchar_t* name;
    const IID* iid;  // null: activated as an instance
  } classes[] = {{L"Windows.Data.Xml.Dom.XmlDocument", nullptr},
                 {L"Windows.UI.Notifications.ToastNotificationManager", &LWinRt::IID_IToastNotificationManagerStatics},
                 {L"Windows.UI.Notifications.ToastNotification", &LWinRt::IID_IToastNotificationFactory}};
  for (const Class& c : classes) {
    HSTRING name = nullptr;
    HRESULT result = create ? create(c.name, UINT32(wcslen(c.name)), &name) : E_FAIL;
    void* object = nullptr;
    if (SUCCEEDED(result) && c.iid) result = getFactory ? getFactory(name, *c.iid, &object) : E_FAIL;
    if (SUCCEEDED(result) && !c.iid)
      result = activate ? activate(name, reinterpret_cast<IInspectable**>(&object)) : E_FAIL;
    printf("%ls 0x%08lx\n", c.name, static_cast<unsigned long>(result));
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  const bool loaded = LoadWinRtFunctions();
  const bool shown = ShowToast(L"<toast><visual><binding template='ToastGeneric'><text>t</text></binding></visual></toast>");
  printf("program road: loaded %d, shown %d\n", loaded ? 1 : 0, shown ? 1 : 0);
  printf("ok\n");
  return 0;
}

int Activate() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t text[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", text);
  CLSID clsid;
  wchar_t braced[300];
  swprintf(braced, 300, L"{%ls}", text);
  if (!RegisterToastClassObject() || CLSIDFromString(braced, &clsid) != S_OK) {
    printf("failed: no class object\n");
    return 1;
  }
  LWinRt::INotificationActivationCallback* callback = nullptr;
  const HRESULT made = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, LWinRt::IID_INotificationActivationCallback,
                                        reinterpret_cast<void**>(&callback));
  if (FAILED(made) || !callback) {
    printf("failed: CoCreateInstance 0x%08lx\n", static_cast<unsigned long>(made));
    return 1;
  }
  const HRESULT clicked = callback->Activate(L_APP_USER_MODEL_ID, L"", nullptr, 0);
  callback->Release();
  RevokeToastClassObject();
  printf(SUCCEEDED(clicked) && ToastWasActivated() ? "ok\n" : "failed: not activated\n");
  return SUCCEEDED(clicked) ? 0 : 1;
}

int Server() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t text[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", text);
  wchar_t braced[300];
  swprintf(braced, 300, L"{%ls}", text);
  CLSID clsid;
  if (CLSIDFromString(braced, &clsid) != S_OK) {
    printf("failed: no CLSID\n");
    return 1;
  }
  IUnknown* object = nullptr;
  const HRESULT made = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&object));
  printf("server object 0x%08lx\n", static_cast<unsigned long>(made));
  if (FAILED(made)) {
    printf("failed: COM did not start the server\n");
    return 1;
  }
  LWinRt::INotificationActivationCallback* callback = nullptr;
  const HRESULT query =
      object->QueryInterface(LWinRt::IID_INotificationActivationCallback, reinterpret_cast<void**>(&callback));
  printf("activation interface across processes 0x%08lx\n", static_cast<unsigned long>(query));
  bool clicked = false;
  if (SUCCEEDED(query) && callback) {
    clicked = SUCCEEDED(callback->Activate(L_APP_USER_MODEL_ID, L"", nullptr, 0));
    callback->Release();
  }
  object->Release();
  // The server's COM window (a message-only window of another process) names
  // its thread: a quit message ends its loop.
  DWORD serverProcess = 0;
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, L"OleMainThreadWndClass", nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, L"OleMainThreadWndClass", nullptr)) {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId()) continue;
    HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    wchar_t image[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    if (handle && QueryFullProcessImageNameW(handle, 0, image, &size) && wcsstr(image, L"product_probe")) {
      serverProcess = process;
      if (!clicked) PostThreadMessageW(thread, WM_QUIT, 0, 0);
      const bool ended = WaitForSingleObject(handle, 30000) == WAIT_OBJECT_0;
      printf("server %s\n", ended ? "ended" : "still running");
    }
    if (handle) CloseHandle(handle);
  }
  printf(serverProcess ? (clicked ? "ok served clicked\n" : "ok served\n") : "failed: no server process\n");
  return serverProcess ? 0 : 1;
}

// Started by the activator: notes the start where the check looks.
int Started() {
  wchar_t marker[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"PRODUCT_PROBE_MARKER", marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 2 && wcscmp(argv[1], L"fetch") == 0) return Fetch();
  if (argc >= 2 && wcscmp(argv[1], L"refdata") == 0) return RefData();
  if (argc >= 2 && wcscmp(argv[1], L"worker") == 0) return Worker();
  if (argc >= 2 && wcscmp(argv[1], L"winrt") == 0) return WinRt();
  if (argc >= 3 && wcscmp(argv[1], L"register") == 0) {
    printf(RegisterToastActivator(argv[2]) ? "ok\n" : "failed: not registered\n");
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"unregister") == 0) {
    UnregisterToastActivator();
    printf("ok\n");
    return 0;
  }
  if (argc >= 2 && wcscmp(argv[1], L"activate") == 0) return Activate();
  if (argc >= 2 && wcscmp(argv[1], L"server") == 0) return Server();
  if (argc >= 2 && wcscmp(argv[1], L"-systemnotifyevent") == 0) return RunToastServer();
  if (argc == 1) return Started();
  printf("failed: usage\n");
  return 2;
}

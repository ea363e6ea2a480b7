// Both sides of the accessibility proxy, one process each, as a screen
// reader meets a drawn window:
//   accessible_proxy_probe serve NAME   shows a dialog with a custom-drawn
//       "LPC" window carrying the proxy under the name (empty: none); prints
//       "window HANDLE X Y WIDTH HEIGHT" (the client area on the screen),
//       then "ready"; Escape ends it.
//   accessible_proxy_probe query HANDLE asks oleacc's
//       AccessibleObjectFromWindow for the window's client object and
//       prints "name TEXT", "child-name TEXT", "role N", "location X Y
//       WIDTH HEIGHT", "standard-name TEXT" (the name of the window's own
//       standard object) or "failed WHAT HRESULT".
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "../KAccessibleChild.h"
#include "ui/controls/LControlFactories.h"
#include "ui/dialogs/LAccessibleProxy.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LDrawContext.h"
#include "ui/window/LDialog.h"

namespace {

constexpr UINT kDrawn = 80;

class ProbeDrawnWindow : public LCustomWindow {
 public:
  void Draw(LDrawContext* context) override {
    const HBRUSH brush = CreateSolidBrush(RGB(30, 90, 160));
    FillRect(context->Dc(), &context->PaintRect(), brush);
    DeleteObject(brush);
  }
};

class ProbeDialog : public LDialog {
 public:
  const wchar_t* name = L"";
  ProbeDrawnWindow drawn;
  LAccessibleHolder holder;

  void OnInitDialog() override {
    DisableDarkTheme(this);
    SetTitle(L"Kestrova accessibility check");
    const HWND window = AddCustomWindowControl(this, kDrawn);
    SetWindowTextW(window, L"Drawn area");
    SetWindowPos(window, nullptr, 10, 10, 200, 120, SWP_NOZORDER);
    drawn.Attach(this, kDrawn);
    SetAccessibleName(&holder, name);
    AttachAccessibleProxy(&holder, window);
  }
  void OnShown() override {
    const HWND window = GetDlgItem(Window(), kDrawn);
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    printf("window %llu %ld %ld %ld %ld\nready\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
           origin.x, origin.y, client.right, client.bottom);
    fflush(stdout);
  }
  void OnDestroy() override { DetachAccessibleProxy(&holder); }
};

using ktest::AccessibleChild;

void PrintName(const char* what, IAccessible* object, LONG child) {
  BSTR name = nullptr;
  const HRESULT hr = object->get_accName(AccessibleChild(child), &name);
  if (FAILED(hr))
    printf("failed %s %08lX\n", what, static_cast<unsigned long>(hr));
  else
    printf("%s %ls\n", what, name ? name : L"");
  SysFreeString(name);
}

int Query(HWND window) {
  const HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  typedef HRESULT(WINAPI * FromWindow)(HWND, DWORD, REFIID, void**);
  typedef HRESULT(WINAPI * CreateStd)(HWND, LONG, REFIID, void**);
  const auto fromWindow = oleacc ? reinterpret_cast<FromWindow>(
                                       reinterpret_cast<void*>(GetProcAddress(oleacc, "AccessibleObjectFromWindow")))
                                 : nullptr;
  const auto createStd = oleacc ? reinterpret_cast<CreateStd>(
                                      reinterpret_cast<void*>(GetProcAddress(oleacc, "CreateStdAccessibleObject")))
                                : nullptr;
  if (!fromWindow || !createStd) {
    printf("failed oleacc 0\n");
    return 1;
  }
  void* raw = nullptr;
  HRESULT hr = fromWindow(window, DWORD(OBJID_CLIENT), __uuidof(IAccessible), &raw);
  if (FAILED(hr) || !raw) {
    printf("failed object %08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  auto* object = static_cast<IAccessible*>(raw);
  PrintName("name", object, CHILDID_SELF);
  PrintName("child-name", object, 1);
  VARIANT role;
  VariantInit(&role);
  hr = object->get_accRole(AccessibleChild(CHILDID_SELF), &role);
  if (FAILED(hr) || role.vt != VT_I4)
    printf("failed role %08lX\n", static_cast<unsigned long>(hr));
  else
    printf("role %ld\n", role.lVal);
  LONG x = 0, y = 0, w = 0, h = 0;
  hr = object->accLocation(&x, &y, &w, &h, AccessibleChild(CHILDID_SELF));
  if (FAILED(hr))
    printf("failed location %08lX\n", static_cast<unsigned long>(hr));
  else
    printf("location %ld %ld %ld %ld\n", x, y, w, h);
  object->Release();
  raw = nullptr;
  if (SUCCEEDED(createStd(window, OBJID_CLIENT, __uuidof(IAccessible), &raw)) && raw) {
    PrintName("standard-name", static_cast<IAccessible*>(raw), CHILDID_SELF);
    static_cast<IAccessible*>(raw)->Release();
  }
  fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  CoInitialize(nullptr);
  int result = 0;
  if (wcscmp(argv[1], L"serve") == 0) {
    ProbeDialog dialog;
    dialog.name = argv[2];
    LDialog::RunModalTemplateDlu(&dialog, nullptr, 150, 90);
  } else if (wcscmp(argv[1], L"query") == 0) {
    result = Query(reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 10))));
  } else {
    result = 2;
  }
  CoUninitialize();
  return result;
}

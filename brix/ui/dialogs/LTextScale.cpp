/*
 * Finds the user's text size setting in Windows and derives the dialogs' base font size from a
 * factor. GetTextScaleFactor passes the system reader to GetTextScaleFactorWith, which turns each
 * failure or odd value into 1.0, so callers get a usable factor without an error to handle.
 */
#include "ui/dialogs/LTextScale.h"

#include <windows.h>
#include <hstring.h>

#include "gen/LSystemInfo.h"
#include "ui/window/LDialogTemplate.h"

// The reader is a parameter, so the checks can be run with another source.
float GetTextScaleFactorWith(LTextScaleReader reader) {
  if (!IsWindowsVersion64OrLater() || IsRunningUnderWine() || !reader) return 1.0f;
  float factor = 1.0f;
  // Written as a negated range so that NaN, for which each comparison is false, is refused too.
  // 1.5 passes, while 0.9 and 3.0 give 1.0.
  if (!reader(&factor) || !(factor >= 1.0f && factor <= 2.25f)) return 1.0f;
  return factor;
}

// Writes the factor only when it returns true.
bool ReadSystemTextScaleFactor(float* factor) {
  using ActivateFn = HRESULT(WINAPI*)(HSTRING classId, IUnknown * *instance);
  using DeleteStringFn = HRESULT(WINAPI*)(HSTRING);
  const HMODULE combase = LoadLibraryW(L"combase.dll");
  if (!combase || !factor) return false;
  const auto activate = reinterpret_cast<ActivateFn>(
      reinterpret_cast<void*>(GetProcAddress(combase, "RoActivateInstance")));
  const auto deleteString = reinterpret_cast<DeleteStringFn>(
      reinterpret_cast<void*>(GetProcAddress(combase, "WindowsDeleteString")));
  if (!activate || !deleteString) return false;
  const HSTRING name = CreateHString(L"Windows.UI.ViewManagement.UISettings");
  if (!name) return false;
  IUnknown* settings = nullptr;
  const HRESULT hr = activate(name, &settings);
  // The string is needed for the activation alone and is deleted before the result is looked at,
  // so no return path leaks it.
  deleteString(name);
  if (FAILED(hr) || !settings) return false;
  // IUISettings2: its first own operation (after the six of IInspectable)
  // reads the text scale factor.
  static const GUID kUiSettings2 = {0xbad82401, 0x2721, 0x44f9, {0xbb, 0x91, 0x2b, 0xb2, 0x28, 0xbe, 0x44, 0x2f}};
  void* settings2 = nullptr;
  bool ok = false;
  if (SUCCEEDED(settings->QueryInterface(kUiSettings2, &settings2)) && settings2) {
    using GetScaleFn = HRESULT(STDMETHODCALLTYPE*)(void*, double*);
    // The interface is called through its function table, without a header for it. Slots 0 to 5
    // hold the three methods of IUnknown and the three of IInspectable, so slot 6 is the first of
    // its own.
    void** table = *static_cast<void***>(settings2);
    double value = 0;
    ok = SUCCEEDED(reinterpret_cast<GetScaleFn>(table[6])(settings2, &value));
    if (ok) *factor = static_cast<float>(value);
    static_cast<IUnknown*>(settings2)->Release();
  }
  settings->Release();
  return ok;
}

float GetTextScaleFactor() { return GetTextScaleFactorWith(&ReadSystemTextScaleFactor); }

int BaseFontSizeForTextScale(float factor) { return DialogFontSizeForScale(factor); }

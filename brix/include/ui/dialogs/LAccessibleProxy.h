// Accessible names for windows the program draws itself (a widget host's
// "LPC" window): LAccessibleProxy is an IAccessible object that answers the
// name and the role itself and passes every other question to the standard
// accessible object Windows builds for the window's client area.
//
// "oleacc.dll" is loaded by name on first use and kept until the process
// ends. Without it (or one of its entries) no standard object is made:
// WM_GETOBJECT falls through to the window's own procedure and forwarded
// questions answer RPC_E_DISCONNECTED.
#pragma once

#include <windows.h>
#include <oleacc.h>

class LAccessibleProxy;

// The accessible side of a window's owner (a member of it).
struct LAccessibleHolder {
  // Referenced; null before AttachAccessibleProxy.
  LAccessibleProxy* proxy = nullptr;
  HWND window = nullptr;
  // Empty: the standard name of the window.
  wchar_t name[260] = {};
};
// Copies the name (cut to 259 characters; null: empty). Clients are not told;
// the owner raises EVENT_OBJECT_NAMECHANGE.
void SetAccessibleName(LAccessibleHolder* holder, const wchar_t* name);

// Window properties of a window with a proxy.
constexpr wchar_t L_ACC_WNDPROC_PROPERTY[] = L"AccWndProc";
constexpr wchar_t L_ACC_PROXY_PROPERTY[] = L"AccPtr";

// Makes a proxy for the holder and the window (releasing one the holder
// had), references it, and replaces the window procedure by AccWndProc
// ("AccWndProc" keeps the old one, "AccPtr" the proxy). False when the
// proxy cannot be made or the window is null.
bool AttachAccessibleProxy(LAccessibleHolder* holder, HWND window);
// Undoes AttachAccessibleProxy: the old procedure back, both properties
// removed, the proxy cut from the holder and released. Clients that still
// hold the proxy then hear the standard name.
void DetachAccessibleProxy(LAccessibleHolder* holder);
// WM_GETOBJECT for OBJID_CLIENT answers the proxy (LresultFromObject) when
// it has a standard object; everything else goes to the old procedure (0
// without one).
LRESULT CALLBACK AccWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The two entries of "oleacc.dll" the proxy uses; tests install their own
// (null: the library's again, loaded by name on first use).
struct LOleaccEntries {
  HRESULT(WINAPI* createStdAccessibleObject)(HWND, LONG, REFIID, void**);
  LRESULT(WINAPI* lresultFromObject)(REFIID, WPARAM, LPUNKNOWN);
};
const LOleaccEntries* OleaccEntries();
void SetOleaccEntries(const LOleaccEntries* entries);

class LAccessibleProxy : public IAccessible {
 public:
  // Asks for the window's standard client object (the inner object).
  LAccessibleProxy(LAccessibleHolder* holder, HWND window);
  LAccessibleProxy(const LAccessibleProxy&) = delete;
  LAccessibleProxy& operator=(const LAccessibleProxy&) = delete;

  bool HasInner() const { return inner_ != nullptr; }
  // Forgets the holder (it is going away); the name is the standard one.
  void Disconnect() { holder_ = nullptr; }
  LONG RefCount() const { return refs_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: not implemented.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override;
  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;

 private:
  // Releases the inner object; only Release deletes.
  virtual ~LAccessibleProxy();

  volatile LONG refs_ = 0;
  LAccessibleHolder* holder_;
  IAccessible* inner_ = nullptr;
};

/*
 * Puts a COM accessibility object in front of a window's standard one, so that a name kept in a
 * holder can be reported instead of the window's own. AttachAccessibleProxy creates the proxy,
 * records it in the holder and in a window property, and subclasses the window; AccWndProc then
 * answers WM_GETOBJECT for the client area with that proxy. Name and role are decided here, and
 * the other IAccessible calls go to the inner object that oleacc made. COM clients may keep
 * references of their own, so detaching calls Disconnect before it releases the holder's
 * reference.
 */
#include "ui/dialogs/LAccessibleProxy.h"

#include <cwchar>
#include <new>

#include "ui/controls/LWindowSubclass.h"

namespace {

const LOleaccEntries* gInstalledEntries = nullptr;

// "oleacc.dll" is loaded once and kept until the process ends.
const LOleaccEntries* LibraryEntries() {
  // A function that cannot be found stays null in this table, so callers test the pointer before
  // each call.
  static LOleaccEntries entries = {};
  static bool loaded = false;
  if (!loaded) {
    // Set before the load is tried, so a missing library is not looked for again on every call.
    loaded = true;
    if (const HMODULE library = LoadLibraryW(L"oleacc.dll")) {
      entries.createStdAccessibleObject = reinterpret_cast<decltype(entries.createStdAccessibleObject)>(
          reinterpret_cast<void*>(GetProcAddress(library, "CreateStdAccessibleObject")));
      entries.lresultFromObject = reinterpret_cast<decltype(entries.lresultFromObject)>(
          reinterpret_cast<void*>(GetProcAddress(library, "LresultFromObject")));
    }
  }
  return &entries;
}

// A child variant of another type, even an empty one, does not count as the object itself.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

}  // namespace

const LOleaccEntries* OleaccEntries() { return gInstalledEntries ? gInstalledEntries : LibraryEntries(); }

// Only the pointer is kept, so the table must outlive its use. Null goes back to the library's
// functions.
void SetOleaccEntries(const LOleaccEntries* entries) { gInstalledEntries = entries; }

// A null name is stored as an empty one, which makes get_accName fall back to its other answers. A
// name that is too long is cut to leave room for the terminator.
void SetAccessibleName(LAccessibleHolder* holder, const wchar_t* name) {
  if (!holder) return;
  const size_t capacity = sizeof holder->name / sizeof holder->name[0];
  const size_t length = name ? wcsnlen(name, capacity - 1) : 0;
  if (length) wmemcpy(holder->name, name, length);
  holder->name[length] = 0;
}

bool AttachAccessibleProxy(LAccessibleHolder* holder, HWND window) {
  if (!holder || !window) return false;
  // Created before the old proxy is let go, so a failed allocation leaves the earlier attachment
  // working.
  auto* proxy = new (std::nothrow) LAccessibleProxy(holder, window);
  if (!proxy) return false;
  if (holder->proxy) {
    holder->proxy->Disconnect();
    holder->proxy->Release();
  }
  // This is the holder's reference; a later attach or DetachAccessibleProxy gives it back.
  proxy->AddRef();
  holder->proxy = proxy;
  holder->window = window;
  // A second attach to the same window keeps the procedure it replaced the
  // first time.
  InstallSubclass(window, L_ACC_WNDPROC_PROPERTY, &AccWndProc);
  // The property holds a bare pointer without a reference. It must therefore be removed from a
  // live window before the holder releases the proxy.
  SetPropW(window, L_ACC_PROXY_PROPERTY, proxy);
  return true;
}

void DetachAccessibleProxy(LAccessibleHolder* holder) {
  if (!holder) return;
  if (holder->window && IsWindow(holder->window)) {
    // If another holder has attached to the window since, the property names its proxy, and both
    // that property and the subclass are left alone.
    if (GetPropW(holder->window, L_ACC_PROXY_PROPERTY) == holder->proxy) {
      RestoreSubclass(holder->window, L_ACC_WNDPROC_PROPERTY);
      RemovePropW(holder->window, L_ACC_PROXY_PROPERTY);
    }
  }
  if (holder->proxy) {
    holder->proxy->Disconnect();
    holder->proxy->Release();
  }
  // With both fields cleared, a second detach does nothing.
  holder->proxy = nullptr;
  holder->window = nullptr;
}

LRESULT CALLBACK AccWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The cast drops the upper half of a 64-bit lParam: 0x00000000FFFFFFFC becomes -4, which is
  // OBJID_CLIENT, while the uncut value would not match.
  if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
    auto* proxy = static_cast<LAccessibleProxy*>(GetPropW(window, L_ACC_PROXY_PROPERTY));
    const LOleaccEntries* entries = OleaccEntries();
    if (proxy && proxy->HasInner() && entries->lresultFromObject)
      return entries->lresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(proxy));
  }
  return CallStoredWindowProc(window, L_ACC_WNDPROC_PROPERTY, message, wParam, lParam);
}

// --- The proxy ---

LAccessibleProxy::LAccessibleProxy(LAccessibleHolder* holder, HWND window) : holder_(holder) {
  const LOleaccEntries* entries = OleaccEntries();
  void* inner = nullptr;
  if (entries->createStdAccessibleObject &&
      SUCCEEDED(entries->createStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), &inner)))
    inner_ = static_cast<IAccessible*>(inner);
}

LAccessibleProxy::~LAccessibleProxy() {
  if (inner_) inner_->Release();
}

// The three interfaces share one pointer because IAccessible derives from IDispatch and that from
// IUnknown. The caller owns the reference added here.
HRESULT LAccessibleProxy::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
    *out = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG LAccessibleProxy::AddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG LAccessibleProxy::Release() {
  // The count is kept in a local because refs_ no longer exists after the delete.
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT LAccessibleProxy::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return E_NOTIMPL;
}

HRESULT LAccessibleProxy::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  return E_NOTIMPL;
}

// There is no late binding: every name gets DISPID_UNKNOWN, and Invoke refuses each call after
// clearing its outputs.
HRESULT LAccessibleProxy::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  if (!ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return E_NOTIMPL;
}

HRESULT LAccessibleProxy::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO* exception,
                                 UINT* argError) {
  if (result) VariantInit(result);
  if (exception) *exception = EXCEPINFO{};
  if (argError) *argError = 0;
  return E_NOTIMPL;
}

// Forwarding: a null out-parameter first, then a missing inner object.
#define L_ACC_FORWARD(out, call)            \
  do {                                      \
    if (!(out)) return E_INVALIDARG;        \
    if (!inner_) return RPC_E_DISCONNECTED; \
    return inner_->call;                    \
  } while (0)

// The macro contains the return statements, so nothing placed after it in a method would run.
HRESULT LAccessibleProxy::get_accParent(IDispatch** parent) { L_ACC_FORWARD(parent, get_accParent(parent)); }

HRESULT LAccessibleProxy::get_accChildCount(LONG* count) { L_ACC_FORWARD(count, get_accChildCount(count)); }

HRESULT LAccessibleProxy::get_accChild(VARIANT child, IDispatch** out) { L_ACC_FORWARD(out, get_accChild(child, out)); }

HRESULT LAccessibleProxy::get_accName(VARIANT child, BSTR* name) {
  if (!name) return E_INVALIDARG;
  *name = nullptr;
  // The holder's name wins for any child id and needs no inner object. Without one, a child gets
  // an empty string, and only the object itself is asked of the inner object.
  if (holder_ && holder_->name[0]) {
    *name = SysAllocString(holder_->name);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  if (!IsSelf(child)) {
    *name = SysAllocString(L"");
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  if (!inner_) return RPC_E_DISCONNECTED;
  return inner_->get_accName(child, name);
}

HRESULT LAccessibleProxy::get_accValue(VARIANT child, BSTR* value) { L_ACC_FORWARD(value, get_accValue(child, value)); }

HRESULT LAccessibleProxy::get_accDescription(VARIANT child, BSTR* description) {
  L_ACC_FORWARD(description, get_accDescription(child, description));
}

// The answer is fixed for every child and does not depend on the inner object.
HRESULT LAccessibleProxy::get_accRole(VARIANT, VARIANT* role) {
  if (!role) return E_INVALIDARG;
  VariantInit(role);
  role->vt = VT_I4;
  role->lVal = ROLE_SYSTEM_CLIENT;
  return S_OK;
}

HRESULT LAccessibleProxy::get_accState(VARIANT child, VARIANT* state) {
  L_ACC_FORWARD(state, get_accState(child, state));
}

HRESULT LAccessibleProxy::get_accHelp(VARIANT child, BSTR* help) { L_ACC_FORWARD(help, get_accHelp(child, help)); }

HRESULT LAccessibleProxy::get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) {
  // The macro checks a single pointer, so the second output is tested by hand first.
  if (!topic) return E_INVALIDARG;
  L_ACC_FORWARD(file, get_accHelpTopic(file, child, topic));
}

HRESULT LAccessibleProxy::get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) {
  L_ACC_FORWARD(shortcut, get_accKeyboardShortcut(child, shortcut));
}

HRESULT LAccessibleProxy::get_accFocus(VARIANT* focus) { L_ACC_FORWARD(focus, get_accFocus(focus)); }

HRESULT LAccessibleProxy::get_accSelection(VARIANT* selection) {
  L_ACC_FORWARD(selection, get_accSelection(selection));
}

HRESULT LAccessibleProxy::get_accDefaultAction(VARIANT child, BSTR* action) {
  L_ACC_FORWARD(action, get_accDefaultAction(child, action));
}

// With no output pointer to check, the macro does not fit; only the inner object is tested.
HRESULT LAccessibleProxy::accSelect(LONG flags, VARIANT child) {
  if (!inner_) return RPC_E_DISCONNECTED;
  return inner_->accSelect(flags, child);
}

HRESULT LAccessibleProxy::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) {
  // Three pointers are tested here and the macro tests height, so all four are checked before the
  // inner object is used.
  if (!left || !top || !width) return E_INVALIDARG;
  L_ACC_FORWARD(height, accLocation(left, top, width, height, child));
}

HRESULT LAccessibleProxy::accNavigate(LONG direction, VARIANT start, VARIANT* end) {
  L_ACC_FORWARD(end, accNavigate(direction, start, end));
}

HRESULT LAccessibleProxy::accHitTest(LONG x, LONG y, VARIANT* child) { L_ACC_FORWARD(child, accHitTest(x, y, child)); }

HRESULT LAccessibleProxy::accDoDefaultAction(VARIANT child) {
  if (!inner_) return RPC_E_DISCONNECTED;
  return inner_->accDoDefaultAction(child);
}

// This changes the inner object only; a name set in the holder is still the one get_accName
// returns.
HRESULT LAccessibleProxy::put_accName(VARIANT child, BSTR name) {
  if (!inner_) return RPC_E_DISCONNECTED;
  return inner_->put_accName(child, name);
}

HRESULT LAccessibleProxy::put_accValue(VARIANT child, BSTR value) {
  if (!inner_) return RPC_E_DISCONNECTED;
  return inner_->put_accValue(child, value);
}

#undef L_ACC_FORWARD

/*
 * Tests the accessibility proxy that is attached to a window and answers WM_GETOBJECT for it. Each
 * test makes a real window with its own procedure, attaches a proxy through a holder, asks
 * questions and detaches again. The first goes through oleacc as a client does; the other two
 * replace the oleacc entries with null ones, so that the proxy stands alone. The window properties
 * and the window procedure are checked to show what attaching and detaching leave behind.
 */
#include "ui/dialogs/LAccessibleProxy.h"

#include <gtest/gtest.h>

#include <string>

#include "../../controls/tests/KControlDialog.h"
#include "KAccessibleChild.h"

namespace {

constexpr LRESULT kOwnObjectAnswer = 77;

// The window's own procedure: it answers WM_GETOBJECT with a marker, so
// that a test sees the message fall through.
LRESULT CALLBACK OwnProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without this the default procedure would answer, and a message that fell through could not be
  // told from one that was handled.
  if (message == WM_GETOBJECT) return kOwnObjectAnswer;
  return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window of a class of its own, drawn by nobody.
struct DrawnWindow {
  DrawnWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &OwnProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KAccessibleProxyTestWindow";
    // From the second window on this fails because the class already exists, which does no harm:
    // the window is then made from the class registered first.
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, windowClass.lpszClassName, L"Timeline", WS_OVERLAPPEDWINDOW, 120, 90, 300, 200, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
  }
  ~DrawnWindow() { DestroyWindow(window); }
  HWND window;
};

using ktest::AccessibleChild;

// Takes over the string and frees it; a null string reads as an empty one.
std::wstring Take(BSTR text) {
  std::wstring out = text ? text : L"";
  SysFreeString(text);
  return out;
}

// oleacc's client side, loaded by name as a screen reader's process would
// have it.
IAccessible* ObjectOfWindow(HWND window) {
  typedef HRESULT(WINAPI * FromWindow)(HWND, DWORD, REFIID, void**);
  const HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  const auto fromWindow = oleacc ? reinterpret_cast<FromWindow>(
                                       reinterpret_cast<void*>(GetProcAddress(oleacc, "AccessibleObjectFromWindow")))
                                 : nullptr;
  void* object = nullptr;
  // The entry sends WM_GETOBJECT to the window, so the object that comes back is the one the
  // attached proxy offers. The caller must release it.
  if (!fromWindow || FAILED(fromWindow(window, DWORD(OBJID_CLIENT), __uuidof(IAccessible), &object))) return nullptr;
  return static_cast<IAccessible*>(object);
}

// No oleacc: the entries are missing.
const LOleaccEntries kMissing = {nullptr, nullptr};

// Sets the entries for one scope and hands back null at its end, also when an ASSERT leaves the
// test early. It must stand before the attach, which is when the proxy looks for its inner object.
struct EntriesFake {
  explicit EntriesFake(const LOleaccEntries* entries) { SetOleaccEntries(entries); }
  ~EntriesFake() { SetOleaccEntries(nullptr); }
};

TEST(AccessibleProxy, ReadThroughOleaccAsAClientReadsIt) {
  CoInitialize(nullptr);
  DrawnWindow drawn;
  LAccessibleHolder holder;
  SetAccessibleName(&holder, L"Kestrova timeline");
  ASSERT_TRUE(AttachAccessibleProxy(&holder, drawn.window));
  ASSERT_TRUE(holder.proxy->HasInner()) << "Wine's oleacc makes the standard client object";
  EXPECT_EQ(holder.window, drawn.window);
  EXPECT_EQ(GetPropW(drawn.window, L_ACC_PROXY_PROPERTY), holder.proxy);
  // The property keeps the procedure that was there before the attach, which detaching has to put
  // back.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropW(drawn.window, L_ACC_WNDPROC_PROPERTY)), &OwnProc);

  IAccessible* object = ObjectOfWindow(drawn.window);
  ASSERT_NE(object, nullptr);
  BSTR name = nullptr;
  ASSERT_EQ(object->get_accName(AccessibleChild(CHILDID_SELF), &name), S_OK);
  EXPECT_EQ(Take(name), L"Kestrova timeline");
  ASSERT_EQ(object->get_accName(AccessibleChild(3), &name), S_OK);
  EXPECT_EQ(Take(name), L"Kestrova timeline") << "the name is given for every child id";
  VARIANT role;
  VariantInit(&role);
  ASSERT_EQ(object->get_accRole(AccessibleChild(CHILDID_SELF), &role), S_OK);
  EXPECT_EQ(role.vt, VT_I4);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  // Forwarded to the standard object: the client area on the screen.
  LONG left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(object->accLocation(&left, &top, &width, &height, AccessibleChild(CHILDID_SELF)), S_OK);
  RECT client = {};
  GetClientRect(drawn.window, &client);
  POINT origin = {0, 0};
  ClientToScreen(drawn.window, &origin);
  EXPECT_EQ(left, origin.x);
  EXPECT_EQ(top, origin.y);
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
  EXPECT_EQ(width, client.right);
  EXPECT_EQ(height, client.bottom);

  // Without a name: the standard object's name of the window, and an empty
  // one for a child.
  SetAccessibleName(&holder, L"");
  BSTR standard = nullptr;
  IAccessible* inner = nullptr;
  void* raw = nullptr;
  // A second standard object is made directly, so the expected name comes from oleacc itself and
  // not from a fixed text that may differ between systems.
  ASSERT_TRUE(
      SUCCEEDED(OleaccEntries()->createStdAccessibleObject(drawn.window, OBJID_CLIENT, __uuidof(IAccessible), &raw)));
  inner = static_cast<IAccessible*>(raw);
  const HRESULT standardResult = inner->get_accName(AccessibleChild(CHILDID_SELF), &standard);
  inner->Release();
  BSTR heard = nullptr;
  EXPECT_EQ(object->get_accName(AccessibleChild(CHILDID_SELF), &heard), standardResult);
  EXPECT_EQ(Take(heard), Take(standard));
  ASSERT_EQ(object->get_accName(AccessibleChild(2), &heard), S_OK);
  EXPECT_EQ(Take(heard), L"");

  // The holder goes while the client still holds the object: the client
  // hears the standard name, never the freed holder.
  SetAccessibleName(&holder, L"Gone");
  DetachAccessibleProxy(&holder);
  EXPECT_EQ(holder.proxy, nullptr);
  EXPECT_EQ(GetPropW(drawn.window, L_ACC_PROXY_PROPERTY), nullptr);
  EXPECT_EQ(GetPropW(drawn.window, L_ACC_WNDPROC_PROPERTY), nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(drawn.window, GWLP_WNDPROC)), &OwnProc);
  // Overwrites the holder's memory, so that a proxy still reading it would meet garbage instead of
  // values that happen to be intact.
  memset(static_cast<void*>(&holder), 0xCD, sizeof holder);
  // The client's own reference keeps the proxy alive after the holder let go of it, and the role
  // is still answered.
  ASSERT_EQ(object->get_accRole(AccessibleChild(CHILDID_SELF), &role), S_OK);
  heard = nullptr;
  object->get_accName(AccessibleChild(CHILDID_SELF), &heard);
  EXPECT_NE(Take(heard), L"Gone");
  object->Release();
  CoUninitialize();
}

TEST(AccessibleProxy, WithoutOleaccTheWindowAnswersItselfAndQuestionsAreDisconnected) {
  EntriesFake missing(&kMissing);
  DrawnWindow drawn;
  LAccessibleHolder holder;
  ASSERT_TRUE(AttachAccessibleProxy(&holder, drawn.window));
  EXPECT_FALSE(holder.proxy->HasInner());
  // With no inner object there is nothing to hand out, so the message reaches the window's own
  // procedure for both object ids.
  EXPECT_EQ(SendMessageW(drawn.window, WM_GETOBJECT, 0, LPARAM(OBJID_CLIENT)), kOwnObjectAnswer);
  EXPECT_EQ(SendMessageW(drawn.window, WM_GETOBJECT, 0, LPARAM(OBJID_WINDOW)), kOwnObjectAnswer);

  IAccessible* proxy = holder.proxy;
  BSTR text = nullptr;
  LONG count = 0;
  VARIANT v;
  VariantInit(&v);
  IDispatch* dispatch = nullptr;
  // The calls run while the array is filled, in the order written; the loop below only compares.
  // That is why v ends with the role from the get_accRole call and not with what the hit test
  // left.
  struct Case {
    HRESULT result, expected;
    const char* what;
  } cases[] = {
      {proxy->get_accChildCount(&count), RPC_E_DISCONNECTED, "forwarded"},
      {proxy->get_accChildCount(nullptr), E_INVALIDARG, "a null out-parameter first"},
      {proxy->get_accParent(&dispatch), RPC_E_DISCONNECTED, "forwarded"},
      {proxy->get_accValue(AccessibleChild(0), &text), RPC_E_DISCONNECTED, "forwarded"},
      {proxy->get_accState(AccessibleChild(0), nullptr), E_INVALIDARG, "null"},
      {proxy->accHitTest(1, 1, &v), RPC_E_DISCONNECTED, "forwarded"},
      {proxy->accDoDefaultAction(AccessibleChild(0)), RPC_E_DISCONNECTED, "forwarded without out-parameter"},
      {proxy->get_accName(AccessibleChild(CHILDID_SELF), &text), RPC_E_DISCONNECTED,
       "the standard name, which is missing"},
      {proxy->get_accName(AccessibleChild(CHILDID_SELF), nullptr), E_INVALIDARG, "null"},
      {proxy->get_accRole(AccessibleChild(CHILDID_SELF), nullptr), E_INVALIDARG, "null"},
      {proxy->get_accRole(AccessibleChild(5), &v), S_OK, "the role needs no standard object"},
      {proxy->GetTypeInfoCount(nullptr), E_INVALIDARG, "null"},
      {proxy->GetTypeInfo(0, 0, nullptr), E_INVALIDARG, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(v.lVal, ROLE_SYSTEM_CLIENT);

  // Starts at 9, so that the 0 afterwards proves the method wrote it. The pointer 1 and VT_I4
  // below serve the same end.
  UINT typeCount = 9;
  EXPECT_EQ(proxy->GetTypeInfoCount(&typeCount), E_NOTIMPL);
  EXPECT_EQ(typeCount, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(proxy->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
  VARIANT result;
  result.vt = VT_I4;
  EXPECT_EQ(proxy->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(result.vt, VT_EMPTY);

  SetAccessibleName(&holder, L"Named");
  // The same question gave RPC_E_DISCONNECTED above, before the holder had a name.
  ASSERT_EQ(proxy->get_accName(AccessibleChild(CHILDID_SELF), &text), S_OK);
  EXPECT_EQ(Take(text), L"Named") << "a name needs no standard object";
  DetachAccessibleProxy(&holder);
}

TEST(AccessibleProxy, InterfacesAndReferences) {
  EntriesFake missing(&kMissing);
  DrawnWindow drawn;
  LAccessibleHolder holder;
  ASSERT_TRUE(AttachAccessibleProxy(&holder, drawn.window));
  LAccessibleProxy* proxy = holder.proxy;
  EXPECT_EQ(proxy->RefCount(), 1) << "the holder's reference";
  struct Case {
    IID iid;
    bool given;
  } cases[] = {
      {__uuidof(IUnknown), true},      {__uuidof(IDispatch), true},         {__uuidof(IAccessible), true},
      {__uuidof(IEnumVARIANT), false}, {__uuidof(IServiceProvider), false},
  };
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(proxy->QueryInterface(c.iid, &out), c.given ? S_OK : E_NOINTERFACE);
    if (c.given) {
      // The three interfaces lie on one line of inheritance, so each is given as the same pointer.
      EXPECT_EQ(out, static_cast<IAccessible*>(proxy));
      EXPECT_EQ(proxy->RefCount(), 2);
      // Gives back the reference that QueryInterface added, so each round starts from a count of
      // 1.
      proxy->Release();
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(proxy->RefCount(), 1);
    }
  }
  // A second attach replaces the proxy and keeps the window's own procedure
  // below it.
  proxy->AddRef();
  // The extra reference taken just before keeps the old proxy alive for the checks: its count goes
  // from 2 to 1 instead of to its end.
  ASSERT_TRUE(AttachAccessibleProxy(&holder, drawn.window));
  EXPECT_NE(holder.proxy, proxy);
  EXPECT_EQ(proxy->RefCount(), 1) << "the old one released by the holder";
  // Had the second attach saved the procedure it found in place without undoing the first, this
  // would be the proxy's own, and messages passed on would come back to it.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetPropW(drawn.window, L_ACC_WNDPROC_PROPERTY)), &OwnProc);
  EXPECT_EQ(GetPropW(drawn.window, L_ACC_PROXY_PROPERTY), holder.proxy);
  // Drops the test's reference, the last one to the old proxy.
  proxy->Release();
  DetachAccessibleProxy(&holder);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(drawn.window, GWLP_WNDPROC)), &OwnProc);
  EXPECT_FALSE(AttachAccessibleProxy(&holder, nullptr));
  EXPECT_FALSE(AttachAccessibleProxy(nullptr, drawn.window));
}

}  // namespace

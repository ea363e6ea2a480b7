#include "product/LToastNotifications.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <map>
#include <string>
#include <vector>

#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "product/LWinRtToastInterfaces.h"

namespace {

using namespace LWinRt;

// --- A stand-in Windows Runtime: the toast classes over the real interfaces.

// IInspectable's identifier (not in the build's libraries).
const IID kIidInspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};

// What the fakes share with the running test. Each scope has a fresh one, so counts and forced
// failures do not carry over.
struct Runtime {
  std::map<std::wstring, HRESULT> failing;  // class or step name -> result
  std::vector<std::wstring> calls;
  std::wstring loadedXml, notifierId, removedGroup, removedGroupId;
  // Kept without a reference, so the document may be gone when a test looks. Compare it with null,
  // but never follow it.
  void* shownDocument = nullptr;
  // Raised by constructors and creates, lowered by destructors and deletes. Above zero after a
  // call means a leak, below zero a release too many.
  int liveObjects = 0;
  int liveStrings = 0;
};
// Null outside a FakeRuntimeScope. The fakes follow it unchecked, even in their destructors, so
// none may be called or outlive the scope.
Runtime* runtime = nullptr;

// A step not in the map succeeds, so an untouched state is a runtime in which everything works.
HRESULT Fails(const wchar_t* step) {
  auto found = runtime->failing.find(step);
  return found == runtime->failing.end() ? S_OK : found->second;
}

// Strings: a heap copy per handle.
HRESULT WINAPI FakeCreateString(const wchar_t* text, UINT32 length, HSTRING* out) {
  ++runtime->liveStrings;
  *out = reinterpret_cast<HSTRING>(new std::wstring(text, length));
  return S_OK;
}
// Takes only handles made by FakeCreateString, each once. Anything else would upset the count.
HRESULT WINAPI FakeDeleteString(HSTRING s) {
  --runtime->liveStrings;
  delete reinterpret_cast<std::wstring*>(s);
  return S_OK;
}
// The returned text belongs to the handle and ends with it.
const wchar_t* WINAPI FakeRawBuffer(HSTRING s, UINT32* length) {
  if (length) *length = UINT32(reinterpret_cast<std::wstring*>(s)->size());
  return reinterpret_cast<std::wstring*>(s)->c_str();
}
// A null handle reads as "(null)", so a test can tell it from an empty string.
std::wstring Text(HSTRING s) { return s ? *reinterpret_cast<std::wstring*>(s) : L"(null)"; }

// One object answering the listed interfaces; counted while it lives.
template <class... Interfaces>
class FakeObject : public Interfaces... {
 public:
  // A new object already holds one reference, which belongs to whoever made it.
  FakeObject(std::vector<IID> iids) : iids_(iids) { ++runtime->liveObjects; }
  // Virtual because Down deletes through this base, and the derived part must be destroyed as
  // well.
  virtual ~FakeObject() { --runtime->liveObjects; }
  // The derived class passes self, since only it can choose the right base pointer when it has
  // several interfaces. IUnknown and IInspectable are tested inside the loop, so an object with an
  // empty list, such as FakeToast, answers no query at all. Success adds a reference that the
  // caller must release.
  HRESULT QueryWith(REFIID iid, void** out, void* self) {
    for (const IID& known : iids_)
      if (IsEqualIID(known, iid) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidInspectable)) {
        *out = self;
        ++references_;
        return S_OK;
      }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG Up() { return ++references_; }
  ULONG Down() {
    // Copied first, because the member no longer exists once the object has deleted itself.
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }

 private:
  std::vector<IID> iids_;
  ULONG references_ = 1;
};

// Up and Down do not override the interfaces' pure virtual AddRef and Release, so each fake class
// adds these forwarding methods. In a class with two interfaces, one set serves both.
#define FAKE_INSPECTABLE                                                                       \
  ULONG STDMETHODCALLTYPE AddRef() override { return Up(); }                                   \
  ULONG STDMETHODCALLTYPE Release() override { return Down(); }                                \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }              \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }       \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

// Answers for IXmlDocument too, though it implements only IXmlDocumentIO. A pointer obtained as
// IXmlDocument therefore suits only being passed on or used for the methods every runtime
// interface shares, which is all the fakes need.
class FakeDocument : public FakeObject<IXmlDocumentIO> {
 public:
  FakeDocument() : FakeObject({IID_IXmlDocument, IID_IXmlDocumentIO}) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The two queries are separate steps, so a test can fail either one. Any identifier other than
    // IXmlDocumentIO counts as the IXmlDocument query.
    if (FAILED(Fails(IsEqualIID(iid, IID_IXmlDocumentIO) ? L"query IXmlDocumentIO" : L"query IXmlDocument")))
      return E_NOINTERFACE;
    return QueryWith(iid, out, static_cast<IXmlDocumentIO*>(this));
  }
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    // Recorded before the result is looked up, so the text is visible even when the load is made
    // to fail.
    runtime->loadedXml = Text(xml);
    return Fails(L"LoadXml");
  }
  HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
};

class FakeToast : public FakeObject<IInspectable> {
 public:
  // Takes no reference to the document: the pointer serves only to show which document the toast
  // was made from.
  explicit FakeToast(void* document) : FakeObject({}), document(document) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return QueryWith(iid, out, this); }
  void* document;
};

class FakeNotifier : public FakeObject<IToastNotifier> {
 public:
  FakeNotifier() : FakeObject({IID_IToastNotifier}) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return QueryWith(iid, out, this); }
  HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) override {
    // The cast holds because, under the fakes, toasts come only from FakeToastFactory, which makes
    // FakeToast objects.
    runtime->shownDocument = static_cast<FakeToast*>(toast)->document;
    return Fails(L"Show");
  }
  HRESULT STDMETHODCALLTYPE Hide(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Setting(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable**) override { return E_NOTIMPL; }
};

class FakeHistory : public FakeObject<IToastNotificationHistory> {
 public:
  FakeHistory() : FakeObject({IID_IToastNotificationHistory}) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return QueryWith(iid, out, this); }
  HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING) override { return E_NOTIMPL; }
  // The one removal that works here. Code that used another would get E_NOTIMPL and leave both
  // recorded names empty.
  HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING id) override {
    runtime->removedGroup = Text(group);
    runtime->removedGroupId = Text(id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING, HSTRING, HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING, HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Remove(HSTRING) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING) override { return E_NOTIMPL; }
};

class FakeManager : public FakeObject<IToastNotificationManagerStatics, IToastNotificationManagerStatics2> {
 public:
  FakeManager() : FakeObject({IID_IToastNotificationManagerStatics, IID_IToastNotificationManagerStatics2}) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Each interface has its own base subobject and method table, so the pointer must match the
    // identifier. IUnknown falls to the branch below, so the object always gives the same identity
    // pointer.
    if (IsEqualIID(iid, IID_IToastNotificationManagerStatics2))
      return QueryWith(iid, out, static_cast<IToastNotificationManagerStatics2*>(this));
    return QueryWith(iid, out, static_cast<IToastNotificationManagerStatics*>(this));
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** notifier) override {
    runtime->notifierId = Text(id);
    if (FAILED(Fails(L"CreateToastNotifierWithId"))) return E_FAIL;
    *notifier = new FakeNotifier;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTemplateContent(int, IXmlDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** history) override {
    *history = new FakeHistory;
    return S_OK;
  }
};

class FakeToastFactory : public FakeObject<IToastNotificationFactory> {
 public:
  FakeToastFactory() : FakeObject({IID_IToastNotificationFactory}) {}
  FAKE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return QueryWith(iid, out, this); }
  HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* document, IInspectable** toast) override {
    if (FAILED(Fails(L"CreateToastNotification"))) return E_FAIL;
    *toast = static_cast<IInspectable*>(new FakeToast(document));
    return S_OK;
  }
};

HRESULT WINAPI FakeActivateInstance(HSTRING name, IInspectable** out) {
  // Logged before any failure, so the list of calls also holds attempts that failed.
  runtime->calls.push_back(L"activate " + Text(name));
  *out = nullptr;
  // Only the XML document class exists here. Another name gets the same error as a forced failure,
  // that of an unregistered class.
  if (Text(name) != L"Windows.Data.Xml.Dom.XmlDocument" || FAILED(Fails(Text(name).c_str())))
    return REGDB_E_CLASSNOTREG;
  *out = static_cast<IXmlDocumentIO*>(new FakeDocument);
  return S_OK;
}

HRESULT WINAPI FakeGetActivationFactory(HSTRING name, REFIID iid, void** out) {
  runtime->calls.push_back(L"factory " + Text(name));
  *out = nullptr;
  if (FAILED(Fails(Text(name).c_str()))) return REGDB_E_CLASSNOTREG;
  IInspectable* made = nullptr;
  if (Text(name) == L"Windows.UI.Notifications.ToastNotificationManager")
    made = static_cast<IToastNotificationManagerStatics*>(new FakeManager);
  else if (Text(name) == L"Windows.UI.Notifications.ToastNotification")
    made = new FakeToastFactory;
  else
    return REGDB_E_CLASSNOTREG;
  // The object starts with one reference and a successful query adds the caller's. The release
  // below drops the first, leaving the caller with exactly one. If the query fails, that release
  // destroys the object, so nothing leaks.
  const HRESULT result = made->QueryInterface(iid, out);
  made->Release();
  return result;
}

// The stand-in runtime in place of the program's while it lives.
class FakeRuntimeScope {
 public:
  FakeRuntimeScope() {
    // Set before the entry points are swapped, so no fake can run while it is null. The destructor
    // undoes both in the opposite order.
    runtime = &state;
    LWinRtEntryPoints fake;
    fake.getActivationFactory = FakeGetActivationFactory;
    fake.activateInstance = FakeActivateInstance;
    fake.createString = FakeCreateString;
    fake.deleteString = FakeDeleteString;
    fake.getStringRawBuffer = FakeRawBuffer;
    previous_ = ReplaceWinRtEntryPoints(fake);
  }
  ~FakeRuntimeScope() {
    ReplaceWinRtEntryPoints(previous_);
    runtime = nullptr;
  }
  Runtime state;

 private:
  LWinRtEntryPoints previous_;
};

TEST(Toasts, ShownThroughTheRuntimeWithTheProgramsIdentity) {
  FakeRuntimeScope scope;
  ASSERT_TRUE(ShowToast(L"<toast>x</toast>"));
  EXPECT_EQ(scope.state.loadedXml, L"<toast>x</toast>");
  EXPECT_EQ(scope.state.notifierId, std::wstring(L_APP_USER_MODEL_ID));
  EXPECT_NE(scope.state.shownDocument, nullptr);  // the toast was made of the loaded document
  // Comparing the whole list fixes the order as well: the document comes first, then the manager,
  // then the toast factory, with no further activation.
  EXPECT_EQ(scope.state.calls, (std::vector<std::wstring>{L"activate Windows.Data.Xml.Dom.XmlDocument",
                                                          L"factory Windows.UI.Notifications.ToastNotificationManager",
                                                          L"factory Windows.UI.Notifications.ToastNotification"}));
  EXPECT_EQ(scope.state.liveObjects, 0);
  EXPECT_EQ(scope.state.liveStrings, 0);
}

TEST(Toasts, AFailedStepShowsNothingAndReleasesEverything) {
  // The names are the ones the fakes look up. A misspelt one would force no failure, and ShowToast
  // would then succeed and fail the check below.
  for (const wchar_t* step :
       {L"Windows.Data.Xml.Dom.XmlDocument", L"query IXmlDocument", L"query IXmlDocumentIO", L"LoadXml",
        L"Windows.UI.Notifications.ToastNotificationManager", L"CreateToastNotifierWithId",
        L"Windows.UI.Notifications.ToastNotification", L"CreateToastNotification", L"Show"}) {
    // A new scope for each step keeps the previous forced failure out. When "Show" fails, all the
    // objects of a complete run have already been made, so that step tests the longest clean-up.
    FakeRuntimeScope scope;
    scope.state.failing[step] = E_FAIL;
    EXPECT_FALSE(ShowToast(L"<toast/>")) << step;
    EXPECT_EQ(scope.state.liveObjects, 0) << step;
    EXPECT_EQ(scope.state.liveStrings, 0) << step;
  }
}

TEST(Toasts, TheInstalledReminderAndTheClearOnlyFromWindows10) {
  {
    FakeRuntimeScope scope;
    LWindowsVersionOverride windows10(10, 0, 19045, false);
    EXPECT_TRUE(ShowInstalledToast());
    EXPECT_EQ(scope.state.loadedXml,
              L"<toast><visual><binding template='ToastGeneric'><text>Kestrova Animation Software has been "
              L"installed</text><text>Click here to run Kestrova</text></binding></visual></toast>");
    ClearUserToasts();
    EXPECT_EQ(scope.state.removedGroup, L"User");
    EXPECT_EQ(scope.state.removedGroupId, std::wstring(L_APP_USER_MODEL_ID));
    EXPECT_EQ(scope.state.liveObjects, 0);
  }
  // The block above has ended, so the earlier runtime and Windows version are already put back.
  FakeRuntimeScope scope;
  LWindowsVersionOverride windows7(6, 1, 7601, false);
  EXPECT_FALSE(ShowInstalledToast());
  ClearUserToasts();
  // No class was even asked for, so the version is checked before the runtime is touched.
  EXPECT_TRUE(scope.state.calls.empty());
}

TEST(Toasts, TextsAreEscapedAndCutWholeEntitiesOnly) {
  // The output holds 260 characters, 259 of them text. After 256 letters "&amp;" would make 261
  // and is left out whole; after 254 it makes exactly 259 and stays.
  struct Case {
    std::wstring text, escaped;
  } cases[] = {
      {L"Tom & Jerry's <b>\"x\"</b>", L"Tom &amp; Jerry&apos;s &lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {std::wstring(300, L'a'), std::wstring(259, L'a')},
      {std::wstring(256, L'a') + L"&", std::wstring(256, L'a')},  // "&amp;" would pass 259
      {std::wstring(254, L'a') + L"&", std::wstring(254, L'a') + L"&amp;"},
  };
  for (const Case& c : cases) {
    wchar_t out[260];
    EscapeToastText(c.text.c_str(), out);
    EXPECT_EQ(std::wstring(out), c.escaped) << c.text.size();
  }
}

// Uses no FakeRuntimeScope, because the program's own entry points are what is tested. With them
// null, ShowToast must return false rather than call through them.
TEST(Toasts, UnderWineTheRuntimeIsNeverLoaded) {
  if (!IsRunningUnderWine()) GTEST_SKIP() << "runs under Wine";
  EXPECT_FALSE(LoadWinRtFunctions());
  EXPECT_EQ(GetWinRtEntryPoints().getActivationFactory, nullptr);
  EXPECT_FALSE(ShowToast(L"<toast/>"));
}

// The machine-wide CLSID and the user's LocalServer32 key, put back as found.
class ActivatorRegistration : public ::testing::Test {
 protected:
  // An empty result means that the setting was absent, and TearDown then deletes it instead of
  // writing an empty one.
  void SetUp() override { ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", saved_); }
  void TearDown() override {
    // Comes before the setting is restored: the key to delete is found through the CLSID the test
    // left there.
    UnregisterToastActivator();
    if (saved_[0])
      WriteMachineSetting(L"Settings", L"ToastActivatorCLSID", saved_);
    else
      DeleteMachineSetting(L"Settings", L"ToastActivatorCLSID");
  }
  wchar_t saved_[260] = L"";
};

TEST_F(ActivatorRegistration, TheClsidIsMadeOnceAndTheServerCommandNamesTheProgram) {
  DeleteMachineSetting(L"Settings", L"ToastActivatorCLSID");
  ASSERT_TRUE(RegisterToastActivator(L"C:\\Program Files\\Kestrova\\kestrova.exe"));
  wchar_t clsid[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", clsid);
  // A GUID in text is 32 hex digits and four hyphens. It is stored without braces, so they are
  // added for the key and for CLSIDFromString.
  ASSERT_EQ(wcslen(clsid), 36u);
  const std::wstring key = L"SOFTWARE\\Classes\\CLSID\\{" + std::wstring(clsid) + L"}\\LocalServer32";
  wchar_t command[260];
  // A null name reads the key's default value, where COM looks for the server's command line.
  RegReadString(HKEY_CURRENT_USER, key.c_str(), nullptr, L"", command);
  // The quotes keep the blank in "Program Files" from splitting the path; the switch stands
  // outside them.
  EXPECT_STREQ(command, L"\"C:\\Program Files\\Kestrova\\kestrova.exe\" -systemnotifyevent");

  // Registering another program path must reuse the stored CLSID, not make a new one.
  ASSERT_TRUE(RegisterToastActivator(L"D:\\k.exe"));
  wchar_t again[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", again);
  EXPECT_STREQ(again, clsid);

  UnregisterToastActivator();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, key.c_str()));
}

TEST_F(ActivatorRegistration, TheClassObjectMakesActivatorsAndRefusesAggregation) {
  // A CLSID that is not a GUID registers nothing.
  WriteMachineSetting(L"Settings", L"ToastActivatorCLSID", L"not a guid");
  EXPECT_FALSE(RegisterToastClassObject());
  UnregisterToastActivator();  // names no key: deletes nothing

  // Clears the unusable text so that the registration below makes a proper CLSID.
  DeleteMachineSetting(L"Settings", L"ToastActivatorCLSID");
  ASSERT_TRUE(RegisterToastActivator(L"C:\\k.exe"));
  wchar_t text[260];
  ReadMachineSetting(L"Settings", L"ToastActivatorCLSID", L"", text);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString((L"{" + std::wstring(text) + L"}").c_str(), &clsid), S_OK);

  // CoGetClassObject needs COM initialised on this thread. CoUninitialize comes last, after the
  // interface pointers have been released.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(RegisterToastClassObject());
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* object = nullptr;
  // Any non-null outer object asks for aggregation, so the factory itself can play that part.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)), CLASS_E_NOAGGREGATION);
  INotificationActivationCallback* callback = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_INotificationActivationCallback, reinterpret_cast<void**>(&callback)),
            S_OK);
  ASSERT_NE(callback, nullptr);
  // The activator is an object of its own and must not pass for its factory.
  EXPECT_EQ(callback->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  callback->Release();
  factory->Release();
  RevokeToastClassObject();
  // Making an activator is not an activation: nothing here called it back, so the flag stays
  // false.
  EXPECT_FALSE(ToastWasActivated());
  CoUninitialize();
}

}  // namespace

/*
 * Follows a sign-in redirect from its address to the code waiting for it. The address yields a
 * listener name, the name selects a registered listener, and dispatching stores the text after the
 * scheme there and signals the listener's event. The sign-in test runs the same path through
 * RunBrowserSignIn, with hooks standing in for the browser and for taking the focus back.
 * Registrations and hooks outlive a single call, so the tests let listeners unregister and clear
 * the hooks at the end.
 */
#include "net/LRedirectListener.h"

#include <gtest/gtest.h>

#include <string>

#include "gen/LCancelCheck.h"

namespace {

TEST(RedirectDispatch, AddressesReachTheListenerTheirNameSelects) {
  struct Case {
    const wchar_t* address;
    const wchar_t* name;      // the listener name the address selects
    const wchar_t* received;  // what the listener of that name gets; null: nothing dispatched
  };
  const Case cases[] = {
      {L"qorvel.kestrova:dropboxauth#access_token=x&y=1", L"dropboxauth", L"dropboxauth#access_token=x&y=1"},
      {L"qorvel.kestrova:dropboxauth?code=abc&state=s", L"dropboxauth", L"dropboxauth?code=abc&state=s"},
      {L"qorvel.kestrova://msauth?code=M.1", L"msauth", L"msauth?code=M.1"},
      {L"qorvel.kestrova://msauth/?code=M.2", L"msauth", L"msauth/?code=M.2"},
      {L"qorvel.kestrova:msauth", L"msauth", L"msauth"},
      {L"qorvel.kestrova:?code=1", L"", nullptr},
      {L"qorvel.kestrova:/?code=1", L"", nullptr},
      {L"qorvel.kestrova:///?code=1", L"", nullptr},
      {L"qorvel.kestrova:", L"", nullptr},
      // The scheme is compared exactly: another spelling is not a redirect.
      {L"QORVEL.KESTROVA:dropboxauth#access_token=x", L"", nullptr},
      {L"qorvel.kestrovax:dropboxauth#a", L"", nullptr},
      {L"C:\\Projects\\a.kvp", L"", nullptr},
      // A name nobody waits for is dropped.
      {L"qorvel.kestrova:googleauth?code=g", L"googleauth", nullptr},
  };
  for (const Case& c : cases) {
    wchar_t name[260];
    // The name ends at the first /, ? or # after the scheme and any leading slashes, while the
    // listener receives the rest whole: //msauth/?code=M.2 selects msauth and delivers
    // msauth/?code=M.2.
    RedirectListenerName(c.address, name);
    EXPECT_STREQ(c.name, name) << c.address;
    // New listeners for each case, so that an event signalled by an earlier address cannot count
    // for this one.
    LRedirectListener dropbox;
    LRedirectListener microsoft;
    ASSERT_TRUE(dropbox.Register(L"dropboxauth"));
    ASSERT_TRUE(microsoft.Register(L"msauth"));
    EXPECT_EQ(c.received != nullptr, DispatchSchemeRedirect(c.address)) << c.address;
    const bool toDropbox = c.received && wcscmp(c.name, L"dropboxauth") == 0;
    const bool toMicrosoft = c.received && wcscmp(c.name, L"msauth") == 0;
    EXPECT_EQ(toDropbox, IsHandleSignaled(dropbox.Event())) << c.address;
    EXPECT_EQ(toMicrosoft, IsHandleSignaled(microsoft.Event())) << c.address;
    // Falls to the second listener when nothing was dispatched, which is harmless because the text
    // is compared only where a case expects one.
    const LRedirectListener& got = toDropbox ? dropbox : microsoft;
    if (c.received) EXPECT_STREQ(c.received, got.Received().Text()) << c.address;
  }
}

TEST(RedirectDispatch, TheLastListenerOfANameReceivesAndEitherRemovalEndsIt) {
  LRedirectListener first;
  LRedirectListener second;
  ASSERT_TRUE(first.Register(L"dropboxauth"));
  // Registering a name twice succeeds, and the later listener takes over.
  ASSERT_TRUE(second.Register(L"dropboxauth"));
  EXPECT_TRUE(DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth#one"));
  EXPECT_FALSE(IsHandleSignaled(first.Event()));
  EXPECT_STREQ(L"dropboxauth#one", second.Received().Text());
  // A second redirect before the waiter runs replaces the first.
  EXPECT_TRUE(DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth#two"));
  EXPECT_STREQ(L"dropboxauth#two", second.Received().Text());
  // Removing the first listener ends the name for the second as well, though the second was the
  // one receiving. What it already received stays readable.
  first.Unregister();
  EXPECT_FALSE(DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth#three"));
  EXPECT_STREQ(L"dropboxauth#two", second.Received().Text());
  // A listener that went away leaves nothing behind to call.
  {
    LRedirectListener gone;
    ASSERT_TRUE(gone.Register(L"vimeoauth"));
  }
  EXPECT_FALSE(DispatchSchemeRedirect(L"qorvel.kestrova://vimeoauth?code=1"));
}

// A progress sink that answers every wait as cancelled, or as failed.
class AnsweringCheck : public LNeverCancel {
 public:
  // The answer is fixed at construction and both waits return it without looking at the handle, so
  // the cancelled and failed paths run without blocking.
  explicit AnsweringCheck(int answer) : answer_(answer) {}
  using LNeverCancel::WaitFor;
  int WaitFor(HANDLE, DWORD) override { return answer_; }
  int WaitFor(HANDLE) override { return answer_; }
  void ReportError(const wchar_t* text) override { errors += text; }
  // Texts and marquee marks go into one string, so a single comparison checks their order as well
  // as their wording.
  void SetText(const wchar_t* text, int level) override { texts += std::to_wstring(level) + L":" + text + L"|"; }
  void BeginIndeterminate() override { texts += L"[marquee|"; }
  void EndIndeterminate() override { texts += L"marquee]|"; }
  std::wstring errors;
  std::wstring texts;

 private:
  int answer_;
};

// The hooks are lambdas without captures, so what they record has to live outside the test body.
std::wstring g_opened;
int g_fronted = 0;

TEST(BrowserSignIn, TheRedirectEndsTheWaitAndTheFocusComesBack) {
  g_opened.clear();
  g_fronted = 0;
  // "The browser" answers at once with the redirect, as the hand-off would.
  SetSignInHooks(
      [](const wchar_t* address) {
        g_opened = address;
        // The redirect arrives while the browser is still being opened, before any wait. This
        // works only if the listener is registered before the address is opened and its event
        // stays signalled until the wait looks at it.
        DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth?code=c1&state=s1");
      },
      [] { g_fronted++; });
  LNeverCancel never;
  LString received;
  EXPECT_EQ(0, RunBrowserSignIn(never, L"dropboxauth", L"https://auth.example/page?x=1", &received));
  EXPECT_EQ(L"https://auth.example/page?x=1", g_opened);
  EXPECT_STREQ(L"dropboxauth?code=c1&state=s1", received.Text());
  EXPECT_EQ(1, g_fronted);
  // The listener is gone once the sign-in returned.
  EXPECT_FALSE(DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth?code=late"));

  // Cancel: 1, nothing received, the focus still taken back; a failed wait
  // says why.
  SetSignInHooks([](const wchar_t*) {}, [] { g_fronted++; });
  AnsweringCheck cancelled(L_WAIT_CANCELLED);
  // The string still holds the c1 redirect from the sign-in above, so the empty text expected next
  // shows that a cancelled sign-in clears it.
  EXPECT_EQ(1, RunBrowserSignIn(cancelled, L"dropboxauth", L"https://auth.example/", &received));
  EXPECT_STREQ(L"", received.Text());
  // The count runs on from the first sign-in: one there and one here.
  EXPECT_EQ(2, g_fronted);
  EXPECT_EQ(L"", cancelled.errors);
  EXPECT_EQ(L"[marquee|0:Waiting for redirect from web browser|1:Click Cancel if there is a problem in the browser.|"
            L"marquee]|",
            cancelled.texts);
  AnsweringCheck failed(L_WAIT_TIMEOUT);
  // A wait that ends neither signalled nor cancelled gives 2 and reports an error, whereas
  // cancelling gives 1 and stays silent. The listener is gone after this ending too.
  EXPECT_EQ(2, RunBrowserSignIn(failed, L"dropboxauth", L"https://auth.example/", &received));
  EXPECT_EQ(L"Couldn't authorize application.", failed.errors);
  EXPECT_FALSE(DispatchSchemeRedirect(L"qorvel.kestrova:dropboxauth?code=late"));
  SetSignInHooks(nullptr, nullptr);
}

}  // namespace

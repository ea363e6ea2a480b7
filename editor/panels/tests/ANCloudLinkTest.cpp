#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KFakeCloudStorage.h"
#include "panels/ANCloudLink.h"

namespace {

// The link step of the project commands: a sign-in only when the service
// says the program is not authorised.
TEST(CloudLink, ConnectSignsInOnlyWhenNotAuthorised) {
  struct {
    int checkResult;
    int32_t state;
    int authorizeResult;
    int result;
    int authorizes;
  } const cases[] = {
      {0, L_CLOUD_LINKED, 0, 0, 0},                  // linked: no sign-in
      {2, L_CLOUD_NOT_AUTHORIZED, 0, 0, 1},          // no token: signed in
      {2, L_CLOUD_NOT_AUTHORIZED, 1, 1, 1},          // the browser wait cancelled
      {2, L_CLOUD_NOT_AUTHORIZED, 2, 2, 1},          // the sign-in failed
      {2, L_CLOUD_CHECK_FAILED, 0, 2, 0},            // the network failed: no sign-in
      {1, L_CLOUD_LINKED, 0, 1, 0},                  // the check cancelled
  };
  for (const auto& c : cases) {
    KFakeCloudStorage provider;
    provider.checkResults = {c.checkResult};
    provider.checkStates = {c.state};
    provider.authorizeResults = {c.authorizeResult};
    KTextSink sink;
    EXPECT_EQ(ConnectCloudStorage(sink, provider, L"Dropbox"), c.result) << c.checkResult << " " << c.state;
    EXPECT_EQ(provider.authorizes, c.authorizes) << c.checkResult << " " << c.state;
    EXPECT_EQ(provider.checks, 1);
    // "Connecting to" on the main line, the check's detail cleared after it.
    ASSERT_GE(sink.texts.size(), 3u);
    EXPECT_EQ(sink.texts.front(), L"0:Connecting to");
    EXPECT_EQ(sink.texts[2], L"1:");
  }
}

// A page whose progress windows run the provider directly and whose retry
// question answers from a script.
class ScriptedPage : public LCloudLinkPage {
 public:
  std::vector<bool> answers;
  int asked = 0, refreshed = 0;
  std::vector<std::wstring> steps;
  void RefreshLink() override { ++refreshed; }
  bool AskRetryLink(HWND) override {
    const bool retry = size_t(asked) < answers.size() && answers[size_t(asked)];
    ++asked;
    return retry;
  }
  int RunLinkStep(HWND window, const wchar_t* title, bool signIn, int32_t* linkState) override {
    steps.push_back(title);
    return LCloudLinkPage::RunLinkStep(window, title, signIn, linkState);
  }
};

TEST(CloudLink, CheckLinksOnlyForResultZeroAndStateLinked) {
  struct {
    int result;
    int32_t state;
    bool linked;
  } const cases[] = {
      {0, L_CLOUD_LINKED, true},
      {0, L_CLOUD_NOT_AUTHORIZED, false},  // a "done" with another state stays unlinked
      {0, L_CLOUD_CHECK_FAILED, false},
      {2, L_CLOUD_LINKED, false},
      {1, L_CLOUD_LINKED, false},
  };
  for (const auto& c : cases) {
    KFakeCloudStorage provider;
    provider.checkResults = {c.result};
    provider.checkStates = {c.state};
    ScriptedPage page;
    page.provider = &provider;
    page.linked = !c.linked;
    CheckCloudLink(page);
    EXPECT_EQ(page.linked, c.linked) << c.result << " " << c.state;
    EXPECT_EQ(page.refreshed, 1);
    EXPECT_EQ(page.steps, std::vector<std::wstring>{L"Checking for Authorization"});
  }
}

TEST(CloudLink, LinkRetriesAtTheUsersWishUntilLinked) {
  struct {
    const char* what;
    std::vector<int> authorize;
    std::vector<int> checks;
    std::vector<int32_t> states;
    std::vector<bool> answers;
    bool linked;
    int authorizes, asked, checked;
  } const cases[] = {
      {"signed in at once", {0}, {0}, {L_CLOUD_LINKED}, {}, true, 1, 0, 1},
      // A failed sign-in asks without checking; "No" ends it unlinked.
      {"failed, then No", {2}, {0}, {L_CLOUD_LINKED}, {false}, false, 1, 1, 0},
      {"failed, Retry, signed in", {2, 0}, {0}, {L_CLOUD_LINKED}, {true}, true, 2, 1, 1},
      // A cancelled sign-in is checked: the account linked from before counts.
      {"cancelled but linked", {1}, {0}, {L_CLOUD_LINKED}, {}, true, 1, 0, 1},
      {"cancelled, not linked, No", {1}, {2}, {L_CLOUD_NOT_AUTHORIZED}, {false}, false, 1, 1, 1},
      {"done but refused twice, then No", {0}, {2}, {L_CLOUD_NOT_AUTHORIZED}, {true, false}, false, 2, 2, 2},
  };
  for (const auto& c : cases) {
    KFakeCloudStorage provider;
    provider.authorizeResults = c.authorize;
    provider.checkResults = c.checks;
    provider.checkStates = c.states;
    ScriptedPage page;
    page.provider = &provider;
    page.answers = c.answers;
    LinkCloudAccount(page);
    EXPECT_EQ(page.linked, c.linked) << c.what;
    EXPECT_EQ(provider.authorizes, c.authorizes) << c.what;
    EXPECT_EQ(page.asked, c.asked) << c.what;
    EXPECT_EQ(provider.checks, c.checked) << c.what;
    if (!page.steps.empty()) EXPECT_EQ(page.steps.front(), L"Authorizing") << c.what;
  }
}

// "No" leaves the flag as the last check set it: a page linked before whose
// new sign-in failed without a check stays linked.
TEST(CloudLink, NoKeepsTheFlagOfTheLastCheck) {
  KFakeCloudStorage provider;
  provider.authorizeResults = {2};
  ScriptedPage page;
  page.provider = &provider;
  page.linked = true;
  page.answers = {false};
  LinkCloudAccount(page);
  EXPECT_TRUE(page.linked);
  EXPECT_EQ(provider.checks, 0);
}

}  // namespace

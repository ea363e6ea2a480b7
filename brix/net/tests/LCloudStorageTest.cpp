#include "net/LCloudStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KDamagedInput.h"
#include "KLoopbackPeer.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LList.h"
#include "gen/LSettings.h"
#include "net/LDropboxStorage.h"
#include "net/LHttpClient.h"

namespace {

// A provider with only what every provider must have: the base answers
// the rest.
class BareProvider : public LCloudStorage {
 public:
  BareProvider() : LCloudStorage(L_CLOUD_ONEDRIVE) {}
  // The assignment doubles as the return value, so state and result are both 0.
  int CheckLink(LCancelCheck&, int32_t* state, int32_t) override { return *state = 0; }
  int Authorize(LCancelCheck&, int32_t) override { return 0; }
  void SignOut() override {}
  int Upload(LCancelCheck&, const wchar_t*, const wchar_t*, wchar_t*, bool, const wchar_t*) override { return 0; }
  int Download(LCancelCheck&, const wchar_t*, const wchar_t*, int32_t, const wchar_t*) override { return 0; }
  int Delete(LCancelCheck&, const wchar_t*, int32_t) override { return 0; }
  int FindFile(LCancelCheck&, const wchar_t*) override { return 0; }
  int ListFolder(LCancelCheck&, const wchar_t*, LCloudEntry**) override { return 0; }
};

// Each call goes to a method BareProvider does not override, so a 2 here comes from the base
// class. A new optional operation in LCloudStorage needs a line here as well.
TEST(CloudStorage, OperationsAProviderLeavesOutAnswerTwo) {
  BareProvider provider;
  LNeverCancel never;
  LCloudEntry entry;
  LCloudEntry* list = nullptr;
  LCloudMember* members = nullptr;
  // Filled beforehand so that the empty string checked later proves the base clears the link,
  // rather than leaving stale text for a caller to show.
  wchar_t link[260] = L"https://old.example/link";
  EXPECT_EQ(L_CLOUD_ONEDRIVE, provider.Kind());
  EXPECT_FALSE(provider.ReservedQuery());
  EXPECT_EQ(2, provider.GetShareLink(never, L"/a", link));
  EXPECT_STREQ(L"", link);
  EXPECT_EQ(2, provider.FindFolder(never, L"/a"));
  EXPECT_EQ(2, provider.ListFolderByProperty(never, L"/", &list, L"k", L"v"));
  EXPECT_EQ(2, provider.ListSharedByProperty(never, &list, L"k", L"v"));
  EXPECT_EQ(2, provider.ListShared(never, &list));
  EXPECT_EQ(2, provider.CopyFile(never, L"/a", L"/b"));
  EXPECT_EQ(2, provider.MoveFile(never, L"/a", L"/b"));
  EXPECT_EQ(2, provider.MoveFolder(never, L"/a", L"/b"));
  EXPECT_EQ(2, provider.CreateFolder(never, L"/a"));
  EXPECT_EQ(2, provider.ShareFolder(never, L"/a", L"x@example.org", L"", true));
  EXPECT_EQ(2, provider.UnshareFolder(never, L"/a", L"x@example.org"));
  EXPECT_EQ(2, provider.AddSharedFolder(never, entry, L"/b"));
  EXPECT_EQ(2, provider.ListFolderMembers(never, L"/a", &members));
  EXPECT_EQ(2, provider.SetEntryProperty(never, entry, L"k", L"v"));
  EXPECT_EQ(2, provider.SetFileProperty(never, L"/a", L"k", L"v"));
  EXPECT_EQ(2, provider.SetFolderProperty(never, L"/a", L"k", L"v"));
  EXPECT_EQ(2, provider.AddShortcutToEntry(never, entry, L"/b"));
  EXPECT_EQ(2, provider.AddShortcutToFile(never, L"/a", L"/b"));
  EXPECT_EQ(2, provider.AddShortcutToFolder(never, L"/a", L"/b"));
  // Both pointers began as null and must still be null, since a caller walks and frees whatever an
  // operation leaves in them.
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(nullptr, members);
}

TEST(CloudStorage, EntriesTakeNewSerialsAndMembersStaySortedByAccess) {
  LCloudEntry first;
  LCloudEntry second;
  EXPECT_NE(first.serial, second.serial);
  // Holds only while no other entry is built between the two declarations, because each
  // construction takes the next number.
  EXPECT_EQ(first.serial + 1, second.serial);

  struct Case {
    const wchar_t* email;
    int32_t access;
  };
  // Ranks arrive in descending order, twice. The second v, e and o must each land behind the first
  // of the same access value: after v1, e1, o1 the list is o1 e1 v1, then v2 goes last, e2 between
  // e1 and v1, and o2 between o1 and e1.
  const Case arrivals[] = {{L"v1", 2}, {L"e1", 1}, {L"o1", 0}, {L"v2", 2}, {L"e2", 1}, {L"o2", 0}};
  LCloudMember* members = nullptr;
  for (const Case& c : arrivals) {
    LCloudMember* m = new LCloudMember;
    wcscpy(m->email, c.email);
    m->access = c.access;
    // The insert may change the head, so members is passed itself and has to start as null. From
    // here the list owns the node, and DeleteNodeList frees it at the end.
    InsertCloudMember(m, members);
  }
  std::wstring order;
  for (LCloudMember* m = members; m; m = m->next) order += std::wstring(m->email) + L" ";
  EXPECT_EQ(L"o1 o2 e1 e2 v1 v2 ", order);
  DeleteNodeList(members);
}

TEST(DropboxStorage, PathsTakeTheServiceForm) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // The root is the empty string in the service form, and null or empty input means the root too.
  // Other paths get a leading slash only when they lack one, and letters outside ASCII pass
  // through unchanged.
  const Case cases[] = {{L"/", L""},          {L"", L""},
                        {nullptr, L""},       {L"/Projects/a.kvp", L"/Projects/a.kvp"},
                        {L"a b/c", L"/a b/c"}, {L"/\u00e9t\u00e9", L"/\u00e9t\u00e9"}};
  for (const Case& c : cases) {
    wchar_t out[260];
    ASSERT_TRUE(LDropboxStorage::NormalizePath(c.in, out));
    EXPECT_STREQ(c.out, out) << (c.in ? c.in : L"(null)");
  }
  // 259 units fit with the slash; one more does not, and is not cut.
  std::wstring longest(258, L'x');
  // 258 characters plus the added slash make 259, and the terminator fills the last of the 260
  // places. With one more character the terminator has no room, so the call must return false.
  wchar_t out[260];
  EXPECT_TRUE(LDropboxStorage::NormalizePath(longest.c_str(), out));
  EXPECT_EQ(259u, wcslen(out));
  longest += L"x";
  EXPECT_FALSE(LDropboxStorage::NormalizePath(longest.c_str(), out));
}

TEST(DropboxStorage, HeaderArgumentsStayPrintableAscii) {
  struct Case {
    const char* json;
    const char* header;
  };
  const Case cases[] = {
      {"{\"path\":\"/plain name.kvp\"}", "{\"path\":\"/plain name.kvp\"}"},
      {"{\"path\":\"/caf\xc3\xa9\"}", "{\"path\":\"/caf\\u00e9\"}"},
      {"{\"path\":\"/\xe6\x97\xa5\xe6\x9c\xac\"}", "{\"path\":\"/\\u65e5\\u672c\"}"},
      // A character beyond 16 bits is written as its surrogate pair.
      {"{\"path\":\"/\xf0\x9f\x8e\xac\"}", "{\"path\":\"/\\ud83c\\udfac\"}"},
      // DEL and control characters never reach the header line either.
      {"{\"path\":\"/a\x7f\"}", "{\"path\":\"/a\\u007f\"}"},
      {"{\"path\":\"/a\r\nX-Injected: 1\"}", "{\"path\":\"/a\\u000d\\u000aX-Injected: 1\"}"},
  };
  for (const Case& c : cases) {
    LStringA out;
    LDropboxStorage::MakeHeaderSafeJson(c.json, &out);
    EXPECT_STREQ(c.header, out.Text());
  }
}

// A plan is a start, any number of appends and a finish, laid end to end with no gap. The finish
// carries data itself, so a size that is an exact multiple ends with a full chunk and not an empty
// one: 8 bytes in chunks of 4 give S:0+4 F:4+4.
TEST(DropboxStorage, UploadSessionsSplitAtTheChunkSize) {
  const uint64_t C = LDropboxStorage::kChunkBytes;
  struct Case {
    uint64_t size;
    uint64_t chunk;
    std::string plan;  // step:offset+length ...
  };
  // The chunk size is 150 MiB, or 157286400 bytes. For 400 MiB two full chunks reach offset
  // 314572800 and leave 104857600 for the finish. In the 5 GiB row the last offset is 2 to the
  // 32nd, which would wrap to 0 in a 32-bit field.
  const Case cases[] = {
      {0, C, ""},
      {C, C, ""},  // exactly one chunk: a single upload, no session
      {C + 1, C, "S:0+157286400 F:157286400+1 "},
      {2 * C, C, "S:0+157286400 F:157286400+157286400 "},
      {400ull << 20, C, "S:0+157286400 A:157286400+157286400 F:314572800+104857600 "},
      // Past 4 GiB offsets keep all their bits.
      {(5ull << 30), 2ull << 30, "S:0+2147483648 A:2147483648+2147483648 F:4294967296+1073741824 "},
      {10, 4, "S:0+4 A:4+4 F:8+2 "},
      {9, 4, "S:0+4 A:4+4 F:8+1 "},
      {8, 4, "S:0+4 F:4+4 "},
  };
  for (const Case& c : cases) {
    LDropboxChunk chunks[8];
    const int n = LDropboxStorage::PlanUploadSession(c.size, c.chunk, chunks, 8);
    std::string plan;
    // The second bound keeps the loop inside the array should the returned count ever exceed its
    // eight places.
    for (int i = 0; i < n && i < 8; i++)
      plan += std::string(chunks[i].step == L_DROPBOX_START ? "S" : chunks[i].step == L_DROPBOX_APPEND ? "A" : "F") +
              ":" + std::to_string(chunks[i].offset) + "+" + std::to_string(chunks[i].length) + " ";
    EXPECT_EQ(c.plan, plan) << c.size;
    // With no array the function only counts, and that count must equal the real plan so that a
    // caller can size its array first.
    EXPECT_EQ(n, LDropboxStorage::PlanUploadSession(c.size, c.chunk, nullptr, 0));
  }
}

// One page read into a list: "name|path|F or size" per entry, then the
// result, "more" and the cursor.
std::string ReadPage(const char* answer) {
  LNeverCancel never;
  LCloudEntry* list = nullptr;
  // Tail holds the address of the link to fill next, at first the list head. The reader gets the
  // address of tail, so it can move it along as it appends and a following page can continue the
  // same list.
  LCloudEntry** tail = &list;
  bool more = false;
  LStringA cursor;
  const int result = LDropboxStorage::ReadListPage(never, answer, &tail, &more, &cursor);
  std::string text;
  for (LCloudEntry* e = list; e; e = e->next) {
    // A name or path holds at most 259 UTF-16 units, and a unit needs at most three UTF-8 bytes,
    // so 777 bytes and a terminator fit in 800.
    char name[800], path[800];
    WideToUtf8N(sizeof name, name, e->name);
    WideToUtf8N(sizeof path, path, e->path);
    text += std::string(name) + "|" + path + "|" + (e->isFolder ? std::string("F") : std::to_string(e->size)) + " ";
  }
  DeleteNodeList(list);
  return text + "=" + std::to_string(result) + (more ? " more " : " end ") + cursor.Text();
}

TEST(DropboxStorage, ListingPagesKeepFilesAndFoldersOnly) {
  struct Case {
    const char* answer;
    const char* read;
  };
  const Case cases[] = {
      {R"({"entries":[{".tag":"folder","name":"Clips","path_lower":"/clips","path_display":"/Clips","id":"id:1"},
                      {".tag":"file","name":"a.kvp","path_display":"/a.kvp","size":1234,"rev":"015f"}],
          "cursor":"AAE","has_more":false})",
       "Clips|/Clips|F a.kvp|/a.kvp|1234 =0 end AAE"},
      {R"({"entries":[],"cursor":"ZZ9","has_more":true})", "=0 more ZZ9"},
      // Odd names: quotes, backslashes, escapes, characters beyond 16 bits.
      {R"({"entries":[{".tag":"file","name":"say \"hi\" \\ ok.kvp","path_display":"/say \"hi\" \\ ok.kvp","size":1},
                      {".tag":"file","name":"\u00e9t\u00e9 \ud83c\udfac.kvp","path_display":"/\u00e9t\u00e9 \ud83c\udfac.kvp","size":2}],
          "has_more":false})",
       "say \"hi\" \\ ok.kvp|/say \"hi\" \\ ok.kvp|1 \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xac.kvp|/\xc3\xa9t\xc3\xa9 "
       "\xf0\x9f\x8e\xac.kvp|2 =0 end "},
      // Deleted items, unknown tags, files without a numeric size and items
      // without a name or path are skipped; sizes keep their low 32 bits.
      {R"({"entries":[{".tag":"deleted","name":"gone","path_display":"/gone"},
                      {".tag":"file","name":"nosize","path_display":"/nosize"},
                      {".tag":"file","name":"textsize","path_display":"/textsize","size":"12"},
                      {".tag":"file","name":"negative","path_display":"/negative","size":-5},
                      {".tag":"file","name":"","path_display":"/x","size":1},
                      {".tag":"folder","name":"nopath"},
                      {".tag":"file","name":"big","path_display":"/big","size":4294967301},
                      "not an object", 7],
          "has_more":false})",
       "big|/big|5 =0 end "},
      // Not a listing at all.
      {R"({"entries":{},"has_more":false})", "=2 end "},
      {R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})", "=2 end "},
      {"<html>busy</html>", "=2 end "},
      {"", "=2 end "},
      {"[1,2]", "=2 end "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read, ReadPage(c.answer)) << c.answer;

  // A name too long for an entry is left out whole, not cut.
  const std::string longName(300, 'n');
  // The short entry after the long one must still be read and the result stay 0: one unusable name
  // does not cost the rest of the page.
  const std::string page = "{\"entries\":[{\".tag\":\"file\",\"name\":\"" + longName + "\",\"path_display\":\"/" +
                           longName + "\",\"size\":1},{\".tag\":\"file\",\"name\":\"ok\",\"path_display\":\"/ok\","
                           "\"size\":3}],\"has_more\":false}";
  EXPECT_EQ("ok|/ok|3 =0 end ", ReadPage(page.c_str()));
}

TEST(DropboxStorage, DamagedListingPagesAreReadWithinTheirBytes) {
  const std::string good =
      R"({"entries":[{".tag":"folder","name":"Clips","path_display":"/Clips"},)"
      R"({".tag":"file","name":"caf\u00e9.kvp","path_display":"/caf\u00e9.kvp","size":1234}],)"
      R"("cursor":"AAE","has_more":true})";
  ktest::DamagedInputOptions options;
  options.reader = "dropbox_listing";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  options.numberWords = true;
  // The text is handed over through c_str, so a zero byte among the damage ends the input there.
  // Whatever the damage, the reader may only accept or refuse, and any list it built must still be
  // well formed and freeable.
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LNeverCancel never;
    LCloudEntry* list = nullptr;
    LCloudEntry** tail = &list;
    bool more = false;
    LStringA cursor;
    const int result = LDropboxStorage::ReadListPage(never, bytes.c_str(), &tail, &more, &cursor);
    EXPECT_TRUE(result == 0 || result == 2);
    int count = 0;
    for (LCloudEntry* e = list; e; e = e->next) {
      count++;
      EXPECT_LT(wcslen(e->name), 260u);
      EXPECT_LT(wcslen(e->path), 260u);
      // A folder has to carry size 0, even when damage puts a number next to its tag.
      EXPECT_TRUE(e->isFolder == 0 || e->size == 0);
    }
    // An entry needs a tag, a name and a path, which take well over 20 bytes of JSON. A higher
    // count would mean entries that the input does not contain.
    EXPECT_LE(count, int(bytes.size() / 20));
    // Entries may have been linked before a page is refused, so the list is freed whatever the
    // result.
    DeleteNodeList(list);
    return result == 0 ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

class DropboxSettings : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestDropboxRoot"};
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes settings
  // unless the hive is active.
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }
};

TEST_F(DropboxSettings, NoTokenMeansNotAuthorisedWithoutARequest) {
  // The peer would answer any connection, so a count of zero shows that the missing token alone
  // decided the result, before any network use.
  ktest::LoopbackPeer peer([](SOCKET s, const std::string&) {
    ktest::LoopbackPeer::SendBytes(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  const std::wstring host = L"https://127.0.0.1:" + std::to_wstring(peer.Port());
  ASSERT_TRUE(WriteSetting(L"Cloud", L"DropboxApiHost", host.c_str()));
  LDropboxStorage dropbox;
  LNeverCancel never;
  int32_t state = -1;
  EXPECT_EQ(2, dropbox.CheckLink(never, &state, 0));
  EXPECT_EQ(L_CLOUD_NOT_AUTHORIZED, state);
  EXPECT_EQ(0, peer.Connections());
}

TEST_F(DropboxSettings, ServersOtherThanHttpsAreNeverAsked) {
  ktest::LoopbackPeer peer([](SOCKET s, const std::string&) {
    ktest::LoopbackPeer::SendBytes(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  const std::wstring port = std::to_wstring(peer.Port());
  // The first two have the wrong scheme, the third carries a path and query that would swallow
  // whatever is appended to the host, the fourth has no scheme and the last has no host name. The
  // last does not point at the peer, so only its state tells whether it was refused.
  const std::wstring hosts[] = {L"http://127.0.0.1:" + port, L"ftp://127.0.0.1:" + port,
                                L"https://127.0.0.1:" + port + L"/evil?x=", L"127.0.0.1:" + port, L"https://"};
  for (const std::wstring& host : hosts) {
    ASSERT_TRUE(WriteSetting(L"Cloud", L"DropboxApiHost", host.c_str()));
    LDropboxStorage dropbox;
    // A token has to be present, or the check would stop at L_CLOUD_NOT_AUTHORIZED and the host
    // would not be what is tested.
    ASSERT_TRUE(dropbox.StoreTokens(L"secret-token", nullptr));
    LNeverCancel never;
    int32_t state = -1;
    EXPECT_EQ(2, dropbox.CheckLink(never, &state, 0));
    EXPECT_EQ(L_CLOUD_CHECK_FAILED, state);
  }
  // One peer serves all the rows, so a single connection from any of them fails here.
  EXPECT_EQ(0, peer.Connections());
}

TEST_F(DropboxSettings, TokensAreStoredOnlyEncryptedAndSignOutForgetsThem) {
  {
    // The object lives only in this block, so the reads below see what reached the settings and
    // not its memory.
    LDropboxStorage dropbox;
    ASSERT_TRUE(dropbox.StoreTokens(L"sl.access-123", L"refresh-456"));
  }
  wchar_t plain[260];
  // A read may succeed and yield the empty default, so only non-empty text counts as a stored
  // plain token. The encrypted value sits under the name with a leading underscore, though its
  // reader is called with the bare name.
  EXPECT_FALSE(ReadSetting(L"DropboxV2", L"Token", L"", plain) && plain[0]);
  EXPECT_TRUE(SettingExists(L"DropboxV2", L"_Token"));
  LString read;
  ASSERT_TRUE(ReadSettingEncryptedString(L"DropboxV2", L"Token", &read));
  EXPECT_STREQ(L"sl.access-123", read.Text());
  // This object did not store the tokens, so its SignOut has to clear the settings themselves.
  LDropboxStorage dropbox;
  dropbox.SignOut();
  // Either a failed read or an empty value counts as forgotten. When the read fails, read.length
  // is not looked at, so the token left in read from above does no harm.
  EXPECT_FALSE(ReadSettingEncryptedString(L"DropboxV2", L"Token", &read) && read.length);
  EXPECT_FALSE(ReadSettingEncryptedString(L"DropboxV2", L"RefreshToken", &read) && read.length);
  LNeverCancel never;
  int32_t state = -1;
  // A fresh object is used so that the answer rests on the settings, not on anything the
  // signed-out object remembers.
  EXPECT_EQ(2, LDropboxStorage().CheckLink(never, &state, 0));
  EXPECT_EQ(L_CLOUD_NOT_AUTHORIZED, state);
}

TEST(HttpReplyInfo, StatusAndRetryAfterComeBack) {
  struct Case {
    const char* headers;
    int status;
    int retryAfter;
  };
  // Only a count of seconds is taken, with the header name in any case and spaces around the value
  // ignored. A date, a negative number or no header gives -1. A huge value is held to 86400, one
  // day, so a caller that waits for it is not stuck.
  const Case cases[] = {
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\n", 429, 7},
      {"HTTP/1.1 503 Unavailable\r\nretry-after:  12 \r\n", 503, 12},
      {"HTTP/1.1 503 Unavailable\r\nRetry-After: Fri, 31 Dec 1999 23:59:59 GMT\r\n", 503, -1},
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 99999999999\r\n", 429, 86400},
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: -3\r\n", 429, -1},
      {"HTTP/1.1 200 OK\r\n", 200, -1},
  };
  for (const Case& c : cases) {
    // Each row ends its last header with a line break, so Content-Length joins the same block and
    // the blank line closes it. The peer's handler holds this string by reference, so it must be
    // declared before the peer.
    const std::string reply = std::string(c.headers) + "Content-Length: 2\r\n\r\n{}";
    ktest::LoopbackPeer peer([&](SOCKET s, const std::string&) { ktest::LoopbackPeer::SendBytes(s, reply); });
    LNeverCancel never;
    LStringA body("{}");
    LStringA answer;
    LHttpReplyInfo info;
    const int result = HttpRequestEx(never, "POST", peer.Url("/x").c_str(), nullptr, nullptr, nullptr, &body, &answer,
                                     "application/json", &info);
    // A status of 429 or 503 gives result 2, yet info and the answer body are still filled, which
    // is what lets a caller read the wait time after a failure.
    EXPECT_EQ(c.status == 200 ? 0 : 2, result) << c.headers;
    EXPECT_EQ(c.status, info.status) << c.headers;
    EXPECT_EQ(c.retryAfter, info.retryAfterSeconds) << c.headers;
    EXPECT_STREQ("{}", answer.Text()) << c.headers;
  }
}

TEST(HttpReplyInfo, FileRangesSendOnlyTheirBytes) {
  ktest::TempDir folder;
  const std::wstring path = folder.File(L"range.bin");
  std::string bytes;
  // Repeating letters make a shifted range visible: offset 4096 is 14 past a multiple of 26, so
  // that body must begin with 'o'.
  for (int i = 0; i < 5000; i++) bytes += char('a' + i % 26);
  ASSERT_TRUE(ktest::WriteFileBytes(path, bytes));
  struct Case {
    uint64_t offset, length;
    size_t from, count;
    int result;
  };
  // A range running past the end is shortened: from 4096 only 904 of the 5000 bytes remain.
  // Starting exactly at the end is a valid empty body, while starting one byte beyond it is an
  // error.
  const Case cases[] = {{0, 5000, 0, 5000, 0}, {4096, 4096, 4096, 904, 0}, {1, 3, 1, 3, 0},
                        {5000, 10, 5000, 0, 0}, {5001, 1, 0, 0, 2}};
  for (const Case& c : cases) {
    ktest::LoopbackPeer peer([](SOCKET s, const std::string&) {
      ktest::LoopbackPeer::SendBytes(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    LNeverCancel never;
    LHttpFileRange range;
    range.path = path.c_str();
    range.offset = c.offset;
    range.length = c.length;
    LStringA answer;
    EXPECT_EQ(c.result, HttpRequestEx(never, "POST", peer.Url("/up").c_str(), nullptr, nullptr, &range, nullptr,
                                      &answer, "application/octet-stream", nullptr));
    // The refused range has no body to compare.
    if (c.result != 0) continue;
    const std::string& request = peer.LastRequest();
    const size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(bytes.substr(c.from, c.count), request.substr(body + 4)) << c.offset;
    // The header must state the bytes really sent, 904 and not the 4096 asked for, or the server
    // would wait for more. The line break in the search text stops 90 from matching 904.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(c.count) + "\r\n"), std::string::npos);
  }
}

}  // namespace

/*
 * Checks the cloud storage code against fixed tables, without reaching a real service. Static
 * helpers are called directly with settings, paths and reply texts; only the header test sends
 * requests, to a LoopbackPeer on this machine. Tests that create providers or write settings first
 * set up a private user hive, which has to live as long as they run. ReadChildren and ReadFiles
 * turn a parsed page into one line of text through Describe, so that entries, order, result and
 * next-page value are compared at once. The damaged-page tests have no fixed answers and check
 * limits that must hold for any input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KLoopbackPeer.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LList.h"
#include "gen/LSettings.h"
#include "net/LCloudRequest.h"
#include "net/LCloudStorage.h"
#include "net/LGoogleDriveStorage.h"
#include "net/LHttpClient.h"
#include "net/LOneDriveStorage.h"

namespace {

// Returns a string of its own, because the converted text ends with the local object.
std::string Utf8(const wchar_t* text) {
  LUtf8Text utf8(text);
  return utf8.Text();
}

// A list as "D name|path|size ..." (sizes of files only), for comparing.
std::string Describe(const LCloudEntry* list) {
  std::string out;
  for (const LCloudEntry* e = list; e; e = e->next) {
    out += e->isFolder ? "D " : "F ";
    out += Utf8(e->name) + "|" + Utf8(e->path);
    if (!e->isFolder) out += "|" + std::to_string(e->size);
    // The extra text is printed only when set. Google Drive lists show the item's id here, as in
    // "#f1", while the OneDrive lists are expected without it.
    if (e->extra[0]) out += "#" + Utf8(e->extra);
    out += " ";
  }
  return out;
}

TEST(CloudProviders, EachKindMakesItsProvider) {
  const int32_t kinds[] = {L_CLOUD_DROPBOX, L_CLOUD_GOOGLE_DRIVE, L_CLOUD_ONEDRIVE};
  ktest::PrivateUserHive hive(L"KTestCloudKinds");
  for (int32_t kind : kinds) {
    // The pointer takes ownership, so each provider is freed before the next is made and while the
    // hive is still there.
    std::unique_ptr<LCloudStorage> storage(NewCloudStorage(kind));
    ASSERT_TRUE(storage) << kind;
    EXPECT_EQ(kind, storage->Kind());
  }
  // Numbers that name no provider must give null and not fall back to some default; 2 shows that
  // the valid kinds aren't a closed run.
  for (int32_t kind : {0, 2, 5, -1}) EXPECT_EQ(nullptr, NewCloudStorage(kind)) << kind;
}

TEST(CloudRequest, ServersAndLinksStayOnTls) {
  ktest::PrivateUserHive hive(L"KTestCloudHosts");
  ASSERT_TRUE(hive.IsActive());
  struct Case {
    const wchar_t* setting;
    const char* base;  // null: refused
  };
  // An accepted base keeps its spelling and port and loses every closing slash. A path, a query, a
  // user name, an empty host or any scheme but https is refused, also when the scheme is merely
  // missing.
  const Case cases[] = {
      {L"https://graph.example", "https://graph.example"},
      {L"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
      {L"HTTPS://Host.Example//", "HTTPS://Host.Example"},
      {L"http://graph.example", nullptr},
      {L"graph.example", nullptr},
      {L"https://", nullptr},
      {L"https://graph.example/v1.0", nullptr},
      {L"https://graph.example?x=1", nullptr},
      {L"https://user@graph.example", nullptr},
  };
  for (const Case& c : cases) {
    // Each round overwrites the same setting. Since it is always set, the fallback passed below
    // must not show up in any result.
    ASSERT_TRUE(WriteSetting(L"Cloud", L"TestHost", c.setting));
    LStringA base;
    const bool ok = CloudServerBase(L"TestHost", L"https://fallback.example", &base);
    EXPECT_EQ(c.base != nullptr, ok) << Utf8(c.setting);
    // The base is compared only when it was both expected and delivered; the text after a refusal
    // isn't part of the contract.
    if (c.base && ok) EXPECT_STREQ(c.base, base.Text());
  }
  struct Link {
    const char* url;
    bool on;
  };
  // Addresses in replies, such as next-page links, may lead only to the server that was asked.
  // Comparing just the beginning would let through ".evil.test", ":444" and "@evil.test" after the
  // right name, so the host has to end where the base does. Case doesn't matter.
  const Link links[] = {{"https://graph.example/v1.0/me?$skiptoken=2", true},
                        {"https://graph.example", true},
                        {"https://GRAPH.example/x", true},
                        {"https://graph.example.evil.test/v1.0", false},
                        {"https://graph.example:444/v1.0", false},
                        {"https://graph.example@evil.test/", false},
                        {"http://graph.example/v1.0", false},
                        {"", false}};
  for (const Link& l : links) EXPECT_EQ(l.on, CloudUrlOnServer(l.url, "https://graph.example")) << l.url;
}

TEST(CloudRequest, TextsAndSizesAreReadStrictly) {
  struct Encoded {
    const wchar_t* text;
    bool keepSlash;
    const char* out;
  };
  // Each UTF-8 byte outside the unreserved characters becomes "%" and two capital hex digits;
  // keepSlash spares only the path separators. The last row is a surrogate pair in wchar_t and has
  // to come out as one character of four bytes, not as two halves.
  const Encoded encoded[] = {
      {L"/a b/c#?.kvp", true, "/a%20b/c%23%3F.kvp"},
      {L"/a b/c", false, "%2Fa%20b%2Fc"},
      {L"\u00e9&=+%", true, "%C3%A9%26%3D%2B%25"},
      {L"A-z_0.9~", false, "A-z_0.9~"},
      {L"\U0001F3AC", true, "%F0%9F%8E%AC"},
  };
  for (const Encoded& e : encoded) {
    LStringA out;
    CloudPercentEncode(e.text, e.keepSlash, &out);
    EXPECT_STREQ(e.out, out.Text()) << Utf8(e.text);
  }
  struct Size {
    const char* json;
    bool ok;
    uint64_t size;
  };
  // A size may be a number or a text of digits only. 4294967301 is 2^32 + 5 and would read 5 if
  // cut to 32 bits; the row of twenty nines doesn't fit into 64 bits and must be refused, not
  // wrapped. 1e3 counts because its value is whole.
  const Size sizes[] = {{R"({"s":1234})", true, 1234},         {R"({"s":"4294967301"})", true, 4294967301ull},
                        {R"({"s":"12a"})", false, 0},          {R"({"s":-1})", false, 0},
                        {R"({"s":""})", false, 0},             {R"({"s":"99999999999999999999"})", false, 0},
                        {R"({"s":true})", false, 0},           {R"({})", false, 0},
                        {R"({"s":1e3})", true, 1000}};
  for (const Size& s : sizes) {
    LJsonValue root;
    ASSERT_TRUE(ParseCloudAnswer(s.json, &root)) << s.json;
    // Starts at a value that no row expects, so a call that claims success without writing the
    // size is noticed.
    uint64_t size = 7;
    EXPECT_EQ(s.ok, CloudMemberSize(root, "s", &size)) << s.json;
    if (s.ok) EXPECT_EQ(s.size, size) << s.json;
  }
  LJsonValue root;
  // An answer must be an object: a list, an empty text and null are all refused.
  EXPECT_FALSE(ParseCloudAnswer("[1]", &root));
  EXPECT_FALSE(ParseCloudAnswer("", &root));
  EXPECT_FALSE(ParseCloudAnswer(nullptr, &root));
  // The list is narrower than all of 5xx: 501, 505 and 507 are not worth another try here, whereas
  // the retry in the YouTube upload takes every status from 500 to 599 as busy.
  for (int status : {429, 500, 502, 503, 504, 509}) EXPECT_TRUE(CloudIsBusy(status)) << status;
  for (int status : {0, 200, 308, 400, 401, 404, 409, 501, 505, 507}) EXPECT_FALSE(CloudIsBusy(status)) << status;
}

TEST(HttpReplyInfo, LocationAndRangeComeBack) {
  // Too long for the reply info to keep. The expected result is an empty location, since an
  // address cut short would lead somewhere else.
  const std::string longLocation(3000, 'x');
  struct Case {
    std::string headers;
    const char* location;
    const char* range;
  };
  // Header names match in any case but only as a whole, so "LocationX" and "Ranges" give nothing.
  // Blanks around the value are dropped.
  const Case cases[] = {
      {"HTTP/1.1 308 Resume Incomplete\r\nRange: bytes=0-262143\r\n", "", "bytes=0-262143"},
      {"HTTP/1.1 200 OK\r\nlocation:  https://h.example/up?id=1 \r\n", "https://h.example/up?id=1", ""},
      {"HTTP/1.1 200 OK\r\nLocation: " + longLocation + "\r\n", "", ""},
      {"HTTP/1.1 200 OK\r\nLocationX: nope\r\nRanges: nope\r\n", "", ""},
  };
  for (const Case& c : cases) {
    // The zero length completes the answer, so the client doesn't wait for a body.
    const std::string reply = c.headers + "Content-Length: 0\r\n\r\n";
    // The lambda refers to reply, which is declared first and so outlives the peer; the peer's
    // destructor joins the serving thread.
    ktest::LoopbackPeer peer([&](SOCKET s, const std::string&) { ktest::LoopbackPeer::SendBytes(s, reply); });
    LNeverCancel never;
    LStringA body("");
    LStringA answer;
    LHttpReplyInfo info;
    // The result is left unchecked on purpose: 308 isn't a success, yet its headers have to be
    // filled in all the same.
    HttpRequestEx(never, "PUT", peer.Url("/x").c_str(), nullptr, nullptr, nullptr, &body, &answer, nullptr, &info);
    EXPECT_STREQ(c.location, info.location.Text()) << c.headers.substr(0, 60);
    EXPECT_STREQ(c.range, info.range.Text()) << c.headers.substr(0, 60);
  }
}

TEST(OneDriveStorage, FragmentsAreWholeUnitsWhileMoreIsLeft) {
  struct Case {
    uint64_t size;
    uint64_t maxBytes;
    std::vector<uint64_t> lengths;
  };
  // Fragments are whole units of 327680 bytes, as many as fit under the maximum, and the rest goes
  // last. 4000000 bytes give 3276800, then two units of the remaining 723200, which are 655360,
  // then 67840. A maximum below one unit is raised to one, as the row with 100 shows. Rows with an
  // empty list are checked only by the general rules in the loop.
  const Case cases[] = {
      {1000000, 3276800, {983040, 16960}},
      {4000000, 3276800, {3276800, 655360, 67840}},
      {1000000, 655360, {655360, 327680, 16960}},
      {327680, 3276800, {327680}},
      {327679, 3276800, {327679}},
      {3276800, 3276800, {3276800}},
      {3276801, 3276800, {3276800, 1}},
      {0, 3276800, {}},
      {700000, 100, {327680, 327680, 44640}},
      {6000000000ull, 3276800, {}},
  };
  for (const Case& c : cases) {
    // The first call has no buffer and only counts; the second fills a plan of exactly that size.
    const int count = LOneDriveStorage::PlanFragments(c.size, c.maxBytes, nullptr, 0);
    std::vector<LOneDriveFragment> plan(size_t(count > 0 ? count : 0));
    LOneDriveStorage::PlanFragments(c.size, c.maxBytes, plan.data(), count);
    uint64_t offset = 0;
    for (size_t i = 0; i < plan.size(); i++) {
      EXPECT_EQ(offset, plan[i].offset) << c.size << " #" << i;
      // Only the last fragment may break the unit; each earlier one has to be a multiple of it.
      if (i + 1 < plan.size()) EXPECT_EQ(0u, plan[i].length % LOneDriveStorage::kFragmentUnit) << c.size;
      EXPECT_GT(plan[i].length, 0u);
      offset += plan[i].length;
    }
    // Together with the offset test in the loop, this proves that the fragments cover the file
    // without gaps or overlaps.
    EXPECT_EQ(c.size, offset);
    if (!c.lengths.empty()) {
      ASSERT_EQ(c.lengths.size(), plan.size()) << c.size;
      for (size_t i = 0; i < plan.size(); i++) EXPECT_EQ(c.lengths[i], plan[i].length) << c.size << " #" << i;
    }
  }
}

TEST(OneDriveStorage, PathsGoInsideTheDriveRoot) {
  struct Case {
    const wchar_t* path;
    const char* suffix;
    const char* address;  // null: refused
  };
  // The root is addressed without colons, while any other path stands between "root:" and the
  // suffix. A colon inside a name must therefore become %3A, or it would end the path early. Empty
  // parts, "." and ".." are refused, as "/../x" would lead out of the root.
  const Case cases[] = {
      {L"/", ":/children", "/v1.0/me/drive/root/children"},
      {L"/", "", "/v1.0/me/drive/root"},
      {L"/Projects", ":/children", "/v1.0/me/drive/root:/Projects:/children"},
      {L"/a b/c#?.kvp", ":/content", "/v1.0/me/drive/root:/a%20b/c%23%3F.kvp:/content"},
      {L"/\u00e9t\u00e9/x:y.kvp", "", "/v1.0/me/drive/root:/%C3%A9t%C3%A9/x%3Ay.kvp"},
      {L"", "", nullptr},
      {L"a/b", "", nullptr},
      {L"/a//b", "", nullptr},
      {L"/a/", "", nullptr},
      {L"/../x", "", nullptr},
      {L"/a/./b", "", nullptr},
      {nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    LStringA address;
    const bool ok = LOneDriveStorage::ItemAddress(c.path, c.suffix, &address);
    EXPECT_EQ(c.address != nullptr, ok) << (c.path ? Utf8(c.path) : "null");
    if (c.address && ok) EXPECT_STREQ(c.address, address.Text());
  }
}

std::string ReadChildren(const char* answer, const wchar_t* folder) {
  LCloudEntry* list = nullptr;
  LCloudEntry** tail = &list;
  LStringA next;
  // The reader appends through tail, which starts at the empty list's head. The text has to be
  // made before the list is deleted.
  const int result = LOneDriveStorage::ReadChildrenPage(answer, folder, &tail, &next);
  std::string out = Describe(list) + "=" + std::to_string(result) + " " + next.Text();
  DeleteNodeList(list);
  return out;
}

TEST(OneDriveStorage, ChildrenPagesKeepFilesAndFolders) {
  struct Case {
    const char* answer;
    const wchar_t* folder;
    const char* read;
  };
  // An expected text is the list, then "=" with the result, a space and the next link. "=2 "
  // therefore says that the page was refused and also left no entries behind. The size given for
  // the folder "Clips" is ignored.
  const Case cases[] = {
      {R"({"value":[{"name":"Clips","folder":{"childCount":2},"size":99},{"name":"a.kvp","size":1234,"file":{}}],
          "@odata.nextLink":"https://g.example/v1.0/me/drive/root:/P:/children?$skiptoken=2"})",
       L"/P", "D Clips|/P/Clips F a.kvp|/P/a.kvp|1234 =0 https://g.example/v1.0/me/drive/root:/P:/children?$skiptoken=2"},
      {R"({"value":[{"name":"r.kvp","size":5}]})", L"/", "F r.kvp|/r.kvp|5 =0 "},
      // Odd names; sizes keep their low 32 bits.
      {R"({"value":[{"name":"say \"hi\" \\ \u00e9 \ud83c\udfac","size":4294967301}]})", L"/x",
       "F say \"hi\" \\ \xc3\xa9 \xf0\x9f\x8e\xac|/x/say \"hi\" \\ \xc3\xa9 \xf0\x9f\x8e\xac|5 =0 "},
      // Files without a size, empty names, names with a slash and other
      // kinds of value are skipped.
      {R"({"value":[{"name":"nosize"},{"name":"","size":1},{"name":"a/b","size":1},{"name":"t","size":"7"},
                    {"name":"neg","size":-4},"text",3,{"name":"ok","size":0}]})",
       L"/", "F t|/t|7 F ok|/ok|0 =0 "},
      {R"({"value":{}})", L"/", "=2 "},
      {R"({"error":{"code":"itemNotFound"}})", L"/", "=2 "},
      {"", L"/", "=2 "},
      {"<html>", L"/", "=2 "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read, ReadChildren(c.answer, c.folder)) << c.answer;
  // A name too long for an entry is left out whole, not cut.
  const std::string longName(300, 'n');
  const std::string page = R"({"value":[{"name":")" + longName + R"(","size":1},{"name":"ok","size":3}]})";
  EXPECT_EQ("F ok|/ok|3 =0 ", ReadChildren(page.c_str(), L"/"));
}

TEST(OneDriveStorage, DamagedChildrenPagesAreReadWithinTheirBytes) {
  // Holds a folder, a file with an escaped letter and a next link, so the damage can strike each
  // part that the reader handles.
  const std::string good =
      R"({"value":[{"name":"Clips","folder":{"childCount":1}},{"name":"caf\u00e9.kvp","size":1234}],)"
      R"("@odata.nextLink":"https://g.example/v1.0/me/drive/root/children?$skiptoken=X"})";
  ktest::DamagedInputOptions options;
  options.reader = "onedrive_children";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LCloudEntry* list = nullptr;
    LCloudEntry** tail = &list;
    LStringA next;
    const int result = LOneDriveStorage::ReadChildrenPage(bytes.c_str(), L"/Folder", &tail, &next);
    // Damage may lead to a shorter list or a refusal, but to no other result.
    EXPECT_TRUE(result == 0 || result == 2);
    int count = 0;
    for (LCloudEntry* e = list; e; e = e->next) {
      count++;
      // Names and paths have to stay below 260 characters, with their closing null inside that
      // limit.
      EXPECT_LT(wcslen(e->name), 260u);
      EXPECT_LT(wcslen(e->path), 260u);
      EXPECT_EQ(nullptr, wcschr(e->name, L'/'));
      EXPECT_TRUE(e->isFolder == 0 || e->size == 0);
    }
    // Even {"name":""} takes 11 bytes, so a list with more than one entry per ten bytes would hold
    // entries that the page doesn't contain.
    EXPECT_LE(count, int(bytes.size() / 10));
    // Freed after a refusal too, since entries may have been read before the damage was met.
    DeleteNodeList(list);
    return result == 0 ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

TEST(GoogleDriveStorage, QueryTextsAndMediaTypes) {
  struct Quoted {
    const wchar_t* text;
    const char* out;
  };
  // A backslash goes in front of each quote and each backslash. In the fourth row this keeps the
  // text one literal; unescaped, its quote would end the literal and add a condition of its own to
  // the query.
  const Quoted quoted[] = {{L"plain", "'plain'"},
                           {L"it's", "'it\\'s'"},
                           {L"a\\b", "'a\\\\b'"},
                           {L"' or trashed=true or '", "'\\' or trashed=true or \\''"},
                           {L"\u00e9", "'\xc3\xa9'"},
                           {L"", "''"}};
  for (const Quoted& q : quoted) {
    LStringA out;
    LGoogleDriveStorage::QuoteQueryText(q.text, &out);
    EXPECT_STREQ(q.out, out.Text()) << Utf8(q.text);
  }
  struct Type {
    const wchar_t* path;
    const char* type;
  };
  // The extension decides, in any case, and only within the last part of the path: the dot in
  // "dir.png" belongs to a folder and doesn't count. Unknown or missing extensions give the
  // general binary type.
  const Type types[] = {{L"C:\\a\\b.ZIP", "application/zip"},   {L"x.bkz", "application/zip"},
                        {L"x.bmp", "image/bmp"},                {L"x.gif", "image/gif"},
                        {L"x.JPG", "image/jpeg"},               {L"x.png", "image/png"},
                        {L"x.tiff", "image/tiff"},              {L"x.kvp", "application/octet-stream"},
                        {L"C:\\dir.png\\file", "application/octet-stream"},
                        {L"noextension", "application/octet-stream"}};
  for (const Type& t : types) EXPECT_STREQ(t.type, LGoogleDriveStorage::MediaType(t.path)) << Utf8(t.path);
  // A level without a scope gives null, not the scope of a neighbouring level.
  EXPECT_EQ(nullptr, LGoogleDriveStorage::ScopeOfLevel(3));
  EXPECT_STREQ(L"https://www.googleapis.com/auth/drive.file", LGoogleDriveStorage::ScopeOfLevel(0));
}

std::string ReadFiles(const char* answer, const wchar_t* folder) {
  LCloudEntry* list = nullptr;
  LStringA next;
  // This reader gets the list's head and no tail, because its entries end up sorted and not in the
  // order of the reply.
  const int result = LGoogleDriveStorage::ReadFilesPage(answer, folder, &list, &next);
  std::string out = Describe(list) + "=" + std::to_string(result) + " " + next.Text();
  DeleteNodeList(list);
  return out;
}

TEST(GoogleDriveStorage, FilesPagesListFoldersFirstThenByPath) {
  struct Case {
    const char* answer;
    const wchar_t* folder;
    const char* read;
  };
  // The first reply comes as b, Zed, a, Alpha and must read Alpha, Zed, a, b: folders first, then
  // by path within each group. The shortcut "To A" keeps its own id "s1", not the id "d9" of the
  // folder it points to.
  const Case cases[] = {
      {R"({"items":[{"id":"f2","title":"b.kvp","mimeType":"x","fileSize":"12"},
                    {"id":"d1","title":"Zed","mimeType":"application/vnd.google-apps.folder"},
                    {"id":"f1","title":"a.kvp","mimeType":"x","fileSize":"3"},
                    {"id":"d2","title":"Alpha","mimeType":"application/vnd.google-apps.folder"}],
          "nextPageToken":"tok2"})",
       L"/P", "D Alpha|/P/Alpha#d2 D Zed|/P/Zed#d1 F a.kvp|/P/a.kvp|3#f1 F b.kvp|/P/b.kvp|12#f2 =0 tok2"},
      // A slash in a title reads "_"; shortcuts to folders are folders,
      // to files or without details are left out; no size reads 0.
      {R"({"items":[{"id":"s1","title":"To A","mimeType":"application/vnd.google-apps.shortcut",
                     "shortcutDetails":{"targetId":"d9","targetMimeType":"application/vnd.google-apps.folder"}},
                    {"id":"s2","title":"To f","mimeType":"application/vnd.google-apps.shortcut",
                     "shortcutDetails":{"targetId":"f9","targetMimeType":"text/plain"}},
                    {"id":"s3","title":"Broken","mimeType":"application/vnd.google-apps.shortcut"},
                    {"id":"f3","title":"a/b.kvp","mimeType":"x"}]})",
       L"/", "D To A|/To A#s1 F a_b.kvp|/a_b.kvp|0#f3 =0 "},
      // Items without an id or title, and other values, are skipped;
      // equal paths keep reply order.
      {R"({"items":[{"title":"noid","mimeType":"x"},{"id":"e","title":"","mimeType":"x"},7,
                    {"id":"x1","title":"same","mimeType":"x","fileSize":"1"},
                    {"id":"x2","title":"same","mimeType":"x","fileSize":"2"}]})",
       L"/", "F same|/same|1#x1 F same|/same|2#x2 =0 "},
      {R"({"items":{}})", L"/", "=2 "},
      {R"({"error":{"code":401}})", L"/", "=2 "},
      {"", L"/", "=2 "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read, ReadFiles(c.answer, c.folder)) << c.answer;
}

TEST(GoogleDriveStorage, DamagedFilesPagesAreReadWithinTheirBytes) {
  // Holds a folder, a shortcut to a folder and a file, so that damage reaches the handling of all
  // three.
  const std::string good =
      R"({"items":[{"id":"d1","title":"Clips","mimeType":"application/vnd.google-apps.folder"},)"
      R"({"id":"s1","title":"To","mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":)"
      R"({"targetId":"d2","targetMimeType":"application/vnd.google-apps.folder"}},)"
      R"({"id":"f1","title":"caf\u00e9.kvp","mimeType":"x","fileSize":"1234"}],"nextPageToken":"T"})";
  ktest::DamagedInputOptions options;
  options.reader = "gdrive_files";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  options.numberWords = true;
  const auto tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    LCloudEntry* list = nullptr;
    LStringA next;
    const int result = LGoogleDriveStorage::ReadFilesPage(bytes.c_str(), L"/Folder", &list, &next);
    EXPECT_TRUE(result == 0 || result == 2);
    int count = 0;
    bool filesBegun = false;
    for (LCloudEntry* e = list; e; e = e->next) {
      count++;
      EXPECT_LT(wcslen(e->name), 260u);
      EXPECT_LT(wcslen(e->path), 260u);
      EXPECT_LT(wcslen(e->extra), 260u);
      // Once a file has been seen, no folder may follow. The order has to hold for damaged pages
      // as well, whichever entries survive.
      if (!e->isFolder) filesBegun = true;
      EXPECT_FALSE(filesBegun && e->isFolder);
    }
    EXPECT_LE(count, int(bytes.size() / 10));
    DeleteNodeList(list);
    return result == 0 ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  EXPECT_EQ(0u, tally.failed);
}

}  // namespace

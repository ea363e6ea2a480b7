/*
 * Checks notifications that arrive as lines of key=value pairs in a file. ParseNotificationLine
 * fills the fields and says whether the line may be kept, IsNotificationDue weighs the limits and
 * the stored marks against a given time, and ReadNotificationRecord takes the lines one by one
 * from a file. The time is a parameter, so the tests can move it without waiting. Viewed and
 * remind-later marks are real settings under the notification's id, which is why the tests that
 * set them use ids of their own and delete them afterwards.
 */
#include "product/LPushNotifications.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"

namespace {

// A caller that does not care whether the line is kept can leave out the second argument; the
// fields are returned either way.
LPushNotification Parse(const wchar_t* line, bool* keep = nullptr) {
  LPushNotification n;
  bool kept = false;
  ParseNotificationLine(&n, line, &kept);
  if (keep) *keep = kept;
  return n;
}

// Takes the year and month as people write them; tm counts years from 1900 and months from 0.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  tm t = {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  // -1 lets mktime find out whether daylight saving applies. A fixed 0 could shift summer times by
  // an hour and break the checks around midnight.
  t.tm_isdst = -1;
  return mktime(&t);
}

// The per-notification marks of the ids the tests use go with the test.
struct ForgetMarks {
  std::vector<std::wstring> ids;
  // Runs even when a test ends early. A mark left behind would make the next run find the
  // notification already viewed.
  ~ForgetMarks() {
    for (const std::wstring& id : ids) DeleteSettingsSection((L"PushNotifications\\" + id).c_str());
  }
};

TEST(PushNotifications, LinesAreReadIntoTheirFields) {
  bool keep = false;
  // Values are percent-encoded so that they can hold & and = themselves. The install data is
  // decoded twice: Product%2BX becomes Product+X with the line, and then, as a value of the inner
  // pairs, "Product X".
  LPushNotification n = Parse(
      L"id=n1&os=win&osmin=501&osmax=1000&appmin=900&appmax=999&svnmin=5&svnmax=900000&datemin=2024-1-2&"
      L"datemax=2030-12-31&body=Hello%20there&btn1act=webpage&btn1label=Open&btn1data=https%3A%2F%2Fa.example%2Fp&"
      L"btn2act=install&btn2label=Get%20it&btn2data=comp%3Dsetup_x%26key%3DProduct%2BX%26merivane%3D1",
      &keep);
  EXPECT_TRUE(keep);
  EXPECT_STREQ(n.identifier, L"n1");
  EXPECT_EQ(n.osKind, L_PUSH_OS_WIN);
  EXPECT_EQ(n.osVersionLow, 501);
  EXPECT_EQ(n.osVersionHigh, 1000);
  EXPECT_EQ(n.appVersionLow, 900);
  EXPECT_EQ(n.appVersionHigh, 999);
  EXPECT_EQ(n.buildLow, 5);
  EXPECT_EQ(n.buildHigh, 900000);
  // The dates stay as written, without padding; they are interpreted when the notification is
  // judged.
  EXPECT_STREQ(n.firstDate, L"2024-1-2");
  EXPECT_STREQ(n.lastDate, L"2030-12-31");
  EXPECT_STREQ(n.body, L"Hello there");
  EXPECT_EQ(n.buttons[0].action, L_PUSH_ACTION_WEBPAGE);
  EXPECT_STREQ(n.buttons[0].label, L"Open");
  EXPECT_STREQ(n.buttons[0].data.Text(), L"https://a.example/p");
  EXPECT_EQ(n.buttons[1].action, L_PUSH_ACTION_INSTALL);
  EXPECT_STREQ(n.buttons[1].installer, L"setup_x");
  EXPECT_STREQ(n.buttons[1].product, L"Product X");
  EXPECT_TRUE(n.buttons[1].formerMaker);
  EXPECT_TRUE(n.IsValid());

  // Defaults, unknown actions and texts cut to their fields.
  const std::wstring longBody(400, L'b');
  // The fields hold 260 units, so 400 letters are cut to 259 and the terminating null.
  n = Parse((L"id=n2&btn1act=dance&body=" + longBody).c_str());
  EXPECT_EQ(n.osKind, L_PUSH_OS_ANY);
  // A missing upper limit becomes the largest int and so excludes no version.
  EXPECT_EQ(n.osVersionHigh, INT_MAX);
  EXPECT_EQ(n.appVersionHigh, INT_MAX);
  EXPECT_EQ(n.buildHigh, INT_MAX);
  // An action this program does not know stays distinct from a button that is not on the line at
  // all.
  EXPECT_EQ(n.buttons[0].action, L_PUSH_ACTION_UNKNOWN);
  EXPECT_EQ(n.buttons[1].action, L_PUSH_ACTION_NONE);
  EXPECT_EQ(wcslen(n.body), 259u);
}

// A sender can mark a key as vital, and a program that does not know that key must then not show
// the line. The list is split at commas, and the space before "colour" does not matter.
TEST(PushNotifications, VitalKeysThisProgramDoesNotKnowHideTheLine) {
  struct Case {
    const wchar_t* line;
    bool keep;
  } cases[] = {
      {L"id=a&body=b&colour=red", true},
      {L"id=a&body=b&colour=red&vital=colour", false},
      {L"id=a&body=b&colour=red&vital=size, colour", false},
      {L"id=a&body=b&vital=colour", true},   // named but not on the line
      {L"id=a&body=b&vital=body,id", true},  // known keys are never vital
  };
  for (const Case& c : cases) {
    bool keep = !c.keep;
    Parse(c.line, &keep);
    EXPECT_EQ(keep, c.keep) << c.line;
  }
}

TEST(PushNotifications, FiltersOfSystemVersionBuildAndDate) {
  // Noon on a fixed day lets the date rows test the day before, the day itself and the day after.
  // The version and build rows are tied to this program's own 948 and 819587 and have to change
  // with them.
  const time_t now = LocalTime(2026, 6, 15, 12, 0, 0);
  struct Case {
    const wchar_t* line;
    bool due;
  } cases[] = {
      {L"id=f1&body=b", true},
      {L"id=f1&body=b&os=win", true},
      {L"id=f1&body=b&os=mac", false},
      {L"id=f1&body=b&os=linux", false},
      {L"id=f1&body=b&appmin=948&appmax=948", true},
      {L"id=f1&body=b&appmin=949", false},
      {L"id=f1&body=b&appmax=947", false},
      {L"id=f1&body=b&svnmin=819587&svnmax=819587", true},
      {L"id=f1&body=b&svnmin=819588", false},
      {L"id=f1&body=b&svnmax=819586", false},
      {L"id=f1&body=b&datemax=2026-6-15", true},
      {L"id=f1&body=b&datemax=2026-6-14", false},
      {L"id=f1&body=b&datemin=2026-6-15", true},
      {L"id=f1&body=b&datemin=2026-6-16", false},
      {L"id=f1&body=b&datemin=26-6-1&datemax=26-6-30", true},  // years below 70 are 20xx
      {L"id=f1&body=b&datemax=tomorrow", false},
      {L"id=a%5Cb&body=b", false},  // an id that would name a subkey
      {L"body=b", false},
  };
  // The id f1 is never marked as viewed or postponed here, so the limits on the line decide.
  for (const Case& c : cases) EXPECT_EQ(IsNotificationDue(Parse(c.line), now), c.due) << c.line;

  // "datemax" today holds until 23:59:59 and no longer.
  const LPushNotification today = Parse(L"id=f1&body=b&datemax=2026-6-15");
  EXPECT_TRUE(IsNotificationDue(today, LocalTime(2026, 6, 15, 23, 59, 59)));
  EXPECT_FALSE(IsNotificationDue(today, LocalTime(2026, 6, 16, 0, 0, 0)));
}

// The limits hold the major version times 100 plus the minor: 6.1 is 601 and 5.1 is 501. Both ends
// count as inside.
TEST(PushNotifications, WindowsVersionLimits) {
  const time_t now = time(nullptr);
  struct Case {
    DWORD major, minor;
    const wchar_t* line;
    bool due;
  } cases[] = {
      {5, 1, L"id=w&body=b&osmax=601", true},
      {6, 1, L"id=w&body=b&osmax=601", true},
      {6, 2, L"id=w&body=b&osmax=601", false},  // Windows 8 is past 6.1
      {6, 1, L"id=w&body=b&osmin=601", true},
      {5, 1, L"id=w&body=b&osmin=601", false},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop, so each row is judged under its own system version.
    LWindowsVersionOverride system(c.major, c.minor, 2600, false);
    EXPECT_EQ(IsNotificationDue(Parse(c.line), now), c.due) << c.major << "." << c.minor << " " << c.line;
  }
  // Under Wine a Windows version above 5 is never reached.
  LWindowsVersionOverride wine(6, 1, 7601, true);
  // The same line is due on 6.1 in the rows above, so the refusal here comes from Wine.
  EXPECT_FALSE(IsNotificationDue(Parse(L"id=w&body=b&osmin=601"), now));
}

TEST(PushNotifications, ViewedNeverComesBackLaterAfterTwelveHours) {
  // Declared before any mark is set, so the destructor covers every way out of the test.
  ForgetMarks forget{{L"kt-viewed", L"kt-later"}};
  const time_t now = LocalTime(2026, 3, 1, 8, 0, 0);
  const LPushNotification viewed = Parse(L"id=kt-viewed&body=b");
  EXPECT_TRUE(IsNotificationDue(viewed, now));
  MarkNotificationViewed(viewed, now);
  EXPECT_FALSE(IsNotificationDue(viewed, now + 10 * 86400));

  const LPushNotification later = Parse(L"id=kt-later&body=b");
  MarkNotificationRemindLater(later, now);
  // One second short of the delay is still too early, and the exact end of it is due.
  EXPECT_FALSE(IsNotificationDue(later, now + L_PUSH_REMIND_SECONDS - 1));
  EXPECT_TRUE(IsNotificationDue(later, now + L_PUSH_REMIND_SECONDS));
  // Each mark deletes the other.
  EXPECT_TRUE(SettingExists(L"PushNotifications\\kt-later", L"RemindLater"));
  // Marks the same notification the other way and back, so that the deletion is checked in both
  // directions.
  MarkNotificationViewed(later, now);
  EXPECT_FALSE(SettingExists(L"PushNotifications\\kt-later", L"RemindLater"));
  MarkNotificationRemindLater(later, now);
  EXPECT_FALSE(SettingExists(L"PushNotifications\\kt-later", L"Viewed"));
}

// Reads every record of the file as the worker does: the ids kept, in order.
std::vector<std::wstring> KeptIds(const std::wstring& path) {
  std::vector<std::wstring> ids;
  LFile file;
  if (!file.OpenForRead(path.c_str(), 1000)) return ids;
  LPushNotification n;
  bool keep = false;
  // One object serves every record, so a line must not inherit fields from the line before. The
  // loop ends at the first empty line or at the end of the file.
  while (ReadNotificationRecord(&n, file, &keep)) {
    // Checked on every record, kept or not. 260 units include the null, so a length of 260 would
    // mean an overrun; the damaged files below rely on this check.
    EXPECT_LT(wcslen(n.identifier), 260u);
    EXPECT_LT(wcslen(n.body), 260u);
    if (keep) ids.push_back(n.identifier);
  }
  return ids;
}

TEST(PushNotifications, TheFileEndsAtItsFirstEmptyLine) {
  wchar_t path[260];
  ASSERT_TRUE(MakeTempFilePath(path));
  struct Case {
    const char* bytes;
    std::vector<std::wstring> ids;
  } cases[] = {
      {"id=a&body=1\r\nid=b&body=2\nid=c&body=3\n\rid=d&body=4", {L"a", L"b", L"c", L"d"}},
      {"id=a&body=1\r\n\r\nid=b&body=2\r\n", {L"a"}},
      {"id=a&body=1&x=1&vital=x\nid=b&body=%C3%A9t%C3%A9\n", {L"b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(path, c.bytes));
    EXPECT_EQ(KeptIds(path), c.ids) << c.bytes;
  }
  // Percent codes are joined as UTF-8 bytes before conversion: C3 A9 becomes the single unit
  // U+00E9 and not two characters.
  ASSERT_TRUE(ktest::WriteFileBytes(path, "id=%C3%A9&body=%E2%82%AC\n"));
  EXPECT_EQ(KeptIds(path), std::vector<std::wstring>{L"\u00e9"});
  DeleteFileW(path);
}

TEST(PushNotifications, DamagedFilesAreReadWithinTheirFields) {
  wchar_t path[260];
  ASSERT_TRUE(MakeTempFilePath(path));
  // The second line names c as vital and carries it, so even the undamaged file keeps only n1.
  const std::string good =
      "id=n1&os=win&appmin=900&appmax=999&datemin=2024-1-2&body=Hello%20there&btn1act=webpage&btn1label=Open&"
      "btn1data=https%3A%2F%2Fa.example%2Fp\r\n"
      "id=n2&body=x&vital=c&c=1&btn1act=install&btn1data=comp%3Dsetup%26key%3DP%26merivane%3D1\n";
  // A file counts as accepted when at least one id is kept. Either outcome is fine for damaged
  // bytes; what matters is that KeptIds finishes with its length checks passed.
  auto read = [&](const std::string& bytes) {
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    return KeptIds(path).empty() ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "push-notifications";
  options.cutsRefused = false;  // a cut file keeps the lines before the cut
  options.minimumInputs = 3000;
  options.seededInputs = 1000;
  // Compares the number of files really tried, so the test cannot pass after trying only a few.
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  DeleteFileW(path);
}

}  // namespace

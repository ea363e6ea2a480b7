/*
 * Tests the recent project list, the modal welcome dialog, the start page and the splash and About
 * pictures by driving real windows on the test's own thread. WelcomeTest writes recent entries
 * through SetEntries, and the tests read them back through Letters or through what the windows
 * show. Modal dialogs block their caller, so a thread timer set beforehand finds the window by its
 * title, inspects it and posts the message that ends it. The picture tests force a repaint first
 * and then read pixels back from the screen. Titles, control ids and layout factors used here must
 * therefore match those of the windows.
 */
#include "ANWelcomeDialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppAbout.h"
#include "KTestSupport.h"
#include "RecentFileList.h"
#include "gen/LSettings.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LSplashPanel.h"

namespace {

// SetUp uses a fatal assertion, so a test whose hive is not active stops before its body writes
// any recent entry or setting. Project files live in dir_, which is a new object for each test.
class WelcomeTest : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestWelcome"};
  ktest::TempDir dir_;
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }

  // Entries of the recent list: a letter makes an existing project, '-' a
  // project that is gone, '.' a free slot.
  void SetEntries(const std::wstring& letters) {
    // Each slot is written, free ones with an empty path, so a second call in the same test leaves
    // nothing of the first. With "a-c", File0 is a.apj, File1 is gone1.apj, which is never
    // created, File2 is c.apj and the rest are empty.
    for (int i = 0; i < LRecentFileList::kEntries; ++i) {
      const wchar_t c = i < int(letters.size()) ? letters[size_t(i)] : L'.';
      std::wstring path;
      if (c == L'-') path = dir_.File(L"gone" + std::to_wstring(i) + L".apj");
      if (c != L'-' && c != L'.') {
        path = dir_.File(std::wstring(1, c) + L".apj");
        EXPECT_TRUE(ktest::WriteFileBytes(path, "x"));
      }
      WriteSetting(L"RecentFileList", (L"File" + std::to_wstring(i)).c_str(), path.c_str());
    }
  }
  static std::wstring Letters() {
    std::wstring out;
    for (int i = 0; i < LRecentFileList::kEntries; ++i) {
      wchar_t path[MAX_PATH];
      LRecentFileList::GetEntry(i, path);
      const std::wstring p = path;
      // The letter is the character just before the four of ".apj", so it sits five from the end:
      // "c.apj" gives 'c'. The search for "gone" covers the whole path, so the folder's own path
      // must not contain that word.
      out += p.empty() ? L'.' : (p.find(L"gone") != std::wstring::npos ? L'-' : p[p.size() - 5]);
    }
    return out;
  }
};

TEST_F(WelcomeTest, RemovingAnEntryShiftsTheLaterOnesUpAndEmptiesTheLast) {
  SetEntries(L"abcde");
  // Index 2 is "c", so "d" and "e" each move up one slot. Index 9 below is the last slot of a full
  // list, where nothing is left to shift and the slot only has to be emptied.
  RemoveRecentEntryShifting(2);
  EXPECT_EQ(Letters(), L"abde......");
  SetEntries(L"abcdefghij");
  RemoveRecentEntryShifting(9);
  EXPECT_EQ(Letters(), L"abcdefghi.");
  ClearRecentEntries();
  EXPECT_EQ(Letters(), L"..........");
}

TEST_F(WelcomeTest, DateLinesSayTodayYesterdayOrTheDate) {
  // SYSTEMTIME lists year, month, day of the week, day, hour, minute, second and millisecond. The
  // day of the week is 0 in each row whether or not it fits the date, so the expected texts rest
  // on the other fields.
  const SYSTEMTIME now = {2026, 3, 0, 1, 9, 30, 0, 0};  // 1 March 2026
  const struct {
    SYSTEMTIME saved;
    const wchar_t* expected;
  } cases[] = {
      {{2026, 3, 0, 1, 8, 5, 0, 0}, L"Today at 08:05"},
      {{2026, 2, 0, 28, 23, 59, 0, 0}, L"Yesterday at 23:59"},  // across a month end
      {{2026, 2, 0, 27, 12, 0, 0, 0}, L"2026-02-27"},
      {{2025, 3, 0, 1, 9, 30, 0, 0}, L"2025-03-01"},  // the same day last year
  };
  for (const auto& c : cases) {
    wchar_t text[64];
    FormatRecentDate(c.saved, now, text, 64);
    EXPECT_STREQ(text, c.expected);
  }
}

// Runs the dialog until it is shown, lets the check look at it, then closes
// it with the window's close command.
template <typename Look>
int RunAndLook(wchar_t* path, Look look) {
  // A timer callback is a plain function pointer and its lambda can capture nothing, so the check
  // reaches it through a static pointer. The static sits inside a function because a local struct
  // may not have static data members. Each lambda has its own type, so each caller gets its own
  // Hook.
  struct Hook {
    static Look*& Current() {
      static Look* current = nullptr;
      return current;
    }
  };
  Hook::Current() = &look;
  // The dialog is found once it is on the screen, from a timer of the thread.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = FindWindowW(nullptr, L"Welcome to Kestrova");
    if (!dialog || !IsWindowVisible(dialog)) return;
    // Stopped before the check runs, because the dialog may still be visible at a later tick and
    // the check would then run twice.
    KillTimer(nullptr, id);
    (*Hook::Current())(dialog);
  });
  // Returns only when the dialog ends, so the check must itself post a message that closes it.
  const int action = RunWelcomeDialog(nullptr, path);
  // Covers a dialog that ended before a tick saw it. After a normal run the timer is already gone
  // and this call has no effect.
  KillTimer(nullptr, timer);
  return action;
}

TEST_F(WelcomeTest, TheDialogListsEveryExistingRecentProjectAndOpensTheChosenOne) {
  SetEntries(L"a-c");
  wchar_t path[260] = L"unchanged";
  int items = -1;
  bool openEnabledBefore = true, openEnabledAfter = false, boxChecked = false;
  const int action = RunAndLook(path, [&](HWND dialog) {
    boxChecked = DlgGetCheck(reinterpret_cast<LWindow*>(GetWindowLongPtrW(dialog, DWLP_USER)), kWelcomeShowAtStart);
    HWND list = GetDlgItem(dialog, kWelcomeRecentList);
    // A missing list gives -1, which can't be mistaken for an empty one.
    items = list ? int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
    openEnabledBefore = IsWindowEnabled(GetDlgItem(dialog, kWelcomeOpenRecent));
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // Row 1 of the list is entry 2 of the store, since the missing project of entry 1 gets no row.
    // That is why the path expected at the end is c.apj.
    SendMessageW(list, LVM_SETITEMSTATE, 1, LPARAM(&state));
    openEnabledAfter = IsWindowEnabled(GetDlgItem(dialog, kWelcomeOpenRecent));
    // Posted rather than sent, so the dialog handles it only after the check has returned and
    // stored its results.
    PostMessageW(dialog, WM_COMMAND, kWelcomeOpenRecent, 0);
  });
  EXPECT_EQ(items, 2) << "entries 0 and 2; the project of entry 1 is gone";
  EXPECT_TRUE(boxChecked) << "the box shows \"EnableWelcomeDialog\"";
  EXPECT_FALSE(openEnabledBefore);
  EXPECT_TRUE(openEnabledAfter);
  EXPECT_EQ(action, kWelcomeOpenProject);
  EXPECT_EQ(std::wstring(path), dir_.File(L"c.apj"));
}

TEST_F(WelcomeTest, RemoveAndRemoveAllEditTheListAndTheStore) {
  SetEntries(L"a-c");
  wchar_t path[260];
  int afterRemove = -1, afterRemoveAll = -1;
  std::wstring lettersAfterRemove;
  RunAndLook(path, [&](HWND dialog) {
    HWND list = GetDlgItem(dialog, kWelcomeRecentList);
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, LPARAM(&state));
    // Sent rather than posted, so the removal is finished before the next lines read the list and
    // the store. Row 0 is entry 0: "a-c" becomes "-c", and of these only "c" has a row, hence a
    // count of 1 with two entries still stored.
    SendMessageW(dialog, WM_COMMAND, kWelcomeRemoveRecent, 0);
    afterRemove = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    lettersAfterRemove = Letters();
    SendMessageW(dialog, WM_COMMAND, kWelcomeRemoveAllRecent, 0);
    afterRemoveAll = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(afterRemove, 1);
  EXPECT_EQ(lettersAfterRemove, L"-c........") << "the later entries moved up";
  EXPECT_EQ(afterRemoveAll, 0);
  EXPECT_EQ(Letters(), L"..........");
}

TEST_F(WelcomeTest, WithoutRecentProjectsTheDialogIsSmallAndClosingChoosesNothing) {
  // Both entries are filled but neither project exists, which must count as having no recent
  // projects.
  SetEntries(L"--");
  wchar_t path[260] = L"unchanged";
  bool hasList = true, hasOpen = true;
  SIZE client = {};
  const int action = RunAndLook(path, [&](HWND dialog) {
    hasList = GetDlgItem(dialog, kWelcomeRecentList) != nullptr;
    hasOpen = GetDlgItem(dialog, kWelcomeOpenRecent) != nullptr;
    RECT r = {};
    GetClientRect(dialog, &r);
    // The expected size is in dialog units, 250 by 210. MapDialogRect turns it into pixels for
    // this dialog's font, so the difference stored in client must be 0 in both directions whatever
    // the font measures.
    RECT units = {0, 0, 250, 210};
    MapDialogRect(dialog, &units);
    client = {r.right - units.right, r.bottom - units.bottom};
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(hasList);
  EXPECT_FALSE(hasOpen);
  EXPECT_EQ(client.cx, 0);
  EXPECT_EQ(client.cy, 0);
  EXPECT_EQ(action, kWelcomeNone);
  // The buffer started as "unchanged", so an empty string shows that it is cleared even when
  // nothing is chosen.
  EXPECT_STREQ(path, L"");
}

TEST_F(WelcomeTest, TheStartPageShowsRowsUpToTheFirstMissingProjectAndReportsItsClose) {
  SetEntries(L"a-c");
  const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 1400, 900, nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_TRUE(owner);
  // Sets a known starting state for the check box, on which the count of clicks below depends.
  WriteSettingBool(L"Settings", L"EnableWelcomeDialog", true);
  {
    ANStartPage page;
    ASSERT_TRUE(page.Open(owner));
    ANStartPagePanel* panel = page.Panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->HasRecent());
    EXPECT_EQ(panel->VisibleRows(), 1) << "the missing entry 1 hides entry 2";
    RECT popup = {};
    GetWindowRect(page.Window(), &popup);
    // 195 * 4 = 780 horizontal dialog units, converted to pixels by the page's own window before
    // the comparison.
    RECT wide = {0, 0, 195 * 4, 0};
    MapDialogRect(page.Window(), &wide);
    EXPECT_EQ(popup.right - popup.left, wide.right) << "recent projects take the wide layout";
    // Hits: a tile, the row, the check box and the header.
    const RECT& tile = panel->TileRect(1);
    // The middle of a tile gives back the tile's index; the other areas answer with the kHot
    // constants.
    EXPECT_EQ(panel->HitTest((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2), 1);
    const RECT& row = panel->RowRect(0);
    EXPECT_EQ(panel->HitTest(row.left + 1, row.top + 1), ANStartPagePanel::kHotRow);
    EXPECT_EQ(panel->HitTest(panel->CheckRect().left, panel->CheckRect().top), ANStartPagePanel::kHotCheck);
    EXPECT_EQ(panel->HitTest(2, 2), ANStartPagePanel::kHotHeader);
    // The box clicked twice: unchanged once the page goes.
    const RECT& box = panel->CheckRect();
    // A click needs both the press and the release. From on, two clicks go off and on again, and
    // the third one below leaves the box off when the page closes.
    for (int i = 0; i < 2; ++i) {
      panel->OnLButtonDown(box.left + 1, box.top + 1);
      panel->OnLButtonUp(box.left + 1, box.top + 1);
    }
    EXPECT_TRUE(panel->ShowAtStart());
    panel->OnLButtonDown(box.left + 1, box.top + 1);
    panel->OnLButtonUp(box.left + 1, box.top + 1);
    page.Close();
    EXPECT_TRUE(page.Reported());
  }
  // The default passed here is true, so false can only come from a value that was stored.
  EXPECT_FALSE(ReadSettingBool(L"Settings", L"EnableWelcomeDialog", true)) << "the box's last state is kept";
  // Closed without a choice, the page still told its owner (action 0), so
  // that what waits for its choice is released.
  MSG message = {};
  // PeekMessageW finds posted messages only, so the notice must have been posted to the owner, not
  // sent. Both filter bounds are the same message, which keeps other traffic of the owner out.
  ASSERT_TRUE(PeekMessageW(&message, owner, LWM_NOTIFY_BASE + kStartPageChoiceNotify,
                           LWM_NOTIFY_BASE + kStartPageChoiceNotify, PM_REMOVE));
  EXPECT_EQ(message.wParam, WPARAM(kWelcomeNone));
  DestroyWindow(owner);
}

// The colours in a rectangle of a window's client area as drawn on the
// screen: how many pixels are amber (the accent of the program's icons) and
// how many distinct colours there are.
struct AreaColours {
  int amber = 0;
  int distinct = 0;
};
// The right and bottom edges are excluded, as usual for a RECT. The window must be painted and
// visible first: GetPixel returns CLR_INVALID for a clipped point, which adds one distinct colour
// but no amber, its green part being 255.
AreaColours ColoursOnScreen(HWND window, const RECT& area) {
  AreaColours out;
  const HDC dc = GetDC(window);
  std::vector<COLORREF> seen;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      // For example, RGB(240, 160, 40) counts. White fails on green and blue, and pure red fails
      // because its green is too low.
      if (GetRValue(c) > 200 && GetGValue(c) > 130 && GetGValue(c) < 200 && GetBValue(c) < 90) ++out.amber;
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  ReleaseDC(window, dc);
  out.distinct = int(seen.size());
  return out;
}

// The start page draws its pictures: the tiles' icons (with their amber
// marks, never a flat square), the project icon of a recent row and the
// close glyph, each scaled to its place when the page is laid out.
TEST_F(WelcomeTest, TheStartPageDrawsItsPictures) {
  SetEntries(L"a");
  const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 1400, 900, nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_TRUE(owner);
  {
    ANStartPage page;
    ASSERT_TRUE(page.Open(owner));
    ANStartPagePanel* panel = page.Panel();
    ASSERT_TRUE(panel);
    for (int i = 0; i < ANStartPagePanel::kPictureCount; ++i)
      EXPECT_TRUE(panel->Picture(i).Handle()) << "picture " << i << " of the page";
    // RDW_UPDATENOW paints before the call returns. Without it the pixels could be read before the
    // page has drawn, as no message loop runs in this test.
    RedrawWindow(panel->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const int ch = panel->CharsToPixelsX(1), line = panel->LinesToPixelsY(1);
    // This and the glyph rectangle repeat the page's layout and must change with it. With ch = 8
    // the side is int(28.8) = 28 pixels, so more than 14 amber pixels are needed. The square
    // starts one character right of the tile's corner and one line below it.
    const int icon = int(1.8f * ch * 2);
    for (int i = 0; i < 5; ++i) {
      const RECT& tile = panel->TileRect(i);
      const RECT glyph = {tile.left + ch, tile.top + line, tile.left + ch + icon, tile.top + line + icon};
      const AreaColours colours = ColoursOnScreen(panel->Window(), glyph);
      EXPECT_GT(colours.amber, icon / 2) << "tile " << i << " shows its icon's amber mark";
      EXPECT_GT(colours.distinct, 8) << "tile " << i << ": a picture, not a flat square";
    }
    const RECT& row = panel->RowRect(0);
    // Both sides use the character width, so the area is a square.
    const RECT project = {row.left, row.top, row.left + 2 * ch, row.top + 2 * ch};
    EXPECT_GT(ColoursOnScreen(panel->Window(), project).distinct, 8) << "the recent row's project icon";
    page.Close();
  }
  DestroyWindow(owner);
}

// The welcome dialog's five command buttons each show their icon beside
// them (a picture of its own on the stand-in buttons under Wine).
TEST_F(WelcomeTest, TheWelcomeCommandsShowTheirIcons) {
  SetEntries(L"a");
  wchar_t path[260];
  int shown = 0;
  RunAndLook(path, [&](HWND dialog) {
    // The icons are drawn by child controls, which RDW_ALLCHILDREN includes in the immediate
    // repaint.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    for (int id : {kWelcomeNewIcon, kWelcomeOpenIcon, kWelcomeSampleIcon, kWelcomeGuideIcon, kWelcomeTutorialsIcon}) {
      const HWND picture = GetDlgItem(dialog, id);
      const HICON icon = picture ? reinterpret_cast<HICON>(SendMessageW(picture, STM_GETICON, 0, 0)) : nullptr;
      RECT area = {};
      if (picture) GetClientRect(picture, &area);
      // A control counts only if it exists, holds an icon, is wider than 16 pixels and really
      // shows amber on the screen. A total below 5 therefore may come from any of these.
      if (icon && area.right > 16 && ColoursOnScreen(picture, area).amber > 0) ++shown;
    }
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(shown, 5);
}

// The splash picture: a "splash.jpg" in the machine-wide data folder is
// never read; the program's own picture is.
TEST(SplashPanel, ThePictureComesFromTheProgramNeverFromTheSharedDataFolder) {
  wchar_t common[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common), S_OK);
  const std::wstring folder = std::wstring(common) + L"\\Qorvel Software\\Kestrova";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const std::wstring planted = folder + L"\\splash.jpg";
  // A tiny valid picture that another program could have put there.
  std::string bmp(58, '\0');
  const unsigned char header[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                  0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
  // Overwrites the start in place, so the length stays 58 and the bytes after the header remain
  // zero.
  bmp.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
  ASSERT_TRUE(ktest::WriteFileBytes(planted, bmp));
  wchar_t beside[MAX_PATH];
  // Asked while the planted file is in place, so a search that reached the shared folder would
  // return true here.
  EXPECT_FALSE(FindProgramSplashFile(beside));
  {
    // The block destroys the panel before the planted file is deleted.
    LSplashPanel panel(false);
    const SIZE size = panel.PictureSize();
    EXPECT_EQ(size.cx, 480);
    EXPECT_EQ(size.cy, 250);
  }
  DeleteFileW(planted.c_str());
}

// The About dialog shows the panel in about mode on a picture window of
// class "LAW" and stays until OK.
TEST(SplashPanel, TheAboutDialogShowsThePictureUntilOk) {
  // Static because the timer's lambda can capture nothing. They are reset by assignment below,
  // since statics keep their values when the test is repeated in one process.
  static SIZE picture;
  static bool stillThere;
  picture = {0, 0};
  stillThere = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND about = FindWindowW(nullptr, L"About Kestrova");
    if (!about || !IsWindowVisible(about)) return;
    KillTimer(nullptr, id);
    HWND view = FindWindowExW(about, nullptr, kSplashWindowClass, nullptr);
    RECT r = {};
    if (view) GetClientRect(view, &r);
    picture = {r.right, r.bottom};
    // A click on the picture outside the link does not close it.
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    stillThere = IsWindow(view) && IsWindowVisible(about);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
  });
  // Blocks until the timer's callback posts IDOK, so both statics are filled in when the checks
  // below read them.
  EXPECT_TRUE(ShowAboutPanel(nullptr));
  KillTimer(nullptr, timer);
  EXPECT_EQ(picture.cx, 480);
  EXPECT_EQ(picture.cy, 250);
  EXPECT_TRUE(stillThere);
  wchar_t build[64];
  FormatBuildText(build, 64);
  EXPECT_EQ(wcslen(build), 16u) << "yyyy-mm-dd hh:mm";
}

TEST(SplashPanel, ScaleFollowsTheScreenResolution) {
  const struct {
    int dpi;
    double factor;
  } cases[] = {{96, 1}, {144, 2}, {120, 1}, {192, 2}, {72, 1}, {48, 0.5}, {24, 0.25}};
  for (const auto& c : cases) EXPECT_EQ(SplashScaleFactor(c.dpi), c.factor) << c.dpi;
}

TEST(SplashPanel, ArrowsFadeInOneAfterAnother) {
  const struct {
    // The rows fit a fade in which arrow n starts at clock 500 * n and takes 500 to reach 255.
    // Arrow 1 at 750 is halfway: 255 * 250 / 500 = 127.5, cut to 127. Before its start an arrow
    // stays at 0, and long after its end, as at 9000, it stays at 255.
    int arrow, clock, alpha;
  } cases[] = {{0, 0, 0},     {0, 250, 127}, {0, 500, 255},  {1, 500, 0},
               {1, 750, 127}, {3, 1500, 0},  {3, 2000, 255}, {3, 9000, 255}};
  for (const auto& c : cases) EXPECT_EQ(SplashArrowAlpha(c.arrow, c.clock), c.alpha) << c.arrow << " " << c.clock;
}

}  // namespace

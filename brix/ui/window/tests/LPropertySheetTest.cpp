/*
 * Opens real wizards and tabbed property sheets on the desktop, works them with messages, mouse
 * clicks and key presses, and checks what the pages were asked and what the screen shows. A
 * running sheet blocks its caller, so a test first builds its pages, then fills a SheetDriver with
 * steps, and starts the sheet last; the driver's timer runs the steps from inside that blocking
 * call. Steps and pages leave their findings in locals of the test, often a log string that
 * several pages share, and the expectations after the call compare them. A few tests need no
 * running sheet and call the helpers directly on plain windows, page lists or template bytes.
 */
#include "ui/window/LPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KMouseInput.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LTooltips.h"
#include "ui/theme/LThemedTab.h"
#include "ui/window/LDialogTemplate.h"

namespace {

// ---------------------------------------------------------------------------
// Driving a running sheet: the sheet's own modal loop dispatches a thread
// timer, which runs the steps one after the other. A step answers true when
// it is done. After the deadline the sheet is cancelled, so a test never
// hangs in PropertySheetW.

struct SheetDriver {
  // A step that answers false is called again on the next tick, so whatever it did before that
  // answer is done again unless the step guards against it.
  std::vector<std::function<bool()>> steps;
  // Asked afresh on every tick. While it answers null no step runs, so steps may take the sheet
  // for granted.
  std::function<HWND()> sheet;  // the sheet window, once there is one
  size_t next = 0;
  int ticks = 0;
  // Raised before the step is called, so a step that follows another sees 1 on its first call. It
  // also counts while there is no sheet yet, so the first step may start with a higher number.
  int stepTicks = 0;
  bool timedOut = false;
  // The limit is for the whole run, not for one step: 400 x 30 ms is about 12 s. Timer messages
  // give way to other messages, so the real time can be longer.
  static constexpr int kDeadlineTicks = 400;  // 30 ms each

  // A timer without a window hands its callback no user data, so the callback finds its driver
  // here. That allows one driver at a time.
  static SheetDriver*& Current() {
    static SheetDriver* current = nullptr;
    return current;
  }
  // Called by whichever message loop dispatches this thread's timer messages, be it the sheet's or
  // one nested in it such as a message box's. It runs on the test's own thread, so steps can use
  // the test's locals without locking.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    SheetDriver* d = Current();
    if (!d) return;
    ++d->ticks;
    ++d->stepTicks;
    const HWND sheet = d->sheet ? d->sheet() : nullptr;
    // From tick 401 on the steps are abandoned and a Cancel press is posted on each further tick
    // for as long as there is a sheet.
    if (d->ticks > kDeadlineTicks) {
      d->timedOut = true;
      if (sheet) PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      return;
    }
    // Once the steps are used up the timer keeps ticking without effect until the sheet ends or
    // the deadline passes, so the last step has to see to it that the sheet closes.
    if (!sheet || d->next >= d->steps.size()) return;
    if (d->steps[d->next]()) {
      ++d->next;
      d->stepTicks = 0;
    }
  }
  UINT_PTR timer = 0;
  SheetDriver() {
    Current() = this;
    // With no window the passed id is ignored and SetTimer returns a new one, which KillTimer
    // needs. The timer belongs to the calling thread, so the driver must be made on the thread
    // that runs the sheet.
    timer = SetTimer(nullptr, 0, 30, &Tick);
  }
  ~SheetDriver() {
    KillTimer(nullptr, timer);
    // KillTimer does not take back a timer message that is already queued. With the pointer
    // cleared, a late Tick returns at once instead of using a driver that is gone.
    Current() = nullptr;
  }
  bool Finished() const { return next == steps.size(); }
};

// Clicks the middle of a control through the system's input queue, as the
// mouse does; the sheet is brought to the front first.
void ClickSheetControl(HWND sheet, HWND control) {
  SetForegroundWindow(sheet);
  ktest::ClickControl(control);
}

// Takes client coordinates of the window but reads the screen itself, so it sees what is really
// displayed there. A window lying on top would be read instead, and a point off the screen gives
// CLR_INVALID.
COLORREF SheetScreenPixel(HWND window, int x, int y) {
  POINT at = {x, y};
  ClientToScreen(window, &at);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// A page change that was merely posted does not show here until the sheet has handled it, which is
// why steps compare this again on later ticks.
HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// "back:on next:on finish:hidden": each of the three wizard buttons hidden,
// shown disabled (off) or shown enabled (on).
std::string WizardButtonState(HWND sheet) {
  std::string state;
  const struct {
    const char* name;
    UINT id;
  } buttons[] = {{"back", L_WIZARD_BACK_ID}, {"next", L_WIZARD_NEXT_ID}, {"finish", L_WIZARD_FINISH_ID}};
  for (const auto& b : buttons) {
    const HWND button = GetDlgItem(sheet, int(b.id));
    if (!state.empty()) state += ' ';
    state += b.name;
    // A missing button counts as hidden. IsWindowVisible also looks at the parents, so all three
    // read hidden until the sheet itself is shown. Back disabled, Next hidden and Finish enabled
    // give "back:off next:hidden finish:on".
    state += !button || !IsWindowVisible(button) ? ":hidden" : IsWindowEnabled(button) ? ":on" : ":off";
  }
  return state;
}

// A wizard page that logs what the sheet asks of it.
class LoggedWizardPage : public LPropertyPage {
 public:
  // The log is borrowed and must outlive the page. Pages of one wizard share it, so it also shows
  // the order of calls between them.
  explicit LoggedWizardPage(std::string* log, std::string name) : log_(log), name_(std::move(name)) {}
  // Can be changed while the wizard runs; a step uses this to refuse the first Next and accept a
  // later one.
  bool okAnswer = true;
  bool canShow = true;
  bool OnOK() override {
    *log_ += name_ + ":ok ";
    return okAnswer;
  }
  void OnSetActive() override { *log_ += name_ + ":active "; }
  void OnHelp() override { *log_ += name_ + ":help "; }
  bool CanShow() override { return canShow; }

 private:
  std::string* log_;
  std::string name_;
};

// For every walk, one driver step per entry waits for the expected page, records the buttons and
// clicks. The recorded list is then compared as a whole, so a failure shows where the walk went
// wrong.
TEST(Wizard, ButtonsFollowThePagePositionWhileTheUserWalksWithTheMouse) {
  // Each walk: the page in front with its buttons as the sheet shows them,
  // then the button the mouse clicks.
  struct Step {
    int page;
    const char* buttons;
    UINT click;
  };
  const struct {
    const char* name;
    int pages;
    std::vector<Step> walk;
    int hidden;  // a page that cannot be shown, -1 for none
  } cases[] = {
      {"one page shows only Finish", 1, {{0, "back:off next:hidden finish:on", L_WIZARD_FINISH_ID}}, -1},
      {"a page that cannot be shown is skipped both ways",
       3,
       {{0, "back:off next:on finish:hidden", L_WIZARD_NEXT_ID},
        {2, "back:on next:hidden finish:on", L_WIZARD_BACK_ID},
        {0, "back:off next:on finish:hidden", L_WIZARD_NEXT_ID},
        {2, "back:on next:hidden finish:on", L_WIZARD_FINISH_ID}},
       1},
      {"three pages",
       3,
       {{0, "back:off next:on finish:hidden", L_WIZARD_NEXT_ID},
        {1, "back:on next:on finish:hidden", L_WIZARD_NEXT_ID},
        {2, "back:on next:hidden finish:on", L_WIZARD_BACK_ID},
        {1, "back:on next:on finish:hidden", L_WIZARD_NEXT_ID},
        {2, "back:on next:hidden finish:on", L_WIZARD_FINISH_ID}},
       -1},
  };
  for (const auto& c : cases) {
    std::string log;
    std::vector<std::unique_ptr<LoggedWizardPage>> pages;
    LWizardPageList list;
    for (int i = 0; i < c.pages; ++i) {
      // The page list is given raw pointers, so the pages are held by unique_ptr: their addresses
      // stay the same when the vector grows.
      pages.push_back(std::make_unique<LoggedWizardPage>(&log, "p" + std::to_string(i)));
      ASSERT_TRUE(AddWizardPageSized(pages.back().get(), &list, L"Title", L"Subtitle", 200, 100));
      pages.back()->canShow = i != c.hidden;
    }
    SheetDriver driver;
    // A page that was not visited may have no window yet, so whichever page has one names the
    // sheet.
    driver.sheet = [&]() -> HWND {
      for (auto& p : pages)
        if (p->Window()) return p->Sheet();
      return nullptr;
    };
    std::vector<std::string> seen;
    for (const Step& s : c.walk) {
      // The step entry is copied into the lambda, because the lambda runs long after this loop has
      // ended; the rest is captured by reference and lives until RunWizard returns.
      driver.steps.push_back([&, s]() {
        const HWND sheet = driver.sheet();
        // The page's buttons are posted: wait until they show (or a while).
        const bool front = CurrentPage(sheet) == pages[size_t(s.page)]->Window();
        // At least 5 ticks (150 ms) pass on the right page. After that, wrong buttons are waited
        // on up to tick 30 (900 ms) and then recorded as they are, so the comparison fails with
        // readable text instead of a timeout. A page that never comes to the front does run into
        // the deadline.
        if (!front || driver.stepTicks < 5 || (WizardButtonState(sheet) != s.buttons && driver.stepTicks < 30))
          return false;
        seen.push_back(std::to_string(s.page) + " " + WizardButtonState(sheet));
        ClickSheetControl(sheet, GetDlgItem(sheet, int(s.click)));
        return true;
      });
    }
    // Each walk ends with a click on Finish, which is what makes RunWizard answer true.
    EXPECT_TRUE(RunWizard(nullptr, &list, c.pages, L"Wizard test")) << c.name;
    EXPECT_FALSE(driver.timedOut) << c.name;
    std::vector<std::string> expected;
    for (const Step& s : c.walk) expected.push_back(std::to_string(s.page) + " " + s.buttons);
    EXPECT_EQ(seen, expected) << c.name;
  }
}

// The first page refuses Next once and must stay in front, then accepts and must give way to the
// second page. The same run checks that help is passed on to a page only after it was enabled.
TEST(Wizard, OkRefusedOnNextKeepsThePage) {
  std::string log;
  LoggedWizardPage first(&log, "a"), second(&log, "b");
  LWizardPageList list;
  ASSERT_TRUE(AddWizardPageSized(&first, &list, L"One", L"", 200, 100));
  ASSERT_TRUE(AddWizardPageSized(&second, &list, L"Two", L"", 200, 100));
  first.okAnswer = false;
  SheetDriver driver;
  driver.sheet = [&]() -> HWND { return first.Sheet(); };
  int clicks = 0;
  bool stayed = false;
  std::string helpLog;
  driver.steps = {
      [&]() {
        // Help reaches a built page only once it is enabled.
        SendMessageW(first.Window(), WM_HELP, 0, 0);
        first.SetHelpEnabled(true);
        SendMessageW(first.Window(), WM_HELP, 0, 0);
        // By now the log holds "a:active " from showing the page, nothing from the first WM_HELP,
        // and "a:help " from the second. It is put aside and cleared so that the steps below can
        // search for "a:ok" alone.
        helpLog = log;
        log.clear();
        return true;
      },
      [&]() {
        const HWND sheet = first.Sheet();
        if (CurrentPage(sheet) != first.Window() || WizardButtonState(sheet) != "back:off next:on finish:hidden")
          return false;
        // Clicked until the page was asked (a click may land before the
        // window is on the screen).
        if (log.find("a:ok") == std::string::npos) {
          // Clicks on ticks 1, 11, 21 and so on, so that a click has 300 ms to take effect before
          // it is repeated.
          if (driver.stepTicks % 10 == 1) ClickSheetControl(sheet, GetDlgItem(sheet, L_WIZARD_NEXT_ID)), ++clicks;
          return false;
        }
        return true;
      },
      [&]() {
        if (driver.stepTicks < 10) return false;  // the sheet had time to move on
        stayed = CurrentPage(first.Sheet()) == first.Window();
        // The answer must change before the click below, since that click makes the sheet ask the
        // page again.
        first.okAnswer = true;
        ClickSheetControl(first.Sheet(), GetDlgItem(first.Sheet(), L_WIZARD_NEXT_ID));
        return true;
      },
      [&]() {
        if (CurrentPage(first.Sheet()) != second.Window()) return false;
        PostMessageW(first.Sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return true;
      },
  };
  EXPECT_FALSE(RunWizard(nullptr, &list, 2, nullptr)) << "cancelled";
  EXPECT_FALSE(driver.timedOut);
  EXPECT_TRUE(stayed) << "a refused Next keeps the first page in front";
  // One refusal, one acceptance, then the second page. As this is a search and not a comparison,
  // extra refused clicks in front, as in "a:ok a:ok a:ok b:active", do no harm.
  EXPECT_NE(log.find("a:ok a:ok b:active"), std::string::npos) << log;
  EXPECT_EQ(helpLog, "a:active a:help ");
}

// The rows run in order on one wizard and build on each other: pressing Next brings up the second
// page, so the row after it acts on that page.
TEST(Wizard, ButtonHelpersOfAPage) {
  std::string log;
  LoggedWizardPage first(&log, "a"), second(&log, "b");
  LWizardPageList list;
  ASSERT_TRUE(AddWizardPageSized(&first, &list, L"One", L"", 200, 100));
  ASSERT_TRUE(AddWizardPageSized(&second, &list, L"Two", L"", 200, 100));
  // Each row: what the page asks, then the buttons the sheet shows.
  const struct {
    const char* name;
    std::function<void()> action;
    const char* buttons;
  } rows[] = {
      {"finish only", [&]() { WizardFinishOnly(&first); }, "back:off next:hidden finish:on"},
      {"buttons off: Back alone stays (the first page has none)", [&]() { WizardSetButtons(false, &first); },
       "back:off next:off finish:hidden"},
      {"buttons on again", [&]() { WizardSetButtons(true, &first); }, "back:off next:on finish:hidden"},
      {"press Next", [&]() { WizardPressNext(&first); }, "back:on next:hidden finish:on"},
      {"Back disabled", [&]() { WizardEnableBack(&second, false); }, "back:off next:hidden finish:on"},
  };
  SheetDriver driver;
  driver.sheet = [&]() -> HWND { return first.Sheet(); };
  std::vector<std::string> seen;
  // The single step below works through the rows itself: it acts, waits for the buttons, records
  // them and moves to the next row. It answers false until all rows are done.
  size_t row = 0;
  bool acted = false;
  driver.steps = {[&]() {
    const HWND sheet = first.Sheet();
    // After the last row the second page is in front, so Finish is pressed there. This is the one
    // place that answers true.
    if (row == sizeof rows / sizeof rows[0]) {
      WizardPressFinish(&second);
      return true;
    }
    if (!acted) {
      if (driver.stepTicks < 3) return false;
      rows[row].action();
      acted = true;
      // Tick resets this count only when a step answers true. It is reset here by hand so that the
      // 30 ticks of waiting below start with the action.
      driver.stepTicks = 0;
      return false;
    }
    // As in the walk above, buttons that stay wrong are recorded after 30 ticks and fail in the
    // final comparison.
    if (WizardButtonState(sheet) != rows[row].buttons && driver.stepTicks < 30) return false;
    seen.push_back(WizardButtonState(sheet));
    ++row;
    acted = false;
    driver.stepTicks = 0;
    return false;
  }};
  EXPECT_TRUE(RunWizard(nullptr, &list, 2, nullptr)) << "ended by Finish";
  EXPECT_FALSE(driver.timedOut);
  std::vector<std::string> expected;
  for (const auto& r : rows) expected.push_back(r.buttons);
  EXPECT_EQ(seen, expected);
}

TEST(Wizard, PageListHoldsThirtyTwoPagesAndRefusesMore) {
  // The guard bytes follow the list directly in memory, so an entry written past the end of the
  // list would change them.
  struct Guarded {
    LWizardPageList list;
    unsigned char after[64];
  } guarded;
  // A filler other than zero, so that stray zeros written past the list would be noticed as well.
  memset(guarded.after, 0xA5, sizeof guarded.after);
  std::vector<std::unique_ptr<LPropertyPage>> pages;
  // Both ways of adding take turns: odd pages through AddWizardPage, even ones through
  // AddWizardPageFromResource. Page 31 is the last accepted; page 32 is even, so the refusal is
  // seen on the resource path, the one that could leave a template behind.
  for (int i = 0; i < 33; ++i) {
    pages.push_back(std::make_unique<LPropertyPage>());
    const bool added = i % 2 ? AddWizardPage(&guarded.list, pages.back().get(), L"t")
                             : AddWizardPageFromResource(pages.back().get(), &guarded.list, MAKEINTRESOURCEW(201), L"t",
                                                         L"s");
    EXPECT_EQ(added, i < 32) << "page " << i;
  }
  EXPECT_EQ(guarded.list.count, 32);
  for (unsigned char b : guarded.after) ASSERT_EQ(b, 0xA5) << "nothing written past the list";
  EXPECT_EQ(pages[32]->Template(), nullptr) << "a refused page keeps no template";
  EXPECT_EQ(guarded.list.pages[0].dwSize, sizeof(PROPSHEETPAGEW));
  // No sheet was run, so these are the values a page starts with.
  EXPECT_EQ(pages[0]->WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT));
  EXPECT_FALSE(pages[0]->HelpEnabled());
}

// Checks two choices that depend on the Windows version, the header flags and the frame window, by
// pretending a version instead of needing that system.
TEST(Wizard, VersionBranches) {
  const struct {
    const char* name;
    DWORD major, minor;
    bool help;
    DWORD flags;
  } cases[] = {
      {"XP: Wizard97", 5, 1, false,
       PSH_PROPSHEETPAGE | PSH_HASHELP | PSH_HEADER | PSH_USEHBMHEADER | PSH_USEICONID | PSH_WIZARD97},
      {"Vista: Aero wizard", 6, 0, false,
       PSH_PROPSHEETPAGE | PSH_HASHELP | PSH_HEADER | PSH_USEHBMHEADER | PSH_USEICONID | PSH_WIZARD | L_PSH_AEROWIZARD},
      {"10 with a help page", 10, 0, true,
       PSH_PROPSHEETPAGE | PSH_HASHELP | PSH_HEADER | PSH_USEHBMHEADER | PSH_USEICONID | PSH_WIZARD | L_PSH_AEROWIZARD |
           PSH_USECALLBACK},
  };
  for (const auto& c : cases) {
    // The pretended version holds for this scope, so it has to be in place before the flags are
    // asked for. The row with a help page differs from the Vista row in PSH_USECALLBACK alone;
    // PSH_HASHELP is there with and without help.
    LWindowsVersionOverride version(c.major, c.minor, 0, false);
    EXPECT_EQ(WizardHeaderFlags(c.help), c.flags) << c.name;
  }

  // The frame: three parents up on Vista and later (never past a top-level
  // window to its owner), the parent before.
  auto make = [](HWND parent, DWORD style) {
    return CreateWindowExW(0, L"Static", L"", style, 0, 0, 10, 10, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  // The deep chain is page, sheet, middle, top, with owner merely owning top. Three steps up from
  // page end at top. From shallowPage one step already reaches a top-level window; GetParent there
  // would return its owner, so a walk that merely counted to three would go too far.
  const HWND owner = make(nullptr, WS_POPUP);
  const HWND top = make(owner, WS_POPUP);
  const HWND middle = make(top, WS_CHILD);
  const HWND sheet = make(middle, WS_CHILD);
  const HWND page = make(sheet, WS_CHILD);
  const HWND shallowSheet = make(owner, WS_POPUP);
  const HWND shallowPage = make(shallowSheet, WS_CHILD);
  {
    LWindowsVersionOverride version(6, 0, 0, false);
    EXPECT_EQ(WizardFrameWindowOf(page), top);
    EXPECT_EQ(WizardFrameWindowOf(shallowPage), shallowSheet) << "stops at the top-level window, not its owner";
  }
  {
    LWindowsVersionOverride version(5, 1, 0, false);
    EXPECT_EQ(WizardFrameWindowOf(page), sheet);
  }
  // Destroying the owner also destroys the windows it owns and their children, so this one call
  // removes all seven.
  DestroyWindow(owner);
}

TEST(Wizard, CancelTextReachesTheCancelButtonOnEveryVersion) {
  const struct {
    const char* name;
    DWORD major;
  } cases[] = {{"XP", 5}, {"10", 10}};
  for (const auto& c : cases) {
    // Has to live through RunWizard, because the text is set while the wizard is running.
    LWindowsVersionOverride version(c.major, 0, 0, true);
    std::string log;
    LoggedWizardPage only(&log, "p");
    LWizardPageList list;
    ASSERT_TRUE(AddWizardPageNoTitle(&list, &only));
    SheetDriver driver;
    driver.sheet = [&]() -> HWND { return only.Sheet(); };
    wchar_t text[64] = {};
    driver.steps = {[&]() {
      WizardSetCancelText(&only, L"Stop");
      // Read in the same step as the change and before Cancel is posted, while the button is sure
      // to exist. The buffer starts empty, so a read that fails cannot pass as "Stop".
      GetDlgItemTextW(only.Sheet(), IDCANCEL, text, 64);
      PostMessageW(only.Sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
      return true;
    }};
    EXPECT_FALSE(RunWizard(nullptr, &list, 1, nullptr)) << c.name;
    EXPECT_STREQ(text, L"Stop") << c.name;
  }
}

// ---------------------------------------------------------------------------
// Tabbed sheets.

INT_PTR CountCall(LWindow*, const LMessageParams*, INT_PTR* user) {
  // The first user value is the one registered with the handler, here the address of an int
  // counter. That int must stay alive while the sheet runs.
  ++*reinterpret_cast<int*>(user[0]);
  return 0;
}

class LoggedSheetPage : public LThemedSheetPage {
 public:
  explicit LoggedSheetPage(std::string* log, std::string name) : log_(log), name_(std::move(name)) {}
  bool cancelAnswer = true;
  // Runs after the call has been logged. Left empty it means the page accepts, which is why it is
  // tested before being called.
  std::function<bool()> onOK;
  bool OnOK() override {
    *log_ += name_ + ":ok ";
    return onOK ? onOK() : true;
  }
  bool OnCancel() override {
    *log_ += name_ + ":cancel ";
    return cancelAnswer;
  }

 private:
  std::string* log_;
  std::string name_;
};

// Runs the same two-page sheet dark and standard. The first step reads colours, the dark mark and
// a tab label, the second switches to the second tab, the third reads the tab's state and presses
// OK.
TEST(TabbedSheet, DarkSheetAndPagesAreDarkOnTheScreenAndAStandardSheetStaysStandard) {
  for (const bool dark : {true, false}) {
    std::string log;
    LoggedSheetPage general(&log, "g"), output(&log, "o");
    LThemedPropertySheet sheet;
    sheet.SetDark(dark);
    // The sheet object's hooks see the dark sheet's messages first.
    int erases = 0;
    // Registered before Run, so that erasing is counted from the sheet's first message on.
    AddMessageHandler(sheet.Hooks(), WM_ERASEBKGND, &CountCall, reinterpret_cast<INT_PTR>(&erases));
    ASSERT_TRUE(sheet.AddPage(&general, 201));
    ASSERT_TRUE(sheet.AddPage(&output, 202));
    SheetDriver driver;
    driver.sheet = [&]() -> HWND { return general.Sheet() ? general.Sheet() : output.Sheet(); };
    COLORREF page = CLR_INVALID, background = CLR_INVALID;
    bool marked = false, tabThemed = false;
    wchar_t label[64] = {};
    int selectedAfterSwitch = -2;
    // A decoy for the standard tab control's user data. Code that took that data for its own
    // record without checking would change the 7 or the 5, which the expectations at the end
    // compare.
    LThemedTab stranger = {nullptr, 7, 5, -1, false};
    driver.steps = {
        [&]() {
          const HWND s = driver.sheet();
          // Forces a pending paint of the sheet now, before its pixels are read.
          UpdateWindow(s);
          RECT client = {};
          GetClientRect(general.Window(), &client);
          page = SheetScreenPixel(general.Window(), client.right - 10, client.bottom - 10);
          GetClientRect(s, &client);
          background = SheetScreenPixel(s, 3, client.bottom - 3);
          // The display maps the window a little after it is shown.
          if (dark && (page != L_DARK_DIALOG_COLOUR || background != L_DARK_DIALOG_COLOUR) && driver.stepTicks < 60)
            return false;
          // A standard sheet has no known colour to wait for, so it simply gets 10 ticks to
          // appear.
          if (!dark && driver.stepTicks < 10) return false;
          marked = GetPropW(s, L"PropSheetDarkTheme") == reinterpret_cast<HANDLE>(1);
          {
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = label;
            item.cchTextMax = 64;
            // Index 1 is the second tab, made from template 202. The message is sent, so the label
            // is filled when the call returns.
            SendMessageW(reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMW, 1,
                         reinterpret_cast<LPARAM>(&item));
          }
          const HWND tab = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0));
          tabThemed = ThemedTabOf(tab) != nullptr;
          // A standard tab control's user data is not ours to change.
          if (!tabThemed) SetWindowLongPtrW(tab, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&stranger));
          return true;
        },
        [&]() {
          // The second tab clicked with the mouse (selected by message when
          // the click does not arrive).
          const HWND s = driver.sheet();
          const HWND tab = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0));
          // Checked before anything else, so that the step ends as soon as the switch has happened
          // and clicks no further. The second page may have no window yet, hence the test for one
          // before comparing.
          if (output.Window() && CurrentPage(s) == output.Window()) return true;
          // Clicks on ticks 1, 16, 31, 46 and so on, about every 450 ms.
          if (driver.stepTicks % 15 == 1) {
            RECT item = {};
            // The rectangle comes in client coordinates of the tab control, while SetCursorPos
            // wants screen coordinates, so the middle has to be converted.
            SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
            POINT at = {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
            ClientToScreen(tab, &at);
            SetForegroundWindow(s);
            SetCursorPos(at.x, at.y);
            // Zeroed, so the two events carry no movement and the click lands where the cursor was
            // just put.
            INPUT input[2] = {};
            input[0].type = input[1].type = INPUT_MOUSE;
            input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
            input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(2, input, sizeof(INPUT));
          }
          // After 60 ticks (1.8 s) the page is selected by message, so a desktop that swallows
          // mouse input does not fail the test.
          if (driver.stepTicks > 60) PostMessageW(s, PSM_SETCURSEL, 1, 0);
          return false;
        },
        [&]() {
          const HWND s = driver.sheet();
          const HWND tab = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0));
          // The start value of -2 cannot be a tab index, so it shows when no themed tab was found.
          if (const LThemedTab* themed = ThemedTabOf(tab)) selectedAfterSwitch = themed->selected;
          // Takes the decoy's address out again while the tab control still exists; the decoy is a
          // local and must not be reachable from it afterwards.
          if (!tabThemed) SetWindowLongPtrW(tab, GWLP_USERDATA, 0);
          PostMessageW(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
    };
    EXPECT_TRUE(sheet.Run(0, nullptr, L"Options")) << "dark " << dark;
    EXPECT_FALSE(driver.timedOut);
    EXPECT_EQ(RunningPropertySheet(), nullptr);
    EXPECT_EQ(marked, dark);
    // Holds in both directions: a dark sheet must call the hook at least once, a standard sheet
    // not at all.
    EXPECT_EQ(erases > 0, dark) << "hooks of a dark sheet run";
    EXPECT_STREQ(label, L"Output") << "a tab shows its page template's caption";
    if (dark) {
      EXPECT_EQ(page, L_DARK_DIALOG_COLOUR);
      EXPECT_EQ(background, L_DARK_DIALOG_COLOUR);
      EXPECT_TRUE(tabThemed);
      EXPECT_EQ(selectedAfterSwitch, 1) << "the painted tab follows the page";
    } else {
      EXPECT_NE(page, L_DARK_DIALOG_COLOUR);
      EXPECT_NE(background, L_DARK_DIALOG_COLOUR);
      EXPECT_FALSE(tabThemed);
      EXPECT_EQ(stranger.count, 7);
      EXPECT_EQ(stranger.selected, 5) << "a standard tab control is left alone";
    }
    // Both pages were visited and so exist when OK is pressed, and OK asks both, not just the one
    // in front.
    EXPECT_NE(log.find("g:ok"), std::string::npos) << log;
    EXPECT_NE(log.find("o:ok"), std::string::npos) << log;
  }
}

// First a Cancel command goes straight to the page and must change nothing, then a real Escape key
// must reach the sheet, which asks the page whether it may cancel.
TEST(TabbedSheet, EscapeInAPageGoesToTheSheetNotThePage) {
  const struct {
    const char* name;
    bool cancelAnswer;
    bool sheetEnds;
  } cases[] = {
      {"cancel allowed", true, true},
      {"cancel refused", false, false},
  };
  for (const auto& c : cases) {
    std::string log;
    LoggedSheetPage general(&log, "g");
    general.cancelAnswer = c.cancelAnswer;
    LThemedPropertySheet sheet;
    ASSERT_TRUE(sheet.AddPage(&general, 201));
    SheetDriver driver;
    driver.sheet = [&]() -> HWND { return general.Sheet(); };
    bool pageStayed = false;
    std::string logAfterCommand;
    bool stillOpen = false;
    driver.steps = {
        [&]() {
          // The page's own Cancel command does not end the page.
          SendMessageW(general.Window(), WM_COMMAND, IDCANCEL, 0);
          pageStayed = IsWindow(general.Window()) && IsWindowVisible(general.Sheet());
          // The command was sent, not posted, so anything it made the page log is already in here.
          logAfterCommand = log;
          SetForegroundWindow(general.Sheet());
          // With the focus on a control of the page, the key arrives inside the page first, which
          // is the path under test.
          SetFocus(GetDlgItem(general.Window(), 300));
          ktest::PressKey(VK_ESCAPE);
          return true;
        },
        [&]() {
          // Waits 450 ms for Escape to work. If the cancel was allowed, the sheet has ended, no
          // loop dispatches the timer for it any more and this step is never reached, so stillOpen
          // stays false.
          if (driver.stepTicks < 15) return false;
          stillOpen = true;  // the refused cancel left the sheet open
          PostMessageW(general.Sheet(), PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
    };
    // An allowed cancel ends the sheet with false. A refused one leaves it open until the second
    // step presses OK, which gives true.
    EXPECT_EQ(sheet.Run(0, nullptr, L"Options"), !c.sheetEnds) << c.name;
    EXPECT_FALSE(driver.timedOut) << c.name;
    EXPECT_TRUE(pageStayed) << c.name;
    EXPECT_EQ(logAfterCommand, "") << c.name;
    EXPECT_EQ(stillOpen, !c.sheetEnds) << c.name;
    // "g:cancel " is 9 characters long. Only the start is compared, because the refused case goes
    // on to log the OK as well.
    EXPECT_EQ(log.substr(0, 9), "g:cancel ") << c.name << ": " << log;
  }
}

// A page that calls EndModal must not vanish on its own; the call has to become a button press of
// the sheet. The exact log shows which button: "p:ok " for result 1 and "p:cancel " for 2 in a
// tabbed sheet, and no OK at all in a wizard, even with result 1.
TEST(TabbedSheet, APageEndsTheSheetThroughTheSheetsOwnButtons) {
  const struct {
    const char* name;
    bool wizard;
    INT_PTR result;
    bool runResult;
    const char* log;
  } cases[] = {
      {"tabbed page closes: the sheet cancels", false, 2, false, "p:cancel "},
      {"tabbed page ends with 1: the sheet applies", false, 1, true, "p:ok "},
      {"wizard page ends: the wizard cancels", true, 1, false, "w:active "},
  };
  for (const auto& c : cases) {
    std::string log;
    LoggedSheetPage tabbed(&log, "p");
    LoggedWizardPage wizardPage(&log, "w");
    // Both kinds of page are handled through their common base, so the driver and the step need
    // not know which one runs.
    LThemedSheetPage* page = c.wizard ? static_cast<LThemedSheetPage*>(&wizardPage) : &tabbed;
    SheetDriver driver;
    driver.sheet = [&]() -> HWND { return page->Sheet(); };
    driver.steps = {[&]() {
      page->EndModal(c.result);
      return true;
    }};
    bool ran = false;
    if (c.wizard) {
      LWizardPageList list;
      ASSERT_TRUE(AddWizardPageNoTitle(&list, &wizardPage));
      ran = RunWizard(nullptr, &list, 1, nullptr);
    } else {
      LThemedPropertySheet sheet;
      ASSERT_TRUE(sheet.AddPage(&tabbed, 201));
      ran = sheet.Run(0, nullptr, L"Options");
    }
    EXPECT_EQ(ran, c.runResult) << c.name;
    EXPECT_FALSE(driver.timedOut) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST(TabbedSheet, AFailedCheckOnAPageBehindBringsThatPageToTheFront) {
  std::string log;
  LoggedSheetPage first(&log, "a"), second(&log, "b"), third(&log, "c");
  HWND frontAfter = nullptr, thirdWindow = nullptr, balloon = nullptr, focus = nullptr, rateEdit = nullptr;
  bool balloonShown = false, balloonVisible = false;
  // The timeout is a shared setting, so the old value is kept and put back after the run for the
  // tests that follow.
  const UINT oldTimeout = SetBalloonTimeout(300);
  int checks = 0;
  // Collects its findings inside the refused check itself, which proves that the page is already
  // in front when the check answers and not merely some time later.
  third.onOK = [&]() {
    // A second call would accept, but the expected count of 1 makes a repeated check fail the
    // test.
    if (++checks > 1) return true;
    thirdWindow = third.Window();
    balloonShown = PropPageShowBalloonTip(&third, 302, L"Frame rate", L"Enter a rate from 1 to 120.");
    frontAfter = CurrentPage(third.Sheet());
    balloon = third.Balloon().tip;
    balloonVisible = balloon && IsWindowVisible(balloon);
    focus = GetFocus();
    rateEdit = GetDlgItem(third.Window(), 302);
    return false;
  };
  LThemedPropertySheet sheet;
  ASSERT_TRUE(sheet.AddPage(&first, 201));
  ASSERT_TRUE(sheet.AddPage(&second, 202));
  ASSERT_TRUE(sheet.AddPage(&third, 203));
  SheetDriver driver;
  driver.sheet = [&]() -> HWND { return first.Sheet(); };
  HWND frontAfterOk = nullptr;
  driver.steps = {
      [&]() {
        // The third page is made (visited), then the first is in front.
        SendMessageW(first.Sheet(), PSM_SETCURSEL, 2, 0);
        // Both messages are sent, so the third page has been made and the first is back in front
        // before the line below compares. If not, the step repeats both on the next tick.
        SendMessageW(first.Sheet(), PSM_SETCURSEL, 0, 0);
        return CurrentPage(first.Sheet()) == first.Window();
      },
      [&]() {
        if (driver.stepTicks < 5) return false;
        ClickSheetControl(first.Sheet(), GetDlgItem(first.Sheet(), IDOK));
        return true;
      },
      [&]() {
        // Until the check has run, the click on OK has not been handled, and the page in front
        // would say nothing yet.
        if (checks == 0) return false;
        frontAfterOk = CurrentPage(first.Sheet());
        PostMessageW(first.Sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return true;
      },
  };
  EXPECT_FALSE(sheet.Run(0, nullptr, L"Options")) << "the refused OK left the sheet open";
  EXPECT_FALSE(driver.timedOut);
  SetBalloonTimeout(oldTimeout);
  EXPECT_TRUE(balloonShown);
  EXPECT_TRUE(balloonVisible) << "the warning balloon is up on the page in front";
  EXPECT_NE(thirdWindow, nullptr);
  EXPECT_NE(rateEdit, nullptr);
  EXPECT_EQ(focus, rateEdit) << "the control took the focus";
  EXPECT_EQ(frontAfter, thirdWindow) << "in front before the check answered";
  EXPECT_EQ(frontAfterOk, thirdWindow);
  EXPECT_EQ(checks, 1);
  EXPECT_NE(log.find("c:ok"), std::string::npos) << log;
}

// The parent sits at 100,100 and is 400 x 300. A 200 x 100 sheet is centred at 100 + (400 - 200) /
// 2 = 200 and 100 + (300 - 100) / 2 = 200. In a direction where the sheet is larger than the
// parent it goes 10 pixels inside the parent's left or top edge instead, which gives 110.
TEST(TabbedSheet, CentreSheetOnItsParent) {
  const struct {
    const char* name;
    int width, height;
    POINT expected;
  } cases[] = {
      {"fits", 200, 100, {200, 200}},
      {"wider than the parent", 500, 100, {110, 200}},
      {"taller than the parent", 200, 400, {200, 110}},
  };
  for (const auto& c : cases) {
    const HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    const HWND sheetWindow = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, c.width, c.height, parent, nullptr,
                                             GetModuleHandleW(nullptr), nullptr);
    const HWND pageWindow = CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 10, 10, sheetWindow, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
    LThemedSheetPage page;
    // Attaches the page object to a window made here, so CentreSheet can find the sheet as the
    // page's parent without running one.
    page.SetWindow(pageWindow);
    page.CentreSheet();
    RECT placed = {};
    GetWindowRect(sheetWindow, &placed);
    EXPECT_EQ(placed.left, c.expected.x) << c.name;
    EXPECT_EQ(placed.top, c.expected.y) << c.name;
    EXPECT_EQ(placed.right - placed.left, c.width) << c.name << ": not resized";
    // Detached before the windows go, so the page object is not left holding a destroyed handle.
    page.SetWindow(nullptr);
    DestroyWindow(parent);
  }
}

// Calls the sheet callback as the system does just before it creates the sheet, with a template in
// memory that the callback may change in place. Both template formats are tried, as the font lies
// at a different place in each.
TEST(TabbedSheet, TheSheetTemplateGetsTheDialogFontSize) {
  const LDialogTemplateWriter::Font font = {11, 400, 0, 1, L"MS Shell Dlg 2"};
  for (const bool extended : {false, true}) {
    LDialogTemplateWriter writer(extended, DS_SETFONT | WS_POPUP, 0, 0, 0, 200, 100, nullptr, nullptr, L"Sheet", &font);
    writer.AddItem(WS_CHILD, 0, 0, 0, 10, 10, 1, L"Button", L"OK");
    std::vector<uint8_t> bytes = writer.Bytes();
    const size_t size = bytes.size();
    SheetCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(bytes.data()));
    size_t fontOffset = 0, itemsOffset = 0;
    ASSERT_TRUE(FindDialogTemplateFont(bytes.data(), bytes.size(), &fontOffset, &itemsOffset));
    // The size is a 16-bit number stored low byte first: bytes 9 and 0 read as 9 + (0 << 8) = 9.
    EXPECT_EQ(bytes[fontOffset] | (bytes[fontOffset + 1] << 8), GetDialogFontSize()) << extended;
    EXPECT_EQ(GetDialogTemplateSize(bytes.data(), bytes.size()), size) << "only the size changed";
  }
  // Without a font nothing is written.
  LDialogTemplateWriter plain(false, WS_POPUP, 0, 0, 0, 200, 100, nullptr, nullptr, L"Sheet", nullptr);
  std::vector<uint8_t> bytes = plain.Bytes();
  // A full copy, so the comparison covers every byte and not just the place where a font would be.
  const std::vector<uint8_t> before = bytes;
  SheetCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(bytes.data()));
  EXPECT_EQ(bytes, before);
}

// ---------------------------------------------------------------------------
// Task pages.

class CountingTask : public LTaskPropertyPage {
 public:
  // 400 and 401 are the two text lines and 402 is the progress bar. The 0 stands where a third
  // line's id would be, so this page has no level 2.
  CountingTask() : LTaskPropertyPage(400, 401, 0, 402) {}
  bool running = false;
  bool sawCancel = false;
  bool marqueeOn = false, marqueeOff = false;
  int runs = 0;
  void RunTask() override {
    ++runs;
    running = true;
    SetText(L"Counting", 0);
    // Level 2 has no control on this page. The text must be dropped and not end up in one of the
    // other two lines.
    SetText(L"ignored", 2);
    // Chosen to tell truncating from rounding: 0.509 x 100 = 50.9 must show as 50, where rounding
    // would give 51.
    SetProgress(0.509);
    BeginIndeterminate();
    // The style is read straight after each call, so both the switching on and the switching off
    // are seen.
    marqueeOn = GetWindowLongPtrW(GetDlgItem(Window(), 402), GWL_STYLE) & PBS_MARQUEE;
    EndIndeterminate();
    marqueeOff = !(GetWindowLongPtrW(GetDlgItem(Window(), 402), GWL_STYLE) & PBS_MARQUEE);
    // Pauses through Wait, so the driver's steps and the click on Back are handled while the task
    // is running. The 500 rounds of 10 ms end it after about 5 s even if no cancel comes, well
    // within the driver's deadline.
    for (int i = 0; i < 500 && !IsCancelled(); ++i) Wait(10);
    sawCancel = IsCancelled();
    running = false;
  }
};

TEST(TaskPage, BackWhileTheTaskRunsCancelsIt) {
  std::string log;
  LoggedWizardPage first(&log, "a");
  CountingTask task;
  LWizardPageList list;
  ASSERT_TRUE(AddWizardPageSized(&first, &list, L"One", L"", 220, 100));
  ASSERT_TRUE(AddWizardPageFromResource(&task, &list, MAKEINTRESOURCEW(210), L"Two", L""));
  SheetDriver driver;
  driver.sheet = [&]() -> HWND { return first.Sheet(); };
  wchar_t status[64] = {}, detail[64] = {};
  LRESULT position = -1;
  bool backToFirst = false;
  driver.steps = {
      [&]() {
        if (CurrentPage(first.Sheet()) != first.Window()) return false;
        // Posted, so this step has returned before the task page comes up and its task starts.
        PostMessageW(first.Sheet(), PSM_PRESSBUTTON, PSBTN_NEXT, 0);
        return true;
      },
      [&]() {
        // The running flag is set before the texts and the progress, so a few more ticks are
        // allowed before the controls are read.
        if (!task.running || driver.stepTicks < 5) return false;
        GetDlgItemTextW(task.Window(), 400, status, 64);
        GetDlgItemTextW(task.Window(), 401, detail, 64);
        position = SendDlgItemMessageW(task.Window(), 402, PBM_GETPOS, 0, 0);
        ClickSheetControl(first.Sheet(), GetDlgItem(first.Sheet(), L_WIZARD_BACK_ID));
        return true;
      },
      [&]() {
        // Waits for both: the task has to have returned from its loop and the sheet has to have
        // moved back to the first page.
        if (task.running || CurrentPage(first.Sheet()) != first.Window()) return false;
        backToFirst = true;
        PostMessageW(first.Sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return true;
      },
  };
  EXPECT_FALSE(RunWizard(nullptr, &list, 2, nullptr));
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(task.runs, 1);
  EXPECT_TRUE(task.sawCancel) << "the task saw the page lose activation";
  EXPECT_TRUE(backToFirst);
  EXPECT_STREQ(status, L"Counting");
  EXPECT_STREQ(detail, L"") << "no third line: level 2 is dropped";
  EXPECT_EQ(position, 50) << "fraction x 100, truncated";
  EXPECT_TRUE(task.marqueeOn);
  EXPECT_TRUE(task.marqueeOff);
}

// The state last asked of a progress bar (the system's bar of this test
// program may not keep it, so the request itself is watched).
WNDPROC g_barProc = nullptr;
// A global, because a window procedure has no room for user data. The task clears it before use,
// so a value from an earlier run cannot pass for a new one.
WPARAM g_sheetBarState = 0;
LRESULT CALLBACK WatchBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PBM_SETSTATE) g_sheetBarState = wParam;
  // Everything is handed on to the bar's own procedure, so the bar works as usual while it is
  // watched.
  return CallWindowProcW(g_barProc, window, message, wParam, lParam);
}

class FailingTask : public LTaskPropertyPage {
 public:
  FailingTask() : LTaskPropertyPage(400, 401, 0, 402) {}
  bool done = false;
  void RunTask() override {
    const HWND bar = GetDlgItem(Window(), 402);
    g_sheetBarState = 0;
    g_barProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchBar)));
    ReportError(L"The disk is full.");
    // The bar gets its own procedure back as soon as the error has been reported, so the watching
    // ends with the task.
    SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_barProc));
    // Reached only after ReportError has returned, that is after the error box was closed. The
    // driver waits for this before it cancels the wizard.
    done = true;
  }
};

// A search that finds nothing leaves this as it was, so it must be set to null before every
// search.
HWND g_foundBox = nullptr;
BOOL CALLBACK FindErrorBox(HWND window, LPARAM) {
  wchar_t title[32] = {};
  GetWindowTextW(window, title, 32);
  // Hidden windows are passed over. A title too long for the buffer is cut short and cannot match
  // either.
  if (IsWindowVisible(window) && wcscmp(title, L"Error") == 0) {
    g_foundBox = window;
    return FALSE;
  }
  return TRUE;
}

TEST(TaskPage, AnErrorMarksTheBarThenShowsTheErrorBoxOnThePage) {
  FailingTask task;
  LWizardPageList list;
  ASSERT_TRUE(AddWizardPageFromResource(&task, &list, MAKEINTRESOURCEW(210), L"Work", L""));
  SheetDriver driver;
  driver.sheet = [&]() -> HWND { return task.Sheet(); };
  LRESULT barState = -1;
  HWND boxOwner = nullptr;
  bool boxSeen = false;
  driver.steps = {
      [&]() {
        g_foundBox = nullptr;
        // The box runs its own message loop on this thread, which also dispatches the driver's
        // timer. That is how this step can run, and find the box among the thread's windows, while
        // the task is still inside ReportError.
        EnumThreadWindows(GetCurrentThreadId(), &FindErrorBox, 0);
        if (!g_foundBox) return false;
        boxSeen = true;
        // Taken while the box is still open, which shows that the bar was marked before the box
        // appeared and not after it was closed.
        barState = LRESULT(g_sheetBarState);
        boxOwner = GetWindow(g_foundBox, GW_OWNER);
        SetForegroundWindow(g_foundBox);
        ktest::PressKey(VK_RETURN);
        return true;
      },
      [&]() {
        g_foundBox = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &FindErrorBox, 0);
        // If the Return key did not reach the box within 30 ticks, it is closed by its OK command,
        // so that the task can go on.
        if (g_foundBox && driver.stepTicks > 30) PostMessageW(g_foundBox, WM_COMMAND, IDOK, 0);
        if (!task.done) return false;
        PostMessageW(task.Sheet(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return true;
      },
  };
  EXPECT_FALSE(RunWizard(nullptr, &list, 1, nullptr));
  EXPECT_FALSE(driver.timedOut);
  EXPECT_TRUE(boxSeen);
  EXPECT_EQ(barState, PBST_ERROR) << "the bar shows the error while the box is up";
  EXPECT_NE(boxOwner, nullptr) << "the box belongs to the wizard";
  EXPECT_TRUE(task.done);
}

}  // namespace

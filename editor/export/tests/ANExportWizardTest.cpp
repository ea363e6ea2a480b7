// The export wizard as a user meets it: real windows under the display,
// clicks and keys through the system's input queue, from a second thread
// while the wizard runs on the test's thread.
#include "ANExportWizard.h"
#include "KMouseInput.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

#include "ANExportPresets.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "KInputSettler.h"
#include "KTestSupport.h"
#include "gen/LPath.h"
#include "ui/window/LPropertySheet.h"

namespace {

std::wstring WizardWindowText(HWND window) {
  wchar_t text[260] = {};
  GetWindowTextW(window, text, 260);
  return text;
}

// The driver waits for what it expects instead of a fixed time: for a
// window or a state up to a minute, and for each press until the dialogs'
// thread has handled it (the settler ktest::RunDriven makes).
using ktest::WaitUntil;

// The first visible descendant that matches.
HWND FindChild(HWND root, const std::function<bool(HWND)>& match) {
  struct Search {
    const std::function<bool(HWND)>* match;
    HWND found = nullptr;
  } search{&match};
  EnumChildWindows(
      root,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(child) && (*s->match)(child)) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ChildWithId(HWND root, int id) {
  return FindChild(root, [id](HWND c) { return GetDlgCtrlID(c) == id; });
}

HWND ButtonStartingWith(HWND root, const std::wstring& start) {
  return FindChild(root, [&](HWND c) {
    wchar_t name[32] = {};
    GetClassNameW(c, name, 32);
    return _wcsicmp(name, L"Button") == 0 && WizardWindowText(c).compare(0, start.size(), start) == 0;
  });
}

void ClickWizardControl(HWND control) {
  RECT r = {};
  if (!GetWindowRect(control, &r)) return;  // a window that is gone takes no click
  ktest::SettleInput([&] { ktest::ClickControl(control); });
}

void PressWizardKey(WORD vk) {
  ktest::SettleInput([&] { ktest::PressKey(vk); });
}

// Clicks into an edit, clears it with keys and types the text.
void TypeIntoWizardEdit(HWND edit, const wchar_t* text) {
  ClickWizardControl(edit);
  PressWizardKey(VK_END);
  for (int n = static_cast<int>(WizardWindowText(edit).size()); n > 0; --n) PressWizardKey(VK_BACK);
  for (const wchar_t* c = text; *c; ++c) {
    ktest::SettleInput([&] {
      INPUT input[2] = {};
      input[0].type = input[1].type = INPUT_KEYBOARD;
      input[0].ki.wScan = input[1].ki.wScan = *c;
      input[0].ki.dwFlags = KEYEVENTF_UNICODE;
      input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
      SendInput(2, input, sizeof(INPUT));
    });
  }
}

// The control as the screen shows it holds both dark ink (its text) and
// light paper.
bool HasInkAndPaper(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  int ink = 0, paper = 0;
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      const COLORREF c = GetPixel(memory, x, y);
      const int level = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
      if (level < 80) ++ink;
      if (level > 200) ++paper;
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ink > 0 && paper > ink;
}

// Waits for a shown window of the title and brings it to the front; null
// when none came.
// A balloon tip of the window's thread is shown (a refused value).
bool WizardBalloonShown(HWND window) {
  bool found = false;
  EnumThreadWindows(
      GetWindowThreadProcessId(window, nullptr),
      [](HWND w, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(w) && (GetWindowLongW(w, GWL_STYLE) & TTS_BALLOON))
          *reinterpret_cast<bool*>(param) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND WaitForTopWindow(const wchar_t* title) {
  HWND window = nullptr;
  WaitUntil([&] { return (window = FindWindowW(nullptr, title)) != nullptr && IsWindowVisible(window); });
  if (!window || !IsWindowVisible(window)) return nullptr;
  SetForegroundWindow(window);
  WaitUntil([&] { return GetForegroundWindow() == window; });
  return window;
}

// Runs the wizard of a type on this thread and the steps on a second one
// (given the wizard's window). The steps answer whether they end the wizard:
// then it is waited for, else (or when it stays) it is cancelled. Answers
// RunExportWizard's result.
bool RunWizardWith(ANExportSettings* settings, int type, ANExportWizardCaller* caller,
                   const std::function<bool(HWND)>& steps, bool* shown) {
  *shown = false;
  const DWORD thread = GetCurrentThreadId();
  ANExportWizardResult result;
  bool finished = false;
  ktest::RunDriven([&] { finished = RunExportWizard(nullptr, caller, nullptr, &result, settings, type, 65000); }, [&] {
    HWND wizard = WaitForTopWindow(L"Export Video");
    if (!wizard) {
      // Whatever the wizard shows instead is closed, so that the test ends.
      EnumThreadWindows(
          thread,
          [](HWND window, LPARAM) -> BOOL {
            if (IsWindowVisible(window)) PostMessageW(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            return TRUE;
          },
          0);
      return;
    }
    *shown = true;
    if (steps(wizard)) {
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(wizard); })) << "the wizard stayed open";
    }
    if (IsWindow(wizard)) PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  });
  EXPECT_EQ(result.finished, finished);
  return finished;
}

// Answers the question box of that title with the button of that caption.
bool Answer(const wchar_t* title, const wchar_t* button) {
  HWND box = WaitForTopWindow(title);
  if (!box) return false;
  HWND choice = ButtonStartingWith(box, button);
  if (!choice) return false;
  ClickWizardControl(choice);
  return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
}

class CountingCaller : public ANExportWizardCaller {
 public:
  void FirstOperation() override { told = true; }
  bool CompositionSize(int* width, int* height) override {
    *width = 1000;
    *height = 500;
    return true;
  }
  bool told = false;
};

// The full wizard: command links lead on, Back returns to the page before,
// the image-sequence page asks before writing into a folder that holds
// files and "Create" ends the wizard.
TEST(ExportWizard, FullWizardToAnImageSequence) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"frames");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\old 0001.png", "x"));

  ANExportSettings settings;
  settings.type = AN_EXPORT_VIDEO_FILE;
  wcscpy(settings.imageSequencePath, dir.File(L"other").c_str());
  CountingCaller caller;
  std::wstring firstPage, secondPage, afterBack, nextText, detected;
  bool keptAfterCancel = false, asked = false, askedAgain = false;
  bool shown = false;
  const bool finished = RunWizardWith(
      &settings, AN_EXPORT_WIZARD, &caller,
      [&](HWND wizard) {
        HWND file = nullptr;
        WaitUntil([&] { return (file = ButtonStartingWith(wizard, L"File")) != nullptr; });
        if (!file) return false;
        firstPage = WizardWindowText(file);
        ClickWizardControl(file);
        HWND video = nullptr;
        WaitUntil([&] { return (video = ButtonStartingWith(wizard, L"Video File...")) != nullptr; });
        if (video) secondPage = WizardWindowText(video);
        ClickWizardControl(ChildWithId(wizard, L_WIZARD_BACK_ID));
        WaitUntil([&] { return (file = ButtonStartingWith(wizard, L"File")) != nullptr; });
        if (file) afterBack = WizardWindowText(file);
        ClickWizardControl(file);
        HWND images = nullptr;
        WaitUntil([&] { return (images = ButtonStartingWith(wizard, L"Image Sequence...")) != nullptr; });
        ClickWizardControl(images);
        HWND edit = nullptr;
        WaitUntil([&] { return (edit = ChildWithId(wizard, AN_SEQ_FOLDER)) != nullptr; });
        if (!edit) return false;
        ClickWizardControl(ChildWithId(wizard, AN_SEQ_DETECT));
        detected = WizardWindowText(ChildWithId(wizard, AN_SEQ_RESOLUTION));
        HWND next = ChildWithId(wizard, L_WIZARD_NEXT_ID);
        nextText = WizardWindowText(next);
        TypeIntoWizardEdit(edit, folder.c_str());
        ClickWizardControl(next);
        asked = Answer(L"Kestrova Animation Software", L"Cancel");
        keptAfterCancel = IsWindow(wizard) && IsWindowVisible(wizard);
        ClickWizardControl(next);
        askedAgain = Answer(L"Kestrova Animation Software", L"Continue");
        return true;
      },
      &shown);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(caller.told);
  EXPECT_EQ(firstPage.substr(0, 4), L"File");
  EXPECT_NE(firstPage.find(L"Export to a file on your computer"), std::wstring::npos);
  EXPECT_EQ(secondPage.substr(0, 13), L"Video File...");
  EXPECT_EQ(afterBack, firstPage);
  EXPECT_EQ(nextText, L"Create");
  EXPECT_EQ(detected, L"1000 x 500");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(keptAfterCancel);
  EXPECT_TRUE(askedAgain);
  EXPECT_TRUE(finished);
  EXPECT_EQ(settings.type, AN_EXPORT_IMAGE_SEQUENCE);
  EXPECT_EQ(std::wstring(settings.imageSequencePath), folder);
  EXPECT_TRUE(settings.folderExisted);
  EXPECT_EQ(settings.imageWidth, 1000);
  EXPECT_EQ(settings.imageHeight, 500);
}

// The save-location page: the name offered beside an existing file, the
// status line for an existing and for a locked file, and the questions of
// Create.
TEST(ExportWizard, SaveLocationStatusAndQuestions) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"clip.mp4"), "x"));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"open.mp4"), "x"));
  HANDLE held = CreateFileW(dir.File(L"open.mp4").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // As at the program's start: the preset catalogues the page reads.
  ASSERT_TRUE(WriteAllPresetCatalogues());
  ANExportSettings settings;
  wcscpy(settings.computerPath, dir.File(L"clip.mp4").c_str());
  wcscpy(settings.computerPreset, L"720p");
  struct Seen {
    std::wstring offered, status;
    bool overwriteShown = false;
  };
  Seen existing, locked;
  bool inUseMessage = false, overwriteAsked = false, keptOpen = false, askedWithBox = true;
  bool shown = false;
  RunWizardWith(
      &settings, AN_EXPORT_VIDEO_FILE, nullptr,
      [&](HWND wizard) {
        HWND name = nullptr;
        WaitUntil([&] { return (name = ChildWithId(wizard, AN_SAVE_NAME)) != nullptr; });
        if (!name) return false;
        HWND panel = GetParent(name);
        auto look = [&](Seen* seen) {
          seen->offered = WizardWindowText(name);
          HWND status = GetDlgItem(panel, AN_SAVE_STATUS);
          seen->status = IsWindowVisible(status) ? WizardWindowText(status) : L"";
          seen->overwriteShown = IsWindowVisible(GetDlgItem(panel, AN_SAVE_OVERWRITE)) != FALSE;
        };
        const std::wstring offered = WizardWindowText(name);
        TypeIntoWizardEdit(name, L"clip");
        look(&existing);
        existing.offered = offered;
        TypeIntoWizardEdit(name, L"open");
        look(&locked);
        HWND next = ChildWithId(wizard, L_WIZARD_NEXT_ID);
        ClickWizardControl(next);
        inUseMessage = Answer(L"Kestrova", L"OK");
        TypeIntoWizardEdit(name, L"clip");
        ClickWizardControl(next);
        overwriteAsked = Answer(L"Kestrova", L"Cancel");
        keptOpen = IsWindow(wizard) && IsWindowVisible(wizard);
        // With "Overwrite the file" ticked, Create asks no more.
        ClickWizardControl(GetDlgItem(panel, AN_SAVE_OVERWRITE));
        ClickWizardControl(next);
        // The click has been handled: a question would be open now.
        askedWithBox = FindWindowW(nullptr, L"Kestrova") != nullptr;
        // Whatever the encoder settings page answers is closed.
        if (HWND box = FindWindowW(nullptr, L"Encoder Settings")) PostMessageW(box, WM_CLOSE, 0, 0);
        return false;
      },
      &shown);
  CloseHandle(held);
  ASSERT_TRUE(shown);
  EXPECT_EQ(existing.offered, L"clip 1");
  EXPECT_EQ(existing.status, L"File already exists: clip.mp4");
  EXPECT_TRUE(existing.overwriteShown);
  EXPECT_EQ(locked.status, L"File is in use, unable to export: open.mp4");
  EXPECT_FALSE(locked.overwriteShown);
  EXPECT_TRUE(inUseMessage);
  EXPECT_TRUE(overwriteAsked);
  EXPECT_TRUE(keptOpen);
  EXPECT_FALSE(askedWithBox);
  // The existing files are untouched.
  std::string bytes;
  EXPECT_TRUE(ktest::ReadFileBytes(dir.File(L"clip.mp4"), &bytes));
  EXPECT_EQ(bytes, "x");
}

bool WizardComboDropped(HWND combo) { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }

bool HasFocus(HWND control) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetWindowThreadProcessId(control, nullptr), &info) && info.hwndFocus == control;
}

// Chooses the entry of that text in a closed drop-down list with the
// keyboard (Home, then Down), as a user steps through it; the keys have
// been handled when it returns. A list that has the focus already takes the
// keys without a click (a second click on it at once would be a double
// click).
void ChooseListEntry(HWND combo, const wchar_t* text) {
  const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text));
  if (index == CB_ERR) return;
  if (!HasFocus(combo)) {
    ClickWizardControl(combo);
    WaitUntil([&] { return WizardComboDropped(combo); });
    PressWizardKey(VK_ESCAPE);  // the click opened the list: closed, the focus stays
    WaitUntil([&] { return !WizardComboDropped(combo); });
  }
  PressWizardKey(VK_HOME);
  for (LRESULT i = 0; i < index; ++i) PressWizardKey(VK_DOWN);
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(combo, CB_GETCURSEL, 0, 0) == index; })) << "not chosen: " << text;
}

// The file name box as it is shown: where its first character stands in the
// box (negative when the box is scrolled past the name's start).
int FirstCharacterX(HWND box) {
  const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, 0, 0);
  return at == -1 ? -1000 : static_cast<short>(LOWORD(at));
}

// The file name box: the offered name is shown from its start; a change of
// format moves only the offered name to a free one, while a name the user
// typed stays as typed (the status line says the file exists).
TEST(ExportWizard, SaveLocationNameShownFromItsStartAndTypedNameKept) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"first.gif"), "x"));
  ASSERT_TRUE(WriteAllPresetCatalogues());
  ANExportSettings settings;
  wcscpy(settings.computerPath, dir.File(L"first.mp4").c_str());
  wcscpy(settings.computerPreset, L"720p");
  std::wstring offered, offeredAsGif, typedAsMp4, typedAsGif, status;
  int firstX = -1000;
  bool shown = false;
  RunWizardWith(
      &settings, AN_EXPORT_VIDEO_FILE, nullptr,
      [&](HWND wizard) {
        HWND name = nullptr;
        WaitUntil([&] { return (name = ChildWithId(wizard, AN_SAVE_NAME)) != nullptr; });
        HWND format = ChildWithId(wizard, AN_ENC_FORMAT);
        if (!name || !format) return false;
        WaitUntil([&] { return WizardWindowText(name) == L"first"; });
        offered = WizardWindowText(name);
        firstX = FirstCharacterX(name);
        // The offered name beside an existing first.gif.
        ChooseListEntry(format, L".gif");
        WaitUntil([&] { return WizardWindowText(name) != L"first"; });
        offeredAsGif = WizardWindowText(name);
        // A typed name survives format changes.
        ChooseListEntry(format, L".mp4");
        TypeIntoWizardEdit(name, L"first");
        ChooseListEntry(format, L".gif");
        typedAsGif = WizardWindowText(name);
        HWND panel = GetParent(name);
        HWND line = GetDlgItem(panel, AN_SAVE_STATUS);
        status = IsWindowVisible(line) ? WizardWindowText(line) : L"";
        ChooseListEntry(format, L".mp4");
        typedAsMp4 = WizardWindowText(name);
        return false;
      },
      &shown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(offered, L"first");
  EXPECT_GE(firstX, 0) << "the name box is scrolled past the name's start";
  EXPECT_LT(firstX, 10);
  EXPECT_EQ(offeredAsGif, L"first 1");
  EXPECT_EQ(typedAsGif, L"first");
  EXPECT_EQ(status, L"File already exists: first.gif");
  EXPECT_EQ(typedAsMp4, L"first");
}

// The custom size dialog: the kept ratio follows typed widths, a width
// above 1920 is refused with a balloon, an accepted size comes back.
TEST(ExportWizard, CustomResolutionKeepsTheRatioAndRefusesLargeSizes) {
  CustomResolutionDialog dialog(1280, 720, true);
  std::wstring followedHeight, refusedHeight;
  bool balloon = false, keptOpen = false, accepted = false;
  ktest::RunDriven([&] { accepted = dialog.Run(nullptr); }, [&] {
    HWND window = WaitForTopWindow(L"Custom Resolution");
    if (!window) return;
    HWND width = GetDlgItem(window, AN_RES_WIDTH);
    TypeIntoWizardEdit(width, L"640");
    followedHeight = WizardWindowText(GetDlgItem(window, AN_RES_HEIGHT));
    TypeIntoWizardEdit(width, L"2560");
    refusedHeight = WizardWindowText(GetDlgItem(window, AN_RES_HEIGHT));
    PressWizardKey(VK_RETURN);
    WaitUntil([&] { return !IsWindow(window) || WizardBalloonShown(window); });
    keptOpen = IsWindow(window) && IsWindowVisible(window);
    balloon = WizardBalloonShown(window);
    TypeIntoWizardEdit(width, L"1920");
    PressWizardKey(VK_RETURN);
    if (!WaitUntil([&] { return !IsWindow(window); })) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(followedHeight, L"360");
  EXPECT_EQ(refusedHeight, L"1440");
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(balloon);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(dialog.Width(), 1920);
  EXPECT_EQ(dialog.Height(), 1080);
}

// Leaving backwards through two choice pages: each Back pops one page of
// the history; the data-disc choice of the DVD family gives type 1 and the
// disc settings page with its burner list.
TEST(ExportWizard, BackPopsTheHistoryPageByPage) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  ANExportSettings settings;
  std::wstring discPage, afterFirstBack, afterSecondBack;
  bool discPageShown = false, linksPainted = false;
  bool shown = false;
  const bool finished = RunWizardWith(
      &settings, AN_EXPORT_WIZARD, nullptr,
      [&](HWND wizard) {
        HWND disc = nullptr;
        WaitUntil([&] { return (disc = ButtonStartingWith(wizard, L"Disc")) != nullptr; });
        if (!disc) return false;
        linksPainted = WaitUntil([&] { return HasInkAndPaper(disc); });
        ClickWizardControl(disc);
        HWND data = nullptr;
        WaitUntil([&] { return (data = ButtonStartingWith(wizard, L"Data Disc")) != nullptr; });
        if (!data) return false;
        discPage = WizardWindowText(data);
        ClickWizardControl(data);
        // The disc settings page: its burner list ends with "Image File".
        HWND burners = nullptr;
        WaitUntil([&] { return (burners = ChildWithId(wizard, AN_DISC_BURNER)) != nullptr && IsWindowVisible(burners); });
        if (burners) {
          const LRESULT count = SendMessageW(burners, CB_GETCOUNT, 0, 0);
          wchar_t last[64] = {};
          if (count > 0 && SendMessageW(burners, CB_GETLBTEXTLEN, count - 1, 0) < 64)
            SendMessageW(burners, CB_GETLBTEXT, count - 1, LPARAM(last));
          discPageShown = std::wstring(last) == L"Image File" && IsWindowVisible(wizard);
        }
        ClickWizardControl(ChildWithId(wizard, L_WIZARD_BACK_ID));
        HWND movie = nullptr;
        WaitUntil([&] { return (movie = ButtonStartingWith(wizard, L"Movie Disc")) != nullptr; });
        if (movie) afterFirstBack = WizardWindowText(movie);
        ClickWizardControl(ChildWithId(wizard, L_WIZARD_BACK_ID));
        HWND file = nullptr;
        WaitUntil([&] { return (file = ButtonStartingWith(wizard, L"File")) != nullptr; });
        if (file) afterSecondBack = WizardWindowText(file);
        return false;
      },
      &shown);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(linksPainted);
  EXPECT_EQ(discPage, L"Data Disc - A data disc just contains a video file");
  EXPECT_TRUE(discPageShown);
  EXPECT_EQ(afterFirstBack, L"Movie Disc - A movie disc is playable in standalone DVD");
  EXPECT_EQ(afterSecondBack, L"File - Export to a file on your computer");
  EXPECT_EQ(settings.type, AN_EXPORT_DVD_DATA);
  EXPECT_FALSE(finished);
}

// The disc page as wide as the wizard makes it puts the burner beside the
// name; made narrower than 270 dialog units it stacks the burner under the
// name and moves the rows below down; widened again they share a line.
TEST(ExportWizard, DiscPageStacksNameAndBurnerWhenNarrow) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  ANExportSettings settings;
  struct Rows {
    RECT name, burner, folder;
  };
  auto rowsOf = [](HWND page) {
    Rows r = {};
    GetWindowRect(GetDlgItem(page, AN_DISC_NAME), &r.name);
    GetWindowRect(GetDlgItem(page, AN_DISC_BURNER), &r.burner);
    GetWindowRect(GetDlgItem(page, AN_DISC_FOLDER_LABEL), &r.folder);
    return r;
  };
  Rows wide = {}, narrow = {}, again = {};
  bool shown = false, stacked = false, sideBySide = false;
  RunWizardWith(
      &settings, AN_EXPORT_DVD_MOVIE, nullptr,
      [&](HWND wizard) {
        HWND name = nullptr;
        WaitUntil([&] { return (name = ChildWithId(wizard, AN_DISC_NAME)) != nullptr && IsWindowVisible(name); });
        if (!name) return false;
        const HWND page = GetParent(name);
        wide = rowsOf(page);
        RECT client = {};
        GetClientRect(page, &client);
        RECT units = {0, 0, AN_DISC_PAGE_NARROW_DLU - 20, 0};
        MapDialogRect(page, &units);
        SetWindowPos(page, nullptr, 0, 0, units.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        stacked = WaitUntil([&] {
          narrow = rowsOf(page);
          return narrow.burner.top >= narrow.name.bottom;
        });
        SetWindowPos(page, nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        sideBySide = WaitUntil([&] {
          again = rowsOf(page);
          return again.burner.top == again.name.top;
        });
        return false;
      },
      &shown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(wide.burner.top, wide.name.top);
  EXPECT_GT(wide.burner.left, wide.name.right);
  EXPECT_TRUE(stacked);
  EXPECT_GE(narrow.folder.top, narrow.burner.bottom);
  EXPECT_GT(narrow.folder.top, wide.folder.top);
  EXPECT_LT(narrow.burner.left, wide.burner.left);
  EXPECT_TRUE(sideBySide);
  EXPECT_EQ(again.folder.top, wide.folder.top);
}

// An image sequence into a folder whose parent is gone: the question offers
// the Videos folder, which then holds the sequence's folder.
TEST(ExportWizard, ImageSequenceOffersTheVideosFolderForAMissingParent) {
  ktest::PrivateUserHive hive(L"ExportWizardTest");
  ASSERT_TRUE(hive.IsActive());
  wchar_t videos[260] = {};
  ASSERT_TRUE(GetVideosFolder(videos));
  const std::wstring target = std::wstring(videos) + L"\\wizard check frames";
  RemoveDirectoryW(target.c_str());
  ANExportSettings settings;
  wcscpy(settings.imageSequencePath, L"C:\\no such parent here\\wizard check frames");
  std::wstring offered;
  bool asked = false, shown = false;
  const bool finished = RunWizardWith(
      &settings, AN_EXPORT_IMAGE_SEQUENCE, nullptr,
      [&](HWND wizard) {
        HWND edit = nullptr;
        WaitUntil([&] { return (edit = ChildWithId(wizard, AN_SEQ_FOLDER)) != nullptr; });
        if (!edit) return false;
        WaitUntil([&] { return !WizardWindowText(edit).empty(); });
        offered = WizardWindowText(edit);
        ClickWizardControl(ChildWithId(wizard, L_WIZARD_NEXT_ID));
        asked = Answer(L"Export File Settings", videos);
        return true;
      },
      &shown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(offered, L"C:\\no such parent here\\wizard check frames");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(finished);
  EXPECT_EQ(std::wstring(settings.imageSequencePath), target);
  EXPECT_FALSE(settings.folderExisted);
  EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveDirectoryW(target.c_str());
}

// The custom frame rate: a rate above 144 is refused at the field, an
// output that needs a constant rate keeps the box ticked and greyed.
TEST(ExportWizard, CustomFrameRateRefusesAbove144) {
  CustomFrameRateDialog dialog(25.0, true);
  std::wstring initial;
  bool keptOpen = false, boxLocked = false, accepted = false;
  ktest::RunDriven([&] { accepted = dialog.Run(nullptr); }, [&] {
    HWND window = WaitForTopWindow(L"Custom Frame Rate");
    if (!window) return;
    HWND rate = GetDlgItem(window, AN_RATE_VALUE);
    initial = WizardWindowText(rate);
    HWND box = GetDlgItem(window, AN_RATE_CONSTANT);
    boxLocked = !IsWindowEnabled(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    TypeIntoWizardEdit(rate, L"200");
    PressWizardKey(VK_RETURN);
    WaitUntil([&] { return !IsWindow(window) || WizardBalloonShown(window); });
    keptOpen = IsWindow(window) && IsWindowVisible(window);
    TypeIntoWizardEdit(rate, L"23.976");
    PressWizardKey(VK_RETURN);
    if (!WaitUntil([&] { return !IsWindow(window); })) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(initial, L"25.000");
  EXPECT_TRUE(boxLocked);
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(accepted);
  EXPECT_DOUBLE_EQ(dialog.FrameRate(), 23.976);
  EXPECT_TRUE(dialog.Constant());
}

}  // namespace

namespace {

// The DVD bit-rate dialog as a user meets it: the bit-rate fields stay off
// while the rate is fitted automatically; set by hand, the typed maximum is
// held to 9,000 and the average to the maximum.
TEST(ExportWizard, DvdBitrateDialogLimitsTypedRates) {
  struct Case {
    const wchar_t *average, *maximum;
    int32_t keptAverage, keptMaximum;
  };
  const Case cases[] = {{L"8000", L"12000", 8000, 9000}, {L"8000", L"3000", 3000, 3000}};
  for (const Case& c : cases) {
    ANDvdBitrates start;
    start.audioKbps = 192;
    DvdBitrateDialog dialog(start);
    bool offWhileAutomatic = false, accepted = false;
    ktest::RunDriven([&] { accepted = dialog.Run(nullptr); }, [&] {
      HWND window = WaitForTopWindow(L"DVD Bitrate Settings");
      if (!window) return;
      offWhileAutomatic = !IsWindowEnabled(GetDlgItem(window, AN_DVD_RATE_AVERAGE)) &&
                          !IsWindowEnabled(GetDlgItem(window, AN_DVD_RATE_MAXIMUM));
      ClickWizardControl(GetDlgItem(window, AN_DVD_RATE_MANUAL));
      WaitUntil([&] { return IsWindowEnabled(GetDlgItem(window, AN_DVD_RATE_AVERAGE)) != FALSE; });
      TypeIntoWizardEdit(FindWindowExW(GetDlgItem(window, AN_DVD_RATE_AVERAGE), nullptr, L"Edit", nullptr), c.average);
      TypeIntoWizardEdit(FindWindowExW(GetDlgItem(window, AN_DVD_RATE_MAXIMUM), nullptr, L"Edit", nullptr), c.maximum);
      ClickWizardControl(GetDlgItem(window, IDOK));
      if (!WaitUntil([&] { return !IsWindow(window); })) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_TRUE(offWhileAutomatic);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(dialog.Rates().automatic);
    EXPECT_EQ(dialog.Rates().averageKbps, c.keptAverage);
    EXPECT_EQ(dialog.Rates().maximumKbps, c.keptMaximum);
    EXPECT_EQ(dialog.Rates().audioKbps, 192);  // the stored sound rate is the one selected
  }
}

}  // namespace

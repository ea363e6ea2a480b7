#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "KTestSupport.h"
#include "gen/LStringArray.h"
#include "product/LUsageStats.h"
#include "ui/LFileChoosers.h"

namespace {

// The result is a 1-based filter position, and 1 is also the answer when nothing matches. For
// "jpg" both "*.bmp;*.jpg;*.png" (17 characters) and "*.jpg;*.jpeg" (12) match, so the shorter one
// gives 2.
TEST(LFileChoosers, FindFilterIndexPrefersTheShortestPatternList) {
  // Pairs of a name and a pattern list, each ended by a null. The terminator the compiler adds
  // after the last "\0" makes the empty string that ends the whole list.
  const wchar_t* images = L"Images\0*.bmp;*.jpg;*.png\0JPEG\0*.jpg;*.jpeg\0TIFF\0*.TIF;*.tiff\0All\0*.*\0";
  struct Case {
    const wchar_t* extension;
    int index;
  };
  // "gif" expects 1 and not 4, so the catch-all "*.*" does not count as a match.
  const Case cases[] = {
      {L"jpg", 2},   // in two lists: the shorter wins
      {L"tif", 3},   // without regard to case
      {L"png", 1},
      {L"jpe", 1},   // a whole pattern, not a prefix
      {L"gif", 1},   // no filter has it
      {L"", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFilterIndex(c.extension, images), c.index) << c.extension;
  // Both pattern lists are 11 characters long, so only their order decides.
  EXPECT_EQ(FindFilterIndex(L"jpg", L"A\0*.jpg;*.png\0B\0*.png;*.jpg\0"), 1) << "equal length: the first";
}

// What the file dialog was asked, and what it answers.
struct DialogCall {
  // The test tables fill this struct by position, so the order of the fields matters. They stop
  // after filterIndex; flags and units are checked by separate rules.
  int calls = 0;
  bool save = false;
  std::wstring title, filter, startFolder, defaultExtension, fileAtStart;
  DWORD filterIndex = 0, flags = 0, units = 0;
};
DialogCall gCall;
std::wstring gAnswer;  // empty: cancelled; '|' separates multiple results

// Stands in for the open and save dialogs: it copies the request into gCall, then either cancels
// or writes gAnswer into the caller's buffer.
BOOL RecordingDialog(OPENFILENAMEW* dialog, bool save) {
  ++gCall.calls;
  gCall.save = save;
  gCall.title = dialog->lpstrTitle ? dialog->lpstrTitle : L"";
  const wchar_t* f = dialog->lpstrFilter;
  gCall.filter.clear();
  // Flattens the null-separated list so it can be compared as one string: "PNG\0*.png\0" becomes
  // "PNG|*.png|". An empty string ends the walk.
  while (f && f[0]) {
    gCall.filter += f;
    gCall.filter += L'|';
    f += wcslen(f) + 1;
  }
  gCall.startFolder = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : L"";
  gCall.defaultExtension = dialog->lpstrDefExt ? dialog->lpstrDefExt : L"";
  // Read before the answer is written, since the same buffer carries the suggested name in and the
  // chosen path out.
  gCall.fileAtStart = dialog->lpstrFile;
  gCall.filterIndex = dialog->nFilterIndex;
  gCall.flags = dialog->Flags;
  gCall.units = dialog->nMaxFile;
  // Cancelling leaves the buffer untouched, which lets the tests see whether the chooser itself
  // changes the caller's file.
  if (gAnswer.empty()) return FALSE;
  std::wstring answer = gAnswer;
  // Builds the layout of a multiple selection: "C:\\media\\clips|a.mp4|b.wav" becomes the folder,
  // then each name, with nulls between them. The two nulls pushed below end the last name and the
  // list.
  for (wchar_t& c : answer) c = c == L'|' ? 0 : c;
  answer.push_back(0);
  answer.push_back(0);
  // The size includes both closing nulls and nMaxFile counts characters, so an answer that does
  // not fit is turned down before the copy could overrun the buffer.
  if (answer.size() > dialog->nMaxFile) return FALSE;
  memcpy(dialog->lpstrFile, answer.data(), answer.size() * sizeof(wchar_t));
  return TRUE;
}

class ChooserHooks {
 public:
  explicit ChooserHooks(const LChooserHooks& hooks) : before_(SetChooserHooks(hooks)) {
    gCall = DialogCall();
    gAnswer.clear();
  }
  ~ChooserHooks() { SetChooserHooks(before_); }

 private:
  LChooserHooks before_;
};

// Asked of the system at run time, because the location differs between machines.
std::wstring PublicDocuments() {
  wchar_t folder[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

// Each chooser's dialog: title, filters, default extension and starting
// folder, and what the caller gets back.
TEST(LFileChoosers, ChoosersAskWithTheirFiltersAndFolders) {
  ChooserHooks hooks({RecordingDialog, nullptr, nullptr, nullptr, nullptr, nullptr});
  const wchar_t* filter = L"Images\0*.bmp;*.png\0PNG\0*.png\0";
  // When shown is false the chooser must return without calling the dialog, and expected is then
  // left empty and not compared.
  struct Row {
    const char* name;
    std::wstring fileBefore, folderBefore;
    std::wstring answer;
    int chooser;  // 0 open (with the extension), 1 project save, 2 any save
    const wchar_t* extension;
    bool shown, result;
    DialogCall expected;
    std::wstring fileAfter, folderAfter;
  };
  // The default extension loses its "*." or "." and also picks the filter: "*.png" gives "png" and
  // index 2, as "*.png" is shorter than "*.bmp;*.png", while ".bmp" is only in the first. The
  // starting folder comes from the file's path if it has one; a bare "film.apj" falls back to the
  // folder buffer.
  const std::vector<Row> rows = {
      {"open: the buffer's file gives the folder", L"C:\\pics\\old.png", L"C:\\elsewhere", L"C:\\new\\a.png", 0,
       L"*.png", true, true,
       {1, false, L"Pick", L"Images|*.bmp;*.png|PNG|*.png|", L"C:\\pics", L"png", L"", 2}, L"C:\\new\\a.png",
       L"C:\\new"},
      {"open: the folder buffer when no file", L"", L"C:\\elsewhere", L"C:\\x\\b.bmp", 0, L".bmp", true, true,
       {1, false, L"Pick", L"Images|*.bmp;*.png|PNG|*.png|", L"C:\\elsewhere", L"bmp", L"", 1}, L"C:\\x\\b.bmp",
       L"C:\\x"},
      {"open: cancelled keeps the folder", L"", L"C:\\elsewhere", L"", 0, L"png", true, false,
       {1, false, L"Pick", L"Images|*.bmp;*.png|PNG|*.png|", L"C:\\elsewhere", L"png", L"", 2}, L"",
       L"C:\\elsewhere"},
      {"open: no default extension shows nothing", L"C:\\pics\\old.png", L"C:\\f", L"C:\\a.png", 0, L"*.", false,
       false, {}, L"C:\\pics\\old.png", L"C:\\f"},
      {"project save: the file's folder", L"C:\\work\\film.apj", L"C:\\f", L"C:\\other\\film2.apj", 1, nullptr, true,
       true,
       {1, true, L"Select project file destination", L"Kestrova Animation Software Project(*.apj)|*.apj|",
        L"C:\\work", L"apj", L"C:\\work\\film.apj", 1},
       L"C:\\other\\film2.apj", L"C:\\other"},
      {"project save: a bare name starts in the folder", L"film.apj", L"C:\\f", L"", 1, nullptr, true, false,
       {1, true, L"Select project file destination", L"Kestrova Animation Software Project(*.apj)|*.apj|", L"C:\\f",
        L"apj", L"film.apj", 1},
       L"film.apj", L"C:\\f"},
      {"any save: public documents", L"", L"", L"C:\\out\\movie.mp4", 2, L".mp4", true, true,
       {1, true, L"Select file path", L"All Files|*.*|", PublicDocuments(), L"mp4", L"", 1}, L"C:\\out\\movie.mp4",
       L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this reset, the row that shows no dialog would still see the call count of the row
    // before it.
    gCall = DialogCall();
    gAnswer = row.answer;
    wchar_t file[260], folder[260];
    wcscpy(file, row.fileBefore.c_str());
    wcscpy(folder, row.folderBefore.c_str());
    bool result = false;
    if (row.chooser == 0) result = ChooseOpenFile(row.extension, nullptr, file, L"Pick", folder, filter);
    if (row.chooser == 1) result = ChooseProjectSavePath(file, nullptr, folder);
    if (row.chooser == 2) result = ChooseSaveFilePath(nullptr, file, row.extension);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(gCall.calls, row.shown ? 1 : 0);
    if (row.shown) {
      EXPECT_EQ(gCall.save, row.expected.save);
      EXPECT_EQ(gCall.title, row.expected.title);
      EXPECT_EQ(gCall.filter, row.expected.filter);
      EXPECT_EQ(gCall.startFolder, row.expected.startFolder);
      EXPECT_EQ(gCall.defaultExtension, row.expected.defaultExtension);
      EXPECT_EQ(gCall.fileAtStart, row.expected.fileAtStart);
      EXPECT_EQ(gCall.filterIndex, row.expected.filterIndex);
      EXPECT_EQ(gCall.units, 260u);
      // Only the project save asks before overwriting and only the open chooser demands an
      // existing file; the third chooser sets neither flag.
      EXPECT_EQ((gCall.flags & OFN_OVERWRITEPROMPT) != 0, row.chooser == 1);
      EXPECT_EQ((gCall.flags & OFN_FILEMUSTEXIST) != 0, row.chooser == 0);
    }
    EXPECT_EQ(std::wstring(file), row.fileAfter);
    // ChooseSaveFilePath is not given the folder buffer, so there is nothing to compare for it.
    if (row.chooser != 2) {
      EXPECT_EQ(std::wstring(folder), row.folderAfter);
    }
  }
}

// A single choice arrives as a full path and its folder is cut from it. Several arrive as a folder
// followed by bare names, which must be joined to it. A cancel leaves the list empty and the
// folder as it was.
TEST(LFileChoosers, FilesToAddJoinsSeveralNamesToTheirFolder) {
  ChooserHooks hooks({RecordingDialog, nullptr, nullptr, nullptr, nullptr, nullptr});
  struct Row {
    std::wstring answer;
    std::vector<std::wstring> files;
    std::wstring folder;
  };
  const Row rows[] = {
      {L"C:\\media\\one.png", {L"C:\\media\\one.png"}, L"C:\\media"},
      {L"C:\\media\\clips|a.mp4|b.wav", {L"C:\\media\\clips\\a.mp4", L"C:\\media\\clips\\b.wav"}, L"C:\\media\\clips"},
      {L"", {}, L"C:\\start"},
  };
  for (const Row& row : rows) {
    gAnswer = row.answer;
    LStringArray files;
    wchar_t folder[260] = L"C:\\start";
    EXPECT_EQ(ChooseFilesToAdd(L"All\0*.*\0", nullptr, &files, folder), !row.files.empty());
    EXPECT_EQ(gCall.title, L"Select Files To Add To The Project");
    EXPECT_EQ(gCall.startFolder, L"C:\\start");
    EXPECT_EQ(gCall.units, 65536u);
    EXPECT_NE(gCall.flags & OFN_ALLOWMULTISELECT, 0u);
    // Must stop the test on a mismatch, since the loop below indexes files.items by the expected
    // size.
    ASSERT_EQ(files.count, static_cast<int32_t>(row.files.size()));
    for (size_t i = 0; i < row.files.size(); ++i) EXPECT_EQ(std::wstring(files.items[i]), row.files[i]);
    EXPECT_EQ(std::wstring(folder), row.folder);
  }
}

std::vector<std::wstring> gFolderAnswers;
std::vector<std::wstring> gQuestions;
bool gChooseAgain = true;
UINT gBrowseOptions = 0;

// Hands out one scripted folder per call, taken from the front, so a chooser that asks again gets
// the next one. An empty list means cancelled. A path as long as the buffer is refused too, as its
// null would not fit.
bool ScriptedBrowse(BROWSEINFOW* info, wchar_t* path, int units) {
  gBrowseOptions = info->ulFlags;
  if (gFolderAnswers.empty()) return false;
  const std::wstring answer = gFolderAnswers.front();
  gFolderAnswers.erase(gFolderAnswers.begin());
  if (answer.size() >= static_cast<size_t>(units)) return false;
  wcscpy(path, answer.c_str());
  return true;
}
// Logs the question as "caption: text [yes/no]", so one comparison covers the wording and both
// button labels.
bool ScriptedQuestion(const wchar_t* yes, HWND, const wchar_t* text, const wchar_t* caption, const wchar_t* no) {
  gQuestions.push_back(std::wstring(caption) + L": " + text + L" [" + yes + L"/" + no + L"]");
  return gChooseAgain;
}

// A path of 231 units raises the question; "Choose again" browses once more, while declining
// returns false and keeps the caller's folder. Exactly 230 units pass without a question, and a
// cancelled browse asks nothing.
TEST(LFileChoosers, FolderPathsLongerThan230UnitsAreRefused) {
  ChooserHooks hooks({nullptr, ScriptedBrowse, ScriptedQuestion, nullptr, nullptr, nullptr});
  const std::wstring longPath = L"C:\\" + std::wstring(228, L'x');  // 231 units
  const std::wstring limit = L"C:\\" + std::wstring(227, L'y');     // 230 units
  struct Row {
    std::vector<std::wstring> answers;
    bool chooseAgain;
    bool result;
    std::wstring folder;
    size_t questions;
  };
  const Row rows[] = {
      {{longPath, L"C:\\short"}, true, true, L"C:\\short", 1},
      {{longPath}, false, false, L"C:\\start", 1},
      {{limit}, true, true, limit, 0},
      {{}, true, false, L"C:\\start", 0},
  };
  for (const Row& row : rows) {
    gFolderAnswers = row.answers;
    gQuestions.clear();
    gChooseAgain = row.chooseAgain;
    wchar_t folder[260] = L"C:\\start";
    EXPECT_EQ(ChooseFolder(nullptr, folder, L"Folder", L"Use"), row.result);
    EXPECT_EQ(std::wstring(folder), row.folder);
    EXPECT_EQ(gBrowseOptions, 0x41u);
    ASSERT_EQ(gQuestions.size(), row.questions);
    if (row.questions) {
      EXPECT_EQ(gQuestions[0],
                L"Folder Path Too Long: Selected folder path is too long. Please select a different folder, or move "
                L"the folder to make the path shorter. [Choose again/Cancel]");
    }
  }
}

std::vector<std::wstring> gShell;
// Follows the ShellExecute convention, where values above 32 mean success: 42 stands for success
// and 2 for failure.
INT_PTR gShellAnswer = 42;
bool gWine = true;
INT_PTR RecordShell(const wchar_t* verb, const wchar_t* file) {
  gShell.push_back(std::wstring(verb ? verb : L"open") + L" " + file);
  return gShellAnswer;
}
// Writes a missing folder as "-" and adds " console" only for CREATE_NEW_CONSOLE, so the expected
// strings also pin down the start folder and that flag.
bool RecordProcess(wchar_t* commandLine, const wchar_t* folder, DWORD flags) {
  gShell.push_back(std::wstring(L"start ") + commandLine + L" in " + (folder ? folder : L"-") +
                   (flags & CREATE_NEW_CONSOLE ? L" console" : L""));
  return true;
}
bool ScriptedWine() { return gWine; }

// The fallback to explorer.exe needs both a failed "explore" and Wine; either alone leaves a
// single call. Under Wine a text of 1000 units reaches the shell as its first 969.
TEST(LFileChoosers, ShellHandOffs) {
  ChooserHooks hooks({nullptr, nullptr, nullptr, RecordShell, RecordProcess, ScriptedWine});
  struct Row {
    const char* name;
    bool wine;
    INT_PTR shellAnswer;
    int action;  // 0 open folder, 1 show file, 2 shell open of a long text
    std::vector<std::wstring> calls;
  };
  const std::wstring longText(1000, L'a');
  const std::vector<Row> rows = {
      {"explore works", true, 42, 0, {L"explore C:\\d"}},
      {"Wine falls back to explorer.exe", true, 2, 0, {L"explore C:\\d", L"start explorer.exe \"C:\\d\" in C:\\d"}},
      {"Windows does not fall back", false, 2, 0, {L"explore C:\\d"}},
      {"show a file", false, 42, 1, {L"start explorer.exe /select,\"C:\\d\" in - console"}},
      {"Wine cuts long texts", true, 42, 2, {L"open " + longText.substr(0, 969)}},
      {"Windows keeps them", false, 42, 2, {L"open " + longText}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gShell.clear();
    gWine = row.wine;
    gShellAnswer = row.shellAnswer;
    if (row.action == 0) OpenFolderInExplorer(L"C:\\d");
    if (row.action == 1) ShowFileInExplorer(L"C:\\d");
    if (row.action == 2) ShellOpen(longText.c_str());
    // Comparing the whole log also catches an extra call or a wrong order.
    EXPECT_EQ(gShell, row.calls);
  }
}

// Replaces only the step that shows the dialog, so the base class's Run handles the scripted
// choices with its own logic.
class ScriptedLowDiskSpace : public LowDiskSpaceDialog {
 public:
  ScriptedLowDiskSpace(const wchar_t* path, std::vector<int> answers)
      : LowDiskSpaceDialog(nullptr, path), answers_(std::move(answers)) {}
  int ShowChoice() override {
    ++shown;
    // A Run that asks more often than scripted gets -1, the same value as the row that ends with
    // result 0.
    if (answers_.empty()) return -1;
    const int answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  int shown = 0;

 private:
  std::vector<int> answers_;
};

// Choice 302 opens the root of the path's drive and asks again, so {302, 301} shows the dialog
// twice before 301 ends it with 3. An unknown choice such as 77 gives 0 like -1 does, but records
// no failure.
TEST(LFileChoosers, LowDiskSpaceChoices) {
  ChooserHooks hooks({nullptr, nullptr, nullptr, RecordShell, RecordProcess, ScriptedWine});
  // With a successful shell outside Wine, opening the folder logs just the "explore" call and no
  // fallback.
  gWine = false;
  gShellAnswer = 42;
  struct Row {
    std::vector<int> answers;
    int result;
    int shown;
    const wchar_t* failure;  // the reason recorded for "LowDiskSpc", or null
    int counted;             // uses of "LowDiskSpc" counted (-1: as the system answered)
    std::vector<std::wstring> shell;
  };
  const Row rows[] = {
      {{300}, 1, 1, L"EmptyRecycleBin", -1, {}},  // the test prefix's own bin
      {{304}, 2, 1, nullptr, 1, {}},
      {{301}, 3, 1, nullptr, 0, {}},
      {{303}, 1, 1, nullptr, 0, {}},
      {{302, 301}, 3, 2, nullptr, 0, {L"explore D:\\"}},
      {{-1}, 0, 1, L"NoFreeSpace", 0, {}},
      {{77}, 0, 1, nullptr, 0, {}},
  };
  for (const Row& row : rows) {
    gShell.clear();
    // Plants a known reason, so a row expecting no failure can tell that Run left the record
    // alone. The count is read afterwards and compared as a difference, because it carries over
    // from row to row.
    RecordFailure(L"none", L"LowDiskSpc");
    const int32_t before = GetUsageCount(L"LowDiskSpc");
    ScriptedLowDiskSpace dialog(L"D:\\films\\movie.mp4", row.answers);
    EXPECT_EQ(dialog.Run(), row.result);
    EXPECT_EQ(dialog.shown, row.shown);
    if (row.counted >= 0) {
      EXPECT_EQ(GetUsageCount(L"LowDiskSpc") - before, row.counted);
    }
    EXPECT_STREQ(GetUsageRecord().lastFailedReason, row.failure ? row.failure : L"none");
    EXPECT_EQ(gShell, row.shell);
  }
}

// The real classic dialog under Wine: a helper thread finds it, types the
// file name into it and presses its Open button.
TEST(LFileChoosers, OpenDialogIsDrivenThroughItsWindow) {
  ktest::TempDir dir;
  const std::wstring chosen = dir.File(L"scene.png");
  ASSERT_TRUE(ktest::WriteFileBytes(chosen, "png"));
  const wchar_t* title = L"Kestrova chooser test";
  std::atomic<bool> done{false};
  std::atomic<bool> pressed{false};
  // ChooseOpenFile does not return until the dialog closes, so the typing and pressing must come
  // from another thread.
  std::thread helper([&] {
    // Looked for until it is there and ready, a minute at most.
    const ULONGLONG start = GetTickCount64();
    while (!done && GetTickCount64() - start < 60000) {
      HWND dialog = FindWindowW(L"#32770", title);
      if (!dialog) {
        Sleep(50);
        continue;
      }
      HWND edit = GetDlgItem(dialog, 0x480);           // the file name edit
      if (!edit) edit = GetDlgItem(dialog, 0x47c);     // or its combo box
      // The window can be found before its controls exist or it is visible, so the search simply
      // tries again.
      if (!edit || !IsWindowVisible(dialog)) {
        Sleep(50);
        continue;
      }
      // Sent, so the name is in place before the button press is queued. The press is posted, so
      // the helper does not wait for the dialog to act on it. The bare name resolves against the
      // starting folder.
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"scene.png"));
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
      pressed = true;
      return;
    }
  });
  wchar_t file[260] = L"";
  wchar_t folder[260];
  wcscpy(folder, dir.Path().c_str());
  const bool result = ChooseOpenFile(L"*.png", nullptr, file, title, folder, L"Pictures\0*.png;*.bmp\0All\0*.*\0");
  // Ends the search if the chooser returned without its dialog being found. The join must come
  // before the ASSERT below, as destroying a thread that is still joinable ends the process.
  done = true;
  helper.join();
  ASSERT_TRUE(pressed) << "the dialog was not found";
  EXPECT_TRUE(result);
  EXPECT_EQ(_wcsicmp(file, chosen.c_str()), 0) << file;
  EXPECT_EQ(_wcsicmp(folder, dir.Path().c_str()), 0) << folder;
}

}  // namespace

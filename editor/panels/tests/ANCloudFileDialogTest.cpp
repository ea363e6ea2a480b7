/*
 * Checks the cloud file dialog in two layers: the functions that build names, paths and size texts
 * run on tables of cases, then the real window is opened over a fake storage provider. A window
 * test hands RunDriven a list of steps, and a timer callback tries them in order inside the
 * dialog's own loop, repeating a step on later ticks until it returns true. The two share
 * g_driver, which is set for the length of one run. Afterwards the tests compare the dialog's
 * result with the folders the provider was asked to list.
 */
#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "KFakeCloudStorage.h"
#include "gen/LSettings.h"
#include "panels/ANCloudFileDialog.h"

namespace {

// Type lists are passed without a count, so the closing nullptr marks their end. Selected indexes
// start at 0: index 1 in kTwo is .txt.
const wchar_t* const kProject[] = {L".apj", nullptr};
const wchar_t* const kTwo[] = {L".apj", L".txt", nullptr};

TEST(CloudFileDialog, SaveNamesGetTheChosenTypeUnlessTheyCarryAListedOne) {
  struct {
    const wchar_t* typed;
    const wchar_t* const* types;
    int selected;
    bool ok;
    const wchar_t* name;
  } const cases[] = {
      {L"story", kProject, 0, true, L"story.apj"},
      {L"story.apj", kProject, 0, true, L"story.apj"},
      {L"Story.APJ", kProject, 0, true, L"Story.APJ"},         // any letter case stays
      {L"story.png", kProject, 0, true, L"story.png.apj"},     // another extension: appended after it
      {L"my.story", kTwo, 1, true, L"my.story.txt"},
      {L"notes.TXT", kTwo, 0, true, L"notes.TXT"},             // listed, though not the selected one
      {L"a:b*c?", kProject, 0, true, L"abc.apj"},              // forbidden characters left out
      {L"..\\..\\up", kProject, 0, true, L"....up.apj"},       // no way out of the folder
      {L"name. . ", kProject, 0, true, L"name.apj"},           // trailing dots and blanks go
      {L"", kProject, 0, false, L""},
      {L"???", kProject, 0, false, L""},
      {L"...", kProject, 0, false, L""},
      {L"con", kProject, 0, false, L""},                       // a device name
  };
  for (const auto& c : cases) {
    // Filled beforehand so that the refused cases prove the buffer is emptied, not merely left
    // alone.
    wchar_t name[260] = L"x";
    EXPECT_EQ(MakeCloudSaveName(c.typed, c.types, c.selected, name), c.ok) << std::wstring(c.typed);
    EXPECT_STREQ(name, c.name) << std::wstring(c.typed);
  }
  // A name at the field's length limit with no room for the type is refused
  // rather than cut.
  std::wstring longest(258, L'n');
  // 258 letters and the four of ".apj" make 262, more than the 259 that fit here beside the
  // terminator.
  wchar_t name[260];
  EXPECT_FALSE(MakeCloudSaveName(longest.c_str(), kProject, 0, name));
}

// Unlike MakeCloudSaveName, this accepts an empty name and gives the bare extension, so switching
// the type before anything is typed is no error.
TEST(CloudFileDialog, TypeChangeSwapsAListedExtensionOnly) {
  struct {
    const wchar_t* name;
    int selected;
    const wchar_t* result;
  } const cases[] = {
      {L"story.apj", 1, L"story.txt"}, {L"story.TXT", 0, L"story.apj"}, {L"story", 1, L"story.txt"},
      {L"story.png", 0, L"story.png.apj"}, {L"", 0, L".apj"},
  };
  for (const auto& c : cases) {
    wchar_t result[260];
    ChangeCloudNameType(c.name, kTwo, c.selected, result);
    EXPECT_STREQ(result, c.result) << std::wstring(c.name);
  }
}

TEST(CloudFileDialog, FolderPathsAndTheWalkDownToThem) {
  const wchar_t* none[] = {nullptr};
  const wchar_t* two[] = {L"Projects", L"2026 \u00e9t\u00e9"};
  wchar_t path[260];
  EXPECT_TRUE(CloudFolderPath(none, 0, path));
  EXPECT_STREQ(path, L"/");
  EXPECT_TRUE(CloudFolderPath(two, 2, path));
  EXPECT_STREQ(path, L"/Projects/2026 \u00e9t\u00e9");
  std::wstring wide(200, L'w');
  const wchar_t* deep[] = {wide.c_str(), wide.c_str()};
  // Two names of 200 letters with their slashes need 402 units. On failure the path falls back to
  // the root, replacing the longer path left by the call before.
  EXPECT_FALSE(CloudFolderPath(deep, 2, path)) << "a path beyond 260 units is not cut";
  EXPECT_STREQ(path, L"/");

  // The level count is one more than the number of slashes, so it can exceed the names found:
  // "//A//" has four slashes and gives 5, while the walk skips the empty pieces and yields only
  // "A".
  struct {
    const wchar_t* folder;
    int levels;
    std::vector<std::wstring> names;
  } const walks[] = {
      {L"/", 2, {}}, {L"/A", 2, {L"A"}}, {L"/A/B c/D", 4, {L"A", L"B c", L"D"}}, {L"//A//", 5, {L"A"}},
  };
  for (const auto& w : walks) {
    EXPECT_EQ(CloudWalkLevels(w.folder), w.levels) << std::wstring(w.folder);
    std::vector<std::wstring> names;
    // NextCloudPathName moves this pointer along the text and returns false once no name is left,
    // so each walk starts from its own copy.
    const wchar_t* at = w.folder;
    wchar_t name[260];
    while (NextCloudPathName(&at, name)) names.push_back(name);
    EXPECT_EQ(names, w.names) << std::wstring(w.folder);
  }

  // The root already ends in a slash, so joining must not add a second one; a deeper folder needs
  // one added.
  struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* path;
  } const saves[] = {
      {L"/", L"story.apj", L"/story.apj"},
      {L"/Projects/Sub", L"story.apj", L"/Projects/Sub/story.apj"},
  };
  for (const auto& s : saves) {
    CloudSavePath(s.folder, s.name, path);
    EXPECT_STREQ(path, s.path);
  }
}

TEST(CloudFileDialog, StoredTypeAndSizeColumn) {
  EXPECT_EQ(CloudTypeIndex(kTwo, L".txt"), 1);
  // An unmatched, empty or null stored type falls back to index 0. Letter case matters here,
  // though it does not when a typed name is checked for a listed extension.
  EXPECT_EQ(CloudTypeIndex(kTwo, L".TXT"), 0) << "the stored type matches exactly";
  EXPECT_EQ(CloudTypeIndex(kTwo, L""), 0);
  EXPECT_EQ(CloudTypeIndex(kTwo, nullptr), 0);
  // Sizes are whole units of 1024 bytes, rounded down: 1023 gives 0. The last case is the largest
  // 32-bit size, which must not wrap.
  struct {
    uint32_t size;
    const wchar_t* text;
  } const sizes[] = {{0, L"0 kB"}, {1023, L"0 kB"}, {1024, L"1 kB"}, {4294967295u, L"4194303 kB"}};
  for (const auto& s : sizes) {
    wchar_t text[32];
    CloudSizeText(s.size, text);
    EXPECT_STREQ(text, s.text);
  }
}

// The dialog on the display, driven by a timer of the test's thread that
// runs inside the dialog's own loop: each tick takes the next step once the
// step before it is done.
struct Driver {
  LCloudFileDialog* dialog = nullptr;
  // A step returns true when it is done; false means "not yet" and has it called again on the next
  // tick, so waiting steps must be harmless to repeat.
  std::vector<std::function<bool(HWND)>> steps;
  size_t next = 0;
  // Counts over the whole run, not per step.
  int ticks = 0;
};
// A timer procedure receives no pointer of the caller's, so the running driver is reached through
// this global.
Driver* g_driver = nullptr;

void CALLBACK DriveDialog(HWND, UINT, UINT_PTR, DWORD) {
  Driver& d = *g_driver;
  const HWND window = d.dialog->Window();
  // Ticks that come while there is no window are not counted against the limit.
  if (!window) return;
  // A dialog that never reaches a step is closed rather than left waiting.
  if (++d.ticks > 400) {
    // Posted, so the dialog handles the cancel in its own loop. At 30 ms a tick, the limit is
    // reached after about 12 seconds.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // At most one step is taken per tick, which lets the dialog handle the messages a step caused
  // before the next step looks.
  if (d.next < d.steps.size() && d.steps[d.next](window)) ++d.next;
}

bool RunDriven(LCloudFileDialog& dialog, std::vector<std::function<bool(HWND)>> steps) {
  Driver driver;
  driver.dialog = &dialog;
  driver.steps = std::move(steps);
  g_driver = &driver;
  // Without a window the timer belongs to this thread and the dialog's message loop dispatches it.
  // The returned id is the one KillTimer needs.
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, DriveDialog);
  const bool ok = dialog.Run(nullptr, L"CloudFileDialogTest");
  // The timer stops before g_driver is cleared, because DriveDialog uses the pointer unchecked.
  KillTimer(nullptr, timer);
  g_driver = nullptr;
  // Catches a run closed by the tick limit, which leaves steps untaken.
  EXPECT_EQ(driver.next, driver.steps.size()) << "steps taken";
  return ok;
}

// Goes from the first child along its siblings, so names come in tree order and deeper levels are
// left out.
std::vector<std::wstring> TreeChildren(HWND window, HTREEITEM parent) {
  const HWND tree = GetDlgItem(window, LCloudFileDialog::kTree);
  std::vector<std::wstring> names;
  for (HTREEITEM child = TreeView_GetChild(tree, parent); child; child = TreeView_GetNextSibling(tree, child)) {
    wchar_t text[260] = L"";
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = child;
    item.pszText = text;
    item.cchTextMax = 260;
    TreeView_GetItem(tree, &item);
    names.push_back(text);
  }
  return names;
}

int Rows(HWND window) { return ListView_GetItemCount(GetDlgItem(window, LCloudFileDialog::kList)); }

TEST(CloudFileDialogWindow, OpenVariantGivesTheChosenRowsInListOrder) {
  KFakeCloudStorage provider;
  // Five entries but four rows: the folder is not a row, which makes c.png row 2, and its 5000
  // bytes show as 4 kB.
  provider.folders[L"/"] = {{{L"Folder", true, 0}, {L"a.apj", false, 2048}, {L"b.png", false, 10},
                             {L"c.png", false, 5000}, {L"d.txt", false, 1}}};
  LCloudFileDialog dialog(&provider);
  const bool ok = RunDriven(dialog, {
      [](HWND w) { return Rows(w) == 4; },
      [](HWND w) {
        // Nothing chosen yet: OK waits for a file.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDOK)));
        wchar_t size[32] = L"";
        ListView_GetItemText(GetDlgItem(w, LCloudFileDialog::kList), 2, 1, size, 32);
        EXPECT_STREQ(size, L"4 kB");
        const HWND list = GetDlgItem(w, LCloudFileDialog::kList);
        // Selected out of order on purpose: the result must still follow the list.
        for (int row : {3, 0, 2}) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
        return true;
      },
      [](HWND w) { return IsWindowEnabled(GetDlgItem(w, IDOK)) != FALSE; },
      [](HWND w) { return PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != FALSE; },
  });
  ASSERT_TRUE(ok);
  ASSERT_EQ(dialog.SelectionCount(), 3);
  std::vector<std::wstring> names;
  for (int i = 0; i < dialog.SelectionCount(); ++i) {
    const LCloudEntry* entry = dialog.FindEntry(dialog.SelectedSerial(i));
    ASSERT_NE(entry, nullptr);
    names.push_back(entry->name);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.apj", L"c.png", L"d.txt"}));
  EXPECT_EQ(provider.listed, std::vector<std::wstring>{L"/"});
}

TEST(CloudFileDialogWindow, SaveVariantTakesAChosenNameAndDropsVanishedFolders) {
  KFakeCloudStorage provider;
  // The root lists two folders, then (after "Old" was deleted on the
  // service) one.
  provider.folders[L"/"] = {{{L"Keep", true, 0}, {L"Old", true, 0}, {L"earlier.apj", false, 3000}},
                            {{L"Keep", true, 0}, {L"earlier.apj", false, 3000}}};
  provider.folders[L"/Keep"] = {{{L"inside.apj", false, 1}}};
  // Set first, so the outcome does not depend on a value left in the settings.
  WriteSetting(L"Cloud", L"FileFormat", L".apj");
  wchar_t result[260] = L"stale";
  LCloudFileDialog dialog(&provider, result, kProject);
  EXPECT_STREQ(result, L"") << "the result is emptied at construction";
  dialog.SetInitialName(L"first");
  // Filled by the first step and captured by reference for the later ones.
  HTREEITEM root = nullptr;
  const bool ok = RunDriven(dialog, {
      [&](HWND w) {
        root = TreeView_GetRoot(GetDlgItem(w, LCloudFileDialog::kTree));
        return Rows(w) == 1 && TreeChildren(w, root).size() == 2;
      },
      [&](HWND w) {
        EXPECT_EQ(TreeChildren(w, root), (std::vector<std::wstring>{L"Keep", L"Old"}));
        // Choosing a file puts its name without extension into the field.
        ListView_SetItemState(GetDlgItem(w, LCloudFileDialog::kList), 0, LVIS_SELECTED, LVIS_SELECTED);
        return true;
      },
      [&](HWND w) {
        wchar_t name[260] = L"";
        GetDlgItemTextW(w, LCloudFileDialog::kName, name, 260);
        if (wcscmp(name, L"earlier") != 0) return false;
        const HWND tree = GetDlgItem(w, LCloudFileDialog::kTree);
        // Selecting a folder in the tree makes the dialog list it; the next step waits for that
        // second listing.
        TreeView_SelectItem(tree, TreeView_GetChild(tree, root));
        return true;
      },
      [&](HWND w) { return provider.listed.size() == 2 && Rows(w) == 1; },
      [&](HWND w) {
        // Going back lists the root again, and this time the provider answers without "Old".
        TreeView_SelectItem(GetDlgItem(w, LCloudFileDialog::kTree), root);
        return true;
      },
      [&](HWND w) { return provider.listed.size() == 3 && TreeChildren(w, root).size() == 1; },
      [&](HWND w) {
        EXPECT_EQ(TreeChildren(w, root), std::vector<std::wstring>{L"Keep"});
        SetDlgItemTextW(w, LCloudFileDialog::kName, L"");
        return true;
      },
      [](HWND w) { return !IsWindowEnabled(GetDlgItem(w, IDOK)); },
      [](HWND w) {
        SetDlgItemTextW(w, LCloudFileDialog::kName, L"Final cut");
        return PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != FALSE;
      },
  });
  ASSERT_TRUE(ok);
  EXPECT_STREQ(result, L"/Final cut.apj");
  // Each visit asks the provider anew, the second one to the root included.
  EXPECT_EQ(provider.listed, (std::vector<std::wstring>{L"/", L"/Keep", L"/"}));
  wchar_t stored[260] = L"";
  ReadSetting(L"Cloud", L"FileFormat", L"", stored);
  EXPECT_STREQ(stored, L".apj");
}

}  // namespace

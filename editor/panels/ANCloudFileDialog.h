// The browser of one cloud drive's folders and files that the project
// commands show: the folder tree on the left, the files of the chosen folder
// on the right. The open variant picks one or more files to download; the
// save variant picks a folder and takes a file name with a type from the
// caller's list. It talks to the provider only through ListFolder; the
// caller has checked or made the link before.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>

#include "ui/window/LOwnLoopDialog.h"

class LCancelCheck;
class LCloudStorage;
struct LCloudEntry;

// The decisions of the dialog, kept apart from its window.

// The folder path of a tree item from the texts of the items below the root
// down to it ("/" with none): "/a/b". False (and "/") when it does not fit
// 260 units.
bool CloudFolderPath(const wchar_t* const* names, int count, wchar_t path[260]);
// The number of listings the walk down to a folder takes: one more than the
// "/" in its path.
int CloudWalkLevels(const wchar_t* folder);
// The next name of a folder path from *at on (leading "/" skipped), at most
// 259 units; *at moves past it. False when no name is left.
bool NextCloudPathName(const wchar_t** at, wchar_t name[260]);
// The index of the stored type in the list (exact text), else 0.
int CloudTypeIndex(const wchar_t* const* types, const wchar_t* stored);
// True when the name's extension (from its last ".") is one of the list's,
// letter case ignored.
bool HasCloudListedType(const wchar_t* name, const wchar_t* const* types);
// The save name from what was typed: made a valid file name, then the
// selected type appended unless its extension is one of the list's. False
// for an empty or refused name.
bool MakeCloudSaveName(const wchar_t* typed, const wchar_t* const* types, int selectedType, wchar_t name[260]);
// The name for another type: a listed extension cut off, the type appended.
void ChangeCloudNameType(const wchar_t* name, const wchar_t* const* types, int selectedType, wchar_t result[260]);
// The cloud path of a name in a folder: joined, every "\" turned into "/".
void CloudSavePath(const wchar_t* folder, const wchar_t* name, wchar_t path[260]);
// The size column: whole kB, truncated.
void CloudSizeText(uint32_t size, wchar_t text[32]);

class LCloudFileDialog : public LPopupDialog {
 public:
  enum : UINT {
    kFrame = 2000,
    kTree = 102,
    kList = 101,
    kName = 202,
    kType = 201,
    kNameLabel = 203,
    kTypeLabel = 204,
    kListDoubleClick = 1001,
    kListSelection = 1002,
    kTypeChanged = 1003,
    kTreeSelection = 1004,
    kWalk = 1005,
  };

  // The open variant: several files may be chosen.
  explicit LCloudFileDialog(LCloudStorage* provider);
  // The save variant: the chosen cloud path goes to resultPath (260 units,
  // emptied now); types is a null-ended list of extensions (".apj").
  LCloudFileDialog(LCloudStorage* provider, wchar_t* resultPath, const wchar_t* const* types);
  ~LCloudFileDialog() override;

  // Before Run: the caption, and the save variant's first name.
  void SetTitle(const wchar_t* title);
  void SetInitialName(const wchar_t* name);
  // Modal on the parent, placement kept under the settings name; true when
  // the user pressed OK.
  bool Run(HWND parent, const wchar_t* settingsName);

  // The open variant's result: the serials of the chosen rows in list
  // order; each found in the last listing by FindEntry.
  int SelectionCount() const { return selectionCount_; }
  int32_t SelectedSerial(int i) const { return selection_[i]; }
  const LCloudEntry* FindEntry(int32_t serial) const;
  const wchar_t* CurrentFolder() const { return folder_; }

  void OnInitDialog() override;
  void OnShown() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void UpdateControls() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Layout(int width, int height) override;

 private:
  bool IsSave() const { return types_ != nullptr; }
  void WalkToFolder();
  void ListSelectedFolder();
  void FillFromEntries(HTREEITEM item);
  int SelectedType() const;
  const LCloudEntry* SelectedRowEntry() const;
  void TakeSelectedName(bool withExtension);
  bool SaveOK();
  void OpenOK();

  LCloudStorage* provider_;
  LCloudEntry* entries_ = nullptr;
  wchar_t folder_[260] = L"/";
  // While walking down to the folder: the listings report on their share
  // of one progress window.
  LCancelCheck* levelSink_ = nullptr;
  double levelCount_ = 0;
  double level_ = 0;
  bool multiple_ = false;
  int32_t* selection_ = nullptr;
  int selectionCount_ = 0;
  const wchar_t* const* types_ = nullptr;
  wchar_t* result_ = nullptr;
  wchar_t initialName_[260] = L"";
  wchar_t title_[260] = L"";
  HWND tree_ = nullptr;
  HWND list_ = nullptr;
  HTREEITEM root_ = nullptr;
  HIMAGELIST treeImages_ = nullptr;
  HIMAGELIST listImages_ = nullptr;
  bool listing_ = false;
  bool walking_ = false;
  bool listPosted_ = false;
  bool listedOnce_ = false;
};

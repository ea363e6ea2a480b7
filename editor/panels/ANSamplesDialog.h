// "Select Sample Project": ready-made sample projects from the content
// server's "components/kvtemplates" folder. The manifest lists the samples;
// each shows as a thumbnail; a click fetches the sample's project and the
// media it uses into "Kestrova Projects\Samples" of the Documents folder and
// ends the dialog, after which the main window opens the project. What was
// fetched once is kept, so such samples open without a connection.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include <commctrl.h>

#include "ui/window/LDialog.h"

class LCancelCheck;
class ANProject;

// One sample of the manifest.
struct ANSampleEntry {
  ANSampleEntry* next = nullptr;
  wchar_t title[260] = {};
  wchar_t fileName[260] = {};  // without extension
};

// A singly linked list of owned entries in manifest order.
class ANSampleList {
 public:
  ANSampleList() = default;
  ~ANSampleList() { Clear(); }
  ANSampleList(const ANSampleList&) = delete;
  ANSampleList& operator=(const ANSampleList&) = delete;
  void Clear();
  bool Append(const wchar_t* title, const wchar_t* fileName);
  ANSampleEntry* First() const { return first_; }
  int Count() const { return count_; }
  ANSampleEntry* At(int index) const;

 private:
  ANSampleEntry* first_ = nullptr;
  ANSampleEntry* last_ = nullptr;
  int count_ = 0;
};

// Reads a manifest (UTF-8): one sample a line, "title, file name"; a field
// may be in double quotes ("" for a quote inside it); blanks around fields
// are dropped; empty lines and lines without a title or a file name are
// skipped. A line whose file name could leave the samples folder (a path
// separator, a drive colon or "..") or is no file name at all (control
// characters, characters files cannot carry), or whose title holds control
// characters, is skipped too. Answers the number of
// entries appended.
int ReadSamplesManifest(const char* text, size_t size, ANSampleList* list);

// SAMPLES: "Kestrova Projects\Samples" in the user's Documents folder (or
// the folder the tests set); false when there is no Documents folder.
bool GetSamplesFolder(wchar_t* folder260);
void SetSamplesFolderForTests(const wchar_t* folder);
// The content server's folder of the samples, ending in '/': the setting
// "Server" of section "SamplesDialog" when set, else the maker's server.
void GetSamplesServer(wchar_t* address, size_t size);

// Collects the image, video and sound files the objects of every
// composition use, points each one outside SAMPLES\resources there (same
// file name) and answers whether a path changed; paths holds each distinct
// file once (the new paths).
bool PointSampleMediaToResources(ANProject* project, const wchar_t* resources, wchar_t (*paths)[260], int capacity,
                                 int* count);

// Fetches a sample: its project (unless it is there and reads) and every
// media file it uses that is missing; the project's media paths are moved
// into SAMPLES\resources and the project written back when they changed.
// 0 done, 1 cancelled, 2 failed.
int LoadSampleProject(const ANSampleEntry& entry, LCancelCheck& cancel);

class SamplesDialog : public LDialog {
 public:
  enum : UINT { kLabel = 3000, kList = 3001, kLine = 3002, kItemClick = 3100 };

  SamplesDialog();
  ~SamplesDialog() override;
  // Runs the dialog over the parent; true when a sample was fetched.
  bool Run(HWND parent);
  // SAMPLES\projects\FILE.apj of the chosen sample; false without one.
  bool GetChosenProjectPath(wchar_t* path260) const;
  const ANSampleList& Samples() const { return samples_; }

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnHelp() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The manifest refreshed, read, and the thumbnails listed; false closes
  // the dialog.
  bool LoadSamplesData();
  bool DownloadManifest(LCancelCheck& cancel);
  bool LoadThumbnails(LCancelCheck& cancel);
  void OnItemClick();

  ANSampleList samples_;
  int chosen_ = -1;
  int thumbWidth_ = 0;
  int thumbHeight_ = 0;
  HIMAGELIST images_ = nullptr;
};

// "File Source": the format, duration and path of the file behind an image,
// video or sound object, and "Change..." to choose another file. The main
// window replaces the object's file with the chosen one.
#pragma once

#include <windows.h>

#include "ui/window/LDialog.h"

class ANMediaItem;
class ANObject;

// The facts of a media item as the dialog shows them: for a picture
// "%d x %d, %d bpp" (0 bpp for an unrecognised pixel format) and no
// duration; for a video its format's description, joined with
// "%d Hz, %d Channels" by "; " when it has sound; for a sound that audio
// text alone. The duration is the item's, as "h:mm:ss.mmm". False (both
// texts empty) without a media file item.
bool DescribeMediaSource(const ANMediaItem* item, wchar_t* format260, wchar_t* duration260, bool* showDuration);

class ANFileSourceDialog : public LDialog {
 public:
  enum : UINT {
    kPathLabel = 100,
    kPath = 101,
    kChange = 102,
    kFormatLabel = 103,
    kFormat = 104,
    kDurationLabel = 105,
    kDuration = 106,
    kChangedLabel = 107,
    kSeparator = 108,
  };

  // filter: the open dialog's "Media Files" filter (a double-null list).
  ANFileSourceDialog(ANObject* object, const wchar_t* filter);
  bool Run(HWND parent);
  void OnInitDialog() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  // "Change...": asks for another file.
  void ChangeFile();
  // Takes a chosen file as "Change..." does after the open dialog.
  void TakeFile(const wchar_t* file);
  const wchar_t* Path() const { return path_; }
  // The object's own file ("" without one).
  const wchar_t* CurrentPath() const;

 private:
  void ShowRows();

  ANObject* object_;
  const wchar_t* filter_;
  wchar_t path_[260] = {};
};

// True with the new path in path260 when the user confirmed with OK a file
// other than the object's own (compared exactly); false otherwise.
bool RunFileSourceDialog(wchar_t* path260, HWND parent, ANObject* object, const wchar_t* filter);

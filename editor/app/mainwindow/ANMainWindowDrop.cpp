// Files dropped on the main window from the shell. The window is an OLE drop
// target of CF_HDROP; the dropped paths go to the project. The source is
// never told of a move, so the shell keeps the files it dragged.
#include <new>

#include "gen/LFileList.h"
#include "gen/LLog.h"
#include "mainwindow/ANMainWindow.h"
#include "ui/window/LOleDragDrop.h"

class ANMainWindowDropTarget : public LDropTarget {
 public:
  explicit ANMainWindowDropTarget(ANMainWindow* window) : window_(window) {}

  bool AcceptsFormat(CLIPFORMAT format) override { return format == CF_HDROP; }
  void OnDrop(CLIPFORMAT, const LDroppedData& data, int, int) override { window_->AddDroppedFiles(data.files); }

 private:
  ANMainWindow* window_;
};

void ANMainWindow::RegisterFileDrop() {
  if (fileDrop_) return;
  fileDrop_ = new (std::nothrow) ANMainWindowDropTarget(this);
  if (fileDrop_ && !fileDrop_->Register(this)) {
    LogText(L"The main window takes no OLE drops; dropped files come through WM_DROPFILES");
    delete fileDrop_;
    fileDrop_ = nullptr;
  }
}

void ANMainWindow::UnregisterFileDrop() {
  delete fileDrop_;  // revokes the registration
  fileDrop_ = nullptr;
}

bool ANMainWindow::FileDropRegistered() const { return fileDrop_ && fileDrop_->RegisteredWindow(); }

void ANMainWindow::AddDroppedFiles(const FileListNode* files) {
  if (!files) return;
  for (const FileListNode* file = files; file; file = file->next) LogTextWithSuffix(L"Dropped: ", file->path);
  // The media bin takes the files first (when there is one), then the project.
  AddFilesToProject(true, files, true);
}

void ANMainWindow::OnDroppedFiles(HDROP drop) {
  // The drop handle is released by the hook once this returns.
  FileListNode* files = FileListFromDrop(drop);
  AddDroppedFiles(files);
  DeleteNodeList(files);
}

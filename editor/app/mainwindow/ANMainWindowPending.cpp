// Temporary bodies of main-window operations whose owners have not landed
// yet; each says so in the log and does nothing.
#include "gen/LLog.h"
#include "mainwindow/ANMainWindow.h"

void ANMainWindow::AddFilesToProject(bool, const FileListNode*) {
  LogText(L"Adding files to the project: not available yet");
  ShowNotice(L"dropped files");
}

// Temporary bodies of operations whose own files land from other branches.
#include "gen/LLog.h"
#include "mainwindow/ANMainWindow.h"

void ANMainWindow::UpdateUiState() { LogText(L"UpdateUiState: not available yet"); }
bool ANMainWindow::NewProject() {
  LogText(L"NewProject: not available yet");
  return false;
}
void ANMainWindow::SelectShapeTool(int) { LogText(L"SelectShapeTool: not available yet"); }
void ANMainWindow::ShowToolDisabledBox(const wchar_t* toolName) {
  LogTextWithSuffix(L"ShowToolDisabledBox: not available yet: ", toolName);
}
int ANMainWindow::CurrentTool() const { return 0; }
void ANMainWindow::SetCurrentTool(int) { LogText(L"SetCurrentTool: not available yet"); }
void ANMainWindow::ShowPopupUnderCommandButton(UINT, HMENU) {
  LogText(L"ShowPopupUnderCommandButton: not available yet");
}
void ANMainWindow::AddFilesToProject(bool, const FileListNode*) { LogText(L"AddFilesToProject: not available yet"); }

// Operations of the main window that another part of the shell owns and
// that have not landed yet: each stands in with the least it must do.
#include "mainwindow/ANMainWindow.h"

#include "gen/LLog.h"
#include "model/ANMediaCache.h"
#include "ui/window/LMessageBoxes.h"

// Closing the project: a modified one is offered for saving first; false
// when the user cancels. The project, its path and its history go.
bool ANMainWindow::CloseProject() {
  LogText(L"CloseProject: the full close is not available yet");
  if (modified_ && project_.items) {
    const int answer = AskSaveProject(Window());
    if (answer == IDCANCEL) return false;
    if (answer == IDYES && !SaveProject(projectPath_)) return false;
  }
  project_.Clear();
  projectPath_[0] = 0;
  undoHistory_.Clear();
  ReleaseUnusedMedia();
  SetModified(false);
  RefreshWithoutComposition();
  return true;
}

void ANMainWindow::UpdateUiState() {
  LogRateLimited(60, L"UpdateUiState: not available yet");
  UpdateControls();
}

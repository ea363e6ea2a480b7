// The child notifications and undo steps until their own file joins the
// build: nothing is recorded and the commands say they are not available.
#include "gen/LLog.h"
#include "mainwindow/ANMainWindow.h"

void ANMainWindow::OnPanelNotify(UINT, WPARAM, LPARAM) {}
bool ANMainWindow::RecordUndoStep(const wchar_t*) { return false; }
void ANMainWindow::UpdateUndoCaptions() {}
void ANMainWindow::SetModified(bool modified) { modified_ = modified; }
void ANMainWindow::Undo() { LogText(L"Undo: not available yet"); }
void ANMainWindow::Redo() { LogText(L"Redo: not available yet"); }
void ANMainWindow::UpdateClipboardCaptions() {}
void ANMainWindow::RefreshAfterEdit(bool, bool) {}
void ANMainWindow::RefreshPanels(bool, ANObject*) {}
void ANMainWindow::RefreshAll() {}
void ANMainWindow::OnKeyChanged(ANProperty*) {}
void ANMainWindow::RefreshObject(ANObject*, int, bool) {}
void ANMainWindow::RefreshWithoutComposition() {}

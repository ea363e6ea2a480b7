// Temporary bodies of main-window operations whose own files come with
// other work; each says so in the log and does nothing.
#include "gen/LLog.h"
#include "mainwindow/ANMainWindow.h"

namespace {
void LogPending(const wchar_t* name) { LogTextWithSuffix(L"Not available yet: ", name); }
}  // namespace

void ANMainWindow::DeleteSelection() { LogPending(L"DeleteSelection"); }
void ANMainWindow::CutSelection() { LogPending(L"CutSelection"); }
void ANMainWindow::CopySelection() { LogPending(L"CopySelection"); }
void ANMainWindow::PasteClipboard() { LogPending(L"PasteClipboard"); }
void ANMainWindow::SelectAll() { LogPending(L"SelectAll"); }
void ANMainWindow::ChooseSelectTool() { LogPending(L"ChooseSelectTool"); }
void ANMainWindow::FinishCustomShape() { LogPending(L"FinishCustomShape"); }
void ANMainWindow::TogglePlayback() { LogPending(L"TogglePlayback"); }
void ANMainWindow::SelectTextTool() { LogPending(L"SelectTextTool"); }
void ANMainWindow::SelectAnimatedTextTool() { LogPending(L"SelectAnimatedTextTool"); }
void ANMainWindow::ShowAddObjectMenu() { LogPending(L"ShowAddObjectMenu"); }
void ANMainWindow::AddParentObject() { LogPending(L"AddParentObject"); }
void ANMainWindow::ShowFlipMenu() { LogPending(L"ShowFlipMenu"); }
void ANMainWindow::ShowEffectMenu() { LogPending(L"ShowEffectMenu"); }
void ANMainWindow::ShowVideoEffectMenu() { LogPending(L"ShowVideoEffectMenu"); }
void ANMainWindow::ShowSoundEffectMenu() { LogPending(L"ShowSoundEffectMenu"); }
void ANMainWindow::RemoveAllEffects() { LogPending(L"RemoveAllEffects"); }
void ANMainWindow::RemoveVideoEffects() { LogPending(L"RemoveVideoEffects"); }
void ANMainWindow::RemoveSoundEffects() { LogPending(L"RemoveSoundEffects"); }
void ANMainWindow::AddMask() { LogPending(L"AddMask"); }
void ANMainWindow::RemoveAllMasks() { LogPending(L"RemoveAllMasks"); }
void ANMainWindow::ShowBlendingMenu() { LogPending(L"ShowBlendingMenu"); }
void ANMainWindow::RenameSelectedObject() { LogPending(L"RenameSelectedObject"); }
void ANMainWindow::ShowNestedCompositionMenu() { LogPending(L"ShowNestedCompositionMenu"); }
void ANMainWindow::ShowDrawingToolsMenu() { LogPending(L"ShowDrawingToolsMenu"); }
void ANMainWindow::ChoosePencilTool() { LogPending(L"ChoosePencilTool"); }
void ANMainWindow::ChooseLineTool() { LogPending(L"ChooseLineTool"); }
void ANMainWindow::ChooseEraserTool() { LogPending(L"ChooseEraserTool"); }
void ANMainWindow::ChooseFillTool() { LogPending(L"ChooseFillTool"); }
void ANMainWindow::IncreaseBrushSize() { LogPending(L"IncreaseBrushSize"); }
void ANMainWindow::DecreaseBrushSize() { LogPending(L"DecreaseBrushSize"); }
void ANMainWindow::CloseEraserAndFillWindows() { LogPending(L"CloseEraserAndFillWindows"); }
void ANMainWindow::RunCharacterWizard() { LogPending(L"RunCharacterWizard"); }
void ANMainWindow::AddClipartImage() { LogPending(L"AddClipartImage"); }
void ANMainWindow::ShowStockSoundDialog() { LogPending(L"ShowStockSoundDialog"); }
void ANMainWindow::ShowImportSvgDialog() { LogPending(L"ShowImportSvgDialog"); }
void ANMainWindow::DrawInExternalProgram() { LogPending(L"DrawInExternalProgram"); }
void ANMainWindow::ShowRecentProjectsMenu() { LogPending(L"ShowRecentProjectsMenu"); }
void ANMainWindow::ShowAddFilesDialog() { LogPending(L"ShowAddFilesDialog"); }
void ANMainWindow::NewDefaultComposition() { LogPending(L"NewDefaultComposition"); }
void ANMainWindow::OpenSampleProject() { LogPending(L"OpenSampleProject"); }
void ANMainWindow::ShowExportTypeMenu() { LogPending(L"ShowExportTypeMenu"); }
void ANMainWindow::FlipSelection(bool) { LogPending(L"FlipSelection"); }
void ANMainWindow::ApplyEffect(int) { LogPending(L"ApplyEffect"); }
void ANMainWindow::SetBlendingMode(int) { LogPending(L"SetBlendingMode"); }
void ANMainWindow::AddNestedComposition(ANComposition*) { LogPending(L"AddNestedComposition"); }
void ANMainWindow::RotateSelection(double) { LogPending(L"RotateSelection"); }
bool ANMainWindow::OpenProjectDialog() {
  LogPending(L"OpenProjectDialog");
  return false;
}
bool ANMainWindow::BackUpProjectToFolder() {
  LogPending(L"BackUpProjectToFolder");
  return false;
}
bool ANMainWindow::SaveProject(const wchar_t*) {
  LogPending(L"SaveProject");
  return false;
}
bool ANMainWindow::ExportActiveComposition(UINT) {
  LogPending(L"ExportActiveComposition");
  return false;
}
// Save HTML5 keeps working through its present body until the export
// commands take it over.
void ANMainWindow::ExportHtml5() { SaveHtml5(); }

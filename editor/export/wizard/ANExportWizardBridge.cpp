// The encoder settings page's questions for a custom size and a custom
// frame rate, asked through the wizard's dialogs.
#include "ANEncoderSettingsPage.h"
#include "ANExportWizardPages.h"

bool RunCustomResolutionDialog(HWND parent, int32_t* width, int32_t* height, bool keepRatio) {
  CustomResolutionDialog dialog(*width, *height, keepRatio);
  if (!dialog.Run(parent)) return false;
  *width = dialog.Width();
  *height = dialog.Height();
  return true;
}

bool RunCustomFrameRateDialog(HWND parent, double* frameRate, bool constantOnly, bool* constant) {
  CustomFrameRateDialog dialog(*frameRate, constantOnly);
  if (!dialog.Run(parent)) return false;
  *frameRate = dialog.FrameRate();
  if (constant) *constant = dialog.Constant();
  return true;
}

// The themers of the control families that are not built yet: each answers
// false and leaves its control standard.
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"
#include "ui/theme/LThemedUpDown.h"

bool ThemeEdit(LWindow*, UINT) { return false; }
bool ThemeMultilineEdit(LWindow*, UINT) { return false; }
bool ThemeDbEdit(LWindow*, UINT) { return false; }
bool ThemeDropDownCombo(LWindow*, UINT) { return false; }
bool ThemeDropDownListCombo(LWindow*, UINT) { return false; }
bool DarkDropDownListAvailable() { return false; }
bool ThemeTrackbar(LWindow*, UINT) { return false; }
bool ThemeUpDown(LWindow*, UINT) { return false; }
bool ThemeIconListView(LWindow*, UINT) { return false; }
bool ThemeReportListView(LWindow*, UINT) { return false; }
bool ThemeTreeView(LWindow*, UINT) { return false; }
bool ThemeTabControl(LWindow*, UINT) { return false; }
bool ThemeScrollBar(LWindow*, UINT, bool) { return false; }

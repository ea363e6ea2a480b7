// The themers of the control families that are not built yet: each answers
// false and leaves its control standard.
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"

bool ThemeTrackbar(LWindow*, UINT) { return false; }
bool ThemeIconListView(LWindow*, UINT) { return false; }
bool ThemeReportListView(LWindow*, UINT) { return false; }
bool ThemeTreeView(LWindow*, UINT) { return false; }
bool ThemeTabControl(LWindow*, UINT) { return false; }

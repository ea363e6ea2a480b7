// The themers of the control families that are not built yet: each answers
// false and leaves its control standard.
#include "ui/theme/LThemedButton.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedListView.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedStatic.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedTrackbar.h"
#include "ui/theme/LThemedUpDown.h"

bool ThemeStaticControl(LWindow*, UINT, LStylePair, COLORREF, const LBrush&, COLORREF) { return false; }
bool ThemeStaticSetColours(LWindow*, UINT, COLORREF, COLORREF) { return false; }
bool ThemeStaticSetBrush(LWindow*, UINT, const LBrush&) { return false; }
bool ThemeStaticSetBrushAndColours(LWindow*, UINT, COLORREF, const LBrush&, COLORREF) { return false; }
bool ThemeGroupBox(LWindow*, UINT) { return false; }
bool ThemeEtchedLine(LWindow*, UINT) { return false; }
bool ThemePushButton(LWindow*, UINT) { return false; }
bool ThemeCheckBox(LWindow*, UINT) { return false; }
bool ThemeRadioButton(LWindow*, UINT) { return false; }
bool ThemeTrackbar(LWindow*, UINT) { return false; }
bool ThemeIconListView(LWindow*, UINT) { return false; }
bool ThemeReportListView(LWindow*, UINT) { return false; }
bool ThemeTreeView(LWindow*, UINT) { return false; }
bool ThemeTabControl(LWindow*, UINT) { return false; }

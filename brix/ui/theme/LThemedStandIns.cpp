// The themers of the control families that are not built yet: each answers
// false and leaves its control standard.
#include "ui/theme/LThemedCombo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/theme/LThemedUpDown.h"

bool ThemeDropDownCombo(LWindow*, UINT) { return false; }
bool ThemeDropDownListCombo(LWindow*, UINT) { return false; }
bool DarkDropDownListAvailable() { return false; }
bool ThemeUpDown(LWindow*, UINT) { return false; }

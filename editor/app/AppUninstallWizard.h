// The uninstall wizard the second stage of the removal shows: what the user
// wants to do (uninstall, repair, roll back, or nothing), then why, with an
// optional comment the user may send to the maker.
#pragma once

// True when the user chose to uninstall and finished the wizard.
bool RunUninstallWizard();

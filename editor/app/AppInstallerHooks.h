// Lends the installer and uninstaller of the product layer the program's
// message boxes and the undo snapshot kept across an installation.
#pragma once

void InstallAppInstallerHooks();

// Install-on-demand components: optional libraries and programs (codecs,
// zlib, ...) that are installed separately and found by name.
//
// Stand-in: the component installer (download, signature check, install) is
// not built. GetComponentPath reads the component's registered "Path", which
// is what the installer will leave. A component nobody registered is looked
// for in the folder "components" beside the running program (the build
// places the program's components there), or, when the environment variable
// KESTROVA_COMPONENTS_DIR is set, in the folder it names instead (the tests
// point it at complete, partial or empty folders). That folder holds a
// component's main file as "<name>.dll" (the build puts Debian's mingw-w64
// zlib there as "zlib1v3.dll"), or a component made of programs as the
// folder "<name>" holding them (path "<folder>\<name>\"). RequireComponent
// never installs anything: a missing component is reported as not available.
#pragma once

class LCancelCheck;

// True with the full path (260 units) of the component's main file when it
// is registered under "Software\Qorvel Software\Components\<name>" ("Path",
// current user, then local machine) and the file exists, or when the
// components folder (beside the program, or KESTROVA_COMPONENTS_DIR) holds
// it; false and "" otherwise.
bool GetComponentPath(const wchar_t* name, wchar_t* path);
// GetComponentPath; a missing component is reported through the check's
// ReportError ("The install-on-demand component "<name>" is not available.")
// and answered false.
bool RequireComponent(LCancelCheck& check, const wchar_t* name, wchar_t* path);

// True while components cannot be installed from here.
constexpr bool L_COMPONENT_INSTALL_STAND_IN = true;

// Uninstall, once no program of the maker remains: the components keys of
// both makers in both hives (and their maker keys when empty), and their
// "Components" folders under Program Files and the roaming application data.
void RemoveMakerComponents();

// Downloads the maker's installer of a program and runs it: 0 installed,
// 1 cancelled, 2 failed. Stand-in while the component installer is not
// built: logs that it is not available and answers 2 without any download.
// displayText may be null; marker names the caller in the maker's records.
int DownloadAndRunInstaller(LCancelCheck& cancel, const wchar_t* displayText, const wchar_t* installer,
                            const wchar_t* product, bool currentMakerOnly, const wchar_t* marker);

// The program installs itself. A setup program (not part of this program)
// unpacks the program file and a data file and starts the program with
// "-installer <setup path>" or "-bootstrap <window>", and "-instdata <data
// file>". The installer copies the program and the data file's thirteen
// files into place, writes the registry entries the rest of the program
// relies on, creates the shortcuts, file types and URL scheme, and
// schedules its reminder.
//
// The data file: the thirteen files' contents one after another, then
// thirteen unsigned 32-bit little-endian sizes, then a 32-bit checksum equal
// to the sum of every content byte modulo 2^32. A file whose sizes do not
// account for exactly its length is refused as corrupt before anything is
// written.
//
// Everything installed is writable by the system and administrators only
// (for a per-user installation: by that user); other users may read and run
// it.
#pragma once

#include <windows.h>

#include <cstdint>

class LCancelCheck;

// Install results: the install thread's result and the installer's exit code.
enum LInstallResult {
  L_INSTALL_DONE = 0,
  L_INSTALL_NOT_FINISHED = 1,
  L_INSTALL_CANCELLED = 2,
  L_INSTALL_MISSING_DATA = 5,
  L_INSTALL_NO_FOLDER = 6,
  L_INSTALL_WRITE_FAILED = 7,
  L_INSTALL_CORRUPT = 8,
};

constexpr int L_INSTALL_DATA_FILES = 13;
constexpr uint32_t L_INSTALL_DATA_TAIL_BYTES = 4 * L_INSTALL_DATA_FILES + 4;
constexpr const wchar_t* L_INSTALLED_PROGRAM = L"kestrova.exe";

// One entry of the data file's table: where its file goes.
struct LInstallDataEntry {
  int folder;  // 0 installation folder, 1 shared "bdmv", 2 shared "Web"
  const wchar_t* name;
};
extern const LInstallDataEntry L_INSTALL_DATA_TABLE[L_INSTALL_DATA_FILES];

// The folders an installation writes to; filled by ChooseInstallFolder or
// given by tests.
struct LInstallTargets {
  wchar_t folder[MAX_PATH] = {};  // installation folder
  wchar_t bdmv[MAX_PATH] = {};    // shared data "bdmv"
  wchar_t web[MAX_PATH] = {};     // shared data "Web"
  bool perUser = false;
};

// The stored installation folder ("InstallerPath"), per user first.
bool GetInstallFolder(wchar_t* path);
// Chooses (once per process), creates and protects the installation folder:
// Program Files when it can be written, else the user's roaming
// application data.
bool ChooseInstallFolder(wchar_t* path);
bool IsPerUserInstallation();

// Reads the data file's tail (its last L_INSTALL_DATA_TAIL_BYTES bytes):
// the sizes and the checksum; false when the sizes do not account for
// exactly the bytes before the tail.
bool ParseInstallDataTail(const uint8_t* tail, uint64_t fileLength, uint32_t* sizes, uint32_t* checksum);
// The copy step: the running program to targets.folder\kestrova.exe, then
// the data file's entries. Stops between chunks when check asks; answers an
// LInstallResult (1 when stopped).
int CopyInstallFiles(LCancelCheck& check, const wchar_t* dataFile, const wchar_t* program,
                     const LInstallTargets& targets);
// Gives the installed file or folder its access: full control for the
// system and administrators (and the installing user of a per-user
// installation), read and run for users; nothing inherited from above.
bool ProtectInstalledPath(const wchar_t* path, bool perUser);

// The whole "-installer" (bootstrap false) and "-bootstrap" (true) run.
int InstallerMain(bool bootstrap);
// The registry and shortcut steps once the files are in place.
void FinishInstallation(const wchar_t* folder, bool perUser);
void PrepareInstallation();
bool LaunchAsDesktopUser(const wchar_t* file, const wchar_t* parameters, int show);
void ShowInstallError(int code, HWND parent);
// The message of an install error; null for the codes that show nothing.
const wchar_t* InstallErrorText(int code);
// "IID" of section "Software", made once.
void MakeInstallationId();
// The eleven characters of an identifier from the tick count and address.
void FormatInstallationId(DWORD tick, const uint8_t address[6], wchar_t* id12);
void StoreInstallerSwitch(const wchar_t* name, const wchar_t* valueName);

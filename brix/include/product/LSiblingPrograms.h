// The maker's other programs started from this one: the launchers of the
// main window's commands (2041 to 2047) and the drawing hand-off (2069),
// which install a missing program on demand and, for a hand-off, wait until
// the started program closes; and the Help menu's Video Tutorials pages.
//
// A program is found only through its own registry entry (a launch value of
// its settings key such as "Run", a ready command line with "%s" for the
// arguments) or its program file in the maker's folders
// (product/LMakerPrograms.h); nothing from outside this computer's registry
// and folders names what is started.
#pragma once

#include <cstddef>

class LCancelCheck;

// What one launcher starts.
struct LSiblingLaunch {
  const wchar_t* arguments;    // null or "" for none
  const wchar_t* product;      // registry and folder name
  const wchar_t* launchValue;  // null or "": the program file is started
  const wchar_t* installer;    // the maker's installer, on the component server
  const wchar_t* displayName;
  bool waitUntilClosed;
  bool currentMakerOnly;
};

struct LSiblingLauncher {
  unsigned command;
  const wchar_t* title;  // of the progress window
  LSiblingLaunch launch;
};

// The launcher of a main-window command (2041 to 2047, 2069), or null.
const LSiblingLauncher* FindSiblingLauncher(unsigned command);

// The product's command line with "%s" for the arguments: its launch value
// (machine-wide, then per user; the former maker's keys too unless
// currentMakerOnly) when it has one that is not empty, else "\"<program
// file>\" %s" when FindMakerProgram finds the program. False ("" out)
// otherwise.
bool GetMakerProgramCommand(const LSiblingLaunch& record, wchar_t* command, size_t units);

// Splits a command line for CreateProcess: the program (the quoted first
// part, or an unquoted one up to and with ".exe") and the whole line with
// the first "%s" replaced by the arguments (every other character kept as
// it is; at most 4,096 units). False for a line whose program cannot be
// told without guessing (unquoted with blanks and no ".exe", an empty
// program) or that does not fit.
bool FormatSiblingCommandLine(const wchar_t* command, const wchar_t* arguments, wchar_t* program, size_t programUnits,
                              wchar_t* line, size_t lineUnits);

// The manual download page of an installer on the product site
// ("/downloads/<installer>.exe" with the usage query); false without a product site or for an
// installer name that is not one word.
bool MakeInstallerPageUrl(const wchar_t* installer, wchar_t* url, size_t units);

// Starts the program, first installing it when no command can be formed
// (DownloadAndRunInstaller; its failure opens the installer's download page
// and answers 2); waits for it when the record asks, following the process
// id that a program handing the request to its running instance reports
// through the pipe "\\.\pipe\QorvelLSI<product>". 0 done, 1 cancelled,
// 2 failed.
int LaunchSiblingProgram(LCancelCheck& cancel, const LSiblingLaunch& record);

// The Help menu's tutorial pages: "+page" on the product site. The first
// row's item is "Video Tutorials" with command L_VIDEO_TUTORIALS_COMMAND;
// row i has command L_VIDEO_TUTORIALS_COMMAND + i.
struct LVideoTutorialRow {
  const wchar_t* text;  // null for the first row: "Video Tutorials"
  const wchar_t* page;
};
constexpr unsigned L_VIDEO_TUTORIALS_COMMAND = 9021;
constexpr int L_VIDEO_TUTORIAL_ROWS = 1;
extern const LVideoTutorialRow L_VIDEO_TUTORIALS[L_VIDEO_TUTORIAL_ROWS];
// The page of a tutorial command, or null.
const wchar_t* VideoTutorialPage(unsigned command);

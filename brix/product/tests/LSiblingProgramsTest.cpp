#include "product/LSiblingPrograms.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"

namespace {

TEST(SiblingPrograms, LaunchersOfTheMainWindowCommands) {
  struct Case {
    unsigned command;
    const wchar_t* product;
    const wchar_t* launchValue;  // null: none
    const wchar_t* arguments;    // null: none
    bool waits;
    bool currentMakerOnly;
  };
  const Case cases[] = {
      {2041, L"Montello", L"Run", nullptr, false, true},
      {2042, L"Lumetto", L"Run", nullptr, false, true},
      // The sound editor is found under the former maker's name too.
      {2044, L"Sonnari", L"RunEdit", nullptr, false, false},
      {2046, L"Pennavo", L"Run", nullptr, false, true},
      // The screen recorder is started by its program file with its switch.
      {2045, L"Ebbany", nullptr, L"-montelloexport", false, true},
      {2043, L"Dorrel", L"Run", nullptr, false, true},
      {2047, L"Holloway", L"Run", nullptr, false, true},
      // The drawing hand-off waits for the drawing program.
      {2069, L"Pennavo", L"Run", nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const LSiblingLauncher* launcher = FindSiblingLauncher(c.command);
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(std::wstring(launcher->launch.product), c.product);
    EXPECT_EQ(std::wstring(launcher->launch.launchValue ? launcher->launch.launchValue : L"?"),
              c.launchValue ? c.launchValue : L"?");
    EXPECT_EQ(std::wstring(launcher->launch.arguments ? launcher->launch.arguments : L"?"),
              c.arguments ? c.arguments : L"?");
    EXPECT_EQ(launcher->launch.waitUntilClosed, c.waits);
    EXPECT_EQ(launcher->launch.currentMakerOnly, c.currentMakerOnly);
    EXPECT_EQ(std::wstring(launcher->title), std::wstring(L"Run ") + c.product);
  }
  for (unsigned none : {2040u, 2048u, 2068u, 9021u}) EXPECT_EQ(FindSiblingLauncher(none), nullptr) << none;
}

TEST(SiblingPrograms, CommandLinesAreSplitWithoutGuessing) {
  struct Case {
    const wchar_t* command;
    const wchar_t* arguments;
    bool ok;
    const wchar_t* program;
    const wchar_t* line;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\A B\\a.exe\" %s", L"-x", true, L"C:\\Program Files\\A B\\a.exe",
       L"\"C:\\Program Files\\A B\\a.exe\" -x"},
      // No arguments: the blank before them goes too.
      {L"\"C:\\P\\a.exe\" %s", nullptr, true, L"C:\\P\\a.exe", L"\"C:\\P\\a.exe\""},
      {L"\"C:\\P\\a.exe\" -edit \"%s\"", L"f.svg", true, L"C:\\P\\a.exe", L"\"C:\\P\\a.exe\" -edit \"f.svg\""},
      // Only the first "%s" takes the arguments; other "%" stay as they are.
      {L"\"C:\\P\\a.exe\" %d %s %s", L"x", true, L"C:\\P\\a.exe", L"\"C:\\P\\a.exe\" %d x %s"},
      // A "%s" in the program's path is not the arguments' place.
      {L"\"C:\\a%sb\\a.exe\" %s", L"x", true, L"C:\\a%sb\\a.exe", L"\"C:\\a%sb\\a.exe\" x"},
      {L"C:\\a%sb\\a.exe %s", L"x", true, L"C:\\a%sb\\a.exe", L"C:\\a%sb\\a.exe x"},
      {L"C:\\Tools\\a.exe %s", L"-y", true, L"C:\\Tools\\a.exe", L"C:\\Tools\\a.exe -y"},
      {L"  C:\\Tools\\A.EXE", nullptr, true, L"C:\\Tools\\A.EXE", L"C:\\Tools\\A.EXE"},
      // An unquoted path with blanks and no ".exe" names no program for sure.
      {L"C:\\Program Files\\x y %s", nullptr, false, L"", L""},
      {L"C:\\Program Files\\x.exeother %s", nullptr, false, L"", L""},
      {L"\"\" %s", nullptr, false, L"", L""},
      {L"\"C:\\P\\a.exe %s", nullptr, false, L"", L""},
      {L"", nullptr, false, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    wchar_t program[MAX_PATH] = L"?", line[4096] = L"?";
    EXPECT_EQ(FormatSiblingCommandLine(c.command, c.arguments, program, MAX_PATH, line, 4096), c.ok);
    EXPECT_EQ(std::wstring(program), c.program);
    EXPECT_EQ(std::wstring(line), c.line);
  }
  // A line longer than the buffer is refused, not cut.
  wchar_t program[MAX_PATH], line[16];
  EXPECT_FALSE(FormatSiblingCommandLine(L"\"C:\\P\\a.exe\" %s", L"a long argument", program, MAX_PATH, line, 16));
  EXPECT_EQ(std::wstring(line), L"");
}

// Made-up products of both maker names in the user's registry, and a
// program file under the roaming application data's "Program Files"; all
// removed afterwards.
class MadeUpProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    SetValue(L"Qorvel Software", L"KestrovaSibA", L"Run", L"\"C:\\A\\a.exe\" %s");
    SetValue(L"Qorvel Merivane", L"KestrovaSibB", L"RunEdit", L"\"C:\\B\\b.exe\" -edit %s");
    SetValue(L"Qorvel Merivane", L"KestrovaSibC", L"Run", L"");
    wchar_t appData[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)));
    folder_ = std::wstring(appData) + L"\\Program Files\\Qorvel Merivane\\KestrovaSibC";
    ASSERT_TRUE(CreateFolderTree(folder_.c_str()) || IsFolder(folder_.c_str()));
    ASSERT_TRUE(ktest::WriteFileBytes(Program(), "MZ"));
  }
  void TearDown() override {
    for (const wchar_t* key : {L"Software\\Qorvel Software\\KestrovaSibA", L"Software\\Qorvel Merivane\\KestrovaSibB",
                               L"Software\\Qorvel Merivane\\KestrovaSibC"})
      RegDeleteTreeW(HKEY_CURRENT_USER, key);
    DeleteFileW(Program().c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  static void SetValue(const wchar_t* maker, const wchar_t* product, const wchar_t* name, const wchar_t* value) {
    const std::wstring key = std::wstring(L"Software\\") + maker + L"\\" + product + L"\\Settings";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value,
                              DWORD((wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  std::wstring Program() const { return folder_ + L"\\KestrovaSibC.exe"; }
  std::wstring folder_;
};

TEST_F(MadeUpProducts, CommandFromTheLaunchValueOrTheProgramFile) {
  const std::wstring programCommand = L"\"" + Program() + L"\" %s";
  struct Case {
    const wchar_t* product;
    const wchar_t* launchValue;
    bool currentMakerOnly;
    std::wstring command;  // "" for none
  };
  const Case cases[] = {
      {L"KestrovaSibA", L"Run", true, L"\"C:\\A\\a.exe\" %s"},
      // A launch value the product has not: no program file either.
      {L"KestrovaSibA", L"RunEdit", false, L""},
      // Installed under the former maker's name only.
      {L"KestrovaSibB", L"RunEdit", false, L"\"C:\\B\\b.exe\" -edit %s"},
      {L"KestrovaSibB", L"RunEdit", true, L""},
      // An empty launch value gives way to the program file.
      {L"KestrovaSibC", L"Run", false, programCommand},
      {L"KestrovaSibC", nullptr, false, programCommand},
      {L"KestrovaSibC", L"Run", true, L""},
      // A product name that holds a path names nothing.
      {L"..\\KestrovaSibC", nullptr, false, L""},
      {L"KestrovaSibMissing", L"Run", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.product) + (c.currentMakerOnly ? L" current maker" : L" either maker"));
    LSiblingLaunch record = {nullptr, c.product, c.launchValue, L"x", L"X", false, c.currentMakerOnly};
    wchar_t command[4096] = L"?";
    EXPECT_EQ(GetMakerProgramCommand(record, command, 4096), !c.command.empty());
    EXPECT_EQ(std::wstring(command), c.command);
  }
}

TEST_F(MadeUpProducts, LaunchStartsAnInstalledProgramAndRefusesWhatCannotBeStarted) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  // A program that ends at once, waited for.
  SetValue(L"Qorvel Software", L"KestrovaSibA", L"Run", (L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit %s").c_str());
  LNeverCancel never;
  LSiblingLaunch waits = {nullptr, L"KestrovaSibA", L"Run", L"kestrovasiba", L"Sib A", true, true};
  EXPECT_EQ(LaunchSiblingProgram(never, waits), 0);
  LSiblingLaunch at = waits;
  at.waitUntilClosed = false;
  EXPECT_EQ(LaunchSiblingProgram(never, at), 0);
  // A command whose program cannot be told, or is not there: failed.
  SetValue(L"Qorvel Software", L"KestrovaSibA", L"Run", L"C:\\Program Files\\No Such %s");
  EXPECT_EQ(LaunchSiblingProgram(never, at), 2);
  SetValue(L"Qorvel Software", L"KestrovaSibA", L"Run", L"\"C:\\No Such\\a.exe\" %s");
  EXPECT_EQ(LaunchSiblingProgram(never, at), 2);
  // Missing, with an installer name that is not one word: nothing fetched.
  LSiblingLaunch missing = {nullptr, L"KestrovaSibMissing", L"Run", L"..\\setup", L"Missing", false, true};
  EXPECT_EQ(LaunchSiblingProgram(never, missing), 2);
}

// This test program stands in for a program of the maker that hands the
// request to an instance of itself that was running already: started with
// KESTROVA_SIB_HELPER=report, it starts the "instance" (this program again),
// reports the instance's process id through the launch pipe and ends; the
// instance waits for the release event, which the launcher's wait on it
// sets (below), so that it is still there when the launcher opens it.
constexpr wchar_t kPipeProduct[] = L"KestrovaSibPipe";
constexpr wchar_t kReleaseEvent[] = L"KestrovaSibPipeRelease";

std::wstring SelfCommand() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return L"\"" + std::wstring(self, n < MAX_PATH ? n : 0) + L"\" --gtest_filter=SiblingPipeHelper.Child";
}

TEST(SiblingPipeHelper, Child) {
  wchar_t mode[16] = L"";
  if (!GetEnvironmentVariableW(L"KESTROVA_SIB_HELPER", mode, 16)) GTEST_SKIP() << "started by the hand-off test only";
  if (std::wstring(mode) == L"instance") {
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, kReleaseEvent);
    ASSERT_NE(release, nullptr);
    WaitForSingleObject(release, INFINITE);
    CloseHandle(release);
    return;
  }
  SetEnvironmentVariableW(L"KESTROVA_SIB_HELPER", L"instance");
  std::wstring command = SelfCommand();
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION instance = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &instance));
  CloseHandle(instance.hThread);
  CloseHandle(instance.hProcess);
  const std::wstring pipeName = std::wstring(L"\\\\.\\pipe\\QorvelLSI") + kPipeProduct;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (pipe == INVALID_HANDLE_VALUE) {
    pipe = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) ASSERT_TRUE(WaitNamedPipeW(pipeName.c_str(), NMPWAIT_WAIT_FOREVER));
  }
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe, &instance.dwProcessId, sizeof(DWORD), &written, nullptr));
  CloseHandle(pipe);
}

// Notes the processes the launcher waits for; the second one, the instance,
// is released once the launcher holds it.
class WaitRecorder : public LNeverCancel {
 public:
  using LNeverCancel::WaitFor;
  explicit WaitRecorder(HANDLE release) : release_(release) {}
  int WaitFor(HANDLE handle, DWORD ms) override {
    waited.push_back(GetProcessId(handle));
    if (waited.size() == 2) SetEvent(release_);
    return LNeverCancel::WaitFor(handle, ms);
  }
  std::vector<DWORD> waited;

 private:
  HANDLE release_;
};

TEST(SiblingPrograms, HandOffWaitsForTheInstanceReportedThroughThePipe) {
  const std::wstring key = std::wstring(L"Software\\Qorvel Software\\") + kPipeProduct + L"\\Settings";
  const std::wstring run = SelfCommand() + L" %s";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Run", REG_SZ, run.c_str(),
                            DWORD((run.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kReleaseEvent);
  ASSERT_NE(release, nullptr);
  SetEnvironmentVariableW(L"KESTROVA_SIB_HELPER", L"report");
  WaitRecorder recorder(release);
  LSiblingLaunch handOff = {nullptr, kPipeProduct, L"Run", L"kestrovasibpipe", L"Pipe", true, true};
  EXPECT_EQ(LaunchSiblingProgram(recorder, handOff), 0);
  SetEnvironmentVariableW(L"KESTROVA_SIB_HELPER", nullptr);
  SetEvent(release);
  CloseHandle(release);
  RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Qorvel Software\\") + kPipeProduct).c_str());
  // The program started, then the instance it named, a process of its own.
  ASSERT_EQ(recorder.waited.size(), 2u);
  EXPECT_NE(recorder.waited[0], 0u);
  EXPECT_NE(recorder.waited[1], 0u);
  EXPECT_NE(recorder.waited[0], recorder.waited[1]);
}

TEST(SiblingPrograms, TutorialPagesAndInstallerPages) {
  EXPECT_EQ(std::wstring(VideoTutorialPage(9021)), L"+animation/tutorial");
  for (unsigned none : {9020u, 9022u, 9039u}) EXPECT_EQ(VideoTutorialPage(none), nullptr) << none;
  for (const wchar_t* bad : {L"", L"../setup", L"a b", L"setup?x=1", L"C:\\setup"}) {
    wchar_t url[2048] = L"?";
    EXPECT_FALSE(MakeInstallerPageUrl(bad, url, 2048)) << bad;
    EXPECT_EQ(std::wstring(url), L"");
  }
}

}  // namespace

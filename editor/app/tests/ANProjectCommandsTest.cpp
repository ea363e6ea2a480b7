/*
 * Checks the editor's project commands on three levels: functions that turn a command line, a date
 * or an object name into a result, the UI state written into and read from a project file, and the
 * main window itself. In the window tests a recording prompts object takes the user's place,
 * answering questions and logging messages, while chooser hooks answer the file dialogs and a
 * private registry hive holds the settings. Window tests mostly call the window's methods
 * directly; two run its message loop on the test's thread and drive it from a second one. The
 * chooser hooks and the strings they read are shared by the whole process, so a test sets them
 * before use and puts the former hooks back afterwards.
 */
#include "mainwindow/ANProjectCommands.h"

#include "AppArguments.h"
#include "AppInstance.h"
#include "UiState.h"
#include "gen/LFile.h"
#include "gen/LFileStream.h"
#include "gen/LPathPairList.h"
#include "gen/LSdf.h"
#include "gen/LSettings.h"
#include "gen/LStream.h"
#include "mainwindow/ANMainWindow.h"
#include "mainwindow/ANProjectPrompts.h"
#include "model/ANAddMedia.h"
#include "model/ANObject.h"
#include "model/ANProjectFile.h"
#include "model/ANUndoHistory.h"
#include "ui/LFileChoosers.h"

#include "KDamagedInput.h"
#include "KGrowthRatio.h"
#include "KInputSettler.h"
#include "KMainWindowHandle.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- the command line

struct CommandLineCase {
  const char* what;  // the fault the row would catch
  std::vector<const wchar_t*> args;
  // With false the line is expected to be ignored, whatever its switch, while clearsPrompts is
  // still set.
  bool standalone;
  // True for a line that comes from another start. Relative paths then lose their meaning: "..\x"
  // is refused with it, while "x" without it is taken and becomes x.apj.
  bool handedOver;
  ANCommandLineKind kind;
  bool clears;
  // Follows the switch and not the success: on a standalone window it is expected for -open and
  // -create even when their path is missing or refused, but not for an unknown switch.
  bool endsStandalone;
  // Index in args of the first media file, 0 when the line adds none. A plain list of files starts
  // at 1, behind the program's name; -create starts at 3, behind the switch and the project's
  // path.
  int firstFile;
  const wchar_t* path;
  // Null leaves the text unchecked in the loop; the row with the long path uses it, because its
  // message contains a path built at run time.
  const wchar_t* error;
};

TEST(ProjectCommandLine, MeaningOfEachCommandLine) {
  using K = ANCommandLineKind;
  // 3 units of "C:\" and 254 letters make 257; the four of the extension would make 261, more than
  // a 260-unit path buffer holds. The row below keeps a pointer into this string, so it must
  // outlive the table.
  const std::wstring longPath = L"C:\\" + std::wstring(254, L'p');  // 257 units: no room for ".apj"
  const CommandLineCase cases[] = {
      {"no argument starts the prompts", {L"k.exe"}, true, false, K::kPrompts, false, false, 0, L"", L""},
      {"media files", {L"k.exe", L"a.png", L"b.wav"}, true, false, K::kAddFiles, true, false, 1, L"", L""},
      {"not standalone: ignored, prompts still cleared",
       {L"k.exe", L"-open", L"C:\\p\\x"},
       false,
       true,
       K::kIgnore,
       true,
       false,
       0,
       L"",
       L""},
      {"-open appends .apj",
       {L"k.exe", L"-open", L"C:\\p\\x"},
       true,
       false,
       K::kOpen,
       true,
       true,
       0,
       L"C:\\p\\x.apj",
       L""},
      {"capitals are a project extension",
       {L"k.exe", L"-OPEN", L"C:\\p\\x.APJ"},
       true,
       false,
       K::kOpen,
       true,
       true,
       0,
       L"C:\\p\\x.APJ",
       L""},
      {"another extension keeps it and gets .apj",
       {L"k.exe", L"-open", L"C:\\p\\x.apj.bak"},
       true,
       false,
       K::kOpen,
       true,
       true,
       0,
       L"C:\\p\\x.apj.bak.apj",
       L""},
      {"-create takes files from the third argument",
       {L"k.exe", L"-Create", L"C:\\p\\t.apj", L"a.png"},
       true,
       false,
       K::kCreate,
       true,
       true,
       3,
       L"C:\\p\\t.apj",
       L""},
      {"a switch without path",
       {L"k.exe", L"-create"},
       true,
       false,
       K::kError,
       true,
       true,
       0,
       L"",
       L"The path to the project is not specified"},
      {"an empty path",
       {L"k.exe", L"-open", L""},
       true,
       false,
       K::kError,
       true,
       true,
       0,
       L"",
       L"The path to the project is not specified"},
      {"an unknown switch",
       {L"k.exe", L"-bogus", L"C:\\p\\x"},
       true,
       false,
       K::kError,
       true,
       false,
       0,
       L"",
       L"Invalid command used: -bogus"},
      {"a relative path handed over is refused",
       {L"k.exe", L"-create", L"..\\x"},
       true,
       true,
       K::kError,
       true,
       true,
       0,
       L"",
       L"The path to the project is not a full path: ..\\x"},
      {"a device path handed over is refused",
       {L"k.exe", L"-open", L"\\\\.\\pipe\\x"},
       true,
       true,
       K::kError,
       true,
       true,
       0,
       L"",
       L"The path to the project is not a full path: \\\\.\\pipe\\x"},
      {"a network path handed over is a full path",
       {L"k.exe", L"-open", L"\\\\server\\share\\x.apj"},
       true,
       true,
       K::kOpen,
       true,
       true,
       0,
       L"\\\\server\\share\\x.apj",
       L""},
      {"this start's own relative path is taken",
       {L"k.exe", L"-open", L"x"},
       true,
       false,
       K::kOpen,
       true,
       true,
       0,
       L"x.apj",
       L""},
      {"a path with no room for .apj is refused, not cut",
       {L"k.exe", L"-open", longPath.c_str()},
       true,
       false,
       K::kError,
       true,
       true,
       0,
       L"",
       nullptr},
  };
  for (const CommandLineCase& c : cases) {
    // The vector's data has no null pointer behind the last argument, so the count is the only
    // bound the parser gets.
    const ANCommandLineAction a = ParseProjectCommandLine(c.args.data(), int(c.args.size()), c.standalone,
                                                          c.handedOver);
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.clearsPrompts, c.clears) << c.what;
    EXPECT_EQ(a.endsStandalone, c.endsStandalone) << c.what;
    EXPECT_EQ(a.firstFile, c.firstFile) << c.what;
    // Compared on error rows too: a refused line must leave the path empty, so that no caller goes
    // on with a path that was turned down.
    EXPECT_STREQ(a.path, c.path) << c.what;
    if (c.error) {
      EXPECT_STREQ(a.error, c.error) << c.what;
    }
  }
  // The message has to carry the long path uncut: 33 units of text and 257 of path make 290, so
  // the error text needs more room than a path of 260 units.
  const wchar_t* const tooLong[] = {L"k.exe", L"-open", longPath.c_str()};
  EXPECT_EQ(std::wstring(ParseProjectCommandLine(tooLong, 3, true, false).error),
            L"Failed to open the project file: " + longPath);
}

// ---------------------------------------------------------------- names

TEST(ProjectNames, UntitledBackupAndDatedCopyNames) {
  // The month, day and times have one digit each, so the expected texts also prove that they are
  // padded to two.
  SYSTEMTIME t = {};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 4;
  t.wHour = 5;
  t.wMinute = 6;
  t.wSecond = 7;
  wchar_t text[260];
  // With false the date and the user's name are passed but must not show in the result.
  FormatUntitledName(false, t, L"ann", text, 260);
  EXPECT_STREQ(text, L"Untitled");
  FormatUntitledName(true, t, L"ann", text, 260);
  EXPECT_STREQ(text, L"2026-03-04 - ann");
  // This stamp names a backup folder and has dashes in its time, 05-06-07; the dated copy of a
  // file below writes the same time as 050607.
  FormatBackupStamp(t, text, 260);
  EXPECT_STREQ(text, L"2026-03-04 05-06-07");

  // The stamp goes in front of the last extension only, so old.v2.apj keeps its ".v2". A path
  // without a folder gives a copy without one.
  struct {
    const wchar_t* project;
    bool made;
    const wchar_t* copy;
  } const copies[] = {
      {L"C:\\p\\film.apj", true, L"C:\\p\\film_backup_2026-03-04 050607.apj"},
      {L"C:\\p\\old.v2.apj", true, L"C:\\p\\old.v2_backup_2026-03-04 050607.apj"},
      {L"film.apj", true, L"film_backup_2026-03-04 050607.apj"},
      {L"", false, L""},
  };
  // The rows share one buffer, and the empty project comes last: its expected empty text shows
  // that a refusal clears the buffer instead of leaving the copy's name from the row before.
  for (const auto& c : copies) {
    EXPECT_EQ(MakeDatedCopyPath(c.project, t, text), c.made) << c.project;
    EXPECT_STREQ(text, c.copy) << c.project;
  }
  // A name that would not fit is not cut into another file's name.
  const std::wstring deep = L"C:\\" + std::wstring(230, L'd') + L"\\film.apj";
  // The path has 3 + 230 + 9 = 242 units and the stamp with its "_backup_" adds 25, which makes
  // 267 and is past the 260 of the buffer.
  EXPECT_FALSE(MakeDatedCopyPath(deep.c_str(), t, text));
}

// A number is given only when the plain name is taken, and then it is the lowest one from 1 up
// whose exact text no object has. With N and N(2) present that is N(1), with N(1) alone it is
// plain N.
TEST(ProjectNames, AddedObjectsTakeTheFirstFreeNumber) {
  ANComposition composition(L"C", 5000, 16, 9, 30);
  struct {
    const wchar_t* existing;  // object names already there, '|' separated
    const wchar_t* name;
    const wchar_t* expected;
  } const cases[] = {
      {L"", L"N", L"N"},          {L"N", L"N", L"N(1)"},
      {L"N|N(1)", L"N", L"N(2)"}, {L"N(1)", L"N", L"N"},  // only a clash makes a number
      {L"N|N(2)", L"N", L"N(1)"},                         // the first free number
      {L"n", L"N", L"N"},                                 // names compare exactly
      {L"N|N(01)|N(0)|N(-1)|N(1)x|N(1", L"N", L"N(1)"},  // only numbers as they are written
      {L"N(1)|N(2)|N", L"N", L"N(3)"},                     // in any order
      {L"", L"", L""},
      {L"|", L"", L"(1)"},
  };
  // One composition serves every row, so the objects of the row before have to go first; a name
  // left over would count as taken.
  for (const auto& c : cases) {
    while (composition.FirstObject()) composition.RemoveObject(composition.FirstObject());
    std::wstring list = c.existing;
    // An empty list makes no object, while a single bar makes two objects with empty names: one in
    // front of it and one behind it. That is why the loop also runs with at equal to the list's
    // size. The empty name is then taken, and the last row expects "(1)".
    for (size_t at = 0; !list.empty() && at <= list.size();) {
      const size_t bar = list.find(L'|', at);
      const std::wstring one = list.substr(at, bar == std::wstring::npos ? std::wstring::npos : bar - at);
      composition.AppendObject(new ANObjectShape(one.c_str()));
      if (bar == std::wstring::npos) break;
      at = bar + 1;
    }
    wchar_t unique[260];
    MakeAddedObjectName(&composition, c.name, unique);
    EXPECT_STREQ(unique, c.expected) << c.existing;
  }
}

// The free name is found in one pass over the objects: with n objects
// named "N", "N(1)" ... "N(n - 1)" the time at 16n is about sixteen times that
// at n. A pass per number tried was quadratic (and gave up after 100000
// numbers, handing out a name that was taken).
TEST(ProjectNames, AddedObjectNameTakesOnePassOverTheObjects) {
  std::unique_ptr<ANComposition> composition;
  // Builds the composition anew for each size, so that the number of objects is n and not the sum
  // of the sizes tried.
  auto prepare = [&](int n) {
    composition.reset(new ANComposition(L"C", 5000, 16, 9, 30));
    for (int i = 0; i < n; ++i) {
      wchar_t name[32];
      // Object 0 is plain "N", whose format ignores the extra argument, and object i is "N(i)". So
      // n objects use up the numbers 1 to n - 1 and the free name is N(n).
      swprintf(name, 32, i ? L"N(%d)" : L"N", i);
      composition->AppendObject(new ANObjectShape(name));
    }
  };
  wchar_t unique[260] = L"";
  // The ten calls see the same objects, since the name is made without an object being added for
  // it; each must give the same answer.
  auto run = [&](int) {
    for (int repeat = 0; repeat < 10; ++repeat) MakeAddedObjectName(composition.get(), L"N", unique);
  };
  const double ratio = ktest::GrowthRatio(375, 3, prepare, run);
  // The larger size is 375 * 16 = 6000 objects, which take N and N(1) to N(5999). Checking the
  // name shows that the timed calls found the right answer and did not merely end early.
  EXPECT_STREQ(unique, L"N(6000)");
  EXPECT_LT(ratio, ktest::kLinearGrowthBound);
}

TEST(ProjectNames, AddFilesFilterWithAndWithoutJpeg2000) {
  wchar_t filter[2048];
  for (bool withJp2 : {true, false}) {
    const int used = BuildAddFilesFilter(withJp2, filter, 2048);
    ASSERT_GT(used, 0);
    std::vector<std::wstring> parts;
    // The filter is a row of texts, each closed by a null, with an empty text at the end. Each
    // step skips one text and its null, and the empty one stops the walk.
    for (const wchar_t* p = filter; *p; p += wcslen(p) + 1) parts.emplace_back(p);
    // Five pairs of a label and its patterns: labels have even indexes and pattern lists odd ones,
    // which is why the loop below goes from 1 in steps of 2 and leaves out the last pair, checked
    // here.
    ASSERT_EQ(parts.size(), 10u);
    EXPECT_EQ(parts[0], L"Media Files");
    EXPECT_EQ(parts[8], L"All Files (*.*)");
    EXPECT_EQ(parts[9], L"*.*");
    // The two unknown patterns of old are gone from every list; "*.mtv"
    // stays a video pattern.
    for (size_t i = 1; i < 8; i += 2) {
      // Semicolons around the list let a search for ";*.jp2;" find a whole pattern even at either
      // end, and keep it from matching the beginning of a longer one.
      const std::wstring list = L";" + parts[i] + L";";
      EXPECT_EQ(list.find(L";*.mp3g;"), std::wstring::npos) << i;
      // The comparison works in both directions: the pattern must be in lists 1 and 5 when asked
      // for, must be missing from the other two, and must be in none when withJp2 is false.
      EXPECT_EQ(list.find(L";*.jp2;") != std::wstring::npos, withJp2 && (i == 1 || i == 5)) << i;
      // Also two-sided: "*.mtv" has to be in list 3 and must not turn up in 1, 5 or 7.
      EXPECT_EQ(list.find(L";*.mtv;") != std::wstring::npos, i == 3) << i;
    }
    EXPECT_NE((L";" + parts[1] + L";").find(L";*.mpeg;"), std::wstring::npos);
  }
  // A buffer of 100 units can't hold the lists, and the result 0 says so; the loop above relies on
  // a positive result before it walks the texts.
  EXPECT_EQ(BuildAddFilesFilter(true, filter, 100), 0);  // too small: nothing half-made
}

// The newest snapshot survives an installation that clears the folder, and
// comes back as the first one, where the next start looks.
TEST(ProjectNames, AutosaveKeptAcrossAnInstallation) {
  ktest::TempDir dir;
  const std::wstring folder = dir.File(L"autosave");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // An empty folder is no error but gives false, and the restore that follows finds nothing kept
  // and gives false as well.
  EXPECT_FALSE(PreserveAutosaveForInstall(folder.c_str()));  // nothing to keep
  EXPECT_FALSE(RestoreAutosaveAfterInstall(nullptr, folder.c_str()));
  ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\000.apj", "first"));
  ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\001.apj", "newest"));
  // The snapshots are numbered without gaps, so 003 behind the missing 002 does not count: the one
  // to keep is 001, the last of the unbroken row.
  ASSERT_TRUE(ktest::WriteFileBytes(folder + L"\\003.apj", "after a gap"));
  ASSERT_TRUE(PreserveAutosaveForInstall(folder.c_str()));
  // Copied into a string because the restore empties the preserved path, while the check
  // afterwards still needs to know where the kept file was.
  const std::wstring kept = PreservedAutosavePath();
  // Does what an installation does to the folder. With the old files gone, the 000.apj read below
  // can only come from the kept copy.
  for (const wchar_t* name : {L"\\000.apj", L"\\001.apj", L"\\003.apj"}) DeleteFileW((folder + name).c_str());
  EXPECT_TRUE(RestoreAutosaveAfterInstall(L"C:\\Program Files\\Kestrova\\kestrova.exe", folder.c_str()));
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(folder + L"\\000.apj", &bytes));
  EXPECT_EQ(bytes, "newest");
  EXPECT_FALSE(PathExists(kept.c_str()));
  EXPECT_STREQ(PreservedAutosavePath(), L"");
}

// ---------------------------------------------------------------- the UI state

// Panels that take what the test says and note what they were offered.
class ProjectUiPanels : public UiStatePanels {
 public:
  // The callbacks in the order they came, with names and chunk tags. Tests compare the whole list,
  // so an additional call or a changed order fails them.
  std::vector<std::wstring> calls;
  // What TakeTimelineChunk answers. False leaves the chunk to the reader, which has to skip it and
  // carry on with the load.
  bool takeTimeline = true;
  // Decides whether the save writes a media list at all; without a media bin the file has no
  // "media" chunk to read back.
  bool mediaBin = false;
  void ResetTimeline() override { calls.push_back(L"reset"); }
  void ShowTimelineComposition(ANComposition* c) override { calls.push_back(std::wstring(L"show ") + c->name); }
  bool TakeTimelineChunk(LSdfChunk& chunk) override {
    // Logged before the answer is given, so a chunk the panel leaves still appears in calls.
    calls.push_back(L"timeline " + std::to_wstring(chunk.tag));
    return takeTimeline;
  }
  // One child with tag 104, which comes back in calls as "timeline 104"; the media bin's child has
  // tag 4 and comes back as "media 4".
  bool WriteTimelineState(LSdfWriter& writer) override { return writer.WriteInt32(104, 7); }
  bool HasMediaBin() const override { return mediaBin; }
  bool WriteMediaBinItems(LSdfWriter& writer) override { return writer.WriteString(4, L"C:\\m.png"); }
  bool TakeMediaBinItem(LSdfChunk& chunk) override {
    calls.push_back(L"media " + std::to_wstring(chunk.tag));
    return true;
  }
  void RefreshPanels() override { calls.push_back(L"refresh"); }
};

// A project file with the UI state the panels write, read back by a second
// UI state over the same panels.
std::vector<std::wstring> RoundTripUiState(ProjectUiPanels* panels, const std::wstring& path, bool* saved) {
  ANProject project;
  ANComposition* scene = new ANComposition(L"Scene", 5000, 16, 9, 30);
  project.AppendItem(scene);
  project.SetActiveComposition(scene);
  UiState writer;
  writer.SetPanels(panels);
  ANProjectFile file;
  *saved = file.Save(path.c_str(), &project, &writer, false);
  // Empties the log, so that the calls returned are those of the load alone.
  panels->calls.clear();
  UiState reader;
  reader.SetPanels(panels);
  ANProject loaded;
  ANProjectFile in;
  // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
  // that returns one.
  EXPECT_EQ(in.Load(nullptr, path.c_str(), &loaded, &reader, nullptr), L_DONE);
  return panels->calls;
}

TEST(UiStateGroup, WrittenAndReadBackThroughThePanels) {
  ktest::TempDir dir;
  struct {
    const char* what;
    bool mediaBin;
    bool takeTimeline;
    // The expected order of a load: the timeline is reset before a composition is shown in it, its
    // state follows, then the media bin's items, and the refresh comes last, when everything has
    // been taken.
    std::vector<std::wstring> calls;
  } const cases[] = {
      {"timeline only", false, true, {L"reset", L"show Scene", L"timeline 104", L"refresh"}},
      {"with the media bin", true, true, {L"reset", L"show Scene", L"timeline 104", L"media 4", L"refresh"}},
      {"a child the timeline leaves is skipped", false, false, {L"reset", L"show Scene", L"timeline 104", L"refresh"}},
  };
  for (const auto& c : cases) {
    ProjectUiPanels panels;
    panels.mediaBin = c.mediaBin;
    panels.takeTimeline = c.takeTimeline;
    bool saved = false;
    EXPECT_EQ(RoundTripUiState(&panels, dir.File(L"ui.apj"), &saved), c.calls) << c.what;
    EXPECT_TRUE(saved) << c.what;
  }
}

TEST(UiStateGroup, StandInPanelsWriteAnEmptyTimelineAndSkipWhatTheyRead) {
  ktest::TempDir dir;
  // A file whose UI group holds a reset, a timeline state, a media list and
  // an unknown child, as a build with those panels writes it.
  ProjectUiPanels full;
  full.mediaBin = true;
  bool saved = false;
  RoundTripUiState(&full, dir.File(L"full.apj"), &saved);
  ASSERT_TRUE(saved);
  UiState standIn;
  ANProject project;
  ANProjectFile file;
  ASSERT_EQ(file.Load(nullptr, dir.File(L"full.apj").c_str(), &project, &standIn, nullptr), L_DONE);
  EXPECT_EQ(standIn.LastLoad().taken, 0);
  EXPECT_EQ(standIn.LastLoad().skipped, 2);  // the timeline's and the media bin's child
  // What the stand-ins write: group 101 holding an empty group 145.
  ANProjectFile out;
  ASSERT_TRUE(out.Save(dir.File(L"empty.apj").c_str(), &project, &standIn, false));
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"empty.apj"), &bytes));
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  const std::string group101(
      "\x65\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x91\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 24);
  EXPECT_NE(bytes.find(group101), std::string::npos);
}

// Damaged copies of a project whose UI group holds every kind of child: a
// load ends done or failed, the panels are offered only whole chunks, and
// a failed load leaves them unrefreshed.
TEST(UiStateGroup, DamagedGroupsAreReadSafely) {
  // The undamaged file comes from full panels, so that its UI group has both a timeline and a
  // media child for the damage to hit.
  ktest::TempDir dir;
  ProjectUiPanels full;
  full.mediaBin = true;
  bool saved = false;
  RoundTripUiState(&full, dir.File(L"good.apj"), &saved);
  ASSERT_TRUE(saved);
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(L"good.apj"), &good));
  const std::wstring path = dir.File(L"m.apj");
  size_t inputs = 0;  // the first are read from a file, the rest from memory
  // Reads one damaged input into new panels, a new UI state and a new project, so nothing carries
  // over from one input to the next. The outcome returned goes into the tally; the checks on the
  // panels are made here.
  auto read = [&](const std::string& bytes) {
    // The counter runs on across both uses of this lambda, so the stored fixtures at the end
    // continue the count of the generated inputs instead of starting at the file again.
    const bool onFile = inputs++ < ktest::kInputsOnFile;
    if (onFile && !ktest::OverwriteFileBytes(path, bytes)) {
      // Reported with ADD_FAILURE because the lambda returns a value, which rules out ASSERT. The
      // input then counts as refused.
      ADD_FAILURE() << "can't write the damaged file";
      return ktest::ReadOutcome::kRefused;
    }
    ProjectUiPanels panels;
    UiState ui;
    ui.SetPanels(&panels);
    ANProject project;
    ANProjectFile file;
    LMemoryReadStream* memory = onFile ? nullptr : new LMemoryReadStream(bytes.data(), bytes.size());
    const LResult result = onFile ? file.Load(nullptr, path.c_str(), &project, &ui, nullptr)
                                  : file.LoadFromStream(nullptr, memory, path.c_str(), &project, &ui, nullptr);
    // Gives up the test's own reference after the load, whether it was done or failed. An input
    // read from the file has no stream to release.
    if (memory) memory->Release();
    EXPECT_TRUE(result == L_DONE || result == L_FAILED) << result;
    if (result != L_DONE) {
      // Stricter than having no refresh: a failed load must not have called the panels at all, so
      // what they show stays as it was.
      EXPECT_TRUE(panels.calls.empty());
      return ktest::ReadOutcome::kRefused;
    }
    // A load may be done with no call, when the damage took the UI group away but left a readable
    // project. Once a panel has been called, the refresh has to be the last call.
    EXPECT_TRUE(panels.calls.empty() || panels.calls.back() == L"refresh");
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "ui-state";
  options.minimumInputs = 3000;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  // At least one input must have been refused; otherwise the damage did not reach what the reader
  // checks, and the test would prove nothing.
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\ui-state"), "ui-state", read);
}

// ---------------------------------------------------------------- the main window

const char kTinyPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x02\x00\x00"
    "\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47\x0c\xc4\x71\x00\xae\x93\x0f"
    "\xf1\xd0\x5f\x23\x9e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Answers for the user and notes every message.
class RecordingPrompts : public ANProjectPrompts {
 public:
  // Messages and questions in the order they came, messages as "caption: text". Tests compare the
  // list, so an unexpected question fails them as well.
  std::vector<std::wstring> shown;
  // The answer for media longer than the composition: IDYES makes the composition longer, IDNO
  // cuts the media to it, IDCANCEL stops adding.
  int longMediaAnswer = IDYES;
  // Handed back through the question's last argument; true makes the one answer count for the
  // remaining media, so the question comes once.
  bool applyAll = false;
  int relinkRuns = 0;
  // Declines by default. A test puts its own function here to look at the proposed paths and to
  // accept them.
  std::function<bool(LPathPairList*)> relink = [](LPathPairList*) { return false; };
  // This message may come without a caption; the logged text then starts with ": ".
  void ShowError(HWND, const wchar_t* text, const wchar_t* caption) override {
    shown.push_back(std::wstring(caption ? caption : L"") + L": " + text);
  }
  void ShowInfo(HWND, const wchar_t* text, const wchar_t* caption) override {
    shown.push_back(std::wstring(caption) + L": " + text);
  }
  void ShowWarning(HWND, const wchar_t* text, const wchar_t* caption) override {
    shown.push_back(std::wstring(caption) + L": " + text);
  }
  int AskLongMedia(HWND, const wchar_t* name, bool* all) override {
    shown.push_back(std::wstring(L"long: ") + name);
    *all = applyAll;
    return longMediaAnswer;
  }
  // Declines the offer without logging it; the recovery test overrides this to do both.
  bool AskLoadAutosave(HWND, const wchar_t*) override { return false; }
  // IDNO lets the close go on without saving, IDCANCEL keeps the project open.
  int saveAnswer = IDNO;
  int AskSaveChanges(HWND) override {
    shown.push_back(L"save changes?");
    return saveAnswer;
  }
  bool AskExportBeforeExit(HWND) override {
    shown.push_back(L"export before exit?");
    return false;
  }
  bool RelinkMissingFiles(HWND, LPathPairList* map) override {
    ++relinkRuns;
    return relink(map);
  }
  // "File Source": the file the open dialog answers (chooser hooks), as
  // the dialog's "Change..." and OK give it.
  bool ChooseMediaFileSource(HWND, ANObject*, const wchar_t* filter, wchar_t* path260) override {
    // Both the folder and the path start empty, so the dialog is opened without a proposal and a
    // cancelled one leaves no old path behind.
    wchar_t folder[260] = L"";
    path260[0] = 0;
    return ChooseOpenFile(L"*.*", nullptr, path260, L"Select a file", folder, filter);
  }
};

// What a window test sets up: a registry hive of its own and the program's
// plain command line.
class ProjectWindowRun {
 public:
  // The hive is made before the constructor's body runs, so the setting written there goes into
  // it. The arguments are static and outlive the constructor, whatever SetArguments keeps of them.
  explicit ProjectWindowRun(const wchar_t* hive) : hive_(hive) {
    static const wchar_t* const argv[] = {L"kestrova.exe"};
    SetArguments(argv, 1);
    // The window takes the test's input, not the welcome dialog.
    WriteSettingBool(L"Settings", L"EnableWelcomeDialog", false);
  }
  // To be asserted right after the construction, before a window reads or writes settings.
  bool Active() const { return hive_.IsActive(); }

 private:
  // The tests declare the run as their first local, so it is destroyed last and the hive is still
  // in place while their windows go.
  ktest::PrivateUserHive hive_;
};

class ProjectTestWindow : public ANMainWindow {
 public:
  // A refused command line from another start is told in the info bar and not through the prompts,
  // so the hand-over test has to read it here.
  const wchar_t* Info() { return InfoBar().Text(); }
};

// The names from the first object on, separated by spaces; empty without an active composition.
// Objects the window adds come before the older ones, so adding x and then y gives "y x".
std::wstring ObjectNames(ANProject* project) {
  std::wstring names;
  for (ANObject* o = project->active ? project->active->FirstObject() : nullptr; o; o = o->NextObject())
    names += (names.empty() ? L"" : L" ") + std::wstring(o->name);
  return names;
}

// The rows build on each other and must keep their order: the first creates t.apj and the last
// opens it. That one expects no objects, because -create writes the file before it adds the media,
// which stay unsaved in the first window.
TEST(ProjectCommandLine, StartsWithOpenAndCreateWithoutAWindow) {
  ProjectWindowRun run(L"KTestProjectCommandLine");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  // The size less one drops the null that closes the literal. It is given because the picture's
  // bytes contain zeros of their own.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"a.png"), std::string(kTinyPng, sizeof kTinyPng - 1)));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"taken.apj"), "not a project"));
  // The table holds pointers into these strings, so they are named variables that outlive it
  // rather than temporaries.
  const std::wstring t = dir.File(L"t"), png = dir.File(L"a.png"), taken = dir.File(L"taken.apj"),
                     missing = dir.File(L"gone"), made = t + L".apj";
  struct {
    const char* what;
    std::vector<const wchar_t*> args;
    std::vector<std::wstring> shown;
    // The expected state after the line: -create and -open end the standalone start even when they
    // fail, an unknown switch leaves it as it was.
    bool standalone;
    std::wstring projectPath;
    std::wstring objects;
  } const cases[] = {
      {"-create writes the project, reads it back and adds the files",
       {L"k.exe", L"-create", t.c_str(), png.c_str()},
       {},
       false,
       t + L".apj",
       L"a"},
      {"-create of an existing file",
       {L"k.exe", L"-create", taken.c_str()},
       {L"Error occurred: Project file already exist: " + taken},
       false,
       L"",
       L""},
      {"-open of a missing file",
       {L"k.exe", L"-open", missing.c_str()},
       {L"Error occurred: Failed to open the project file: " + missing + L".apj"},
       false,
       L"",
       L""},
      {"an unknown switch",
       {L"k.exe", L"-make", t.c_str()},
       {L"Error occurred: Invalid command used: -make"},
       true,
       L"",
       L""},
      {"-open of the created project", {L"k.exe", L"-open", made.c_str()}, {}, false, made, L""},
  };
  for (const auto& c : cases) {
    RecordingPrompts prompts;
    // A new window for each row, as the first -create or -open ends the standalone state and later
    // lines would be ignored.
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.ProcessCommandLine(c.args.data(), int(c.args.size()));
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
    EXPECT_EQ(window.IsStandalone(), c.standalone) << c.what;
    EXPECT_EQ(std::wstring(window.ProjectPath()), c.projectPath) << c.what;
    EXPECT_EQ(ObjectNames(window.Project()), c.objects) << c.what;
  }
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(taken, &bytes));
  EXPECT_EQ(bytes, "not a project");  // an existing file is never replaced
}

TEST(ProjectMedia, SameNamesNumberedAndLongMediaAnswered) {
  ProjectWindowRun run(L"KTestProjectMedia");
  ASSERT_TRUE(run.Active());
  struct {
    const char* what;
    int answer;
    bool applyAll;
    int compositionMs;
    std::wstring objects;
    // How many questions come for the three items. The image brings none, so it is one for each
    // sound unless the answer counts for all or cancels.
    int asked;
  } const cases[] = {
      {"make the composition longer, asked for each", IDYES, false, 9000, L"N(2) N(1) N", 2},
      {"truncate", IDNO, false, 5000, L"N(2) N(1) N", 2},
      {"apply to all asks once", IDYES, true, 9000, L"N(2) N(1) N", 1},
      {"cancel keeps what was placed before", IDCANCEL, false, 5000, L"N", 1},
  };
  for (const auto& c : cases) {
    RecordingPrompts prompts;
    prompts.longMediaAnswer = c.answer;
    prompts.applyAll = c.applyAll;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    window.Project()->active->SetDuration(5000);
    ANMediaImage image(L"C:\\m\\N.png", 64, 48);
    // 44100 * 7 samples at 44100 a second last 7000 ms, and the next sound lasts 9000. In a
    // composition of 5000 ms both are too long: IDYES takes it to 7000 and then to 9000, while
    // IDNO leaves it at 5000.
    ANMediaSound sound(L"C:\\m\\N.wav", 44100, 2, 44100 * 7);
    ANMediaSound longer(L"C:\\m\\N.mp3", 44100, 2, 44100 * 9);
    image.SetName(L"N");
    sound.SetName(L"N");
    longer.SetName(L"N");
    // The array's order is the order of placing: the image gets N, the sounds N(1) and N(2), and
    // the newest is first in the composition. Cancelling at the first sound leaves the image
    // alone.
    ANMediaItem* items[] = {&image, &sound, &longer};
    window.AddMediaToComposition(items, 3);
    EXPECT_EQ(ObjectNames(window.Project()), c.objects) << c.what;
    EXPECT_EQ(window.Project()->active->duration, c.compositionMs) << c.what;
    EXPECT_EQ(int(prompts.shown.size()), c.asked) << c.what;
    for (ANObject* o = window.Project()->active->FirstObject(); o; o = o->NextObject()) {
      // Only the sounds are held to the composition's length; the image's duration is not looked
      // at.
      if (o->type != AN_TYPE_OBJECT_IMAGE) {
        EXPECT_LE(o->duration, c.compositionMs) << c.what;
      }
    }
  }
}

TEST(ProjectMedia, MovedMediaAreRelinkedFromTheProjectsFolder) {
  ProjectWindowRun run(L"KTestProjectRelink");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  const std::wstring sub = dir.File(L"media");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  const std::wstring png = sub + L"\\a.png", project = dir.File(L"p.apj");
  ASSERT_TRUE(ktest::WriteFileBytes(png, std::string(kTinyPng, sizeof kTinyPng - 1)));
  {
    // This window lives only in this block. An added file is held while an object shows it, so the
    // window has to be gone before the picture is moved.
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    FileListNode node(png.c_str());
    window.AddFilesToProject(false, &node);
    ASSERT_EQ(ObjectNames(window.Project()), L"a");
    // An existing path is saved to without asking where.
    ASSERT_TRUE(ktest::WriteFileBytes(project, ""));
    ASSERT_TRUE(window.SaveProject(project.c_str())) << (prompts.shown.empty() ? L"" : prompts.shown[0]);
  }
  // The media file moves beside the project.
  ASSERT_TRUE(MoveFileW(png.c_str(), dir.File(L"a.png").c_str()));
  struct {
    const char* what;
    // Also the expected Modified state: taking the new path changes the project, while declining
    // leaves it as loaded.
    bool accept;
    // The path the object has after the load. A declined proposal keeps the old one, though no
    // file is there any more, and the object itself stays.
    std::wstring shownPath;
    int runs;
  } const cases[] = {
      {"cancelled: the object keeps its missing file", false, png, 1},
      {"accepted: the proposal beside the project replaces it", true, dir.File(L"a.png"), 1},
  };
  for (const auto& c : cases) {
    RecordingPrompts prompts;
    std::wstring proposed;
    // Notes the path proposed before it answers, so the proposal is checked for the declined row
    // too. An empty map would give an empty text and fail the comparison.
    prompts.relink = [&](LPathPairList* map) {
      proposed = map->First() ? map->First()->value : L"";
      return c.accept;
    };
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    ASSERT_TRUE(window.LoadProjectFile(project.c_str(), false)) << c.what;
    EXPECT_EQ(prompts.relinkRuns, c.runs) << c.what;
    EXPECT_EQ(proposed, dir.File(L"a.png")) << c.what;
    ANObject* object = window.Project()->active ? window.Project()->active->FirstObject() : nullptr;
    ASSERT_NE(object, nullptr) << c.what;
    // The cast holds because the project's one object is the picture added from a file above.
    EXPECT_EQ(std::wstring(static_cast<ANMediaFile*>(object->GetMediaItem())->path), c.shownPath) << c.what;
    EXPECT_EQ(window.Modified(), c.accept) << c.what;
  }
}

// Opens the file for writing while sharing reading and writing itself, so it is refused when
// another open handle does not share writing. The file must exist, and its content is not touched.
bool ProjectFileWritable(const std::wstring& path) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// An added file is held against writers while an object shows it, and let
// go when the object goes: removed, or its add undone.
TEST(ProjectMedia, FilesAreLetGoWhenNoObjectShowsThem) {
  ProjectWindowRun run(L"KTestProjectRelease");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  const std::wstring png = dir.File(L"held.png");
  ASSERT_TRUE(ktest::WriteFileBytes(png, std::string(kTinyPng, sizeof kTinyPng - 1)));
  struct {
    const char* what;
    // The two ways the object goes: child code 3 with the object as its parameter, or undoing the
    // add. Both have to let go of the file.
    std::function<void(ANMainWindow*)> drop;
  } const cases[] = {
      {"the object removed",
       [](ANMainWindow* w) { w->OnPanelNotify(3, WPARAM(w->Project()->active->FirstObject()), 0); }},
      {"the add undone", [](ANMainWindow* w) { w->Undo(); }},
  };
  for (const auto& c : cases) {
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    window.Project()->active->AppendObject(new ANObjectShape(L"kept"));  // the add is one step
    FileListNode node(png.c_str());
    window.AddFilesToProject(false, &node);
    ASSERT_EQ(ObjectNames(window.Project()), L"held kept") << c.what;
    // Checked before the object goes as well; otherwise the last check would also pass for a file
    // that was never held.
    EXPECT_FALSE(ProjectFileWritable(png)) << c.what;
    c.drop(&window);
    EXPECT_EQ(ObjectNames(window.Project()), L"kept") << c.what;
    EXPECT_TRUE(ProjectFileWritable(png)) << c.what;
  }
}

// An older project file is marked changed at once and leaves a dated copy
// beside it (never over an existing copy).
TEST(ProjectFiles, AnOlderFileLeavesADatedCopy) {
  ProjectWindowRun run(L"KTestProjectOlder");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  std::string legacy;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"..\\..\\..\\model\\tests\\data\\legacy-v2.apj"), &legacy));
  const std::wstring old = dir.File(L"old.apj");
  ASSERT_TRUE(ktest::WriteFileBytes(old, legacy));
  // Lists the dated copies beside the project. A search without a match gives an invalid handle,
  // which is an empty list here.
  auto copies = [&dir] {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(dir.File(L"old_backup_*.apj").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    // FindFirstFileW has already filled in the first match, so it is taken before the next one is
    // asked for.
    do found.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
  };
  RecordingPrompts prompts;
  ANMainWindow window;
  window.SetProjectPrompts(&prompts);
  ASSERT_TRUE(window.LoadProjectFile(old.c_str(), false));
  EXPECT_TRUE(window.Modified());
  const std::vector<std::wstring> made = copies();
  ASSERT_EQ(made.size(), 1u);
  // "old_backup_YYYY-MM-DD HHMMSS.apj"
  EXPECT_EQ(made[0].size(), std::wstring(L"old_backup_2026-01-02 030405.apj").size()) << made[0];
  // "old_backup_" takes 11 units and the date 10, so the space in front of the time is at index
  // 21.
  EXPECT_EQ(made[0][21], L' ') << made[0];
  std::string copied;
  ASSERT_TRUE(ktest::ReadFileBytes(dir.File(made[0]), &copied));
  EXPECT_EQ(copied, legacy);
  // A copy of that name already there is kept as it is.
  ASSERT_TRUE(ktest::OverwriteFileBytes(dir.File(made[0]), "kept"));
  ANMainWindow again;
  again.SetProjectPrompts(&prompts);
  ASSERT_TRUE(again.LoadProjectFile(old.c_str(), false));
  // The second load makes the same name only if it falls within the same second as the first.
  // Copies with another name are therefore passed over; the first one must read "kept" in either
  // case.
  for (const std::wstring& name : copies()) {
    if (name != made[0]) continue;
    ASSERT_TRUE(ktest::ReadFileBytes(dir.File(name), &copied));
    EXPECT_EQ(copied, "kept");
  }
}

// The newest undo snapshot of a run that did not end is offered at the next
// start; a start with a command line offers nothing.
TEST(ProjectFiles, AutosaveRecoveryOffer) {
  ProjectWindowRun run(L"KTestProjectAutosave");
  ASSERT_TRUE(run.Active());
  class AutosavePrompts : public RecordingPrompts {
   public:
    bool load = false;
    bool AskLoadAutosave(HWND, const wchar_t* when) override {
      // The date's text depends on the moment and is reduced to whether there is one.
      shown.push_back(std::wstring(L"offer ") + (when[0] ? L"dated" : L"undated"));
      return load;
    }
  };
  struct {
    const char* what;
    bool snapshot;
    bool commandLine;
    bool load;
    std::vector<std::wstring> shown;
    std::wstring composition;
  } const cases[] = {
      {"loaded", true, false, true, {L"offer dated"}, L"Recovered"},
      {"discarded", true, false, false, {L"offer dated"}, L""},
      {"no snapshot", false, false, true, {}, L""},
      {"a start with a command line", true, true, true, {}, L""},
  };
  for (const auto& c : cases) {
    AutosavePrompts prompts;
    prompts.load = c.load;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    if (c.snapshot) {
      ANProject saved;
      ANComposition* scene = new ANComposition(L"Recovered", 5000, 16, 9, 30);
      saved.AppendItem(scene);
      saved.SetActiveComposition(scene);
      wchar_t path[260];
      // Puts the file where this window's own history would have its first snapshot, which is
      // where the offer looks.
      ANUndoHistory::GetSnapshotPath(window.UndoHistory()->Folder(), path, 0);
      ANProjectFile file;
      ASSERT_TRUE(file.Save(path, &saved, nullptr, false)) << c.what;
    }
    if (c.commandLine) {
      // The file does not exist, yet the line is enough to withdraw the offer, and no message is
      // expected for it.
      const wchar_t* const argv[] = {L"k.exe", L"Z:\\nowhere\\x.png"};
      window.ProcessCommandLine(argv, 2);
    }
    window.OfferAutosaveRecovery();
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
    EXPECT_EQ(std::wstring(window.Project()->active ? window.Project()->active->name : L""), c.composition) << c.what;
    // A recovered project counts as changed, so that closing it asks about saving; a declined or
    // missing offer leaves the window unchanged.
    EXPECT_EQ(window.Modified(), !c.composition.empty()) << c.what;
    // Clears this row's snapshot, or the rows after it could be offered it, above all the one that
    // expects none.
    window.UndoHistory()->Clear();
  }
}

// The hook is a plain function and can't capture anything, so the test passes it the folder
// through this variable.
std::wstring projectBackupFolder;
bool ProjectBackupChooses(BROWSEINFOW*, wchar_t* path, int units) {
  swprintf(path, size_t(units), L"%ls", projectBackupFolder.c_str());
  return true;
}

// The backup goes into a new dated folder of the chosen one; a folder that
// cannot be made is said so and nothing is copied.
TEST(ProjectFiles, BackupIntoADatedFolder) {
  ProjectWindowRun run(L"KTestProjectBackup");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  LChooserHooks hooks = {};
  hooks.browseForFolder = ProjectBackupChooses;
  const LChooserHooks before = SetChooserHooks(hooks);
  struct {
    const char* what;
    std::wstring chosen;
    bool made;
  } const cases[] = {
      {"a folder that exists", dir.Path(), true},
      {"a folder that does not", dir.File(L"none\\deeper"), false},
  };
  for (const auto& c : cases) {
    projectBackupFolder = c.chosen;
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    EXPECT_EQ(window.BackUpProjectToFolder(), c.made) << c.what;
    // One message in both cases, success or refusal; asserted before the first is read.
    ASSERT_EQ(prompts.shown.size(), 1u) << c.what;
    WIN32_FIND_DATAW data;
    // Looks for a stamp such as "2026-03-04 05-06-07". The literal is written in pieces because
    // two question marks followed by a dash are a trigraph, which a compiler may read as a tilde.
    const HANDLE find = FindFirstFileW((c.chosen + L"\\????" L"-??" L"-??" L" ??" L"-??" L"-??").c_str(), &data);
    EXPECT_EQ(find != INVALID_HANDLE_VALUE, c.made) << c.what;
    if (find == INVALID_HANDLE_VALUE) {
      // Searching backwards from position 0 can match only at the start, so this compares the
      // beginning of the message.
      EXPECT_EQ(prompts.shown[0].rfind(L"Backing Up Project Files: Can't create backup project folder " + c.chosen, 0),
                0u)
          << c.what;
      continue;
    }
    FindClose(find);
    const std::wstring made = c.chosen + L"\\" + data.cFileName;
    // The project has never been saved, so its copy gets the untitled name.
    EXPECT_TRUE(PathExists((made + L"\\Untitled.apj").c_str())) << c.what;
    EXPECT_EQ(prompts.shown[0], L"Backing Up Project Files: Project has been successfully backed up in " + made)
        << c.what;
  }
  SetChooserHooks(before);
}

// What the file dialogs were asked and what the user answers.
struct ProjectDialogRecord {
  // One entry for each dialog opened, so comparing with a list of one also shows that no second
  // dialog came.
  std::vector<std::wstring> titles;
  std::wstring proposed;
  std::wstring answer;  // empty: cancelled
};
ProjectDialogRecord projectDialogs;
// Notes the proposed path first, since the answer is written into the same buffer. False is what
// the system's dialogs give when cancelled.
BOOL ProjectFileDialog(OPENFILENAMEW* dialog, bool) {
  projectDialogs.titles.push_back(dialog->lpstrTitle ? dialog->lpstrTitle : L"");
  projectDialogs.proposed = dialog->lpstrFile;
  if (projectDialogs.answer.empty()) return FALSE;
  swprintf(dialog->lpstrFile, dialog->nMaxFile, L"%ls", projectDialogs.answer.c_str());
  return TRUE;
}

// Save As proposes the untitled name in the projects folder; the choice
// becomes the project path at once, also when the write then fails.
TEST(ProjectFiles, SaveAsAndTheRecentDropDown) {
  ProjectWindowRun run(L"KTestProjectSaveAs");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  LChooserHooks hooks = {};
  hooks.fileDialog = ProjectFileDialog;
  const LChooserHooks before = SetChooserHooks(hooks);
  struct {
    const char* what;
    std::wstring answer;
    bool saved;
    std::wstring projectPath;
    std::vector<std::wstring> shown;
  } const cases[] = {
      {"cancelled", L"", false, L"", {}},
      {"a new file", dir.File(L"saved.apj"), true, dir.File(L"saved.apj"), {}},
      {"a folder that does not exist",
       dir.File(L"gone\\saved.apj"),
       false,
       dir.File(L"gone\\saved.apj"),
       {L"Error occurred: Failed to save the project file"}},
  };
  for (const auto& c : cases) {
    projectDialogs = ProjectDialogRecord();
    projectDialogs.answer = c.answer;
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    window.SetModified(true);
    EXPECT_EQ(window.SaveProject(nullptr), c.saved) << c.what;
    EXPECT_EQ(projectDialogs.titles, std::vector<std::wstring>{L"Select project file destination"}) << c.what;
    // "\Untitled.apj" has 13 units. The folder in front of it depends on the machine, so only the
    // end is compared.
    EXPECT_EQ(projectDialogs.proposed.substr(projectDialogs.proposed.size() - 13), L"\\Untitled.apj") << c.what;
    EXPECT_EQ(std::wstring(window.ProjectPath()), c.projectPath) << c.what;
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
    // Only a successful save clears the changed mark; after a cancelled or failed one the work
    // must still count as unsaved.
    EXPECT_EQ(window.Modified(), !c.saved) << c.what;
    wchar_t newest[260];
    ReadSetting(L"RecentFileList", L"File0", L"", newest);
    if (c.saved) {
      EXPECT_TRUE(PathExists(c.answer.c_str())) << c.what;
      EXPECT_EQ(std::wstring(newest), c.answer) << c.what;
    }
  }
  {
    // A path given by the caller that can't be written (a folder's) is not
    // taken as the project's.
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    EXPECT_FALSE(window.SaveProject(dir.Path().c_str()));
    EXPECT_EQ(prompts.shown, std::vector<std::wstring>{L"Error occurred: Failed to save the project file"});
    // Differs from the dialog's row above, where the chosen path stays the project's even though
    // the write fails.
    EXPECT_STREQ(window.ProjectPath(), L"");
  }
  // The newest recent project deleted from disk: the drop-down is the
  // plain Open dialog, though an older one still exists.
  ASSERT_TRUE(WriteSetting(L"RecentFileList", L"File0", dir.File(L"deleted.apj").c_str()));
  // This file was written by the second row above, so an older project that does exist is on the
  // list. The drop-down must still go by the newest entry.
  ASSERT_TRUE(WriteSetting(L"RecentFileList", L"File1", dir.File(L"saved.apj").c_str()));
  projectDialogs = ProjectDialogRecord();
  ANMainWindow window;
  window.ShowRecentProjectsMenu();
  EXPECT_EQ(projectDialogs.titles, std::vector<std::wstring>{L"Select a project"});
  SetChooserHooks(before);
}

// A file that cannot be loaded is named with the reason, and the project
// that is open stays open with its changes: nothing is asked or closed first.
TEST(ProjectFiles, AFileThatCannotBeLoadedLeavesTheOpenProject) {
  ProjectWindowRun run(L"KTestProjectDamaged");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  const std::wstring open = dir.File(L"open.apj"), good = dir.File(L"good.apj");
  // Saving to a path that exists writes without asking where.
  ASSERT_TRUE(ktest::WriteFileBytes(good, "placeholder"));
  ASSERT_TRUE(ktest::WriteFileBytes(open, "placeholder"));
  {
    ANMainWindow maker;
    maker.NewDefaultComposition();
    ASSERT_TRUE(maker.SaveProject(good.c_str()));
  }
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(good, &bytes));
  // Shows that a project was really written over the 11 bytes of "placeholder", so that the half
  // taken below is half of a project.
  ASSERT_GT(bytes.size(), 40u);
  const struct {
    const char* what;  // the fault the row would catch
    const wchar_t* name;
    std::string content;  // empty: no file at all
    const wchar_t* reason;
  } cases[] = {
      {"a file of another kind", L"other.apj", "not a project", L"is not a project file."},
      {"a project cut in half", L"cut.apj", bytes.substr(0, bytes.size() / 2), L"is damaged or cut short."},
      {"a file that is not there", L"gone.apj", "", L"Can't open the project file"},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir.File(c.name);
    if (!c.content.empty()) {
      ASSERT_TRUE(ktest::WriteFileBytes(path, c.content)) << c.what;
    }
    RecordingPrompts prompts;
    // If the question about saving came, this answer would let the load go on, and the count of
    // messages below would show it.
    prompts.saveAnswer = IDNO;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    ASSERT_TRUE(window.SaveProject(open.c_str())) << c.what;
    window.SetModified(true);
    // The result is true although nothing was loaded, so it does not tell success from failure;
    // the message, the kept path and the project do.
    EXPECT_TRUE(window.LoadProjectFile(path.c_str(), true)) << c.what;
    ASSERT_EQ(prompts.shown.size(), 1u) << c.what;  // no "save changes?" before it
    const std::wstring& message = prompts.shown[0];
    EXPECT_EQ(message.find(L"Error occurred: Failed to load the project file " + path), 0u) << c.what;
    // The reason stands somewhere behind the path, so it is searched for and not compared at a
    // fixed place.
    EXPECT_NE(message.find(c.reason), std::wstring::npos) << c.what;
    EXPECT_EQ(std::wstring(window.ProjectPath()), open) << c.what;
    EXPECT_TRUE(window.Modified()) << c.what;
    EXPECT_NE(window.Project()->active, nullptr) << c.what;
  }
}

// A close request that comes while the save question is open (its box's own
// loop dispatches the installer's second request of a round) is refused:
// the open question alone decides, and it is never asked inside itself.
TEST(ProjectFiles, TheSaveQuestionNeverOpensInsideItself) {
  ProjectWindowRun run(L"KTestProjectReentry");
  ASSERT_TRUE(run.Active());
  class ReenteringPrompts : public RecordingPrompts {
   public:
    // Set once both objects exist, since the window needs the prompts and the prompts need the
    // window.
    ANMainWindow* window = nullptr;
    int depth = 0;
    std::vector<bool> inner;  // the answers of the requests made inside
    int AskSaveChanges(HWND owner) override {
      const int answer = RecordingPrompts::AskSaveChanges(owner);
      // Only the outermost question makes the inner requests. Should one of them open the question
      // again, it would be logged and answered, not nested without end.
      if (depth++ == 0) {
        inner.push_back(window->CanClose());
        inner.push_back(window->CloseProject());
      }
      --depth;
      return answer;
    }
  };
  for (int answer : {IDNO, IDCANCEL}) {
    ReenteringPrompts prompts;
    prompts.saveAnswer = answer;
    ANMainWindow window;
    prompts.window = &window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    window.SetModified(true);
    EXPECT_EQ(window.CanClose(), answer == IDNO) << answer;
    // Three requests to close, one from outside and two from within, must lead to a single
    // question.
    EXPECT_EQ(prompts.shown, std::vector<std::wstring>{L"save changes?"}) << answer;
    EXPECT_EQ(prompts.inner, (std::vector<bool>{false, false})) << answer;
    // The outer request closes the project as part of its yes: after IDNO there is no active
    // composition, after IDCANCEL it is still there.
    EXPECT_EQ(window.Project()->active != nullptr, answer == IDCANCEL) << answer;
  }
}

TEST(ProjectCommandLine, SendersOfTheSameUserOnly) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running = {};
  // An array and not a pointer to a literal, because CreateProcessW may write into its command
  // line. The process has to be still running when its owner is looked up.
  wchar_t waiting[] = L"cmd.exe /c ping -n 30 127.0.0.1 >nul";
  ASSERT_TRUE(CreateProcessW(nullptr, waiting, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &running));
  struct {
    const char* what;
    DWORD id;
    bool same;
  } const cases[] = {
      {"this process", GetCurrentProcessId(), true},
      {"a process of ours", running.dwProcessId, true},
      {"no sender given", 0, false},
      {"no such process", 0x7FFFFFFC, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSameUserProcess(c.id), c.same) << c.what;
  TerminateProcess(running.hProcess, 0);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
}

std::wstring projectChosenFolder;
std::wstring projectFirstFilter;
BOOL ProjectChooseTwoFiles(OPENFILENAMEW* dialog, bool) {
  // The filter is a row of null-terminated texts, so the string made from it ends after the first
  // label, "Media Files".
  projectFirstFilter = dialog->lpstrFilter ? dialog->lpstrFilter : L"";
  // The multiple choice's answer: the folder, then each name, then an empty text.
  const std::wstring answer = projectChosenFolder + L'\0' + L"x.png" + L'\0' + L"y.png" + L'\0' + L'\0';
  // The size counts the nulls between the names and at the end. A buffer too small counts as a
  // cancel rather than getting a list without its end.
  if (answer.size() > dialog->nMaxFile) return FALSE;
  // Copied by length, since a text function would stop at the null behind the folder.
  wmemcpy(dialog->lpstrFile, answer.data(), answer.size());
  return TRUE;
}

// Files chosen in the Add Files dialog become objects, and the dialog's
// folder is where it starts next time.
TEST(ProjectMedia, AddFilesDialog) {
  ProjectWindowRun run(L"KTestProjectAddFiles");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  for (const wchar_t* name : {L"x.png", L"y.png"})
    ASSERT_TRUE(ktest::WriteFileBytes(dir.File(name), std::string(kTinyPng, sizeof kTinyPng - 1)));
  projectChosenFolder = dir.Path();
  LChooserHooks hooks = {};
  hooks.fileDialog = ProjectChooseTwoFiles;
  // Gives the same answer on every machine, so the test does not depend on whether it runs under
  // Wine.
  hooks.runningUnderWine = [] { return true; };
  const LChooserHooks before = SetChooserHooks(hooks);
  RecordingPrompts prompts;
  ANMainWindow window;
  window.SetProjectPrompts(&prompts);
  window.NewDefaultComposition();
  window.ShowAddFilesDialog();
  SetChooserHooks(before);
  EXPECT_EQ(projectFirstFilter, L"Media Files");
  // Added in the dialog's order, x and then y, and the newer object stands first.
  EXPECT_EQ(ObjectNames(window.Project()), L"y x");
  wchar_t stored[260];
  ReadSetting(L"Settings", L"AddFilesToProjectDefaultFolder", L"", stored);
  EXPECT_EQ(std::wstring(stored), dir.Path());
}

std::wstring projectReplacement;
BOOL ProjectChooseReplacement(OPENFILENAMEW* dialog, bool) {
  swprintf(dialog->lpstrFile, dialog->nMaxFile, L"%ls", projectReplacement.c_str());
  return TRUE;
}

// Child code 5011 replaces an object's file by one of the same kind; the
// other kind is refused and the object kept.
TEST(ProjectMedia, ReplacingAnObjectsFile) {
  ProjectWindowRun run(L"KTestProjectReplace");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  projectReplacement = dir.File(L"new.png");
  ASSERT_TRUE(ktest::WriteFileBytes(projectReplacement, std::string(kTinyPng, sizeof kTinyPng - 1)));
  LChooserHooks hooks = {};
  hooks.fileDialog = ProjectChooseReplacement;
  const LChooserHooks before = SetChooserHooks(hooks);
  // Both items are declared outside the loop and so outlive the windows whose objects show them.
  ANMediaImage image(L"C:\\m\\old.png", 64, 48);
  image.SetName(L"old");
  ANMediaSound sound(L"C:\\m\\old.wav", 44100, 2, 44100);
  sound.SetName(L"old");
  struct {
    const char* what;
    ANMediaItem* item;
    std::wstring name;
    std::wstring path;
    std::vector<std::wstring> shown;
  } const cases[] = {
      {"an image by an image", &image, L"new", projectReplacement, {}},
      {"a sound by an image", &sound, L"old", L"C:\\m\\old.wav", {L": File type mismatch."}},
  };
  for (const auto& c : cases) {
    RecordingPrompts prompts;
    ANMainWindow window;
    window.SetProjectPrompts(&prompts);
    window.NewDefaultComposition();
    ANMediaItem* items[] = {c.item};
    window.AddMediaToComposition(items, 1);
    ANObject* object = window.Project()->active->FirstObject();
    ASSERT_NE(object, nullptr) << c.what;
    window.OnPanelNotify(5011, WPARAM(object), 0);
    // Fetched again, because the replacement may put a new object in the old one's place and the
    // old pointer must not be used after it.
    object = window.Project()->active->FirstObject();
    // The name follows the file: old becomes new, from new.png. A refused replacement keeps both
    // name and path.
    EXPECT_EQ(std::wstring(object->name), c.name) << c.what;
    EXPECT_EQ(std::wstring(static_cast<ANMediaFile*>(object->GetMediaItem())->path), c.path) << c.what;
    EXPECT_EQ(prompts.shown, c.shown) << c.what;
  }
  SetChooserHooks(before);
}

// Files dropped on the window: a project alone opens, pictures become
// objects of its composition.
TEST(ProjectMedia, DroppedFiles) {
  ProjectWindowRun run(L"KTestProjectDrop");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  const std::wstring png = dir.File(L"dropped.png"), project = dir.File(L"dropped.apj");
  ASSERT_TRUE(ktest::WriteFileBytes(png, std::string(kTinyPng, sizeof kTinyPng - 1)));
  {
    ANProject saved;
    ANComposition* scene = new ANComposition(L"Dropped", 5000, 16, 9, 30);
    saved.AppendItem(scene);
    saved.SetActiveComposition(scene);
    ANProjectFile file;
    ASSERT_TRUE(file.Save(project.c_str(), &saved, nullptr, false));
  }
  // Builds what the shell sends for a drop: a DROPFILES header followed by the paths, each closed
  // by a null, and one more null behind the last.
  auto drop = [](HWND window, const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& p : paths) list += p + L'\0';
    list += L'\0';
    // GHND gives zeroed memory, so the drop point and the other header fields not set below are
    // zero.
    const HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    DROPFILES* files = static_cast<DROPFILES*>(GlobalLock(block));
    // The offset of the list from the start of the block; it begins right behind the header, where
    // the copy below puts it.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    memcpy(files + 1, list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // Sent and not posted, so the drop has been handled when this returns and the driver can read
    // the project. Freeing the block is the receiver's part, through DragFinish.
    SendMessageW(window, WM_DROPFILES, WPARAM(block), 0);
  };
  RecordingPrompts prompts;
  ProjectTestWindow window;
  window.SetProjectPrompts(&prompts);
  std::wstring afterPicture, afterProject;
  // RunMainWindow keeps the test's thread busy until the window closes, so the drops have to come
  // from a second thread.
  std::thread driver([&] {
    const HWND main = WaitForMainWindowHandle();
    if (!main) return;
    // The project first: a changed one would be offered for saving.
    drop(main, {project});
    afterProject = window.Project()->active ? window.Project()->active->name : L"";
    drop(main, {png});
    afterPicture = ObjectNames(window.Project());
    window.SetModified(false);  // closes without the question about saving
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(RunMainWindow(&window));
  // Joined before the two names are read, so that the driver has finished writing them.
  driver.join();
  EXPECT_EQ(afterPicture, L"dropped");
  EXPECT_EQ(afterProject, L"Dropped");
}

// A second start hands command lines to the running window: a bad one is
// refused and the editor stays open; "-open" of a full path loads.
TEST(ProjectCommandLine, HandOversNeverCloseTheEditor) {
  ProjectWindowRun run(L"KTestProjectHandOver");
  ASSERT_TRUE(run.Active());
  ktest::TempDir dir;
  const std::wstring project = dir.File(L"h.apj");
  {
    ANProject saved;
    ANComposition* scene = new ANComposition(L"Handed", 5000, 16, 9, 30);
    saved.AppendItem(scene);
    saved.SetActiveComposition(scene);
    ANProjectFile file;
    ASSERT_TRUE(file.Save(project.c_str(), &saved, nullptr, false));
  }
  RecordingPrompts prompts;
  ProjectTestWindow window;
  window.SetProjectPrompts(&prompts);
  // The starting values are the failing ones, so a driver that returns early for want of a window
  // does not pass the checks.
  bool openAfterBad = false, openAfterIgnored = false, anonymousLoaded = true;
  int anonymousAnswer = -1;
  const std::wstring created = dir.File(L"later.apj");
  std::wstring info, loadedName;
  // The window takes a handed-over line in a message it posts itself: once
  // the settler's marker posted after the hand-off is taken, the line has
  // been dealt with.
  ktest::InputSettler settler;
  std::thread driver([&] {
    const HWND main = WaitForMainWindowHandle();
    const HWND instance = FindInstanceWindow();
    if (!main || !instance) return;
    // A block whose sender does not say who it is (as one from another
    // user's process) is refused before it is read.
    const wchar_t* const anonymous[] = {L"k.exe", L"-open", project.c_str()};
    std::unique_ptr<LHandOffBlock> block = BuildHandOffBlock(anonymous, 3);
    // The message below also gives 0 as its sending window, so nothing in it tells which process
    // it came from.
    COPYDATASTRUCT data = {0, kHandOffBytes, block.get()};
    // Starts at 1, so that the 0 expected later has to come from the window's reply and not from a
    // call that failed or timed out.
    DWORD_PTR answer = 1;
    // Waits 5 seconds at most, so a window that does not answer can't hold up the driver for good.
    SendMessageTimeoutW(instance, WM_COPYDATA, 0, LPARAM(&data), SMTO_NORMAL, 5000, &answer);
    anonymousAnswer = int(answer);
    settler.Drain();
    anonymousLoaded = window.Project()->active != nullptr;
    const wchar_t* const bad[] = {L"k.exe", L"-delete", L"C:\\x"};
    HandOffCommandLine(instance, bad, 3);
    settler.Drain();
    // Both are asked, since a refused line must neither destroy the window nor hide it.
    openAfterBad = IsWindow(main) && IsWindowVisible(main);
    info = window.Info();
    const wchar_t* const open[] = {L"k.exe", L"-open", project.c_str()};
    HandOffCommandLine(instance, open, 3);
    // Waits for the project itself to appear. If it never does, the name stays empty and the
    // comparison with "Handed" fails.
    ktest::WaitUntil([&] { return window.Project()->active != nullptr; });
    if (window.Project()->active) loadedName = window.Project()->active->name;
    // Not standalone any more: later command lines change nothing.
    const wchar_t* const create[] = {L"k.exe", L"-create", created.c_str()};
    HandOffCommandLine(instance, create, 3);
    settler.Drain();
    openAfterIgnored = IsWindow(main);
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(RunMainWindow(&window));
  settler.Finish();
  driver.join();
  EXPECT_EQ(anonymousAnswer, 0);
  EXPECT_FALSE(anonymousLoaded);
  EXPECT_TRUE(openAfterBad);
  EXPECT_TRUE(openAfterIgnored);
  EXPECT_EQ(info, L"A command line from another start was refused: Invalid command used: -delete");
  // Closing a handed-over composition offers the export back; nothing else
  // was asked.
  EXPECT_EQ(prompts.shown, std::vector<std::wstring>{L"export before exit?"});
  EXPECT_EQ(loadedName, L"Handed");
  // The last line came after the standalone state had ended, so it must have been ignored and no
  // file created.
  EXPECT_FALSE(PathExists(created.c_str()));
}

}  // namespace

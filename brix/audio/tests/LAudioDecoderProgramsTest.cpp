#include "audio/LAudioDecoderPrograms.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LComponentResolver.h"
#include "gen/LPath.h"

namespace {

// The folder the test resolver finds components in, as the development
// components folder holds them: "<folder>\<name>\<name>.exe".
std::wstring gComponentFolder;

// Answers with the component's folder, trailing backslash included, not with the program file. The
// copy has no length check, so the caller's buffer must hold the whole path.
bool ResolveFromTestFolder(LCancelCheck& check, const wchar_t* name, wchar_t* path) {
  const std::wstring folder = gComponentFolder + L"\\" + name + L"\\";
  // With no folder set, the path would start at a backslash, as in "\oggdec\", and the lookup
  // would search the root of the current drive. The empty check rules that out.
  if (!gComponentFolder.empty() && GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
    wcscpy(path, folder.c_str());
    return true;
  }
  // A miss leaves an empty path as well as the false result, so the caller's buffer holds no stale
  // folder.
  path[0] = 0;
  ReportComponentNotAvailable(check, name);
  return false;
}

// Stands in for the user during a run. The using declaration keeps the base's WaitFor overloads
// visible, which the override below would otherwise hide.
class KDecoderCheck : public LNeverCancel {
 public:
  using LNeverCancel::WaitFor;
  bool IsCancelled() override { return cancelled; }
  // With cancelAfterMs, a wait that lasts that long ends as the user's
  // cancel.
  int WaitFor(HANDLE handle, DWORD ms) override {
    // Zero means no simulated cancel, and the caller's own time limit applies.
    if (!cancelAfterMs) return LNeverCancel::WaitFor(handle, ms);
    // Here the caller's ms is ignored: the first wait blocks for up to cancelAfterMs. A program
    // that ends sooner still counts as signalled.
    if (WaitForSingleObject(handle, cancelAfterMs) == WAIT_OBJECT_0) return L_WAIT_SIGNALLED;
    // The flag stays set, so IsCancelled agrees with the wait's result from here on.
    cancelled = true;
    return L_WAIT_CANCELLED;
  }
  void ReportError(const wchar_t* text) override { errors.push_back(text); }
  // The level is put in front of the text so one comparison covers both: level 1 with "-my
  // clip.qcp" is kept as "1:-my clip.qcp".
  void SetText(const wchar_t* text, int level) override { texts.push_back(std::to_wstring(level) + L":" + text); }

  bool cancelled = false;
  DWORD cancelAfterMs = 0;
  std::vector<std::wstring> errors;
  std::vector<std::wstring> texts;
};

struct KLoggedArgument {
  std::wstring text;
  bool existed;
};

// Each test gets a components folder of its own, holding the stand-in
// program under the names it asks for, and a log of the stand-in's
// arguments.
class DecoderPrograms : public testing::Test {
 protected:
  void SetUp() override {
    // The space in the folder name is deliberate test data: it puts a space in each program path,
    // so an unquoted path would be split.
    gComponentFolder = dir_.File(L"decoder components");
    CreateDirectoryW(gComponentFolder.c_str(), nullptr);
    previous_ = SetComponentResolver(ResolveFromTestFolder);
    log_ = dir_.File(L"arguments.log");
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_LOG", log_.c_str());
    // Child processes inherit these variables, so values left in the environment the tests were
    // started from are cleared before a program runs.
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_EXIT", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_SLEEP", nullptr);
  }
  // Runs before dir_ is destroyed, so the resolver no longer points into the folder when it goes.
  void TearDown() override {
    SetComponentResolver(previous_);
    gComponentFolder.clear();
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_LOG", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_EXIT", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_SLEEP", nullptr);
  }

  // The stand-in program as the component's program.
  void Install(const wchar_t* component) {
    // May be called again for the same component: the failed folder creation is ignored and the
    // copy overwrites the program. A failed ASSERT here returns only from Install, and the calling
    // test carries on.
    const std::wstring folder = gComponentFolder + L"\\" + component;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring fake = ktest::FolderFromEnvironment(L"KESTROVA_FAKE_AUDIO_DECODER");
    ASSERT_FALSE(fake.empty()) << "KESTROVA_FAKE_AUDIO_DECODER is not set";
    ASSERT_TRUE(CopyFileW(fake.c_str(), (folder + L"\\" + component + L".exe").c_str(), FALSE));
  }

  // A small source file of that name in the test's folder (made with the
  // folders it needs).
  std::wstring Source(const std::wstring& relative) {
    const std::wstring path = dir_.File(relative);
    // Creates one folder for each backslash after the test folder. For "a folder\two words.ogg"
    // that is just "a folder"; the file name has no backslash after it and is left out. The ++at
    // steps past the backslash just found, without which the search would find it again forever.
    for (size_t at = dir_.Path().size() + 1; (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    EXPECT_TRUE(ktest::WriteFileBytes(path, "sound"));
    return path;
  }

  // Reads the arguments logged since the last call. The log is deleted after reading, so a test
  // that runs several programs sees each run's arguments alone.
  std::vector<KLoggedArgument> Logged() {
    std::string bytes;
    std::vector<KLoggedArgument> arguments;
    // No log file gives an empty list, which is how a test can tell that no program ran.
    if (!ktest::ReadFileBytes(log_, &bytes)) return arguments;
    size_t at = 0;
    // Only lines ended by a newline count; an unfinished last line is dropped.
    for (size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = bytes.substr(at, end - at);
      // Each line is the argument in UTF-8, a tab, then "1" if it existed. Searching from the end
      // keeps a tab inside the argument as part of its text.
      const size_t tab = line.rfind('\t');
      wchar_t text[1024] = {};
      MultiByteToWideChar(CP_UTF8, 0, line.substr(0, tab).c_str(), -1, text, 1024);
      arguments.push_back({text, line.substr(tab + 1) == "1"});
    }
    DeleteFileW(log_.c_str());
    return arguments;
  }

  std::wstring Program(const wchar_t* component) {
    return gComponentFolder + L"\\" + component + L"\\" + component + L".exe";
  }

  ktest::TempDir dir_;
  std::wstring log_;
  LComponentResolver previous_ = nullptr;
};

// True for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(DecoderProgramTable, RowsComeInTheirSearchOrder) {
  const wchar_t* const order[] = {L".oga", L".ogg", L".flac", L".aac", L".m4a", L".m4b", L".m4r", L".mp4", L".caf",
                                  L".sd2", L".spx", L".opus", L".mpc", L".act", L".rcd", L".rec", L".shn", L".ape"};
  // The count is asserted first, so the loop below cannot read past the end of order when the
  // table grows.
  ASSERT_EQ(sizeof order / sizeof order[0], AudioDecoderProgramTable::kRowCount);
  for (size_t i = 0; i < AudioDecoderProgramTable::kRowCount; ++i)
    EXPECT_STREQ(order[i], AudioDecoderProgramTable::kRows[i].extension) << i;
  EXPECT_EQ(nullptr, AudioDecoderProgramTable::Find(L".wav"));
  EXPECT_EQ(nullptr, AudioDecoderProgramTable::Find(L""));
}

TEST(DecoderComponentName, ExtensionsOfEveryCaseAndTheSoxList) {
  const struct {
    const wchar_t* extension;
    const wchar_t* component;
  } cases[] = {
      {L".ogg", L"oggdec"},
      {L".OGG", L"oggdec"},
      {L".M4A", L"aacdec7"},
      {L".m4b", L"aacdec7"},
      {L".mp3", L"mp3el"},
      {L".amr", L"amrdec"},
      {L".opus", L"opusdecoder"},
      {L".Spx", L"speexdec"},
      {L".caf", L"alacconvert"},
      {L".rcd", L"actdec"},
      {L".ape", L"mac"},
      {L".voc", L"devoc"},
      {L".sd2", L"sd2dec"},
      {L".wv", L"wavpackdec"},
      {L".qcp", L"qcpdec"},
      {L".dss", L"dss322"},
      {L".dvs", L"dvsdec2"},
      {L".mkv", L"ffmpeg"},
      {L".shn", L"shndec"},
      {L".mpc", L"mpcdec"},
      // FLAC has a program of its own before the SoX list.
      {L".flac", L"flacdec"},
      {L".FLAC", L"flacdec"},
      // The SoX list, in any case, first and last entries included.
      {L".f32", L"soxdec"},
      {L".xi", L"soxdec"},
      {L".wav", L"soxdec"},
      {L".AU", L"soxdec"},
      {L".amr-nb", L"soxdec"},
      {L".lpc10", L"soxdec"},
      {L".vox", L"soxdec"},
      // Nothing decodes these.
      {L".xyz", L""},
      {L"", L""},
      {L"ogg", L""},
      {L".og", L""},
      {L".oggx", L""},
  };
  // An unknown extension gives an empty string, not null, so the result can be compared directly
  // in each case.
  for (const auto& c : cases) EXPECT_STREQ(c.component, GetDecoderComponentName(c.extension)) << c.extension;
  EXPECT_TRUE(IsSoxExtension(L".wavpcm"));
  EXPECT_FALSE(IsSoxExtension(L".aiff"));
}

TEST_F(DecoderPrograms, CommandLinesQuoteTheProgramAndBothPathsInTheRowsOrder) {
  const std::wstring in = L"C:\\my sounds\\take";
  const std::wstring out = L"C:\\temp\\Temp1.wav";
  const struct {
    const wchar_t* extension;
    const wchar_t* component;
    const wchar_t* arguments;  // after the program; I the source, O the output
  } cases[] = {
      {L".ogg", L"oggdec", L"-o O I"},    {L".OGA", L"oggdec", L"-o O I"}, {L".flac", L"flacdec", L"-d -o O -F I"},
      {L".m4a", L"aacdec7", L"O I"},      {L".mp4", L"aacdec7", L"O I"},   {L".caf", L"alacconvert", L"I O"},
      {L".opus", L"opusdecoder", L"I O"}, {L".rec", L"actdec", L"I O"},    {L".shn", L"shndec", L"-x I O"},
      {L".ape", L"mac", L"I O -d"},
  };
  // Only the line is built here and nothing runs, so neither the source nor the output has to
  // exist. Several rows share a component, which Install allows.
  for (const auto& c : cases) {
    Install(c.component);
    const std::wstring source = in + c.extension;
    std::wstring expected = L"\"" + Program(c.component) + L"\" ";
    for (const wchar_t* p = c.arguments; *p; ++p) {
      if (*p == L'I')
        expected += L"\"" + source + L"\"";
      else if (*p == L'O')
        expected += L"\"" + out + L"\"";
      else
        expected += *p;
    }
    wchar_t component[L_DECODER_COMMAND_UNITS], line[L_DECODER_COMMAND_UNITS];
    KDecoderCheck check;
    ASSERT_TRUE(BuildDecoderCommandLine(component, check, line, source.c_str(), out.c_str())) << c.extension;
    EXPECT_STREQ(c.component, component);
    EXPECT_EQ(expected, std::wstring(line)) << c.extension;
  }
  // No row: false, no component.
  wchar_t component[L_DECODER_COMMAND_UNITS] = L"x", line[L_DECODER_COMMAND_UNITS];
  KDecoderCheck check;
  // The SoX list knows .wav, but the program table has no row for it, and this function goes by
  // the table. The component starts as "x" to show that a failure clears it.
  EXPECT_FALSE(BuildDecoderCommandLine(component, check, line, L"C:\\a.wav", out.c_str()));
  EXPECT_STREQ(L"", component);
}

// Names that would add or split arguments on an unquoted line reach the
// program whole, and a name that begins with a dash is not taken for an
// option.
TEST_F(DecoderPrograms, EveryPathReachesTheProgramAsOneArgument) {
  Install(L"oggdec");
  Install(L"qcpdec");
  Install(L"soxdec");
  // The last name would change if the line went through a command interpreter, which expands
  // %TEMP%.
  for (const wchar_t* name : {L"two words.ogg", L"-o x.ogg", L"quote's & percent %TEMP%.ogg"}) {
    const std::wstring source = Source(std::wstring(L"a folder\\") + name);
    AudioDecoderRequest request;
    KDecoderCheck check;
    request.source = source.c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out put.wav").c_str());
    ASSERT_EQ(L_DONE, RunAudioDecoderProgram(request)) << name;
    // The log leaves out the program's own path, so "-o", the output and the source make three.
    const std::vector<KLoggedArgument> args = Logged();
    ASSERT_EQ(3u, args.size()) << name;
    EXPECT_EQ(L"-o", args[0].text);
    EXPECT_EQ(dir_.File(L"out put.wav"), args[1].text);
    EXPECT_EQ(source, args[2].text);
    EXPECT_TRUE(args[2].existed);
  }

  // The QCP program is given a copy of the source, quoted too, whose WAV the
  // request names; the copy is gone afterwards.
  const std::wstring source = Source(L"a folder\\-my clip.qcp");
  // The output is left unset because RunQcpDecoder fills it in: the copy's path with .wav in place
  // of .qcp.
  AudioDecoderRequest request;
  KDecoderCheck check;
  request.source = source.c_str();
  request.cancel = &check;
  SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT", nullptr);
  ASSERT_EQ(L_DONE, RunQcpDecoder(request));
  const std::vector<KLoggedArgument> args = Logged();
  ASSERT_EQ(1u, args.size());
  // Existing during the run and missing after it, together with a path other than the source's,
  // shows that the program got a temporary copy.
  EXPECT_TRUE(args[0].existed);
  EXPECT_NE(source, args[0].text);
  EXPECT_EQ(L".qcp", args[0].text.substr(args[0].text.size() - 4));
  EXPECT_FALSE(Exists(args[0].text));
  EXPECT_EQ(args[0].text.substr(0, args[0].text.size() - 4) + L".wav", std::wstring(request.output));
  // The status shows the user's own file name, not the copy's.
  EXPECT_EQ(std::vector<std::wstring>({L"0:Decoding QCP File", L"1:-my clip.qcp"}), check.texts);

  // A relative name with a leading dash goes down as ".\-name".
  wchar_t component[L_DECODER_COMMAND_UNITS], line[L_DECODER_COMMAND_UNITS];
  // Both paths get the prefix, the output as well as the source.
  ASSERT_TRUE(BuildDecoderCommandLine(component, check, line, L"-x.ogg", L"-o.wav"));
  EXPECT_EQ(L"\"" + Program(L"oggdec") + L"\" -o \".\\-o.wav\" \".\\-x.ogg\"", std::wstring(line));
}

// A program that fails is a failed decode, whatever it left behind; the
// output it wrote is removed.
TEST_F(DecoderPrograms, AProgramThatExitsWithAnErrorCodeFails) {
  Install(L"oggdec");
  Install(L"soxdec");
  Install(L"amrdec");
  const struct {
    const wchar_t* extension;
    LResult (*run)(AudioDecoderRequest&);
    const wchar_t* outputArgument;
  } cases[] = {
      {L".ogg", RunAudioDecoderProgram, L"2"},
      {L".au", RunSoxDecoder, L"2"},
      {L".amr", RunAmrDecoder, L"2"},
  };
  for (const auto& c : cases) {
    const std::wstring source = Source(std::wstring(L"in") + c.extension);
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT", c.outputArgument);
    for (const wchar_t* exitCode : {L"3", L"0"}) {
      SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_EXIT", exitCode);
      AudioDecoderRequest request;
      KDecoderCheck check;
      request.source = source.c_str();
      request.cancel = &check;
      wcscpy(request.output, dir_.File(L"out.wav").c_str());
      const bool fails = exitCode[0] == L'3';
      EXPECT_EQ(fails ? L_FAILED : L_DONE, c.run(request)) << c.extension << " exit " << exitCode[0];
      EXPECT_EQ(!fails, Exists(request.output)) << c.extension << " exit " << exitCode[0];
      // Clears the successful run's output, so a later case cannot mistake it for its own. After a
      // failed run there is nothing to delete, which does no harm.
      DeleteFileW(request.output);
    }
  }
}

// AAC-family sources with paths past 184 characters are decoded from a
// temporary copy, deleted afterwards; shorter ones in place.
TEST_F(DecoderPrograms, LongAacPathsAreDecodedFromATemporaryCopy) {
  Install(L"aacdec7");
  Install(L"oggdec");
  const struct {
    size_t length;
    const wchar_t* extension;
    bool copied;
  } cases[] = {{184, L".m4a", false}, {185, L".m4a", true}, {185, L".MP4", true}, {185, L".ogg", false}};
  for (const auto& c : cases) {
    // The name is padded to reach the exact length. With a test folder of 40 characters, fixed is
    // 40 + 1 + 4 = 45, so 184 needs 138 n's, the digit 4 and ".m4a".
    const size_t fixed = dir_.Path().size() + 1 + wcslen(c.extension);
    // Keeps the unsigned subtraction below from wrapping round when the test folder's own path is
    // too long.
    ASSERT_LT(fixed + 1, c.length);
    const std::wstring source = Source(std::wstring(c.length - fixed - 1, L'n') + std::to_wstring(c.length % 10) +
                                       c.extension);
    ASSERT_EQ(c.length, source.size());
    AudioDecoderRequest request;
    KDecoderCheck check;
    request.source = source.c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out.wav").c_str());
    ASSERT_EQ(L_DONE, RunAudioDecoderProgram(request)) << c.length;
    const std::vector<KLoggedArgument> args = Logged();
    ASSERT_FALSE(args.empty());
    // The source's place depends on the program: oggdec takes it last, after "-o" and the output,
    // while aacdec7 takes the output first and the source second.
    const KLoggedArgument& given = c.extension[1] == L'o' ? args.back() : args[1];
    EXPECT_TRUE(given.existed);
    EXPECT_EQ(!c.copied, given.text == source) << c.length << " " << given.text;
    if (c.copied) {
      EXPECT_FALSE(Exists(given.text)) << "the copy is left behind";
      // The copy keeps the extension in its original case, so .MP4 stays .MP4.
      EXPECT_EQ(c.extension, given.text.substr(given.text.size() - 4));
    }
    // Only the copy may be deleted, not the user's file.
    EXPECT_TRUE(Exists(source));
  }
}

TEST_F(DecoderPrograms, AMissingProgramNamesThePluginToInstall) {
  // Nothing is installed in this test, so the resolver misses for each program asked for.
  const std::wstring source = Source(L"clip.ogg");
  const std::wstring unknown = Source(L"clip.xyz");
  const struct {
    // A pointer, so that the check for "oggdec.exe" below can tell the two cases apart by address.
    const std::wstring* source;
    const wchar_t* rest;  // what the text says after its first sentence
  } cases[] = {
      {&source, L"You will need to download and install the plugin from "},
      {&unknown, L"No plugin is available for this format"},
  };
  for (const auto& c : cases) {
    AudioDecoderRequest request;
    KDecoderCheck check;
    request.source = c.source->c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out.wav").c_str());
    EXPECT_EQ(L_FAILED, RunAudioDecoderProgram(request));
    ASSERT_EQ(1u, check.errors.size()) << "one message, not the resolver's as well";
    const std::wstring& text = check.errors[0];
    const std::wstring extension = c.source->substr(c.source->size() - 4);
    const std::wstring first = L"Kestrova Animation Software could not locate a plugin for the file with extension \"" +
                               extension + L"\".\n\n";
    EXPECT_EQ(first, text.substr(0, first.size()));
    EXPECT_EQ(c.rest, text.substr(first.size(), wcslen(c.rest)));
    EXPECT_EQ(c.source == &source, text.find(L"oggdec.exe") != std::wstring::npos) << text;
    // The status text is set even though no program is found.
    EXPECT_EQ(L"0:Decoding " + extension + L" file", check.texts.at(0));
  }
  // The single-format decoders fail the same way without their program.
  for (LResult (*run)(AudioDecoderRequest&) : {RunSoxDecoder, RunWavPackDecoder, RunAmrDecoder, RunQcpDecoder}) {
    AudioDecoderRequest request;
    KDecoderCheck check;
    request.source = source.c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out.wav").c_str());
    EXPECT_EQ(L_FAILED, run(request));
    EXPECT_EQ(1u, check.errors.size());
  }
}

TEST_F(DecoderPrograms, ACancelledRequestRunsNothing) {
  // Both programs are in place, so an empty log can only mean that the cancel stopped them from
  // starting.
  Install(L"oggdec");
  Install(L"devoc");
  const std::wstring source = Source(L"clip.ogg");
  const std::wstring voc = Source(L"clip.voc");
  for (LResult (*run)(AudioDecoderRequest&) : {RunAudioDecoderProgram, RunRcaVocDecoder}) {
    AudioDecoderRequest request;
    KDecoderCheck check;
    check.cancelled = true;
    request.source = run == RunRcaVocDecoder ? voc.c_str() : source.c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out.wav").c_str());
    EXPECT_EQ(L_CANCELLED, run(request));
    EXPECT_TRUE(Logged().empty());
  }
}

// The wait for a running program goes through the check: a cancel ends the
// program and the run, and what it wrote is removed.
TEST_F(DecoderPrograms, ACancelDuringTheRunEndsTheProgram) {
  Install(L"oggdec");
  Install(L"wavpackdec");
  const std::wstring source = Source(L"clip.ogg");
  SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_SLEEP", L"60000");
  for (LResult (*run)(AudioDecoderRequest&) : {RunAudioDecoderProgram, RunWavPackDecoder}) {
    SetEnvironmentVariableW(L"KESTROVA_FAKE_AUDIO_DECODER_OUTPUT", L"2");
    AudioDecoderRequest request;
    KDecoderCheck check;
    check.cancelAfterMs = 1500;
    request.source = source.c_str();
    request.cancel = &check;
    wcscpy(request.output, dir_.File(L"out.wav").c_str());
    EXPECT_EQ(L_CANCELLED, run(request));
    EXPECT_FALSE(Exists(request.output));
  }
}

}  // namespace

// The rules behind the export wizard's pages, each a table of cases: the
// custom size limits and kept ratio, the image-sequence quality, size and
// folder rules, the save target's name and status, the upload path's
// treatment of a file already there, and the page history.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ANExportSettings.h"
#include "ANExportWizard.h"
#include "ANExportWizardPages.h"
#include "KTestSupport.h"

namespace {

TEST(ExportWizardRules, CustomResolutionLimits) {
  struct Row {
    int width, height;
    // An empty message doubles as the expected verdict: line by line, refusal is derived from
    // whether this text has a first character, so verdict and message can't disagree within a row.
    const wchar_t* message;  // "" accepted
    bool widthField;
  };
  const Row rows[] = {
      {1920, 1080, L"", false},
      {1, 1, L"", false},
      // Presets exceed it, the custom size does not: the width is named first.
      {2560, 1440, L"Please enter a width that is no more than 1920 pixels.", true},
      {1921, 100, L"Please enter a width that is no more than 1920 pixels.", true},
      {1920, 1081, L"Please enter a height that is no more than 1080 pixels.", false},
  };
  for (const Row& row : rows) {
    wchar_t text[260];
    // Starts as the opposite of the expected value, so a refusal passes only if the function
    // really writes the flag. On acceptance the flag is not looked at.
    bool widthField = !row.widthField;
    const bool refused = CustomResolutionError(row.width, row.height, text, &widthField);
    EXPECT_EQ(refused, row.message[0] != 0) << row.width << " x " << row.height;
    // The buffer is not initialised, so an accepted size must still write an empty string for this
    // to hold.
    EXPECT_STREQ(text, row.message);
    if (refused) {
      EXPECT_EQ(widthField, row.widthField);
    }
  }
}

TEST(ExportWizardRules, KeptRatioRoundsAndNeverDividesByZero) {
  struct Row {
    int width, height;  // at opening
    // Each row checks both directions from the same opening size. With 1280 x 720 the ratio is
    // 1.778: a typed width of 640 gives 640 / 1.778 = 360, and a typed height of 1080 gives 1080 *
    // 1.778 = 1920.
    int typedWidth, expectedHeight;
    int typedHeight, expectedWidth;
  };
  const Row rows[] = {
      {1280, 720, 640, 360, 1080, 1920},
      {1280, 720, 1001, 563, 1, 2},    // 563.06 and 1.78 round to the nearest
      {640, 480, 641, 481, 479, 639},  // 480.75 and 638.67
      {720, 1280, 1080, 1920, 641, 361},
  };
  for (const Row& row : rows) {
    // The ratio is width over height, so the height is found by dividing and the width by
    // multiplying. The cast keeps the fraction; integer division would turn 1280 / 720 into 1 and
    // 720 / 1280 into 0.
    const double ratio = static_cast<double>(row.width) / row.height;
    EXPECT_EQ(HeightForWidth(row.typedWidth, ratio), row.expectedHeight) << row.typedWidth;
    EXPECT_EQ(WidthForHeight(row.typedHeight, ratio), row.expectedWidth) << row.typedHeight;
  }
  // A ratio of zero or below gives 0 instead of a division, so callers have to expect 0 as a
  // result.
  EXPECT_EQ(HeightForWidth(640, 0), 0);
  EXPECT_EQ(WidthForHeight(480, -1), 0);
}

TEST(ExportWizardRules, FrameRateValue) {
  struct Row {
    const wchar_t* text;
    bool ok;
    double rate;
  };
  // Both ends of the range, 1 and 144, are accepted, and the values just outside are refused.
  // Blanks around the number are allowed but trailing letters are not. The "nan" row matters
  // because every ordered comparison with NaN is false, so a check of the form "below 1 or above
  // 144" would let it through.
  const Row rows[] = {
      {L"25", true, 25.0},  {L" 29.970 ", true, 29.97}, {L"1", true, 1.0},  {L"144", true, 144.0},
      {L"0.999", false, 0}, {L"144.001", false, 0},     {L"", false, 0},    {L"abc", false, 0},
      {L"30fps", false, 0}, {L"nan", false, 0},         {L"-25", false, 0},
  };
  for (const Row& row : rows) {
    double rate = -1;
    EXPECT_EQ(ParseFrameRateValue(row.text, &rate), row.ok) << std::wstring(row.text).c_str();
    if (row.ok) {
      EXPECT_DOUBLE_EQ(rate, row.rate);
    }
  }
}

TEST(ExportWizardRules, JpegQualityEntries) {
  struct Row {
    int stored, entry;
  };
  // Each entry covers a band named by its lower edge: 85 to 99 is entry 1, 70 to 84 entry 2, 50 to
  // 69 entry 3, 30 to 49 entry 4. Entry 0 takes exactly 100, which is why 101 lands in entry 1.
  // Below 30 there is no entry and the result is -1.
  const Row rows[] = {{100, 0}, {99, 1}, {85, 1}, {84, 2},  {70, 2}, {69, 3},
                      {50, 3},  {49, 4}, {30, 4}, {29, -1}, {0, -1}, {101, 1}};
  for (const Row& row : rows) EXPECT_EQ(QualityEntryOfJpegQuality(row.stored), row.entry) << row.stored;
  // The value stored for an entry is the lowest quality of its band, so it maps back to the same
  // entry. Moving a band edge means moving the matching value here too.
  const int back[] = {100, 85, 70, 50, 30};
  for (int entry = 0; entry < 5; ++entry) {
    EXPECT_EQ(JpegQualityOfEntry(entry), back[entry]);
    EXPECT_EQ(QualityEntryOfJpegQuality(JpegQualityOfEntry(entry)), entry);  // the round trip holds
  }
  // Entries outside the list fall back to 85. That includes the -1 given for a low quality: a
  // stored 29 becomes -1, and -1 becomes 85.
  for (int entry : {-1, 5, 99}) EXPECT_EQ(JpegQualityOfEntry(entry), 85);
}

TEST(ExportWizardRules, SizeTexts) {
  struct Row {
    const wchar_t* text;
    bool ok;
    int width, height;
  };
  // Text after the height, such as " - 480p", is ignored, so preset labels and plain sizes go
  // through the same parser. Both numbers must be above zero.
  const Row rows[] = {
      {L"854 x 480 - 480p", true, 854, 480},
      {L"3840 x 2160 - HD 2160p (4K)", true, 3840, 2160},
      {L"1000 x 500", true, 1000, 500},
      {L"Custom", false, 0, 0},
      {L"1000x500", true, 1000, 500},  // a blank in the pattern matches none
      {L"0 x 480", false, 0, 0},
      {L"640 x -480", false, 0, 0},
      {L"", false, 0, 0},
  };
  for (const Row& row : rows) {
    // The 7s are markers that appear in no row. In "640 x -480" the width reads well before the
    // height fails, so a parser that stored the width at once would leave 640 here.
    int32_t w = 7, h = 7;
    EXPECT_EQ(ParseSizeText(row.text, &w, &h), row.ok) << std::wstring(row.text).c_str();
    if (row.ok) {
      EXPECT_EQ(w, row.width);
      EXPECT_EQ(h, row.height);
    } else {
      EXPECT_EQ(w, 7);  // untouched
    }
  }
}

// ASSERT_TRUE returns only from the function it stands in, and needs that function to return void.
// A failure here marks the test as failed, but the calling test goes on.
void MakeFolder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)); }
void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  ASSERT_TRUE(ktest::WriteFileBytes(path, "x"));
  // Set after the content is written, because a file that is already read-only can't be opened for
  // writing.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
}

TEST(ExportWizardRules, SequenceFolderTakesTheFirstFreeNumber) {
  ktest::TempDir dir;
  MakeFolder(dir.File(L"Walk"));
  MakeFolder(dir.File(L"Walk 1"));
  MakeFolder(dir.File(L"Take 12"));
  MakeFolder(dir.File(L"Take 2"));
  struct Row {
    const wchar_t* stored;
    const wchar_t* offered;
  };
  // Numbering starts at 1 and stops at the first gap. "Take 12" is cut back to "Take", then "Take
  // 1" is tried and found free, although "Take 2" and "Take 12" exist. The bare "Take" is free as
  // well but is not what gets offered.
  const Row rows[] = {
      {L"New", L"New"},         // not there: kept
      {L"Walk", L"Walk 2"},     // "Walk 1" is taken
      {L"Take 12", L"Take 1"},  // the digits and one space go before numbering
  };
  for (const Row& row : rows) {
    wchar_t offered[260];
    FreeSequenceFolder(dir.File(row.stored).c_str(), offered);
    EXPECT_EQ(std::wstring(offered), dir.File(row.offered)) << std::wstring(row.stored).c_str();
  }
}

TEST(ExportWizardRules, OnlyVisibleFilesMakeAFolderNonEmpty) {
  struct Row {
    const wchar_t* name;
    DWORD attributes;
    bool folder;
    bool counts;
  };
  const Row rows[] = {
      {L"a.png", FILE_ATTRIBUTE_NORMAL, false, true},
      {L"r.png", FILE_ATTRIBUTE_READONLY, false, true},
      {L"h.db", FILE_ATTRIBUTE_HIDDEN, false, false},
      {L"s.ini", FILE_ATTRIBUTE_SYSTEM, false, false},
      // (Wine keeps no temporary attribute on disk, so that case is not here.)
      {L"sub", 0, true, false},
  };
  for (const Row& row : rows) {
    // A new folder for each row, since a visible file left by an earlier row would make the later
    // ones count as non-empty.
    ktest::TempDir dir;
    // Windows lists "." and ".." even in an empty folder, so this also shows that those entries
    // don't count.
    EXPECT_FALSE(FolderHasVisibleFiles(dir.Path().c_str()));
    if (row.folder) {
      MakeFolder(dir.File(row.name));
    } else {
      MakeFile(dir.File(row.name), row.attributes);
    }
    EXPECT_EQ(FolderHasVisibleFiles(dir.Path().c_str()), row.counts) << std::wstring(row.name).c_str();
    // Clears the read-only attribute again, because DeleteFileW refuses a read-only file and the
    // folder could not be emptied.
    SetFileAttributesW(dir.File(row.name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // A missing folder gives the same answer as an empty one, so false does not prove that the
  // folder exists.
  EXPECT_FALSE(FolderHasVisibleFiles(L"C:\\no such folder here"));
}

TEST(ExportWizardRules, SaveTargetNameAndStatus) {
  struct NameRow {
    const wchar_t* name;
    const wchar_t* extension;
    const wchar_t* path;
  };
  // The extension is added unless the name already ends with it, dot included. So "mp4" becomes
  // "mp4.mp4", and a different extension such as ".mov" is kept as part of the name.
  const NameRow names[] = {
      {L"clip", L".mp4", L"C:\\v\\clip.mp4"},
      {L"clip.mp4", L".mp4", L"C:\\v\\clip.mp4"},
      {L"clip.MP4", L".mp4", L"C:\\v\\clip.MP4"},  // compared without case
      {L"clip.mov", L".mp4", L"C:\\v\\clip.mov.mp4"},
      {L"mp4", L".mp4", L"C:\\v\\mp4.mp4"},
      {L"clip", L"", L"C:\\v\\clip"},
  };
  for (const NameRow& row : names) {
    wchar_t path[260];
    ASSERT_TRUE(MakeSaveTargetPath(L"C:\\v", row.name, row.extension, path));
    EXPECT_STREQ(path, row.path);
  }
  wchar_t path[260];
  // 255 characters, a backslash, "clip" and ".mp4" make 264, more than the 260 the buffer holds
  // with its terminator. The path is refused, not cut short.
  EXPECT_FALSE(MakeSaveTargetPath(std::wstring(255, L'a').c_str(), L"clip", L".mp4", path));

  ktest::TempDir dir;
  MakeFile(dir.File(L"old.mp4"));
  MakeFile(dir.File(L"open.mp4"));
  // A share mode of 0 makes every other attempt to open the file fail while this handle lives,
  // which is what the in-use state rests on.
  HANDLE held = CreateFileW(dir.File(L"open.mp4").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct StateRow {
    const wchar_t* name;
    ANSaveTargetState state;
    const wchar_t* status;
  };
  const StateRow states[] = {
      {L"new", ANSaveTargetState::kFree, L""},
      {L"old", ANSaveTargetState::kExists, L"File already exists: old.mp4"},
      {L"open", ANSaveTargetState::kInUse, L"File is in use, unable to export: open.mp4"},
  };
  for (const StateRow& row : states) {
    const std::wstring target = dir.File(row.name) + L".mp4";
    EXPECT_EQ(SaveTargetState(target.c_str()), row.state) << std::wstring(row.name).c_str();
    wchar_t status[260];
    // Given the expected state, not the one just probed, so a wrong probe and a wrong text show up
    // as separate failures.
    FormatSaveStatus(status, row.state, row.name, L".mp4");
    EXPECT_STREQ(status, row.status);
  }
  // The same file turns from in use to existing once the handle is closed, so the state comes from
  // a new probe on each call. Closing also lets the file be deleted; without delete sharing an
  // open handle blocks that.
  CloseHandle(held);
  EXPECT_EQ(SaveTargetState(dir.File(L"open.mp4").c_str()), ANSaveTargetState::kExists);
}

// Questions answered by the test, counting nothing but what was asked.
class ScriptedQuestions : public ANWizardQuestions {
 public:
  explicit ScriptedQuestions(bool overwrite) : overwrite_(overwrite) {}
  // The window is ignored, which is why the test can pass a null one.
  bool AskOverwrite(HWND) override {
    asked = true;
    return overwrite_;
  }
  void ShowFileInUse(HWND) override { inUseShown = true; }
  // Gives the same scripted answer but leaves the flag alone, so "asked" stands for the overwrite
  // question only.
  bool AskNonEmptyFolder(HWND) override { return overwrite_; }
  bool asked = false;
  bool inUseShown = false;

 private:
  bool overwrite_;
};

// A file already at the upload path is the user's: it goes only when he
// says so; otherwise the upload takes a free name beside it.
TEST(ExportWizardRules, UploadPathNeverDeletesAFileUnasked) {
  struct Row {
    bool fileThere;
    bool answer;
    const wchar_t* resultName;
    bool asked;
    // Whether movie.mp4 exists afterwards. It is false in the first row because no file was there,
    // and in the last because the user agreed to lose it.
    bool fileKept;
  };
  const Row rows[] = {
      {false, false, L"movie.mp4", false, false},
      {true, false, L"movie 1.mp4", true, true},
      {true, true, L"movie.mp4", true, false},
  };
  for (const Row& row : rows) {
    ktest::TempDir dir;
    const std::wstring existing = dir.File(L"movie.mp4");
    if (row.fileThere) MakeFile(existing);
    ANExportSettings settings;
    // The stored path ends in .flv while the file in the way is movie.mp4, so the extension has to
    // be exchanged before looking for a clash. With the answer no, movie.flv becomes movie.mp4,
    // which is taken, and then "movie 1.mp4".
    wcscpy(settings.uploadPath, dir.File(L"movie.flv").c_str());
    // Starts false so that the check at the end proves the call itself turned it on, whichever way
    // the path was settled.
    settings.uploadDeleteFile = false;
    ScriptedQuestions questions(row.answer);
    ASSERT_TRUE(PrepareUploadPath(&settings, L".mp4", nullptr, &questions));
    EXPECT_EQ(std::wstring(settings.uploadPath), dir.File(row.resultName));
    EXPECT_EQ(questions.asked, row.asked);
    EXPECT_EQ(GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES, row.fileKept);
    EXPECT_TRUE(settings.uploadDeleteFile);
  }
}

TEST(ExportWizardRules, UploadExtensionsAndTitles) {
  struct Row {
    int type;
    const wchar_t* current;
    const wchar_t* remote;
    const wchar_t* extension;
    const wchar_t* title;
  };
  // YouTube and Vimeo get .mp4 whatever the current file is. Flickr keeps a picture extension as
  // written, capitals included, and otherwise takes .avi. The Dropbox, Google Drive and OneDrive
  // rows follow the remote name, so "clip" without a dot gives an empty extension.
  const Row rows[] = {
      {AN_EXPORT_YOUTUBE, L"a.flv", L"", L".mp4", L"Choose YouTube Settings"},
      {AN_EXPORT_VIMEO, L"a.flv", L"", L".mp4", L"Choose Vimeo Settings"},
      {AN_EXPORT_FLICKR, L"a.png", L"", L".png", L"Choose Flickr Settings"},
      {AN_EXPORT_FLICKR, L"a.JPG", L"", L".JPG", L"Choose Flickr Settings"},
      {AN_EXPORT_FLICKR, L"a.flv", L"", L".avi", L"Choose Flickr Settings"},
      {AN_EXPORT_DROPBOX, L"a.flv", L"clip.mov", L".mov", L"Choose Dropbox Settings"},
      {AN_EXPORT_GOOGLE_DRIVE, L"a.flv", L"clip.mkv", L".mkv", L"Choose Google Drive Settings"},
      {AN_EXPORT_ONEDRIVE, L"a.flv", L"clip", L"", L"Choose OneDrive Settings"},
      {AN_EXPORT_VIDEO_FILE, L"a.flv", L"", L"", L""},
  };
  for (const Row& row : rows) {
    wchar_t extension[32];
    UploadExtensionFor(row.type, row.current, row.remote, extension);
    EXPECT_STREQ(extension, row.extension) << row.type;
    EXPECT_STREQ(UploadSettingsTitle(row.type), row.title);
  }
}

TEST(ExportWizardRules, TypesPagesAndHistory) {
  struct Row {
    int type;
    int page;
  };
  const Row rows[] = {{0, 7},   {1, 7},   {10, 7},  {11, 7}, {2, 10}, {3, 10}, {4, 10}, {5, 12}, {9, 12}, {12, 12},
                      {13, 12}, {15, 12}, {16, 12}, {6, 0},  {7, 0},  {8, 0},  {14, 0}, {17, 0}, {21, 0}, {-1, 0}};
  for (const Row& row : rows) EXPECT_EQ(ExportWizardSettingsPage(row.type), row.page) << row.type;

  struct DiscRow {
    int current;
    bool data;
    int type;
  };
  // The types form two pairs, 0 and 1, 10 and 11, with the data choice picking the second of a
  // pair. A current type of 0 or 1 stays in the first pair; the others here use the second, so 5
  // with data gives 11.
  const DiscRow discs[] = {{0, false, 0},  {0, true, 1},    {1, false, 0},  {1, true, 1},
                           {10, true, 11}, {11, false, 10}, {2, false, 10}, {5, true, 11}};
  for (const DiscRow& row : discs) EXPECT_EQ(DiscTypeForChoice(row.current, row.data), row.type) << row.current;

  ANExportWizardState state;
  // With no history the current page depends on the mode: 0 normally, the export type page in the
  // full wizard. The pops below must lead back to that page.
  EXPECT_EQ(state.Current(), 0);
  state.fullWizard = true;
  EXPECT_EQ(state.Current(), AN_WIZARD_PAGE_EXPORT_TYPE);
  state.Push(2);
  state.Push(10);
  EXPECT_EQ(state.Current(), 10);
  state.Pop();
  EXPECT_EQ(state.Current(), 2);
  state.Pop();
  state.Pop();  // popping an empty history is harmless
  EXPECT_EQ(state.Current(), AN_WIZARD_PAGE_EXPORT_TYPE);
  // Pushes pages 100 to 139. However long the history gets, the newest page has to remain the
  // current one.
  for (int i = 0; i < 40; ++i) state.Push(100 + i);
  EXPECT_EQ(state.Current(), 139);
}

TEST(ExportWizardRules, IyuvSizeBeforeVista) {
  struct Row {
    int format, aviType;
    const wchar_t* moniker;
    int width, height;
    bool vista, refused;
  };
  // Refusal needs all the conditions at once: AVI output, type 1, the iyuv moniker in either case,
  // a side above 640 x 480, and no Vista. The first three rows probe the size limit, which 640 x
  // 480 itself meets; each of the last four breaks one other condition at 1280 x 720.
  const Row rows[] = {
      {L_OUTPUT_AVI, 1, L"@device:cm:{x}\\iyuv", 640, 480, false, false},
      {L_OUTPUT_AVI, 1, L"@device:cm:{x}\\IYUV", 641, 480, false, true},
      {L_OUTPUT_AVI, 1, L"@device:cm:{x}\\iyuv", 640, 481, false, true},
      {L_OUTPUT_AVI, 1, L"@device:cm:{x}\\iyuv", 1280, 720, true, false},
      {L_OUTPUT_AVI, 1, L"@device:cm:{x}\\xvid", 1280, 720, false, false},
      {L_OUTPUT_AVI, 0, L"@device:cm:{x}\\iyuv", 1280, 720, false, false},
      {L_OUTPUT_MP4, 1, L"@device:cm:{x}\\iyuv", 1280, 720, false, false},
  };
  for (const Row& row : rows) {
    // Created anew for each row, so the fields not set below keep their starting values and
    // nothing carries over.
    LVideoOutputSettings output;
    output.formatId = row.format;
    output.aviType = row.aviType;
    wcscpy(output.aviMoniker, row.moniker);
    output.width = row.width;
    output.height = row.height;
    EXPECT_EQ(IyuvSizeRefused(output, row.vista), row.refused) << std::wstring(row.moniker).c_str() << row.width;
  }
}

TEST(ExportWizardRules, CommandLinkTexts) {
  const ANWizardChoice choice = {L"File", L"Export to a file on your computer", 753};
  wchar_t text[260];
  // The flag picks the separator: a line break between title and description when true, " - " on a
  // single line when false. The number in the choice does not appear in the text.
  FormatCommandLinkText(text, choice, true);
  EXPECT_STREQ(text, L"File\nExport to a file on your computer");
  FormatCommandLinkText(text, choice, false);
  EXPECT_STREQ(text, L"File - Export to a file on your computer");
}

}  // namespace

/*
 * Runs ReplaceMissingFile against scripted answers and compares what it leaves in the list with
 * what it asked. A test fills an LPathPairList with missing paths, gives ScriptedQuestions the
 * files that exist and the file to be chosen, and relinks one path. The chosen file replaces that
 * path's value, and its folder is then searched for files named like the other missing paths. The
 * same ScriptedQuestions object records the questions, the chooser's folder and the notices, so it
 * is read after the call.
 */
#include "panels/ANMissingFilesDialog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Answers for the user and the file system: the files that exist, the file
// chosen, and the answers to "More files found" in turn (the last one
// repeats).
class ScriptedQuestions : public ANRelinkQuestions {
 public:
  // Paths are compared as exact text here, so a case that chooses A.PNG must list it in that
  // spelling.
  std::set<std::wstring> existing;
  std::wstring chosen;
  // Must hold at least one pair, because AskReplace takes the last one as its upper limit.
  std::vector<std::pair<bool, bool>> answers = {{true, false}};  // replace, tick "Replace all"
  std::vector<std::wstring> asked;
  std::wstring chooserFolder;
  int notFound = 0;

  bool FileExists(const wchar_t* path) override { return existing.count(path) > 0; }
  bool AskReplace(HWND, const wchar_t* path, const wchar_t* candidate, bool* replaceAll) override {
    // The number of questions already asked picks the answer, so it is read before the push below.
    // With two answers, the third question gives min(2, 1) = 1 and repeats the second answer.
    const auto& answer = answers[std::min(asked.size(), answers.size() - 1)];
    asked.push_back(std::wstring(path) + L" -> " + candidate);
    *replaceAll = answer.second;
    return answer.first;
  }
  bool ChooseFile(HWND, const wchar_t* folder, wchar_t* file260) override {
    chooserFolder = folder;
    // An empty choice plays the user cancelling; the buffer is then left untouched.
    if (chosen.empty()) return false;
    wcscpy(file260, chosen.c_str());
    return true;
  }
  void ShowNotFound(HWND) override { ++notFound; }
};

// The list as the main window fills it: the newest pair at the head, so the
// list order is the reverse of the calls.
void Fill(LPathPairList* list, const std::vector<std::wstring>& missing) {
  // Going backwards puts missing[0] at the head, so Values reads in the same order as the vector.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) list->Set(it->c_str(), L"File not found");
}

std::wstring Values(const LPathPairList& list) {
  std::wstring values;
  for (const LPathPair* p = list.First(); p; p = p->next) values += (values.empty() ? L"" : L" | ") + std::wstring(p->value);
  return values;
}

TEST(MissingFiles, RelinkOffersTheOtherFilesOfTheChosenFolder) {
  // The third path lies in a sub-folder, yet the cases expect its candidate directly in the chosen
  // folder: only the file name is carried over.
  const std::vector<std::wstring> missing = {L"C:\\old\\a.png", L"C:\\old\\b.wav", L"C:\\old\\sub\\c.png"};
  struct {
    const char* what;
    std::wstring chosen;
    std::set<std::wstring> existing;
    std::vector<std::pair<bool, bool>> answers;
    int asked;
    std::wstring values;
  } const cases[] = {
      {"same name: b.wav found beside it is offered and taken",
       L"D:\\new\\a.png",
       {L"D:\\new\\a.png", L"D:\\new\\b.wav"},
       {{true, false}},
       1,
       L"D:\\new\\a.png | D:\\new\\b.wav | File not found"},
      {"same name: every file found is offered, from a sub-folder too",
       L"D:\\new\\a.png",
       {L"D:\\new\\a.png", L"D:\\new\\b.wav", L"D:\\new\\c.png"},
       {{true, false}},
       2,
       L"D:\\new\\a.png | D:\\new\\b.wav | D:\\new\\c.png"},
      {"\"Don't replace\" leaves the file missing and goes on",
       L"D:\\new\\a.png",
       {L"D:\\new\\a.png", L"D:\\new\\b.wav", L"D:\\new\\c.png"},
       {{false, false}, {true, false}},
       2,
       L"D:\\new\\a.png | File not found | D:\\new\\c.png"},
      {"\"Replace all\" at the first question takes the rest silently",
       L"D:\\new\\a.png",
       {L"D:\\new\\a.png", L"D:\\new\\b.wav", L"D:\\new\\c.png"},
       {{true, true}, {false, false}},
       1,
       L"D:\\new\\a.png | D:\\new\\b.wav | D:\\new\\c.png"},
      {"the same name in another case is the same file name",
       L"D:\\new\\A.PNG",
       {L"D:\\new\\A.PNG", L"D:\\new\\b.wav"},
       {{true, false}},
       1,
       L"D:\\new\\A.PNG | D:\\new\\b.wav | File not found"},
      {"a file of another name offers nothing",
       L"D:\\new\\z.png",
       {L"D:\\new\\z.png", L"D:\\new\\b.wav"},
       {{true, false}},
       0,
       L"D:\\new\\z.png | File not found | File not found"},
      {"a chosen file that does not exist changes nothing",
       L"D:\\new\\a.png",
       {L"D:\\new\\b.wav"},
       {{true, false}},
       0,
       L"File not found | File not found | File not found"},
      {"cancelled: nothing changes",
       L"",
       {L"D:\\new\\b.wav"},
       {{true, false}},
       0,
       L"File not found | File not found | File not found"},
  };
  for (const auto& c : cases) {
    // The call changes both the list and the recorder, so each case gets new ones.
    LPathPairList list;
    Fill(&list, missing);
    ScriptedQuestions questions;
    questions.existing = c.existing;
    questions.chosen = c.chosen;
    questions.answers = c.answers;
    const bool taken = ReplaceMissingFile(&list, L"C:\\old\\a.png", &questions, nullptr);
    // Success means the chosen file exists. A cancelled choice is the empty string, which no case
    // lists as existing, so false is expected there too.
    EXPECT_EQ(taken, c.existing.count(c.chosen) > 0) << c.what;
    // The folder is recorded before the cancel check, so this holds for the cancelled case as
    // well.
    EXPECT_EQ(questions.chooserFolder, L"C:\\old") << c.what;
    EXPECT_EQ(int(questions.asked.size()), c.asked) << c.what;
    EXPECT_EQ(Values(list), c.values) << c.what;
    // The condition counts as 0 or 1: one notice for a chosen file that does not exist, none after
    // a cancel.
    EXPECT_EQ(questions.notFound, !c.chosen.empty() && !c.existing.count(c.chosen)) << c.what;
  }
}

TEST(MissingFiles, TheQuestionNamesTheMissingFileAndItsCandidate) {
  LPathPairList list;
  Fill(&list, {L"C:\\old\\a.png", L"C:\\old\\b.wav"});
  ScriptedQuestions questions;
  questions.existing = {L"E:\\m\\a.png", L"E:\\m\\b.wav"};
  questions.chosen = L"E:\\m\\a.png";
  ASSERT_TRUE(ReplaceMissingFile(&list, L"C:\\old\\a.png", &questions, nullptr));
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0], L"C:\\old\\b.wav -> E:\\m\\b.wav");
  // A path that is not in the list is not asked for.
  questions.asked.clear();
  // The chosen file still exists, so it is the unknown path alone that makes the call fail.
  EXPECT_FALSE(ReplaceMissingFile(&list, L"C:\\old\\zzz.png", &questions, nullptr));
  EXPECT_TRUE(questions.asked.empty());
}

}  // namespace

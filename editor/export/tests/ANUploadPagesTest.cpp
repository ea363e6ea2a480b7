// The upload step's rules and decisions, each a table: the YouTube page's
// checks of title, description and keywords, its frame-rate entry and file
// name; the cloud names and paths; which uploader the dispatch calls with
// what, and what the upload flow does after a failure, a cancel and a
// success (retry on the same file, the kept file named, a made file
// removed).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ANExportRun.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "ANUploadServices.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "net/LCloudStorage.h"
#include "net/LFlickrUpload.h"
#include "net/LVimeoUpload.h"
#include "net/LYouTubeUpload.h"

namespace {

// An accepted title leaves the message empty, so one column of the table gives both the expected
// text and the expected return value. The limit is 100 counted characters.
TEST(UploadPageRules, YouTubeTitle) {
  const std::wstring hundred(100, L'a');
  // The string holds 96 characters but counts 95 + 5 = 100, which is still accepted; one more
  // letter makes 101 and is refused.
  const std::wstring ampersands = std::wstring(95, L'a') + L"&";  // "&" counts five
  struct Row {
    std::wstring title;
    const wchar_t* message;
  } rows[] = {
      {L"Walk cycle", L""},
      {hundred, L""},
      {hundred + L"a", L"Title is too long"},
      {ampersands, L""},
      {ampersands + L"a", L"Title is too long"},
      {L"", L"Title required."},
      {L"a <b>", L"Title cannot contain < or > characters"},
  };
  for (const Row& row : rows) {
    // The buffer starts uninitialised on purpose of the comparison below: the check has to write a
    // terminated string on success too, not just when it refuses.
    wchar_t message[260];
    EXPECT_EQ(CheckYouTubeTitle(row.title.c_str(), message), row.message[0] == 0) << row.title.size();
    EXPECT_STREQ(message, row.message);
  }
}

// Cleaning comes before the checks: blanks at the ends go and inner runs shrink to one space, so a
// text of three spaces becomes empty and is refused as missing.
TEST(UploadPageRules, YouTubeDescriptionIsTrimmedAndChecked) {
  struct Row {
    const wchar_t* text;
    const wchar_t* cleaned;
    const wchar_t* message;
  } rows[] = {
      {L"  A   short  clip  ", L"A short clip", L""},
      {L"   ", L"", L"Description required."},
      {L"x > y", L"x > y", L"Description cannot contain < or > characters"},
  };
  for (const Row& row : rows) {
    LString cleaned;
    wchar_t message[260];
    EXPECT_EQ(CleanYouTubeDescription(row.text, &cleaned, message), row.message[0] == 0) << row.text;
    // The cleaned text is compared for refused rows as well: "x > y" is refused, yet it still
    // comes back in the output string.
    EXPECT_STREQ(cleaned.Text(), row.cleaned);
    EXPECT_STREQ(message, row.message);
  }
  LString cleaned;
  wchar_t message[260];
  // The 5001 letters contain no blanks, so cleaning cannot shorten the text and the length alone
  // decides.
  EXPECT_FALSE(CleanYouTubeDescription(std::wstring(5001, L'd').c_str(), &cleaned, message));
  EXPECT_STREQ(message, L"Description too long");
}

// Keywords are split at commas, trimmed, stripped of empty entries and joined again with bare
// commas, so "cat, dog,,bird" is stored as "cat,dog,bird". Unlike a title or description, an empty
// list is accepted.
TEST(UploadPageRules, YouTubeKeywords) {
  // One letter above the 25-letter words used further down, by a margin of six; this length draws
  // the message for a single keyword, which quotes the word.
  const std::wstring longWord(31, L'k');
  struct Row {
    std::wstring text;
    const wchar_t* stored;
    std::wstring message;
  } rows[] = {
      {L"cat, dog,,bird", L"cat,dog,bird", L""},
      {L"  red \t  fox , cat ", L"red fox,cat", L""},
      {L"", L"", L""},
      {L"a, dog", L"", L"Keyword is too short: a"},
      {L"cat, " + longWord, L"", L"Keyword is too long: '" + longWord + L"'\nAll keywords should be ',' separated"},
      {L"say \"hi\"", L"", L"Keywords cannot contain \", <, or > characters"},
      {L"a<b", L"", L"Keywords cannot contain \", <, or > characters"},
  };
  for (const Row& row : rows) {
    wchar_t stored[500], message[260];
    EXPECT_EQ(CleanYouTubeKeywords(row.text.c_str(), stored, message, nullptr), row.message.empty()) << row.text;
    // A refusal stores nothing: in "cat, " plus the long word, the valid "cat" is dropped along
    // with the bad one.
    EXPECT_STREQ(stored, row.stored) << row.text;
    EXPECT_EQ(std::wstring(message), row.message);
  }
  // Twenty words of 25 letters: 519 characters joined.
  std::wstring many;
  // Each word repeats its own letter, from a to t, so no two are equal, and none is refused for
  // its own length. The sum is 20 * 25 letters plus 19 commas; the comma after the last word adds
  // only an empty entry.
  for (int i = 0; i < 20; ++i) many += std::wstring(25, wchar_t(L'a' + i)) + L",";
  wchar_t stored[500], message[260];
  EXPECT_FALSE(CleanYouTubeKeywords(many.c_str(), stored, message, nullptr));
  EXPECT_STREQ(message, L"Total length of keywords is too long");
}

// The result is an index into the page's frame-rate list: constant rates come first, the variable
// ones follow, and the smart maximum is entry 12. The same rate therefore maps to different
// entries: 60 gives 5 when constant and 11 when variable.
TEST(UploadPageRules, YouTubeFrameRateEntry) {
  struct Row {
    double rate;
    bool constant;
    double smartMax;
    int entry;
  } rows[] = {
      {24, true, 0, 0},   {30, true, 0, 2},    {60, true, 0, 5},   {25, false, 0, 7},
      {60, false, 0, 11},  // the variable entries
      {45, false, 45, 12},  // the smart maximum
      {45, false, 0, 0},    // no source rate: no smart entry, the first one
      {29.97, true, 0, 0},  // no match
  };
  // Entry 0 is both the match for a constant 24 and the fallback. The match is not loose: 29.97
  // falls back to 0 instead of taking the entry of 30, which is 2.
  for (const Row& row : rows)
    EXPECT_EQ(YouTubeRateEntry(row.rate, row.constant, row.smartMax), row.entry) << row.rate << " " << row.constant;
}

// Separators and reserved characters are each replaced by one underscore while dots stay, so the
// name keeps its length and the file stays directly in the given folder. A title that is only ".."
// has nothing to replace and is refused.
TEST(UploadPageRules, YouTubeFileNameComesFromTheTitleSafely) {
  struct Row {
    const wchar_t* title;
    const wchar_t* path;  // "" refused
  } rows[] = {
      {L"Walk cycle", L"C:\\out\\Walk cycle.mp4"},
      // A title is text, never a path: separators and reserved characters
      // stay inside the name.
      {L"..\\..\\Windows\\x", L"C:\\out\\.._.._Windows_x.mp4"},
      {L"a:b?c*", L"C:\\out\\a_b_c_.mp4"},
      {L"..", L""},
      {L"", L""},
  };
  for (const Row& row : rows) {
    wchar_t path[260];
    EXPECT_EQ(YouTubeFilePath(L"C:\\out", row.title, path), row.path[0] != 0) << row.title;
    // On refusal the path must be an empty string, so this comparison holds for refused rows too.
    EXPECT_STREQ(path, row.path);
  }
}

// The extension of the export replaces the typed one, so "clip.avi" becomes "clip.mp4". The
// service then decides the folder: Dropbox paths start at the root, while Google Drive and
// OneDrive paths go under a fixed folder. A typed backslash becomes a slash.
TEST(UploadPageRules, CloudNamesAndPaths) {
  struct Row {
    int type;
    const wchar_t* typed;
    const wchar_t* extension;
    const wchar_t* path;  // "" refused
  } rows[] = {
      {AN_EXPORT_DROPBOX, L"clip.avi", L".mp4", L"/clip.mp4"},
      {AN_EXPORT_GOOGLE_DRIVE, L"clip", L".mp4", L"/Kestrova/clip.mp4"},
      {AN_EXPORT_ONEDRIVE, L"clip.mp4", L".mkv", L"/Kestrova/clip.mkv"},
      {AN_EXPORT_DROPBOX, L"films\\clip", L".mp4", L"/films/clip.mp4"},
      {AN_EXPORT_DROPBOX, L"", L".mp4", L""},
      {AN_EXPORT_YOUTUBE, L"clip", L".mp4", L""},
  };
  for (const Row& row : rows) {
    wchar_t name[260] = {}, path[260] = {};
    // The path is built only when the name was accepted. The YouTube row passes the first step and
    // is refused by the second, because its type has no cloud path.
    const bool ok = CloudNameWithExtension(row.typed, row.extension, name) && CloudUploadPath(row.type, name, path);
    EXPECT_EQ(ok, row.path[0] != 0) << row.typed;
    if (ok) EXPECT_STREQ(path, row.path);
  }
  EXPECT_STREQ(CloudServiceName(AN_EXPORT_ONEDRIVE), L"Microsoft OneDrive");
  // The extension is matched without regard to case; pictures give 1 and the video gives 3.
  EXPECT_EQ(FlickrContentTypeOf(L"C:\\a\\b.PNG"), 1);
  EXPECT_EQ(FlickrContentTypeOf(L"C:\\a\\b.jpg"), 1);
  EXPECT_EQ(FlickrContentTypeOf(L"C:\\a\\b.avi"), 3);
}

// ---- the dispatch --------------------------------------------------------------------

struct ACall {
  std::wstring what;    // "youtube", "flickr", "cloud-check", "cloud-upload", "vimeo"
  std::wstring detail;  // what the uploader was given
};

// A cloud account without a network: its link state and upload answer are fixed when it is made,
// and it logs to the list of the AFakeUploaders that made it. That list is borrowed, so it must
// outlive this object.
class AFakeCloud : public LCloudStorage {
 public:
  AFakeCloud(int32_t kind, std::vector<ACall>* calls, int32_t state, int uploadResult)
      : LCloudStorage(kind), calls_(calls), state_(state), uploadResult_(uploadResult) {}
  // The return value 0 says that the check itself worked; whether the account is linked travels
  // separately through linkState.
  int CheckLink(LCancelCheck&, int32_t* linkState, int32_t) override {
    calls_->push_back({L"cloud-check", std::to_wstring(Kind())});
    *linkState = state_;
    return 0;
  }
  // Here and in the other operations the dispatch does not need, 2 means failure, so a stray call
  // would not pass for a success.
  int Authorize(LCancelCheck&, int32_t) override { return 2; }
  void SignOut() override {}
  int Upload(LCancelCheck&, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t*, bool overwrite,
             const wchar_t*) override {
    // The word "replace" is logged only when overwriting was requested, which lets the expected
    // strings prove that the dispatch asks for it.
    calls_->push_back({L"cloud-upload", std::wstring(cloudPath) + L" " + localPath + (overwrite ? L" replace" : L"")});
    // The reason is left in the base class's lastError_; the dispatch puts the service's name
    // before it, as in "Microsoft OneDrive: insufficient_space".
    if (uploadResult_ == 2) lastError_.Assign(L"insufficient_space");
    return uploadResult_;
  }
  int Download(LCancelCheck&, const wchar_t*, const wchar_t*, int32_t, const wchar_t*) override { return 2; }
  int Delete(LCancelCheck&, const wchar_t*, int32_t) override { return 2; }
  int FindFile(LCancelCheck&, const wchar_t*) override { return 2; }
  int ListFolder(LCancelCheck&, const wchar_t*, LCloudEntry**) override { return 2; }

 private:
  std::vector<ACall>* calls_;
  int32_t state_;
  int uploadResult_;
};

// Stands in for the real services: each upload logs its fields joined with "|" and answers from
// the results list, so a test compares one string instead of many fields.
class AFakeUploaders : public ANUploaders {
 public:
  std::vector<ACall> calls;
  std::vector<int> results;  // the answers of the uploads, in turn (0 when used up)
  // Copied into the cloud object when NewCloud makes it, so a test sets it before calling
  // StartUpload.
  int32_t cloudState = L_CLOUD_LINKED;

  // With results {2, 0} the first upload fails, the second succeeds, and later ones succeed as
  // well because the list is empty.
  int Next() {
    if (results.empty()) return 0;
    const int r = results.front();
    results.erase(results.begin());
    return r;
  }
  int YouTube(LCancelCheck&, LYouTubeUploadInfo& info, wchar_t*) override {
    // The file path stands first because the flow test compares the start of this string with the
    // path of the made file.
    calls.push_back({L"youtube", std::wstring(info.filePath) + L"|" + info.title + L"|" + info.description + L"|" +
                                     info.tags + L"|" + info.categoryId + L"|" + std::to_wstring(info.privacy)});
    return Next();
  }
  int Flickr(LCancelCheck&, LFlickrUploadInfo& info, wchar_t*) override {
    const LFlickrUploadOptions& o = info.options;
    // A null title or tag list is logged as "-", which keeps it apart from an empty string. The
    // four flags run together as public, friend, family and hidden, so false, true, false, true
    // reads "0101".
    calls.push_back({L"flickr", std::wstring(o.title ? o.title : L"-") + L"|" + (o.tags ? o.tags : L"-") + L"|" +
                                    std::to_wstring(o.contentType) + L"|" + o.fileName + L"|" +
                                    std::to_wstring(o.isPublic) + std::to_wstring(o.isFriend) +
                                    std::to_wstring(o.isFamily) + std::to_wstring(o.hidden) + L"|" +
                                    std::to_wstring(o.safetyLevel)});
    return Next();
  }
  // The answer is taken when the object is made, not when it uploads, so an account that is
  // refused for its link state uses up an entry of results too.
  LCloudStorage* NewCloud(int32_t kind) override { return new AFakeCloud(kind, &calls, cloudState, Next()); }
  int Vimeo(LCancelCheck&, LVimeoUploadInfo& info, wchar_t*) override {
    calls.push_back({L"vimeo", std::wstring(info.filePath) + L"|" + info.name + L"|" + info.description + L"|" +
                                   std::to_wstring(info.privacy) + L"|" + info.password});
    return Next();
  }
};

// All tests share one settings object, and each call fills these fields again, which undoes what
// an earlier test emptied. Pointers from earlier calls see the new values. Fields not set here,
// such as uploadDeleteFile, keep their last value, so a test that depends on one sets it itself.
ANExportSettings* UploadSettings(int32_t type) {
  static ANExportSettings* settings = nullptr;
  if (!settings) settings = new ANExportSettings;
  settings->type = type;
  wcscpy(settings->youtubeTitle, L"Walk");
  settings->youtubeDescription.Assign(L"A clip");
  wcscpy(settings->youtubeKeywords, L"cat,dog");
  wcscpy(settings->youtubeCategoryId, L"22");
  settings->youtubePrivacy = 2;
  // The token must not be empty, or the dispatch refuses Flickr before it calls the uploader.
  wcscpy(settings->flickrToken, L"tok");
  wcscpy(settings->flickrTokenSecret, L"sec");
  settings->flickrTitle[0] = 0;
  wcscpy(settings->flickrTags, L"walk");
  settings->flickrPublic = false;
  settings->flickrFriend = true;
  settings->flickrFamily = false;
  settings->flickrHidden = true;
  settings->flickrSafety = 2;
  wcscpy(settings->dropboxTitle, L"clip.mp4");
  wcscpy(settings->googleDriveTitle, L"clip.mp4");
  wcscpy(settings->oneDriveTitle, L"clip.mp4");
  wcscpy(settings->vimeoTitle, L"Stroll");
  settings->vimeoDescription.Assign(L"In the park");
  settings->vimeoPrivacy = 3;
  wcscpy(settings->vimeoPassword, L"view-pw");
  return settings;
}

// For the cloud services the link check must come before the upload, and its detail is the kind
// the dispatch asked for: 1 for Dropbox, 3 for Google Drive, 4 for OneDrive.
TEST(UploadDispatch, EachTypeReachesItsUploaderWithItsBlock) {
  struct Row {
    int32_t type;
    int answer;
    std::vector<ACall> calls;
    const wchar_t* error;
  } rows[] = {
      {AN_EXPORT_YOUTUBE, 0, {{L"youtube", L"C:\\v\\Walk.mp4|Walk|A clip|cat,dog|22|2"}}, L""},
      // Flickr: an empty title sends none; a video's content type is 3.
      {AN_EXPORT_FLICKR, 0, {{L"flickr", L"-|walk|3|Walk.mp4|0101|2"}}, L""},
      {AN_EXPORT_DROPBOX,
       0,
       {{L"cloud-check", L"1"}, {L"cloud-upload", L"/clip.mp4 C:\\v\\Walk.mp4 replace"}},
       L""},
      {AN_EXPORT_GOOGLE_DRIVE,
       0,
       {{L"cloud-check", L"3"}, {L"cloud-upload", L"/Kestrova/clip.mp4 C:\\v\\Walk.mp4 replace"}},
       L""},
      {AN_EXPORT_ONEDRIVE,
       0,
       {{L"cloud-check", L"4"}, {L"cloud-upload", L"/Kestrova/clip.mp4 C:\\v\\Walk.mp4 replace"}},
       L""},
      // Vimeo: title, description, privacy and the view password of its block.
      {AN_EXPORT_VIMEO, 0, {{L"vimeo", L"C:\\v\\Walk.mp4|Stroll|In the park|3|view-pw"}}, L""},
      // Nothing to upload for a file; 8 and types above 16 are not uploads.
      {AN_EXPORT_VIDEO_FILE, 0, {}, L""},
      {8, 2, {}, L"Invalid export type."},
      {17, 2, {}, L"Invalid export type."},
  };
  for (const Row& row : rows) {
    // A fresh fake for each row starts with an empty log and no prepared results, so every upload
    // that is reached answers 0.
    AFakeUploaders uploaders;
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *UploadSettings(row.type), L"C:\\v\\Walk.mp4", error, &uploaders), row.answer)
        << row.type;
    // This has to stop the test on a mismatch, since the loop below indexes both lists by the
    // expected count.
    ASSERT_EQ(uploaders.calls.size(), row.calls.size()) << row.type;
    for (size_t i = 0; i < row.calls.size(); ++i) {
      EXPECT_EQ(uploaders.calls[i].what, row.calls[i].what) << row.type;
      EXPECT_EQ(uploaders.calls[i].detail, row.calls[i].detail) << row.type;
    }
    EXPECT_STREQ(error, row.error) << row.type;
  }
}

TEST(UploadDispatch, RefusalsBeforeAnyTransfer) {
  // A cloud account not linked: no upload, and the reason says what to do.
  {
    AFakeUploaders uploaders;
    uploaders.cloudState = L_CLOUD_NOT_AUTHORIZED;
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *UploadSettings(AN_EXPORT_DROPBOX), L"C:\\v\\a.mp4", error, &uploaders), 2);
    // The single call is the link check; the upload was never reached.
    ASSERT_EQ(uploaders.calls.size(), 1u);
    EXPECT_STREQ(error, L"You must first link with Dropbox");
  }
  // A failed cloud upload names the service's reason.
  {
    AFakeUploaders uploaders;
    // The account still counts as linked, so this 2 reaches the upload itself and the failure
    // comes from the transfer.
    uploaders.results = {2};
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *UploadSettings(AN_EXPORT_ONEDRIVE), L"C:\\v\\a.mp4", error, &uploaders), 2);
    EXPECT_STREQ(error, L"Microsoft OneDrive: insufficient_space");
  }
  // Flickr without a stored sign-in.
  {
    AFakeUploaders uploaders;
    ANExportSettings* settings = UploadSettings(AN_EXPORT_FLICKR);
    // Emptied after UploadSettings has filled it; the next call of that function restores it.
    settings->flickrToken[0] = 0;
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *settings, L"C:\\v\\a.mp4", error, &uploaders), 2);
    EXPECT_TRUE(uploaders.calls.empty());
    EXPECT_STREQ(error, L"You are not signed in to Flickr.");
  }
  // Vimeo without a stored sign-in: the program's own uploader sends
  // nothing and says so.
  {
    // This case runs the real uploader, so a sign-in stored earlier has to be removed first, or
    // the refusal under test would not come.
    DeleteSettingsSection(kVimeoAuthSection);
    ANUploaders programs;
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *UploadSettings(AN_EXPORT_VIMEO), L"C:\\v\\a.mp4", error, &programs), 2);
    EXPECT_STREQ(error, L"User was not logged into Vimeo");
  }
  // A cloud name missing: refused before the account is asked.
  {
    AFakeUploaders uploaders;
    ANExportSettings* settings = UploadSettings(AN_EXPORT_DROPBOX);
    settings->dropboxTitle[0] = 0;
    LNeverCancel never;
    wchar_t error[260];
    EXPECT_EQ(StartUpload(never, *settings, L"C:\\v\\a.mp4", error, &uploaders), 2);
    // Not even the link check is logged, unlike in the case of the unlinked account.
    EXPECT_TRUE(uploaders.calls.empty());
  }
}

// ---- the flow ------------------------------------------------------------------------

class AQuestions : public ANUploadQuestions {
 public:
  std::vector<bool> retries;  // answers to the retry question, in turn
  // Keeps what the user would see, in order; the word in front tells which box it was.
  std::vector<std::wstring> said;
  bool AskRetry(HWND, const wchar_t* reason) override {
    said.push_back(std::wstring(L"retry? ") + reason);
    // Without a prepared answer the retry is declined, so an unexpected question ends the flow
    // instead of repeating it without end.
    const bool again = !retries.empty() && retries.front();
    if (!retries.empty()) retries.erase(retries.begin());
    return again;
  }
  void ShowCancelled(HWND, const wchar_t* path) override { said.push_back(std::wstring(L"cancelled ") + path); }
  void ShowFailed(HWND, const wchar_t* path) override { said.push_back(std::wstring(L"failed ") + path); }
};

// The flow with its steps run without a window; a cancel comes as the
// uploaders' answer 1.
class AFlow : public ANUploadFlow {
 public:
  using ANUploadFlow::ANUploadFlow;

 protected:
  // Only the step is replaced: Run still counts the steps, asks about a retry and decides what
  // happens to the file. The upload runs directly on the test's thread.
  LResult RunStep() override {
    LNeverCancel never;
    return Upload(never);
  }
};

// In the retry row, results {2, 0} and one yes give a failed step, a question and a second step
// that succeeds: two steps, L_DONE, and the made file is removed. After a failure or a cancel the
// file stays even when it was made for the upload, and the message names it.
TEST(UploadFlow, RetryCancelAndSuccess) {
  ktest::TempDir dir;
  const std::wstring file = dir.Path() + L"\\Walk.mp4";
  struct Row {
    const char* name;
    std::vector<int> results;
    std::vector<bool> retries;
    bool madeForUpload;
    LResult answer;
    int steps;
    std::vector<std::wstring> said;
    bool fileKept;
    // The default lets the YouTube rows leave out the type; the Vimeo row alone sets it.
    int32_t type = AN_EXPORT_YOUTUBE;
  } rows[] = {
      {"done at once, made for the upload", {0}, {}, true, L_DONE, 1, {}, false},
      {"done, the user's own file", {0}, {}, false, L_DONE, 1, {}, true},
      {"failed, retried on the same file, done", {2, 0}, {true}, true, L_DONE, 2,
       {L"retry? The upload to YouTube failed."}, false},
      {"failed, declined", {2}, {false}, true, L_FAILED, 1,
       {L"retry? The upload to YouTube failed.", L"failed " + file}, true},
      {"cancelled", {1}, {}, true, L_CANCELLED, 1, {L"cancelled " + file}, true},
      // The program ends a Vimeo export saying the video was saved: it stays.
      {"Vimeo done, made for the upload", {0}, {}, true, L_DONE, 1, {}, true, AN_EXPORT_VIMEO},
  };
  for (const Row& row : rows) {
    // Written anew for each row, because a row that succeeds may have removed it.
    ASSERT_TRUE(ktest::WriteFileBytes(file, "video"));
    AFakeUploaders uploaders;
    uploaders.results = row.results;
    AQuestions questions;
    questions.retries = row.retries;
    ANExportSettings* settings = UploadSettings(row.type);
    // Decides whether success removes the file: the same upload deletes it with true and keeps it
    // with false.
    settings->uploadDeleteFile = row.madeForUpload;
    ANExportTaskContext task;
    task.settings = settings;
    wcscpy(task.outputPath, file.c_str());
    AFlow flow(nullptr, &task, &uploaders, &questions);
    EXPECT_EQ(flow.Run(), row.answer) << row.name;
    EXPECT_EQ(flow.Steps(), row.steps) << row.name;
    EXPECT_EQ(questions.said, row.said) << row.name;
    EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, row.fileKept) << row.name;
    // The flag is set when the flow has told the user the outcome, which it does for a failure and
    // a cancel but not for a success.
    EXPECT_EQ(task.messageShown, row.answer != L_DONE) << row.name;
    // Every try uploads the one made file.
    for (const ACall& call : uploaders.calls) EXPECT_EQ(call.detail.substr(0, file.size()), file) << row.name;
  }
}

// A type without an upload counts as done before the first step, so the path given here needs no
// real file behind it.
TEST(UploadFlow, TypesWithoutUploadPassThrough) {
  AFakeUploaders uploaders;
  AQuestions questions;
  ANExportTaskContext task;
  task.settings = UploadSettings(AN_EXPORT_VIDEO_FILE);
  wcscpy(task.outputPath, L"C:\\v\\Walk.mp4");
  AFlow flow(nullptr, &task, &uploaders, &questions);
  EXPECT_EQ(flow.Run(), L_DONE);
  EXPECT_EQ(flow.Steps(), 0);
  EXPECT_TRUE(uploaders.calls.empty());
  EXPECT_TRUE(questions.said.empty());
}

}  // namespace

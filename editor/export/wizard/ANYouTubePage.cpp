// The YouTube page of "Choose Upload Settings": format, frame rate, title,
// description, category (loaded from the service on a worker), keywords and
// privacy, with the checks the service's limits ask for and the sign-in
// renewed before the wizard moves on.
#include <commctrl.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

#include "ANEncoderSettingsPage.h"
#include "ANExportSettings.h"
#include "ANExportWizardPages.h"
#include "gen/LCancelCheck.h"
#include "gen/LJson.h"
#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "gen/LThread.h"
#include "net/LGoogleAuth.h"
#include "net/LHttpClient.h"
#include "net/LRedirectListener.h"
#include "net/LYouTubeUpload.h"
#include "product/LHelpLinks.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LProgressDialog.h"

// ---- rules -----------------------------------------------------------------------

const ANYouTubeRateChoice kYouTubeRateChoices[kYouTubeFixedRateChoices] = {
    {24, true, L"Constant 24fps"},
    {25, true, L"Constant 25fps"},
    {30, true, L"Constant 30fps"},
    {48, true, L"Constant 48fps"},
    {50, true, L"Constant 50fps"},
    {60, true, L"Constant 60fps"},
    {24, false, L"Variable Frame Rate (Min 12fps, Max 24fps)"},
    {25, false, L"Variable Frame Rate (Min 12.5fps, Max 25fps)"},
    {30, false, L"Variable Frame Rate (Min 30fps, Max 30fps)"},
    {48, false, L"Variable Frame Rate (Min 24fps, Max 48fps)"},
    {50, false, L"Variable Frame Rate (Min 25fps, Max 50fps)"},
    {60, false, L"Variable Frame Rate (Min 30fps, Max 60fps)"},
};

// Turns a saved rate and mode into a row of the rate list, which OnInitDialog fills in this
// table's order. The table is searched first, so a smart maximum that equals a table rate ends on
// the table's row: 25 with constant false gives row 7. The smart row comes right after the table
// and is therefore numbered kYouTubeFixedRateChoices. A pair that matches nothing falls back to
// row 0, constant 24fps.
int YouTubeRateEntry(double rate, bool constant, double smartMax) {
  for (int i = 0; i < kYouTubeFixedRateChoices; ++i)
    if (NearlyEqualDouble(kYouTubeRateChoices[i].rate, rate) && kYouTubeRateChoices[i].constant == constant) return i;
  if (!constant && smartMax > 0 && NearlyEqualDouble(rate, smartMax)) return kYouTubeFixedRateChoices;
  return 0;
}

namespace {

bool HasAngleBrackets(const wchar_t* text) { return wcschr(text, L'<') || wcschr(text, L'>'); }

// Trims spaces at both ends.
void Trim(LString* text) {
  text->TrimLeft();
  text->TrimRight();
}

}  // namespace

// The first rule broken sets the message, and an empty message is what counts as success, so it
// has to be cleared on entry. The limit is held against the escaped length, not the typed one. The
// title isn't trimmed: one made of spaces passes here and is turned down later by YouTubeFilePath.
bool CheckYouTubeTitle(const wchar_t* title, wchar_t* message260) {
  message260[0] = 0;
  if (!title || !title[0])
    CopyStringBoundedW260(L"Title required.", message260);
  else if (HasAngleBrackets(title))
    CopyStringBoundedW260(L"Title cannot contain < or > characters", message260);
  else if (XmlEscapedLength(title) > 100)
    CopyStringBoundedW260(L"Title is too long", message260);
  return !message260[0];
}

// Writes the tidied text to cleaned even when the check fails; the result tells whether it may be
// used. Null is treated as empty. The limits are tested after the tidying, so surplus spaces don't
// count towards the 5000. Line breaks between words stay, as just spaces are merged.
bool CleanYouTubeDescription(const wchar_t* text, LString* cleaned, wchar_t* message260) {
  message260[0] = 0;
  cleaned->Assign(text ? text : L"");
  Trim(cleaned);
  LString single;
  single.Assign(L"");
  // Every double space made single, the scan going on after each, so that
  // any run of spaces ends as one.
  for (const wchar_t* p = cleaned->Text(); *p; ++p)
    if (!(p[0] == L' ' && p[1] == L' ')) single.AppendChar(*p);
  single.MoveTo(cleaned);
  if (!cleaned->length)
    CopyStringBoundedW260(L"Description required.", message260);
  else if (HasAngleBrackets(cleaned->Text()))
    CopyStringBoundedW260(L"Description cannot contain < or > characters", message260);
  else if (XmlEscapedLength(cleaned->Text()) > 5000)
    CopyStringBoundedW260(L"Description too long", message260);
  return !message260[0];
}

// Splits the text at commas, tidies each piece and joins the rest with single commas: " red  car
// ,blue,," becomes "red car,blue". Empty text is valid and gives an empty result. joined500 must
// hold 500 characters and is filled at the very end, so it stays empty whenever false is returned.
bool CleanYouTubeKeywords(const wchar_t* text, wchar_t* joined500, wchar_t* message260, bool* keywordsField) {
  message260[0] = 0;
  joined500[0] = 0;
  if (keywordsField) *keywordsField = true;
  if (!text) text = L"";
  if (wcschr(text, L'"') || HasAngleBrackets(text)) {
    CopyStringBoundedW260(L"Keywords cannot contain \", <, or > characters", message260);
    return false;
  }
  LString joined;
  joined.Assign(L"");
  const wchar_t* p = text;
  for (;;) {
    const wchar_t* end = wcschr(p, L',');
    const size_t n = end ? size_t(end - p) : wcslen(p);
    // The piece with control characters as spaces and runs of spaces as one.
    LString piece;
    piece.Assign(L"");
    for (size_t i = 0; i < n; ++i) {
      // Control characters become spaces before the test for a double space, so a tab next to a
      // space also ends as one space.
      const wchar_t c = p[i] < 32 ? L' ' : p[i];
      if (c == L' ' && piece.length && piece.Text()[piece.length - 1] == L' ') continue;
      piece.AppendChar(c);
    }
    Trim(&piece);
    // Tested after trimming, so " a " counts as one letter and is refused, while an empty piece,
    // as between two commas, is passed over below.
    if (piece.length == 1) {
      FormatTextW260(message260, L"Keyword is too short: %s", piece.Text());
      return false;
    }
    if (XmlEscapedLength(piece.Text()) > 30) {
      FormatTextW260(message260, L"Keyword is too long: '%s'\nAll keywords should be ',' separated", piece.Text());
      return false;
    }
    if (piece.length) {
      if (joined.length) joined.AppendChar(L',');
      joined.Append(piece.Text());
    }
    if (!end) break;
    // After a trailing comma p stands on the terminator: the next round finds an empty piece, adds
    // nothing and ends the loop.
    p = end + 1;
  }
  // The joined length includes the commas, and one place of the 500 is kept for the terminator:
  // 499 characters fit, 500 are refused. Checking first means the copy below can't cut a keyword
  // short.
  if (joined.length > 500 - 1) {
    CopyStringBoundedW260(L"Total length of keywords is too long", message260);
    return false;
  }
  CopyStringBoundedW(joined.Text(), joined500, 500);
  return true;
}

// Builds folder, separator, cleaned title and ".mp4" into path260, which is left empty on failure.
// A title "a/b?" gives "a_b_.mp4".
bool YouTubeFilePath(const wchar_t* folder, const wchar_t* title, wchar_t* path260) {
  path260[0] = 0;
  wchar_t name[260];
  CopyStringBoundedW260(title ? title : L"", name);
  // The title is the user's text, not a path: what a file name cannot
  // hold becomes "_", and a name of dots alone is not a name.
  bool onlyDots = true;
  for (wchar_t* c = name; *c; ++c) {
    if (*c < 32 || wcschr(L"\\/:*?\"<>|", *c)) *c = L'_';
    if (*c != L'.' && *c != L' ') onlyDots = false;
  }
  if (!name[0] || onlyDots || !folder || !folder[0]) return false;
  // Counts the separator and the four characters of ".mp4", and leaves room for the terminator: a
  // folder of 200 with a name of 54 makes 259 and fits, a name of 55 makes 260 and is refused.
  if (wcslen(folder) + 1 + wcslen(name) + 4 >= 260) return false;
  JoinPathWithSuffix(path260, folder, name, L".mp4");
  return true;
}

// ---- the category loader -----------------------------------------------------------

class LYouTubeCategoryLoader final : public LThread {
 public:
  explicit LYouTubeCategoryLoader(HWND page) : LThread(L"ytcl"), page_(page) {}
  // The stop has to be here and not be left to the base class: Run fills the arrays below, and
  // they are destroyed as soon as this body ends.
  ~LYouTubeCategoryLoader() { Stop(INFINITE); }
  void Run() override;
  // Parallel arrays: titles[i] belongs to ids[i]. The worker writes them, and the page reads them
  // once it has stopped the worker.
  LStringArray ids;
  LStringArray titles;

 private:
  // 0 read, 1 stop, 2 try again.
  int Attempt(const char* url);
  // The worker just posts to this window; the controls are touched by the page's own thread.
  HWND page_;
};

int LYouTubeCategoryLoader::Attempt(const char* url) {
  // The answer is read into a buffer of the list's bound: a longer one is
  // cut and then does not parse, so it is not a category list.
  constexpr size_t kAnswerBytes = 32768;
  std::unique_ptr<char[]> answer(new (std::nothrow) char[kAnswerBytes]);
  if (!answer) return 2;
  const int got = HttpsGetToBuffer(*this, url, answer.get(), kAnswerBytes, 60000);
  // Cancelling is looked at before failure, so that a stopped request isn't taken for a bad answer
  // and tried again.
  if (IsCancelled() || got == L_CANCELLED) return 1;
  if (got != L_DONE || ParseStatusCode(answer.get()) != 200) return 2;
  // The buffer holds the status line and headers too; the first blank line ends them, and the JSON
  // starts four characters further on.
  const char* body = strstr(answer.get(), "\r\n\r\n");
  if (!body || !strchr(body, '{')) return 2;
  LJsonValue root;
  const LResult parsed = LJsonValue::ParseA(&root, *this, body + 4);
  if (parsed == L_CANCELLED) return 1;
  if (parsed != L_DONE) return 2;
  const LJsonValue* items = root.FindMemberA("items");
  if (!items || items->type != L_JSON_ARRAY) return 2;
  for (uint32_t i = 0; i < items->elements.count; ++i) {
    const LJsonValue& item = items->elements[i];
    const LJsonValue* snippet = item.FindMemberA("snippet");
    const LJsonValue* assignable = snippet ? snippet->FindMemberA("assignable") : nullptr;
    // A category whose flag is missing, not a boolean or false can't be given to a video and is
    // left out. Getting past this line also proves that snippet isn't null, which the title below
    // relies on.
    if (!assignable || assignable->type != L_JSON_BOOLEAN || !assignable->value.boolean) continue;
    wchar_t id[260], title[260];
    item.GetMemberTextW260("id", id);
    snippet->GetMemberTextW260("title", title);
    // Both or neither are added, which keeps the two arrays in step.
    if (!id[0] || !title[0]) continue;
    ids.Add(id);
    titles.Add(title);
  }
  return 0;
}

// Makes up to four tries, then tells the page. The message is posted after four failures as well,
// with empty arrays, so that TakeCategories can settle the list; a stopped run posts nothing.
void LYouTubeCategoryLoader::Run() {
  wchar_t host[260], key[260];
  ReadSetting(L"YouTube", L"ApiHost", L"www.googleapis.com", host);
  ReadSetting(L"YouTube", L"ApiKey", L"", key);
  LStringA url;
  LUtf8Text hostUtf8(host), keyUtf8(key);
  url.Format("https://%s/youtube/v3/videoCategories?part=snippet&regionCode=US&key=%U", hostUtf8.Text(),
             keyUtf8.Text());
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int said = Attempt(url.Text());
    if (said == 1) return;
    if (said == 0) break;
    ids.Clear();
    titles.Clear();
  }
  // Posted and not sent: the handler waits for this thread to end, so a sent message would leave
  // the two waiting for each other.
  if (!IsCancelled()) PostMessageW(page_, WM_USER + 1, 0, 0);
}

// ---- the page ------------------------------------------------------------------------

namespace {

// These texts are also the stored values: OnInitDialog compares them with the saved preset, and
// Validate saves the chosen row's text. A changed spelling would no longer match presets already
// saved.
const wchar_t* const kYouTubePresets[] = {L"YouTube 480p", L"YouTube 720p", L"YouTube 1080p HD",
                                          L"YouTube 1440p (2K)", L"YouTube 2160p (4K)"};

}  // namespace

// Copies the settings into the page's own fields, from which OnInitDialog fills the controls. The
// settings themselves are not written until Validate has passed.
LYouTubePage::LYouTubePage(const ANExportSettings& settings, int sourceWidth, int sourceHeight, double sourceRate)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      sourceRate_(sourceRate) {
  // Zero stands for an unknown source rate and keeps the smart row out of the list.
  smartMax_ = sourceRate > 0 ? SmartMaximumFrameRate(sourceRate) : 0;
  CopyStringBoundedW260(settings.youtubeTitle, title_);
  description_.Assign(settings.youtubeDescription.Text());
  CopyStringBoundedW(settings.youtubeKeywords, keywords_, 500);
  CopyStringBoundedW260(settings.youtubeCategoryId, categoryId_);
  CopyStringBoundedW260(settings.youtubePreset, preset_);
  rate_ = settings.youtubeFrameRate;
  constant_ = settings.youtubeForceFixedFrameRate;
  privacy_ = settings.youtubePrivacy;
}

// Deleting the loader stops its thread and waits for it; a page whose loader was never started has
// null here, which is fine.
LYouTubePage::~LYouTubePage() { delete loader_; }

// To be called after Create, since the worker needs the window to post to. Without a window, or
// with a loader already made, it does nothing.
void LYouTubePage::StartCategoryLoader() {
  if (loader_ || !Window()) return;
  loader_ = new LYouTubeCategoryLoader(Window());
  if (!loader_->Start()) LogText(L"YouTube: the category loader did not start");
}

void LYouTubePage::OnInitDialog() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD list = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  const DWORD edit = child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  // Made in the order of the keyboard's Tab: the texts first.
  CreateChildControl(this, L"Static", L"Video Title:", AN_YT_TITLE_LABEL, child, 0);
  CreateChildControl(this, L"Edit", title_, AN_YT_TITLE, edit, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Video Description:", AN_YT_DESCRIPTION_LABEL, child, 0);
  CreateChildControl(this, L"Edit", description_.Text(), AN_YT_DESCRIPTION,
                     child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Category:", AN_YT_CATEGORY_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_YT_CATEGORY, list, 0);
  CreateChildControl(this, L"Static", L"Keywords (optional):", AN_YT_KEYWORDS_LABEL, child, 0);
  CreateChildControl(this, L"Edit", keywords_, AN_YT_KEYWORDS, edit, WS_EX_CLIENTEDGE);
  CreateChildControl(this, L"Static", L"Privacy Mode:", AN_YT_PRIVACY_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_YT_PRIVACY, list, 0);
  CreateChildControl(this, L"Static", L"Format:", AN_YT_FORMAT_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_YT_FORMAT, list, 0);
  CreateChildControl(this, L"Button", L"?", AN_YT_HELP_FORMAT, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Static", L"Frame Rate:", AN_YT_RATE_LABEL, child, 0);
  CreateChildControl(this, L"ComboBox", L"", AN_YT_RATE, list, 0);
  CreateChildControl(this, L"Button", L"?", AN_YT_HELP_RATE, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Log Out of YouTube", AN_YT_LOG_OUT, child | WS_TABSTOP, 0);
  wchar_t agree[260];
  FormatTextW260(agree, L"By clicking '%s', you agree to the:", L"Create");
  CreateChildControl(this, L"Static", agree, AN_YT_AGREE, child, 0);
  CreateChildControl(this, L"Button", L"YouTube Terms of Use and Privacy Policy", AN_YT_TERMS,
                     child | WS_TABSTOP | BS_FLAT, 0);

  static const struct {
    UINT id;
    const wchar_t* tip;
  } kTips[] = {
      {AN_YT_FORMAT, L"Choose an encoding preset for your video"},
      {AN_YT_RATE, L"Choose a frame rate for your video"},
      {AN_YT_LOG_OUT, L"Deauthorize Kestrova from uploading videos to your YouTube account"},
      {AN_YT_TITLE, L"The title of the video as it will appear on YouTube"},
      {AN_YT_DESCRIPTION, L"The description of the video as it will appear on YouTube"},
      {AN_YT_CATEGORY, L"The category in which to file this video"},
      {AN_YT_KEYWORDS, L"Optional keywords or tags to help people find your video"},
      {AN_YT_PRIVACY, L"Select Youtube privacy options"},
      {AN_YT_HELP_FORMAT, L"Click to open the help topic on this item"},
      {AN_YT_HELP_RATE, L"Click to open the help topic on this item"},
  };
  for (const auto& tip : kTips) DlgAddItemTooltip(this, &tooltip_, tip.id, tip.tip);
  // One less than the buffers Validate reads into, 260 and 500, which leaves room for the
  // terminator. The description has no such bound, and Validate sizes its buffer from the text.
  SendDlgItemMessageW(Window(), AN_YT_TITLE, EM_LIMITTEXT, 259, 0);
  SendDlgItemMessageW(Window(), AN_YT_KEYWORDS, EM_LIMITTEXT, 499, 0);

  // Format: the source's own size first when it is known.
  int selected = 0;
  // This row shifts the presets down by one: "YouTube 720p" is row 2 with it and row 1 without.
  // Validate uses the same size test to tell what row 0 means.
  if (sourceWidth_ > 0 && sourceHeight_ > 0) {
    wchar_t text[260];
    FormatTextW260(text, L"Auto Match Content (%d x %d)", sourceWidth_, sourceHeight_);
    ComboAddString(text, this, AN_YT_FORMAT);
  }
  for (const wchar_t* preset : kYouTubePresets) {
    const int index = ComboAddString(preset, this, AN_YT_FORMAT);
    // A saved preset that isn't listed leaves row 0 chosen. That suits "Custom", which Validate
    // stores for the matched size: it comes back as the auto row while the source size is known.
    if (wcscmp(preset, preset_) == 0) selected = index;
  }
  ComboSetCurSel(this, AN_YT_FORMAT, selected);

  // Row numbers are used as table indexes by YouTubeRateEntry and Validate, so the rows must
  // follow the table's order, with the smart row last. The list style has no sorting, which would
  // break this.
  for (const auto& choice : kYouTubeRateChoices) ComboAddString(choice.text, this, AN_YT_RATE);
  if (smartMax_ > 0) {
    wchar_t text[260];
    FormatTextW260(text, L"Variable (Smart Max %.0ffps)", smartMax_);
    ComboAddString(text, this, AN_YT_RATE);
  }
  ComboSetCurSel(this, AN_YT_RATE, YouTubeRateEntry(rate_, constant_, smartMax_));

  // The row number is itself the stored privacy value, 0 to 2, so the order can't be changed
  // without changing the meaning of saved settings. A value out of range shows as Public.
  for (const wchar_t* privacy : {L"Public", L"Private", L"Unlisted"}) ComboAddString(privacy, this, AN_YT_PRIVACY);
  ComboSetCurSel(this, AN_YT_PRIVACY, privacy_ >= 0 && privacy_ <= 2 ? privacy_ : 0);

  ComboAddString(L"Loading category list...", this, AN_YT_CATEGORY);
  ComboSetCurSel(this, AN_YT_CATEGORY, 0);
  EnableWindow(GetDlgItem(Window(), AN_YT_CATEGORY), FALSE);

  // Log out is offered only while a sign-in is kept.
  LString token;
  const bool signedIn = GoogleGetAccessToken(kYouTubeAuthSection, &token) && token.length;
  ShowWindow(GetDlgItem(Window(), AN_YT_LOG_OUT), signedIn ? SW_SHOW : SW_HIDE);
}

// Works in dialog units, which Place turns back into pixels, so the page follows the font. If 4
// units are 8 pixels, a width of 600 pixels is 300 units and field is 204: the fields run from 86
// to 290. The rows with a "?" button end at 274, with the button from 276 to 288.
void LYouTubePage::Layout(int width, int height) {
  (void)height;
  RECT unit = {0, 0, 4, 8};
  MapDialogRect(Window(), &unit);
  const int widthDlu = width * 4 / (unit.right > 0 ? unit.right : 1);
  const int field = widthDlu - 96;
  Place(AN_YT_FORMAT_LABEL, 6, 6, 80, 10);
  // For a drop-down list the height includes the opened part, hence 120 for a row that looks 12 or
  // so high.
  Place(AN_YT_FORMAT, 86, 4, field - 16, 120);
  Place(AN_YT_HELP_FORMAT, 86 + field - 14, 4, 12, 12);
  Place(AN_YT_RATE_LABEL, 6, 22, 80, 10);
  Place(AN_YT_RATE, 86, 20, field - 16, 120);
  Place(AN_YT_HELP_RATE, 86 + field - 14, 20, 12, 12);
  Place(AN_YT_TITLE_LABEL, 6, 40, 80, 10);
  Place(AN_YT_TITLE, 86, 38, field, 12);
  Place(AN_YT_DESCRIPTION_LABEL, 6, 56, 80, 10);
  Place(AN_YT_DESCRIPTION, 86, 54, field, 34);
  Place(AN_YT_CATEGORY_LABEL, 6, 94, 80, 10);
  Place(AN_YT_CATEGORY, 86, 92, field, 120);
  Place(AN_YT_KEYWORDS_LABEL, 6, 110, 80, 10);
  Place(AN_YT_KEYWORDS, 86, 108, field, 12);
  Place(AN_YT_PRIVACY_LABEL, 6, 126, 80, 10);
  Place(AN_YT_PRIVACY, 86, 124, 100, 60);
  Place(AN_YT_LOG_OUT, 86 + field - 80, 124, 80, 14);
  Place(AN_YT_AGREE, 6, 144, widthDlu - 12, 10);
  Place(AN_YT_TERMS, 6, 154, 160, 12);
}

INT_PTR LYouTubePage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The loader's message that its work is over, with or without categories.
  if (message == WM_USER + 1) {
    TakeCategories();
    return TRUE;
  }
  // The worker is ended while the window is being destroyed, so that it doesn't go on to post to a
  // window that is gone.
  if (message == WM_DESTROY && loader_) loader_->Stop(INFINITE);
  return ANUploadServicePage::DialogProc(message, wParam, lParam);
}

void LYouTubePage::TakeCategories() {
  if (!loader_) return;
  // Waits until the worker has ended; from here on its arrays can be read without a lock.
  loader_->Stop(INFINITE);
  // Nothing came (no network): the list stays as it was, disabled, and the
  // video goes without a category.
  if (loader_->titles.count == 0) {
    EnableWindow(GetDlgItem(Window(), AN_YT_CATEGORY_LABEL), FALSE);
    return;
  }
  categoryIds_.Clear();
  ComboResetContent(this, AN_YT_CATEGORY);
  int selected = 0;
  for (int32_t i = 0; i < loader_->titles.count && i < loader_->ids.count; ++i) {
    // Added in step with the rows, so that a row number finds its id in Validate. A saved id that
    // is not in the list leaves the first category chosen.
    categoryIds_.Add(loader_->ids.items[i]);
    const int index = ComboAddString(loader_->titles.items[i], this, AN_YT_CATEGORY);
    if (wcscmp(loader_->ids.items[i], categoryId_) == 0) selected = index;
  }
  EnableWindow(GetDlgItem(Window(), AN_YT_CATEGORY_LABEL), categoryIds_.count > 0);
  ComboSetCurSel(this, AN_YT_CATEGORY, selected);
  EnableWindow(GetDlgItem(Window(), AN_YT_CATEGORY), TRUE);
}

void LYouTubePage::OnCommand(UINT id, UINT code) {
  // The combos and edits report here too, with other codes for their changes; these are dropped.
  if (code != BN_CLICKED) return;
  switch (id) {
    case AN_YT_LOG_OUT:
      // The sign-in is read from this same section, so removing it makes the next Validate ask for
      // a new one. The button is hidden to match, as OnInitDialog does when no token is kept.
      DeleteSettingsSection(kYouTubeAuthSection);
      ShowWindow(GetDlgItem(Window(), AN_YT_LOG_OUT), SW_HIDE);
      break;
    case AN_YT_TERMS: OpenKnowledgeBaseArticle(10285); break;
    case AN_YT_HELP_FORMAT: OpenKnowledgeBaseArticle(10231); break;
    case AN_YT_HELP_RATE: OpenKnowledgeBaseArticle(10232); break;
    default: break;
  }
}

void LYouTubePage::OnHelp() { OpenHelpTopic(L"findplayyoutubeupload"); }

void LYouTubePage::Extension(const ANExportSettings& settings, wchar_t* extension32) {
  (void)settings;
  wcscpy(extension32, L".mp4");
}

namespace {

// The sign-in renewed (or made in the browser when it must be) in the
// progress window "YouTube Authorization".
class ANYouTubeSignInDialog : public LProgressDialog {
 public:
  ANYouTubeSignInDialog() : LProgressDialog(L"YouTube Authorization") {}
  // 0 is signed in, 1 cancelled, anything else failed. It starts as 2, so a window that closes
  // before the task has set a result counts as not signed in.
  int Result() const { return result_; }

 protected:
  uint8_t RunTask() override {
    SetText(L"Checking YouTube Authorization", 0);
    SetProgress(0.0);
    result_ = YouTubeRefreshSignIn(*this);
    SetProgress(0.2);
    // A cancel wins even over a successful renewal, and it is tested before the full sign-in so
    // that the browser step isn't begun after it.
    if (result_ == 1 || IsCancelled()) return uint8_t(result_ = 1);
    if (result_ != 0) {
      SetText(L"Authorizing", 0);
      result_ = YouTubeSignIn(*this);
      SetProgress(0.8);
      if (result_ == 0) BringOwnWindowToFront();
    }
    return uint8_t(result_);
  }

 private:
  int result_ = 2;
};

}  // namespace

// Runs when the wizard moves on. The checks go from the fields to the file name to the sign-in, so
// the user isn't sent to sign in for a page that would be refused anyway. Each failure returns
// before the first write to settings, which therefore change as a whole or not at all. The
// container then passes the new uploadPath to PrepareUploadPath.
bool LYouTubePage::Validate(ANExportSettings* settings) {
  wchar_t message[260];
  wchar_t text[260];
  GetDlgItemTextW(Window(), AN_YT_TITLE, text, 260);
  if (!CheckYouTubeTitle(text, message)) {
    DlgShowBalloonWarning(this, AN_YT_TITLE, message, nullptr);
    return false;
  }
  CopyStringBoundedW260(text, title_);

  const HWND descriptionBox = GetDlgItem(Window(), AN_YT_DESCRIPTION);
  const int length = GetWindowTextLengthW(descriptionBox);
  LString typed;
  // The text is written straight into the buffer, so it needs room for the terminator, and the
  // string's own length has to be brought up to date afterwards.
  if (!typed.InitCapacity(length + 1)) return false;
  GetWindowTextW(descriptionBox, typed.buffer, length + 1);
  typed.UpdateLength();
  LString description;
  if (!CleanYouTubeDescription(typed.Text(), &description, message)) {
    DlgShowBalloonWarning(this, AN_YT_DESCRIPTION, message, nullptr);
    return false;
  }

  wchar_t keywordsText[500], keywords[500];
  GetDlgItemTextW(Window(), AN_YT_KEYWORDS, keywordsText, 500);
  if (!CleanYouTubeKeywords(keywordsText, keywords, message, nullptr)) {
    DlgShowBalloonWarning(this, AN_YT_KEYWORDS, message, nullptr);
    return false;
  }

  const int rate = ComboGetCurSel(this, AN_YT_RATE);
  if (rate < 0) {
    DlgShowBalloonTip(this, AN_YT_RATE, L"Please select a valid framerate.", TTI_WARNING, L"Invalid video framerate");
    return false;
  }

  // The made file is named after the title, in the export folder.
  wchar_t folder[260], path[260];
  // Just the folder of the old path is used, so going back and changing the title gives a new name
  // in the same folder.
  GetParentFolder(folder, settings->uploadPath);
  // This is where a title of spaces or dots alone is caught, after passing CheckYouTubeTitle.
  if (!YouTubeFilePath(folder, title_, path)) {
    DlgShowBalloonWarning(this, AN_YT_TITLE, L"Title required.", nullptr);
    return false;
  }

  ANYouTubeSignInDialog signIn;
  // Owned by the top-level window, so that the whole wizard is held while the sign-in runs, not
  // this page alone.
  signIn.RunModal(GetAncestor(Window(), GA_ROOT));
  if (signIn.Result() != 0) return false;

  CopyStringBoundedW260(title_, settings->youtubeTitle);
  settings->youtubeDescription.Assign(description.Text());
  CopyStringBoundedW(keywords, settings->youtubeKeywords, 500);
  const int category = ComboGetCurSel(this, AN_YT_CATEGORY);
  // Cleared first, so that an older category doesn't survive when the list never came.
  settings->youtubeCategoryId[0] = 0;
  if (category >= 0 && category < categoryIds_.count)
    CopyStringBoundedW260(categoryIds_.items[category], settings->youtubeCategoryId);
  settings->youtubePrivacy = ComboGetCurSel(this, AN_YT_PRIVACY) < 0 ? 0 : ComboGetCurSel(this, AN_YT_PRIVACY);
  const int format = ComboGetCurSel(this, AN_YT_FORMAT);
  const bool autoMatch = sourceWidth_ > 0 && sourceHeight_ > 0;
  // With a known source size, row 0 or no choice means the source's own width and height. With an
  // unknown size row 0 is an ordinary preset and is saved by its text below.
  if ((format < 0 || (autoMatch && format == 0)) && autoMatch) {
    CopyStringBoundedW260(L"Custom", settings->youtubePreset);
    settings->youtubeCustomWidth = sourceWidth_;
    settings->youtubeCustomHeight = sourceHeight_;
  } else if (format >= 0) {
    ComboGetItemText(this, settings->youtubePreset, AN_YT_FORMAT, format);
  }
  if (rate < kYouTubeFixedRateChoices) {
    settings->youtubeFrameRate = kYouTubeRateChoices[rate].rate;
    settings->youtubeForceFixedFrameRate = kYouTubeRateChoices[rate].constant;
  } else {
    // The smart row lies past the table and so has no entry to read. It is saved as the maximum
    // itself with a variable rate, the pair that YouTubeRateEntry leads back to this row unless
    // the table has the same rate.
    settings->youtubeFrameRate = smartMax_ > 0 ? smartMax_ : 30;
    settings->youtubeForceFixedFrameRate = false;
  }
  LString token;
  // Read after the sign-in window has closed, so that the upload gets the renewed token and not
  // the one kept before.
  GoogleGetAccessToken(kYouTubeAuthSection, &token);
  CopyStringBoundedW(token.Text(), settings->youtubeAccessToken, 2048);
  CopyStringBoundedW260(path, settings->uploadPath);
  return true;
}

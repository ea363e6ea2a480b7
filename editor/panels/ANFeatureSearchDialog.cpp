/*
 * Finds program features by words and shows the matches in a dialog. Search splits the text into
 * words and copies matching entries from index_ into results_; OnSearch wraps it, taking the text
 * from the edit field, refilling the list and logging the text. Each list row carries the index of
 * its entry in results_, so the two must be refilled together. Choosing a row copies that entry
 * into the dialog object, posts its address to the host window and ends the dialog. The link opens
 * a web search for the same text instead.
 */
#include "ANFeatureSearchDialog.h"

#include <cmath>
#include <cwchar>
#include <new>

#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "ui/LFileChoosers.h"
#include "ui/controls/LDialogCommands.h"
#include "ui/widgets/LWidgetButton.h"
#include "ui/widgets/LWidgetEdit.h"
#include "ui/widgets/LWidgetLabel.h"
#include "ui/widgets/LWidgetLayoutBox.h"
#include "ui/widgets/LWidgetLink.h"
#include "ui/widgets/LWidgetList.h"
#include "ui/widgets/LWidgetRule.h"
#include "ui/window/LWindow.h"

const wchar_t* const kFeatureSearchSection = L"Search";
const wchar_t* const kFeatureSearchLastValue = L"LastSearch";
const wchar_t* const kFeatureSearchLogsValue = L"Logs";
const wchar_t* const kFeatureSearchHelpSite = L"https://www.qorvel.example/";

namespace {

// dst must hold 260 units. A null source gives an empty text and a longer one is cut to 259 units;
// the explicit terminator is needed because wcsncpy writes none when the source fills the count.
void CopyText260(wchar_t* dst, const wchar_t* src) {
  if (!src) src = L"";
  wcsncpy(dst, src, 259);
  dst[259] = 0;
}

// Upper-cases a text cut to 259 units into dst, unit by unit.
void UpperCopy(wchar_t* dst, const wchar_t* src) {
  CopyText260(dst, src);
  const DWORD length = DWORD(wcslen(dst));
  if (length) CharUpperBuffW(dst, length);
}

// Two entries are the same when command, name and location agree, case included; keywords and
// actionValue do not count. This keeps an entry that matches several search words from being
// listed once per word.
bool HasSameEntry(const ANSearchItemList& list, const ANSearchItem& item) {
  for (const ANSearchItem* r = list.First(); r; r = r->next)
    if (r->commandId == item.commandId && !wcscmp(r->name, item.name) && !wcscmp(r->location, item.location))
      return true;
  return false;
}

}  // namespace

void ANSearchItem::Init(int32_t command, const wchar_t* nameText, const wchar_t* keywordText,
                        const wchar_t* locationText, int32_t action) {
  commandId = command;
  CopyText260(name, nameText);
  CopyText260(keywords, keywordText);
  CopyText260(location, locationText);
  actionValue = action;
}

// The list owns the copy and frees it in Clear. Null means there was no memory, and the list is
// then unchanged.
ANSearchItem* ANSearchItemList::AppendCopy(const ANSearchItem& item) {
  ANSearchItem* copy = new (std::nothrow) ANSearchItem(item);
  if (!copy) return nullptr;
  // The source may itself be linked into another list, as when Search passes entries of index_; a
  // kept link would make this list run on into that one.
  copy->next = nullptr;
  if (last_)
    last_->next = copy;
  else
    first_ = copy;
  last_ = copy;
  ++count_;
  return copy;
}

ANSearchItem* ANSearchItemList::Append(int32_t commandId, const wchar_t* name, const wchar_t* keywords,
                                       const wchar_t* location, int32_t actionValue) {
  ANSearchItem item;
  item.Init(commandId, name, keywords, location, actionValue);
  return AppendCopy(item);
}

void ANSearchItemList::Clear() {
  while (first_) {
    // The link is read before the delete, as it lies in the freed item.
    ANSearchItem* next = first_->next;
    delete first_;
    first_ = next;
  }
  // Without this reset the next AppendCopy would write its link into a freed item.
  last_ = nullptr;
  count_ = 0;
}

// Walks from the front, so the cost grows with the index. A negative index or one past the end
// gives null.
ANSearchItem* ANSearchItemList::At(int index) const {
  if (index < 0) return nullptr;
  ANSearchItem* item = first_;
  while (item && index-- > 0) item = item->next;
  return item;
}

// Adds the text to one growing setting: "fade" and then "blur" leave " SearchItems:fade_blur". An
// empty text counts as success and writes nothing.
bool LogSearchText(const wchar_t* text) {
  if (!text || !*text) return true;
  LString logs;
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLogsValue, &logs);
  if (logs.length == 0)
    logs.Assign(L" SearchItems:");
  else
    logs.AppendFormat(L"_");
  // The text goes in as an argument, not as the format, so a "%" the user typed stays an ordinary
  // character.
  logs.AppendFormat(L"%s", text);
  return WriteSetting(kFeatureSearchSection, kFeatureSearchLogsValue, logs.Text());
}

bool FormatSearchOnlineAddress(const wchar_t* text, LString* address) {
  if (!address) return false;
  // %U encodes every byte but A-Z a-z 0-9 ! - . _ ~, so the text stays inside
  // the query's value.
  return address->Format(L"%ssearch/index.html?q=Kestrova%%20help%%20%U#fq=Languages:English", kFeatureSearchHelpSite,
                         text ? text : L"") > 0;
}

ANFeatureSearchDialog::ANFeatureSearchDialog() = default;
ANFeatureSearchDialog::~ANFeatureSearchDialog() = default;

void ANFeatureSearchDialog::SetText(const wchar_t* text) { CopyText260(text_, text); }

void ANFeatureSearchDialog::SetHost(HWND host, int childCode) {
  host_ = host;
  childCode_ = childCode;
}

// Returns the number of results; a limit of 0 or below means no limit. One matching word is
// enough, anywhere inside the name or keywords and in either case. Results are ordered by word
// first and by index order second: for "blur fade", the entries with "blur" come before those that
// match "fade" alone.
int ANFeatureSearchDialog::Search(int limit) {
  results_.Clear();
  // An empty text leaves the stored last search as it is; a search that finds nothing overwrites
  // it with an empty text.
  if (!text_[0]) return 0;

  words_.Clear();
  const wchar_t* cursor = text_ + CountLeadingBlanks(text_);
  wchar_t word[260];
  while (*cursor && ReadWordW(word, &cursor) > 0) words_.Add(word);

  wchar_t upperName[260];
  wchar_t upperKeywords[260];
  bool full = false;
  for (int w = 0; w < words_.count && !full; ++w) {
    wchar_t upperWord[260];
    UpperCopy(upperWord, words_.items[w]);
    for (const ANSearchItem* item = index_.First(); item; item = item->next) {
      UpperCopy(upperName, item->name);
      UpperCopy(upperKeywords, item->keywords);
      if (!wcsstr(upperName, upperWord) && !wcsstr(upperKeywords, upperWord)) continue;
      // Checked against the results so far, so an entry keeps the place its first matching word
      // gave it.
      if (HasSameEntry(results_, *item)) continue;
      // Without memory for another copy the matching ends with what it has.
      if (!results_.AppendCopy(*item)) {
        // The break leaves only the loop over the entries; the flag ends the loop over the words
        // as well.
        full = true;
        break;
      }
      if (limit > 0 && results_.Count() >= limit) {
        full = true;
        break;
      }
    }
  }

  // Trimmed in a copy, so that text_ stays as the user typed it.
  wchar_t trimmed[260];
  CopyText260(trimmed, text_);
  TrimWhitespace(trimmed);
  WriteSetting(kFeatureSearchSection, kFeatureSearchLastValue, results_.Count() ? trimmed : L"");
  return results_.Count();
}

void ANFeatureSearchDialog::SearchOnline() {
  LString address;
  if (FormatSearchOnlineAddress(text_, &address)) ShellOpen(address.Text());
}

// ---- The dialog

namespace {

constexpr COLORREF kFieldColour = RGB(48, 48, 48);
constexpr COLORREF kSearchFace = RGB(67, 112, 203);
constexpr COLORREF kSearchHover = RGB(86, 138, 238);
constexpr COLORREF kSearchPressed = RGB(52, 100, 194);
constexpr COLORREF kSearchBorder = RGB(32, 32, 32);
constexpr COLORREF kLinkColour = RGB(75, 170, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

int SendColour(LWidgetContainer* host, int id, uint32_t key, COLORREF colour) {
  // The address is that of the parameter and is good only until this call returns.
  return LWidgetContainer::SendToChild(host, id, key, reinterpret_cast<intptr_t>(&colour));
}

int SendText(LWidgetContainer* host, int id, uint32_t key, const wchar_t* text) {
  return LWidgetContainer::SendToChild(host, id, key, reinterpret_cast<intptr_t>(text));
}

int SendToList(LWidgetContainer* host, uint32_t key, intptr_t value, uintptr_t size = 0) {
  return LWidgetContainer::SendToChild(host, kFeatureSearchListId, key, value, size);
}

// Gives -1 when the list does not answer with 1, so callers need only test for a negative row.
int FirstSelectedRow(LWidgetContainer* host) {
  int32_t row = -1;
  if (SendToList(host, L_WKEY_LIST_GET_SELECTED, reinterpret_cast<intptr_t>(&row)) != 1) return -1;
  return row;
}

}  // namespace

bool ANFeatureSearchDialog::RunModal(HWND host) {
  // A null host keeps the window set earlier through SetHost as the receiver of the choice.
  if (host) host_ = host;
  return LWidgetDialogHost::RunModal(host, 400, 240);
}

void ANFeatureSearchDialog::CreateContent() {
  LWidgetLabel* caption = LWidgetLabel::Create(this, kFeatureSearchCaptionId);
  if (caption) SendText(this, kFeatureSearchCaptionId, L_WKEY_SET_TEXT, L"Find Effect or Tool:");

  if (LWidgetEdit::Create(this, kFeatureSearchEditId)) {
    SendText(this, kFeatureSearchEditId, L_WEDIT_KEY_SET_CUE_TEXT, L"Keyword");
    SendText(this, kFeatureSearchEditId, L_WKEY_SET_TEXT, text_);
    SendColour(this, kFeatureSearchEditId, L_WKEY_SET_BACK_COLOUR, kFieldColour);
  }

  if (LWidgetPushButton::Create(this, kFeatureSearchButtonId)) {
    SendText(this, kFeatureSearchButtonId, L_WKEY_SET_TEXT, L"Search");
    SendColour(this, kFeatureSearchButtonId, L_WKEY_SET_BACK_COLOUR, kSearchFace);
    SendColour(this, kFeatureSearchButtonId, L_WTEXT_KEY_SET_HOVER_COLOUR, kSearchHover);
    SendColour(this, kFeatureSearchButtonId, L_WTEXT_KEY_SET_PRESSED_COLOUR, kSearchPressed);
    SendColour(this, kFeatureSearchButtonId, L_WKEY_SET_SECOND_COLOUR, kSearchBorder);
    SendColour(this, kFeatureSearchButtonId, L_WTEXT_KEY_SET_TEXT_COLOUR, kWhite);
  }

  if (LWidgetLabel::Create(this, kFeatureSearchCountId))
    SendText(this, kFeatureSearchCountId, L_WKEY_SET_TEXT, L"Search Results (0 item/s):");

  if (LWidgetList::Create(this, LWidgetRect{})) {
    // The null pointer ends the array, here and in the row cells of OnSearch.
    const wchar_t* captions[] = {L"Feature", L"Location", nullptr};
    SendToList(this, L_WKEY_LIST_SET_CAPTIONS, reinterpret_cast<intptr_t>(captions));
    SendColour(this, kFeatureSearchListId, L_WKEY_SET_BACK_COLOUR, kFieldColour);
  }

  if (LWidgetLink::Create(this, kFeatureSearchLinkId)) {
    SendText(this, kFeatureSearchLinkId, L_WKEY_SET_TEXT, L"+Search More on Help Pages");
    SendColour(this, kFeatureSearchLinkId, L_WTEXT_KEY_SET_TEXT_COLOUR, kLinkColour);
  }

  LWidgetRule* rule = LWidgetRule::Create(this, LWidgetRect{});
  // Create takes no id here, so it is set by hand; LayoutContent places the rule by this id.
  if (rule) rule->userId = kFeatureSearchRuleId;

  if (LWidgetPushButton::Create(this, kFeatureSearchCloseId))
    SendText(this, kFeatureSearchCloseId, L_WKEY_SET_TEXT, L"Close");
  if (LWidgetPushButton::Create(this, kFeatureSearchHelpId))
    SendText(this, kFeatureSearchHelpId, L_WKEY_SET_TEXT, L"Help");
}

void ANFeatureSearchDialog::LayoutContent() {
  // The sizes follow the dialog font, so the box is built at each layout.
  LWidgetLayoutBox layout(this);
  const int line = ScaleY(2.5f);
  const int rowGap = ScaleY(0.1f);
  auto fixed = [](int width, int height) { return LLayoutItemSpec::Make(width, height); };

  // Each row is a box of its own, so that the rows share no columns.
  LWidgetLayoutBox* searchRow = layout.AddBox(this);
  if (searchRow) {
    // The three widths come to 93 of the 95 characters the other full rows ask for; the two fills
    // take up what is left between them.
    searchRow->AddWidget(kFeatureSearchCaptionId, fixed(ScaleX(30), line));
    searchRow->AddFill();
    searchRow->AddWidget(kFeatureSearchEditId, fixed(ScaleX(43), line));
    searchRow->AddFill();
    searchRow->AddWidget(kFeatureSearchButtonId, fixed(ScaleX(20), line));
    searchRow->Finish();
  }
  layout.AddRowGap(rowGap);
  layout.AddWidget(kFeatureSearchCountId, fixed(ScaleX(95), line));
  layout.AddRowGap(rowGap);
  layout.AddWidget(kFeatureSearchListId, LLayoutItemSpec::Make(ScaleX(95), line, 100, 100));
  layout.AddRowGap(rowGap);
  layout.AddWidget(kFeatureSearchLinkId, fixed(ScaleX(30), ScaleY(1.5f)));
  layout.AddRowGap(rowGap);
  layout.AddWidget(kFeatureSearchRuleId, LLayoutItemSpec::Make(ScaleX(95), ScaleY(0.5f), 100, 0));
  layout.AddRowGap(rowGap);
  LWidgetLayoutBox* buttons = layout.AddBox(this);
  if (buttons) {
    buttons->AddFill();
    buttons->AddWidget(kFeatureSearchCloseId, fixed(ScaleX(13.5f), line));
    buttons->AddHorizontalGap(ScaleX(1));
    buttons->AddWidget(kFeatureSearchHelpId, fixed(ScaleX(13.5f), line));
    buttons->Finish();
  }
  layout.Finish();

  // Margins: two characters at the sides, a line above and below.
  const int marginX = ScaleX(2);
  const int marginY = ScaleY(1);
  const int width = int(std::lround(right - left)) - 2 * marginX;
  const int height = int(std::lround(bottom - top)) - 2 * marginY;
  // A window smaller than its margins would give a size of zero or less, and nothing is placed
  // then.
  if (width > 0 && height > 0) layout.Place(Owner(), marginX, marginY, width, height);
}

void ANFeatureSearchDialog::OnCreate() {
  if (Owner()) Owner()->SetTitle(L"Search");
  LWidgetDialogHost::OnCreate();
  // It opens with the results of the text it was given.
  OnSearch();
  if (focusEdit_) {
    LWidget* edit = FindChild(kFeatureSearchEditId);
    if (edit) SetFocus(edit->handle, true);
  }
}

void ANFeatureSearchDialog::ReadEditText() {
  wchar_t text[260] = {};
  // When the field is missing or does not answer, text_ keeps its earlier value and the search
  // runs on that.
  if (LWidgetContainer::SendToChild(this, kFeatureSearchEditId, L_WKEY_GET_TEXT, reinterpret_cast<intptr_t>(text)) == 1)
    SetText(text);
}

void ANFeatureSearchDialog::OnSearch() {
  ReadEditText();
  // This replaces results_ while the list still shows the old rows, whose stored indexes no longer
  // fit; the rows are therefore removed and added again before the method returns.
  Search(-1);
  SendToList(this, L_WKEY_LIST_REMOVE_ALL, 0);
  int32_t row = 0;
  for (const ANSearchItem* item = results_.First(); item; item = item->next, ++row) {
    const wchar_t* cells[] = {item->name, item->location, nullptr};
    // The row data is the result's index, never its address.
    SendToList(this, L_WKEY_LIST_ADD_ROW_VALUE, reinterpret_cast<intptr_t>(cells), reinterpret_cast<uintptr_t>(&row));
  }
  wchar_t count[260];
  swprintf(count, 260, L"Search Results (%u item/s):", unsigned(results_.Count()));
  SendText(this, kFeatureSearchCountId, L_WKEY_SET_TEXT, count);
  LogSearchText(text_);
}

// Accepting the dialog only repeats the search and returns false; a choice ends it through
// ChooseSelectedRow.
bool ANFeatureSearchDialog::OnOK() {
  OnSearch();
  return false;
}

void ANFeatureSearchDialog::OnHelp() { OpenHelpTopic(L"appsearchdialoghelp"); }

void ANFeatureSearchDialog::ChooseSelectedRow() {
  int32_t row = FirstSelectedRow(this);
  if (row < 0) return;
  // The selected row's number is not used as the index itself: the list is asked for the value
  // OnSearch stored with that row.
  int32_t index = -1;
  if (SendToList(this, L_WKEY_LIST_GET_USER_VALUE, reinterpret_cast<intptr_t>(&index),
                 reinterpret_cast<uintptr_t>(&row)) != 1)
    return;
  const ANSearchItem* item = results_.At(index);
  if (!item) return;
  // The host gets a pointer through a posted message, which it handles later, so the entry is
  // copied into a member that a new search does not free. The dialog object must live until the
  // host has handled the message.
  chosenItem_ = *item;
  // The copied link would point into results_, which the next search frees.
  chosenItem_.next = nullptr;
  chosen_ = true;
  // The host may be busy; the post is retried while its window exists, for
  // a bounded time, never forever.
  if (host_) PostMessageRetry(host_, WM_APP + 200 + childCode_, reinterpret_cast<WPARAM>(&chosenItem_), 0);
  EndModal(1);
}

void ANFeatureSearchDialog::ChildNotify(int childId, int code) {
  switch (childId) {
    case kFeatureSearchButtonId: OnSearch(); return;
    // The code is not looked at; a notification that comes while no row is selected ends in
    // ChooseSelectedRow without effect.
    case kFeatureSearchListId: ChooseSelectedRow(); return;
    case kFeatureSearchLinkId:
      // Read afresh, so the address carries what is in the field now even if no search was run for
      // it.
      ReadEditText();
      SearchOnline();
      return;
    // Typing alone starts no search; that takes the button or OnOK.
    case kFeatureSearchEditId: return;
    default: LWidgetDialogHost::ChildNotify(childId, code);
  }
}

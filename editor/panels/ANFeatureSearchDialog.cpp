#include "ANFeatureSearchDialog.h"

#include <cwchar>
#include <new>

#include "gen/LSettings.h"
#include "gen/LTextFormat.h"
#include "ui/LFileChoosers.h"

const wchar_t* const kFeatureSearchSection = L"Search";
const wchar_t* const kFeatureSearchLastValue = L"LastSearch";
const wchar_t* const kFeatureSearchLogsValue = L"Logs";
const wchar_t* const kFeatureSearchHelpSite = L"https://www.qorvel.example/";

namespace {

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

ANSearchItem* ANSearchItemList::AppendCopy(const ANSearchItem& item) {
  ANSearchItem* copy = new (std::nothrow) ANSearchItem(item);
  if (!copy) return nullptr;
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
    ANSearchItem* next = first_->next;
    delete first_;
    first_ = next;
  }
  last_ = nullptr;
  count_ = 0;
}

ANSearchItem* ANSearchItemList::At(int index) const {
  if (index < 0) return nullptr;
  ANSearchItem* item = first_;
  while (item && index-- > 0) item = item->next;
  return item;
}

bool LogSearchText(const wchar_t* text) {
  if (!text || !*text) return true;
  LString logs;
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLogsValue, &logs);
  if (logs.length == 0)
    logs.Assign(L" SearchItems:");
  else
    logs.AppendFormat(L"_");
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

int ANFeatureSearchDialog::Search(int limit) {
  results_.Clear();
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
      if (HasSameEntry(results_, *item)) continue;
      // Without memory for another copy the matching ends with what it has.
      if (!results_.AppendCopy(*item)) {
        full = true;
        break;
      }
      if (limit > 0 && results_.Count() >= limit) {
        full = true;
        break;
      }
    }
  }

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

bool ANFeatureSearchDialog::RunModal(HWND) {
  // The dialog's window comes with the widget layer; until then nothing is
  // shown and nothing is chosen.
  resultValue_ = -1;
  return false;
}

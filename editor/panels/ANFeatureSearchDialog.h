// The feature search: the index of commands the user can find by typing
// words (toolbar buttons, effects, blending modes), the matching and its
// order, the settings it keeps ("Search": "LastSearch", "Logs"), the online
// help search, and the "Find Effect or Tool" dialog that lists every match.
// One ANFeatureSearchDialog holds the index, the words and results of the
// last search and the search text; the caption search box embeds one.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "ui/widgets/LWidgetDialog.h"

// One command the search can find. Each item is its own heap block, owned by
// the list it is in.
struct ANSearchItem {
  ANSearchItem* next = nullptr;
  int32_t commandId = 0;
  wchar_t name[260] = {};      // shown in the Feature column; matched
  wchar_t keywords[260] = {};  // matched, never shown
  wchar_t location[260] = {};  // shown in the Location column
  // -1: choosing the item carries out commandId; another value is carried
  // out instead of it.
  int32_t actionValue = -1;

  // Copies each text cut to 259 units (a null text is "").
  void Init(int32_t commandId, const wchar_t* name, const wchar_t* keywords, const wchar_t* location,
            int32_t actionValue);
};

// A singly linked list of owned items, appended at its tail.
class ANSearchItemList {
 public:
  ANSearchItemList() = default;
  ~ANSearchItemList() { Clear(); }
  ANSearchItemList(const ANSearchItemList&) = delete;
  ANSearchItemList& operator=(const ANSearchItemList&) = delete;

  // Appends a copy of the item (its next link is not copied); the copy, or
  // null when it could not be allocated.
  ANSearchItem* AppendCopy(const ANSearchItem& item);
  // A new item made by ANSearchItem::Init; null when out of memory.
  ANSearchItem* Append(int32_t commandId, const wchar_t* name, const wchar_t* keywords, const wchar_t* location,
                       int32_t actionValue = -1);
  void Clear();
  ANSearchItem* First() const { return first_; }
  int Count() const { return count_; }
  // The item at a position in list order, null outside the list.
  ANSearchItem* At(int index) const;

 private:
  ANSearchItem* first_ = nullptr;
  ANSearchItem* last_ = nullptr;
  int count_ = 0;
};

// The settings section and values of the search.
extern const wchar_t* const kFeatureSearchSection;    // "Search"
extern const wchar_t* const kFeatureSearchLastValue;  // "LastSearch"
extern const wchar_t* const kFeatureSearchLogsValue;  // "Logs"
// The site whose search page answers the online help search.
extern const wchar_t* const kFeatureSearchHelpSite;
// The child code posted to the host with a chosen result.
constexpr int kFeatureSearchChosenCode = 5060;

// Appends a search text to "Logs": " SearchItems:" before the first text,
// "_" between texts. Nothing for a null or empty text. False when the value
// could not be written.
bool LogSearchText(const wchar_t* text);

// The address of the online help search for a text: the help site's
// "search/index.html" with the URL-encoded text in the query, so that no
// character of the text can change the address's path, query or fragment.
bool FormatSearchOnlineAddress(const wchar_t* text, LString* address);

// The widgets of the dialog, by user id.
enum : int {
  kFeatureSearchCaptionId = 2000,
  kFeatureSearchEditId = 2001,
  kFeatureSearchButtonId = 2002,
  kFeatureSearchCountId = 2003,
  kFeatureSearchListId = 2004,
  kFeatureSearchLinkId = 2005,
  kFeatureSearchRuleId = 2006,
  kFeatureSearchCloseId = 2,
  kFeatureSearchHelpId = 9,
};

// The "Find Effect or Tool" dialog and the holder of the search.
class ANFeatureSearchDialog : public LWidgetDialogHost {
 public:
  ANFeatureSearchDialog();
  ~ANFeatureSearchDialog() override;
  ANFeatureSearchDialog(const ANFeatureSearchDialog&) = delete;
  ANFeatureSearchDialog& operator=(const ANFeatureSearchDialog&) = delete;

  // The index, in search order. The main window fills it at start-up.
  ANSearchItemList& Index() { return index_; }
  const ANSearchItemList& Results() const { return results_; }
  const LStringArray& Words() const { return words_; }

  // Search text = text, cut to 259 units (null: "").
  void SetText(const wchar_t* text);
  const wchar_t* Text() const { return text_; }

  // Replaces the results by the index items matching any word of the search
  // text (case-insensitively, in the name or the keywords), ordered by the
  // first word that found them, then by index order; items with the command
  // id, name and location of an earlier result are left out. A positive
  // limit stops the search when the results reach it; -1 (or 0) means none.
  // Writes "LastSearch" (the trimmed text, or "" when nothing was found);
  // an empty text finds nothing and leaves the settings alone. Answers the
  // number of results.
  int Search(int limit);

  // Opens the online help search for the search text in the browser.
  void SearchOnline();

  // The window a chosen result is posted to, as WM_APP + 200 + code with the
  // chosen item in wParam, and the code; set by the search box.
  void SetHost(HWND host, int childCode = kFeatureSearchChosenCode);
  // Puts the focus into the keyword edit when the dialog opens.
  void SetFocusEditOnOpen(bool focus) { focusEdit_ = focus; }

  // Runs the dialog modally over the host window (a 400 x 240 dialog-unit
  // template, owner disabled), opening with the results of the search text;
  // true when it ended by choosing a result.
  bool RunModal(HWND host);
  // The result chosen in the last run, null when none was. The dialog keeps
  // its own copy, the item posted to the host, until the next choice, so a
  // later search never frees what the host has yet to read.
  const ANSearchItem* Chosen() const { return chosen_ ? &chosenItem_ : nullptr; }

  // The Search command (button 2002 and Enter): the edit's text is searched,
  // listed and logged.
  void OnSearch();

  // ---- The dialog
  void CreateContent() override;
  void LayoutContent() override;
  void OnCreate() override;
  // Enter searches and leaves the dialog open.
  bool OnOK() override;
  void OnHelp() override;
  void ChildNotify(int childId, int code) override;

 private:
  // The result of the first selected row (row data: its index in the
  // results), posted to the host; the dialog then ends with 1.
  void ChooseSelectedRow();
  void ReadEditText();

  ANSearchItemList index_;
  ANSearchItemList results_;
  wchar_t text_[260] = {};
  LStringArray words_;
  ANSearchItem chosenItem_;
  bool chosen_ = false;
  bool focusEdit_ = false;
  HWND host_ = nullptr;
  int childCode_ = kFeatureSearchChosenCode;
};

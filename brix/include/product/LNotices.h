// The notices of the outside components the program ships. Each notice is one
// text (CR LF line breaks) registered at program start, before the entry
// point runs, by a static initialiser; the About panel joins them into its
// text field. The list lives until exit.
//
// The program's own notices are made by the build from the copyright files of
// the components' source packages (tools/gather-notices.py writes the source
// that registers them).
#pragma once

#include <cstddef>

// One entry of the list: the newest registration comes first.
struct LNoticeEntry {
  LNoticeEntry* next;
  const wchar_t* text;
};

// Puts the text (kept, not copied: a literal or other text that lives until
// exit) at the front of the list. A null or empty text is not registered.
void RegisterNotice(const wchar_t* text);
// The first entry (the last registered), or null when there is none.
const LNoticeEntry* FirstNotice();
// The texts of the list in list order, separated by an empty line (CR LF CR
// LF). Writes at most count units including the terminating zero (a longer
// join is cut) and answers the length of the whole join without the zero, so
// that a caller may size its buffer with a first call of count 0.
size_t JoinNotices(wchar_t* buffer, size_t count);

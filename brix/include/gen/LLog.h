// The diagnostic log: one UTF-8 file a day, "2024-03-09 Kestrova Log.txt"
// in the "Logs" folder of the user's product folder, one line per entry:
// "hh:mm:ss text" and CR LF. Any thread may log; the file is opened,
// switched and written under one lock, a whole line at a time. Logging never
// reports errors: a file that cannot be opened is tried again at the next
// entry and the lines meanwhile are lost.
#pragma once

#include <windows.h>

#include <cstdint>

// Turns logging on (at start) with the "Logs" folder made in the product
// folder; off again (at shutdown), closing the file.
void LogStart();
void LogStop();

// Writes the line; nothing when logging is off or the text is empty. mark:
// 0 plain, 1 marked (the rate-limited entries and their summaries).
void LogWrite(const wchar_t* text, int mark);
void LogText(const wchar_t* text);
void LogTextMarked(const wchar_t* text);
// Formats with the in-house formatter into 512 units (cut), then LogWrite.
void LogFormat(const wchar_t* format, int mark, ...);
// The two texts joined, marked.
void LogTextWithSuffix(const wchar_t* text, const wchar_t* suffix);
// Writes the text at most once per interval: repeats within the interval
// are counted and the next written occurrence carries " [count]"; an entry
// quiet for twice its interval is dropped, its held-back count logged once
// as "text [~count]".
void LogRateLimited(uint32_t intervalSeconds, const wchar_t* text);

namespace llog_detail {
// Logging on, into the given folder (the tests' own).
void LogStartIn(const wchar_t* folder);
// LogWrite at a given local time.
void LogWriteAt(const SYSTEMTIME& now, const wchar_t* text, int mark);
// LogRateLimited at a given tick (milliseconds).
void LogRateLimitedAt(uint64_t tickMs, uint32_t intervalSeconds, const wchar_t* text);
// Empties the rate-limit list.
void ClearRateLimits();
}  // namespace llog_detail

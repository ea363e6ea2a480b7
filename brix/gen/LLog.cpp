/*
 * Appends lines stamped with the time of day to a log file named after the date. LogStart sets the
 * folder and turns the log on, but the file is opened only by a write; while the log is off, text
 * is dropped. All the writing functions end in LogWriteAt, which touches the file under the log
 * lock. Rate-limited text first passes a list with a lock of its own, where early repeats are
 * counted instead of written.
 */
#include "gen/LLog.h"

#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kFormatUnits = 512;

// Process-wide log state; the lock guards the file, the folder and the day.
struct LogState {
  CRITICAL_SECTION lock;
  bool on = false;
  wchar_t folder[260] = {};
  LFile file;
  int day = 0;
  LogState() { InitializeCriticalSection(&lock); }
};

LogState& State() {
  // Built on first use, so the lock is ready even for a caller that runs during static
  // initialisation.
  static LogState state;
  return state;
}

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~Locked() { LeaveCriticalSection(cs_); }
  // A copy would leave the critical section a second time.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

void OpenDayFile(LogState& s, const SYSTEMTIME& now) {
  wchar_t name[64];
  swprintf(name, 64, L"%.4d-%.2d-%.2d Kestrova%ls Log.txt", now.wYear, now.wMonth, now.wDay, L"");
  wchar_t path[520];
  const int n = _snwprintf(path, 520, L"%ls\\%ls", s.folder, name);
  // A negative result means the path did not fit. The file then stays closed, and the next write
  // tries again.
  if (n <= 0 || n >= 260) return;
  CreateFolderTree(s.folder);
  s.file.OpenForAppend(path);
}

// Rate-limit list, under its own lock.
struct RateEntry {
  RateEntry* next;
  LString text;
  // When the text was last let through; repeats that are held back do not move it.
  uint64_t lastTick;
  uint64_t intervalMs;
  size_t heldBack;
};

struct RateList {
  CRITICAL_SECTION lock;
  RateEntry* head = nullptr;
  RateList() { InitializeCriticalSection(&lock); }
};

RateList& Rates() {
  static RateList list;
  return list;
}

bool SameText(const LString& a, const wchar_t* b) { return wcscmp(a.Text(), b) == 0; }

}  // namespace

namespace llog_detail {

void LogStartIn(const wchar_t* folder) {
  LogState& s = State();
  Locked hold(&s.lock);
  s.file.Close();
  // No calendar day is 0, so the next write counts as the first of its day.
  s.day = 0;
  CopyStringBoundedW(folder ? folder : L"", s.folder, 260);
  s.on = s.folder[0] != 0;
}

void LogWriteAt(const SYSTEMTIME& now, const wchar_t* text, int mark) {
  (void)mark;  // marked entries are written like any other
  LogState& s = State();
  if (!s.on || !text || !text[0]) return;
  LString line;
  if (line.Format(L"%.2d:%.2d:%.2d %s\r\n", now.wHour, now.wMinute, now.wSecond, text) <= 0) return;
  const LUtf8Text utf8(line);

  Locked hold(&s.lock);
  // Asked again because LogStop may have run while the line was being formatted outside the lock.
  if (!s.on) return;
  if (now.wDay != s.day) {
    s.file.Close();
    s.day = now.wDay;
  }
  if (!s.file.IsOpen()) OpenDayFile(s, now);
  if (s.file.IsOpen()) WriteTextA(s.file, utf8.Text());
}

// With an interval of 10 s, a text written at 0 s and repeated at 3 s and 7 s is held back twice,
// and at 12 s it is written with [2] after it. If the next call, with whatever text, comes only at
// 25 s, the entry has passed twice its interval: it is dropped and summarised with [~2].
void LogRateLimitedAt(uint64_t tickMs, uint32_t intervalSeconds, const wchar_t* text) {
  if (!text || !text[0]) return;
  RateList& list = Rates();
  RateEntry* dropped = nullptr;  // quiet entries, summarised after the lock
  LString own;
  bool found = false;
  {
    Locked hold(&list.lock);
    // Walks the links rather than the entries, so one can be taken out without knowing its
    // predecessor.
    for (RateEntry** link = &list.head; *link;) {
      RateEntry* e = *link;
      if (tickMs - e->lastTick >= 2 * e->intervalMs) {
        *link = e->next;
        e->next = dropped;
        dropped = e;
        continue;
      }
      if (!found && SameText(e->text, text)) {
        found = true;
        // The interval of the call that made the entry applies here, not the one passed now.
        if (tickMs - e->lastTick < e->intervalMs) {
          e->heldBack++;
        } else {
          own.Format(e->heldBack ? L"%s [%Iu]" : L"%s", text, e->heldBack);
          e->lastTick = tickMs;
          e->heldBack = 0;
        }
      }
      link = &e->next;
    }
    if (!found) {
      RateEntry* e = new RateEntry{list.head, LString(), tickMs, intervalSeconds * 1000ull, 0};
      if (e && e->text.Assign(text)) {
        list.head = e;
      } else {
        // Without an entry the text is still written below; only its later repeats go uncounted.
        delete e;
      }
      own.Assign(text);
    }
  }
  // Runs after the list lock is released, so that other callers do not wait for file output.
  while (RateEntry* e = dropped) {
    dropped = e->next;
    if (e->heldBack) {
      wchar_t summary[kFormatUnits];
      FormatTextW(summary, kFormatUnits, L"%s [~%Iu]", e->text.Text(), e->heldBack);
      LogTextMarked(summary);
    }
    delete e;
  }
  if (own.length) LogTextMarked(own.Text());
}

// Counts of held-back repeats are lost without a summary, and each text is written at its next
// call.
void ClearRateLimits() {
  RateList& list = Rates();
  Locked hold(&list.lock);
  while (RateEntry* e = list.head) {
    list.head = e->next;
    delete e;
  }
}

}  // namespace llog_detail

void LogStart() {
  wchar_t folder[260];
  CreateAppDataSubfolder(L"Logs", folder);
  llog_detail::LogStartIn(folder);
}

void LogStop() {
  LogState& s = State();
  Locked hold(&s.lock);
  s.on = false;
  s.file.Close();
  s.day = 0;
}

void LogWrite(const wchar_t* text, int mark) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  llog_detail::LogWriteAt(now, text, mark);
}

void LogText(const wchar_t* text) { LogWrite(text, 0); }

void LogTextMarked(const wchar_t* text) { LogWrite(text, 1); }

// The mark stands between the format and its arguments, as the last named parameter that va_start
// needs.
void LogFormat(const wchar_t* format, int mark, ...) {
  wchar_t text[kFormatUnits];
  LFixedText out(text, kFormatUnits);
  va_list args;
  va_start(args, mark);
  FormatIntoBufferW(&out, format, args);
  va_end(args);
  out.Finish();
  LogWrite(text, mark);
}

void LogTextWithSuffix(const wchar_t* text, const wchar_t* suffix) {
  LString joined;
  joined.Assign(text ? text : L"");
  joined.Append(suffix ? suffix : L"");
  LogWrite(joined.Text(), 1);
}

void LogRateLimited(uint32_t intervalSeconds, const wchar_t* text) {
  // Uses ticks since system start, which a change of the wall clock does not disturb.
  llog_detail::LogRateLimitedAt(GetTickCount64(), intervalSeconds, text);
}

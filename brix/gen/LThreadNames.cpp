/*
 * Keeps a process-wide table that maps thread ids to names of up to four characters. A thread
 * adds, renames or removes only its own entry, while lookup by id works for any thread. Each of
 * these operations holds the table's lock from search to last use, because removal moves entries.
 */
#include "gen/LThreadNames.h"

#include <windows.h>

#include <cwchar>

namespace {

struct Entry {
  DWORD threadId;
  wchar_t name[5];
};

// The table lives as long as the process; the critical section is set up
// before anything can register (static initialisation of this unit).
struct Table {
  CRITICAL_SECTION lock;
  Entry entries[L_MAX_NAMED_THREADS];
  int count = 0;
  Table() { InitializeCriticalSection(&lock); }
};

Table& GetTable() {
  static Table table;
  return table;
}

void SetName(Entry& entry, const wchar_t* name) {
  if (name && *name) {
    // wcsncpy adds no terminator when the name has four or more characters, so the next line sets
    // it: "Render" becomes "Rend".
    wcsncpy(entry.name, name, 4);
    entry.name[4] = 0;
  } else {
    // The remainder has at most four digits, so it fits with its terminator: id 23456 gives
    // "3456".
    swprintf(entry.name, 5, L"%lu", static_cast<unsigned long>(entry.threadId % 10000));
  }
}

Entry* Find(Table& table, DWORD id) {
  for (int i = 0; i < table.count; i++)
    if (table.entries[i].threadId == id) return &table.entries[i];
  return nullptr;
}

}  // namespace

void RegisterThreadName(const wchar_t* name) {
  Table& table = GetTable();
  EnterCriticalSection(&table.lock);
  const DWORD id = GetCurrentThreadId();
  Entry* entry = Find(table, id);
  // A repeated registration reuses its entry; when the table is full, a new thread stays unnamed.
  if (!entry && table.count < L_MAX_NAMED_THREADS) entry = &table.entries[table.count++];
  if (entry) {
    entry->threadId = id;
    SetName(*entry, name);
  }
  LeaveCriticalSection(&table.lock);
}

void UnregisterThreadName() {
  Table& table = GetTable();
  EnterCriticalSection(&table.lock);
  // The last entry fills the gap, keeping the first count entries contiguous for Find.
  if (Entry* entry = Find(table, GetCurrentThreadId())) *entry = table.entries[--table.count];
  LeaveCriticalSection(&table.lock);
}

void SetCurrentThreadName(const wchar_t* name) {
  Table& table = GetTable();
  EnterCriticalSection(&table.lock);
  if (Entry* entry = Find(table, GetCurrentThreadId())) SetName(*entry, name);
  LeaveCriticalSection(&table.lock);
}

bool GetCurrentThreadName(wchar_t* out, size_t outCount) { return GetThreadNameById(GetCurrentThreadId(), out, outCount); }

bool GetThreadNameById(unsigned long threadId, wchar_t* out, size_t outCount) {
  Table& table = GetTable();
  EnterCriticalSection(&table.lock);
  const Entry* entry = Find(table, threadId);
  // Copied out under the lock, since another thread's removal may overwrite this entry.
  swprintf(out, outCount, L"%ls", entry ? entry->name : L"Unnamed");
  LeaveCriticalSection(&table.lock);
  return entry != nullptr;
}

/*
 * Starts four more threads than the name table can hold and keeps them all registered together, to
 * show that each gets a number as its name while entries last and "Unnamed" after that.
 */
#include "gen/LThreadNames.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(LThreadNames, UnnamedThreadGetsItsNumberAndTableIsBounded) {
  constexpr int kThreads = L_MAX_NAMED_THREADS + 4;
  struct Shared {
    // A manual-reset event, so one SetEvent lets every waiting thread go.
    HANDLE release;
    LONG registered;
    wchar_t names[kThreads][8];
    LONG next;
  } shared = {CreateEventW(nullptr, TRUE, FALSE, nullptr), 0, {}, 0};
  auto run = [](void* p) -> DWORD {
    Shared* s = static_cast<Shared*>(p);
    // The increment hands each thread its own row in names, so the rows are written without a
    // lock.
    const LONG slot = InterlockedIncrement(&s->next) - 1;
    RegisterThreadName(nullptr);
    GetCurrentThreadName(s->names[slot], 8);
    InterlockedIncrement(&s->registered);
    WaitForSingleObject(s->release, INFINITE);  // all threads hold their entries at once
    UnregisterThreadName();
    return 0;
  };
  HANDLE threads[kThreads];
  for (HANDLE& h : threads) h = CreateThread(nullptr, 0, run, &shared, 0, nullptr);
  while (InterlockedCompareExchange(&shared.registered, 0, 0) < kThreads) Sleep(1);
  SetEvent(shared.release);
  for (HANDLE h : threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  CloseHandle(shared.release);
  int unnamed = 0;
  for (auto& n : shared.names) {
    if (std::wstring(n) == L"Unnamed")
      unnamed++;
    else
      EXPECT_TRUE(iswdigit(n[0])) << n;
  }
  EXPECT_EQ(unnamed, 4);  // the table holds 64 threads at most
}

}  // namespace

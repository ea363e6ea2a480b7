#include "gen/LMiniDump.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "KTestSupport.h"
#include "gen/LMemory.h"
#include "gen/LSettings.h"

namespace {

std::string FileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kSecret[] = "TOKEN-7f3c9a51-heap-secret";
const char kStackMarker[] = "STACK-a91e44d2-marker";

struct Holder {
  HANDLE ready;
  HANDLE release;
};

// Holds a heap copy of the secret, reachable from its stack, and a marker on
// the stack itself, until released.
DWORD WINAPI HoldSecret(void* param) {
  Holder* holder = static_cast<Holder*>(param);
  char* heap = new char[sizeof kSecret];
  memcpy(heap, kSecret, sizeof kSecret);
  volatile char* volatile held = heap;
  volatile char onStack[sizeof kStackMarker];
  for (size_t i = 0; i < sizeof kStackMarker; ++i) onStack[i] = kStackMarker[i];
  SetEvent(holder->ready);
  WaitForSingleObject(holder->release, INFINITE);
  const bool kept = held[0] == 'T' && onStack[0] == 'S';
  delete[] heap;
  return kept ? 0 : 1;
}

// A dump shows the stacks but none of the heap: a secret the settings store
// decrypted into memory, reachable from a thread's stack, is not in it.
TEST(LMiniDump, DumpsHoldTheStackButNotTheHeap) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"self.dmp");
  Holder holder = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, HoldSecret, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(holder.ready, INFINITE);
  const bool written = WriteMiniDump(nullptr, GetCurrentProcess(), GetCurrentProcessId(), GetCurrentThreadId(),
                                     path.c_str(), uint32_t(GetLargestFreeAddressRange() >> 20));
  SetEvent(holder.release);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(holder.ready);
  CloseHandle(holder.release);
  ASSERT_TRUE(written);
  const std::string dump = FileBytes(path);
  EXPECT_EQ(0, dump.compare(0, 4, "MDMP"));
  EXPECT_NE(std::string::npos, dump.find(kStackMarker));
  EXPECT_EQ(std::string::npos, dump.find(kSecret));
}

// The breadcrumb keeps the latest failure only; its query is empty until
// one was written, and its call stack holds at most four numbers.
TEST(LMiniDump, BreadcrumbsReplaceEachOtherAndQuote) {
  DeleteSettingsSection(L"RDF");
  wchar_t query[260];
  GetBreadcrumbQuery(query);
  EXPECT_STREQ(query, L"");
  WriteCrashBreadcrumb(L"First");
  WriteCrashBreadcrumbFormat(L"Export%d", 7);
  wchar_t id[260], stack[260];
  ReadSetting(L"RDF", L"ID", L"", id);
  ReadSetting(L"RDF", L"CallStack", L"", stack);
  EXPECT_STREQ(id, L"Export7");
  const std::wstring numbers = stack;
  EXPECT_FALSE(numbers.empty());
  EXPECT_LE(std::count(numbers.begin(), numbers.end(), L' '), 3);
  EXPECT_NE(numbers.back(), L' ');
  GetBreadcrumbQuery(query);
  EXPECT_EQ(0, wcsncmp(query, L"id%3DExport7%26th%3D", 20)) << query;
  DeleteSettingsSection(L"RDF");
}

}  // namespace

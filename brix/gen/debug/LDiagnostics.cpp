/*
 * Builds a query-style text of name=value fields about the machine and the last recorded failure.
 * WriteCrashBreadcrumb stores a failure's id, time, thread and short call stack in the RDF
 * settings; GetBreadcrumbQuery later reads them back as one encoded value, which
 * AppendSystemSummary places in its rdf field. AppendDiagnosticData puts the dump name and memory
 * figures in front of that summary. The Get functions for the summary and the diagnostic data
 * encode the finished text once more, so that it can travel as the value of a single parameter.
 */
#include "gen/LMiniDump.h"

#include <windows.h>
#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "gen/LThreadNames.h"

namespace {

// The URL encoding of the text into out (count units, terminated, cut).
void EncodeInto(wchar_t* out, size_t count, const wchar_t* text) {
  LString encoded;
  encoded.AssignUrlEncoded(text);
  wcsncpy(out, encoded.buffer ? encoded.buffer : L"", count - 1);
  // wcsncpy writes no terminator when the text fills the space it may use, so the last unit is set
  // by hand: with a count of 260 at most 259 units survive.
  out[count - 1] = 0;
}

const wchar_t* Text(const LString& s) { return s.buffer ? s.buffer : L""; }

// The check is looked up by ordinal at run time. A library that does not load or an export that is
// not found counts as not being an administrator.
bool CurrentUserIsAdmin() {
  using IsAdminFn = BOOL(WINAPI*)();
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  const auto isAdmin = shell ? reinterpret_cast<IsAdminFn>(reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(680)))) : nullptr;
  const bool admin = isAdmin && isAdmin();
  if (shell) FreeLibrary(shell);
  return admin;
}

void ProcessorName(wchar_t* out260) {
  out260[0] = 0;
  wchar_t name[260] = {};
  // One unit less than the buffer, 518 of 520 bytes: a registry value may come without a
  // terminator, and the zeroed last unit then ends it.
  DWORD bytes = sizeof name - sizeof(wchar_t);
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &bytes) !=
      ERROR_SUCCESS)
    name[0] = 0;
  RegCloseKey(key);
  // Blanks go from both ends before the encoding, which would turn them into escapes. "  X1  "
  // starts at its third unit with n = 4 and is cut to n = 2.
  wchar_t* start = name;
  while (*start == L' ') ++start;
  size_t n = wcslen(start);
  while (n && start[n - 1] == L' ') start[--n] = 0;
  EncodeInto(out260, 260, start);
}

// Both figures stay 0 when the library or one of its exports is not there. Windows counts in
// pages, so they are multiplied in 64 bits, because SIZE_T has only 32 in a 32-bit program, and
// shifted to MB: 2097152 pages of 4096 bytes give 8192.
void CommitFigures(int* limitMb, int* usedMb) {
  *limitMb = *usedMb = 0;
  using PerformanceFn = BOOL(WINAPI*)(PPERFORMANCE_INFORMATION, DWORD);
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  if (!psapi) return;
  const auto performance =
      reinterpret_cast<PerformanceFn>(reinterpret_cast<void*>(GetProcAddress(psapi, "GetPerformanceInfo")));
  PERFORMANCE_INFORMATION info = {};
  info.cb = sizeof info;
  if (performance && GetProcAddress(psapi, "GetProcessMemoryInfo") && performance(&info, sizeof info)) {
    *limitMb = int((uint64_t(info.CommitLimit) * info.PageSize) >> 20);
    *usedMb = int((uint64_t(info.CommitTotal) * info.PageSize) >> 20);
  }
  FreeLibrary(psapi);
}

}  // namespace

void AppendSystemSummary(LString* text) {
  OSVERSIONINFOW version = {sizeof version};
  GetVersionExW(&version);
  MEMORYSTATUSEX memory = {sizeof memory};
  GlobalMemoryStatusEx(&memory);
  wchar_t cpu[260], rdf[260], decoder[260], encoder[260];
  ProcessorName(cpu);
  GetBreadcrumbQuery(rdf);
  ReadSetting(L"Software", L"RunningDecoder", L"", decoder);
  ReadSetting(L"Software", L"RunningEncoder", L"", encoder);
  int pageLimit = 0, pageUsed = 0;
  CommitFigures(&pageLimit, &pageUsed);
  wchar_t line[2048];
  // cpu and rdf arrive encoded, so an ampersand inside them cannot start a new field. The four
  // text buffers hold at most 259 units each, 1036 together, which leaves room for the labels and
  // numbers.
  swprintf(line, 2048,
           L"osver=%lu.%lu %lu&osbits=%d&appbits=32&memphys=%d&cpu=%ls&paybld=free&user=%ls&rdf=%ls&svnr=819587"
           L"&decoder=%ls&encoder=%ls&svar=&pgsize=%d&pgused=%d",
           version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, IsWow64() ? 64 : 32,
           int(memory.ullTotalPhys >> 20), cpu, CurrentUserIsAdmin() ? L"admin" : L"std", rdf, decoder, encoder, pageLimit,
           pageUsed);
  text->Append(line);
}

void GetSystemSummary(wchar_t* out8193) {
  LString summary;
  AppendSystemSummary(&summary);
  EncodeInto(out8193, 8193, Text(summary));
}

// A null or empty uploadName leaves the dump field out altogether. Each piece added here ends in
// an ampersand, so the summary can follow directly.
void AppendDiagnosticData(const wchar_t* uploadName, LString* text, uint32_t availableMb, uint32_t largestFreeMb) {
  wchar_t head[400];
  if (uploadName && *uploadName) {
    swprintf(head, 400, L"dump=%ls&", uploadName);
    text->Append(head);
  }
  swprintf(head, 400, L"memfrhp=%d&memfrlg=%d&", int(availableMb), int(largestFreeMb));
  text->Append(head);
  AppendSystemSummary(text);
}

void GetDiagnosticData(wchar_t* out8193, const wchar_t* uploadName, uint32_t availableMb, uint32_t largestFreeMb) {
  LString data;
  AppendDiagnosticData(uploadName, &data, availableMb, largestFreeMb);
  EncodeInto(out8193, 8193, Text(data));
}

void WriteCrashBreadcrumb(const wchar_t* id) {
  // A walk that fails to allocate records a failure, which writes a
  // breadcrumb: the inner one is dropped.
  static thread_local bool writing = false;
  // The flag is per thread, so a breadcrumb being written on one thread does not suppress one from
  // another.
  if (writing) return;
  writing = true;
  const wchar_t* name = id && *id ? id : L"Unknown";
  wchar_t thread[8];
  GetCurrentThreadName(thread, 8);
  LString stack;
  {
    LCallstackCollector collector;
    collector.ShowCallstack(&stack, GetCurrentThread());
  }
  wchar_t now[32];
  swprintf(now, 32, L"%lld", static_cast<long long>(time(nullptr)));
  WriteSetting(L"RDF", L"ID", name);
  WriteSetting(L"RDF", L"Time", now);
  // The names are fixed, so each breadcrumb replaces the one before it.
  WriteSetting(L"RDF", L"Thread", thread);
  WriteSetting(L"RDF", L"CallStack", Text(stack));
  writing = false;
}

void WriteCrashBreadcrumbFormat(const wchar_t* format, ...) {
  wchar_t id[260];
  va_list args;
  va_start(args, format);
  vswprintf(id, 260, format, args);
  va_end(args);
  WriteCrashBreadcrumb(id);
}

void GetBreadcrumbQuery(wchar_t* out260) {
  out260[0] = 0;
  // A time of 0, also the default for a missing value, means that no breadcrumb exists, and the
  // result stays empty.
  if (ReadSettingInt(L"RDF", L"Time", 0) == 0) return;
  LString id, thread, stack;
  ReadSettingString(L"RDF", L"ID", &id);
  ReadSettingString(L"RDF", L"Thread", &thread);
  ReadSettingString(L"RDF", L"CallStack", &stack);
  wchar_t a[260], b[260], c[260];
  EncodeInto(a, 260, Text(id));
  EncodeInto(b, 260, Text(thread));
  EncodeInto(c, 260, Text(stack));
  wchar_t query[260];
  swprintf(query, 260, L"id=%ls&th=%ls&cs=%ls", a, b, c);
  // Three parts of up to 259 units can overrun the query, so its end is set by hand and the
  // encoding below stops inside the buffer.
  query[259] = 0;
  // The second encoding hides the query's own separators from the summary around it: an ampersand
  // in the id is %26 after the first and %2526 after this one.
  EncodeInto(out260, 260, query);
}

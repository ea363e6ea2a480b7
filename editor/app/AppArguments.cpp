/*
 * Keeps the argument texts in one static vector, with a null-terminated pointer array beside it
 * for callers that want an argv. Filling the vector or removing an entry rebuilds the pointers, so
 * those got earlier from Argument or Arguments are good only until the next such change. The start
 * folder is kept separately.
 */
#include "AppArguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct ArgumentVector {
  std::vector<std::wstring> texts;
  std::vector<const wchar_t*> pointers{nullptr};

  void Point() {
    pointers.clear();
    for (const std::wstring& t : texts) pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
  }
};

ArgumentVector& Args() {
  static ArgumentVector args;
  return args;
}

}  // namespace

bool InitArguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return false;
  SetArguments(argv, argc);
  LocalFree(argv);
  return true;
}

// argv must not come from Arguments(), because the stored texts are cleared before the new ones
// are copied.
void SetArguments(const wchar_t* const* argv, int argc) {
  ArgumentVector& args = Args();
  args.texts.clear();
  for (int i = 0; i < argc; ++i) args.texts.push_back(argv[i] ? argv[i] : L"");
  args.Point();
}

int ArgumentCount() { return static_cast<int>(Args().texts.size()); }

const wchar_t* Argument(int index) {
  return index >= 0 && index < ArgumentCount() ? Args().texts[index].c_str() : nullptr;
}

const wchar_t* const* Arguments() { return Args().pointers.data(); }

void RemoveArgument(int index) {
  ArgumentVector& args = Args();
  if (index < 0 || index >= ArgumentCount()) return;
  args.texts.erase(args.texts.begin() + index);
  args.Point();
}

bool HasArgument(const wchar_t* text) {
  for (int i = 1; i < ArgumentCount(); ++i)
    if (Args().texts[i] == text) return true;
  return false;
}

unsigned ParseHexArgument(const wchar_t* text) {
  unsigned value = 0;
  for (; text && *text; ++text) {
    const wchar_t c = *text;
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      break;
    // "1Fg" gives 1, then 1 * 16 + 15 = 31, and stops at g; "0x1F" gives 0, since x is no digit.
    value = value * 16 + unsigned(digit);
  }
  return value;
}

namespace {
wchar_t startFolder[MAX_PATH] = L"";
}  // namespace

void RememberStartFolder() {
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, startFolder);
  // For a folder too long for the buffer the call returns the size needed, so that case is treated
  // like a failure and leaves the text empty.
  if (n == 0 || n >= MAX_PATH) startFolder[0] = 0;
}

const wchar_t* StartFolder() { return startFolder; }

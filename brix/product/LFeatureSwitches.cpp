/*
 * Makes random on/off decisions for named switches and keeps them, so that a name gets the same
 * answer in later runs. All decisions sit in one setting as a string of tokens. A query searches
 * that string first; only when it finds nothing does it draw a bit from a small random pool and
 * append a token. The pool is refilled from the clock, the computer name and random numbers when
 * it runs out. The stored-value queries at the end read without deciding.
 */
#include "product/LFeatureSwitches.h"

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/SVarTest.h"

#include <windows.h>

#include <ctime>
#include <cwchar>

namespace {

constexpr wchar_t kSwitchSection[] = L"Software";
constexpr wchar_t kSwitchValue[] = L"SVar";
// Bit 31 is the sign, and a negative pool means "not seeded", so 31 usable bits remain.
constexpr int kBitsPerSeed = 31;

// The pool is not seeded at start (negative); all queries run on the UI
// thread, as the switches are asked by the windows that use them.
int32_t g_pool = -1;
int32_t g_draws = 0;

bool IsSwitchCapital(wchar_t c) { return c >= L'A' && c <= L'Z'; }

// Does the token of length n decide the name? 1 on, 0 off, -1 not this one.
int TokenDecides(const wchar_t* token, size_t n, const wchar_t* name) {
  const size_t nameLength = wcslen(name);
  // Four-unit tokens carry the answer in their last unit: unchanged for on, raised by 12 for off.
  // For the name "S34g", "S34g" is on and "S34s" is off.
  if (n == 4) {
    if (nameLength < 4 || wcsncmp(token, name, 3) != 0) return -1;
    if (token[3] == name[3]) return 1;
    if (token[3] == wchar_t(name[3] + 12)) return 0;
    return -1;
  }
  // Longer tokens end in "on" or "off", and the name has to begin with what stands before that
  // ending: "Abcdon" switches "Abcd" on.
  if (n > 4 && token[n - 2] == L'o' && token[n - 1] == L'n')
    return nameLength >= n - 2 && wcsncmp(token, name, n - 2) == 0 ? 1 : -1;
  if (n > 4 && token[n - 2] == L'f' && token[n - 1] == L'f')
    return nameLength >= n - 3 && wcsncmp(token, name, n - 3) == 0 ? 0 : -1;
  return -1;
}

bool AppendSwitchToken(const wchar_t* token) {
  LString text;
  // The text is empty when nothing is stored yet, so the first token starts the string.
  SVarGetText(&text);
  if (!text.Append(token)) return false;
  return WriteSetting(kSwitchSection, kSwitchValue, text.Text());
}

}  // namespace

bool SVarGetText(LString* text) {
  if (!ReadSettingString(kSwitchSection, kSwitchValue, text)) {
    text->Assign(L"");
    return false;
  }
  return true;
}

int SVarLookUp(const wchar_t* text, const wchar_t* name) {
  if (!text || !name || !name[0]) return -1;
  const size_t length = wcslen(text);
  size_t start = 0;
  // Runs one step past the last unit so that the final token is closed too. In "S34gFG5t" the cut
  // falls before 'F', and 'G' follows a capital, so no cut is made there. Asked for "FG5h", the
  // second token answers 0. The first token that decides wins.
  for (size_t i = 1; i <= length; ++i) {
    // A token ends before an upper-case letter that follows a unit which is
    // not one, so a run of capitals stays in one token.
    if (i < length && !(IsSwitchCapital(text[i]) && !IsSwitchCapital(text[i - 1]))) continue;
    if (i - start >= 4) {
      const int answer = TokenDecides(text + start, i - start, name);
      if (answer >= 0) return answer;
    }
    start = i;
  }
  return -1;
}

bool SVarFormatToken(const wchar_t* name, bool on, wchar_t* token260) {
  token260[0] = 0;
  const size_t n = name ? wcslen(name) : 0;
  if (n == 0) return false;
  if (n == 4) {
    wcscpy(token260, name);
    // The counterpart of the test in TokenDecides; the 12 must be the same in both places.
    if (!on) token260[3] = wchar_t(token260[3] + 12);
    return true;
  }
  const int written = _snwprintf(token260, 260, L"%ls%ls", name, on ? L"on" : L"off");
  if (written < 0 || written >= 260) {
    token260[0] = 0;
    return false;
  }
  return true;
}

bool SVarTest(const wchar_t* onName, const wchar_t* offName) {
  LString text;
  SVarGetText(&text);
  // Looks for the two names anywhere in the text instead of splitting it into tokens. The on name
  // is tested first and wins if both are present.
  if (wcsstr(text.Text(), onName)) return true;
  if (wcsstr(text.Text(), offName)) return false;
  const bool on = SVarDrawBit() != 0;
  AppendSwitchToken(on ? onName : offName);
  return on;
}

bool SVarDecide(const wchar_t* name) {
  LString text;
  SVarGetText(&text);
  const int known = SVarLookUp(text.Text(), name);
  if (known >= 0) return known == 1;
  const bool on = SVarDrawBit() != 0;
  wchar_t token[260];
  // The drawn answer is returned even if it cannot be stored; the next call then draws again.
  if (SVarFormatToken(name, on, token)) AppendSwitchToken(token);
  return on;
}

uint32_t HashComputerNameText(const wchar_t* name) {
  uint32_t hash = 0;
  int shift = 0;
  for (const wchar_t* c = name; c && *c; ++c) {
    hash ^= uint32_t(uint16_t(*c)) << shift;
    // The shifts run 0, 6, 12, 18, 24, 5, 11 and so on, which keeps them below 32. "AB" gives 0x41
    // ^ 0x1080 = 0x10C1.
    shift = (shift + 6) % 25;
  }
  return hash;
}

uint32_t HashComputerName() {
  wchar_t name[260] = {};
  DWORD size = 260;
  if (!GetComputerNameW(name, &size)) return 0;
  return HashComputerNameText(name);
}

void SVarSeedPool() {
  const uint32_t t = uint32_t(time(nullptr));
  const uint32_t k = GetTickCount();
  const uint32_t m = t + k * 513u + uint32_t(int32_t(t) >> 5);
  const uint32_t h = HashComputerName();
  const uint32_t r1 = uint32_t(RandomInt());
  const uint32_t r2 = uint32_t(RandomInt());
  const uint32_t r3 = uint32_t(RandomInt());
  // The mask clears bit 31, and the part from r3 reaches only bits 15 to 30. The pool is therefore
  // never negative, which SVarDrawBit would take as a request to seed again.
  const uint32_t pool = (((r1 << 30) ^ r2 ^ h ^ m) & 0x7FFFFFFFu) ^ ((r3 & 0xFFFFu) << 15);
  g_pool = int32_t(pool);
  g_draws = 0;
}

int SVarDrawBit() {
  // Reseeds on the first use and after 31 draws. By then only zeros would be left, and each
  // further decision would be off.
  if (g_pool < 0 || g_draws >= kBitsPerSeed) SVarSeedPool();
  const int bit = g_pool & 1;
  g_pool = int32_t(uint32_t(g_pool) >> 1);
  ++g_draws;
  return bit;
}

int SVarDrawsSinceSeed() { return g_draws; }

// The editor's experiments (product/SVarTest.h) read the decisions without
// making new ones.
int SVarStoredCode(const wchar_t* code) {
  LString text;
  if (!SVarGetText(&text)) return -1;
  return SVarLookUp(text.Text(), code);
}

// Returns 0 if the first name is stored, 1 if the second is, and -1 if neither is or an argument
// is null. Nothing is drawn or written.
int SVarStoredVariant(const char* first, const char* second) {
  LString text;
  if (!SVarGetText(&text) || !first || !second) return -1;
  wchar_t on[260], off[260];
  if (_snwprintf(on, 260, L"%hs", first) < 0 || _snwprintf(off, 260, L"%hs", second) < 0) return -1;
  on[259] = off[259] = 0;
  if (wcsstr(text.Text(), on)) return 0;
  if (wcsstr(text.Text(), off)) return 1;
  return -1;
}

// Finds where a button of a question box is on the screen, so that a check
// clicks it with the mouse as a user does: which button the keys Tab and
// Space reach depends on where the box put its keyboard focus, and a box
// still setting itself up may not have put it anywhere yet.
//
//   box_button TITLE CAPTION
// Prints "X Y", the centre of the enabled, visible button whose text is
// CAPTION (mnemonic marks ignored) in the visible top-level window whose
// title is TITLE, or "none" when there is no such button.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  const wchar_t* caption;
  HWND box = nullptr;
  HWND button = nullptr;
};

std::wstring WithoutMnemonics(const wchar_t* text) {
  std::wstring plain;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c == L'&' && c[1] != L'&') continue;
    plain += *c;
  }
  return plain;
}

BOOL CALLBACK FindButton(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t className[32];
  wchar_t text[128];
  if (!GetClassNameW(window, className, 32) || lstrcmpiW(className, L"Button") != 0) return TRUE;
  GetWindowTextW(window, text, 128);
  if (IsWindowVisible(window) && IsWindowEnabled(window) && WithoutMnemonics(text) == search->caption) {
    search->button = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t title[260];
  GetWindowTextW(window, title, 260);
  if (!IsWindowVisible(window) || lstrcmpW(title, search->title) != 0) return TRUE;
  EnumChildWindows(window, &FindButton, param);
  if (!search->button) return TRUE;
  search->box = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    printf("failed: usage: box_button TITLE CAPTION\n");
    return 2;
  }
  Search search;
  search.title = argv[1];
  search.caption = argv[2];
  EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&search));
  RECT place;
  if (!search.button || !GetWindowRect(search.button, &place)) {
    printf("none\n");
    return 1;
  }
  printf("%ld %ld\n", (place.left + place.right) / 2, (place.top + place.bottom) / 2);
  return 0;
}

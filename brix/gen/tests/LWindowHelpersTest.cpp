/*
 * Checks the window, GDI and COM helpers against live system objects, so the tests need a session
 * that can create windows. MakeWindow supplies small visible windows, and CountingObject stands on
 * the stack in place of a real COM object. The replacer tests keep a copy of the old handle or
 * look at a release count, because the holder no longer shows what happened to the object it held.
 */
#include "gen/LWindowHelpers.h"

#include <gtest/gtest.h>

namespace {

// Counts releases so that the replacers can be seen to drop their object.
struct CountingObject : IUnknown {
  int releases = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // Only counts and never deletes, since the objects are local variables of the test.
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(++releases); }
};

HWND MakeWindow(HWND parent = nullptr) {
  return CreateWindowExW(0, L"STATIC", L"", (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, 0, 0, 50, 40, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(LWindowHelpers, EnabledAndInvalidate) {
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowEnabledStrict(window));
  EnableWindow(window, FALSE);
  EXPECT_FALSE(IsWindowEnabledStrict(window));
  EXPECT_FALSE(IsWindowEnabledStrict(nullptr));
  // A newly shown window may already have an update region. Emptying it leaves only the rectangle
  // that the next call adds.
  ValidateRect(window, nullptr);
  // The arguments are top, left, width and height: left 10, top 5, right 10 + 20 = 30, bottom 5 +
  // 8 = 13.
  InvalidateArea(window, 5, 10, 20, 8);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
  EXPECT_TRUE(update.left == 10 && update.top == 5 && update.right == 30 && update.bottom == 13);
  DestroyWindow(window);
}

TEST(LWindowHelpers, PostChildChangedReachesTheParent) {
  HWND parent = MakeWindow();
  HWND child = MakeWindow(parent);
  ASSERT_NE(child, nullptr);
  PostChildChanged(child);
  MSG msg;
  // Equal lower and upper bounds let only this one message number through.
  EXPECT_TRUE(PeekMessageW(&msg, parent, WM_APP + 200 + 5006, WM_APP + 200 + 5006, PM_REMOVE));
  // Destroying the parent destroys the child with it.
  DestroyWindow(parent);
}

TEST(LWindowHelpers, ReplacersDestroyTheOldObject) {
  HWND holder = MakeWindow();
  HWND old = holder;
  HWND fresh = MakeWindow();
  ReplaceWindow(&holder, fresh);
  EXPECT_EQ(holder, fresh);
  EXPECT_FALSE(IsWindow(old));
  // A null replacement still destroys the held window, which also cleans up the last window of the
  // test.
  ReplaceWindow(&holder, nullptr);
  EXPECT_FALSE(IsWindow(fresh));

  HGDIOBJ brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ oldBrush = brush;
  ReplaceGdiObject(&brush, nullptr);
  EXPECT_EQ(brush, nullptr);
  EXPECT_EQ(GetObjectType(oldBrush), 0u);  // deleted
}

TEST(LWindowHelpers, ComHoldersReleaseTheirObject) {
  CountingObject a, b;
  IUnknown* holder = &a;
  ReplaceComObject(&holder, &b);
  EXPECT_EQ(a.releases, 1);
  EXPECT_EQ(holder, &b);

  // Creating the filter mapper first releases what the holder held; the
  // object itself exists only where the system registers it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool created = CreateDirectShowFilterMapper(&holder);
  EXPECT_EQ(b.releases, 1);
  EXPECT_EQ(created, holder != nullptr);
  if (holder) holder->Release();
  CoUninitialize();
}

}  // namespace

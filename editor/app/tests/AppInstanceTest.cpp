/*
 * Tests how a second copy's command line reaches the running copy, and how running copies are
 * asked to close. BuildHandOffBlock packs arguments into a fixed block that ReadHandOffBlock
 * checks and copies out. The window tests then send such a block through a real instance window,
 * which finds its main window in GWLP_USERDATA, so that value is set before anything is sent.
 */
#include "AppInstance.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointers borrow the strings' storage, so args must outlive the result and stay unchanged
// while it is used.
std::vector<const wchar_t*> Pointers(const std::vector<std::wstring>& args) {
  std::vector<const wchar_t*> out;
  for (const std::wstring& a : args) out.push_back(a.c_str());
  return out;
}

TEST(HandOffBlock, HoldsAtMost128ArgumentsCutTo259Units) {
  struct Case {
    int argc;
    size_t length;
    int count;
  } cases[] = {{1, 10, 1}, {3, 259, 3}, {2, 300, 2}, {200, 5, 128}, {128, 20, 128}};
  for (const Case& c : cases) {
    std::vector<std::wstring> args;
    for (int i = 0; i < c.argc; ++i) args.push_back(std::to_wstring(i) + std::wstring(c.length, L'x'));
    const std::vector<const wchar_t*> argv = Pointers(args);
    std::unique_ptr<LHandOffBlock> block = BuildHandOffBlock(argv.data(), c.argc);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->count, c.count) << c.argc;
    for (int i = 0; i < block->count; ++i)
      EXPECT_EQ(std::wstring(block->slots[i]), args[i].substr(0, 259)) << c.argc << " slot " << i;

    LHandOffBlock read;
    EXPECT_EQ(ReadHandOffBlock(block.get(), kHandOffBytes, &read), c.count);
  }
}

TEST(HandOffBlock, ReceiverRefusesWhatIsNotABlock) {
  std::unique_ptr<LHandOffBlock> block(new LHandOffBlock());
  LHandOffBlock read;
  // 129 is one more than the slots a block has, and 0 is refused as well: a block carries at least
  // one argument.
  for (int32_t count : {0, -1, 129, 0x7fffffff}) {
    block->count = count;
    EXPECT_EQ(ReadHandOffBlock(block.get(), kHandOffBytes, &read), 0) << count;
  }
  block->count = 1;
  EXPECT_EQ(ReadHandOffBlock(block.get(), kHandOffBytes - 1, &read), 0);
  EXPECT_EQ(ReadHandOffBlock(nullptr, kHandOffBytes, &read), 0);
  // A slot without its terminator is cut at the slot's end, not read past it.
  wmemset(block->slots[0], L'a', kHandOffSlotUnits);
  ASSERT_EQ(ReadHandOffBlock(block.get(), kHandOffBytes, &read), 1);
  EXPECT_EQ(wcslen(read.slots[0]), size_t(kHandOffSlotUnits - 1));
}

// The instance window passes a handed-over command line to the main window
// kept in its user data, as a second copy sends it.
TEST(InstanceWindow, PassesTheHandOffToTheMainWindow) {
  // The window procedure is a lambda without captures, as a WNDPROC must be, so it can reach this
  // list only because it is static. It is cleared in case the test runs again in the same process.
  static std::vector<std::wstring> received;
  received.clear();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != WM_COPYDATA) return DefWindowProcW(w, m, wp, lp);
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    LHandOffBlock block;
    const int count = ReadHandOffBlock(data->lpData, data->cbData, &block);
    for (int i = 0; i < count; ++i) received.push_back(block.slots[i]);
    return count > 0;
  };
  wc.lpszClassName = L"KTestMainFrame";
  RegisterClassW(&wc);
  HWND main = CreateWindowW(L"KTestMainFrame", L"main", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);
  // An instance window left open earlier would make the lookup below ambiguous, so none may exist
  // yet.
  ASSERT_FALSE(FindInstanceWindow());
  HWND instance = CreateInstanceWindow(GetModuleHandleW(nullptr), L_INSTANCE_WINDOW_CLASS);
  ASSERT_TRUE(instance);
  EXPECT_EQ(FindInstanceWindow(), instance);
  SetWindowLongPtrW(instance, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main));

  const wchar_t* argv[] = {L"C:\\kestrova.exe", L"C:\\projects\\a b.apj"};
  EXPECT_TRUE(HandOffCommandLine(instance, argv, 2));
  EXPECT_EQ(received, (std::vector<std::wstring>{argv[0], argv[1]}));

  DestroyWindow(instance);
  DestroyWindow(main);
  EXPECT_FALSE(FindInstanceWindow());
}

// A running copy that ignores the requests is asked 18 times, 300 ms apart,
// and then the caller goes on.
TEST(InstanceWindow, ClosingRunningCopiesGivesUpAfter18Rounds) {
  // A plain STATIC window is enough here, since the requests only have to collect in this thread's
  // queue.
  HWND main = CreateWindowW(L"STATIC", L"main", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND instance = CreateInstanceWindow(GetModuleHandleW(nullptr), L_INSTANCE_WINDOW_CLASS);
  ASSERT_TRUE(main && instance);
  SetWindowLongPtrW(instance, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main));
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(CloseRunningInstances());
  const ULONGLONG took = GetTickCount64() - start;
  // 18 rounds of 300 ms make at least 5400 ms, so this test takes over five seconds by design.
  EXPECT_GE(took, 18u * 300u);
  // This thread did not read its messages meanwhile: every round's requests
  // wait in its queue, in order.
  int requests = 0, closes = 0;
  MSG msg;
  // The filter on main takes out only that window's messages, and PM_REMOVE lets the loop end once
  // they are counted.
  while (PeekMessageW(&msg, main, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_USER + 102 && msg.lParam == 0) ++requests;
    if (msg.message == WM_CLOSE) ++closes;
  }
  EXPECT_EQ(requests, 18);
  EXPECT_EQ(closes, 18);
  DestroyWindow(instance);
  DestroyWindow(main);
}

}  // namespace

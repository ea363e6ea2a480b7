/*
 * Sends a window a hand-made file drop and checks that a registered sink receives the paths and
 * that the drop's memory is freed afterwards. MakeDrop builds the block in the shell's format, and
 * RecordingDropSink reads it through DragQueryFileW during the call, the only time the handle is
 * sure to be valid. Once accepting has been stopped, the same message must not reach the sink.
 */
#include "ui/window/LDroppedFiles.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "HookTestWindow.h"

namespace {

// A drop handle as the shell makes one: DROPFILES and the wide paths, each
// with its zero, and a closing zero.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const std::wstring& p : paths) list += p + L'\0';
  // The extra zero ends the list, so one path "a" is stored as a, 0, 0; without it a reader would
  // run on behind the last path.
  list += L'\0';
  const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  auto* files = static_cast<DROPFILES*>(GlobalLock(block));
  // The offset from the start of the block to the first path, which here follows the header
  // directly.
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  return static_cast<HDROP>(block);
}

struct RecordingDropSink : LDroppedFilesSink {
  std::vector<std::wstring> paths;
  int calls = 0;
  bool handleLiveDuringCall = false;
  void OnDroppedFiles(HDROP drop) override {
    ++calls;
    // A freed handle has size 0, so this records that the drop was still allocated while the sink
    // was reading it.
    handleLiveDuringCall = GlobalSize(drop) != 0;
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      wchar_t path[MAX_PATH];
      if (DragQueryFileW(drop, i, path, MAX_PATH)) paths.push_back(path);
    }
  }
};

bool AcceptsFiles(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0; }

TEST(DroppedFiles, TheSinkReadsTheDropOnceAndTheHookReleasesIt) {
  ktest::HookTestWindow window(40, 30);
  ASSERT_NE(window.Window(), nullptr);
  RecordingDropSink sink;
  AcceptDroppedFiles(&window, &sink);
  EXPECT_TRUE(AcceptsFiles(window.Window()));

  HDROP drop = MakeDrop({L"C:\\media\\one.png", L"C:\\media\\two words.wav"});
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(SendMessageW(window.Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 1);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_TRUE(sink.handleLiveDuringCall);
  EXPECT_EQ(sink.paths, (std::vector<std::wstring>{L"C:\\media\\one.png", L"C:\\media\\two words.wav"}));
  EXPECT_EQ(GlobalSize(drop), 0u);  // released after the sink returned

  // Stopped: the window no longer takes files and the sink hears nothing.
  StopAcceptingDroppedFiles(&window, &sink);
  EXPECT_FALSE(AcceptsFiles(window.Window()));
  HDROP late = MakeDrop({L"C:\\late.png"});
  SendMessageW(window.Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(late), 0);
  EXPECT_EQ(sink.calls, 1);
  // With accepting stopped, no hook releases this drop, so the test frees it.
  GlobalFree(late);
}

}  // namespace

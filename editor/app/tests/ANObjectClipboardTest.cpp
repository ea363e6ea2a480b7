// Objects through the real system clipboard between two processes: the
// helper program (object_clipboard, beside this test program) copies in one
// process and this one pastes, then the other way round.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KTestSupport.h"
#include "gen/LSdf.h"
#include "mainwindow/ANObjectCommands.h"
#include "model/ANClipboard.h"
#include "model/ANProject.h"

namespace {

// Runs the helper with the arguments; its exit status, or -1 when it did
// not run or did not end within 60 s.
int RunHelper(const std::wstring& arguments) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"object_clipboard.exe";
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  DWORD status = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return int(status);
}

struct ANObjectClipboardScene {
  ANProject project;
  ANComposition* scene = new ANComposition(L"Here", 5000, 4, 3, 25);
  ANClipboard clipboard;
  ANObjectClipboardScene() {
    project.AppendItem(scene);
    project.SetActiveComposition(scene);
  }
};

TEST(ANObjectClipboard, ObjectsCopiedInOneProcessPasteInAnother) {
  // The helper copies; this process pastes the parent and its child.
  ASSERT_EQ(RunHelper(L"copy"), 0);
  {
    ANObjectClipboardScene here;
    ASSERT_TRUE(TakeObjectsFromSystemClipboard(&here.project, &here.clipboard, 0));
    ASSERT_TRUE(here.clipboard.Paste(here.scene, nullptr));
    ANObject* frame = here.scene->objects;
    ASSERT_NE(frame, nullptr);
    ANObject* dot = frame->NextObject();
    ASSERT_NE(dot, nullptr);
    EXPECT_STREQ(frame->name, L"Frame");
    EXPECT_STREQ(dot->name, L"Dot");
    EXPECT_EQ(dot->GetTransform()->parent, frame->GetTransform());
    EXPECT_EQ(dot->NextObject(), nullptr);
  }

  // This process copies; the helper pastes. What a process put itself is
  // not read back from the clipboard (its sequence number is its own).
  ANObjectClipboardScene here;
  here.scene->AppendObject(new ANObjectRectangle(L"Wide box", ANPoint{0.2, 0.2}));
  here.scene->objects->isSelected = 1;
  here.clipboard.Copy(here.scene);
  const DWORD sequence = PutObjectsOnSystemClipboard(nullptr, here.clipboard);
  ASSERT_NE(sequence, 0u);
  EXPECT_FALSE(TakeObjectsFromSystemClipboard(&here.project, &here.clipboard, sequence));
  ktest::TempDir dir;
  const std::wstring out = dir.File(L"pasted.txt");
  ASSERT_EQ(RunHelper(L"paste \"" + out + L"\""), 0);
  std::ifstream file(out.c_str());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "Wide box\n");
}

TEST(ANObjectClipboard, ADamagedBlockOnTheClipboardIsRefused) {
  ASSERT_EQ(RunHelper(L"copy"), 0);
  const UINT format = RegisterClipboardFormatW(L"Kestrova Objects");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE block = GetClipboardData(format);
  ASSERT_NE(block, nullptr);
  std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
  GlobalUnlock(block);
  CloseClipboard();

  // Another program's block cut short, or with a size field changed: the
  // paste takes nothing and the object clipboard keeps what it held.
  std::string cut = bytes.substr(0, bytes.size() / 2);
  std::string grown = bytes;
  grown[L_SDF_HEADER_BYTES + 4] ^= 0x40;  // the low byte of the root's size
  for (const std::string& damaged : {cut, grown}) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, damaged.size());
    memcpy(GlobalLock(copy), damaged.data(), damaged.size());
    GlobalUnlock(copy);
    SetClipboardData(format, copy);
    CloseClipboard();
    ANObjectClipboardScene here;
    EXPECT_FALSE(TakeObjectsFromSystemClipboard(&here.project, &here.clipboard, 0));
    EXPECT_TRUE(here.clipboard.IsEmpty());
  }
}

}  // namespace

// One editor per user: the hidden instance window by which a second start
// finds the running copy, and the block in which it hands its command line
// over.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

constexpr const wchar_t* L_INSTANCE_WINDOW_CLASS = L"QorvelSoftware_InstanceWindow";
constexpr const wchar_t* L_INSTANCE_CHAIN_CLASS = L"QorvelSoftware_InstanceChain";
constexpr const wchar_t* L_INSTANCE_WINDOW_TITLE = L"Kestrova";

// The hand-off block: a 32-bit argument count, then 128 slots of 260 units.
constexpr int kHandOffSlots = 128;
constexpr int kHandOffSlotUnits = 260;
constexpr DWORD kHandOffBytes = 4 + kHandOffSlots * kHandOffSlotUnits * 2;  // 66,564

struct LHandOffBlock {
  int32_t count;
  wchar_t slots[kHandOffSlots][kHandOffSlotUnits];
};
static_assert(sizeof(LHandOffBlock) == kHandOffBytes, "the hand-off block is a fixed layout");

// The arguments (argument 0 is the program path) as a block: at most 128,
// each cut to 259 units. Null when out of memory.
std::unique_ptr<LHandOffBlock> BuildHandOffBlock(const wchar_t* const* argv, int argc);
// The count of a handed-over block, or 0 when the data is not one (wrong
// size, a count outside 1 to 128). Slots are terminated before they are read.
int ReadHandOffBlock(const void* data, DWORD bytes, LHandOffBlock* block);

// Registers the class (4 extra window bytes) and creates the hidden instance
// window; null on failure. Its user data holds the main window once that
// exists, and WM_COPYDATA is passed on to it unchanged. It ignores WM_CLOSE:
// only its maker destroys it.
HWND CreateInstanceWindow(HINSTANCE instance, const wchar_t* className);
// The running copy's instance window, or null.
HWND FindInstanceWindow();
// True when the process runs as the same user as this one; false for
// another user's, for one that cannot be opened, and for 0.
bool IsSameUserProcess(DWORD processId);
// Hands the command line to the running copy's instance window (with this
// process's id, by which the running copy checks the sender's user) and lets it
// take the foreground; false when the block could not be made or sent.
bool HandOffCommandLine(HWND instanceWindow, const wchar_t* const* argv, int argc);
// Asks running copies (and the installer's chain windows) to close: up to 18
// rounds 300 ms apart; then waits (up to 30 s) for the processes of the
// other copies asked to end, so that their program file is free. Always
// true.
bool CloseRunningInstances();

/*
 * Delivers notifications to the thread that created a window, by posting messages to it. PostData
 * copies the payload into a heap block, WindowProc hands it to OnNotify and frees it, and the
 * destructor drains messages that were not dispatched. LThreadQueueNotify posts a bare wake-up
 * instead. Both keep the object pointer in the window's user data, and both must be destroyed on
 * the creating thread, which also has to pump messages.
 */
#include "gen/LNotifyWindow.h"

#include <cstdlib>
#include <cstring>

namespace {

const wchar_t kNotifyClass[] = L"LQueuedNotifyDataHandler";
const wchar_t kQueueClass[] = L"LTQN";

// Registers the class once per process; a second registration fails
// harmlessly with ERROR_CLASS_ALREADY_EXISTS.
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int extraBytes) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.cbWndExtra = extraBytes;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassW(&windowClass);
}

HWND CreateWindowFor(const wchar_t* className, HWND parent, void* object) {
  HWND window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // Stored only after creation, so messages sent during CreateWindowExW find a null object.
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return window;
}

template <typename T>
T* ObjectOf(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

LNotifyWindow::LNotifyWindow() {
  RegisterWindowClass(kNotifyClass, WindowProc, 4);
  window_ = CreateWindowFor(kNotifyClass, nullptr, this);
}

LNotifyWindow::~LNotifyWindow() {
  if (!window_) return;
  // Notifications still queued own their blocks; nothing will deliver them.
  MSG message;
  while (PeekMessageW(&message, window_, WM_USER, WM_USER, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Met on the way: it belongs to the thread's loop, so it goes back.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    free(reinterpret_cast<void*>(message.lParam));
  }
  // Cleared first, so a message that arrives while the window is being destroyed finds no object.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

// Once PostMessageW succeeds the receiving side owns the block; if it fails, the block is still
// ours and is freed here.
bool LNotifyWindow::PostData(uint32_t size, uint32_t code, const void* data) {
  if (!data || size > kMaxDataSize || !window_) return false;
  uint8_t* block = static_cast<uint8_t*>(malloc(size + 4));
  if (!block) return false;
  // The size leads the block: 10 bytes of data make a block of 14, with the data from offset 4.
  memcpy(block, &size, 4);
  memcpy(block + 4, data, size);
  if (!PostMessageW(window_, WM_USER, code, reinterpret_cast<LPARAM>(block))) {
    free(block);
    return false;
  }
  return true;
}

// This message carries no block, so OnNotify gets null data and size 0.
bool LNotifyWindow::PostCode(uint32_t code) {
  return window_ && PostMessageW(window_, WM_USER + 1, code, 0);
}

LRESULT CALLBACK LNotifyWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message < WM_USER) return DefWindowProcW(window, message, wParam, lParam);
  LNotifyWindow* self = ObjectOf<LNotifyWindow>(window);
  const uint32_t code = static_cast<uint32_t>(wParam);
  if (message == WM_USER) {
    uint8_t* block = reinterpret_cast<uint8_t*>(lParam);
    if (self && block) {
      uint32_t size;
      memcpy(&size, block, 4);
      self->OnNotify(code, block + 4, size);
    }
    // Freed even without an object. OnNotify must copy what it wants to keep after it returns.
    free(block);
  } else if (message == WM_USER + 1 && self) {
    self->OnNotify(code, nullptr, static_cast<uint32_t>(lParam));
  }
  return 0;
}

LThreadQueueNotify::LThreadQueueNotify() {
  RegisterWindowClass(kQueueClass, WindowProc, 0);
  window_ = CreateWindowFor(kQueueClass, HWND_MESSAGE, this);
}

LThreadQueueNotify::~LThreadQueueNotify() {
  if (!window_) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

// Posts are not merged here: three calls queue three messages, each leading to its own
// OnQueueNotify.
bool LThreadQueueNotify::Post() { return window_ && PostMessageW(window_, WM_USER, 0, 0); }

LRESULT CALLBACK LThreadQueueNotify::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message != WM_USER) return DefWindowProcW(window, message, wParam, lParam);
  if (LThreadQueueNotify* self = ObjectOf<LThreadQueueNotify>(window)) self->OnQueueNotify();
  return 0;
}

// Two ends of a real OLE drag for a script that moves the mouse with
// xdotool; each end runs as its own process.
//
//   ole_drag_drop target X Y
//     A window "Kestrova drop target" at X,Y (240 x 160) registered as a drop
//     target of CF_HDROP and of the block format "Kestrova drag check". Prints
//     "ready", then "formats F..." (what it enumerated of the source's data
//     object) and "enter EFFECT" on entry, "drop files PATH..." or "drop block
//     SIZE" on a drop, and ends after a drop or half a minute.
//     Foreign blocks are accepted only when they start with "KDRG".
//   ole_drag_drop source X Y KIND ARG...
//     A window "Kestrova drag source" at X,Y (160 x 120); a left button press
//     starts the drag: KIND "files" drags the paths as CF_HDROP with copy and
//     move allowed, KIND "block" drags the text ARG as a block through the
//     drag source (move only, with a drag image), KIND "footage" drags the
//     paths as the editor's footage format (a 520-byte slot of 260 UTF-16
//     units per path, written here on its own). Prints "ready", then
//     "dragged RESULT EFFECT" and ends.
//   The target also takes the footage format (blocks of whole 520-byte
//   slots) and prints "drop footage SIZE PATH|PATH...".
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <string>

#include "gen/LFileList.h"
#include "image/LImage.h"
#include "ui/window/LOleDragDrop.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kBlockFormatName[] = L"Kestrova drag check";
UINT g_blockFormat = 0;
UINT g_footageFormat = 0;
const size_t kSlotBytes = 520;
bool g_done = false;

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

class OleCheckTarget : public LDropTarget {
 public:
  bool AcceptsFormat(CLIPFORMAT format) override {
    formats_ += " " + std::to_string(format == CF_HDROP ? 15 : format == g_blockFormat ? -1 : int(format));
    return format == CF_HDROP || format == g_blockFormat || format == g_footageFormat;
  }
  bool OnDragEnter(CLIPFORMAT format, const LDroppedData& data, int, int) override {
    Say("formats%s\n", formats_.c_str());
    formats_.clear();
    Say("enter %s local=%d\n", format == CF_HDROP ? "files" : "block", data.local ? 1 : 0);
    return true;
  }
  void OnDragLeave() override { Say("leave\n"); }
  bool AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size) override {
    if (format == g_footageFormat) return size > 0 && size % kSlotBytes == 0;
    return size >= 4 && memcmp(bytes, "KDRG", 4) == 0;
  }
  void OnDrop(CLIPFORMAT format, const LDroppedData& data, int, int) override {
    if (format == CF_HDROP) {
      std::string line = "drop files";
      for (const FileListNode* f = data.files; f; f = f->next) {
        char path[600];
        WideCharToMultiByte(CP_UTF8, 0, f->path, -1, path, sizeof path, nullptr, nullptr);
        line += std::string(" ") + path;
      }
      Say("%s\n", line.c_str());
    } else if (format == g_footageFormat) {
      std::string line = "drop footage " + std::to_string(data.size) + " ";
      for (size_t at = 0; at + kSlotBytes <= data.size; at += kSlotBytes) {
        wchar_t slot[261] = {};
        memcpy(slot, data.bytes + at, kSlotBytes);
        char path[800];
        WideCharToMultiByte(CP_UTF8, 0, slot, -1, path, sizeof path, nullptr, nullptr);
        line += std::string(at ? "|" : "") + path;
      }
      Say("%s\n", line.c_str());
    } else {
      Say("drop block %zu %.*s\n", data.size, int(data.size), reinterpret_cast<const char*>(data.bytes));
    }
    g_done = true;
  }

 private:
  std::string formats_;
};

// The CF_HDROP block of the paths (wide names, an empty one at the end).
HGLOBAL MakeDropFiles(wchar_t** paths, int count) {
  size_t units = 1;
  for (int i = 0; i < count; i++) units += wcslen(paths[i]) + 1;
  const size_t size = sizeof(DROPFILES) + units * sizeof(wchar_t);
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* header = static_cast<DROPFILES*>(GlobalLock(global));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  wchar_t* at = reinterpret_cast<wchar_t*>(header + 1);
  for (int i = 0; i < count; i++) {
    wcscpy(at, paths[i]);
    at += wcslen(paths[i]) + 1;
  }
  GlobalUnlock(global);
  return global;
}

class OleCheckSource : public LDragSource {};

struct SourceJob {
  const wchar_t* kind;
  wchar_t** args;
  int count;
};
SourceJob g_job;

void StartDrag() {
  HRESULT result = E_FAIL;
  DWORD effect = 0;
  if (!wcscmp(g_job.kind, L"files")) {
    LDataObject* object = new LDataObject();
    object->AddRef();
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = MakeDropFiles(g_job.args, g_job.count);
    object->SetData(&format, &medium, TRUE);
    class Part : public IDropSource {
     public:
      HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == IID_IDropSource) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
      }
      ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
      ULONG STDMETHODCALLTYPE Release() override { return 1; }
      HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        return DragContinueAnswer(escape, keys);
      }
      HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
    } part;
    result = DoDragDrop(object, &part, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    object->Release();
  } else if (!wcscmp(g_job.kind, L"footage")) {
    std::string block(kSlotBytes * size_t(g_job.count), '\0');
    for (int i = 0; i < g_job.count; i++)
      memcpy(&block[kSlotBytes * size_t(i)], g_job.args[i], std::min(wcslen(g_job.args[i]), size_t(259)) * 2);
    LImage image;
    image.Allocate(0, 32, 24);
    if (uint8_t* bits = image.GetBits()) memset(bits, 0x80, size_t(image.stride0) * 24);
    OleCheckSource source;
    if (!source.DoDrag(g_footageFormat, block.data(), block.size(), &image)) Say("nodrag\n");
    result = source.LastDragResult();
    effect = source.LastDragEffect();
  } else {
    char block[260] = {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, g_job.count ? g_job.args[0] : L"", -1, block, 259, nullptr,
                                         nullptr);
    LImage image;
    image.Allocate(0, 32, 24);
    if (uint8_t* bits = image.GetBits()) memset(bits, 0x80, size_t(image.stride0) * 24);
    OleCheckSource source;
    if (!source.DoDrag(g_blockFormat, block, size > 1 ? size - 1 : 0, &image)) Say("nodrag\n");
    result = source.LastDragResult();
    effect = source.LastDragEffect();
  }
  Say("dragged %s %lu\n",
      result == DRAGDROP_S_DROP     ? "drop"
      : result == DRAGDROP_S_CANCEL ? "cancel"
                                    : "error",
      effect);
  g_done = true;
}

LRESULT CALLBACK CheckWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN && g_job.kind) {
    StartDrag();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  OleInitialize(nullptr);
  g_blockFormat = RegisterClipboardFormatW(kBlockFormatName);
  g_footageFormat = RegisterClipboardFormatW(L"Footage drag and drop operations for Kestrova (Qorvel Software)");
  const bool target = !wcscmp(argv[1], L"target");
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CheckWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"KestrovaOleCheck";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"KestrovaOleCheck",
                                target ? L"Kestrova drop target" : L"Kestrova drag source",
                                WS_POPUP | WS_BORDER | WS_VISIBLE, _wtoi(argv[2]), _wtoi(argv[3]), target ? 240 : 160,
                                target ? 160 : 120, nullptr, nullptr, windowClass.hInstance, nullptr);
  UpdateWindow(window);
  LWindow object;
  object.SetWindow(window);
  OleCheckTarget dropTarget;
  if (target) {
    if (!dropTarget.Register(&object)) {
      Say("failed register\n");
      return 1;
    }
    Say("ready helper=%d\n", dropTarget.HasDragImageHelper() ? 1 : 0);
  } else {
    if (argc < 5) return 2;
    g_job = {argv[4], argv + 5, argc - 5};
    Say("ready\n");
  }
  SetTimer(window, 1, 30000, nullptr);
  MSG message;
  while (!g_done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == window) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  dropTarget.Unregister();
  object.SetWindow(nullptr);
  DestroyWindow(window);
  OleUninitialize();
  return 0;
}

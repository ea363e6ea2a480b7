// Files dropped from the shell on a window (WM_DROPFILES), handed to the
// object that owns the window.
#pragma once

#include <windows.h>
#include <shellapi.h>

class LWindow;
struct LMessageParams;

// Receives the files dropped on a window. The sink reads the drop handle
// (DragQueryFileW and the like) and must not release it: the hook does that
// once the sink has returned.
class LDroppedFilesSink {
 public:
  virtual ~LDroppedFilesSink() = default;
  virtual void OnDroppedFiles(HDROP drop) = 0;
};

// Lets the window take dropped files and puts OnDropFilesHook on its hook
// list for WM_DROPFILES with the sink as user value.
void AcceptDroppedFiles(LWindow* window, LDroppedFilesSink* sink);
// Undoes AcceptDroppedFiles for that sink.
void StopAcceptingDroppedFiles(LWindow* window, LDroppedFilesSink* sink);
// The WM_DROPFILES hook: the sink (user value 0) gets the handle, which is
// released (DragFinish) after it returns; answers 1 (handled).
INT_PTR OnDropFilesHook(LWindow* window, const LMessageParams* params, INT_PTR* user);

/*
 * Connects a window's WM_DROPFILES messages to a sink; stopping needs the same window and sink
 * that were given at the start.
 */
#include "ui/window/LDroppedFiles.h"

#include "ui/window/LWindow.h"

void AcceptDroppedFiles(LWindow* window, LDroppedFilesSink* sink) {
  if (!window || !sink) return;
  DragAcceptFiles(window->Window(), TRUE);
  AddMessageHandler(window->Hooks(), WM_DROPFILES, OnDropFilesHook, reinterpret_cast<INT_PTR>(sink));
}

void StopAcceptingDroppedFiles(LWindow* window, LDroppedFilesSink* sink) {
  if (!window || !sink) return;
  // The handler is removed even when the window handle is already gone.
  if (window->Window()) DragAcceptFiles(window->Window(), FALSE);
  RemoveMessageHandler(window->Hooks(), WM_DROPFILES, OnDropFilesHook, reinterpret_cast<INT_PTR>(sink));
}

INT_PTR OnDropFilesHook(LWindow*, const LMessageParams* params, INT_PTR* user) {
  HDROP drop = reinterpret_cast<HDROP>(params->wParam);
  if (LDroppedFilesSink* sink = reinterpret_cast<LDroppedFilesSink*>(user[0])) sink->OnDroppedFiles(drop);
  // Frees the drop, so the sink must not keep the handle.
  DragFinish(drop);
  return 1;
}

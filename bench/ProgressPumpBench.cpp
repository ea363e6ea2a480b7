// Cost of the progress window's cancel check, which long tasks call between
// steps: IsCancelled on an empty queue, IsCancelled with one posted message
// to handle, and SetProgress in fine steps on the window with the estimate
// line (only a change of the whole percentage reaches the controls).
#include "BenchClock.h"
#include "ui/window/LProgressDialog.h"

#include <windows.h>

#include <cstdio>

namespace {

class BenchDialog : public LConfirmProgressDialog {
 public:
  BenchDialog() : LConfirmProgressDialog(L"Pump bench") {}

 protected:
  uint8_t RunTask() override { return 0; }
};

}  // namespace

int main() {
  BenchDialog dialog;
  if (!dialog.Open(nullptr)) {
    printf("the progress window could not be opened\n");
    return 1;
  }
  LCancelCheck& check = dialog;
  // Let the window settle (first paint, shown notification).
  for (int i = 0; i < 50; ++i) {
    check.IsCancelled();
    Sleep(10);
  }

  const int emptyCalls = 1000000;
  double start = Now();
  int cancelled = 0;
  for (int i = 0; i < emptyCalls; ++i) cancelled += check.IsCancelled() ? 1 : 0;
  double seconds = Now() - start;
  printf("IsCancelled, empty queue: %.0f ns per call (%d calls)\n", seconds * 1e9 / emptyCalls, emptyCalls);

  const int messageCalls = 100000;
  start = Now();
  for (int i = 0; i < messageCalls; ++i) {
    PostMessageW(dialog.Window(), WM_NULL, 0, 0);
    cancelled += check.IsCancelled() ? 1 : 0;
  }
  seconds = Now() - start;
  printf("IsCancelled, one posted message: %.2f us per call (%d calls)\n", seconds * 1e6 / messageCalls,
         messageCalls);

  const int steps = 1000000;
  start = Now();
  for (int i = 0; i <= steps; ++i) check.SetProgress(static_cast<double>(i) / steps);
  seconds = Now() - start;
  printf("SetProgress in %d steps (101 percentages shown): %.0f ns per call, %.1f ms in all\n", steps,
         seconds * 1e9 / steps, seconds * 1e3);

  dialog.Close(nullptr);
  return cancelled == 0 ? 0 : 2;
}

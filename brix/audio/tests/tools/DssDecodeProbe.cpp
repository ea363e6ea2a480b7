// Decodes a DSS file the way the import does: through the child job
// "DSSDecode", which this program also serves when started as
// "-exe <job>".
//
//   dss_decode_probe SOURCE OUTPUT
//     prints "ok", or "failed RESULT: ERROR TEXT"
#include <cstdio>
#include <cwchar>
#include <string>

#include "audio/LAudioJobs.h"
#include "gen/LCancelCheck.h"
#include "product/LProductServices.h"

namespace {

class DssProbeCheck : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { error += text; }
  std::wstring error;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc >= 3 && wcscmp(argv[1], L"-exe") == 0) {
    LResult result = L_FAILED;
    SubProcessMain(&result, argv[2]);
    return result;
  }
  if (argc != 3) {
    printf("usage: dss_decode_probe SOURCE OUTPUT\n");
    return 2;
  }
  wchar_t block[2][260] = {};
  wcsncpy(block[0], argv[1], 259);
  wcsncpy(block[1], argv[2], 259);
  DssProbeCheck check;
  LResult result = L_FAILED;
  RunSubProcessSelf(&result, check, block, sizeof(block), L_JOB_DSS_DECODE, true);
  if (result == L_DONE) {
    printf("ok\n");
    return 0;
  }
  // The error text on one line, its line breaks as "|".
  for (wchar_t& c : check.error)
    if (c == L'\r' || c == L'\n') c = L'|';
  printf("failed %d: %ls\n", int(result), check.error.c_str());
  return 1;
}

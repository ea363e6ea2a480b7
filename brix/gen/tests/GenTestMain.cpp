// The test program's entry. Started as "-exe <job>" it is a child job (the
// child-job tests run copies of this program); otherwise it runs the tests.
// Either way the product layer's services are installed first, as the
// program's entry does.
#include "gen/LProcess.h"
#include "product/LProductServices.h"

#include <gtest/gtest.h>

#include <windows.h>

int main(int argc, char** argv) {
  InstallProductServices();
  if (argc >= 3 && strcmp(argv[1], "-exe") == 0) {
    wchar_t job[260];
    if (!MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, job, 260)) return 2;
    LResult result = L_FAILED;
    SubProcessMain(&result, job);
    return result;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Checks that InstallProductServices connects the base library to the product layer, by causing an
 * allocation failure and a component lookup and watching where each arrives.
 */
#include "product/LProductServices.h"

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LMemory.h"
#include "gen/LString.h"
#include "product/LUsageStats.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// Once installed, the base library's allocation failures reach the usage
// record and its component lookups reach the product's.
TEST(LProductServices, BaseLibraryReachesTheProductLayer) {
  InstallProductServices();
  // Puts another failure on record first, so that "malloc" below must come from the allocation.
  RecordFailure(L"", L"save");
  // Half the address range can never be granted, so the failure is certain.
  EXPECT_EQ(AlignedAlloc16(SIZE_MAX / 2), nullptr);
  EXPECT_STREQ(GetUsageRecord().lastFailed, L"malloc");
  EXPECT_STREQ(GetUsageRecord().breadcrumbId, L"LMallocFail");

  ktest::TempDir dir;
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"kestrova-probe.dll"), "MZ"));
  wchar_t saved[L_TEXT_BUFFER] = L"";
  GetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", saved, L_TEXT_BUFFER);
  SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", dir.Path().c_str());
  LNeverCancel never;
  wchar_t path[L_TEXT_BUFFER] = L"";
  EXPECT_TRUE(ResolveComponent(never, L"kestrova-probe", path));
  EXPECT_EQ(std::wstring(path), dir.File(L"kestrova-probe.dll"));
  // Passing null removes the variable, so one that was unset before is unset again.
  SetEnvironmentVariableW(L"KESTROVA_COMPONENTS_DIR", saved[0] ? saved : nullptr);
}

}  // namespace

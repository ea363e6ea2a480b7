#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"
#include "gen/LString.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;

TEST(ANEffectCatalogue, Names) {
  struct Case {
    int32_t id;
    const wchar_t* name;
    const wchar_t* internalName;
    bool project;
  } cases[] = {
      {1, L"Black and White", L"blackwhite", true}, {4, L"Old Film", L"", false},
      {13, L"", L"", false},                        {16, L"Blur / Sharpen", L"smoothness", true},
      {20, L"Time remapping", L"", false},          {26, L"Temperature", L"temp", true},
      {67, L"Cross Fade", L"", false},              {82, L"Balloons", L"", true},
      {115, L"Fire", L"", true},                    {1000, L"", L"", false},
      {1012, L"Noise Removal", L"noiserem", true},  {1015, L"", L"", false},
      {0, L"", L"", false},                         {-1, L"", L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetEffectName(c.id), c.name) << c.id;
    EXPECT_STREQ(EffectInternalName(c.id), c.internalName) << c.id;
    EXPECT_EQ(IsProjectEffectType(c.id), c.project) << c.id;
  }
}

}  // namespace

// A test fixture with the effects module lent to the model (as the program
// does at start-up) and GDI+ started; the model's previous factory comes back
// after each test.
#pragma once

#include <gtest/gtest.h>

#include "KTestSupport.h"
#include "effects/ANEffectsServices.h"
#include "model/ANModelHooks.h"

namespace ktest {

class KEffectsInstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetEffectFactory({nullptr, nullptr});
    InstallEffectsServices();
  }
  void TearDown() override { SetEffectFactory(previous_); }

  GdiplusSession gdiplus;
  ANEffectFactoryHooks previous_{nullptr, nullptr};
};

}  // namespace ktest

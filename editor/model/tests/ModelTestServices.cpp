// The model's tests run with the services of the modules above it installed,
// as the program installs them at start-up: the effect factory (pasting,
// older effect lists), the frame cache and the text outline builder.
#include <gtest/gtest.h>

#include "effects/ANEffectsServices.h"
#include "render/ANRenderServices.h"

namespace {

class ModelServices : public testing::Environment {
 public:
  void SetUp() override {
    InstallRenderServices();
    InstallEffectsServices();
  }
};

testing::Environment* const kModelServices = testing::AddGlobalTestEnvironment(new ModelServices);

}  // namespace

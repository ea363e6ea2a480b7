// A fixture for GDI drawing tests: an 8 x 6 white canvas with a GDI drawing
// context bound to it.
#pragma once

#include <gtest/gtest.h>

#include "KDibCanvas.h"
#include "ui/draw/LGdiDrawContext.h"

namespace ktest {

class GdiCanvasTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas_.Ok());
    context_.SetDc(canvas_.Dc());
  }
  DibCanvas canvas_{8, 6};
  LGdiDrawContext context_;
};

}  // namespace ktest

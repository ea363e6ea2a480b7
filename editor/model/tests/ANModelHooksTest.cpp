#include "model/ANModelHooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "KTestSupport.h"
#include "effects/ANEffectFactory.h"
#include "gen/LRichText.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"
#include "model/ANPropertyTree.h"

namespace {

// Without the modules above it the model knows no effect, makes no text
// outline and has no frame to drop; the hooks the test program installed
// answer again once they are back.
TEST(ANModelHooks, HooksNotInstalledAnswerNothing) {
  const ANEffectFactoryHooks effects = SetEffectFactory({nullptr, nullptr});
  const ANTextOutlineBuilder outline = SetTextOutlineBuilder(nullptr);
  const ANFrameCacheClearHook cache = SetFrameCacheClearHook(nullptr);
  EXPECT_FALSE(EffectHasParameterNodes(AN_EFFECT_BLACK_AND_WHITE));
  EXPECT_EQ(MakeEffectNode(nullptr, AN_EFFECT_BLACK_AND_WHITE), nullptr);
  ANEffect node(21);
  node.effectId = AN_EFFECT_BLACK_AND_WHITE;
  EXPECT_EQ(MakeEffectSettings(&node), nullptr);
  LRichText text;
  EXPECT_FALSE(MakeTextOutline(text, nullptr, ANTextFont(), 0, AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000));
  ClearEditorFrameCache(1);
  SetEffectFactory(effects);
  SetTextOutlineBuilder(outline);
  SetFrameCacheClearHook(cache);

  EXPECT_TRUE(EffectHasParameterNodes(AN_EFFECT_BLACK_AND_WHITE));
  ANEffect* made = MakeEffectNode(nullptr, AN_EFFECT_BLACK_AND_WHITE);
  EXPECT_NE(made, nullptr);
  delete made;
}

// Reloading an undo snapshot first empties the frame cache, of everything
// but its kind-2 entries.
TEST(ANModelHooks, UndoReloadClearsTheFrameCacheFirst) {
  static std::vector<int> flags;
  flags.clear();
  const ANFrameCacheClearHook installed = SetFrameCacheClearHook([](int flag) { flags.push_back(flag); });
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"snapshot.apj");
  ANProject project;
  ANComposition* c = new ANComposition(L"s0", 5000, 16, 9, 30);
  project.AppendItem(c);
  project.SetActiveComposition(c);
  ANProjectFile file;
  const bool saved = file.Save(path.c_str(), &project, nullptr, false);
  const bool loaded = saved && file.LoadForHistory(path.c_str(), &project, nullptr, nullptr);
  SetFrameCacheClearHook(installed);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(flags, std::vector<int>{0});
}

}  // namespace

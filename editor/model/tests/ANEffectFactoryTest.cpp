/*
 * Checks how effect ids turn into property nodes: which ids have parameter nodes, how a stored
 * parameter becomes a number property, and what a new effect node contains. A parameter's range
 * and key track flow into the property as copies, so changing the property's keys leaves the
 * parameter alone. Nodes from CreateEffectNode have no parent here, so the test that asks for them
 * deletes them.
 */
#include <gtest/gtest.h>

#include "effects/ANEffectFactory.h"

namespace {

// Neighbouring ids such as 84 and 85 or 1014 and 1015 pin the places where the answer changes; 0,
// -1 and 1000 have no nodes.
TEST(ANEffectFactory, EffectTypesWithParameterNodes) {
  struct Case {
    int32_t id;
    bool has;
  } cases[] = {{1, true},    {3, true},     {4, false},   {5, true},    {8, true},
               {9, false},   {12, true},    {24, true},   {27, false},  {40, true},
               {84, true},   {85, false},   {115, true},  {116, false}, {0, false},
               {-1, false},  {1000, false}, {1001, true}, {1014, true}, {1015, false}};
  for (const Case& c : cases) EXPECT_EQ(HasEffectParameterNodes(c.id), c.has) << c.id;
}

TEST(ANEffectFactory, NumberParamFromDescriptionCopiesRangeAndTrack) {
  ANEffectParam param(0, 40, -10, 60, 7);
  param.track.userdata = 6;
  param.track.AddKey(0.25, 12)->flags = 3;
  param.track.AddKey(0.75, 50);
  ANEffect effect(30);
  // A child is already present so that the next call can show it appends instead of replacing the
  // head.
  AddNumberParam(&effect, 31, 5, 0);
  ANPropertyNumber* p = AddNumberParamFromDescription(&param, &effect, 32, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(effect.children->next, p);  // appended after the existing child
  EXPECT_EQ(p->id, 32);
  EXPECT_EQ(p->minimum, -10);
  EXPECT_EQ(p->maximum, 60);
  EXPECT_EQ(p->factor, 1);
  EXPECT_EQ(p->flag, 0);
  EXPECT_EQ(p->track.value, 40);
  EXPECT_EQ(p->track.userdata, 6u);
  ASSERT_EQ(p->track.KeyCount(), 2);
  EXPECT_EQ(p->track.keys->flags, 3u);
  EXPECT_EQ(p->ValueAt(0.75), 50);
  // The property owns copies: the parameter's keys stay its own.
  p->track.keys->value = 1;
  EXPECT_EQ(param.track.keys->value, 12);
  // Either pointer may be null: the result is null and the effect keeps its two children.
  EXPECT_EQ(AddNumberParamFromDescription(nullptr, &effect, 33, 1), nullptr);
  EXPECT_EQ(AddNumberParamFromDescription(&param, nullptr, 33, 1), nullptr);
  EXPECT_EQ(effect.ChildCount(), 2);
}

TEST(ANEffectFactory, CreateEffectNodeForKnownTypesAndReadableSettings) {
  ANEffect* bw = CreateEffectNode(nullptr, AN_EFFECT_BLACK_AND_WHITE);
  ASSERT_NE(bw, nullptr);
  EXPECT_EQ(bw->id, 21);
  EXPECT_EQ(bw->effectId, 1);
  EXPECT_EQ(bw->enabled, 1);
  EXPECT_EQ(bw->selected, 0);
  ASSERT_NE(bw->children, nullptr);
  ASSERT_EQ(bw->children->type, AN_TYPE_PROPERTY_NUMBER);
  const ANPropertyNumber* intensity = static_cast<ANPropertyNumber*>(bw->children);
  EXPECT_EQ(intensity->id, 22);
  EXPECT_EQ(intensity->track.value, 100);
  EXPECT_EQ(intensity->minimum, 0);
  EXPECT_EQ(intensity->maximum, 100);
  EXPECT_EQ(intensity->flag, 1);
  EXPECT_EQ(intensity->next, nullptr);
  delete bw;

  ANEffectParam settings(0, 100, 0, 100, AN_EFFECT_BLACK_AND_WHITE);
  settings.track.AddKey(0.5, 30);
  ANEffect* fromSettings = CreateEffectNode(&settings, AN_EFFECT_BLACK_AND_WHITE);
  ASSERT_NE(fromSettings, nullptr);
  // 30 comes from the copied key; the default constant would give 100 here.
  EXPECT_EQ(static_cast<ANPropertyNumber*>(fromSettings->children)->ValueAt(0.5), 30);
  delete fromSettings;

  // Settings of another effect give the type's defaults; types without a
  // node layout give nothing.
  ANEffectParam other(0, 1, 0, 1, 2);
  // The parameter is of kind 2 while the node asked for is of effect 1, so its value of 1 gives
  // way to the default 100.
  ANEffect* fromOther = CreateEffectNode(&other, AN_EFFECT_BLACK_AND_WHITE);
  ASSERT_NE(fromOther, nullptr);
  EXPECT_EQ(static_cast<ANPropertyNumber*>(fromOther->children)->track.value, 100);
  delete fromOther;
  for (int32_t id : {0, 13, 20, 5000}) EXPECT_EQ(CreateEffectNode(nullptr, id), nullptr) << id;
}

}  // namespace

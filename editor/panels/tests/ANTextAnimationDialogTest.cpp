/*
 * Checks how typed seconds are parsed, what text object each animation preset builds, and what the
 * dialog does with such an object in a composition. The parser and MakeTextAnimationObject are
 * free functions that get their inputs as arguments. The last test sets preset and duration on the
 * dialog first, because CreateTextObject is given just a position.
 */
#include "panels/ANTextAnimationDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

namespace {

// Typed seconds become whole milliseconds, truncated; what is not a number
// is refused.
TEST(TextAnimationDuration, TypedSecondsToMilliseconds) {
  const struct {
    const wchar_t* text;
    bool valid;
    int32_t ms;
  } rows[] = {
      {L"3", true, 3000},    {L"0.1", true, 100},  {L"0.0999", true, 99}, {L"2.5", true, 2500},
      {L"10000", true, 10000000}, {L"-1", true, -1000}, {L"", false, 0},       {L"1,5", false, 0},
      {L"abc", false, 0},    {L"-", false, 0},     {L".", false, 0},      {L"1.2.3", false, 0},
  };
  for (const auto& row : rows) {
    int32_t ms = 0;
    EXPECT_EQ(ParseAnimationDurationMs(row.text, &ms), row.valid) << row.text;
    // The output is compared for accepted text alone; the 0 in the refused rows is a filler, not a
    // promise about ms.
    if (row.valid) {
      EXPECT_EQ(ms, row.ms) << row.text;
    }
  }
}

// Each preset: its object's name, animation kind, the two keys of "Text
// Animation" and the static values it sets.
TEST(TextAnimationPresets, KindKeysAndValuesPerPreset) {
  const struct {
    int preset;
    const wchar_t* name;
    int32_t kind;
    double from, to;
    double minSpacing, maxSpacing, waveWidth, waveHeight;
  } rows[] = {
      {kTextPresetTypewriter, L"Typewriter", AN_TEXT_ANIMATION_TYPEWRITER, 0, 1, 0, 0, 1, 1.5},
      {kTextPresetMobilize, L"Mobilize", AN_TEXT_ANIMATION_SPACING, 1, 0, 0, 100, 1, 1.5},
      {kTextPresetWave, L"Wave", AN_TEXT_ANIMATION_WAVE, 0, 1, 0, 0, 1, 1.5},
  };
  for (const auto& row : rows) {
    // The object belongs to no composition here, so the test owns it and frees it after each row.
    std::unique_ptr<ANObjectText> text(MakeTextAnimationObject(row.preset, 2400, ANPoint{0.25, -0.1}));
    ASSERT_TRUE(text) << row.preset;
    EXPECT_EQ(std::wstring(text->name), row.name);
    EXPECT_EQ(text->animationKind, row.kind) << row.name;
    ANPropertyNumber* animation = text->GetTextAnimation();
    EXPECT_EQ(animation->track.KeyCount(), 2) << row.name;
    EXPECT_DOUBLE_EQ(animation->ValueAt(0), row.from) << row.name;
    EXPECT_DOUBLE_EQ(animation->ValueAt(2400), row.to) << row.name;
    // Halfway, at 1200 of 2400 ms, the expected value is 0.5 whether the keys run from 0 to 1 or
    // from 1 to 0.
    EXPECT_DOUBLE_EQ(animation->ValueAt(1200), (row.from + row.to) / 2) << row.name;
    EXPECT_FALSE(text->GetMinimumSpacing()->track.HasKeys()) << row.name;
    EXPECT_DOUBLE_EQ(text->GetMinimumSpacing()->track.value, row.minSpacing) << row.name;
    EXPECT_DOUBLE_EQ(text->GetMaximumSpacing()->track.value, row.maxSpacing) << row.name;
    EXPECT_DOUBLE_EQ(text->GetWaveWidth()->track.value, row.waveWidth) << row.name;
    EXPECT_DOUBLE_EQ(text->GetWaveHeight()->track.value, row.waveHeight) << row.name;
    // The text is typed as it stands at the end of the animation.
    EXPECT_DOUBLE_EQ(text->fixedTextTime, 2400) << row.name;
    EXPECT_EQ(text->editing, 1) << row.name;
    EXPECT_EQ(std::wstring(text->font.face), L"Arial");
    EXPECT_FLOAT_EQ(text->font.size, 20);
  }
  // Numbers outside the presets give null rather than a default object.
  EXPECT_EQ(MakeTextAnimationObject(3, 1000, ANPoint{0, 0}), nullptr);
  EXPECT_EQ(MakeTextAnimationObject(-1, 1000, ANPoint{0, 0}), nullptr);
}

// Create puts the object on top of the composition, as long as it, as the
// text being edited.
TEST(TextAnimationPresets, CreatedObjectIsOnTopAndEdited) {
  ANComposition composition(L"C", 5000, 16, 9, 25);
  composition.AppendObject(new ANObjectText(L"Below", ANPoint{0, 0}));
  TextAnimationDialog dialog(&composition);
  dialog.SetPreset(kTextPresetWave);
  dialog.SetDurationMs(1500);
  ANObjectText* text = dialog.CreateTextObject(ANPoint{0.1, 0.2});
  ASSERT_NE(text, nullptr);
  // First in the list is topmost: CompositeWithBlendMode paints from the last object to the first.
  EXPECT_EQ(composition.FirstObject(), text);
  EXPECT_EQ(composition.ObjectCount(), 2);
  // The object lasts the composition's 5000 ms; the 1500 ms set on the dialog time the animation
  // instead, whose value has reached 1 by then.
  EXPECT_EQ(text->duration, 5000);
  EXPECT_EQ(composition.editMode, 8);
  EXPECT_DOUBLE_EQ(text->GetTextAnimation()->ValueAt(1500), 1);

  // An unknown preset must leave the composition as it was: null comes back and the count stays at
  // 2.
  dialog.SetPreset(7);
  EXPECT_EQ(dialog.CreateTextObject(ANPoint{0, 0}), nullptr);
  EXPECT_EQ(composition.ObjectCount(), 2);
}

}  // namespace

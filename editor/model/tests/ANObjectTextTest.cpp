/*
 * Checks the text object without drawing any text: its defaults, its automatic name, its bounds,
 * the key that decides whether a built outline can be used again, and its keyframes and cloning.
 * Most tests run a table of cases and build a new object for each row, so no row sees the state of
 * another. Values without keys are set straight on a property's track, animated ones through
 * AddKey. The outline builder is a hook shared by the whole program, so the test that removes it
 * puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

#include "model/ANKeyText.h"
#include "model/ANModelHooks.h"
#include "model/ANObjectText.h"

namespace {

// Sets the value the text has while it holds no keys. A failed ASSERT leaves only this helper, not
// the test that called it.
void SetPlainText(ANObjectText* o, const wchar_t* text) {
  ANPropertyText* p = o->GetText();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->track.value.text.Assign(text));
}

// Adds a key at time t in milliseconds, which makes the text depend on the time it is asked for.
void AddTextKey(ANObjectText* o, double t, const char* utf8) {
  LRichText value;
  RichTextFromUtf8(utf8, &value);
  ASSERT_NE(o->GetText()->AddKey(t, value), nullptr);
}

TEST(ANObjectText, ConstructionDefaults) {
  ANObjectText o(L"Text", ANPoint{0.25, -0.5});
  EXPECT_EQ(o.type, AN_TYPE_OBJECT_TEXT);
  EXPECT_STREQ(o.name, L"Text");
  EXPECT_EQ(o.nameFixed, 0);
  EXPECT_STREQ(o.font.face, L"Arial");
  EXPECT_EQ(o.font.size, 20.0f);
  EXPECT_EQ(o.font.style, 0);
  EXPECT_EQ(o.paragraph.alignment, 0);
  EXPECT_EQ(o.paragraph.values[0], 0);
  EXPECT_EQ(o.paragraph.values[1], 1);
  EXPECT_EQ(o.paragraph.values[2], 0);
  EXPECT_EQ(o.paragraph.flag, 1);
  EXPECT_EQ(o.fillKind, 0);
  EXPECT_EQ(o.animationKind, AN_TEXT_ANIMATION_NONE);
  EXPECT_EQ(o.editing, 0);
  // A negative time means that no fixed time is set.
  EXPECT_EQ(o.fixedTextTime, -1);
  // The point given to the constructor ends up as the position of the object's transform.
  const ANPoint pos = o.GetTransform()->GetPosition()->track.value;
  EXPECT_EQ(pos.x, 0.25);
  EXPECT_EQ(pos.y, -0.5);
  // Text colour black, outline green, outline width 0 .. 10,000 shown x 100.
  const ANColor fill = o.GetTextColor()->track.value;
  const ANColor outline = o.GetTextStrokeColor()->track.value;
  EXPECT_EQ(fill.ToColorRef(), 0u);
  EXPECT_EQ(outline.ToColorRef(), 0x008000u);
  EXPECT_EQ(o.GetStrokeWidth()->maximum, 10000);
  EXPECT_EQ(o.GetText()->id, 9);
  EXPECT_EQ(o.GetText()->type, AN_TYPE_PROPERTY_TEXT);
}

TEST(ANObjectText, NameFollowsTheFirstLineUntilTheUserNamesIt) {
  // Longer than a name can be: the expected result is 259 characters, which with the closing null
  // fill 260.
  const std::wstring longLine(300, L'x');
  struct Case {
    const wchar_t* text;
    const wchar_t* userName;  // given through SetName first, or null
    std::wstring expected;
  } cases[] = {
      {L"Hello", nullptr, L"Hello"},
      {L"  Hello world \t\r\nsecond line", nullptr, L"Hello world"},
      {L"First\nSecond", nullptr, L"First"},
      {L"   \r\nSecond", nullptr, L"Text"},
      {L"", nullptr, L"Text"},
      {longLine.c_str(), nullptr, std::wstring(259, L'x')},
      {L"Hello", L"Mine", L"Mine"},
      {L"", L"Mine", L"Mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
    ANObjectText o(L"Start", ANPoint{0, 0});
    if (c.userName) {
      o.SetName(c.userName);
      // SetName raises this flag, and UpdateNameFromText then leaves the name alone.
      EXPECT_EQ(o.nameFixed, 1);
    }
    SetPlainText(&o, c.text);
    o.UpdateNameFromText();
    EXPECT_EQ(std::wstring(o.name), c.expected);
  }
}

TEST(ANObjectText, NameFollowsTheTextAtTheTimeAsked) {
  ANObjectText o(L"Text", ANPoint{0, 0});
  AddTextKey(&o, 0, "Early");
  AddTextKey(&o, 1000, "Late");
  // Time 2000 lies after the last key at 1000, whose text therefore applies.
  o.UpdateNameFromText(2000);
  EXPECT_STREQ(o.name, L"Late");
  o.UpdateNameFromText(0);
  EXPECT_STREQ(o.name, L"Early");
}

TEST(ANObjectText, BoundsWidenByThePositiveOutlineWidthAndScaleToObjectUnits) {
  struct Case {
    LRectD outline;
    double width;
    // The outline is widened on each side by the full width, then divided by 100. For {-50, 10,
    // 50, 30} and width 10 this gives -60, 0, 60, 40 and so -0.6, 0, 0.6, 0.4. A negative width
    // counts as 0.
    LRectD expected;
  } cases[] = {
      {{0, 0, 200, 100}, 0, {0, 0, 2, 1}},
      {{0, 0, 200, 100}, 5, {-0.05, -0.05, 2.05, 1.05}},
      {{0, 0, 200, 100}, -3, {0, 0, 2, 1}},
      {{-50, 10, 50, 30}, 10, {-0.6, 0, 0.6, 0.4}},
      {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width);
    const LRectD r = ScaleTextBounds(c.outline, c.width);
    EXPECT_NEAR(r.left, c.expected.left, 1e-12);
    EXPECT_NEAR(r.top, c.expected.top, 1e-12);
    EXPECT_NEAR(r.right, c.expected.right, 1e-12);
    EXPECT_NEAR(r.bottom, c.expected.bottom, 1e-12);
  }
}

TEST(ANObjectText, WithoutTheTextLayoutThereIsNoOutlineAndTheBoundsAreEmpty) {
  // The previous builder is kept for the end of the test. The checks in between are EXPECTs, which
  // carry on after a failure, so the builder is put back in that case too.
  const ANTextOutlineBuilder installed = SetTextOutlineBuilder(nullptr);
  ANObjectText o(L"Text", ANPoint{0, 0});
  SetPlainText(&o, L"Hello");
  // Outline widths above 0 would widen real bounds. With no outline there is nothing to widen, and
  // the bounds must stay empty rather than become a frame around the origin.
  o.GetStrokeWidth()->AddKey(0, 2);
  o.GetStrokeWidth()->AddKey(500, 8);
  EXPECT_EQ(o.GetOutlinePathAt(0), nullptr);
  EXPECT_EQ(o.GetOutlinePathAt(0), nullptr);  // the cached answer
  const LRectD at = o.GetBoundsAt(250);
  const LRectD all = o.GetBounds();
  for (const LRectD& r : {at, all}) {
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
  }
  SetTextOutlineBuilder(installed);
}

// A key that wrongly matches would leave an old outline on screen, so each row changes a single
// input and expects a mismatch.
TEST(ANObjectText, OutlineKeyChangesWithEveryInputOfTheLayout) {
  ANTextOutlineKey base;
  base.time = 1000;
  RichTextFromUtf8("Hi", &base.text);
  base.animationKind = 3;
  base.values[0] = 0.5;
  base.values[1] = 2;
  base.values[2] = 1.5;
  // Near 1000 neighbouring doubles lie about 1.1e-13 apart. Adding 1e-17 therefore leaves the time
  // as it was, while adding 1e-9 gives another value.
  struct Case {
    const char* change;
    void (*apply)(ANTextOutlineKey*);
    bool matches;
  } cases[] = {
      {"nothing", [](ANTextOutlineKey*) {}, true},
      {"time within 2^-52", [](ANTextOutlineKey* k) { k->time += 1e-17; }, true},
      {"time", [](ANTextOutlineKey* k) { k->time += 1e-9; }, false},
      {"text", [](ANTextOutlineKey* k) { RichTextFromUtf8("Ho", &k->text); }, false},
      {"text style", [](ANTextOutlineKey* k) { k->text.AddChange(3, 1); }, false},
      {"kind", [](ANTextOutlineKey* k) { k->animationKind = 2; }, false},
      {"value 1", [](ANTextOutlineKey* k) { k->values[0] = 0.25; }, false},
      {"value 2", [](ANTextOutlineKey* k) { k->values[1] = 3; }, false},
      {"value 3", [](ANTextOutlineKey* k) { k->values[2] = 2; }, false},
      {"font face", [](ANTextOutlineKey* k) { wcscpy(k->font.face, L"Tahoma"); }, false},
      {"font size", [](ANTextOutlineKey* k) { k->font.size = 21; }, false},
      {"font style", [](ANTextOutlineKey* k) { k->font.style = AN_TEXT_STYLE_UNDERLINE; }, false},
      {"alignment", [](ANTextOutlineKey* k) { k->alignment = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The copy is made field by field. Font and alignment need no copying, as both keys still have
    // their defaults there.
    ANTextOutlineKey other;
    other.time = base.time;
    ASSERT_TRUE(other.text.Assign(base.text));
    other.animationKind = base.animationKind;
    for (int i = 0; i < 3; ++i) other.values[i] = base.values[i];
    c.apply(&other);
    EXPECT_EQ(base.Matches(other), c.matches);
  }
  // A fresh key (kind -1) never matches a real one, so the first outline is built.
  EXPECT_FALSE(ANTextOutlineKey().Matches(base));
}

TEST(ANObjectText, OutlineKeyReadsTheKindsValuesAtTheOutlineTime) {
  struct Case {
    int32_t kind;
    uint8_t editing;
    double fixedTime;
    double asked;
    double time;       // the time the outline is built for
    // A slot the kind does not use holds -1000. Spacing gives one value between minimum and
    // maximum: at 500 ms the amount is 0.5, so 10 + 0.5 * (30 - 10) = 20, and at 1000 ms it is 30.
    // Wave passes the amount and its two sizes separately.
    double values[3];  // at that time
  } cases[] = {
      // Amount 125 runs 0 -> 1 over 0..1000 ms; 126 = 4, 127 = 2, 128 = 10, 129 = 30.
      {AN_TEXT_ANIMATION_NONE, 0, -1, 500, 500, {-1000, -1000, -1000}},
      {AN_TEXT_ANIMATION_SPACING, 0, -1, 500, 500, {20, -1000, -1000}},
      {AN_TEXT_ANIMATION_SPACING, 0, -1, 1000, 1000, {30, -1000, -1000}},
      {AN_TEXT_ANIMATION_TYPEWRITER, 0, -1, 250, 250, {0.25, -1000, -1000}},
      {AN_TEXT_ANIMATION_WAVE, 0, -1, 750, 750, {0.75, 4, 2}},
      // While editing, a fixed time that is not negative replaces the time asked.
      {AN_TEXT_ANIMATION_TYPEWRITER, 1, 100, 900, 100, {0.1, -1000, -1000}},
      {AN_TEXT_ANIMATION_TYPEWRITER, 1, -1, 900, 900, {0.9, -1000, -1000}},
      {AN_TEXT_ANIMATION_TYPEWRITER, 0, 100, 900, 900, {0.9, -1000, -1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " asked " << c.asked);
    ANObjectText o(L"Text", ANPoint{0, 0});
    o.animationKind = c.kind;
    o.editing = c.editing;
    // The fixed time takes effect only together with the editing flag: the last row sets 100
    // without editing and still gets the 900 asked for.
    o.fixedTextTime = c.fixedTime;
    o.GetTextAnimation()->AddKey(0, 0);
    o.GetTextAnimation()->AddKey(1000, 1);
    // These four have no keys, so they are the same at any time and only the amount moves.
    o.GetWaveWidth()->track.value = 4;
    o.GetWaveHeight()->track.value = 2;
    o.GetMinimumSpacing()->track.value = 10;
    o.GetMaximumSpacing()->track.value = 30;
    ANTextOutlineKey key;
    ASSERT_TRUE(o.GetOutlineKeyAt(c.asked, &key));
    EXPECT_EQ(key.time, c.time);
    EXPECT_EQ(key.animationKind, c.kind);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(key.values[i], c.values[i], 1e-9) << "value " << i;
  }
}

TEST(ANObjectText, AnimatedByTheTextsOwnPropertiesListed) {
  // One key on one property is enough. Of the text animation's values, 125 counts while the rows
  // for 126 and 128 do not, and neither does the volume, id 8.
  struct Case {
    int32_t id;
    bool animated;
  } cases[] = {{0, false}, {9, true},   {11, true},  {87, true},  {125, true},
               {12, true}, {13, true},  {126, false}, {128, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key on " << c.id);
    ANObjectText o(L"Text", ANPoint{0, 0});
    switch (c.id) {
      case 0: break;
      case 9: o.GetText()->AddKey(100, LRichText()); break;
      case 11: o.GetTextColor()->AddKey(100, ANColor{1, 0, 0}); break;
      case 12: o.GetTextStrokeColor()->AddKey(100, ANColor{1, 0, 0}); break;
      case 87: o.GetFillGradient()->AddKey(100, ANGradient()); break;
      case 8: o.GetVolume()->AddKey(100, -3); break;
      case 13: o.GetStrokeWidth()->AddKey(100, 1); break;
      // Ids 125, 126 and 128 arrive here and are looked up by number.
      default: o.GetTextAnimationValue(c.id)->AddKey(100, 1); break;
    }
    EXPECT_EQ(o.IsAnimated(), c.animated);
  }
}

TEST(ANObjectText, CollectsTheKeysOfTheKindsProperties) {
  // The kind decides which animation values are listed, even though all of them have keys here:
  // spacing adds 125, 128 and 129, typewriter 125 alone, wave 125 to 127.
  struct Case {
    int32_t kind;
    std::set<int32_t> ids;
  } cases[] = {
      {AN_TEXT_ANIMATION_NONE, {9, 11, 12, 13}},
      {AN_TEXT_ANIMATION_SPACING, {9, 11, 12, 13, 125, 128, 129}},
      {AN_TEXT_ANIMATION_TYPEWRITER, {9, 11, 12, 13, 125}},
      {AN_TEXT_ANIMATION_WAVE, {9, 11, 12, 13, 125, 126, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    ANObjectText o(L"Text", ANPoint{0, 0});
    o.animationKind = c.kind;
    o.GetText()->AddKey(100, LRichText());
    o.GetTextColor()->AddKey(100, ANColor{1, 0, 0});
    o.GetTextStrokeColor()->AddKey(100, ANColor{1, 0, 0});
    o.GetStrokeWidth()->AddKey(100, 1);
    // The gradient gets a key too, but its id 87 is in none of the expected sets.
    o.GetFillGradient()->AddKey(100, ANGradient());
    for (int32_t id = 125; id <= 129; ++id) o.GetTextAnimationValue(id)->AddKey(100, 1);
    ANKeyRef* list = nullptr;
    o.CollectKeys(&list);
    // A set ignores order and repeats, so the test fixes which properties are listed, not how the
    // list is arranged.
    std::set<int32_t> seen;
    for (ANKeyRef* r = list; r; r = r->next) seen.insert(r->owner->id);
    // The list belongs to the caller and is freed before the comparison.
    ANKeyRef::DeleteList(&list);
    EXPECT_EQ(seen, c.ids);
  }
}

TEST(ANObjectText, CloneCopiesTextAndSettingsButNotTheEditingState) {
  ANObjectText o(L"Text", ANPoint{0, 0});
  AddTextKey(&o, 0, "One");
  AddTextKey(&o, 500, "Two");
  o.SetName(L"Title");
  o.fillKind = 1;
  wcscpy(o.font.face, L"Tahoma");
  o.font.size = 33;
  o.font.style = AN_TEXT_STYLE_UNDERLINE;
  o.paragraph.alignment = 2;
  o.paragraph.values[0] = 7;
  o.paragraph.flag = 0;
  o.animationKind = AN_TEXT_ANIMATION_WAVE;
  o.editing = 1;
  o.fixedTextTime = 250;
  // Asks for an outline first, so the object being cloned has already been through its outline
  // cache.
  o.GetOutlinePathAt(0);

  ANNode* node = ANNode::Clone(&o);
  ASSERT_NE(node, nullptr);
  // The cast below is valid only for this type, so a mismatch has to end the test here.
  ASSERT_EQ(node->type, AN_TYPE_OBJECT_TEXT);
  ANObjectText* c = static_cast<ANObjectText*>(node);
  // A clone is an object of its own and needs its own id.
  EXPECT_NE(c->objectId, o.objectId);
  EXPECT_STREQ(c->name, L"Title");
  EXPECT_EQ(c->nameFixed, 1);
  EXPECT_EQ(c->fillKind, 1);
  EXPECT_STREQ(c->font.face, L"Tahoma");
  EXPECT_EQ(c->font.size, 33.0f);
  EXPECT_EQ(c->font.style, AN_TEXT_STYLE_UNDERLINE);
  EXPECT_EQ(c->paragraph.alignment, 2);
  EXPECT_EQ(c->paragraph.values[0], 7);
  EXPECT_EQ(c->paragraph.flag, 0);
  EXPECT_EQ(c->animationKind, AN_TEXT_ANIMATION_WAVE);
  // Editing belongs to the original alone: the copy starts with the defaults, not with 1 and 250.
  EXPECT_EQ(c->editing, 0);
  EXPECT_EQ(c->fixedTextTime, -1);
  // The text property travels with its keys.
  ANPropertyNode* text = ANPropertyNode::FindById(c, 9);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->type, AN_TYPE_PROPERTY_TEXT);
  EXPECT_STREQ(static_cast<ANPropertyText*>(text)->ValueAt(0).GetText(), L"One");
  // 600 lies past the last key at 500, so the last key's text holds.
  EXPECT_STREQ(static_cast<ANPropertyText*>(text)->ValueAt(600).GetText(), L"Two");
  // The copy must own a separate property, or editing one text would change the other.
  EXPECT_NE(text, o.GetText());
  // The copy's name still follows nothing: the user had named the original.
  c->UpdateNameFromText(600);
  EXPECT_STREQ(c->name, L"Title");
  delete c;
}

}  // namespace

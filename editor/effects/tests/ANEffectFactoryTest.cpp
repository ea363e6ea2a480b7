/*
 * Checks the conversion between effect settings and the nodes a project stores, along with the
 * list operations and loaders built on those nodes. CreateEffectNode turns settings into a node
 * with one child per stored value; CreateEffectSettingsFromNode and CopyEffectNodeIntoSettings go
 * the other way, and Equals compares the ends. Two tables hold the expected ids, child order and
 * parameter places, so a change to the stored layout has to be matched there. The later tests
 * build older chunk forms in memory, load them into an object, damage them, and finally save and
 * reload a whole project. Tests that load chunks or a project call InstallEffectsServices first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectFactory.h"
#include "effects/ANEffectSettings.h"
#include "effects/ANEffectsServices.h"
#include "gen/LSdf.h"
#include "gen/LStream.h"
#include "model/ANLegacy.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

using Settings = std::unique_ptr<ANParamNode>;
using Node = std::unique_ptr<ANEffect>;

// Ids of an effect type whose node stores a single number: the catalogue id, the id of the node
// and the id of its child.
struct FactoryLayout {
  int32_t effectId, nodeId, childId;
};
// Both the conversion test and the project save test walk this table, the second one also relying
// on its order.
const FactoryLayout kLayouts[] = {{1, 21, 22},  {2, 23, 24},  {3, 25, 26},  {7, 27, 28},  {8, 29, 30},   {15, 37, 38},
                                  {16, 39, 40}, {24, 41, 42}, {25, 43, 44}, {26, 45, 46}, {1009, 80, 81}};

const ANPropertyNumber* Child(const ANEffect* node, int32_t id) {
  ANPropertyNode* p = ANPropertyNode::FindById(const_cast<ANEffect*>(node), id);
  // The type is tested before the cast, so a child of another kind gives null just like a missing
  // one.
  return p && p->type == AN_TYPE_PROPERTY_NUMBER ? static_cast<ANPropertyNumber*>(p) : nullptr;
}

// Settings with keys, user data and a value away from the default.
Settings Animated(int32_t id) {
  // The id has to belong to a one-parameter effect, because the result is cast to ANEffectParam
  // without a check.
  Settings s(CreateEffectSettings(id));
  ANEffectParam* p = static_cast<ANEffectParam*>(s.get());
  p->track.userdata = 9;
  p->track.AddKey(0, p->minimum);
  // The handle time is negative, an offset to before the key at 1000. It gives the conversion a
  // field to preserve besides time and value.
  p->track.AddKey(1000, p->maximum)->prevHandleTime = -100;
  return s;
}

TEST(ANEffectNodes, OneParameterEffectsConvertBothWays) {
  for (const FactoryLayout& l : kLayouts) {
    // Null settings ask for a node with its starting values: enabled, not selected and with its
    // one child in place.
    Node fresh(CreateEffectNode(nullptr, l.effectId));
    ASSERT_NE(fresh, nullptr) << l.effectId;
    EXPECT_EQ(fresh->id, l.nodeId);
    EXPECT_EQ(fresh->effectId, l.effectId);
    EXPECT_EQ(fresh->enabled, 1);
    EXPECT_EQ(fresh->selected, 0);
    EXPECT_EQ(fresh->ChildCount(), 1);
    const ANPropertyNumber* child = Child(fresh.get(), l.childId);
    ASSERT_NE(child, nullptr) << l.effectId;
    EXPECT_EQ(child->flag, 1);
    EXPECT_EQ(child->factor, 1);

    Settings settings = Animated(l.effectId);
    Node node(CreateEffectNode(settings.get(), l.effectId));
    ASSERT_NE(node, nullptr);
    Settings back(CreateEffectSettingsFromNode(node.get()));
    ASSERT_NE(back, nullptr) << l.effectId;
    EXPECT_EQ(back->kind, l.effectId);
    EXPECT_TRUE(back->Equals(settings.get())) << l.effectId;
    // User data and handle times are checked apart from Equals, so losing them would be noticed
    // even if the comparison ignored them.
    EXPECT_EQ(back->GetUserData(), 9u);
    EXPECT_DOUBLE_EQ(static_cast<ANEffectParam*>(back.get())->track.keys->next->prevHandleTime, -100);
    EXPECT_TRUE(EffectNodeHasKeys(node.get()));
    EXPECT_FALSE(EffectNodeHasKeys(fresh.get()));
  }
}

TEST(ANEffectNodes, StoredChildKeepsTheSettingsValue) {
  struct Case {
    int32_t id, childId;
    double value;
    // The child's range can be wider than that of the settings. Id 16 allows -50..50 in its
    // settings but -100..100 in the node, and the value is copied without scaling: 30 stays 30 and
    // does not become 60.
    double childValue, childMinimum, childMaximum;
  } cases[] = {
      {16, 40, 30, 30, -100, 100},
      {16, 40, -45, -45, -100, 100},
      {24, 42, -60, -60, -100, 100},
      {15, 38, 42, 42, 0, 100},
  };
  for (const Case& c : cases) {
    Settings s(CreateEffectSettings(c.id));
    static_cast<ANEffectParam*>(s.get())->track.value = c.value;
    Node node(CreateEffectNode(s.get(), c.id));
    const ANPropertyNumber* child = Child(node.get(), c.childId);
    ASSERT_NE(child, nullptr) << c.id;
    EXPECT_EQ(child->track.value, c.childValue) << c.id;
    EXPECT_EQ(child->minimum, c.childMinimum) << c.id;
    EXPECT_EQ(child->maximum, c.childMaximum) << c.id;
  }
  // A new Blur / Sharpen without settings starts at 10.
  Node blur(CreateEffectNode(nullptr, 16));
  // The node has its own starting value here; settings created for id 16 start at 12.5.
  EXPECT_EQ(Child(blur.get(), 40)->track.value, 10);
}

TEST(ANEffectNodes, SettingsOfAnotherTypeAndIncompleteNodes) {
  Settings sepia(CreateEffectSettings(2));
  static_cast<ANEffectParam*>(sepia.get())->track.value = 3;
  // Settings of another type are not an error. Their value 3 is ignored, and the node starts at
  // 25, the default of id 24.
  Node saturation(CreateEffectNode(sepia.get(), 24));
  ASSERT_NE(saturation, nullptr);
  EXPECT_EQ(saturation->id, 41);
  EXPECT_EQ(Child(saturation.get(), 42)->track.value, 25);
  // The same holds for settings with several parameters: the node keeps the single child of its
  // own type.
  Settings adjust(CreateEffectSettings(6));
  Node fromAdjust(CreateEffectNode(adjust.get(), 24));
  ASSERT_NE(fromAdjust, nullptr);
  EXPECT_EQ(fromAdjust->id, 41);
  EXPECT_EQ(fromAdjust->ChildCount(), 1);
  EXPECT_EQ(Child(fromAdjust.get(), 42)->track.value, 25);

  // A type may have settings and yet no node: id 9 is built by the catalogue but gives null here,
  // like ids that have neither.
  for (int32_t id : {13, 20, 0, 4, 9, 5000}) EXPECT_EQ(CreateEffectNode(nullptr, id), nullptr) << id;

  // Equalizer and Surround Sound nodes store nothing and give no settings.
  for (const FactoryLayout& l : {FactoryLayout{1010, 117, 0}, FactoryLayout{1013, 122, 0}}) {
    Node n(CreateEffectNode(nullptr, l.effectId));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->id, l.nodeId);
    EXPECT_EQ(n->children, nullptr);
    // The catalogue can create settings for both ids, so the null comes from the node and not from
    // an unknown type.
    EXPECT_EQ(CreateEffectSettingsFromNode(n.get()), nullptr);
  }
  // A node whose stored child is missing or of another kind gives nothing.
  ANEffect missing(21);
  missing.effectId = 1;
  // The node's only child has id 99, where effect 1 looks for 22.
  AddNumberParam(&missing, 99, 5, 0);
  EXPECT_EQ(CreateEffectSettingsFromNode(&missing), nullptr);
  ANEffect wrongKind(21);
  wrongKind.effectId = 1;
  // Here the id 22 is right but the child is a parameter node instead of a number, which has to be
  // refused as well.
  ANPropertyNode::AppendChild(new ANPropertyParam(22, 4, 0), &wrongKind.children);
  EXPECT_EQ(CreateEffectSettingsFromNode(&wrongKind), nullptr);
}

// Settings of a type whose class another part of the editor builds: number
// parameters 0..255 starting at 50, in the type's parameter order.
class StandInSettings : public ANEffectSettings {
 public:
  StandInSettings(int32_t id, int count) : ANEffectSettings(id) {
    // Each parameter carries the id of the whole settings as its kind.
    for (int i = 0; i < count; ++i) params.emplace_back(new ANEffectParam(0, 50, 0, 255, id));
  }
  int GetParamCount() const override { return static_cast<int>(params.size()); }
  ANParamNode* GetParam(int index) override {
    // A place outside the list gives null, which is how a conversion learns that the settings are
    // too short for the type.
    return index >= 0 && index < GetParamCount() ? params[index].get() : nullptr;
  }
  int32_t* GetStoredInteger(int index) override { return index >= 0 && index < 3 ? &stored[index] : nullptr; }

  std::vector<std::unique_ptr<ANEffectParam>> params;
  // The start values differ from the 41 and up that Distinguish writes, so an integer that was not
  // copied back keeps a telltale value.
  int32_t stored[3] = {1, 2, 3};
};

// The type's own settings, or a stand-in when they are not built here.
Settings MakeSettings(int32_t id, int count) {
  Settings s(CreateEffectSettings(id));
  if (!s) s.reset(new StandInSettings(id, count));
  return s;
}

// Null means that the place is empty or holds something other than a number, such as a switch.
ANEffectParam* FactoryParamAt(ANParamNode* s, int index) { return dynamic_cast<ANEffectParam*>(s->GetParam(index)); }

// A stored child: 'n' number, 'c' colour, 'i' integer; places in the
// settings' parameter order (for 'i' the stored-integer place).
struct WantChild {
  int32_t id;
  char kind;
  // Numbers and integers use the first place only. A colour uses three, in the order red, green,
  // blue.
  int params[3];
};
struct WantRow {
  int32_t effectId, nodeId;
  // The flag expected on the row's number and colour children; integer children are not checked
  // for it.
  uint8_t flag;
  std::vector<WantChild> children;
};

// The children stand in the order the node must create them, which is not always parameter order:
// for effect 83 the second number child, 105, takes parameter 7. The single child of effect 12
// takes parameter 1 and leaves parameter 0 unstored.
const WantRow kRows[] = {
    {1, 21, 1, {{22, 'n', {0}}}},
    {2, 23, 1, {{24, 'n', {0}}}},
    {3, 25, 1, {{26, 'n', {0}}}},
    {5, 31, 1, {{32, 'n', {0}}}},
    {6, 33, 1, {{34, 'n', {0}}, {35, 'n', {1}}, {36, 'n', {2}}}},
    {7, 27, 1, {{28, 'n', {0}}}},
    {8, 29, 1, {{30, 'n', {0}}}},
    {12, 151, 1, {{152, 'n', {1}}}},
    {15, 37, 1, {{38, 'n', {0}}}},
    {16, 39, 1, {{40, 'n', {0}}}},
    {24, 41, 1, {{42, 'n', {0}}}},
    {25, 43, 1, {{44, 'n', {0}}}},
    {26, 45, 1, {{46, 'n', {0}}}},
    {31, 106, 0, {{107, 'n', {0}}, {108, 'n', {1}}, {109, 'n', {6}}, {110, 'c', {2, 3, 4}}}},
    {32, 47, 1, {{48, 'c', {0, 1, 2}}, {49, 'n', {3}}}},
    {37, 50, 1, {{51, 'c', {0, 1, 2}}, {52, 'c', {3, 4, 5}}}},
    {1001, 56, 1, {{57, 'n', {0}}}},
    {1002, 58, 0, {{59, 'n', {0}}, {60, 'n', {1}}, {61, 'n', {2}}, {62, 'n', {3}}}},
    {1003, 63, 0, {{64, 'n', {0}}, {65, 'n', {1}}, {66, 'n', {2}}}},
    {1004, 67, 0, {{68, 'n', {0}}, {69, 'n', {1}}}},
    {1005, 70, 0, {{71, 'n', {0}}, {72, 'n', {1}}}},
    {1006, 73, 0, {{74, 'n', {0}}, {75, 'n', {1}}, {76, 'n', {2}}, {77, 'n', {3}}}},
    {1007, 78, 0, {{79, 'n', {0}}}},
    {1008, 82, 0, {{83, 'n', {0}}, {84, 'n', {1}}, {85, 'n', {2}}, {86, 'n', {3}}}},
    {1009, 80, 1, {{81, 'n', {0}}}},
    {82, 89, 1, {{111, 'i', {0}}, {112, 'i', {1}}, {90, 'n', {3}}, {91, 'n', {4}}, {93, 'n', {5}}, {94, 'n', {6}},
                 {92, 'c', {0, 1, 2}}}},
    {83, 99, 1, {{115, 'i', {0}}, {116, 'i', {1}}, {160, 'n', {1}}, {105, 'n', {7}}, {161, 'n', {2}}, {100, 'n', {4}},
                 {101, 'n', {5}}, {102, 'n', {0}}, {103, 'n', {3}}, {104, 'n', {6}}}},
    {84, 95, 1, {{113, 'i', {0}}, {114, 'i', {1}}, {158, 'n', {0}}, {96, 'n', {2}}, {159, 'n', {1}}, {97, 'n', {3}},
                 {98, 'n', {4}}}},
    {92, 163, 1, {{164, 'i', {0}}, {165, 'i', {1}}, {169, 'n', {9}}, {166, 'n', {3}}, {167, 'n', {4}},
                  {170, 'n', {5}}, {171, 'n', {6}}, {172, 'n', {7}}, {173, 'n', {8}}, {168, 'c', {0, 1, 2}}}},
    {93, 130, 1, {{137, 'i', {0}}, {138, 'i', {1}}, {162, 'i', {2}}, {135, 'n', {3}}, {136, 'n', {4}},
                  {132, 'n', {6}}, {133, 'n', {7}}, {131, 'n', {5}}, {134, 'c', {0, 1, 2}}}},
    {98, 153, 1, {{154, 'i', {0}}, {155, 'i', {1}}, {156, 'n', {3}}, {157, 'c', {0, 1, 2}}}},
    {114, 175, 1, {{176, 'i', {0}}, {177, 'i', {1}}, {178, 'n', {3}}, {179, 'n', {5}}, {180, 'n', {6}},
                   {181, 'n', {7}}, {182, 'n', {8}}, {183, 'n', {9}}, {184, 'c', {0, 1, 2}}}},
    {115, 140, 1, {{149, 'i', {0}}, {150, 'i', {1}}, {141, 'n', {0}}, {148, 'n', {1}}, {143, 'n', {3}},
                   {144, 'n', {4}}, {142, 'n', {2}}, {145, 'n', {5}}, {146, 'n', {6}}}},
    // Low Pass, Noise Removal and Normalize share one node id.
    {1011, 118, 0, {{119, 'n', {0}}}},
    {1012, 118, 0, {{121, 'n', {0}}}},
    {1014, 118, 0, {{124, 'n', {0}}}},
    {40, 53, 1, {{54, 'n', {0}}, {55, 'n', {1}}}},
};

// Gives the highest parameter place in use plus one, so gaps count too: effect 12 needs 2
// parameters for its one child, and effect 31 needs 7 because of place 6. Integer places index a
// separate list and are left out.
int ParamsNeeded(const WantRow& row) {
  int n = 0;
  for (const WantChild& c : row.children)
    if (c.kind != 'i')
      for (int i = 0; i < (c.kind == 'c' ? 3 : 1); ++i) n = std::max(n, c.params[i] + 1);
  return n;
}

// Gives every stored parameter its own value inside its range (foreground
// above background for the keyer), keys on the number children.
void Distinguish(ANParamNode* s, const WantRow& row) {
  // One counter runs over all children of the row, so no two get the same number or fraction and a
  // mixed-up mapping shows. Effect 6 gets the fractions 0.25, 0.35 and 0.45. For effect 82 the
  // integers become 41 and 42, and the first number then gets 0.45.
  int k = 0;
  for (const WantChild& c : row.children) {
    if (c.kind == 'i') {
      int32_t* field = dynamic_cast<ANEffectSettings*>(s)->GetStoredInteger(c.params[0]);
      // A failed ASSERT returns from this helper alone, which is why it is void; the calling test
      // carries on.
      ASSERT_NE(field, nullptr) << row.effectId << " " << c.id;
      *field = 40 + ++k;
      continue;
    }
    for (int i = 0; i < (c.kind == 'c' ? 3 : 1); ++i) {
      ANEffectParam* p = FactoryParamAt(s, c.params[i]);
      ASSERT_NE(p, nullptr) << row.effectId << " " << c.id;
      p->track.value = p->minimum + (p->maximum - p->minimum) * (0.15 + 0.1 * ++k);
      // Colour children stay constant here. Keys on colours are checked in
      // ChildrenWithTheirOwnRules, where the channels share key times.
      if (c.kind == 'n') {
        p->track.userdata = 7;
        p->track.AddKey(0, p->minimum);
        p->track.AddKey(1000, p->track.value);
      }
    }
  }
}

TEST(ANEffectNodes, EveryRowConvertsBothWays) {
  InstallEffectsServices();
  for (const WantRow& row : kRows) {
    SCOPED_TRACE(row.effectId);
    Settings settings = MakeSettings(row.effectId, ParamsNeeded(row));
    Distinguish(settings.get(), row);
    Node node(CreateEffectNode(settings.get(), row.effectId));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, row.nodeId);
    EXPECT_EQ(node->effectId, row.effectId);
    ASSERT_EQ(node->ChildCount(), static_cast<int>(row.children.size()));
    // The nodes are walked in step with the expected children. The count was asserted equal just
    // before, so the pointer is not null inside the loop.
    const ANNode* made = node->children;
    for (const WantChild& c : row.children) {
      const ANPropertyNode* child = static_cast<const ANPropertyNode*>(made);
      made = made->next;
      ASSERT_EQ(child->id, c.id);  // in table order
      if (c.kind == 'i') {
        // The type is asserted before each cast below, since the cast itself checks nothing.
        ASSERT_EQ(child->type, AN_TYPE_PROPERTY_PARAM);
        EXPECT_EQ(static_cast<const ANPropertyParam*>(child)->track.value,
                  *dynamic_cast<ANEffectSettings*>(settings.get())->GetStoredInteger(c.params[0]));
      } else if (c.kind == 'n') {
        ASSERT_EQ(child->type, AN_TYPE_PROPERTY_NUMBER);
        const ANPropertyNumber* n = static_cast<const ANPropertyNumber*>(child);
        const ANEffectParam* p = FactoryParamAt(settings.get(), c.params[0]);
        EXPECT_EQ(n->flag, row.flag);
        EXPECT_EQ(n->track.value, p->track.value);
        // The two keys are the ones Distinguish added to each number child.
        EXPECT_EQ(n->track.KeyCount(), 2);
        EXPECT_EQ(n->track.userdata, 7u);
      } else {
        ASSERT_EQ(child->type, AN_TYPE_PROPERTY_COLOR);
        const ANPropertyColor* col = static_cast<const ANPropertyColor*>(child);
        EXPECT_EQ(col->flag, row.flag);
        const double channel[3] = {col->track.value.red, col->track.value.green, col->track.value.blue};
        for (int i = 0; i < 3; ++i) {
          const ANEffectParam* p = FactoryParamAt(settings.get(), c.params[i]);
          // A node stores a colour channel as a fraction of the parameter's maximum: with a
          // maximum of 255, a parameter of 51 becomes 0.2.
          EXPECT_DOUBLE_EQ(channel[i], p->track.value / p->maximum) << c.id << " channel " << i;
        }
      }
    }
    // The target starts with defaults, so any match with the original has to come from the node.
    Settings back = MakeSettings(row.effectId, ParamsNeeded(row));
    ASSERT_TRUE(CopyEffectNodeIntoSettings(node.get(), back.get()));
    EXPECT_TRUE(back->Equals(settings.get()));
    if (Settings(CreateEffectSettings(row.effectId))) {
      Settings made(CreateEffectSettingsFromNode(node.get()));
      ASSERT_NE(made, nullptr);
      EXPECT_TRUE(made->Equals(settings.get()));
      Node fresh(CreateEffectNode(nullptr, row.effectId));
      ASSERT_NE(fresh, nullptr);
      EXPECT_EQ(fresh->ChildCount(), static_cast<int>(row.children.size()));
    }
  }
}

TEST(ANEffectNodes, IncompleteSoundNodesGiveNoSettings) {
  InstallEffectsServices();
  // A Chorus node lacking its third child is skipped when sounds are mixed.
  Node chorus(CreateEffectNode(nullptr, 1002));
  ASSERT_NE(chorus, nullptr);
  // Walking by the address of the link lets the child be taken out the same way whether it comes
  // first or later.
  ANNode** link = &chorus->children;
  while (*link && static_cast<ANPropertyNode*>(*link)->id != 61) link = &(*link)->next;
  ASSERT_NE(*link, nullptr);
  ANNode* third = *link;
  *link = third->next;
  // The child is deleted after it has been unlinked, so the node no longer reaches it.
  delete third;
  EXPECT_EQ(CreateEffectSettingsFromNode(chorus.get()), nullptr);
  ANEffectList list;
  // The release hands the node over to the list; keeping it in the unique_ptr too would give it
  // two owners.
  ANPropertyNode::AppendChild(chorus.release(), &list.children);
  ANPropertyNode::AppendChild(CreateEffectNode(nullptr, 1005), &list.children);
  ANParamNode* chain = nullptr;
  BuildAudioEffectChain(&chain, &list);
  ASSERT_NE(chain, nullptr);
  // The incomplete node is passed over without ending the walk, so the complete one behind it
  // still reaches the chain.
  EXPECT_EQ(chain->kind, 1005);
  EXPECT_EQ(chain->next, nullptr);
  // The chain belongs to the caller and is separate from the nodes in the list.
  DeleteEffectChain(chain);
}

TEST(ANEffectNodes, ChildrenWithTheirOwnRules) {
  // Tiles' count child keeps the settings' value in its own range 0..100.
  Settings tiles = MakeSettings(40, 2);
  FactoryParamAt(tiles.get(), 0)->track.value = 30;
  Node tilesNode(CreateEffectNode(tiles.get(), 40));
  ASSERT_NE(tilesNode, nullptr);
  EXPECT_EQ(Child(tilesNode.get(), 54)->track.value, 30);
  EXPECT_EQ(Child(tilesNode.get(), 54)->minimum, 0);
  EXPECT_EQ(Child(tilesNode.get(), 54)->maximum, 100);

  // The colour child carries the settings' own colour, not the class default.
  Settings tint = MakeSettings(32, 4);
  FactoryParamAt(tint.get(), 0)->track.value = 200;
  Node tintNode(CreateEffectNode(tint.get(), 32));
  ASSERT_NE(tintNode, nullptr);
  const ANPropertyColor* colour =
      static_cast<const ANPropertyColor*>(ANPropertyNode::FindById(tintNode.get(), 48));
  EXPECT_DOUBLE_EQ(colour->track.value.red, 200.0 / FactoryParamAt(tint.get(), 0)->maximum);

  // The keyer's background threshold drops below a lower foreground one, in
  // the node and again when the node is read back.
  Settings keyer = MakeSettings(31, 7);
  // Parameter 0 is the background threshold and parameter 1 the foreground one, so 9 above 5 is
  // the order that has to be corrected.
  FactoryParamAt(keyer.get(), 0)->track.value = 9;
  FactoryParamAt(keyer.get(), 1)->track.value = 5;
  Node keyerNode(CreateEffectNode(keyer.get(), 31));
  ASSERT_NE(keyerNode, nullptr);
  EXPECT_DOUBLE_EQ(Child(keyerNode.get(), 107)->track.value, 4.5);
  EXPECT_EQ(FactoryParamAt(keyer.get(), 0)->track.value, 9);  // the caller's settings stay as they were
  // Writing to the child directly bypasses the correction made when the node was created, so the
  // copy back has to make it again. With the foreground at 5, a background of 20 gives the same
  // 4.5 as 9 did.
  const_cast<ANPropertyNumber*>(Child(keyerNode.get(), 107))->track.value = 20;
  Settings keyerBack = MakeSettings(31, 7);
  ASSERT_TRUE(CopyEffectNodeIntoSettings(keyerNode.get(), keyerBack.get()));
  EXPECT_DOUBLE_EQ(FactoryParamAt(keyerBack.get(), 0)->track.value, 4.5);
  EXPECT_DOUBLE_EQ(FactoryParamAt(keyerBack.get(), 1)->track.value, 5);

  // Colour keys become keys at the same times in each channel, x 255.
  ANEffect twoTone(50);
  twoTone.effectId = 37;
  // The first colour is keyed and the second constant, so the test sees both forms converted
  // within one node.
  ANPropertyColor* a = new ANPropertyColor(51, 1, ANColor{}, 0, 255, 1);
  a->AddKey(0, ANColor{0.2, 0.4, 0.6});
  a->AddKey(1000, ANColor{1, 0, 0.5});
  ANPropertyNode::AppendChild(a, &twoTone.children);
  ANPropertyNode::AppendChild(new ANPropertyColor(52, 1, ANColor{0.1, 0.2, 0.3}, 0, 255, 1), &twoTone.children);
  Settings tones = MakeSettings(37, 6);
  ASSERT_TRUE(CopyEffectNodeIntoSettings(&twoTone, tones.get()));
  // Rows are the channels and columns the two keys: a red of 0.2 at time 0 becomes 51, and 1 at
  // time 1000 becomes 255.
  const double want[3][2] = {{0.2 * 255, 255}, {0.4 * 255, 0}, {0.6 * 255, 0.5 * 255}};
  for (int i = 0; i < 3; ++i) {
    const ANKeyTrack<double>& t = FactoryParamAt(tones.get(), i)->track;
    ASSERT_EQ(t.KeyCount(), 2) << i;
    EXPECT_EQ(t.keys->time, 0);
    EXPECT_EQ(t.keys->next->time, 1000);
    EXPECT_DOUBLE_EQ(t.keys->value, want[i][0]) << i;
    EXPECT_DOUBLE_EQ(t.keys->next->value, want[i][1]) << i;
  }
  // Parameter 5 is the blue channel of the second colour, 0.3 x 255 = 76.5. It must have no keys,
  // as those of the first colour apply to parameters 0 to 2 alone.
  EXPECT_DOUBLE_EQ(FactoryParamAt(tones.get(), 5)->track.value, 0.3 * 255);
  EXPECT_FALSE(FactoryParamAt(tones.get(), 5)->HasKeys());

  // A stored child of the wrong kind, or settings without the parameter, give
  // nothing.
  ANEffect wrong(47);
  wrong.effectId = 32;
  // Child 48 has to be a colour for effect 32. Here it is a number, while 49 is of the right kind,
  // so one wrong child is enough to refuse the node.
  AddNumberParam(&wrong, 48, 5, 0);
  AddNumberParam(&wrong, 49, 5, 0);
  Settings tint2 = MakeSettings(32, 4);
  EXPECT_FALSE(CopyEffectNodeIntoSettings(&wrong, tint2.get()));
  // The type needs four parameters, three for the colour and one for the number. With two of them
  // the result is null and not a partly filled node.
  StandInSettings shortTint(32, 2);
  EXPECT_EQ(CreateEffectNode(&shortTint, 32), nullptr);
}

std::vector<int32_t> ListIds(const ANEffectList& list) {
  std::vector<int32_t> ids;
  // The cast relies on the list holding effect nodes and nothing else.
  for (const ANNode* n = list.children; n; n = n->next) ids.push_back(static_cast<const ANEffect*>(n)->effectId);
  return ids;
}

void Fill(ANEffectList* list, std::initializer_list<int32_t> ids) {
  // The ids have to be types that have a node, since the result of CreateEffectNode is appended
  // without a check.
  for (int32_t id : ids) ANPropertyNode::AppendChild(CreateEffectNode(nullptr, id), &list->children);
}

TEST(ANEffectLists, Operations) {
  ANEffectList list;
  // The list mixes sound and picture effects, and the steps below change it in turn, so each
  // expected list depends on the steps before it.
  Fill(&list, {1, 1009, 16, 1013, 2});
  EXPECT_TRUE(HasEnabledEffect(&list));
  EXPECT_TRUE(HasAudioEffect(&list));
  EXPECT_EQ(FindEffectNodeOfType(&list, 16)->id, 39);
  EXPECT_EQ(FindEffectNodeOfType(&list, 3), nullptr);
  EXPECT_EQ(GetSelectedEffectNode(&list), nullptr);
  ANEffect* blur = FindEffectNodeOfType(&list, 16);
  SelectEffectNode(&list, blur);
  EXPECT_EQ(GetSelectedEffectNode(&list), blur);

  // The chain starts with unrelated settings to show that the build replaces what it finds instead
  // of appending to it.
  ANParamNode* chain = CreateEffectSettings(3);
  BuildAudioEffectChain(&chain, &list);  // the old chain is deleted
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, 1009);  // Surround Sound stores nothing and is left out
  EXPECT_EQ(chain->next, nullptr);
  DeleteEffectChain(chain);
  FindEffectNodeOfType(&list, 1009)->enabled = 0;
  // The pointer still holds the chain just deleted. Without this reset the next build would delete
  // that chain a second time.
  chain = nullptr;
  BuildAudioEffectChain(&chain, &list);
  // The one sound effect with settings is disabled now, which leaves nothing to put into the
  // chain.
  EXPECT_EQ(chain, nullptr);

  ANEffectList other;
  Fill(&other, {1});
  // The node exists but sits in another list, so the call must report failure and leave this list
  // as it is.
  EXPECT_FALSE(RemoveEffectNode(&list, static_cast<ANEffect*>(other.children)));
  EXPECT_TRUE(RemoveEffectNode(&list, blur));
  EXPECT_EQ(ListIds(list), (std::vector<int32_t>{1, 1009, 1013, 2}));
  RemoveVideoEffects(&list);
  // Surround Sound counts as a sound effect here although its node stores no values.
  EXPECT_EQ(ListIds(list), (std::vector<int32_t>{1009, 1013}));
  Fill(&list, {7});
  RemoveAudioEffects(&list);
  EXPECT_EQ(ListIds(list), (std::vector<int32_t>{7}));
  EXPECT_FALSE(HasAudioEffect(&list));
  static_cast<ANEffect*>(list.children)->enabled = 0;
  // HasEnabledEffect looks at the flags and not just at whether the list is empty: one disabled
  // node is left.
  EXPECT_FALSE(HasEnabledEffect(&list));
}

// An object chunk 48 holding a chain text (62) and a selected index (63).
std::string OlderChainChunk(const char* text, int32_t selected) {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  LSdfWriter w;
  // The calls are joined with &&, so the first write that fails stops the rest and shows up in the
  // expectation below.
  const bool ok = out && w.Open(out, 25, 4) && w.BeginGroup(48) && w.WriteStringUtf8(62, text) &&
                  w.WriteInt32(63, selected) && w.EndChunk() && w.Close();
  EXPECT_TRUE(ok);
  if (out) out->Release();
  // The bytes are copied before the block is freed. The block outlives the stream, and its memory
  // is released here with std::free.
  std::string bytes(reinterpret_cast<const char*>(block.data), block.length);
  std::free(block.data);
  return bytes;
}

bool LoadOlderChain(const std::string& bytes, ANObject* object) {
  LMemoryReadStream* in = new LMemoryReadStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  LSdfReader r;
  // The number 25 has to match the one OlderChainChunk and OlderEffectItemsChunk give to the
  // writer.
  const bool opened = in && r.Open(in, 25);
  if (opened)
    for (LSdfChildIterator it(r); it.IsValid(); it.Next()) LoadOlderEffectList(object, it.chunk, nullptr);
  // Close is called only after a successful open, and its result counts: effects may already be in
  // the object when this returns false.
  const bool ok = opened && r.Close();
  if (in) in->Release();
  return ok;
}

// Each data entry is a settings text inside the chain text. Its = and & are written as %3D and %26
// so that they do not split the outer text: data4 decodes to
// value=30.000000&keys=1&position0=500.000000&value0=-60.000000.
const char kOlderChain[] =
    "size=5&type0=1&data0=value%3D40.000000&type1=9&data1=value%3D7&type2=16&data2=value%3D-20.000000"
    "&type3=450&type4=1009&data4=value%3D30.000000%26keys%3D1%26position0%3D500.000000%26value0%3D-60.000000";

TEST(ANEffectNodes, OlderChainChunkLoadsTheEffectsWithTheirSettings) {
  InstallEffectsServices();
  ANObjectDummy object(ANPoint{0, 0});
  ASSERT_TRUE(LoadOlderChain(OlderChainChunk(kOlderChain, 2), &object));
  ANEffectList* list = object.GetEffects();
  // Oil Painting has no project node and 450 is not an effect.
  ASSERT_EQ(ListIds(*list), (std::vector<int32_t>{1, 16, 1009}));
  EXPECT_EQ(Child(FindEffectNodeOfType(list, 1), 22)->track.value, 40);
  EXPECT_EQ(Child(FindEffectNodeOfType(list, 16), 40)->track.value, -20);
  const ANPropertyNumber* pan = Child(FindEffectNodeOfType(list, 1009), 81);
  ASSERT_TRUE(pan->HasKeys());
  EXPECT_EQ(pan->ValueAt(500), -60);
  // The stored index 2 counts the effects that were loaded, not the entries of the text. The third
  // node in the list is 1009, while type2 in the text is 16.
  EXPECT_EQ(GetSelectedEffectNode(list), FindEffectNodeOfType(list, 1009));
}

TEST(ANEffectNodes, DamagedOlderChainChunksLoad) {
  InstallEffectsServices();
  const std::string good = OlderChainChunk(kOlderChain, 1);
  auto read = [](const std::string& bytes) {
    ANObjectDummy object(ANPoint{0, 0});
    const bool ok = LoadOlderChain(bytes, &object);
    // The flags are added up because a damaged index may select nothing, but must never leave two
    // nodes selected.
    int selected = 0;
    for (ANNode* n = object.GetEffects()->children; n; n = n->next) {
      const ANEffect* e = static_cast<ANEffect*>(n);
      EXPECT_TRUE(IsProjectEffectType(e->effectId));
      selected += e->selected;
      Settings s(CreateEffectSettingsFromNode(e));
      EXPECT_NE(s, nullptr);
    }
    EXPECT_LE(selected, 1);
    // A refused chunk may still have put effects into the object, so the checks above run whatever
    // the result is.
    return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  // The same name is used for the folder and the reader of the stored fixtures below.
  options.reader = "tag48";
  options.cutsRefused = false;  // the chunk reader takes what it can of a cut file
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\tag48"), "tag48", read);
}

// An object chunk 133: items of an effect id (134), its older parameter list
// (136: a number track each, three for a colour) and the node's own flags.
std::string OlderEffectItemsChunk() {
  LByteBlock block;
  LMemoryWriteStream* out = new LMemoryWriteStream(&block);
  LSdfWriter w;
  // Writes one number track as a group of its own, holding the settings text of a single
  // parameter. It returns false as soon as one write fails, so it can stand in the long &&
  // expression below.
  auto track = [&w](const char* text) {
    return w.BeginGroup(139) && w.WriteInt64(127, 0x60) && w.WriteStringUtf8(128, text) && w.EndChunk();
  };
  // The groups nest as the list, one item, its parameters and one parameter, and each BeginGroup
  // needs its EndChunk in the same order. A missing one would place the following item inside the
  // previous one.
  const bool ok =
      out && w.Open(out, 25, 4) && w.BeginGroup(133) &&
      // Black and White, keyed, selected.
      w.BeginGroup(4) && w.WriteInt32(134, 1) && w.BeginGroup(136) && w.BeginGroup(4) &&
      track("value=40.000000&keys=2&position0=0.000000&value0=10.000000&position1=1000.000000&value1=90.000000") &&
      w.EndChunk() && w.EndChunk() && w.WriteByte(135, 1) && w.EndChunk() &&
      // Tint: a colour of three byte tracks and the intensity; disabled.
      w.BeginGroup(4) && w.WriteInt32(134, 32) && w.BeginGroup(136) && w.BeginGroup(4) && track("value=200.000000") &&
      track("value=10.000000") && track("value=0.000000") && w.EndChunk() && w.BeginGroup(4) &&
      track("value=75.000000") && w.EndChunk() && w.EndChunk() && w.WriteByte(151, 0) && w.EndChunk() &&
      // Pan, keyed.
      w.BeginGroup(4) && w.WriteInt32(134, 1009) && w.BeginGroup(136) && w.BeginGroup(4) &&
      track("value=0.000000&keys=1&position0=500.000000&value0=-60.000000") && w.EndChunk() && w.EndChunk() &&
      w.EndChunk() && w.EndChunk() && w.Close();
  EXPECT_TRUE(ok);
  if (out) out->Release();
  std::string bytes(reinterpret_cast<const char*>(block.data), block.length);
  std::free(block.data);
  return bytes;
}

TEST(ANEffectNodes, OlderEffectItemsLoadWithTheirParameters) {
  InstallEffectsServices();
  ANObjectDummy object(ANPoint{0, 0});
  ASSERT_TRUE(LoadOlderChain(OlderEffectItemsChunk(), &object));
  const ANEffectList* list = object.GetEffects();
  ASSERT_EQ(ListIds(*list), (std::vector<int32_t>{1, 32, 1009}));
  EXPECT_EQ(Child(FindEffectNodeOfType(list, 1), 22)->ValueAt(1000), 90);
  // The selection comes from a flag on the item here, where the chain form keeps one index for the
  // whole list.
  EXPECT_EQ(GetSelectedEffectNode(list), FindEffectNodeOfType(list, 1));
  EXPECT_EQ(FindEffectNodeOfType(list, 32)->enabled, 0);
  Settings tint(CreateEffectSettingsFromNode(FindEffectNodeOfType(list, 32)));
  ASSERT_NE(tint, nullptr);
  // The colour passes through a fraction in the node, 200 becoming 200/255 and back, so a small
  // rounding error is allowed. The intensity is a plain number and is compared exactly.
  EXPECT_NEAR(FactoryParamAt(tint.get(), 0)->track.value, 200, 1e-9);
  EXPECT_NEAR(FactoryParamAt(tint.get(), 1)->track.value, 10, 1e-9);
  EXPECT_EQ(FactoryParamAt(tint.get(), 3)->track.value, 75);
  EXPECT_EQ(Child(FindEffectNodeOfType(list, 1009), 81)->ValueAt(500), -60);
}

TEST(ANEffectNodes, DamagedOlderEffectItemsLoad) {
  InstallEffectsServices();
  const std::string good = OlderEffectItemsChunk();
  auto read = [](const std::string& bytes) {
    ANObjectDummy object(ANPoint{0, 0});
    const bool ok = LoadOlderChain(bytes, &object);
    for (ANNode* n = object.GetEffects()->children; n; n = n->next) {
      const ANEffect* e = static_cast<ANEffect*>(n);
      EXPECT_TRUE(IsProjectEffectType(e->effectId));
      Settings s(CreateEffectSettingsFromNode(e));
      // Nodes without children are let through, because Equalizer and Surround Sound store nothing
      // and give no settings. A node that does have children has to be complete enough to convert.
      if (e->children) {
        EXPECT_NE(s, nullptr) << e->effectId;
      }
    }
    return ok ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "tag133";
  options.cutsRefused = false;  // the chunk reader takes what it can of a cut file
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\tag133"), "tag133", read);
}

TEST(ANEffectNodes, ProjectWithEffectsSavesAndLoadsTheSame) {
  InstallEffectsServices();
  ktest::TempDir dir;
  ANProject project;
  ANComposition* main = new ANComposition(L"Main", 10000, 16, 9, 25);
  project.AppendItem(main);
  // The project takes the composition and the composition takes the object, so neither is deleted
  // here.
  ANObjectDummy* object = new ANObjectDummy(ANPoint{0, 0});
  object->SetName(L"Holder");
  main->AppendObject(object);
  // The settings are kept in the order of kLayouts, to be compared with the loaded nodes at the
  // end.
  std::vector<Settings> made;
  for (const FactoryLayout& l : kLayouts) {
    made.push_back(Animated(l.effectId));
    ANPropertyNode::AppendChild(CreateEffectNode(made.back().get(), l.effectId), &object->GetEffects()->children);
  }
  // These two nodes have no children, so the file also has to carry effects that consist of
  // nothing but their own fields.
  Fill(object->GetEffects(), {1010, 1013});
  // One node is disabled and a different one selected, so the two flags cannot be mistaken for
  // each other after loading.
  FindEffectNodeOfType(object->GetEffects(), 25)->enabled = 0;
  SelectEffectNode(object->GetEffects(), FindEffectNodeOfType(object->GetEffects(), 7));

  ANProjectFile file;
  ASSERT_TRUE(file.Save(dir.File(L"fx.apj").c_str(), &project, nullptr, false)) << file.ErrorText();
  ANProject loaded;
  ANProjectFile reader;
  // Load reports success as 0, unlike Save, which returns true.
  ASSERT_EQ(reader.Load(nullptr, dir.File(L"fx.apj").c_str(), &loaded, nullptr, nullptr), 0);
  ANComposition* again = static_cast<ANComposition*>(loaded.items);
  ASSERT_NE(again, nullptr);
  ANObject* holder = again->FirstObject();
  ASSERT_NE(holder, nullptr);
  const ANEffectList* list = holder->GetEffects();
  std::vector<int32_t> want;
  for (const FactoryLayout& l : kLayouts) want.push_back(l.effectId);
  want.push_back(1010);
  want.push_back(1013);
  EXPECT_EQ(ListIds(*list), want);
  size_t i = 0;
  for (const FactoryLayout& l : kLayouts) {
    // Each type occurs once in the list, so looking it up by type finds exactly the node saved for
    // this row.
    const ANEffect* e = FindEffectNodeOfType(list, l.effectId);
    EXPECT_EQ(e->id, l.nodeId);
    EXPECT_EQ(e->enabled, l.effectId == 25 ? 0 : 1);
    EXPECT_EQ(e->selected, l.effectId == 7 ? 1 : 0);
    Settings back(CreateEffectSettingsFromNode(e));
    ASSERT_NE(back, nullptr) << l.effectId;
    EXPECT_TRUE(back->Equals(made[i].get())) << l.effectId;
    // User data is checked separately after the file round trip, as in the conversion test.
    EXPECT_EQ(back->GetUserData(), 9u);
    ++i;
  }
}

}  // namespace

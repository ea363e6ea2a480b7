/*
 * Converts effects between the property nodes kept in a project and the settings objects, and
 * edits the effect nodes of a list. One table row per effect type drives both directions:
 * CreateEffectNode walks the row to build children from settings, and CopyEffectNodeIntoSettings
 * walks the same row to put the children's content back. Old chain text and the audio chain are
 * handled on top of these two. Green Screen gets one extra correction in each direction, because
 * two of its values depend on each other. List operations go through NextEffect or a pointer to
 * the link, so nodes of other types in the list are passed over.
 */
#include "effects/ANEffectFactory.h"

#include <memory>

#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"

namespace {

// How a stored child of an effect node holds its part of the settings.
enum class ChildKind : uint8_t {
  // Must stay the zero value: the unused places of a row are zero-filled, and the loops over
  // children stop at the first one of this kind.
  kNone,     // ends a row's children
  kNumber,   // a number property: the whole track of GetParam(param[0])
  kColour,   // a colour property: GetParam(param[0..2]) as red, green, blue
  kInteger,  // an integer property: GetStoredInteger(param[0])
};

// Children whose range (and value without settings) is their own rather than
// the parameter's.
enum class ChildRule : uint8_t { kPlain, kOwnRange };

// Built through the four helpers below, which fill the fields a kind does not use with zeros. Only
// colour children use all three parameter places; the others read param[0] alone.
struct StoredChild {
  int32_t id;
  ChildKind kind;
  int8_t param[3];
  // Handed to the new integer child only; copying a child back into the settings does not clamp to
  // it.
  int32_t minimum;  // integer children
  ChildRule rule;
  double value, low, high;  // kOwnRange: the value without settings and the range
};

constexpr StoredChild Number(int32_t id, int8_t index) {
  return {id, ChildKind::kNumber, {index, 0, 0}, 0, ChildRule::kPlain, 0, 0, 0};
}
constexpr StoredChild Colour(int32_t id, int8_t red, int8_t green, int8_t blue) {
  return {id, ChildKind::kColour, {red, green, blue}, 0, ChildRule::kPlain, 0, 0, 0};
}
constexpr StoredChild Integer(int32_t id, int8_t index, int32_t minimum) {
  return {id, ChildKind::kInteger, {index, 0, 0}, minimum, ChildRule::kPlain, 0, 0, 0};
}
// OwnRange(54, 0, 5, 0, 100) reads parameter 0 but gives child 54 the range 0 to 100, and the
// value 5 when no matching settings were passed in.
constexpr StoredChild OwnRange(int32_t id, int8_t index, double value, double low, double high) {
  return {id, ChildKind::kNumber, {index, 0, 0}, 0, ChildRule::kOwnRange, value, low, high};
}

// A row with more children than this does not compile. A row that used all the places would have
// no end marker, and the loops would then stop at the end of the array.
constexpr int kMaxStoredChildren = 12;

// One effect type the project keeps as a node: the node's property id, the
// display flag of its number and colour children, and the children in the
// order they are created.
struct NodeRow {
  // The key for looking up a row; nodeId is only passed to the new node's constructor.
  int32_t effectId;
  int32_t nodeId;
  uint8_t flag;
  StoredChild children[kMaxStoredChildren];
};

// The parameter indexes are places in the settings' GetParam order.
const NodeRow kNodeRows[] = {
    {AN_FX_BLACK_AND_WHITE, 21, 1, {Number(22, 0)}},
    {AN_FX_SEPIA, 23, 1, {Number(24, 0)}},
    {AN_FX_NEGATIVE, 25, 1, {Number(26, 0)}},
    {AN_FX_NOISE, 31, 1, {Number(32, 0)}},
    {AN_FX_COLOR_ADJUSTMENTS, 33, 1, {Number(34, 0), Number(35, 1), Number(36, 2)}},
    {AN_FX_EDGE_DETECTION, 27, 1, {Number(28, 0)}},
    {AN_FX_POSTERIZE, 29, 1, {Number(30, 0)}},
    {AN_FX_RAINDROPS, 151, 1, {Number(152, 1)}},
    {AN_FX_PIXELATE, 37, 1, {Number(38, 0)}},
    {AN_FX_BLUR_SHARPEN, 39, 1, {OwnRange(40, 0, 10, -100, 100)}},
    {AN_FX_SATURATION, 41, 1, {Number(42, 0)}},
    {AN_FX_HUE, 43, 1, {Number(44, 0)}},
    {AN_FX_TEMPERATURE, 45, 1, {Number(46, 0)}},
    {AN_FX_GREEN_SCREEN, 106, 0, {Number(107, 0), Number(108, 1), Number(109, 6), Colour(110, 2, 3, 4)}},
    {AN_FX_TINT, 47, 1, {Colour(48, 0, 1, 2), Number(49, 3)}},
    {AN_FX_TWO_TONE, 50, 1, {Colour(51, 0, 1, 2), Colour(52, 3, 4, 5)}},
    {AN_FX_TILES, 53, 1, {OwnRange(54, 0, 5, 0, 100), Number(55, 1)}},
    {AN_FX_BALLOONS, 89, 1,
     {Integer(111, 0, 1), Integer(112, 1, 0), Number(90, 3), Number(91, 4), Number(93, 5), Number(94, 6),
      Colour(92, 0, 1, 2)}},
    {AN_FX_SNOWFLAKES, 99, 1,
     {Integer(115, 0, 1), Integer(116, 1, 0), Number(160, 1), Number(105, 7), Number(161, 2), Number(100, 4),
      Number(101, 5), Number(102, 0), Number(103, 3), Number(104, 6)}},
    {AN_FX_SNOW, 95, 1,
     {Integer(113, 0, 1), Integer(114, 1, 0), Number(158, 0), Number(96, 2), Number(159, 1), Number(97, 3),
      Number(98, 4)}},
    {AN_FX_PIXIE_DUST, 163, 1,
     {Integer(164, 0, 1), Integer(165, 1, 0), Number(169, 9), Number(166, 3), Number(167, 4), Number(170, 5),
      Number(171, 6), Number(172, 7), Number(173, 8), Colour(168, 0, 1, 2)}},
    {AN_FX_FIREWORKS, 130, 1,
     {Integer(137, 0, 1), Integer(138, 1, 0), Integer(162, 2, 0), Number(135, 3), Number(136, 4), Number(132, 6),
      Number(133, 7), Number(131, 5), Colour(134, 0, 1, 2)}},
    {AN_FX_PETALS, 153, 1, {Integer(154, 0, 1), Integer(155, 1, 0), Number(156, 3), Colour(157, 0, 1, 2)}},
    {AN_FX_STARS, 175, 1,
     {Integer(176, 0, 1), Integer(177, 1, 0), Number(178, 3), Number(179, 5), Number(180, 6), Number(181, 7),
      Number(182, 8), Number(183, 9), Colour(184, 0, 1, 2)}},
    {AN_FX_FIRE, 140, 1,
     {Integer(149, 0, 1), Integer(150, 1, 0), Number(141, 0), Number(148, 1), Number(143, 3), Number(144, 4),
      Number(142, 2), Number(145, 5), Number(146, 6)}},
    {AN_FX_PAN, 80, 1, {Number(81, 0)}},
    {AN_FX_EQUALIZER, 117, 0, {}},
    {AN_FX_SURROUND_SOUND, 122, 0, {}},
    {AN_FX_AMPLIFY, 56, 1, {Number(57, 0)}},
    {AN_FX_CHORUS, 58, 0, {Number(59, 0), Number(60, 1), Number(61, 2), Number(62, 3)}},
    {AN_FX_COMPRESSOR, 63, 0, {Number(64, 0), Number(65, 1), Number(66, 2)}},
    {AN_FX_DISTORTION, 67, 0, {Number(68, 0), Number(69, 1)}},
    {AN_FX_ECHO, 70, 0, {Number(71, 0), Number(72, 1)}},
    {AN_FX_FLANGER, 73, 0, {Number(74, 0), Number(75, 1), Number(76, 2), Number(77, 3)}},
    {AN_FX_HIGH_PASS, 78, 0, {Number(79, 0)}},
    {AN_FX_REVERB, 82, 0, {Number(83, 0), Number(84, 1), Number(85, 2), Number(86, 3)}},
    {AN_FX_LOW_PASS, 118, 0, {Number(119, 0)}},
    {AN_FX_NOISE_REMOVAL, 118, 0, {Number(121, 0)}},
    {AN_FX_NORMALIZE, 118, 0, {Number(124, 0)}},
};

// Gives null for a type without a row, which callers treat as a type that cannot be converted.
const NodeRow* FindNodeRow(int32_t effectId) {
  for (const NodeRow& r : kNodeRows)
    if (r.effectId == effectId) return &r;
  return nullptr;
}

// Null when the settings have no parameter at the index or it is of another class, since
// dynamic_cast passes a null pointer through. The settings pointer itself must not be null.
ANEffectParam* NumberParam(ANParamNode* settings, int index) {
  return dynamic_cast<ANEffectParam*>(settings->GetParam(index));
}

// The settings' integer field at the place; null for settings of a single
// parameter or without the field.
int32_t* StoredInteger(ANParamNode* settings, int index) {
  ANEffectSettings* multi = dynamic_cast<ANEffectSettings*>(settings);
  return multi ? multi->GetStoredInteger(index) : nullptr;
}

// Green Screen keeps the background threshold below the foreground one.
constexpr int32_t kKeyBackgroundChild = 107;
constexpr int32_t kKeyForegroundChild = 108;
constexpr double kKeyBackgroundShare = 0.9;

// The type is checked before the cast because the lookup goes by id alone.
ANPropertyNumber* FindNumberChild(ANEffect* node, int32_t id) {
  ANPropertyNode* p = ANPropertyNode::FindById(node, id);
  return p && p->type == AN_TYPE_PROPERTY_NUMBER ? static_cast<ANPropertyNumber*>(p) : nullptr;
}

// The colour child holds the channels' current colour as fractions of their
// maximum, with a colour key wherever a channel has one.
ANPropertyColor* MakeColourChild(const StoredChild& c, ANParamNode* settings, uint8_t flag) {
  // All three channels are fetched before anything is allocated, so a missing one needs no
  // cleanup.
  const ANEffectParam* ch[3];
  for (int i = 0; i < 3; ++i)
    if (!(ch[i] = NumberParam(settings, c.param[i]))) return nullptr;
  // Samples all three channels at one time and scales each by its own maximum: a value of 51 with
  // a maximum of 255 gives 0.2. A maximum of zero gives 0 instead of a division by zero.
  auto at = [&](double t) {
    ANColor colour;
    double* out[3] = {&colour.red, &colour.green, &colour.blue};
    for (int i = 0; i < 3; ++i) *out[i] = ch[i]->maximum != 0 ? ch[i]->track.ValueAt(t) / ch[i]->maximum : 0;
    return colour;
  };
  ANColor constant;
  double* out[3] = {&constant.red, &constant.green, &constant.blue};
  // The constant colour comes from each track's plain value, not from sampling the keys at some
  // time.
  for (int i = 0; i < 3; ++i) *out[i] = ch[i]->maximum != 0 ? ch[i]->track.value / ch[i]->maximum : 0;
  ANPropertyColor* child = new ANPropertyColor(c.id, flag, constant, ch[0]->minimum, ch[0]->maximum, 1);
  if (!child) return nullptr;
  // Channels may be keyed at different times, but a colour key holds all three. With red keyed at
  // 0 and 10 and green at 5, keys are set at 0, 10 and 5, the other channels being sampled there.
  // A time keyed in two channels is set twice with the same colour.
  for (int i = 0; i < 3; ++i)
    for (const auto* k = ch[i]->track.keys; k; k = k->next)
      if (!child->SetKey(k->time, at(k->time))) {
        delete child;
        return nullptr;
      }
  return child;
}

// Makes one child from its table entry; given tells whether the settings came from the caller or
// are the type's defaults. Null makes CreateEffectNode give up the whole node.
ANPropertyNode* MakeChild(const StoredChild& c, ANParamNode* settings, bool given, uint8_t flag) {
  if (c.kind == ChildKind::kInteger) {
    const int32_t* field = StoredInteger(settings, c.param[0]);
    return field ? new ANPropertyParam(c.id, *field, c.minimum) : nullptr;
  }
  if (c.kind == ChildKind::kColour) return MakeColourChild(c, settings, flag);
  const ANEffectParam* param = NumberParam(settings, c.param[0]);
  if (!param) return nullptr;
  const double low = c.rule == ChildRule::kOwnRange ? c.low : param->minimum;
  const double high = c.rule == ChildRule::kOwnRange ? c.high : param->maximum;
  ANPropertyNumber* child = new ANPropertyNumber(c.id, flag, param->track.value, low, high, 1);
  if (!child) return nullptr;
  // Without settings from the caller, the table's value wins over the parameter's default: child
  // 40 starts at 10 in the range -100 to 100. With them, the track is copied as for any other
  // number child, and only the range stays the table's.
  if (c.rule == ChildRule::kOwnRange && !given) {
    child->track.value = c.value;
    return child;
  }
  // Replaces the plain value given to the constructor with the parameter's whole track, keys
  // included.
  if (!child->track.CopyFrom(param->track)) {
    delete child;
    return nullptr;
  }
  return child;
}

// The stored child's content into the settings; false when the child is
// missing, of another kind, or the settings lack its parameter.
bool CopyChild(const StoredChild& c, ANEffect* node, ANParamNode* settings) {
  ANPropertyNode* p = ANPropertyNode::FindById(node, c.id);
  if (!p) return false;
  // The child's type must be compared before each cast below, as a node could hold a different
  // kind of property under the same id.
  if (c.kind == ChildKind::kInteger) {
    int32_t* field = StoredInteger(settings, c.param[0]);
    if (p->type != AN_TYPE_PROPERTY_PARAM || !field) return false;
    *field = static_cast<ANPropertyParam*>(p)->track.value;
    return true;
  }
  if (c.kind == ChildKind::kColour) {
    ANEffectParam* ch[3];
    for (int i = 0; i < 3; ++i)
      if (!(ch[i] = NumberParam(settings, c.param[i]))) return false;
    if (p->type != AN_TYPE_PROPERTY_COLOR) return false;
    ANPropertyColor::ToByteTracks(*static_cast<ANPropertyColor*>(p), &ch[0]->track, &ch[1]->track, &ch[2]->track);
    return true;
  }
  ANEffectParam* param = NumberParam(settings, c.param[0]);
  return param && p->type == AN_TYPE_PROPERTY_NUMBER &&
         param->track.CopyFrom(static_cast<ANPropertyNumber*>(p)->track);
}

// Checks presence and type only. Children the row does not name are ignored, and a row without
// children is met by any node.
bool HasStoredChildren(const NodeRow& row, ANEffect* node) {
  for (const StoredChild& c : row.children) {
    if (c.kind == ChildKind::kNone) break;
    ANPropertyNode* p = ANPropertyNode::FindById(node, c.id);
    // These types must match what MakeChild creates for each kind, or nodes made here could not be
    // turned back into settings.
    const int32_t want = c.kind == ChildKind::kInteger  ? AN_TYPE_PROPERTY_PARAM
                         : c.kind == ChildKind::kColour ? AN_TYPE_PROPERTY_COLOR
                                                        : AN_TYPE_PROPERTY_NUMBER;
    if (!p || p->type != want) return false;
  }
  return true;
}

// The range is slightly wider than the named audio ids, 1001 to 1014. Whatever lies outside it
// counts as a video effect, so RemoveVideoEffects deletes it.
bool IsAudioEffect(int32_t effectId) { return effectId >= 1000 && effectId <= 1015; }

// The search starts with the given node itself, so a loop has to pass e->next to move on; passing
// e would return e again.
ANEffect* NextEffect(ANNode* node) {
  for (; node; node = node->next)
    if (node->type == AN_TYPE_PROPERTY_EFFECT) return static_cast<ANEffect*>(node);
  return nullptr;
}

// Accepts a null list, which lets the loops below run zero times without a check of their own.
ANEffect* FirstEffect(const ANEffectList* list) { return list ? NextEffect(list->children) : nullptr; }

// Deletes the effect nodes for which the predicate returns true, despite the name of its type
// parameter. Nodes of other types stay and are not shown to the predicate.
template <class Keep>
void RemoveEffectsWhere(ANEffectList* list, Keep remove) {
  if (!list) return;
  // Holds the address of the pointer that leads to the current node, so unlinking the first node
  // works like any other. After a deletion it stays put, because it already leads to the following
  // node.
  ANNode** link = &list->children;
  while (*link) {
    ANNode* n = *link;
    if (n->type == AN_TYPE_PROPERTY_EFFECT && remove(static_cast<ANEffect*>(n))) {
      *link = n->next;
      delete n;
    } else {
      link = &n->next;
    }
  }
}

}  // namespace

// Answers from the catalogue, not from the table here, so a true result does not by itself promise
// that CreateEffectNode succeeds.
bool HasEffectParameterNodes(int32_t effectId) { return IsProjectEffectType(effectId); }

ANEffect* CreateEffectNode(const ANParamNode* settings, int32_t effectId) {
  const NodeRow* row = FindNodeRow(effectId);
  if (!row) return nullptr;
  // Settings of another type are ignored rather than refused: the node is then built from the
  // defaults, as if null had been passed.
  const bool given = settings && settings->kind == effectId;
  std::unique_ptr<ANParamNode> defaults;
  // A row without children, such as the Equalizer's, needs no defaults. The source then stays
  // null, which is harmless because the loop below stops before using it.
  if (!given && row->children[0].kind != ChildKind::kNone) {
    defaults.reset(CreateEffectSettings(effectId));
    if (!defaults) return nullptr;
  }
  // The children only read the settings; GetParam and GetStoredInteger are
  // not const.
  ANParamNode* source = given ? const_cast<ANParamNode*>(settings) : defaults.get();
  // Held by a unique_ptr so that the early return on a failed child deletes the unfinished node.
  std::unique_ptr<ANEffect> effect(new ANEffect(row->nodeId));
  if (!effect) return nullptr;
  effect->effectId = effectId;
  for (const StoredChild& c : row->children) {
    if (c.kind == ChildKind::kNone) break;
    ANPropertyNode* child = MakeChild(c, source, given, row->flag);
    if (!child) return nullptr;
    ANPropertyNode::AppendChild(child, &effect->children);
  }
  // Runs after the loop because both children must exist. A background of 0.5 with a foreground of
  // 0.4 becomes 0.36; equal values are left alone. Only the plain value changes, not the keys.
  if (effectId == AN_FX_GREEN_SCREEN) {
    ANPropertyNumber* bg = FindNumberChild(effect.get(), kKeyBackgroundChild);
    const ANPropertyNumber* fg = FindNumberChild(effect.get(), kKeyForegroundChild);
    if (bg && fg && fg->track.value < bg->track.value) bg->track.value = fg->track.value * kKeyBackgroundShare;
  }
  return effect.release();
}

// The kind of the settings is not compared with the node's type, so the caller has to pass a
// matching object. A node without children is refused even when its row asks for none.
bool CopyEffectNodeIntoSettings(const ANEffect* node, ANParamNode* settings) {
  if (!node || !node->children || !settings) return false;
  const NodeRow* row = FindNodeRow(node->effectId);
  ANEffect* tree = const_cast<ANEffect*>(node);
  // Checked for the whole row before copying starts, so a missing child leaves the settings
  // untouched. A failure in the loop below can still leave them partly filled.
  if (!row || !HasStoredChildren(*row, tree)) return false;
  for (const StoredChild& c : row->children) {
    if (c.kind == ChildKind::kNone) break;
    if (!CopyChild(c, tree, settings)) return false;
  }
  // Repeats the correction of CreateEffectNode, since the children may have been changed after the
  // node was made. The result goes into the settings only; the node keeps its own values.
  if (node->effectId == AN_FX_GREEN_SCREEN) {
    const ANPropertyNumber* bg = FindNumberChild(tree, kKeyBackgroundChild);
    const ANPropertyNumber* fg = FindNumberChild(tree, kKeyForegroundChild);
    const StoredChild& bgChild = row->children[0];
    ANEffectParam* bgParam = NumberParam(settings, bgChild.param[0]);
    if (bg && fg && bgParam && fg->track.value < bg->track.value)
      bgParam->track.value = fg->track.value * kKeyBackgroundShare;
  }
  return true;
}

ANParamNode* CreateEffectSettingsFromNode(const ANEffect* node) {
  if (!node || !node->children) return nullptr;
  const NodeRow* row = FindNodeRow(node->effectId);
  if (!row || !HasStoredChildren(*row, const_cast<ANEffect*>(node))) return nullptr;
  // The unique_ptr deletes the partly filled object when the copy fails, so the caller receives
  // complete settings or null.
  std::unique_ptr<ANParamNode> settings(CreateEffectSettings(node->effectId));
  if (!settings || !CopyEffectNodeIntoSettings(node, settings.get())) return nullptr;
  return settings.release();
}

ANEffect* CreateEffectNodesFromChainText(const char* text) {
  ANEffectChainRecord record;
  // The result is not needed: effects read before memory ran out stay in the record and still
  // become nodes.
  ParseEffectChain(&record, text);
  ANNode* first = nullptr;
  ANNode** tail = &first;
  for (const ANParamNode* s = record.effects; s; s = s->next) {
    if (!IsProjectEffectType(s->kind)) continue;
    ANEffect* node = CreateEffectNode(s, s->kind);
    // An effect that cannot be built is left out, and the ones after it are still linked in order.
    if (!node) continue;
    *tail = node;
    tail = &node->next;
  }
  return static_cast<ANEffect*>(first);
}

bool EffectNodeHasKeys(const ANEffect* node) {
  if (!node) return false;
  for (const ANNode* c = node->children; c; c = c->next)
    if (ANProperty::HasKeys(c)) return true;
  return false;
}

// The chain pointer must be null or lead to a chain that may be deleted, as the old objects go
// first. A null list therefore leaves an empty chain.
void BuildAudioEffectChain(ANParamNode** chain, const ANEffectList* list) {
  if (!chain) return;
  DeleteEffectChain(*chain);
  *chain = nullptr;
  ANParamNode** tail = chain;
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next)) {
    if (!e->enabled || !IsAudioEffect(e->effectId)) continue;
    ANParamNode* s = CreateEffectSettingsFromNode(e);
    // A node that gives no settings is skipped and does not end the chain.
    if (!s) continue;
    *tail = s;
    tail = &s->next;
  }
}

ANEffect* FindEffectNodeOfType(const ANEffectList* list, int32_t effectId) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (e->effectId == effectId) return e;
  return nullptr;
}

// When several nodes carry the flag, the first in list order is returned.
ANEffect* GetSelectedEffectNode(const ANEffectList* list) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (e->selected) return e;
  return nullptr;
}

// Passing null, or a node that is not in the list, clears the selection.
void SelectEffectNode(ANEffectList* list, ANEffect* node) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next)) e->selected = e == node;
}

// Disabled effects count too, although BuildAudioEffectChain leaves them out.
bool HasAudioEffect(const ANEffectList* list) {
  for (ANEffect* e = FirstEffect(list); e; e = NextEffect(e->next))
    if (IsAudioEffect(e->effectId)) return true;
  return false;
}

void RemoveVideoEffects(ANEffectList* list) {
  RemoveEffectsWhere(list, [](ANEffect* e) { return !IsAudioEffect(e->effectId); });
}

void RemoveAudioEffects(ANEffectList* list) {
  RemoveEffectsWhere(list, [](ANEffect* e) { return IsAudioEffect(e->effectId); });
}

// Compares addresses only, so node is not read until it has been found. On false it has not been
// deleted and still belongs to the caller.
bool RemoveEffectNode(ANEffectList* list, ANEffect* node) {
  if (!list || !node) return false;
  for (ANNode** link = &list->children; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      delete node;
      return true;
    }
  }
  return false;
}

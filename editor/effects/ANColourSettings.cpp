/*
 * Holds the parameters of five colour effects, turns them into text and back, and builds the video
 * filter nodes that apply them. The number sets share one pattern: GetParam and ParamNames list
 * the same parameters in the same order, and CreateVideoFilter passes them to a node through
 * AttachNode. The gradient map also owns a linked list of stops, and code that replaces the list
 * has to call FollowFirstStop afterwards so that red, green and blue agree with it.
 * CreateColourEffectSettings turns an effect id into one of these objects.
 */
#include "effects/ANColourSettings.h"

#include <cstdio>
#include <cstdlib>

#include "effects/ANColourFilters.h"
#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

// source must not be the list destination already holds, because that list is freed before source
// is read.
bool CopyStopList(ANGradientStop** destination, const ANGradientStop* source) {
  DeleteStopList(destination);
  // tail points at the link to fill next: first the list head, then the next field of the newest
  // stop. This keeps the order of source with no special case for the first stop.
  ANGradientStop** tail = destination;
  for (const ANGradientStop* s = source; s; s = s->next) {
    ANGradientStop* copy = new ANGradientStop(s->colour, s->position);
    if (!copy) return false;
    *tail = copy;
    tail = &copy->next;
  }
  return true;
}

void DeleteStopList(ANGradientStop** list) {
  // The head moves to the next stop before the old one is deleted, so next is not read from a
  // freed stop and the head ends as null.
  while (ANGradientStop* s = *list) {
    *list = s->next;
    delete s;
  }
}

namespace {

template <class Node, class... Args>
bool AttachNode(LFrameSourceRef* out, Args&&... args) {
  // A null out is turned away before anything is allocated, so no node is left without an owner.
  if (!out) return false;
  Node* node = new Node(args...);
  if (!node) return false;
  out->Attach(node);
  return true;
}

// Each name table has the order of its class's GetParam: entry 2 here is gamma, and GetParam(2)
// returns &gamma. Reordering one alone would pair names with the wrong parameters.
const char* const kColorAdjustmentsNames[] = {"brightness", "contrast", "gamma"};
const char* const kTintNames[] = {"red", "green", "blue", "intensity"};
const char* const kTwoToneNames[] = {"ra", "ga", "ba", "rb", "gb", "bb"};

constexpr uint32_t kBlackStop = 0xFF000000u;
constexpr uint32_t kWhiteStop = 0xFFFFFFFFu;

}  // namespace

// --- number sets ----------------------------------------------------------------

bool ANNumberSetSettings::IsActive() const {
  for (int i = 0; i < GetParamCount(); ++i)
    if (GetParamAt(i)->IsActive()) return true;
  return false;
}

// --- Color Adjustments ----------------------------------------------------------

ANColorAdjustmentsSettings::ANColorAdjustmentsSettings()
    : ANNumberSetSettings(AN_FX_COLOR_ADJUSTMENTS),
      brightness(0, 128, -255, 255, 0),
      contrast(0, 25, -100, 100, 0),
      gamma(1, 1, 0.1, 5, 0) {}

// The bound 3 has to agree with GetParamCount and the order with kColorAdjustmentsNames, so a new
// parameter means changing all of them. An index outside 0..2 gives null.
ANParamNode* ANColorAdjustmentsSettings::GetParam(int index) {
  ANParamNode* const params[] = {&brightness, &contrast, &gamma};
  return index >= 0 && index < 3 ? params[index] : nullptr;
}

const char* const* ANColorAdjustmentsSettings::ParamNames() const { return kColorAdjustmentsNames; }

bool ANColorAdjustmentsSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                                   const LImageInfo&) const {
  return AttachNode<ANColorAdjustmentsFilter>(out, upstream, brightness, contrast, gamma);
}

// --- Tint -------------------------------------------------------------------------

ANTintSettings::ANTintSettings()
    : ANNumberSetSettings(AN_FX_TINT),
      red(0, 50, 0, 255, 0),
      green(0, 100, 0, 255, 0),
      blue(0, 255, 0, 255, 0),
      intensity(0, 50, 0, 100, 0) {}

ANParamNode* ANTintSettings::GetParam(int index) {
  ANParamNode* const params[] = {&red, &green, &blue, &intensity};
  return index >= 0 && index < 4 ? params[index] : nullptr;
}

const char* const* ANTintSettings::ParamNames() const { return kTintNames; }

bool ANTintSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                       const LImageInfo&) const {
  return AttachNode<ANTintFilter>(out, upstream, red, green, blue, intensity);
}

// --- Two-Tone -----------------------------------------------------------------------

ANTwoToneSettings::ANTwoToneSettings()
    : ANNumberSetSettings(AN_FX_TWO_TONE),
      ra(0, 0, 0, 255, 0),
      ga(0, 0, 0, 255, 0),
      ba(0, 0, 0, 255, 0),
      rb(0, 255, 0, 255, 0),
      gb(0, 255, 0, 255, 0),
      bb(0, 255, 0, 255, 0) {}

ANParamNode* ANTwoToneSettings::GetParam(int index) {
  ANParamNode* const params[] = {&ra, &ga, &ba, &rb, &gb, &bb};
  return index >= 0 && index < 6 ? params[index] : nullptr;
}

const char* const* ANTwoToneSettings::ParamNames() const { return kTwoToneNames; }

bool ANTwoToneSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                          const LImageInfo&) const {
  // The array lives only for this call, so the filter's constructor has to take what it needs
  // through the six pointers and cannot keep the array itself.
  const ANEffectParam* const params[6] = {&ra, &ga, &ba, &rb, &gb, &bb};
  return AttachNode<ANTwoToneFilter>(out, upstream, params);
}

// --- Gradient Map -------------------------------------------------------------------

ANGradientMapSettings::ANGradientMapSettings()
    : ANEffectParam(0, 1, 0, 1, AN_FX_GRADIENT_MAP),
      red(0, 0, 0, 255, 0),
      green(0, 0, 0, 255, 0),
      blue(0, 0, 0, 255, 0) {
  // The order matters: FollowFirstStop reads the head that SetDefaultStops has just built.
  SetDefaultStops();
  FollowFirstStop();
}

// The stops are copied one by one because each object deletes its own list in its destructor; a
// shared list would be freed twice. stops is already null here from its member initializer, so
// CopyStopList has nothing to clear.
ANGradientMapSettings::ANGradientMapSettings(const ANGradientMapSettings& other)
    : ANEffectParam(other), overlay(other.overlay), red(other.red), green(other.green), blue(other.blue) {
  // A partial copy is dropped whole, which leaves no stops and makes FollowFirstStop set the three
  // channels to 0.
  if (!CopyStopList(&stops, other.stops)) DeleteStopList(&stops);
  FollowFirstStop();
}

ANGradientMapSettings::~ANGradientMapSettings() { DeleteStopList(&stops); }

void ANGradientMapSettings::SetDefaultStops() {
  DeleteStopList(&stops);
  stops = new ANGradientStop(kBlackStop, 0);
  if (stops) stops->next = new ANGradientStop(kWhiteStop, 1);
}

// Unpacks the first stop's colour: red from bits 16..23, green from 8..15, blue from 0..7.
// 0xFF336699 gives 51, 102 and 153. The top byte is ignored, and an empty list gives 0 for all
// three.
void ANGradientMapSettings::FollowFirstStop() {
  const uint32_t c = stops ? stops->colour : 0;
  red.track.value = (c >> 16) & 0xFF;
  green.track.value = (c >> 8) & 0xFF;
  blue.track.value = c & 0xFF;
}

// A null list copies nothing, returns true and leaves the default gradient. A failed copy returns
// false but keeps the stops copied so far, or the default gradient if there were none.
bool ANGradientMapSettings::SetStops(const ANGradientStop* list) {
  const bool ok = CopyStopList(&stops, list);
  if (!stops) SetDefaultStops();
  FollowFirstStop();
  return ok;
}

int ANGradientMapSettings::StopCount() const {
  int n = 0;
  for (const ANGradientStop* s = stops; s; s = s->next) ++n;
  return n;
}

// red, green and blue are left out of the comparison because they are derived from the first stop.
bool ANGradientMapSettings::Equals(const ANParamNode* other) const {
  const ANGradientMapSettings* o = dynamic_cast<const ANGradientMapSettings*>(other);
  if (!o || o->kind != kind || o->overlay != overlay || !MatchesValue(*o)) return false;
  const ANGradientStop* a = stops;
  const ANGradientStop* b = o->stops;
  for (; a && b; a = a->next, b = b->next)
    if (ANGradientStop::Differs(*a, *b)) return false;
  // Both lists must end together; otherwise a list that is only the beginning of the other would
  // count as equal.
  return !a && !b;
}

bool ANGradientMapSettings::WriteText(LStringA* text) const {
  if (!ANEffectParam::WriteText(text)) return false;
  text->AppendFormat("&overlay=%i", int(overlay));
  // n numbers the stops and is their count after the loop. The default gradient gives
  // &gm0c=ff000000&gm0p=0.000000&gm1c=ffffffff&gm1p=1.000000&gmsize=2.
  unsigned n = 0;
  for (const ANGradientStop* s = stops; s; s = s->next, ++n)
    text->AppendFormat("&gm%uc=%x&gm%up=%f", n, s->colour, n, double(s->position));
  text->AppendFormat("&gmsize=%u", n);
  return true;
}

void ANGradientMapSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  // The amount at its default writes no value: keep it rather than reading
  // the missing value as 0.
  if (map.Find("value") || map.Find("keys")) ANEffectParam::ParseText(text);
  // Only the number 1 turns overlay on; a value such as 2 counts as 0.
  overlay = map.GetInt("overlay", 0) == 1 ? 1 : 0;
  DeleteStopList(&stops);
  ANGradientStop** tail = &stops;
  // The size is just an upper limit: with a size of 5 but entries for stops 0 and 1 only, the loop
  // breaks at i = 2 and two stops remain.
  const uint32_t n = ReadGmSize(map);
  for (uint32_t i = 0; i < n; ++i) {
    // The longest possible name, gm4294967295c, takes 13 characters and a terminator, so 24 is
    // enough for every i.
    char colourName[24], positionName[24];
    snprintf(colourName, sizeof colourName, "gm%uc", i);
    snprintf(positionName, sizeof positionName, "gm%up", i);
    if (!map.Find(colourName) && !map.Find(positionName)) break;
    const char* hex = map.GetText(colourName, "");
    // A stop with only one of its two entries is still made: a missing colour becomes black, a
    // missing position 0. Positions are limited to 0..1, so 1.5 becomes 1, and stops stay in
    // number order without being sorted by position.
    const uint32_t colour = *hex ? ParseHexA(hex) : kBlackStop;
    double position = ReadParamDouble(map, positionName, 0);
    position = position < 0 ? 0 : position > 1 ? 1 : position;
    ANGradientStop* stop = new ANGradientStop(colour, static_cast<float>(position));
    if (!stop) break;
    *tail = stop;
    tail = &stop->next;
  }
  if (!stops) SetDefaultStops();
  FollowFirstStop();
}

bool ANGradientMapSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                              const LImageInfo&) const {
  // The cast passes this object's own track, which is the amount; red, green and blue are not
  // passed because the stops carry the colours.
  return AttachNode<ANGradientMapFilter>(out, upstream, stops, static_cast<const ANEffectParam&>(*this),
                                         overlay != 0);
}

// --- Fade In --------------------------------------------------------------------------

ANFadeInSettings::ANFadeInSettings() : ANEffectSettings(AN_FX_FADE_IN) {}

bool ANFadeInSettings::Equals(const ANParamNode* other) const {
  const ANFadeInSettings* o = dynamic_cast<const ANFadeInSettings*>(other);
  return o && o->kind == kind && o->fadeduration == fadeduration;
}

bool ANFadeInSettings::WriteText(LStringA* text) const {
  if (!text->Assign("")) return false;
  text->AppendFormat("&fadeduration=%i", fadeduration);
  return true;
}

void ANFadeInSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  fadeduration = map.GetInt("fadeduration", 0);
}

void ANFadeInSettings::CopyStaticFields(ANParamNode* other, double) {
  // The cast yields null for another type of node, which is then left unchanged.
  if (ANFadeInSettings* o = dynamic_cast<ANFadeInSettings*>(other)) o->fadeduration = 0;
}

bool ANFadeInSettings::CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                         const LImageInfo&) const {
  return AttachNode<ANFadeInFilter>(out, upstream, fadeduration);
}

// --- factory ---------------------------------------------------------------------------

ANParamNode* CreateColourEffectSettings(int32_t effectId) {
  // Each case builds the class whose constructor gives that same id to its base, so the object's
  // kind matches the id asked for.
  switch (effectId) {
    case AN_FX_COLOR_ADJUSTMENTS:
      return new ANColorAdjustmentsSettings();
    case AN_FX_TINT:
      return new ANTintSettings();
    case AN_FX_TWO_TONE:
      return new ANTwoToneSettings();
    case AN_FX_GRADIENT_MAP:
      return new ANGradientMapSettings();
    case AN_FX_FADE_IN:
      return new ANFadeInSettings();
    default:
      return nullptr;
  }
}

/*
 * Saves, loads and edits the key tracks of value properties without knowing their value type in
 * advance. The work goes through VisitKeyTrack, which picks the typed track from the node's type
 * code and runs a generic lambda on it; for a null or other node the lambda does not run, so the
 * result keeps its starting value. Saving turns a track into text behind a common header, and
 * loading takes the chunks back one at a time, with the rich text form having to arrive before the
 * plain one. The remaining functions copy, list, re-time or ease keys through linked lists the
 * caller owns.
 */
#include "model/ANProperty.h"

#include <cstring>
#include <type_traits>

#include "gen/LNumbers.h"
#include "gen/LSdf.h"
#include "model/ANFileTags.h"
#include "model/ANKeyText.h"

bool ANPropertyNode::Save(LSdfWriter& writer) const { return writer.WriteInt32(antag::property::kId, id); }

// True means the tag was recognised, not that its value could be read: a failed read is not
// reported.
bool ANPropertyNode::LoadChunk(LSdfChunk& chunk, ANNodeRegistry*) {
  if (chunk.tag != antag::property::kId) return false;
  chunk.ReadInt32(&id);
  return true;
}

bool ANProperty::SaveHeader(LSdfWriter& writer) const {
  return ANPropertyNode::Save(writer) && writer.WriteDouble(antag::property::kMinimum, minimum) &&
         writer.WriteDouble(antag::property::kMaximum, maximum) &&
         writer.WriteDouble(antag::property::kFactor, factor) &&
         writer.WriteByte(antag::property::kDisplayFlag, flag) &&
         writer.WriteInt64(antag::property::kOwnAddress, static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)));
}

bool ANProperty::Save(LSdfWriter& writer) const {
  LStringA text;
  bool ok = true;
  // VisitKeyTrack takes a non-const node, hence the cast; the track is only turned into text here.
  // A text that cannot be built stops the save before the header is written.
  VisitKeyTrack(const_cast<ANProperty*>(this), [&](auto& track) { ok = WriteKeyText(track, &text); });
  return ok && SaveHeader(writer) && writer.WriteStringUtf8(antag::property::kKeyText, text.Text());
}

bool ANProperty::SaveText(LSdfWriter& writer) const {
  LStringA alt, text;
  bool ok = true;
  VisitKeyTrack(const_cast<ANProperty*>(this), [&](auto& track) {
    ok = WriteAltKeyText(track, &alt) && WriteKeyText(track, &text);
  });
  // The alternate text must precede the key text, because LoadChunkText sets loadedRichText from
  // the first and LoadChunk checks it when the second arrives.
  return ok && SaveHeader(writer) && writer.WriteStringUtf8(antag::property::kAltKeyText, alt.Text()) &&
         writer.WriteStringUtf8(antag::property::kKeyText, text.Text());
}

bool ANProperty::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::property::kMinimum: chunk.Read64(&minimum); return true;
    case antag::property::kMaximum: chunk.Read64(&maximum); return true;
    case antag::property::kFactor: chunk.Read64(&factor); return true;
    case antag::property::kDisplayFlag: chunk.ReadByte(&flag); return true;
    case antag::property::kOwnAddress: {
      uint64_t saved = 0;
      // The saved number is the address the property had when it was written. It serves purely as
      // a lookup key for references and is never turned back into a pointer here.
      if (chunk.Read64(&saved) && registry) registry->RegisterSavedAddress(saved, this);
      return true;
    }
    case antag::property::kKeyText: {
      // One buffer for the key texts of a whole load: the keys made between
      // two texts would otherwise take the freed buffer's memory, and each
      // text would be read into memory the process never touched before,
      // which costs more than reading it.
      static thread_local LStringA text;
      const bool read = chunk.ReadStringA(&text);
      // With rich text already loaded, the plain text is still read from the chunk but not parsed,
      // so it cannot replace the richer keys.
      if (read && !loadedRichText) VisitKeyTrack(this, [&](auto& track) { ParseKeyText(text.Text(), &track); });
      // Past a capacity of 1,048,576 the buffer is reset, so that one huge text does not set the
      // size kept for the thread's later loads.
      if (text.capacity > (1 << 20)) text.Assign(nullptr);
      return true;
    }
    default:
      return ANPropertyNode::LoadChunk(chunk, registry);
  }
}

bool ANProperty::LoadChunkText(LSdfChunk& chunk, ANNodeRegistry* registry) {
  if (chunk.tag != antag::property::kAltKeyText) return LoadChunk(chunk, registry);
  LStringA text;
  // A text without "rtf", or one for another property type, is consumed and ignored.
  // loadedRichText is then not set here, and the key text that follows supplies the keys. The type
  // test also makes the cast below valid.
  if (chunk.ReadStringA(&text) && type == AN_TYPE_PROPERTY_TEXT &&
      std::strstr(text.Text(), "rtf")) {
    ParseRichKeyText(text.Text(), &static_cast<ANPropertyText*>(this)->track);
    loadedRichText = 1;
  }
  return true;
}

bool ANProperty::HasKeys(const ANNode* property) {
  bool has = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) { has = track.HasKeys(); });
  return has;
}

bool ANProperty::MoveKey(ANNode* property, ANKeyBase* key, double t) {
  // Integer parameters do have a key track that VisitKeyTrack would visit, so they have to be
  // turned away here.
  if (!property || property->type == AN_TYPE_PROPERTY_PARAM) return false;
  bool moved = false;
  VisitKeyTrack(property, [&](auto& track) {
    using Key = typename std::remove_reference_t<decltype(track)>::Key;
    // The cast is unchecked: the key must be of this property's own value type.
    moved = track.MoveKey(static_cast<Key*>(key), t);
  });
  return moved;
}

void ANProperty::PasteFrom(ANNode* target, const ANNode* source, double t0) {
  if (!target || !source || target->type != source->type) return;
  VisitKeyTrack(target, [&](auto& to) {
    using Track = std::remove_reference_t<decltype(to)>;
    // Same type code, so the source holds the same kind of track.
    const Track* from = nullptr;
    // The inner lambda is compiled for every track type, so the constexpr test drops the
    // assignments whose pointer types would not match.
    VisitKeyTrack(const_cast<ANNode*>(source), [&](auto& s) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(s)>, Track>) from = &s;
    });
    if (!from) return;
    if (!from->HasKeys()) {
      if (to.HasKeys())
        to.SetKey(t0, from->value);
      else
        to.value = from->value;
      return;
    }
    for (const auto* k = from->keys; k; k = k->next) {
      if (!(k->flags & AN_KEY_SELECTED)) continue;
      // Key times are offset by t0, not aligned to the first selected key: with t0 = 1000, a key
      // at 250 lands at 1250. The handles are copied over unchanged.
      auto* key = to.SetKey(t0 + k->time, k->value);
      if (!key) continue;
      key->prevHandleTime = k->prevHandleTime;
      key->prevHandleValue = k->prevHandleValue;
      key->nextHandleTime = k->nextHandleTime;
      key->nextHandleValue = k->nextHandleValue;
    }
  });
}

// The list is not emptied first, so calls for several properties can gather into one list; owner
// tells their keys apart. The references point at the live keys and do not own them.
void ANProperty::CollectKeys(ANNode* property, ANKeyRef** list) {
  ANProperty* owner = static_cast<ANProperty*>(property);
  VisitKeyTrack(property, [&](auto& track) {
    for (auto* k = track.keys; k; k = k->next) {
      ANKeyRef* ref = new ANKeyRef;
      if (!ref) return;
      ref->key = k;
      ref->owner = owner;
      ref->next = *list;
      *list = ref;
    }
  });
}

bool ANProperty::CollectKeyTimesMs(const ANNode* property, int offset, ANKeyMsNode** list) {
  // Parameters and null count as success and add nothing.
  if (property && property->type == AN_TYPE_PROPERTY_PARAM) return true;
  bool ok = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) {
    for (auto* k = track.keys; k && ok; k = k->next) {
      ANKeyMsNode* n = new ANKeyMsNode;
      if (!n) {
        ok = false;
        return;
      }
      // Rounding comes before the offset: a key at 1233.6 with offset 500 gives 1234 + 500 = 1734.
      n->ms = static_cast<int>(RoundDouble(k->time)) + offset;
      n->next = *list;
      *list = n;
    }
  });
  return ok;
}

// Unlike CollectKeyTimesMs, this drops the old list and includes parameter keys. On failure the
// nodes made so far stay in the list for the caller to delete.
bool GetKeyTimes(const ANNode* property, ANKeyTimeNode** list) {
  DeleteNodeList(*list);
  bool ok = true;
  VisitKeyTrack(const_cast<ANNode*>(property), [&](auto& track) {
    ANKeyTimeNode** tail = list;
    for (auto* k = track.keys; k; k = k->next) {
      ANKeyTimeNode* n = new ANKeyTimeNode;
      if (!n) {
        ok = false;
        return;
      }
      n->time = k->time;
      n->next = nullptr;
      *tail = n;
      // Keeping the address of the last link appends each node in key order without walking the
      // list again.
      tail = &n->next;
    }
  });
  return ok;
}

void ANPropertyPoint::SetValueAt(double t, const ANPoint& p) {
  if (track.HasKeys())
    track.SetKey(t, p);
  else
    track.value = p;
}

// A channel on the 0..255 scale. Key texts keep six decimals of the
// fraction, so a stored value comes back up to 2.6e-4 off: rounding to
// thousandths gives back the value that was stored.
static double ChannelToScale(double fraction) { return RoundDouble(fraction * 255000) / 1000; }

// Stored fractions return to their scale values: 128/255 is kept as 0.501961, times 255000 is
// 128000.055, which rounds to 128000 and gives 128. For a keyed colour only times and values are
// passed on, not the handles.
void ANPropertyColor::ToByteTracks(const ANPropertyColor& color, ANKeyTrack<double>* red,
                                   ANKeyTrack<double>* green, ANKeyTrack<double>* blue) {
  if (!color.track.HasKeys()) {
    red->value = ChannelToScale(color.track.value.red);
    green->value = ChannelToScale(color.track.value.green);
    blue->value = ChannelToScale(color.track.value.blue);
    return;
  }
  for (const auto* k = color.track.keys; k; k = k->next) {
    red->SetKey(k->time, ChannelToScale(k->value.red));
    green->SetKey(k->time, ChannelToScale(k->value.green));
    blue->SetKey(k->time, ChannelToScale(k->value.blue));
  }
}

bool ANKeyRef::IsSelected() const { return key && (key->flags & AN_KEY_SELECTED); }

// Keys are matched by address, so two keys with equal time and value remain distinct.
ANProperty* ANKeyRef::FindOwner(const ANKeyRef* list, const ANKeyBase* key) {
  for (const ANKeyRef* r = list; r; r = r->next)
    if (r->key == key) return r->owner;
  return nullptr;
}

void ANKeyRef::ApplyEase() {
  if (!owner) return;
  switch (owner->type) {
    case AN_TYPE_PROPERTY_NUMBER:
    case AN_TYPE_PROPERTY_POINT:
    case AN_TYPE_PROPERTY_COLOR:
    case AN_TYPE_PROPERTY_GRADIENT:
      VisitKeyTrack(owner, [&](auto& track) {
        using Key = typename std::remove_reference_t<decltype(track)>::Key;
        Key* k = static_cast<Key*>(key);
        // A reference holds a bare pointer, so the key is looked up in the owner's track before
        // its handles are changed; a key no longer there is left alone.
        if (track.Contains(k)) SetEaseHandles(track, k);
      });
      break;
    default:
      break;
  }
}

void ANKeyRef::DeleteList(ANKeyRef** list) { DeleteNodeList(*list); }

// The editor's own clipboard: cloned objects or properties of the active
// composition, pasted back as new objects or applied as properties. The
// nodes are clones owned by the clipboard and never belong to a composition.
#pragma once

#include <cstdint>

#include "gen/LArray.h"

class ANComposition;
class ANMediaItem;
class ANNode;
class ANNotifyTarget;
class ANObject;
class ANObjectComposition;
class ANProject;

struct ANClipboardEntry {
  ANClipboardEntry* next;
  ANNode* node;       // owned
  uint32_t sourceId;  // the id of the object it was copied from, 0 for properties
};

class ANClipboard {
 public:
  ANClipboard() = default;
  ANClipboard(const ANClipboard&) = delete;
  ANClipboard& operator=(const ANClipboard&) = delete;
  ~ANClipboard() { Clear(); }

  // Destroys every entry.
  void Clear();
  bool IsEmpty() const { return entries == nullptr; }

  // Replaces the content: with one selected object, the properties holding
  // selected keys (or else the edited property); then every selected object.
  // Parent links between copied objects are kept; a link to an object left
  // behind is folded into the copy's own transform at the current time.
  void Copy(ANComposition* composition);
  // Applies properties (IsPropertyPaste) or inserts copies of the copied
  // objects at the front of the composition, selected, announcing the undo
  // step first. Copies that would make a composition show itself (directly
  // or through other compositions) are left out; when nothing remains no
  // undo step is announced. True when anything was pasted.
  bool Paste(ANComposition* composition, ANNotifyTarget* owner);
  // True when the clipboard holds properties and one object, and either a
  // copied key is selected or the object is not the composition's first
  // selected one.
  bool IsPropertyPaste(const ANComposition* composition) const;
  // Applies every property entry to each selected object of the list so
  // that the earliest pasted (selected) key lands at the time; creates missing
  // properties (the object's own, a default mask's or a default effect's).
  void PasteProperties(ANObject* objects, double time, ANNotifyTarget* owner);
  // New selected copies of the copied objects in composition order, parent
  // links re-pointed among the copies; false when out of memory (what was
  // made is in the list).
  bool MakeObjectCopies(LArray<ANObject*>* out) const;
  // Drops every object entry that shows the item and every composition
  // entry with an object that does.
  void RemoveReferencesTo(const ANMediaItem* item);

  // Before a project is reloaded: notes the id of the composition each
  // copied composition object shows.
  bool RecordNestedCompositions();
  // After the reload: points each noted object at the project's composition
  // with that id (none when the project has no such composition).
  void RelinkNestedComposition(ANProject* project);

  ANClipboardEntry* entries = nullptr;

 private:
  struct NestedLink {
    ANObjectComposition* object;
    uint32_t compositionId;
  };
  bool Prepend(ANNode* node, uint32_t sourceId);
  LArray<NestedLink> nested_;
};

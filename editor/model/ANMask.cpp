/*
 * Implements a mask as a container of path, feather, opacity and expansion properties, and the
 * list that holds the masks. The getters create a missing property on first use, so loading,
 * saving and the list operations all go through them and need no separate setup step. List
 * operations walk the children in order, and the selecting ones report whether anything changed.
 */
#include "model/ANMask.h"

#include <cwchar>

#include "gen/LSdf.h"
#include "gen/LString.h"
#include "model/ANFileTags.h"

ANMask::ANMask() : ANPropertyContainer(AN_TYPE_PROPERTY_MASK, anprop::kMask) { wcscpy(name, L"Mask"); }

ANMask::ANMask(const ANMask& other) : ANPropertyContainer(other), enabled(other.enabled) {
  wcscpy(name, other.name);
}

void ANMask::SetName(const wchar_t* text) {
  CopyStringBoundedW260(text, name);
}

// The edges become an origin and a size: left 10 and right 30 give x 10 and width 20. The caller
// owns the returned mask.
ANMask* ANMask::CreateWithRectangle(const wchar_t* maskName, const LRectD& r) {
  ANMask* m = new ANMask;
  if (!m) return nullptr;
  m->SetName(maskName);
  ANPropertyShapePath* p = m->GetPath();
  if (p) p->SetRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return m;
}

ANPropertyShapePath* ANMask::GetPath() {
  return GetOrCreateChild<ANPropertyShapePath>(this, anprop::kMaskPath, AN_TYPE_PROPERTY_SHAPE_PATH,
                                               [] { return new ANPropertyShapePath(anprop::kMaskPath); });
}
ANPropertyNumber* ANMask::GetFeather() { return GetOrCreateNumber(this, anprop::kMaskFeather, 0, 0, 100, 1); }
ANPropertyNumber* ANMask::GetOpacity() { return GetOrCreateNumber(this, anprop::kMaskOpacity, 1, 0, 1, 1); }
ANPropertyNumber* ANMask::GetExpansion() { return GetOrCreateNumber(this, anprop::kMaskExpansion, 0, -100, 100, 1); }

bool ANMask::Save(LSdfWriter& writer) const {
  // The getters may add missing properties, which a const mask does not allow, hence the cast. All
  // four groups are therefore written even if never used before.
  ANMask* self = const_cast<ANMask*>(this);
  return SavePropertyGroup(writer, antag::mask::kPath, self->GetPath()) &&
         SavePropertyGroup(writer, antag::mask::kFeather, self->GetFeather()) &&
         SavePropertyGroup(writer, antag::mask::kOpacity, self->GetOpacity()) &&
         SavePropertyGroup(writer, antag::mask::kExpansion, self->GetExpansion()) &&
         writer.WriteByte(antag::mask::kSelected, selected) && writer.WriteByte(antag::mask::kEnabled, enabled) &&
         writer.WriteString(antag::mask::kName, name);
}

// True means the tag belongs to a mask, not that its value was read successfully.
bool ANMask::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::mask::kPath: LoadPropertyGroup(chunk, GetPath(), registry); return true;
    case antag::mask::kFeather: LoadPropertyGroup(chunk, GetFeather(), registry); return true;
    case antag::mask::kOpacity: LoadPropertyGroup(chunk, GetOpacity(), registry); return true;
    case antag::mask::kExpansion: LoadPropertyGroup(chunk, GetExpansion(), registry); return true;
    case antag::mask::kSelected: chunk.ReadByte(&selected); return true;
    case antag::mask::kEnabled: chunk.ReadByte(&enabled); return true;
    case antag::mask::kName: chunk.ReadString(name); return true;
    default: return false;
  }
}

// The step reads m->next after the body has run, so the body must not delete m.
#define FOR_MASKS(m) for (ANMask* m = First(); m; m = static_cast<ANMask*>(m->next))

bool ANMaskList::HasEnabledMask() const {
  FOR_MASKS(m) if (m->enabled) return true;
  return false;
}

bool ANMaskList::IsAnimated() {
  FOR_MASKS(m) {
    ANPropertyNode* props[4] = {m->GetOpacity(), m->GetFeather(), m->GetExpansion(), m->GetPath()};
    for (ANPropertyNode* p : props)
      if (p && ANProperty::HasKeys(p)) return true;
  }
  return false;
}

// With several masks selected, the first in list order wins; -1 means none is.
int ANMaskList::GetSelectedIndex() const {
  int i = 0;
  FOR_MASKS(m) {
    if (m->selected) return i;
    ++i;
  }
  return -1;
}

bool ANMaskList::AreAllSelected() const {
  // Without this test an empty list would fall through the loop and count as fully selected.
  if (!children) return false;
  FOR_MASKS(m) if (!m->selected) return false;
  return true;
}

bool ANMaskList::SelectAll() {
  bool changed = false;
  FOR_MASKS(m) if (!m->selected) {
    m->selected = 1;
    changed = true;
  }
  return changed;
}

bool ANMaskList::DeselectAllVertices() {
  bool changed = false;
  // The call stands on the right of |=, which does not short-circuit, so later paths are still
  // cleared after the first change.
  FOR_MASKS(m) if (ANPropertyShapePath* p = m->GetPath()) changed |= p->DeselectAllVertices();
  return changed;
}

// Unselected masks are ignored, so the answer is also true when no mask is selected.
bool ANMaskList::SelectedMasksHaveAllVertices() {
  FOR_MASKS(m) if (m->selected) {
    ANPropertyShapePath* p = m->GetPath();
    if (p && !p->AreAllVerticesSelected()) return false;
  }
  return true;
}

bool ANMaskList::SelectAllVerticesOfSelected() {
  bool changed = false;
  FOR_MASKS(m) if (m->selected) if (ANPropertyShapePath* p = m->GetPath()) changed |= p->SelectAllVertices();
  return changed;
}

void ANMaskList::RemoveSelected() {
  // link addresses the pointer that leads to the current mask, so removing the head needs no
  // special case. With A, B, C and only B selected, link moves to A's next, which is then set to
  // C, and C is examined from the same link.
  ANNode** link = &children;
  while (*link) {
    ANMask* m = static_cast<ANMask*>(*link);
    if (m->selected) {
      *link = m->next;
      delete m;
    } else {
      link = &m->next;
    }
  }
}

bool ANMaskList::SelectVertex(int maskIndex, int vertexIndex, bool exclusive) {
  ANMask* m = static_cast<ANMask*>(ListNodeAt(children, maskIndex));
  ANPropertyShapePath* p = m ? m->GetPath() : nullptr;
  // Selecting comes first so that a failure returns before any existing selection is cleared.
  if (!p || !p->SelectVertex(vertexIndex, false)) return false;
  if (exclusive) {
    DeselectAllVertices();
    // The clearing above also dropped the vertex just selected, so it is selected again.
    p->SelectVertex(vertexIndex, false);
  }
  return true;
}

const wchar_t* ANMaskList::MakeNewMaskName() {
  // Two masks give "Mask 3". The text lives in the list's own buffer and the next call overwrites
  // it.
  swprintf(newName_, 260, L"Mask %ld", static_cast<long>(ChildCount() + 1));
  return newName_;
}

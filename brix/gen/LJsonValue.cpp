/*
 * Holds a JSON value as a tree that owns its children: named members in a linked list, array
 * elements in a growable block. Values change place through MoveFrom, which hands over the
 * children and leaves the source empty, so that no subtree has two owners. Names and strings exist
 * in a narrow and a wide form, and a lookup compares only its own form: members added with
 * AddMemberA must be sought with FindMemberA.
 */
#include "gen/LJson.h"

#include "LJsonInternal.h"

#include <cstring>

using ljson_detail::AppendToChain;
using ljson_detail::DeleteChain;

// --- Value tree --------------------------------------------------------------

namespace {

void FreeMembers(LJsonMember* member) { DeleteChain(member); }

LJsonMember* AppendMember(LJsonValue* value) {
  LJsonMember* member = new LJsonMember;
  if (member) AppendToChain(&value->members, &value->lastMember, member);
  return member;
}

}  // namespace

LJsonValue::~LJsonValue() { FreeMembers(members); }

void LJsonValue::Reset() {
  FreeMembers(members);
  // Cleared at once, or the destructor would free the same chain again.
  members = lastMember = nullptr;
  elements.Free();
  type = L_JSON_UNSET;
  numberKind = 0;
  value.integer = 0;
  text = LStringA();
  textW = LString();
}

void LJsonValue::MoveFrom(LJsonValue& other) {
  if (this == &other) return;
  // Releases the old content first, so other must not lie inside this value's own subtree.
  Reset();
  type = other.type;
  numberKind = other.numberKind;
  value = other.value;
  other.text.MoveTo(&text);
  other.textW.MoveTo(&textW);
  members = other.members;
  lastMember = other.lastMember;
  // With its pointers cleared, the final Reset of other frees nothing that now belongs here.
  other.members = other.lastMember = nullptr;
  elements.data = other.elements.data;
  elements.count = other.elements.count;
  elements.capacity = other.elements.capacity;
  other.elements.data = nullptr;
  other.elements.count = other.elements.capacity = 0;
  other.Reset();
}

// A null name is sought as the empty one. With duplicate names the member added first is found.
LJsonValue* LJsonValue::FindMemberA(const char* name) const {
  for (LJsonMember* m = members; m; m = m->next) {
    if (!strcmp(m->name.a, name ? name : "")) return &m->value;
  }
  return nullptr;
}

LJsonValue* LJsonValue::FindMemberW(const wchar_t* name) const {
  for (LJsonMember* m = members; m; m = m->next) {
    if (!CompareWideStrings(m->name.w, name)) return &m->value;
  }
  return nullptr;
}

// Does not look for an existing member of that name. The returned pointer stays good while further
// members are added, since each is a block of its own.
LJsonValue* LJsonValue::AddMemberA(const char* name) {
  LJsonMember* member = AppendMember(this);
  if (!member) return nullptr;
  CopyStringBoundedA(name, member->name.a, L_TEXT_BUFFER);
  return &member->value;
}

LJsonValue* LJsonValue::AddMemberW(const wchar_t* name) {
  LJsonMember* member = AppendMember(this);
  if (!member) return nullptr;
  CopyStringBoundedW(name, member->name.w, L_TEXT_BUFFER);
  return &member->value;
}

// The new element may force the block to grow and move, so pointers to earlier elements must not
// be kept across this call.
LJsonValue* LJsonValue::AddElement() {
  if (elements.count == UINT32_MAX || !elements.SetCount(elements.count + 1)) return nullptr;
  LJsonValue* item = &elements[elements.count - 1];
  item->Reset();
  item->type = L_JSON_OBJECT;
  return item;
}

// On success item is left empty; on failure it is untouched and still holds its content.
bool LJsonValue::PushElement(LJsonValue& item) {
  LJsonValue* slot = AddElement();
  if (!slot) return false;
  slot->MoveFrom(item);
  return true;
}

// The caller owns the returned value. Removing index 0 of a, b, c moves a out, b to slot 0 and c
// to slot 1, then resets slot 2 and sets the count to 2.
LJsonValue* LJsonValue::RemoveElement(uint32_t index) {
  if (index >= elements.count) return nullptr;
  LJsonValue* taken = new LJsonValue;
  if (!taken) return nullptr;
  taken->MoveFrom(elements[index]);
  for (uint32_t i = index; i + 1 < elements.count; i++) elements[i].MoveFrom(elements[i + 1]);
  elements[elements.count - 1].Reset();
  elements.count--;
  return taken;
}

// Members that are absent or not strings give empty text, so the target never keeps what it held
// before.
void LJsonValue::GetMemberText(const char* name, LString* target) const {
  const LJsonValue* member = FindMemberA(name);
  if (member && member->type == L_JSON_STRING)
    target->AssignUtf8(member->text.Text());
  else
    target->Assign(L"");
}

void LJsonValue::GetMemberText(const wchar_t* name, LString* target) const {
  const LJsonValue* member = FindMemberW(name);
  target->Assign(member && member->type == L_JSON_STRING ? member->textW.Text() : L"");
}

void LJsonValue::GetMemberTextW260(const char* name, wchar_t* target) const {
  const LJsonValue* member = FindMemberA(name);
  if (member && member->type == L_JSON_STRING)
    Utf8ToWide260(target, member->text.Text());
  else
    target[0] = 0;
}

void LJsonValue::GetMemberTextW260(const wchar_t* name, wchar_t* target) const {
  const LJsonValue* member = FindMemberW(name);
  CopyStringBoundedW260(member && member->type == L_JSON_STRING ? member->textW.Text() : L"", target);
}

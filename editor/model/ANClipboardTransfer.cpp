#include "model/ANClipboardTransfer.h"

#include <objbase.h>
#include <shlwapi.h>

#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gen/LSdf.h"
#include "model/ANClipboard.h"
#include "model/ANFileTags.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

constexpr uint16_t kDocumentVersion = 1;
constexpr uint16_t kTagObjects = 2;
constexpr uint16_t kTagNested = 3;
constexpr uint16_t kTagNestedAddress = 1;
constexpr uint16_t kTagNestedId = 2;

bool AcceptObject(int32_t type) { return type >= AN_TYPE_OBJECT_COMPOSITION && type <= AN_TYPE_OBJECT_DUMMY; }

// Saved addresses of this document: the objects register their own and
// their transforms', which the parent links name. The first node to claim
// an address keeps it. Hashed: a list scanned per address made a paste
// quadratic in its objects.
class ANClipboardTransferRegistry : public ANNodeRegistry {
 public:
  void RegisterSavedAddress(uint64_t saved, ANNode* node) override {
    if (saved) slots_.emplace(saved, node);
  }
  ANNode* ResolveSavedAddress(uint64_t saved) override {
    const auto found = slots_.find(saved);
    return found == slots_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<uint64_t, ANNode*> slots_;
};

// The compositions the document's nested objects may show: by saved
// address, the ids the document names for it in its order, each resolved
// to the project's first composition of that id.
class ANClipboardTransferNested {
 public:
  explicit ANClipboardTransferNested(ANProject* project) {
    for (ANMediaItem* item = project ? project->items : nullptr; item; item = item->NextItem())
      if (item->type == AN_TYPE_MEDIA_COMPOSITION)
        compositions_.emplace(int32_t(item->itemId), static_cast<ANComposition*>(item));
  }
  void Add(int64_t address, int32_t id) { ids_[address].push_back(id); }
  // The composition of the first id named for the address that the project has.
  ANComposition* Find(int64_t address) const {
    const auto ids = ids_.find(address);
    if (ids == ids_.end()) return nullptr;
    for (int32_t id : ids->second) {
      const auto found = compositions_.find(id);
      if (found != compositions_.end()) return found->second;
    }
    return nullptr;
  }

 private:
  std::unordered_map<int64_t, std::vector<int32_t>> ids_;
  std::unordered_map<int32_t, ANComposition*> compositions_;
};

// The list items of the objects group, up to one past the limit.
uint32_t CountListItems(LSdfReader& reader, LSdfChunk& group, uint32_t limit) {
  uint32_t n = 0;
  for (LSdfChildIterator it(reader, group); it.IsValid() && n <= limit; it.Next())
    if (it.chunk.tag == antag::kListItem) ++n;
  return n;
}

// Drops the nested objects whose composition the project lacks. An object
// that is no parent is unlinked where it stands; a parent goes through
// RemoveObject, which keeps its children in place on screen.
void DropUnresolvedNested(ANComposition* holder, const ANClipboardTransferNested& nested) {
  std::unordered_set<const ANTransform*> parents;
  for (ANObject* o = holder->objects; o; o = o->NextObject())
    if (const ANTransform* t = o->GetTransform())
      if (t->parent) parents.insert(t->parent);
  ANObject* previous = nullptr;
  for (ANObject* o = holder->objects; o;) {
    ANObject* following = o->NextObject();
    ANObjectComposition* object =
        o->type == AN_TYPE_OBJECT_COMPOSITION ? static_cast<ANObjectComposition*>(o) : nullptr;
    if (object) object->composition = nested.Find(object->savedComposition);
    if (!object || object->composition) {
      previous = o;
    } else if (parents.count(o->GetTransform())) {
      holder->RemoveObject(o);
    } else {
      if (previous)
        previous->next = following;
      else
        holder->objects = following;
      o->next = nullptr;
      delete o;
    }
    o = following;
  }
}

void DeleteList(ANNode* first) {
  while (first) {
    ANNode* following = first->next;
    delete first;
    first = following;
  }
}

}  // namespace

bool WriteClipboardObjects(const ANClipboard& clipboard, LArray<uint8_t>* out) {
  out->SetCount(0);
  // Composition order is the reverse of the entries'.
  LArray<ANNode*> nodes;
  for (ANClipboardEntry* e = clipboard.entries; e; e = e->next)
    if (ANNode::IsObject(e->node) && !nodes.PushBack(e->node)) return false;
  if (nodes.count == 0) return false;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return false;

  // The clones are linked for the list writer and unlinked again.
  LArray<ANNode*> links;
  bool ok = links.SetCount(nodes.count);
  if (ok) {
    for (uint32_t i = 0; i < nodes.count; ++i) links[i] = nodes[i]->next;
    for (uint32_t i = nodes.count; i-- > 0;) nodes[i]->next = i > 0 ? nodes[i - 1] : nullptr;
  }
  ANSaveContext context;
  LSdfWriter writer;
  ok = ok && writer.Open(stream, AN_CLIPBOARD_FORMAT_ID, kDocumentVersion) &&
       SaveNodeList(writer, kTagObjects, nodes[nodes.count - 1], &context);
  if (links.count == nodes.count)
    for (uint32_t i = 0; i < nodes.count; ++i) nodes[i]->next = links[i];
  for (uint32_t i = 0; ok && i < nodes.count; ++i) {
    if (nodes[i]->type != AN_TYPE_OBJECT_COMPOSITION) continue;
    const ANComposition* nested = static_cast<ANObjectComposition*>(nodes[i])->composition;
    if (!nested) continue;
    ok = writer.BeginGroup(kTagNested) &&
         writer.WriteInt64(kTagNestedAddress, int64_t(reinterpret_cast<uintptr_t>(nested))) &&
         writer.WriteInt32(kTagNestedId, int32_t(nested->itemId)) && writer.EndChunk();
  }
  // Close reports an earlier failure as success: the state is asked first.
  ok = ok && writer.IsOk() && writer.Close();
  if (ok) {
    STATSTG stat = {};
    LARGE_INTEGER zero = {};
    ok = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < AN_CLIPBOARD_MAX_BYTES &&
         out->SetCount(uint32_t(stat.cbSize.QuadPart)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    ULONG read = 0;
    ok = ok && SUCCEEDED(stream->Read(out->data, out->count, &read)) && read == out->count;
  }
  stream->Release();
  if (!ok) out->SetCount(0);
  return ok;
}

bool ReadClipboardObjects(const uint8_t* bytes, size_t count, ANProject* project, ANClipboard* clipboard) {
  if (!bytes || count == 0 || count > AN_CLIPBOARD_MAX_BYTES || !clipboard) return false;
  IStream* stream = SHCreateMemStream(bytes, UINT(count));
  if (!stream) return false;
  ANClipboardTransferRegistry registry;
  ANClipboardTransferNested nested(project);
  ANNode* first = nullptr;
  bool ok = true;
  {
    LSdfReader reader;
    ok = reader.Open(stream, AN_CLIPBOARD_FORMAT_ID) && reader.DocumentVersion() == kDocumentVersion;
    for (LSdfChildIterator it(reader); ok && it.IsValid(); it.Next()) {
      if (it.chunk.tag == kTagObjects) {
        if (first || it.chunk.type != L_SDF_GROUP)
          ok = false;  // one list, as a group
        else if (CountListItems(reader, it.chunk, AN_CLIPBOARD_MAX_OBJECTS) > AN_CLIPBOARD_MAX_OBJECTS)
          ok = false;  // more than a paste takes
        else
          LoadNodeList(it.chunk, &first, &registry, AcceptObject);
      } else if (it.chunk.tag == kTagNested && it.chunk.type == L_SDF_GROUP) {
        int64_t address = 0;
        int32_t id = 0;
        for (LSdfChildIterator child(reader, it.chunk); child.IsValid(); child.Next()) {
          if (child.chunk.tag == kTagNestedAddress) child.chunk.Read64(&address);
          if (child.chunk.tag == kTagNestedId) child.chunk.ReadInt32(&id);
        }
        nested.Add(address, id);
      }
    }
    ok = ok && reader.Close();
  }
  stream->Release();
  if (!ok || !first) {
    DeleteList(first);
    return false;
  }

  // Parent links resolve among the document's own objects.
  ANComposition* holder = ANComposition::CreateForLoading();
  if (!holder) {
    DeleteList(first);
    return false;
  }
  holder->objects = static_cast<ANObject*>(first);
  holder->LinkSavedParents(&registry);
  // A nested composition object needs its composition in this project.
  DropUnresolvedNested(holder, nested);
  first = holder->objects;
  holder->objects = nullptr;
  delete holder;
  if (!first) return false;

  clipboard->Clear();
  // Entries are kept last object first.
  for (ANNode* n = first; n;) {
    ANNode* following = n->next;
    n->next = nullptr;
    static_cast<ANObject*>(n)->isSelected = 0;
    ANClipboardEntry* e = new (std::nothrow) ANClipboardEntry{clipboard->entries, n, 0};
    if (!e) {
      delete n;
      DeleteList(following);
      break;
    }
    clipboard->entries = e;
    n = following;
  }
  return clipboard->entries != nullptr;
}

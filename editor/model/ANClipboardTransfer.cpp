#include "model/ANClipboardTransfer.h"

#include <objbase.h>
#include <shlwapi.h>

#include <new>

#include "gen/LSdf.h"
#include "model/ANClipboard.h"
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
// their transforms', which the parent links name.
class ANClipboardTransferRegistry : public ANNodeRegistry {
 public:
  void RegisterSavedAddress(uint64_t saved, ANNode* node) override {
    if (!saved) return;
    for (uint32_t i = 0; i < slots.count; ++i)
      if (slots[i].saved == saved) return;
    slots.PushBack(Slot{saved, node});
  }
  ANNode* ResolveSavedAddress(uint64_t saved) override {
    for (uint32_t i = 0; saved && i < slots.count; ++i)
      if (slots[i].saved == saved) return slots[i].node;
    return nullptr;
  }
  struct Slot {
    uint64_t saved;
    ANNode* node;
  };
  LArray<Slot> slots;
};

struct ANClipboardTransferNested {
  int64_t address;
  int32_t id;
};

ANComposition* FindComposition(ANProject* project, int32_t id) {
  for (ANMediaItem* item = project ? project->items : nullptr; item; item = item->NextItem())
    if (item->type == AN_TYPE_MEDIA_COMPOSITION && int32_t(item->itemId) == id)
      return static_cast<ANComposition*>(item);
  return nullptr;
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
  LArray<ANClipboardTransferNested> nested;
  ANNode* first = nullptr;
  bool ok = true;
  {
    LSdfReader reader;
    ok = reader.Open(stream, AN_CLIPBOARD_FORMAT_ID) && reader.DocumentVersion() == kDocumentVersion;
    for (LSdfChildIterator it(reader); ok && it.IsValid(); it.Next()) {
      if (it.chunk.tag == kTagObjects) {
        if (first || it.chunk.type != L_SDF_GROUP)
          ok = false;  // one list, as a group
        else
          LoadNodeList(it.chunk, &first, &registry, AcceptObject);
      } else if (it.chunk.tag == kTagNested && it.chunk.type == L_SDF_GROUP) {
        ANClipboardTransferNested entry{0, 0};
        for (LSdfChildIterator child(reader, it.chunk); child.IsValid(); child.Next()) {
          if (child.chunk.tag == kTagNestedAddress) child.chunk.Read64(&entry.address);
          if (child.chunk.tag == kTagNestedId) child.chunk.ReadInt32(&entry.id);
        }
        if (!nested.PushBack(entry)) ok = false;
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
  for (ANObject* o = holder->objects; o;) {
    ANObject* following = o->NextObject();
    if (o->type == AN_TYPE_OBJECT_COMPOSITION) {
      ANObjectComposition* object = static_cast<ANObjectComposition*>(o);
      ANComposition* found = nullptr;
      for (uint32_t i = 0; i < nested.count && !found; ++i)
        if (nested[i].address == object->savedComposition) found = FindComposition(project, nested[i].id);
      object->composition = found;
      if (!found) holder->RemoveObject(o);
    }
    o = following;
  }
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

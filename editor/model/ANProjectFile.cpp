/*
 * Saves and loads project files, which are trees of tagged chunks. Nodes refer to each other by
 * the addresses they had when saved; a load enters each saved address with its new node in a hash
 * table, and links are resolved through it. A save to a path goes through a temporary file, and a
 * load fills a separate project that is swapped into the caller's only on success, so a failure
 * leaves the old file or project in place. The node id counter is shared by all projects, so loads
 * must keep it from falling back wrongly.
 */
#include "model/ANProjectFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LMemory.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LStringArray.h"
#include "model/ANClipboard.h"
#include "model/ANFileTags.h"
#include "model/ANModelHooks.h"
#include "model/ANProject.h"
#include "model/ANUiState.h"

namespace {

// Callers mask the low bits of the result, so the upper half of the product is used. The product's
// low bits depend only on the low bits of the address: without the shift, every multiple of 1024
// would land in slot 0 of a table of 1024 slots.
uint32_t HashSaved(uint64_t saved) {
  return static_cast<uint32_t>((saved * 0x9E3779B97F4A7C15ull) >> 32);
}

// Depends on the type codes of media items being contiguous. It also serves as the filter for what
// a project's item list accepts from a file.
bool IsMediaItemType(int32_t type) { return type >= AN_TYPE_MEDIA_COMPOSITION && type <= AN_TYPE_MEDIA_SOUND; }

// The first composition of the project that shows itself through composition
// objects (directly or through others), or null. A depth-first walk with an
// explicit stack over the compositions sorted by address, each visited once,
// so that neither deep nor widely shared nesting in a file costs more than
// the file holds.
const ANComposition* FindNestingLoop(const ANProject& project) {
  LArray<const ANComposition*> all;
  for (ANMediaItem* i = project.items; i; i = i->NextItem()) {
    if (i->type != AN_TYPE_MEDIA_COMPOSITION) continue;
    const uint32_t n = all.count;
    // When memory runs out, the function returns a composition as if it looped, so that Load
    // refuses the file instead of accepting it unchecked.
    if (!all.SetCount(n + 1)) return static_cast<const ANComposition*>(i);
    all[n] = static_cast<const ANComposition*>(i);
  }
  if (all.count == 0) return nullptr;
  // The sorted order lets indexOf turn a pointer into its index in state by binary search. The
  // empty list has returned above because &all[0] needs an element.
  std::sort(&all[0], &all[0] + all.count);
  LArray<uint8_t> state;  // 0 not seen, 1 on the walk's path, 2 done
  struct Frame {
    const ANComposition* composition;
    ANObject* next;
  };
  LArray<Frame> stack;
  if (!state.SetCount(all.count)) return all[0];
  for (uint32_t i = 0; i < all.count; ++i) state[i] = 0;
  auto indexOf = [&all](const ANComposition* c) -> int64_t {
    const ANComposition* const* at = std::lower_bound(&all[0], &all[0] + all.count, c);
    return at != &all[0] + all.count && *at == c ? at - &all[0] : -1;
  };
  for (uint32_t root = 0; root < all.count; ++root) {
    if (state[root]) continue;
    if (!stack.SetCount(1)) return all[root];
    // A frame holds the composition and the object at which its scan resumes, so returning to it
    // after a nested walk does not start over.
    stack[0] = Frame{all[root], all[root]->FirstObject()};
    state[root] = 1;
    while (stack.count) {
      Frame& top = stack[stack.count - 1];
      ANObject* o = top.next;
      while (o && (o->type != AN_TYPE_OBJECT_COMPOSITION || !static_cast<ANObjectComposition*>(o)->composition))
        o = o->NextObject();
      if (!o) {
        state[static_cast<uint32_t>(indexOf(top.composition))] = 2;
        stack.SetCount(stack.count - 1);
        continue;
      }
      // The resume point is stored before the push below, because growing the stack may move the
      // frame that top refers to.
      top.next = o->NextObject();
      const ANComposition* nested = static_cast<ANObjectComposition*>(o)->composition;
      const int64_t k = indexOf(nested);
      // A composition outside the project's list has index -1 and is skipped, as is one already
      // done. If A shows B and C and both show D, D is walked under B and skipped under C.
      if (k < 0 || state[static_cast<uint32_t>(k)] == 2) continue;
      // State 1 means the nested composition is still open further down the stack. If A shows B
      // and B shows A, the walk from A pushes B, meets A in state 1 and returns A.
      if (state[static_cast<uint32_t>(k)] == 1) return nested;
      state[static_cast<uint32_t>(k)] = 1;
      const uint32_t depth = stack.count;
      if (!stack.SetCount(depth + 1)) return nested;
      stack[depth] = Frame{nested, nested->FirstObject()};
    }
  }
  return nullptr;
}

// Reads the UI groups (101) of a file that was already taken whole into the
// UI state, in file order, once the project they name is the caller's.
void LoadUiGroups(IStream* stream, ANUiState* ui, ANProjectFile* file, ANComposition* active) {
  // The first reader has been closed by now, so the stream is rewound and read by a second one. A
  // failure here is silent: the project is already loaded and stays so.
  LARGE_INTEGER start = {};
  LSdfReader reader;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) || !reader.Open(stream, AN_PROJECT_FORMAT_ID)) return;
  for (LSdfChildIterator it(reader); it.IsValid(); it.Next())
    if (it.chunk.tag == antag::root::kUiState) ui->Load(it.chunk, file, active);
  reader.Close();
}

// The error buffer may be null; otherwise it must have room for 512 characters.
void Message(wchar_t* error, const wchar_t* format, const wchar_t* argument = L"") {
  if (error) FormatStringW(512, error, format, argument);
}

}  // namespace

// ------------------------------------------------------------ node lists

bool SaveNodeBody(LSdfWriter& writer, const ANNode* node, ANSaveContext* context) {
  // The type code selects the class to cast to. An unknown type returns false, which makes the
  // whole save fail rather than write an item with an empty body.
  if (IsMediaItemType(node->type)) return static_cast<const ANMediaItem*>(node)->Save(writer, context);
  if (ANNode::IsObject(node)) return static_cast<const ANObject*>(node)->SaveObject(writer, context);
  if (node->type >= AN_TYPE_PROPERTY_NUMBER && node->type <= AN_TYPE_PROPERTY_GRADIENT)
    return static_cast<const ANPropertyNode*>(node)->Save(writer);
  return false;
}

// Each node becomes a list item group holding its type code and then a body group; the two
// EndChunk calls close the body and the item. An empty list still writes an empty group. After a
// failure groups may stay open, so the writer must not be used for a finished file.
bool SaveNodeList(LSdfWriter& writer, uint16_t tag, const ANNode* first, ANSaveContext* context) {
  if (!writer.BeginGroup(tag)) return false;
  for (const ANNode* n = first; n; n = n->next) {
    if (!writer.BeginGroup(antag::kListItem) || !writer.WriteInt32(antag::wrapper::kTypeCode, n->type) ||
        !writer.BeginGroup(antag::wrapper::kBody) || !SaveNodeBody(writer, n, context) || !writer.EndChunk() ||
        !writer.EndChunk())
      return false;
  }
  return writer.EndChunk();
}

void LoadNodeList(LSdfChunk& group, ANNode** list, ANNodeRegistry* registry, ANNodeTypeFilter accept) {
  if (group.type != L_SDF_GROUP || !group.reader) return;
  // tail points at the link to fill next, so an empty list and one that already has nodes are
  // extended in the same way, and the file's order is kept.
  ANNode** tail = list;
  while (*tail) tail = &(*tail)->next;
  for (LSdfChildIterator it(*group.reader, group); it.IsValid(); it.Next()) {
    if (it.chunk.tag != antag::kListItem) continue;
    ANNode* node = ANNode::CreateFromChunk(it.chunk, registry, accept);
    // A chunk that yields no node is skipped, and the rest of the list still loads.
    if (!node) continue;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
}

bool WriteStringList(LSdfWriter& writer, const LStringArray& strings) {
  if (!writer.BeginGroup(antag::kStringList)) return false;
  for (int32_t i = 0; i < strings.count; ++i)
    if (!writer.WriteString(antag::kListItem, strings.items[i])) return false;
  return writer.EndChunk();
}

// --------------------------------------------------------------- project

void ANProject::Swap(ANProject& other) {
  // Only the list and the active composition change hands. The id counter is not part of a project
  // and is left as it is.
  ANMediaItem* i = items;
  items = other.items;
  other.items = i;
  ANComposition* a = active;
  active = other.active;
  other.active = a;
}

void ANProject::Clear() {
  while (items) {
    ANMediaItem* i = items;
    // The list moves on before the delete, since the next link is inside the node being freed.
    items = i->NextItem();
    delete i;
  }
  active = nullptr;
}

bool ANProject::Save(LSdfWriter& writer, ANSaveContext* context) const {
  // The items must come before the active composition: LoadChunk resolves that reference as soon
  // as it meets it, and by then the items have to be loaded.
  return SaveNodeList(writer, antag::project::kItems, items, context) &&
         ANProjectFile::WriteObjectRef(writer, antag::project::kActiveComposition, active) &&
         writer.WriteInt32(antag::project::kNodeIdCounter, static_cast<int32_t>(GetNodeIdCounter()));
}

// Returns whether the tag is known. Load ignores the result, so unknown chunks are passed over.
bool ANProject::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::project::kItems: {
      LoadNodeList(chunk, reinterpret_cast<ANNode**>(&items), registry, IsMediaItemType);
      // Links are set only once the whole list is read, because an object may show a composition
      // that comes later in the file.
      ForEachObject([&](ANObject* o) {
        if (o->type != AN_TYPE_OBJECT_COMPOSITION) return;
        ANObjectComposition* c = static_cast<ANObjectComposition*>(o);
        if (!c->savedComposition) return;
        ANNode* n = registry ? registry->ResolveSavedAddress(static_cast<uint64_t>(c->savedComposition)) : nullptr;
        // The saved address comes from the file and may name another kind of node or one outside
        // this project. Without both checks the cast below could give a pointer of the wrong type.
        const bool known = n && n->type == AN_TYPE_MEDIA_COMPOSITION && Contains(static_cast<ANMediaItem*>(n));
        c->composition = known ? static_cast<ANComposition*>(n) : nullptr;
      });
      return true;
    }
    case antag::project::kActiveComposition: {
      int64_t saved = 0;
      chunk.Read64(&saved);
      ANNode* n = registry ? registry->ResolveSavedAddress(static_cast<uint64_t>(saved)) : nullptr;
      SetActiveComposition(n && n->type == AN_TYPE_MEDIA_COMPOSITION ? static_cast<ANMediaItem*>(n) : nullptr);
      return true;
    }
    case antag::project::kNodeIdCounter: {
      uint32_t counter = 0;
      // A missing or zero counter leaves the current one in force.
      if (chunk.Read32(&counter) && counter != 0) SetNodeIdCounter(counter);
      return true;
    }
    default:
      return false;
  }
}

bool ANProject::Load(LSdfChunk& group, ANNodeRegistry* registry, wchar_t* error) {
  Clear();
  LSdfReader* reader = group.reader;
  if (!reader || group.type != L_SDF_GROUP) {
    Message(error, L"The project group of the file is not a group.");
    return false;
  }
  const uint16_t version = reader->DocumentVersion();
  // Versions 1 and 2 have their own loader; 3 and 4 share the chunk walk below. The id and loop
  // checks after it apply to both.
  if (version == 1 || version == 2) {
    if (!LoadLegacy(group, registry, error)) return false;
  } else if (version != 3 && version != 4) {
    if (error) FormatStringW(512, error, L"Document version %d can't be read.", static_cast<int>(version));
    return false;
  } else {
    for (LSdfChildIterator it(*reader, group); it.IsValid(); it.Next()) LoadChunk(it.chunk, registry);
    // The end of the loop does not tell a complete walk from one stopped by damage, so the reader
    // is asked afterwards.
    if (!reader->IsOk()) {
      Message(error, L"The project file is damaged: a chunk does not fit where it lies.");
      return false;
    }
  }
  // Ids handed out later must not repeat one read from the file.
  uint32_t highest = GetNodeIdCounter();
  for (ANMediaItem* i = items; i; i = i->NextItem())
    if (i->itemId > highest) highest = i->itemId;
  const bool taken = ForEachObject([&](ANObject* o) {
    if (o->objectId > highest) highest = o->objectId;
    // Effects and their parameters take their ids from the file: one with
    // the id of a slot would be found in place of that slot's property, and
    // the project could no longer be saved.
    if (const ANPropertyNode* n = FindEffectNodeWithSlotId(o)) {
      if (error)
        FormatStringW(512, error,
                      L"The project file gives an effect of the object \"%s\" the property id %d, "
                      L"which belongs to another property.",
                      o->name, static_cast<int>(n->id));
      return false;
    }
    // A walk up a looped chain of parents would not end, so such a file is refused here, before
    // the project reaches the caller.
    ANTransform* t = o->GetTransform();
    if (!t || !t->ParentChainHasLoop()) return true;
    Message(error, L"The project file links the object \"%s\" to itself through its parents.", o->name);
    return false;
  });
  if (!taken) return false;
  SetNodeIdCounter(highest);
  // This needs the composition links that LoadChunk has set, so it runs after the whole group has
  // been read.
  if (const ANComposition* loop = FindNestingLoop(*this)) {
    Message(error, L"The project file nests the composition \"%s\" inside itself.", loop->name);
    return false;
  }
  return true;
}

// ---------------------------------------------------------- project file

ANProjectFile::ANProjectFile() {
  folder_[0] = 0;
  error_[0] = 0;
}

ANProjectFile::~ANProjectFile() { Release(); }

// Frees the table but not the nodes it names, which belong to their project. The kept UI chunks go
// too, and the object is then ready for another load.
void ANProjectFile::Release() {
  free(refs_);
  refs_ = nullptr;
  refCapacity_ = 0;
  refCount_ = 0;
  DeleteSdfRawChunks(&keptUi_);
}

void ANProjectFile::SetError(const wchar_t* format, const wchar_t* argument) {
  FormatStringW(512, error_, format, argument ? argument : L"");
}

void ANProjectFile::ReportSaveError(const wchar_t* text) {
  // The first message stays, since it is closest to the cause. The save functions likewise add
  // their general message only while error_ is empty.
  if (!error_[0]) CopyStringBoundedW(text, error_, 512);
}

void ANProjectFile::RegisterObjectRef(uint64_t saved, ANNode* node) {
  if (saved == 0 || !node) return;
  // Keeps the table at most half full, so a probe always finds an empty slot. The first entry
  // allocates 1024 slots; with 512 stored, the next one needs 513 * 2 = 1026 and doubles the table
  // to 2048. The capacity stays a power of two, which the masks rely on.
  if ((static_cast<uint64_t>(refCount_) + 1) * 2 > refCapacity_) {
    const uint32_t capacity = refCapacity_ ? refCapacity_ * 2 : 1024;
    // Doubling past 32 bits wraps to a smaller number; the reference is then left out, as when
    // memory runs out.
    if (capacity < refCapacity_) return;
    RefSlot* grown = static_cast<RefSlot*>(AllocGuarded(capacity, sizeof(RefSlot)));
    if (!grown) return;  // the reference then resolves to nothing
    memset(grown, 0, sizeof(RefSlot) * capacity);
    for (uint32_t i = 0; i < refCapacity_; ++i) {
      if (!refs_[i].saved) continue;
      // A slot depends on the capacity, so each entry is placed anew instead of being copied to
      // the same index. No duplicates can occur here.
      uint32_t h = HashSaved(refs_[i].saved) & (capacity - 1);
      while (grown[h].saved) h = (h + 1) & (capacity - 1);
      grown[h] = refs_[i];
    }
    free(refs_);
    refs_ = grown;
    refCapacity_ = capacity;
  }
  uint32_t h = HashSaved(saved) & (refCapacity_ - 1);
  while (refs_[h].saved) {
    if (refs_[h].saved == saved) return;  // the first registration wins
    h = (h + 1) & (refCapacity_ - 1);
  }
  refs_[h].saved = saved;
  refs_[h].node = node;
  ++refCount_;
}

ANNode* ANProjectFile::ResolveObjectRef(uint64_t saved) const {
  if (saved == 0 || !refCapacity_) return nullptr;
  // Linear probing in the same order as RegisterObjectRef. The loop has no limit of its own: it
  // ends because at least half of the slots are empty.
  for (uint32_t h = HashSaved(saved) & (refCapacity_ - 1);; h = (h + 1) & (refCapacity_ - 1)) {
    if (!refs_[h].saved) return nullptr;
    if (refs_[h].saved == saved) return refs_[h].node;
  }
}

bool ANProjectFile::WriteObjectRef(LSdfWriter& writer, uint16_t tag, const void* node) {
  // The address is written only as a key and is not used as a pointer after loading. Null is
  // written as 0, which ResolveObjectRef turns back into null.
  return writer.WriteInt64(tag, static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)));
}

ANNode* ANProjectFile::ReadObjectRef(LSdfChunk& chunk) const {
  uint64_t saved = 0;
  return chunk.Read64(&saved) ? ResolveObjectRef(saved) : nullptr;
}

bool ANProjectFile::Save(const wchar_t* path, ANProject* project, ANUiState* ui, bool recordFolder) {
  return SaveProjectFile(path, project, ui, nullptr, recordFolder);
}

bool ANProjectFile::SaveWithKeptUiState(const wchar_t* path, ANProject* project, const LSdfRawChunk* keptUi) {
  // Passes no UI state and records no folder; the UI chunks go into the file as they were kept.
  return SaveProjectFile(path, project, nullptr, keptUi, false);
}

// Writes the whole project to a temporary file first and then moves it over path, so a failed
// write leaves an existing file at path untouched.
bool ANProjectFile::SaveProjectFile(const wchar_t* path, ANProject* project, ANUiState* ui, const LSdfRawChunk* keptUi,
                                    bool recordFolder) {
  error_[0] = 0;
  folder_[0] = 0;
  if (!path || !path[0] || !project) {
    SetError(L"No project or no file to save it to.");
    return false;
  }
  wchar_t temp[L_PATH_UNITS];
  if (!MakeTempFilePath(temp)) {
    SetError(L"Can't find a free temporary file name to save %s.", path);
    return false;
  }
  LComPtr<LFileWriteStream> stream(new LFileWriteStream);
  if (!stream) {
    SetError(L"Not enough memory to save %s.", path);
    return false;
  }
  if (!stream->File().RecreateWithRetry(temp, L_RETRY_MOVE_MS)) {
    SetError(L"Can't create the temporary file %s.", temp);
    return false;
  }
  // folder_ is set only while WriteProject runs, where the nodes being saved receive this object
  // as their context. With recordFolder false it stays empty.
  if (recordFolder) GetParentFolder(folder_, path);
  bool ok = WriteProject(stream.Get(), project, ui, keptUi);
  // The file must be closed before it is removed or moved below, as an open handle can block both
  // on Windows.
  stream.Reset();  // closes the temporary file
  folder_[0] = 0;
  if (!ok) {
    RemoveFile(temp);
    if (!error_[0]) SetError(L"Can't write the project file %s.", temp);
    return false;
  }
  if (!MoveFileReplaceRetry(temp, path)) {
    RemoveFile(temp);
    SetError(L"Can't replace %s with the saved project.", path);
    return false;
  }
  return true;
}

// Writes straight into the caller's stream without a temporary file, so a failure can leave a
// partial project in it.
bool ANProjectFile::SaveToStream(IStream* stream, ANProject* project, ANUiState* ui) {
  error_[0] = 0;
  folder_[0] = 0;
  if (!stream || !project) {
    SetError(L"No project or no stream to save it to.");
    return false;
  }
  if (WriteProject(stream, project, ui, nullptr)) return true;
  if (!error_[0]) SetError(L"Can't write the project.");
  return false;
}

bool ANProjectFile::WriteProject(IStream* stream, ANProject* project, ANUiState* ui, const LSdfRawChunk* keptUi) {
  LSdfWriter writer;
  bool ok = writer.Open(stream, AN_PROJECT_FORMAT_ID, AN_PROJECT_DOCUMENT_VERSION) &&
            writer.WriteStringUtf8(antag::root::kProgramVersion, AN_PROGRAM_VERSION_TEXT) &&
            writer.BeginGroup(antag::root::kProject) && project->Save(writer, this) && writer.EndChunk();
  // Kept UI chunks take precedence over a live UI state; with neither, the file has no UI group.
  if (ok && keptUi) {
    ok = writer.WriteRawChunk(*keptUi);
  } else if (ok && ui) {
    ok = ui->Save(writer);
    if (!ok) ReportSaveError(L"The editor's UI state can't be saved: not available in this build.");
  }
  // After a failure Close writes nothing; only a whole file is closed.
  return ok && writer.Close();
}

LResult ANProjectFile::Load(LCancelCheck* progress, const wchar_t* path, ANProject* project, ANUiState* ui,
                            LStringArray* missing) {
  return LoadProjectFile(progress, path, project, ui, missing, LoadKind::kOpen);
}

LResult ANProjectFile::LoadKeepingUiState(LCancelCheck* progress, const wchar_t* path, ANProject* project,
                                          LStringArray* missing) {
  return LoadProjectFile(progress, path, project, nullptr, missing, LoadKind::kKeepUi);
}

LResult ANProjectFile::LoadFromStream(LCancelCheck* progress, IStream* stream, const wchar_t* path, ANProject* project,
                                      ANUiState* ui, LStringArray* missing) {
  return LoadProjectStream(progress, stream, path, project, ui, missing, LoadKind::kOpen);
}

LResult ANProjectFile::LoadProjectFile(LCancelCheck* progress, const wchar_t* path, ANProject* project, ANUiState* ui,
                                       LStringArray* missing, LoadKind kind) {
  // The state of an earlier load is dropped before the first early return, so that a failure does
  // not leave an old table, version or message behind.
  Release();
  error_[0] = 0;
  folder_[0] = 0;
  documentVersion_ = 0;
  if (!path || !project) {
    SetError(L"No project or no file to load it from.");
    return L_FAILED;
  }
  LComPtr<LFileReadStream> stream(new LFileReadStream);
  if (!stream) {
    SetError(L"Not enough memory to load %s.", path);
    return L_FAILED;
  }
  if (!stream->Open(path)) {
    SetError(L"Can't open the project file %s.", path);
    return L_FAILED;
  }
  return LoadProjectStream(progress, stream.Get(), path, project, ui, missing, kind);
}

// The caller's project changes only at the Swap near the end. Each failure before it sets an
// error, ends the loop through result and deletes what was loaded.
LResult ANProjectFile::LoadProjectStream(LCancelCheck* progress, IStream* stream, const wchar_t* path,
                                         ANProject* project, ANUiState* ui, LStringArray* missing, LoadKind kind) {
  LNeverCancel never;
  if (!progress) progress = &never;
  Release();
  error_[0] = 0;
  folder_[0] = 0;
  documentVersion_ = 0;
  if (!stream || !path || !project) {
    SetError(L"No project or no file to load it from.");
    return L_FAILED;
  }
  progress->SetText(L"Loading project...", 0);
  progress->SetProgress(0);

  LSdfReader reader;
  // When the reader refuses the stream, the header is read again from the start, only to choose
  // between the messages for a damaged project file and for some other file.
  if (!reader.Open(stream, AN_PROJECT_FORMAT_ID)) {
    // A project file's header whose root does not fit is a damaged file.
    uint8_t header[L_SDF_HEADER_BYTES];
    LARGE_INTEGER start = {};
    ULONG got = 0;
    const bool ours = SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) &&
                      stream->Read(header, sizeof header, &got) == S_OK && got == sizeof header &&
                      memcmp(header, "lsdf\x01\x00\x19\x00\x00\x00", 10) == 0;
    SetError(ours ? L"The project file %s is damaged or cut short." : L"%s is not a project file.", path);
    return L_FAILED;
  }
  documentVersion_ = reader.DocumentVersion();
  if (documentVersion_ > AN_PROJECT_DOCUMENT_VERSION) {
    FormatStringW(512, error_, L"%s was saved by a newer program (document version %d).", path,
                  static_cast<int>(documentVersion_));
    return L_FAILED;
  }
  ANProject* loaded = new ANProject;
  if (!loaded) {
    SetError(L"Not enough memory to load %s.", path);
    return L_FAILED;
  }
  // Loading changes the shared id counter, so its value is noted for the failure path below.
  const uint32_t counterBefore = GetNodeIdCounter();
  LResult result = L_DONE;
  bool projectRead = false;
  bool uiRead = false;
  for (LSdfChildIterator it(reader); it.IsValid() && result == L_DONE; it.Next()) {
    if (progress->IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    switch (it.chunk.tag) {
      case antag::root::kProgramVersion: {
        // This break leaves the switch, not the loop, so the remaining chunks are still read.
        if (kind == LoadKind::kSnapshot) break;  // a snapshot's version text is not looked at
        progress->SetText(L"Reading version", 1);
        LStringA version;
        if (!it.chunk.ReadStringA(&version)) {
          SetError(L"The program version in %s can't be read.", path);
          result = L_FAILED;
        }
        break;
      }
      case antag::root::kProject:
        progress->SetText(L"Reading project", 1);
        GetParentFolder(folder_, path);
        if (projectRead) {
          // A second project group would delete the nodes that the first
          // one entered in the reference table.
          SetError(L"The project file %s holds more than one project.", path);
          result = L_FAILED;
          break;
        }
        projectRead = true;
        if (!loaded->Load(it.chunk, this, error_)) {
          result = L_FAILED;
        } else if (missing) {
          CollectMissingMedia(loaded, missing);
        }
        break;
      case antag::root::kUiState:
        progress->SetText(L"Reading UI state", 1);
        if (kind == LoadKind::kKeepUi) {
          // If the file has several UI groups, the last one is kept here, while LoadUiGroups reads
          // them all in order.
          DeleteSdfRawChunks(&keptUi_);
          keptUi_ = new LSdfRawChunk(it.chunk);
        } else if (ui) {
          // Read once the whole file has been taken: a load that fails or
          // is cancelled later must not leave the UI state naming
          // compositions that are deleted with the loaded project.
          uiRead = true;
        }
        break;
      default:
        break;
    }
  }
  // Closed whatever the result, and before LoadUiGroups opens another reader on the same stream. A
  // bad close turns a load that seemed done into a failure.
  const bool whole = reader.Close();
  if (result == L_DONE && !whole) {
    SetError(L"The project file %s is damaged or cut short.", path);
    result = L_FAILED;
  }
  if (result == L_DONE) {
    progress->SetText(L"Project Loaded", 0);
    // After the swap, loaded holds the caller's former contents, and the delete at the end frees
    // those. On failure it frees the half-read project instead.
    project->Swap(*loaded);
    if (uiRead) LoadUiGroups(stream, ui, this, project->active);
  }
  folder_[0] = 0;
  if (result != L_DONE) {
    // Ids of the open project stay unique whatever the file held.
    if (GetNodeIdCounter() < counterBefore) SetNodeIdCounter(counterBefore);
    // Clears the caller's whole list, so a failed load reports no missing files.
    if (missing) missing->Clear();
    if (result == L_CANCELLED) SetError(L"Loading %s was cancelled.", path);
    Release();  // the table names nodes that are deleted with the project below
  }
  delete loaded;
  return result;
}

// The project's own list is checked first, then the media that objects use, which may lie outside
// that list. A path is added once, and empty paths are ignored.
void CollectMissingMedia(ANProject* project, LStringArray* missing) {
  if (!project || !missing) return;
  auto check = [missing](const ANMediaItem* item) {
    // Compositions must be turned away before the cast, since they are not media files and have no
    // path.
    if (!item || item->type == AN_TYPE_MEDIA_COMPOSITION) return;
    const wchar_t* path = static_cast<const ANMediaFile*>(item)->path;
    if (path[0] && missing->Find(path) < 0 && !PathExists(path)) missing->Add(path);
  };
  for (ANMediaItem* i = project->items; i; i = i->NextItem()) check(i);
  LArray<ANMediaItem*> used;
  project->CollectUsedMedia(&used);
  for (uint32_t i = 0; i < used.count; ++i) check(used[i]);
}

bool ANProjectFile::LoadForHistory(const wchar_t* path, ANProject* project, ANClipboard* clipboard, ANUiState* ui) {
  // The clipboard's composition objects point into the project that the
  // load replaces: note the ids they show, and re-point them afterwards (to
  // the same compositions again when the load fails).
  const bool noted = clipboard && clipboard->RecordNestedCompositions();
  ClearEditorFrameCache(0);
  const uint32_t counterBefore = GetNodeIdCounter();
  const LResult result = LoadProjectFile(nullptr, path, project, ui, nullptr, LoadKind::kSnapshot);
  // A snapshot holds the counter of its time: ids handed out since then
  // (by steps now undone, or objects on the clipboard) must not come again.
  if (GetNodeIdCounter() < counterBefore) SetNodeIdCounter(counterBefore);
  // Relinking runs after a failed load too, and then finds the old project's compositions. Without
  // notes the clipboard is cleared only if the load succeeded, as otherwise its links are still
  // valid.
  if (noted) {
    clipboard->RelinkNestedComposition(project);
  } else if (clipboard && result == L_DONE) {
    clipboard->Clear();  // unnoted links would point at freed compositions
  }
  return result == L_DONE;
}

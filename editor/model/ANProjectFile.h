// The project file (".apj"): a tagged-chunk file with format id 25 and
// document version 4 holding the program version (tag 1), the project group
// (tag 6) and the editor's UI state (tag 101).
//
// Saving writes a temporary file that replaces the target only when it was
// written whole. Loading reads into a project of its own and hands it to the
// caller only when the whole file was taken, so a failed or cancelled load
// leaves the caller's project as it was.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "gen/LSdf.h"
#include "model/ANNode.h"

class ANClipboard;
class ANComposition;
class ANGradient;
struct ANGradientColorStop;
class ANProject;
class LCancelCheck;
class LStringArray;
class ANUiState;

constexpr int32_t AN_PROJECT_FORMAT_ID = 25;
constexpr uint16_t AN_PROJECT_DOCUMENT_VERSION = 4;
constexpr const char* AN_PROGRAM_VERSION_TEXT = "9.48";

class ANProjectFile : public ANNodeRegistry, public ANSaveContext {
 public:
  ANProjectFile();
  ANProjectFile(const ANProjectFile&) = delete;
  ANProjectFile& operator=(const ANProjectFile&) = delete;
  ~ANProjectFile() override;

  // Writes the project (and the UI state when one is given) to path. With
  // recordFolder, media paths are written relative to the target's folder.
  // False when the temporary file cannot be made, a chunk fails or the
  // finished file cannot replace the target; the target is then untouched,
  // the temporary file removed and ErrorText() says why.
  bool Save(const wchar_t* path, ANProject* project, ANUiState* ui, bool recordFolder);
  // The same with the UI state written back byte for byte from a kept chunk
  // (null: none).
  bool SaveWithKeptUiState(const wchar_t* path, ANProject* project, const LSdfRawChunk* keptUi);
  // Writes the project (and the UI state when one is given) into the stream
  // from its position, with media paths as they are. False when a chunk
  // fails (ErrorText() says why); what was written is then not a whole file.
  bool SaveToStream(IStream* stream, ANProject* project, ANUiState* ui);

  // Reads the file into a new project; on success the caller's project is
  // replaced by it (its old content deleted). L_CANCELLED comes between root
  // chunks or in the media check; L_FAILED has the reason in ErrorText() (also
  // for a file with more than one project group). In these two cases the caller's project is untouched and the
  // reference table is empty. ui may be null (group 101 is then skipped); missing, when given, receives the media files
  // that do not exist (the load still succeeds).
  LResult Load(LCancelCheck* progress, const wchar_t* path, ANProject* project, ANUiState* ui, LStringArray* missing);
  // The same from a stream standing at the project's first byte (a file's
  // or a memory block's): path names the bytes in errors, and its folder is
  // the one relative media paths are read against.
  LResult LoadFromStream(LCancelCheck* progress, IStream* stream, const wchar_t* path, ANProject* project,
                         ANUiState* ui, LStringArray* missing);
  // The same, keeping group 101 whole for SaveWithKeptUiState (KeptUiState).
  LResult LoadKeepingUiState(LCancelCheck* progress, const wchar_t* path, ANProject* project, LStringArray* missing);
  const LSdfRawChunk* KeptUiState() const { return keptUi_; }
  // Reloads an undo snapshot: empties the editor's frame cache, reads only the
  // project and the UI state (ui may be null) without progress or cancel,
  // and points the clipboard's composition objects (may be null) at the
  // reloaded compositions with the same ids. On failure the project stays
  // as it was. True when loaded.
  bool LoadForHistory(const wchar_t* path, ANProject* project, ANClipboard* clipboard, ANUiState* ui);

  // Frees the reference table and the kept UI state.
  void Release();

  // The document version of the last file read (0 before any).
  uint16_t DocumentVersion() const { return documentVersion_; }
  // Why the last save or load failed; "" after success.
  const wchar_t* ErrorText() const { return error_; }

  // Reference table: saved value -> loaded node. 0 is ignored; the first
  // registration of a value wins. Resolving 0 or an unknown value is null.
  void RegisterObjectRef(uint64_t saved, ANNode* node);
  ANNode* ResolveObjectRef(uint64_t saved) const;
  // A node's identity as written (its address), and the resolved node of an
  // int64 chunk.
  static bool WriteObjectRef(LSdfWriter& writer, uint16_t tag, const void* node);
  ANNode* ReadObjectRef(LSdfChunk& chunk) const;

  // ANNodeRegistry and ANSaveContext.
  void RegisterSavedAddress(uint64_t saved, ANNode* node) override { RegisterObjectRef(saved, node); }
  ANNode* ResolveSavedAddress(uint64_t saved) override { return ResolveObjectRef(saved); }
  const wchar_t* MediaFolder() const override { return folder_; }
  void ReportSaveError(const wchar_t* text) override;

 private:
  bool SaveProjectFile(const wchar_t* path, ANProject* project, ANUiState* ui, const LSdfRawChunk* keptUi,
                       bool recordFolder);
  // How a load treats the root: a file opened by the user, the same keeping
  // group 101 raw, or an undo snapshot (only groups 6 and 101 are read).
  enum class LoadKind { kOpen, kKeepUi, kSnapshot };
  LResult LoadProjectFile(LCancelCheck* progress, const wchar_t* path, ANProject* project, ANUiState* ui,
                          LStringArray* missing, LoadKind kind);
  LResult LoadProjectStream(LCancelCheck* progress, IStream* stream, const wchar_t* path, ANProject* project,
                            ANUiState* ui, LStringArray* missing, LoadKind kind);
  // The header, the version, the project group and the UI state (kept or
  // given); false when a chunk fails.
  bool WriteProject(IStream* stream, ANProject* project, ANUiState* ui, const LSdfRawChunk* keptUi);
  void SetError(const wchar_t* format, const wchar_t* argument = nullptr);

  struct RefSlot {
    uint64_t saved;
    ANNode* node;
  };
  RefSlot* refs_ = nullptr;
  uint32_t refCapacity_ = 0;  // a power of two, or 0
  uint32_t refCount_ = 0;
  wchar_t folder_[260];
  wchar_t error_[512];
  uint16_t documentVersion_ = 0;
  LSdfRawChunk* keptUi_ = nullptr;
};

// Group 181 holding each string as a text chunk with tag 4, in order.
bool WriteStringList(LSdfWriter& writer, const LStringArray& strings);

// A node list under the tag: one item wrapper (tag 4 {2 type code, 3 the
// node's chunks}) per node, in list order.
bool SaveNodeList(LSdfWriter& writer, uint16_t tag, const ANNode* first, ANSaveContext* context);
// Appends the nodes of a node list group to *list (kept in order); wrappers
// that yield no node are dropped.
void LoadNodeList(LSdfChunk& group, ANNode** list, ANNodeRegistry* registry, ANNodeTypeFilter accept);

// The gradient chunks inside a group the caller opened: 161-164 the points,
// 172 the type, 165 the stops.
bool SaveGradientChunks(LSdfWriter& writer, const ANGradient& gradient);
// One gradient stop inside the list item the caller opened: 166 the
// position (float), 167 the colour as 0xRRGGBB (red in bits 16 to 23).
bool SaveGradientStopChunks(const ANGradientColorStop& stop, LSdfWriter& writer);
// Takes 166 into the position and 167 into the colour; false for any other
// tag (the caller skips it).
bool LoadGradientStopChunk(LSdfChunk& chunk, ANGradientColorStop* stop);
// Group 165 alone (the stops).
bool SaveGradientStops(LSdfWriter& writer, const ANGradient& gradient);
// One child of a gradient group; false for other tags.
bool LoadGradientChunk(LSdfChunk& chunk, ANGradient* gradient);
// Replaces the stops by those of a group 165.
void LoadGradientStops(LSdfChunk& group, ANGradient* gradient);

// Adds each media file of the project's items and objects that does not
// exist to missing, once per path (compared exactly).
void CollectMissingMedia(ANProject* project, LStringArray* missing);

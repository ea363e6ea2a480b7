#include <algorithm>

#include "gen/LArray.h"
#include "gen/LPath.h"
#include "gen/LSdfRoutines.h"
#include "model/ANFileTags.h"
#include "model/ANLegacy.h"
#include "model/ANProject.h"
#include "model/ANProjectFile.h"

namespace {

bool IsMediaFileType(int32_t type) { return type >= AN_TYPE_MEDIA_IMAGE && type <= AN_TYPE_MEDIA_SOUND; }

// Older documents keep their media items in a list of their own (7) that
// objects name by reference (an image object's 74); the project does not
// keep that list. Its items are registered here, not with the file's table,
// so that nothing can reach them once they are deleted at the end of the
// load. Everything else goes to the file's table.
class OlderMediaRegistry : public ANNodeRegistry {
 public:
  explicit OlderMediaRegistry(ANNodeRegistry* outer) : outer_(outer) {}
  ~OlderMediaRegistry() override { DeleteItems(); }

  void LoadOlderList(LSdfChunk& list) {
    collecting_ = true;
    LoadNodeList(list, &items_, this, IsMediaFileType);
    collecting_ = false;
    // Sorted by saved value; the stable sort keeps the first registration of
    // a value in front.
    std::stable_sort(entries_.data, entries_.data + entries_.count,
                     [](const Entry& a, const Entry& b) { return a.saved < b.saved; });
  }

  void RegisterSavedAddress(uint64_t saved, ANNode* node) override {
    if (!collecting_) {
      if (outer_) outer_->RegisterSavedAddress(saved, node);
      return;
    }
    if (saved == 0) return;
    entries_.PushBack(Entry{saved, node});
  }
  ANNode* ResolveSavedAddress(uint64_t saved) override {
    const Entry* end = entries_.data + entries_.count;
    const Entry* e = std::lower_bound(static_cast<const Entry*>(entries_.data), end, saved,
                                      [](const Entry& a, uint64_t v) { return a.saved < v; });
    if (saved != 0 && e != end && e->saved == saved) return e->node;
    return outer_ ? outer_->ResolveSavedAddress(saved) : nullptr;
  }
  const wchar_t* MediaFolder() const override { return outer_ ? outer_->MediaFolder() : L""; }

 private:
  struct Entry {
    uint64_t saved;
    ANNode* node;
  };
  void DeleteItems() {
    while (items_) {
      ANNode* next = items_->next;
      delete items_;
      items_ = next;
    }
  }

  ANNodeRegistry* outer_;
  ANNode* items_ = nullptr;
  LArray<Entry> entries_;
  bool collecting_ = false;
};

}  // namespace

// Documents of versions 1 and 2: the older media list (7) and the current
// item list, active composition and id counter (26, 27, 28); every
// composition is then converted from frame pixels to composition units.
bool ANProject::LoadLegacy(LSdfChunk& group, ANNodeRegistry* registry, wchar_t* error) {
  OlderMediaRegistry older(registry);
  const bool read = DispatchChildChunks(group, [&](LSdfChunk& c) {
    if (c.tag == antag::project::kOlderMediaList)
      older.LoadOlderList(c);
    else if (c.tag == antag::project::kItems || c.tag == antag::project::kActiveComposition ||
             c.tag == antag::project::kNodeIdCounter)
      LoadChunk(c, &older);
  });
  if (!read) {
    if (error) FormatStringW(512, error, L"The project file is damaged: a chunk does not fit where it lies.");
    return false;
  }
  for (ANMediaItem* item = items; item; item = item->NextItem())
    if (item->type == AN_TYPE_MEDIA_COMPOSITION) ConvertLegacyComposition(static_cast<ANComposition*>(item));
  return true;
}

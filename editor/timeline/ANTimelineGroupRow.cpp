/*
 * Owns a linked list of child rows and walks it, in list order, for heights, layout, hit tests,
 * painting, line numbers and saved state. Positions start at BaseHeight(), just below the group's
 * header, and grow by each row's GetHeight(), so the walks agree only while they use the same
 * start and step. Derived groups bring the list in line with the model through MatchRows(), which
 * reuses rows by node and then hands the new list to InstallRows().
 */
#include "ANTimelineGroupRow.h"

#include <unordered_map>

#include "gen/LSdf.h"
#include "model/ANNode.h"

ANTimelineGroupRow::ANTimelineGroupRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                                       const ANTimelineRowMetrics* metrics, const wchar_t* caption,
                                       UINT eyeCommand)
    : ANTimelineRow(object, composition, ruler, metrics, caption, 2, false), eye_(eyeCommand, 591, 590) {}

ANTimelineGroupRow::~ANTimelineGroupRow() { DeleteChildRows(); }

void ANTimelineGroupRow::DeleteChildRows() {
  while (ANPropertyOwnerRow* r = children_) {
    children_ = static_cast<ANPropertyOwnerRow*>(r->next);
    delete r;
  }
}

// Overwrites the list head without deleting anything, so the caller must first have deleted or
// taken over the old rows.
void ANTimelineGroupRow::InstallRows(ANPropertyOwnerRow* rows) {
  children_ = rows;
  for (ANTimelineRow* r = children_; r; r = r->next) r->SetParentRow(this);
}

void ANTimelineGroupRow::MatchRows(ANNode* first, int32_t type, ANNode* (*nodeOf)(ANPropertyOwnerRow*),
                                   const std::function<ANPropertyOwnerRow*(ANNode*)>& make) {
  std::unordered_map<ANNode*, ANPropertyOwnerRow*> old;
  for (ANPropertyOwnerRow* r = children_; r; r = static_cast<ANPropertyOwnerRow*>(r->next)) old[nodeOf(r)] = r;
  ANPropertyOwnerRow* head = nullptr;
  ANPropertyOwnerRow** tail = &head;
  // The nodes are walked in model order, so reordered nodes reorder their rows without losing the
  // rows' collapsed state.
  for (ANNode* node = first; node; node = node->next) {
    if (node->type != type) continue;
    ANPropertyOwnerRow* row = nullptr;
    auto found = old.find(node);
    if (found != old.end()) {
      row = found->second;
      old.erase(found);
    } else {
      row = make(node);
      // When no row can be made the list ends here; the rows linked so far are still installed,
      // and old rows not yet matched are deleted below.
      if (!row) break;
    }
    // A reused row still points to its former neighbour, which may be about to be deleted.
    row->next = nullptr;
    *tail = row;
    tail = reinterpret_cast<ANPropertyOwnerRow**>(&row->next);
  }
  // Matched rows were erased from the map, so what is left belongs to nodes no longer in the list.
  for (auto& left : old) delete left.second;
  children_ = nullptr;
  InstallRows(head);
  for (ANPropertyOwnerRow* r = children_; r; r = static_cast<ANPropertyOwnerRow*>(r->next)) r->RefreshChildren();
}

int ANTimelineGroupRow::ChildCount() const {
  int n = 0;
  for (ANTimelineRow* r = children_; r; r = r->next) ++n;
  return n;
}

void ANTimelineGroupRow::SetAllCollapsed(bool on) {
  SetCollapsed(on);
  for (ANTimelineRow* r = children_; r; r = r->next) r->SetCollapsed(on);
}

int ANTimelineGroupRow::ChildrenHeight() const {
  int h = 0;
  for (ANTimelineRow* r = children_; r; r = r->next) h += r->GetHeight();
  return h;
}

void ANTimelineGroupRow::LayoutChildren(int x, int y, int width, int height) {
  (void)x, (void)height;
  const int size = Metrics().Y(0.9);
  eye_.Place(Metrics().X(42.5) - Metrics().X(14.5), (BaseHeight() - size) / 2, Metrics().Y(1.05), size);
  int top = y;
  for (ANTimelineRow* r = children_; r; r = r->next) {
    // Derived from the group's own TopInHost(), which must therefore be up to date before the
    // children are laid out.
    r->SetTopInHost(TopInHost() + top);
    const int h = r->GetHeight();
    r->LayoutRow(width, h);
    top += h;
  }
}

ANTimelineRow* ANTimelineGroupRow::ChildRowAt(int y, int* top) {
  int t = BaseHeight();
  if (y < t) return nullptr;
  for (ANTimelineRow* r = children_; r; r = r->next) {
    const int h = r->GetHeight();
    // Spans are half open: with a header of 20 and rows of 20 and 60, y = 40 gives the second row
    // and a top of 40.
    if (y < t + h) {
      *top = t;
      return r;
    }
    t += h;
  }
  return nullptr;
}

ANPropertyOwnerRow* ANTimelineGroupRow::ChildAtY(int y, bool* above) {
  int t = BaseHeight();
  for (ANPropertyOwnerRow* r = children_; r; r = static_cast<ANPropertyOwnerRow*>(r->next)) {
    const int h = r->GetHeight();
    if (y >= t && y < t + h) {
      *above = y < t + h / 2;
      return r;
    }
    t += h;
  }
  return nullptr;
}

void ANTimelineGroupRow::ClearDropMarkers() {
  for (ANTimelineRow* r = children_; r; r = r->next) r->SetDropMarker(0);
}

void ANTimelineGroupRow::PaintChildRows(HDC dc, int width) {
  int top = BaseHeight();
  for (ANTimelineRow* r = children_; r; r = r->next) {
    POINT old;
    // Lets the child paint from its own (0, 0); the old origin is put back before the next row,
    // otherwise the offsets would add up.
    OffsetViewportOrgEx(dc, 0, top, &old);
    r->PaintRow(dc, width);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
    top += r->GetHeight();
  }
}

int ANTimelineGroupRow::SelectedRowOffset() const {
  int t = BaseHeight();
  for (ANTimelineRow* r = children_; r; r = r->next) {
    if (r->IsSelected()) return t;
    t += r->GetHeight();
  }
  return 0;
}

void ANTimelineGroupRow::CollectLines(int firstLine, std::vector<std::pair<ANProperty*, int>>* lines) const {
  if (IsCollapsed()) return;
  int line = firstLine;
  for (ANPropertyOwnerRow* r = children_; r; r = static_cast<ANPropertyOwnerRow*>(r->next)) {
    ++line;  // the child's header
    if (r->IsCollapsed()) continue;
    r->CollectPropertyLines(line, lines);
    line += r->VisiblePropertyCount();
  }
}

bool ANTimelineGroupRow::SaveGroupState(LSdfWriter& writer, uint16_t childrenTag) const {
  if (!SaveState(writer) || !writer.BeginGroup(childrenTag)) return false;
  for (ANTimelineRow* r = children_; r; r = r->next)
    if (!writer.BeginGroup(4) || !r->SaveState(writer) || !writer.EndChunk()) return false;
  return writer.EndChunk();
}

// True means the chunk was consumed, even if malformed. Records are matched to rows by position,
// so the rows must be in sync with the model before loading.
bool ANTimelineGroupRow::LoadGroupChunk(LSdfChunk& chunk, uint16_t childrenTag) {
  if (LoadStateChunk(chunk)) return true;
  if (chunk.tag != childrenTag) return false;
  if (chunk.type != L_SDF_GROUP || !chunk.reader) return true;
  ANTimelineRow* row = children_;
  for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next()) {
    if (it.chunk.tag != 4 || it.chunk.type != L_SDF_GROUP) continue;
    if (!row) continue;  // surplus records are skipped
    for (LSdfChildIterator flag(*chunk.reader, it.chunk); flag.IsValid(); flag.Next()) row->LoadStateChunk(flag.chunk);
    row = row->next;
  }
  return true;
}

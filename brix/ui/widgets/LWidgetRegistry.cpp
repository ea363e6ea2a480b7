/*
 * Maps handles to widgets through a table that grows on demand. A handle combines a slot index
 * with the slot's generation, and Unregister raises the generation, so an old handle no longer
 * matches once its slot is reused. Index 0 is kept out of use: Unregister refuses it, and
 * FindFreeSlot returns it for "none".
 */
#include "ui/widgets/LWidgetRegistry.h"

#include <cstdlib>

#include "ui/widgets/LWidget.h"

namespace {

constexpr uint32_t kMaxSlots = L_WHANDLE_INDEX_MASK + 1;

}  // namespace

LWidgetRegistry::LWidgetRegistry(LWidget* nullWidget, uint32_t capacity) : nullWidget_(nullWidget) {
  if (capacity < 2) capacity = 2;
  if (capacity > kMaxSlots) capacity = kMaxSlots;
  table_ = static_cast<Slot*>(malloc(sizeof(Slot) * capacity));
  // capacity_ is left alone on failure; the other methods test table_ first, so Register gives 0
  // and Lookup gives nullWidget_.
  if (!table_) return;
  capacity_ = capacity;
  for (uint32_t i = 0; i < capacity_; ++i) table_[i] = {nullWidget_, 0, 0};
}

LWidgetRegistry::~LWidgetRegistry() { free(table_); }

LWidgetHandle LWidgetRegistry::Register(LWidget* widget) {
  if (!widget || !table_) return 0;
  // Slots beyond the highest used one go first; freed slots are searched only when the table is
  // full, and it grows only when that search finds none.
  if (nextHandle_ >= capacity_) {
    uint32_t slot = FindFreeSlot();
    if (slot) {
      freeSearch_ = slot;
      nextHandle_ = slot;
    } else if (!Grow()) {
      return 0;
    }
  }
  uint32_t index = nextHandle_;
  table_[index].widget = widget;
  if (index > highestInUse_) highestInUse_ = index;
  nextHandle_ = highestInUse_ + 1;
  return MakeWidgetHandle(index, table_[index].generation);
}

LWidget* LWidgetRegistry::Lookup(LWidgetHandle handle) const {
  uint32_t index = WidgetHandleIndex(handle);
  if (!table_ || index > highestInUse_ || index >= capacity_) return nullWidget_;
  const Slot& slot = table_[index];
  if (slot.generation != WidgetHandleGeneration(handle)) return nullWidget_;
  return slot.widget;
}

void LWidgetRegistry::Unregister(LWidgetHandle handle) {
  uint32_t index = WidgetHandleIndex(handle);
  if (!table_ || index == 0 || index > highestInUse_ || index >= capacity_) return;
  Slot& slot = table_[index];
  // Makes a second Unregister with the same handle harmless to a newer widget in that slot.
  if (slot.widget == nullWidget_ || slot.generation != WidgetHandleGeneration(handle)) return;
  slot.widget = nullWidget_;
  // The next widget of this slot gets a handle no older one equals; when the
  // generations run out the slot is never issued again.
  if (slot.generation + 1u >= L_WHANDLE_GENERATION_LIMIT)
    slot.retired = 1;
  else
    ++slot.generation;
}

// Searches from the last reused slot upwards, then wraps round to slot 1.
uint32_t LWidgetRegistry::FindFreeSlot() {
  for (uint32_t i = freeSearch_; i < highestInUse_; ++i)
    if (IsFree(i)) return i;
  if (freeSearch_ >= 2) {
    for (uint32_t i = 1; i < freeSearch_; ++i)
      if (IsFree(i)) return i;
  }
  return 0;
}

bool LWidgetRegistry::Grow() {
  if (capacity_ >= kMaxSlots) return false;
  uint32_t capacity = capacity_ * 2;
  // The index must still fit the bits a handle has for it.
  if (capacity > kMaxSlots) capacity = kMaxSlots;
  Slot* table = static_cast<Slot*>(realloc(table_, sizeof(Slot) * capacity));
  // A failed realloc leaves the old block valid, so table_ is replaced only after success and
  // existing handles keep working.
  if (!table) return false;
  for (uint32_t i = capacity_; i < capacity; ++i) table[i] = {nullWidget_, 0, 0};
  table_ = table;
  capacity_ = capacity;
  return true;
}

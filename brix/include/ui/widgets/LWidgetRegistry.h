// The table that turns widget handles into widgets. One per process
// (GetWidgetRegistry); tests make their own. Slot 0 and every free slot hold
// the null widget. Handles are issued in increasing order until the table is
// full; then freed slots are reused before the table doubles. Each slot keeps
// a generation that changes when its widget is unregistered, and a handle
// carries the generation it was issued with, so a stale handle resolves to
// the null widget rather than to the slot's next widget. A slot whose
// generations are used up is retired and never issued again.
#pragma once

#include <cstdint>

#include "ui/widgets/LWidgetMessage.h"

class LWidget;

class LWidgetRegistry {
 public:
  // A table of `capacity` slots (at least 2), every slot holding the null
  // widget given.
  explicit LWidgetRegistry(LWidget* nullWidget, uint32_t capacity = 1024);
  ~LWidgetRegistry();
  LWidgetRegistry(const LWidgetRegistry&) = delete;
  LWidgetRegistry& operator=(const LWidgetRegistry&) = delete;

  // Stores the widget and answers its handle; 0 (nothing stored) when the
  // table is full and cannot grow, or for a null widget pointer.
  LWidgetHandle Register(LWidget* widget);
  // The widget of the handle; the null widget for handle 0, a handle above
  // the highest in use, a freed slot, or a generation that is not the slot's.
  LWidget* Lookup(LWidgetHandle handle) const;
  // Frees the handle's slot when the handle is current; a stale handle
  // changes nothing. The counters are not lowered.
  void Unregister(LWidgetHandle handle);

  LWidget* NullWidget() const { return nullWidget_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t NextHandle() const { return nextHandle_; }
  uint32_t HighestInUse() const { return highestInUse_; }
  uint32_t FreeSearchPosition() const { return freeSearch_; }

 private:
  struct Slot {
    LWidget* widget;
    uint16_t generation;
    uint16_t retired;
  };

  // A free slot from the free-search position up to the highest in use, then
  // from 1; 0 when none.
  uint32_t FindFreeSlot();
  // Doubles the table; false when it cannot.
  bool Grow();
  bool IsFree(uint32_t index) const { return table_[index].widget == nullWidget_ && !table_[index].retired; }

  Slot* table_ = nullptr;
  LWidget* nullWidget_ = nullptr;
  uint32_t nextHandle_ = 1;
  uint32_t highestInUse_ = 1;
  uint32_t freeSearch_ = 1;
  uint32_t capacity_ = 0;
};

// The process-wide registry, made on first use with 1024 slots and the null
// widget in slot 0.
LWidgetRegistry* GetWidgetRegistry();

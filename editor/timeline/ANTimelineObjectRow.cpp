/*
 * Shows one object on the timeline and edits it with the mouse. From top to bottom the row holds
 * the header with toggles and bar, the property lines, the waveform, the effects group and the
 * masks group; ChildrenHeight(), GroupOffset() and CollectBandLines() each encode this order and
 * must agree. UpdateRow() carries the model into the controls, while press, hover and command
 * handlers change the model and notify. A bar drag starts in OnPress(), which records timings and
 * snap times, and continues through OnHover() into BarDragStep().
 */
#include "ANTimelineObjectRow.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANNumericPropertyRows.h"
#include "ANSwatchPropertyRows.h"
#include "ANTimelineEffectsGroup.h"
#include "ANTimelineMasksGroup.h"
#include "ANTimelineObjectTree.h"
#include "ANTimelineRubberBand.h"
#include "ANTimelineRuler.h"
#include "ANTimelineSnap.h"
#include "ANWaveformRow.h"
#include "gen/LFile.h"
#include "gen/LSdf.h"
#include "model/ANFileTags.h"
#include "model/ANKey.h"
#include "model/ANMask.h"
#include "model/ANObject.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"
#include "model/ANTransform.h"
#include "model/ANValueTypes.h"

namespace {

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  // Empty or reversed boxes are dropped, so callers can pass bounds that clamping has made equal.
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  // An opaque text call without text fills the box with the background colour, so no brush has to
  // be created and deleted.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void BarColours(int32_t type, COLORREF* fill, COLORREF* border) {
  switch (type) {
    case AN_TYPE_OBJECT_COMPOSITION: *fill = RGB(202, 223, 102), *border = RGB(241, 255, 173); return;
    case AN_TYPE_OBJECT_IMAGE: *fill = RGB(195, 135, 35), *border = RGB(237, 202, 140); return;
    case AN_TYPE_OBJECT_VIDEO: *fill = RGB(96, 154, 173), *border = RGB(121, 181, 201); return;
    case AN_TYPE_OBJECT_SHAPE: *fill = RGB(81, 164, 78), *border = RGB(96, 184, 93); return;
    case AN_TYPE_OBJECT_TEXT: *fill = RGB(157, 60, 60), *border = RGB(195, 105, 105); return;
    case AN_TYPE_OBJECT_SOUND: *fill = RGB(105, 110, 130), *border = RGB(123, 129, 154); return;
    // Other types fall back to this pair, so both outputs are set whatever the type.
    default: *fill = RGB(155, 123, 158), *border = RGB(177, 148, 180); return;
  }
}

// The value property of that id under the object, found without creating
// anything; null when absent or of another kind.
ANProperty* FindValue(ANObject* object, int32_t id) {
  ANPropertyNode* node = object ? ANPropertyNode::FindById(object, id) : nullptr;
  // Gradients are let through by their own test because the value property test alone is not
  // relied on for them.
  if (!node || !(ANNode::IsValueProperty(node) || node->type == AN_TYPE_PROPERTY_GRADIENT)) return nullptr;
  return static_cast<ANProperty*>(node);
}

// The same, of exactly that property class.
template <class P>
P* FindTyped(ANObject* object, int32_t id) {
  ANProperty* p = FindValue(object, id);
  // The exact class is compared before the cast; a property of another class under the same id
  // gives null.
  return p && p->type == P::kType ? static_cast<P*>(p) : nullptr;
}

bool CarriesSound(ANObject* o) { return o && (o->type == AN_TYPE_OBJECT_SOUND || o->HasAudio()); }

int32_t FrameMs(const ANComposition* c) {
  // Without a composition or a positive frame rate a frame counts as 1 ms. Otherwise the duration
  // is rounded to whole milliseconds, so 33.33 becomes 33.
  return c && c->format.frameRate > 0 ? int32_t(std::lround(FrameDurationMs(c->format.frameRate))) : 1;
}

}  // namespace

ANTimelineObjectRow::ANTimelineObjectRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                                         const ANTimelineRowMetrics* metrics, ANTimelineObjectTree* tree)
    : ANPropertyOwnerRow(object, composition, ruler, metrics, object ? object->name : L"", 1, true),
      tree_(tree),
      visibility_(kVisibility, 591, 590),
      mute_(kMute, 584, 583),
      solo_(kSolo, 589, 588),
      lock_(kLock, 586, 585),
      parent_(kParentMenu, 587, 587) {
  // The parent button has two commands, one for a click and one for a drag; both arrive in
  // OnChildCommand().
  parent_.SetDragCommand(kParentDrag);
  // A failed allocation leaves null, so the groups are tested before use. masks_ is also null for
  // sound objects, and sound_ for objects that carry no sound.
  effects_ = new (std::nothrow) ANTimelineEffectsGroup(object, composition, ruler, metrics);
  if (effects_) effects_->SetParentRow(this);
  if (object && object->type != AN_TYPE_OBJECT_SOUND) {
    masks_ = new (std::nothrow) ANTimelineMasksGroup(object, composition, ruler, metrics);
    if (masks_) masks_->SetParentRow(this);
  }
  if (CarriesSound(object)) sound_ = new (std::nothrow) ANWaveformRow(this);
  RefreshChildren();
}

ANTimelineObjectRow::~ANTimelineObjectRow() {
  // The window goes first: layout, painting and DestroyChildren() reach the parts deleted below.
  DestroyRowWindow();
  delete sound_;
  delete effects_;
  delete masks_;
}

void ANTimelineObjectRow::CreateChildren() {
  if (sound_) sound_->CreateControls();
}

void ANTimelineObjectRow::DestroyChildren() {
  if (sound_) sound_->DestroyControls();
  ANPropertyOwnerRow::DestroyChildren();
}

// A whole number of base lines, which lets CollectBandLines() turn this height back into a line
// count.
int ANTimelineObjectRow::SoundBlockHeight() const { return sound_ ? ANWaveformRow::kLines * BaseHeight() : 0; }

// Rebuilds the property lines from scratch, so pointers to earlier rows must not be kept across a
// call. The order of the AddRow calls is the order of the lines on screen.
void ANTimelineObjectRow::RefreshChildren() {
  ClearPropertyRows();
  ANObject* o = object_;
  if (!o) return;
  if (o->type != AN_TYPE_OBJECT_SOUND) {
    AddRow<ANPointPropertyRow>(FindTyped<ANPropertyPoint>(o, anprop::kAnchor), L"Anchor");
    AddRow<ANPointPropertyRow>(FindTyped<ANPropertyPoint>(o, anprop::kPosition), L"Position");
    AddRow<ANScalePropertyRow>(FindTyped<ANPropertyPoint>(o, anprop::kScale), FindTransform(o));
    AddRow<ANRotationPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kRotation));
    AddRow<ANOpacityPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kOpacity));
  }
  if (o->type == AN_TYPE_OBJECT_SHAPE) {
    AddRow<ANColorPropertyRow>(FindTyped<ANPropertyColor>(o, anprop::kFillColor), L"Fill Solid",
                               ANColorPropertyRow::kFillHandler, true, true);
    AddRow<ANGradientPropertyRow>(FindTyped<ANPropertyGradient>(o, anprop::kFillGradient), L"Fill Gradient");
    AddRow<ANPathPropertyRow>(FindValue(o, anprop::kShapePath));
    AddRow<ANColorPropertyRow>(FindTyped<ANPropertyColor>(o, anprop::kStrokeColor), L"Outline",
                               ANColorPropertyRow::kOutlineHandler, true, false);
    AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kStrokeWidth), L"Thickness");
  } else if (o->type == AN_TYPE_OBJECT_TEXT) {
    AddRow<ANTextPropertyRow>(FindValue(o, anprop::kText));
    AddRow<ANColorPropertyRow>(FindTyped<ANPropertyColor>(o, anprop::kFillColor), L"Color",
                               ANColorPropertyRow::kFillHandler, false, true);
    AddRow<ANGradientPropertyRow>(FindTyped<ANPropertyGradient>(o, anprop::kFillGradient), L"Gradient");
    AddRow<ANColorPropertyRow>(FindTyped<ANPropertyColor>(o, anprop::kStrokeColor), L"Outline",
                               ANColorPropertyRow::kOutlineHandler, true, false);
    AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kStrokeWidth), L"Thickness");
    // The cast relies on the type test of this branch. Any kind but 0 gets the animation line;
    // kind 3 adds the two wave lines and kind 1 the two spacing lines.
    const int32_t kind = static_cast<ANObjectText*>(o)->animationKind;
    if (kind != 0) {
      AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kTextAnimation), L"Text Animation");
      if (kind == 3) {
        AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kWaveWidth), L"Wave Width");
        AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kWaveHeight), L"Wave Height");
      } else if (kind == 1) {
        AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kMinimumSpacing), L"Minimum Spacing");
        AddRow<ANNumberPropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kMaximumSpacing), L"Maximum Spacing");
      }
    }
  }
  if (CarriesSound(o)) AddRow<ANSoundVolumePropertyRow>(FindTyped<ANPropertyNumber>(o, anprop::kVolume));
}

// A group without child rows counts as absent: it gets no height, no offset and no saved state.
bool ANTimelineObjectRow::HasEffects() const { return effects_ && effects_->ChildRows(); }
bool ANTimelineObjectRow::HasMasks() const { return masks_ && masks_->ChildRows(); }

void ANTimelineObjectRow::SyncGroupRows() {
  if (effects_) effects_->SyncRows(false);
  if (masks_) masks_->SyncRows(false);
}

void ANTimelineObjectRow::SetGroupsCollapsed(bool on) {
  if (effects_) effects_->SetAllCollapsed(on);
  if (masks_) masks_->SetAllCollapsed(on);
}

// The object must still have something to show or play. A hidden video with sound passes while it
// is unmuted, whereas a hidden shape without sound does not.
bool ANTimelineObjectRow::CanBeSoloed(ANObject* o) {
  if (!o) return false;
  const bool hidden = o->flags & AN_OBJECT_HIDDEN, muted = o->flags & AN_OBJECT_MUTED;
  if (o->type == AN_TYPE_OBJECT_SOUND) return !muted;
  if (o->HasAudio()) return !(hidden && muted);
  return !hidden;
}

void ANTimelineObjectRow::UpdateRow(bool repaintNow) {
  ANObject* o = object_;
  if (!o) return;
  // Property lines are rebuilt only while the row is expanded. The groups are synced either way,
  // because HasEffects() and HasMasks() depend on their rows.
  if (!IsCollapsed()) {
    RefreshChildren();
    if (sound_) sound_->Refresh();
  }
  SyncGroupRows();
  SetCaption(o->name);
  // A locked object is folded and its expand button disabled. Unlocking enables the button again
  // but does not unfold the row.
  if (o->flags & AN_OBJECT_LOCKED) SetCollapsed(true);
  expand_.SetEnabled(!(o->flags & AN_OBJECT_LOCKED));
  visibility_.SetState(o->flags & AN_OBJECT_HIDDEN ? 0 : 1);
  visibility_.SetTip(o->flags & AN_OBJECT_HIDDEN ? L"Show object" : L"Hide object");
  mute_.SetState(o->flags & AN_OBJECT_MUTED ? 0 : 1);
  mute_.SetTip(o->flags & AN_OBJECT_MUTED ? L"Unmute object" : L"Mute object");
  solo_.SetState(o->flags & AN_OBJECT_SOLO ? 1 : 0);
  solo_.SetTip(o->flags & AN_OBJECT_SOLO ? L"Disable solo" : L"Enable solo");
  lock_.SetState(o->flags & AN_OBJECT_LOCKED ? 1 : 0);
  lock_.SetTip(o->flags & AN_OBJECT_LOCKED ? L"Unlock object" : L"Lock object");
  visibility_.SetShown(o->type != AN_TYPE_OBJECT_SOUND);
  mute_.SetShown(CarriesSound(o));
  if (composition_) {
    // The eye of a hidden object stays enabled so that it can be shown again; for other objects it
    // follows what the composition reports. The mute button works the same way.
    visibility_.SetEnabled((o->flags & AN_OBJECT_HIDDEN) || composition_->IsObjectVisible(o));
    mute_.SetEnabled((o->flags & AN_OBJECT_MUTED) || composition_->IsObjectAudible(o));
  }
  solo_.SetEnabled(CanBeSoloed(o));
  // Copies the model's flag into the row. IsSelected() can therefore differ from
  // object_->isSelected between a change of the model and the next update.
  selected_ = o->isSelected != 0;
  ANMediaItem* item = o->GetMediaItem();
  missingFile_ = false;
  // Composition items are left out before the cast to a media file. An empty path does not count
  // as missing, and the result is kept so that painting need not query the disk.
  if (item && item->type != AN_TYPE_MEDIA_COMPOSITION) {
    const wchar_t* path = static_cast<ANMediaFile*>(item)->path;
    missingFile_ = path[0] && !PathExists(path);
  }
  if (Window()) {
    // Laid out before repainting, since the syncing above may have changed which groups and
    // toggles are shown.
    LayoutRow(WindowWidth(), GetHeight());
    if (repaintNow) {
      InvalidateRect(Window(), nullptr, FALSE);
      // Paints at once instead of waiting for the next paint message.
      UpdateWindow(Window());
    } else {
      InvalidateRect(Window(), nullptr, FALSE);
    }
  }
}

ANImageToggle* ANTimelineObjectRow::ToggleAt(int i) {
  switch (i) {
    case 0: return &visibility_;
    case 1: return &mute_;
    case 2: return &solo_;
    case 3: return &lock_;
    case 4: return &parent_;
    default: return nullptr;
  }
}

int ANTimelineObjectRow::ChildrenHeight() const {
  int h = PropertyLinesHeight() + SoundBlockHeight();
  if (HasEffects()) h += effects_->GetHeight();
  if (HasMasks()) h += masks_->GetHeight();
  return h;
}

// Distance from the row's top to a group, with 0 meaning not shown. With a base of 20, three
// property lines and no sound, the effects start at 80; if they are 50 high, the masks start at
// 130.
int ANTimelineObjectRow::GroupOffset(const ANTimelineRow* group) const {
  if (!group) return 0;
  int offset = BaseHeight() + PropertyLinesHeight() + SoundBlockHeight();
  if (group == effects_) return HasEffects() ? offset : 0;
  if (group == masks_) {
    if (!HasMasks()) return 0;
    return offset + (HasEffects() ? effects_->GetHeight() : 0);
  }
  return 0;
}

void ANTimelineObjectRow::LayoutChildren(int x, int y, int width, int height) {
  (void)x, (void)y, (void)height;
  int right = CaptionWidth();
  // When the row is hardly wider than the caption column, the scroll bar would cover the column's
  // right end, so the toggles move left by its width.
  if (width <= CaptionWidth() + Metrics().scrollBar) right -= Metrics().scrollBar;
  const int w = Metrics().Y(1.05), h = Metrics().Y(0.9), gap = Metrics().DlgX(4);
  const int top = (BaseHeight() - h) / 2;
  // Placed from right to left, so the parent button is rightmost. With a caption of 300, a gap of
  // 6 and a width of 20, the first lands at 274 and the second at 248.
  for (ANImageToggle* t : {&parent_, &lock_, &solo_, &visibility_, &mute_}) {
    if (!t->Shown()) {
      // A toggle not shown gets an empty box and uses no space, so the next one closes the gap.
      t->Place(0, 0, 0, 0);
      continue;
    }
    right -= gap + w;
    t->Place(right, top, w, h);
  }
  if (sound_) sound_->Layout(width, 0, BaseHeight() + PropertyLinesHeight());
  int groupTop = GroupOffset(effects_);
  if (effects_ && groupTop) {
    // Set before LayoutRow(), because the group derives its children's tops from its own.
    effects_->SetTopInHost(TopInHost() + groupTop);
    effects_->LayoutRow(width, effects_->GetHeight());
  }
  groupTop = GroupOffset(masks_);
  if (masks_ && groupTop) {
    masks_->SetTopInHost(TopInHost() + groupTop);
    masks_->LayoutRow(width, masks_->GetHeight());
  }
}

ANTimelineRow* ANTimelineObjectRow::ChildRowAt(int y, int* top) {
  for (ANTimelineRow* g : {static_cast<ANTimelineRow*>(effects_), static_cast<ANTimelineRow*>(masks_)}) {
    const int t = GroupOffset(g);
    // The offset is 0 for a null group, so testing t first also keeps g from being dereferenced.
    if (t && y >= t && y < t + g->GetHeight()) {
      *top = t;
      return g;
    }
  }
  return nullptr;
}

void ANTimelineObjectRow::PaintChildRows(HDC dc, int width) {
  for (ANTimelineRow* g : {static_cast<ANTimelineRow*>(effects_), static_cast<ANTimelineRow*>(masks_)}) {
    const int t = GroupOffset(g);
    if (!t) continue;
    POINT old;
    OffsetViewportOrgEx(dc, 0, t, &old);
    g->PaintRow(dc, width);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
  }
}

// object_->start is where the media's time 0 lies, and inPoint is what is trimmed off in front.
// With start 1000, inPoint 500 and duration 2000, the bar runs from 1500 to 3500.
int ANTimelineObjectRow::BarStartX() const {
  return CaptionWidth() + (object_ ? ruler_->TimeToX(object_->start + object_->inPoint) : 0);
}

int ANTimelineObjectRow::BarEndX() const {
  return CaptionWidth() + (object_ ? ruler_->TimeToX(object_->start + object_->inPoint + object_->duration) : 0);
}

int ANTimelineObjectRow::HitTestBar(int x) const {
  if (!object_ || !ruler_) return kBarMove;
  const ANObjectTiming t = TakeObjectTiming(object_);
  const int mediaStart = CaptionWidth() + ruler_->TimeToX(object_->start);
  // The length is capped at half the integer range so that adding the start does not overflow for
  // ordinary start times.
  const int mediaEnd = CaptionWidth() + ruler_->TimeToX(object_->start + std::min(t.longest, INT32_MAX / 2));
  return HitTestBarAt(x, Metrics().X(42.5), BarStartX(), BarEndX(), t.hasLength, mediaStart, mediaEnd);
}

void ANTimelineObjectRow::PaintBackground(HDC dc, int width, int height) {
  ANTimelineRow::PaintBackground(dc, width, height);
  if (!object_ || ObjectLocked()) return;
  const int caption = CaptionWidth(), base = BaseHeight();
  const ANObjectTiming t = TakeObjectTiming(object_);
  // For media of limited length the uncovered range is the whole media, so the user sees how far
  // the bar can be stretched; otherwise it is the bar itself.
  const int32_t from = t.hasLength ? object_->start : object_->start + object_->inPoint;
  const int32_t to = t.hasLength ? object_->start + std::min(t.longest, INT32_MAX / 2)
                                 : object_->start + object_->inPoint + object_->duration;
  const int a = std::clamp(caption + ruler_->TimeToX(from), caption, width);
  const int b = std::clamp(caption + ruler_->TimeToX(to), caption, width);
  Fill(dc, caption, 1, a, base, RGB(64, 64, 64));
  Fill(dc, b, 1, width, base, RGB(64, 64, 64));
  // Fills the space below the property lines one base line at a time, leaving the first pixel row
  // of each unpainted; the last band is cut at the row's height.
  for (int y = base + PropertyLinesHeight(); y < height; y += base)
    Fill(dc, 0, y + 1, width, std::min(y + base, height), RGB(64, 64, 64));
}

void ANTimelineObjectRow::PaintContent(HDC dc, int width, int height) {
  if (!object_) return;
  const int caption = CaptionWidth(), base = BaseHeight();
  if (ObjectLocked()) {
    Fill(dc, 0, 1, caption - 1, base, RGB(48, 48, 48));
  } else if (!IsSelected()) {
    // The caption column keeps its label colour; the header below paints
    // the caption over it.
  }
  COLORREF fill = 0, border = 0;
  BarColours(object_->type, &fill, &border);
  const ANObjectTiming t = TakeObjectTiming(object_);
  // After clamping, a bar scrolled out of view has equal ends, which Fill() and the border test
  // below treat as nothing to draw.
  const int start = std::clamp(BarStartX(), caption, width), end = std::clamp(BarEndX(), caption, width);
  if (t.hasLength) {
    const int mediaStart = std::clamp(caption + ruler_->TimeToX(object_->start), caption, width);
    const int mediaEnd =
        std::clamp(caption + ruler_->TimeToX(object_->start + std::min(t.longest, INT32_MAX / 2)), caption, width);
    // The trimmed parts on both sides of the bar. With start 1000, a length of 4000 and a bar from
    // 1500 to 3500, these are 1000 to 1500 and 3500 to 5000.
    Fill(dc, mediaStart, 1, start, base, RGB(64, 64, 64));
    Fill(dc, end, 1, mediaEnd, base, RGB(64, 64, 64));
  }
  Fill(dc, start, 1, end, base, IsSelected() ? GetSysColor(COLOR_HIGHLIGHT) : fill);
  if (end > start) {
    HPEN pen = CreatePen(PS_SOLID, 1, border);
    HGDIOBJ old = SelectObject(dc, pen);
    // The null brush keeps Rectangle() from painting over the bar's fill.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, start, 1, end, base);
    SelectObject(dc, oldBrush);
    // The pen must be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  if (missingFile_) {
    ANMediaItem* item = object_->GetMediaItem();
    wchar_t text[320];
    swprintf(text, 320, L"Missing file source: %ls", item ? static_cast<ANMediaFile*>(item)->path : L"");
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 200, 200));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT box = {start + 2, 2, width, base};
    DrawTextW(dc, text, -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
  }
  ANPropertyOwnerRow::PaintContent(dc, width, height);
  if (sound_ && !IsCollapsed() && !ObjectLocked()) {
    sound_->Paint(dc, width, BaseHeight() + PropertyLinesHeight());
    // Runs after the waveform is painted, so that the band is brought up to date on the fresh
    // picture.
    sound_->UpdateBand();
  }
}

COLORREF ANTimelineObjectRow::LabelColour() const {
  if (ObjectLocked()) return RGB(48, 48, 48);
  return IsSelected() ? GetSysColor(COLOR_HIGHLIGHT) : RGB(64, 64, 64);
}

bool ANTimelineObjectRow::IsInCaption(int x, int y) const {
  if (y < 0 || y >= BaseHeight()) return false;
  // On the header line the bar counts as caption too, with both of its end pixels included.
  return x < CaptionWidth() || (x >= BarStartX() && x <= BarEndX());
}

// Returns true only when a bar drag has been prepared. Presses below the header in the caption
// column go to the base class, and presses beside it on the other lines are refused.
bool ANTimelineObjectRow::OnPress(int x, int y) {
  barPressed_ = false;
  if (x < CaptionWidth() && y >= BaseHeight()) return ANPropertyOwnerRow::OnPress(x, y);
  if (x < CaptionWidth() || y >= BaseHeight() || !object_ || !composition_) return false;
  dragMode_ = HitTestBar(x);
  dragAnnounced_ = false;
  const bool onBar = x >= BarStartX() && x <= BarEndX();
  // An edge mode is accepted even when x is off the bar; only kBarMove off the bar means a press
  // on the empty track, which clears whatever is selected.
  if (dragMode_ == kBarMove && !onBar) {
    if (composition_->HasSelectedObject() || composition_->HasSelectedKey() || composition_->editMode) {
      AnnounceUndo(L"Remove selection");
      composition_->ClearSelection();
      Notify(5006, 1, 0);
    }
    return false;
  }
  if (!IsSelected() && !object_->isSelected) {
    AnnounceUndo(L"Select an object");
    // With Shift the object joins the current selection; without it the selection goes through
    // SetEditMode().
    if (GetKeyState(VK_SHIFT) < 0) {
      object_->isSelected = 1;
      Notify(5003, reinterpret_cast<WPARAM>(object_), 0);
    } else {
      composition_->SetEditMode(object_, 0);
      Notify(5006, 0, 0);
    }
  }
  pressTime_ = lastTime_ = ruler_->XToTime(x - CaptionWidth());
  // Taken after the selection change, so a newly pressed object is included. Every drag step
  // computes from these timings and not from the last step, so rounding does not pile up.
  timings_.clear();
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject())
    if (o->isSelected) timings_.push_back(TakeObjectTiming(o));
  snapTimes_.clear();
  snapTimes_.push_back(0);
  // The start of the last frame: a duration of 10000 with frames of 40 gives 9960.
  snapTimes_.push_back(composition_->duration - FrameMs(composition_));
  ruler_->CollectSnapTimes(&snapTimes_);
  if (tree_) tree_->CollectSnapTimes(&snapTimes_, false);
  barPressed_ = true;
  return true;
}

void ANTimelineObjectRow::BarDragStep(int x) {
  int32_t t = ruler_->XToTime(x - CaptionWidth());
  // Mouse moves that stay on the same ruler time change nothing.
  if (t == lastTime_) return;
  lastTime_ = t;
  // Announced at the first real change and once per drag, so a press without movement adds no
  // duration or position step.
  if (!dragAnnounced_) {
    AnnounceUndo(dragMode_ == kBarMove ? L"Change object timeline position" : L"Change object duration");
    dragAnnounced_ = true;
  }
  const int32_t frame = FrameMs(composition_);
  const double rate = composition_->format.frameRate;
  if (TimelineSnaps()) {
    // A trial run for the pressed object alone, with a rate of 0, gives the bar ends it would
    // have. The correction is added to t, so all dragged objects shift by the same amount: if its
    // end would fall on 3500 and snaps to 3520, t grows by 20.
    for (const ANObjectTiming& own : timings_) {
      if (own.object != object_) continue;
      const ANBarDragResult r = ComputeBarDrag(own, dragMode_, t - pressTime_, frame, 0);
      const std::vector<int32_t> dragged = {r.position + r.trim, r.position + r.trim + r.duration};
      t += SnapTimes(dragged, *ruler_, snapTimes_);
    }
  }
  for (const ANObjectTiming& timing : timings_)
    ApplyBarDrag(timing, dragMode_, ComputeBarDrag(timing, dragMode_, t - pressTime_, frame, rate));
  Notify(5005, 0, 0);
  Repaint();
}

void ANTimelineObjectRow::OnHover(int x, int y) {
  if (barPressed_ && HasRowCapture() && object_ && object_->isSelected) {
    BarDragStep(x);
    return;
  }
  // Once the mouse capture is gone the drag is over, so later moves must not go on changing the
  // object.
  if (!HasRowCapture()) barPressed_ = false;
  if (!composition_ || !object_) return;
  if (y >= 0 && y < BaseHeight()) {
    const int mode = HitTestBar(x);
    SetCursor(LoadCursorW(nullptr, mode == kBarStartEdge || mode == kBarEndEdge ? IDC_SIZEWE : IDC_ARROW));
    // Notified only on a change of the highlighted object, not on every mouse move.
    if (composition_->highlighted != object_) {
      composition_->highlighted = object_;
      Notify(5010, 0, 0);
    }
  } else if (composition_->ClearHighlightedObject()) {
    Notify(5010, 0, 0);
  }
}

void ANTimelineObjectRow::OnRowMouseLeave() {
  if (composition_ && composition_->ClearHighlightedObject()) Notify(5010, 0, 0);
}

void ANTimelineObjectRow::OnContextPress(int x, int y) {
  if (!composition_ || !object_ || ShowTrackMenuAt(x, y)) return;
  // A menu press on one object of a larger selection also narrows the selection to this object.
  if (!composition_->IsOnlySelectedObject(object_)) {
    AnnounceUndo(L"Select an object");
    composition_->SetEditMode(object_, 0);
    Notify(5006, 0, 0);
  }
  // The object row menu belongs to the object and effect menus.
}

void ANTimelineObjectRow::Rename(const wchar_t* text) {
  // An empty or unchanged name leaves no undo step.
  if (!object_ || !text || !text[0] || wcscmp(text, object_->name) == 0) return;
  AnnounceUndo(L"Rename an object");
  object_->SetName(text);
  Notify(5006, 1, 0);
}

void ANTimelineObjectRow::ToggleFlag(uint32_t bit, const wchar_t* step) {
  if (!object_ || !composition_) return;
  AnnounceUndo(step);
  // The new state comes from this row's object and is applied to all, so a mixed selection ends up
  // uniform: if the clicked object is visible and another is hidden, both end up hidden.
  const bool on = !(object_->flags & bit);
  auto apply = [&](ANObject* o) {
    const bool was = o->flags & bit;
    if (on)
      o->flags |= bit;
    else
      o->flags &= ~bit;
    // Newly locked objects lose their selection. With an unselected row the object is deselected
    // whether it is being locked or unlocked. IsSelected() reads the row's own copy, so the answer
    // does not change while the loop clears flags.
    if (bit == AN_OBJECT_LOCKED && (!IsSelected() || (!was && on))) o->isSelected = 0;
    // Must follow the flag change above, because CanBeSoloed() reads the flags just written.
    if ((bit == AN_OBJECT_HIDDEN || bit == AN_OBJECT_MUTED) && !CanBeSoloed(o)) o->flags &= ~AN_OBJECT_SOLO;
  };
  if (IsSelected()) {
    for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject())
      if (o->isSelected || o == object_) apply(o);
  } else {
    apply(object_);
  }
  Notify(5006, 0, 0);
}

bool ANTimelineObjectRow::OnChildCommand(UINT id) {
  switch (id) {
    case kVisibility: ToggleFlag(AN_OBJECT_HIDDEN, L"Toggle visibility"); return true;
    case kMute: ToggleFlag(AN_OBJECT_MUTED, L"Toggle mute"); return true;
    case kSolo: ToggleFlag(AN_OBJECT_SOLO, L"Toggle solo"); return true;
    case kLock: ToggleFlag(AN_OBJECT_LOCKED, L"Toggle lock"); return true;
    case kParentMenu: ShowParentMenu(); return true;
    // The object travels in lParam and wParam is 0, unlike the drag of a masks group, which sends
    // the group in wParam and its kind in lParam.
    case kParentDrag: Notify(kStartDrag, 0, reinterpret_cast<LPARAM>(object_)); return true;
    default: return ANPropertyOwnerRow::OnChildCommand(id);
  }
}

void ANTimelineObjectRow::AssignParent(ANObject* parent) {
  ANTransform* own = object_ ? FindTransform(object_) : nullptr;
  if (!own || !composition_) return;
  ANTransform* target = parent ? parent->GetTransform() : nullptr;
  // Choosing the present parent again leaves no undo step.
  if (own->parent == target) return;
  AnnounceUndo(L"Assign parent object");
  own->SetParent(target, composition_->currentTime);
  Notify(5006, 0, 0);
}

void ANTimelineObjectRow::ShowParentMenu() {
  if (!object_ || !composition_ || !Window()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  ANTransform* own = FindTransform(object_);
  ANTransform* current = own ? own->parent : nullptr;
  AppendMenuW(menu, MF_STRING | (current ? 0 : MF_CHECKED), kParentEntry, L"None");
  std::vector<ANObject*> entries;
  LArray<ANObject*> descendants;
  object_->CollectDescendants(composition_->FirstObject(), &descendants);
  for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) {
    bool refused = o == object_;
    // The object and its descendants are greyed out, since taking one of them as parent would
    // close a loop.
    for (uint32_t i = 0; i < descendants.count && !refused; ++i) refused = descendants.data[i] == o;
    ANTransform* t = FindTransform(o);
    // The test of t keeps objects without a transform from being ticked when there is no parent,
    // as both pointers are then null.
    UINT flags = MF_STRING | (t && t == current ? MF_CHECKED : 0) | (refused ? MF_GRAYED : 0);
    entries.push_back(o);
    // The entry is added to the list first, so the first object gets kParentEntry + 1 and
    // kParentEntry itself stays with "None".
    AppendMenuW(menu, flags, kParentEntry + UINT(entries.size()), o->name);
  }
  POINT p;
  GetCursorPos(&p);
  // TPM_RETURNCMD gives the chosen id back directly. A dismissed menu returns 0, which matches
  // neither branch below as long as kParentEntry is above 0.
  const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, Window(), nullptr));
  DestroyMenu(menu);
  if (chosen == kParentEntry) AssignParent(nullptr);
  else if (chosen > kParentEntry && chosen - kParentEntry <= entries.size())
    AssignParent(entries[chosen - kParentEntry - 1]);
}

LRESULT ANTimelineObjectRow::OnRowNotify(UINT code, WPARAM wParam, LPARAM lParam) {
  // Only requests from the group headers are handled here. Requests from rows inside a group are
  // answered by that group, and the rest go on to the parent.
  if (code == kRequestSelect) {
    ANTimelineRow* row = reinterpret_cast<ANTimelineRow*>(wParam);
    if (row == effects_) {
      effects_->SelectRow(row);
      return 1;
    }
    if (row == masks_) {
      masks_->SelectRow(row);
      return 1;
    }
  }
  return Notify(code, wParam, lParam);
}

void ANTimelineObjectRow::CollectBandLines(std::vector<std::pair<ANProperty*, int>>* lines) const {
  CollectPropertyLines(0, lines);
  int line = VisiblePropertyCount() + 1 + SoundBlockHeight() / std::max(BaseHeight(), 1);
  if (HasEffects()) {
    effects_->CollectLines(line, lines);
    // Group rows are stacked without gaps, so the height divides into whole lines.
    line += effects_->GetHeight() / BaseHeight();
  }
  if (HasMasks()) masks_->CollectLines(line, lines);
}

bool ANTimelineObjectRow::ApplyBand() {
  ANTimelineRubberBand& band = TimelineRubberBand();
  // Called before the early return, so the waveform also learns when the band has ended.
  if (sound_) sound_->UpdateBand();
  if (!band.IsActive() || !Window()) return false;
  return ApplyBandRect(band.InClient(ScreenOrigin()), WindowWidth());
}

bool ANTimelineObjectRow::ApplyBandRect(const RECT& r, int width) {
  // A collapsed row shows no key lines, so the band leaves its selection as it was.
  if (IsCollapsed() || !object_) return false;
  bool changed = false;
  ANKeyRef* keys = nullptr;
  // Takes all keys of the object, not just those on visible lines: a key whose line is not shown,
  // or a row the band does not meet, ends up deselected.
  ANPropertyNode::CollectKeys(object_, &keys);
  const bool meets = r.right > 0 && r.left < width && r.bottom > 0 && r.top < GetHeight();
  std::vector<std::pair<ANProperty*, int>> lines;
  if (meets) CollectBandLines(&lines);
  bool any = false;
  const int base = BaseHeight(), caption = CaptionWidth();
  for (ANKeyRef* k = keys; k; k = k->next) {
    bool select = false;
    if (meets) {
      const int x = KeyToX(k->key) + caption;
      for (const auto& line : lines) {
        if (line.first != k->owner) continue;
        const int centre = line.second * base + base / 2;
        select = x >= r.left && x < r.right && centre >= r.top && centre < r.bottom;
        break;
      }
    }
    const bool was = k->key->flags & AN_KEY_SELECTED;
    if (select != was) {
      changed = true;
      if (select)
        k->key->flags |= AN_KEY_SELECTED;
      else
        k->key->flags &= ~AN_KEY_SELECTED;
    }
    any = any || select;
  }
  // The collected list belongs to this method and is freed here.
  ANKeyRef::DeleteList(&keys);
  const uint8_t selected = any ? 1 : 0;
  // The object is selected exactly when at least one of its keys is.
  if (object_->isSelected != selected) {
    object_->isSelected = selected;
    changed = true;
  }
  return changed;
}

void ANTimelineObjectRow::CollectSnapTimes(std::vector<int32_t>* times) const {
  ANObject* o = object_;
  if (!o) return;
  // The bar's ends include the in point, while the key times below count from o->start alone.
  const int32_t start = o->start + o->inPoint;
  times->push_back(start);
  times->push_back(start + o->duration);
  for (ANPropertyRow* r = PropertyRows(); r; r = r->next)
    VisitKeyTrack(r->Property(), [&](auto& track) {
      for (auto* k = track.keys; k; k = k->next) times->push_back(int32_t(std::lround(k->time)) + o->start);
    });
  // Keys inside a collapsed group give no snap times.
  if (HasEffects() && !effects_->IsCollapsed()) effects_->CollectSnapTimes(times);
  if (HasMasks() && !masks_->IsCollapsed()) masks_->CollectSnapTimes(times);
}

// Each group is wrapped in its own tag, 113 for effects and 116 for masks, with children tags 118
// and 119. LoadRowChunk() uses the same pairs, so they must change together.
bool ANTimelineObjectRow::SaveRowState(LSdfWriter& writer) const {
  if (!SaveState(writer)) return false;
  if (HasEffects() && (!writer.BeginGroup(113) || !effects_->SaveGroupState(writer, 118) || !writer.EndChunk()))
    return false;
  if (HasMasks() && (!writer.BeginGroup(116) || !masks_->SaveGroupState(writer, 119) || !writer.EndChunk()))
    return false;
  return true;
}

bool ANTimelineObjectRow::LoadRowChunk(LSdfChunk& chunk) {
  if (LoadStateChunk(chunk)) return true;
  ANTimelineGroupRow* group = chunk.tag == 113 ? static_cast<ANTimelineGroupRow*>(effects_)
                              : chunk.tag == 116 ? static_cast<ANTimelineGroupRow*>(masks_)
                                                 : nullptr;
  if (!group) return false;
  // A group tag of the wrong form is still reported as handled, so the caller does not try it
  // elsewhere.
  if (chunk.type != L_SDF_GROUP || !chunk.reader) return true;
  // The rows must exist before their records are read, because LoadGroupChunk() hands out the
  // records by position.
  if (group == effects_) effects_->SyncRows(false);
  if (group == masks_) masks_->SyncRows(false);
  for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next())
    group->LoadGroupChunk(it.chunk, chunk.tag == 113 ? 118 : 119);
  return true;
}

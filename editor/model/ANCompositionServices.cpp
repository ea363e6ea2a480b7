/*
 * Builds the canvas hint, keeps the recent aspect ratios, applies single changes to a text style
 * and copies out embedded resources. The ratios live in one file-wide list: loading fills it from
 * the settings, adding reorders it and writes it back, and readers get a const reference to the
 * list itself, so they see later changes.
 */
#include "model/ANCompositionServices.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "model/ANFileTags.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"

// The first match decides the second line: masks win over edit mode 4, which in turn suppresses
// the shape and text lines. False means a null text or a failed string operation, not that there
// was nothing to add.
bool MakeCanvasHint(LString* text, ANObject* object, const ANComposition* composition) {
  if (!text) return false;
  if (!text->Assign(L"Hold (Ctrl) key to rotate selected object or change the anchor point."))
    return false;
  if (!object) return true;
  ANPropertyNode* masks = ANPropertyNode::FindById(object, anprop::kMaskList);
  if (masks && masks->type == AN_TYPE_PROPERTY_MASK_LIST &&
      static_cast<ANMaskList*>(masks)->children)
    return text->Append(L"\nClick selected object to edit masks.");
  if (composition && composition->editMode == 4) return true;
  if (object->type == AN_TYPE_OBJECT_SHAPE)
    return text->Append(L"\nClick selected object to edit shape vertices.");
  if (object->type == AN_TYPE_OBJECT_TEXT) {
    const bool doubleClick = SVarTestVariant("KESTROVADoubleclicktoedittexton",
                                             "KESTROVADoubleclicktoedittextoff") == 0;
    return text->Append(doubleClick ? L"\nDouble-click selected object to edit text."
                                    : L"\nClick selected object to edit text.");
  }
  return true;
}

namespace {
const wchar_t kRatioSection[] = L"RecentAspectRatiosList";
ANRecentAspectRatios g_recent = {};

bool HasZeroTerm(LRational r) { return r.num == 0 || r.den == 0; }

void WriteRecentAspectRatios() {
  for (int i = 0; i < g_recent.count; ++i) {
    wchar_t name[32], value[64] = L"";
    swprintf(name, 32, L"AspectRatio%d", i);
    const LRational r = g_recent.items[i];
    if (!HasZeroTerm(r)) swprintf(value, 64, L"%d:%d", r.num, r.den);
    WriteSetting(kRatioSection, name, value);
  }
}
}  // namespace

const ANRecentAspectRatios& GetRecentAspectRatios() { return g_recent; }

bool AspectRatiosEqual(LRational a, LRational b) {
  // Zero terms must be settled before multiplying: 0:0 against 16:9 would give 0 = 0 and pass as
  // equal.
  if (HasZeroTerm(a) || HasZeroTerm(b)) return HasZeroTerm(a) && HasZeroTerm(b);
  // The 64-bit products keep large terms from overflowing; 1920:1080 against 16:9 gives 17280 on
  // both sides.
  return static_cast<int64_t>(a.num) * b.den == static_cast<int64_t>(a.den) * b.num;
}

void LoadRecentAspectRatios() {
  g_recent.count = 0;
  for (int i = 0; i < 5; ++i) {
    wchar_t name[32], value[260];
    swprintf(name, 32, L"AspectRatio%d", i);
    if (!ReadSetting(kRatioSection, name, L"", value) || !value[0]) return;
    LRational r{0, 0};
    if (swscanf(value, L"%i:%i", &r.num, &r.den) != 2) return;
    g_recent.items[g_recent.count++] = r;
  }
}

void AddRecentAspectRatio(LRational ratio) {
  if (g_recent.count > 0 && AspectRatiosEqual(ratio, g_recent.items[0])) return;
  int moved = -1;
  for (int i = 1; i < g_recent.count && moved < 0; ++i)
    if (AspectRatiosEqual(ratio, g_recent.items[i])) moved = i;
  // A new ratio takes the next free slot, or the last slot of a full list: with five entries moved
  // is 4, so the shift below overwrites the oldest.
  if (moved < 0) {
    if (g_recent.count < 5) ++g_recent.count;
    moved = g_recent.count - 1;
  }
  // Runs from the back so that each entry is copied before it is overwritten.
  for (int i = moved; i > 0; --i) g_recent.items[i] = g_recent.items[i - 1];
  ReduceFraction(&ratio);
  g_recent.items[0] = ratio;
  WriteRecentAspectRatios();
}

void ApplyTextStyleChange(ANTextRunStyle* style, int32_t value, int32_t kind) {
  if (!style) return;
  switch (kind) {
    case 0: style->fontIndex = value; break;
    case 1: style->sizePixels = value; break;
    case 2: style->color = value; break;
    case 3: style->bold = value ? 1 : 0; break;
    case 4: style->italic = value ? 1 : 0; break;
    case 5: style->underline = value ? 1 : 0; break;
    default: break;
  }
}

// The array is emptied first so that a missing resource leaves nothing stale in it. The locked
// bytes belong to the loaded module and need no freeing, so the caller gets a copy.
bool LoadResourceBytes(const wchar_t* type, int id, LArray<uint8_t>* out) {
  out->SetCount(0);
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), type);
  if (!found) return false;
  const DWORD size = SizeofResource(self, found);
  HGLOBAL loaded = LoadResource(self, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || !out->SetCount(size)) return false;
  if (size) memcpy(out->data, bytes, size);
  return true;
}

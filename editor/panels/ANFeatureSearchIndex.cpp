/*
 * Gathers into one ANSearchItemList everything the user can find by typing. Each source has its
 * own adder, which turns a command into an item of id, name, keywords and location and appends it
 * at the tail. BuildFeatureSearchIndex calls the adders in turn, so its call order becomes the
 * index order, which decides between results found by the same word.
 */
#include "ANFeatureSearchIndex.h"

#include <cwchar>

#include "effects/ANEffectCatalogue.h"

const LCommandBarButtonDef kViewToolbarSearchTable[3] = {
    {2340, -1, L"Onion Skin", nullptr, 0, 0},
    {2341, -1, L"Grid", nullptr, 0, 0},
    {2342, -1, L"Snap to Grid", nullptr, 0, 0},
};

namespace {

struct ANFeatureSearchBlendingMode {
  int32_t mode;
  const wchar_t* name;
};

// The mode numbers have gaps, so the command comes from the stored number and not from the row:
// Multiply is mode 4 and gets 3204, Lighten is mode 8 and gets 3208.
const ANFeatureSearchBlendingMode kBlendingModes[] = {
    {0, L"Normal"},        {1, L"Dissolve"},          {2, L"Dancing Dissolve"},
    {3, L"Darken"},        {4, L"Multiply"},          {8, L"Lighten"},
    {9, L"Screen"},        {11, L"Overlay"},          {16, L"Stencil Alpha"},
    {17, L"Stencil Luma"}, {18, L"Silhouette Alpha"}, {19, L"Silhouette Luma"},
};

// Runs once per listed command; context is the index that AddCommandBarSearchItems passed along.
void AddBarEntry(const LCommandBarSearchEntry& entry, void* context) {
  static_cast<ANSearchItemList*>(context)->Append(int32_t(entry.command), entry.caption, entry.tip, entry.location);
}

}  // namespace

// The two ranges can't collide: video types end at 2500 + 124 = 2624, audio types start at 1001 +
// 1625 = 2626.
int32_t EffectCommandId(int32_t effectType) {
  if (effectType >= 1 && effectType <= 124) return 2500 + effectType;
  if (effectType >= 1001 && effectType <= 1014) return effectType + 1625;
  return -1;
}

const wchar_t* EffectSearchName(int32_t effectType) {
  if (effectType == 6) return L"Brightness";
  const wchar_t* name = GetEffectName(effectType);
  return name ? name : L"";
}

void AddCommandBarSearchItems(ANSearchItemList* index, LCommandBar* bar) {
  if (index) LCommandBar::ListCommandsForSearch(bar, &AddBarEntry, index);
}

void AddToolbarSearchItems(ANSearchItemList* index, const LCommandBarButtonDef* table, int count,
                           const wchar_t* tabName, const wchar_t* keywords) {
  if (!index || !table) return;
  wchar_t location[260];
  swprintf(location, 260, L"Toolbar - %ls", tabName ? tabName : L"");
  for (int i = 0; i < count; ++i) {
    const LCommandBarButtonDef& entry = table[i];
    if ((entry.style & L_CB_STYLE_SEPARATOR) || !entry.caption || !entry.caption[0]) continue;
    index->Append(entry.command, entry.caption, keywords, location);
  }
}

void AddEffectSearchItems(ANSearchItemList* index) {
  if (!index) return;
  for (int32_t type = 1; type <= 124; ++type) {
    const wchar_t* name = EffectSearchName(type);
    // The second test counts only for type 6, whose name is fixed in EffectSearchName and so
    // doesn't show whether the catalogue has it.
    if (!name[0] || !GetEffectName(type)[0]) continue;
    index->Append(EffectCommandId(type), name, L"Effects", L"Effect");
  }
}

void AddBlendingModeSearchItems(ANSearchItemList* index) {
  if (!index) return;
  for (const ANFeatureSearchBlendingMode& mode : kBlendingModes)
    index->Append(3200 + mode.mode, mode.name, L"Blending Mode", L"Blending Mode");
}

void BuildFeatureSearchIndex(ANSearchItemList* index, LCommandBar* bar, const LCommandBarButtonDef* homeTable,
                             int homeCount) {
  AddCommandBarSearchItems(index, bar);
  AddToolbarSearchItems(index, homeTable, homeCount, L"Home", L"Home Toolbar");
  AddToolbarSearchItems(index, kViewToolbarSearchTable, 3, L"View", L"View Toolbar");
  AddEffectSearchItems(index);
  AddBlendingModeSearchItems(index);
}

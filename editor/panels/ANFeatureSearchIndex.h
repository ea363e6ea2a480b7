// What the feature search can find: the main window fills the index at
// start-up from its command bar, its Home and View toolbar tables, the video
// effects and the blending modes, in that order. Every item carries action
// value -1. An item that cannot be allocated is left out.
#pragma once

#include <cstdint>

#include "ANFeatureSearchDialog.h"
#include "ui/bars/LCommandBar.h"

// The command of a video effect type (2500 + type for 1 to 124), of an audio
// effect type (type + 1625 for 1001 to 1014); -1 for every other value.
int32_t EffectCommandId(int32_t effectType);

// The name an effect type has in the search and the effect menu ("Brightness"
// for type 6, else its catalogue name; "" for a type that does not exist).
const wchar_t* EffectSearchName(int32_t effectType);

// Every visible button of every tab of the bar, tab by tab: its caption as
// name, its tip as keywords, "Toolbar - <tab>" as location.
void AddCommandBarSearchItems(ANSearchItemList* index, LCommandBar* bar);
// Every entry with a caption of a toolbar table: keywords as given, location
// "Toolbar - <tabName>".
void AddToolbarSearchItems(ANSearchItemList* index, const LCommandBarButtonDef* table, int count,
                           const wchar_t* tabName, const wchar_t* keywords);
// Each video effect type from 1 to 124 that exists: keywords "Effects",
// location "Effect".
void AddEffectSearchItems(ANSearchItemList* index);
// The twelve blending modes, commands 3200 + mode: keywords and location
// "Blending Mode".
void AddBlendingModeSearchItems(ANSearchItemList* index);

// The View toolbar's entries the search offers (2340 "Onion Skin", 2341
// "Grid", 2342 "Snap to Grid").
extern const LCommandBarButtonDef kViewToolbarSearchTable[3];

// The whole index in its order: the bar (may be null), the Home table with
// keywords "Home Toolbar", the View table with "View Toolbar", the effects,
// the blending modes.
void BuildFeatureSearchIndex(ANSearchItemList* index, LCommandBar* bar, const LCommandBarButtonDef* homeTable,
                             int homeCount);

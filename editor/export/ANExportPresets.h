// The export's preset catalogues and preset lists.
//
// A catalogue is one file in the user's product folder ("<name>.dat"): a
// parameter string whose names are preset names and whose values are each
// preset's own option list (the output settings' option keys and "Type",
// the format id). The program rewrites its built-in presets into the
// catalogues at every start; entries of other names (the user's "Custom"
// preset and any preset saved under a name of the user's) are kept.
//
// A preset list is what the encoder settings page offers: groups of
// entries, each a display text and its catalogue key; an empty entry asks
// for a separator before the next item and two empty entries end a group.
#pragma once

#include <windows.h>

class LOptionList;
class LVideoOutputSettings;
class LWindow;

// The catalogues rewritten at every start.
constexpr const wchar_t* AN_COMPUTER_PRESETS = L"ComputerPresets";
constexpr const wchar_t* AN_PORTABLE_PRESETS = L"PortablePresets";
constexpr const wchar_t* AN_DVD_DATA_DISC_PRESETS = L"DVDDataDiscPresets";
constexpr const wchar_t* AN_BLURAY_DATA_DISC_PRESETS = L"BlurayDataDiscPresets";
constexpr const wchar_t* AN_DROPBOX_PRESETS = L"DropboxPresets";
constexpr const wchar_t* AN_GOOGLE_DRIVE_PRESETS = L"GoogleDrivePresets";
constexpr const wchar_t* AN_ONEDRIVE_PRESETS = L"OneDrivePresets";
constexpr const wchar_t* AN_VIMEO_PRESETS = L"VimeoPresets";

// ---- catalogues ------------------------------------------------------------

// The catalogue's file: folder (the user's product folder when null) +
// name + ".dat". False when there is no folder or the path does not fit.
bool GetPresetCataloguePath(const wchar_t* folder, const wchar_t* catalogue, wchar_t* path260);
// Writes the settings (their option keys and "Type" = their format id) as
// the preset of that name, keeping every other preset. False when the file
// can't be written.
bool WritePreset(const wchar_t* catalogue, const wchar_t* presetName, const LVideoOutputSettings& settings);
bool WritePresetIn(const wchar_t* folder, const wchar_t* catalogue, const wchar_t* presetName,
                   const LVideoOutputSettings& settings);
// Reads the named preset into the settings (ReadOptions with its "Type",
// -1 when absent). False, the settings untouched, when the catalogue or the
// preset does not exist.
bool ReadPreset(const wchar_t* catalogue, const wchar_t* presetName, LVideoOutputSettings* settings);
bool ReadPresetIn(const wchar_t* folder, const wchar_t* catalogue, const wchar_t* presetName,
                  LVideoOutputSettings* settings);

// The built-in presets over the stored MP4 (and, for the portable "Mobile
// Phone", 3GP) settings of the section "VideoOutput": each preset is
// handed to the sink in turn. stored4 and stored3 are the loaded records of
// formats 4 and 3.
using ANPresetSink = bool (*)(void* context, const wchar_t* name, const LVideoOutputSettings& preset);
bool BuildComputerPresets(const LVideoOutputSettings& storedMp4, ANPresetSink sink, void* context);
bool BuildPortablePresets(const LVideoOutputSettings& storedMp4, const LVideoOutputSettings& stored3gp,
                          ANPresetSink sink, void* context);
// Rewrite the built-in presets of a catalogue from the stored settings of
// "VideoOutput" (the user's store); the In forms take the folder and the
// stored records (tests).
bool WriteComputerPresets(const wchar_t* catalogue);
bool WritePortablePresets();
bool WriteComputerPresetsIn(const wchar_t* folder, const wchar_t* catalogue, const LVideoOutputSettings& storedMp4);
bool WritePortablePresetsIn(const wchar_t* folder, const LVideoOutputSettings& storedMp4,
                            const LVideoOutputSettings& stored3gp);
// All eight catalogues, as the main window does at its start. False when
// one of them could not be written (the others are still written).
bool WriteAllPresetCatalogues();

// ---- preset lists ----------------------------------------------------------

struct ANPresetListEntry {
  const wchar_t* text;  // "" for a separator or the end of a group
  const wchar_t* key;
};
// Every group ends with two empty entries.
extern const ANPresetListEntry kComputerPresetList[];
extern const ANPresetListEntry kPortablePresetList[];

// One line of a filled list.
struct ANPresetListItem {
  const wchar_t* text;
  const wchar_t* key;
  bool separatorAfter;  // a separator line follows this item
};
// The items of the groups in order, with the separators they ask for. The
// count (at most max items are written).
int LayoutPresetList(const ANPresetListEntry* const* groups, int groupCount, ANPresetListItem* items, int max);
// Empties the combo and fills it from the groups (separator lines through
// the combo's separator subclass).
void FillPresetList(LWindow* window, UINT comboId, const ANPresetListEntry* const* groups, int groupCount);
// Text to key and back, searching the groups in turn; an unknown text or key
// gives an empty result. key260 / text260 receive at most 259 units.
void PresetKeyFromText(const wchar_t* text, const ANPresetListEntry* const* groups, int groupCount, wchar_t* key260);
void PresetTextFromKey(const wchar_t* key, const ANPresetListEntry* const* groups, int groupCount, wchar_t* text260);

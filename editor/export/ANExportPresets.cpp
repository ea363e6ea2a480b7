// The preset catalogues and the preset lists of the export.
#include "ANExportPresets.h"

#include <cstring>
#include <cwchar>

#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LOptionList.h"
#include "gen/LPath.h"
#include "gen/LString.h"
#include "gen/LTextFile.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoOutputSettings.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/window/LWindow.h"

namespace {

// The exact NTSC fractions, about 29.97 and 59.94 frames a second; a rounded literal would drift
// from the true rate over a long video.
constexpr double kNtscRate = 30000.0 / 1001.0;
constexpr double kNtscDoubleRate = 60000.0 / 1001.0;

// The catalogue's folder below the given one (the user's product folder
// when null); created when missing.
bool CatalogueFolder(const wchar_t* folder, const wchar_t* catalogue, wchar_t* out260) {
  // Only composes the path: WritePresetIn creates the folder itself, so a read never leaves an
  // empty one behind. out260 is written on success alone, which is why callers must test the
  // result before using it.
  wchar_t base[L_PATH_UNITS] = {};
  if (folder) {
    CopyStringBoundedW260(folder, base);
  } else if (!GetAppDataPath(base)) {
    base[0] = 0;
  }
  if (!base[0] || !catalogue || !catalogue[0]) return false;
  // The 1 is the separator between the two parts, and >= keeps a unit for the terminating null:
  // the longest accepted path has L_PATH_UNITS - 1 characters.
  if (wcslen(base) + 1 + wcslen(catalogue) >= L_PATH_UNITS) return false;
  JoinPath(out260, base, catalogue);
  return true;
}

}  // namespace

bool GetPresetCataloguePath(const wchar_t* folder, const wchar_t* catalogue, wchar_t* path260) {
  // Cleared first because CatalogueFolder leaves its output alone when it fails; the caller then
  // gets an empty string and not stale text.
  path260[0] = 0;
  return CatalogueFolder(folder, catalogue, path260);
}

bool WritePresetIn(const wchar_t* folder, const wchar_t* catalogue, const wchar_t* presetName,
                   const LVideoOutputSettings& settings) {
  wchar_t path[L_PATH_UNITS];
  if (!presetName || !presetName[0] || !CatalogueFolder(folder, catalogue, path)) return false;
  // Here the catalogue is a folder and each preset a file of its own inside it, so writing one
  // preset leaves its neighbours alone. The folder has to exist before SavePresetFile runs.
  if (!PathExists(path) && !CreateFolderTree(path)) {
    LogFormat(L"Presets: can't create the catalogue folder %s", 0, path);
    return false;
  }
  LOptionList list;
  list.SetName(presetName);
  settings.WriteOptions(list);
  // ReadPresetIn takes this entry back out and passes it to ReadOptions as the format to read, so
  // it has to go into the same list as the options.
  list.SetInt(L"Type", settings.formatId);
  // A preset is written whole: keys of an older version of it must not
  // survive beside the new ones. One that is already as it should be is
  // left alone (the rewrite at every start then writes nothing).
  wchar_t file[L_PATH_UNITS];
  if (GetPresetFilePath(path, presetName, file) && PathExists(file)) {
    LStringA wanted, current;
    // Both texts are tested for null before strcmp, which can't take one. If either can't be
    // produced or read, the comparison counts as different and the file is written anew.
    if (list.WriteText(&wanted) && ReadFileToStringA(file, &current) && wanted.Text() && current.Text() &&
        strcmp(wanted.Text(), current.Text()) == 0)
      return true;
    DeleteFileRetry(2000, file);
  }
  if (!SavePresetFile(path, &list)) {
    LogFormat(L"Presets: can't write the preset %s of %s", 0, presetName, catalogue);
    return false;
  }
  return true;
}

bool WritePreset(const wchar_t* catalogue, const wchar_t* presetName, const LVideoOutputSettings& settings) {
  return WritePresetIn(nullptr, catalogue, presetName, settings);
}

bool ReadPresetIn(const wchar_t* folder, const wchar_t* catalogue, const wchar_t* presetName,
                  LVideoOutputSettings* settings) {
  wchar_t path[L_PATH_UNITS];
  if (!settings || !presetName || !presetName[0] || !CatalogueFolder(folder, catalogue, path)) return false;
  LOptionList list;
  if (!LoadPresetFile(path, &list, presetName)) return false;
  // The record is touched only here, after the load has succeeded, so a failed read leaves the
  // caller's settings as they were. Without a "Type" entry the format passed on is -1.
  settings->ReadOptions(list.GetInt(L"Type", -1), list);
  return true;
}

bool ReadPreset(const wchar_t* catalogue, const wchar_t* presetName, LVideoOutputSettings* settings) {
  return ReadPresetIn(nullptr, catalogue, presetName, settings);
}

// ---- the built-in presets --------------------------------------------------

namespace {

// What every computer preset sets.
void BaseFrame(LVideoOutputSettings* s, int width, int height, double rate) {
  // Sets size and rate together with the switches that go with them, whatever the stored record
  // held. The portable builder starts from this too, so a preset that needs another value must
  // assign it after the call.
  s->resizeType = 0;
  s->resize = true;
  s->changeFrameRate = true;
  s->width = width;
  s->height = height;
  s->frameRate = rate;
}

void QualityScale(LVideoOutputSettings* s, int index) {
  // Touches only the quality switch and index; bit rates set before or after this call stay in the
  // record beside them.
  s->video.useQualityScale = true;
  s->video.qualityIndex = index;
}

void Bitrates(LVideoOutputSettings* s, int average, int maximum) {
  // The average belongs to the video part of the record and the maximum to the record itself, so
  // the two are set together here to keep them a matching pair.
  s->video.bitrateKbps = average;
  s->maxVideoBitrateKbps = maximum;
}

void AudioRate(LVideoOutputSettings* s, int kbps) {
  // The quality scale is switched off along with the rate because the stored sound settings may
  // have it on.
  s->audio.useQualityScale = false;
  s->audio.bitrateKbps = kbps;
}

// The MP4 rows whose codec is the stored one: H.264 takes quality index 3,
// FLV1 the bit rates with the quality scale off; other codecs keep theirs.
struct StoredCodecRow {
  // The names are preset keys: kComputerPresetList finds a preset by exactly this text, so a row
  // renamed here must be renamed there too.
  const wchar_t* name;
  int width, height;
  // Used only when the stored codec is FLV1, in kbps.
  int flvAverage, flvMaximum;
};
// "Default" carries the same figures as "YouTube 1080p HD", 1920 x 1080 with 4096 and 8192 kbps.
const StoredCodecRow kStoredCodecRows[] = {
    {L"YouTube 480p", 854, 480, 1024, 3072},          {L"YouTube 720p", 1280, 720, 2048, 5120},
    {L"YouTube 1080p HD", 1920, 1080, 4096, 8192},    {L"Default", 1920, 1080, 4096, 8192},
    {L"YouTube 1440p (2K)", 2560, 1440, 8192, 16384}, {L"YouTube 2160p (4K)", 3840, 2160, 16384, 32768},
};

// The MP4 rows with H.264; a zero average leaves the stored bit rates.
struct H264Row {
  const wchar_t* name;
  int width, height;
  double rate;
  int qualityIndex;
  // Read as a pair: the maximum is ignored when the average is zero. "720p" thus keeps both stored
  // rates, while "PS3 720" replaces them with 4096 and 8192.
  int average, maximum;
  int audioKbps;
};
// The names double as preset keys. The "Sony" rows are listed to the user under shorter texts,
// such as "PS5" for "SonyPS5", and the Facebook rows have no entry in kComputerPresetList although
// they are written to the catalogues.
const H264Row kH264Rows[] = {
    {L"TV NTSC", 640, 480, kNtscRate, 3, 0, 0, 128},
    {L"TV PAL", 768, 576, 25.0, 3, 0, 0, 128},
    {L"Widescreen TV", 1024, 576, kNtscRate, 3, 0, 0, 128},
    {L"720p", 1280, 720, kNtscRate, 3, 0, 0, 320},
    {L"HD 1080p", 1920, 1080, kNtscRate, 3, 0, 0, 320},
    {L"HD 1440p (2K)", 2560, 1440, kNtscRate, 3, 0, 0, 320},
    {L"HD 2160p (4K)", 3840, 2160, kNtscRate, 3, 0, 0, 320},
    {L"PS3 720", 1280, 720, kNtscRate, 3, 4096, 8192, 320},
    {L"PS3 HD 1080", 1920, 1080, kNtscRate, 3, 8192, 10240, 320},
    {L"SonyPS4", 1920, 1080, kNtscRate, 3, 8192, 10240, 320},
    {L"SonyPS4Pro", 3840, 2160, kNtscRate, 4, 8192, 10240, 320},
    {L"SonyPS5", 3840, 2160, kNtscDoubleRate, 4, 8192, 10240, 320},
    {L"Facebook 480p", 854, 480, kNtscRate, 3, 1024, 3072, 128},
    {L"Facebook 720p", 1280, 720, kNtscRate, 3, 8192, 10240, 240},
    {L"Facebook - Vertical Video (9:16 - 720 x 1280)", 720, 1280, kNtscRate, 3, 8192, 10240, 240},
    {L"Facebook 1080p", 1920, 1080, kNtscRate, 3, 8192, 16384, 320},
    {L"Facebook - Vertical Video (9:16 - 1080 x 1920)", 1080, 1920, kNtscRate, 3, 8192, 16384, 320},
    {L"360 Degree 640p", 1280, 640, kNtscRate, 3, 4096, 8192, 240},
    {L"360 Degree 720p", 1440, 720, kNtscRate, 3, 8192, 10240, 240},
    {L"360 Degree 960p", 1920, 960, kNtscRate, 3, 8192, 10240, 240},
    {L"360 Degree 1280p", 2560, 1280, kNtscRate, 3, 10240, 16384, 240},
    {L"360 Degree 1920p", 3840, 1920, kNtscRate, 3, 16384, 32768, 320},
    {L"Twitter MP4", 1280, 720, kNtscRate, 3, 2048, 2048, 128},
    {L"Vimeo MP4", 1280, 720, kNtscRate, 3, 0, 0, 128},
};

}  // namespace

// Hands out 32 presets: 6 with the stored codec, the Flash and GIF ones, then 24 with H.264.
// Fields that a preset does not assign come through from the stored MP4 record, so changed stored
// settings alter the presets as well.
bool BuildComputerPresets(const LVideoOutputSettings& storedMp4, ANPresetSink sink, void* context) {
  bool ok = true;
  for (const StoredCodecRow& row : kStoredCodecRows) {
    // A fresh copy for each row, so that nothing set for one preset leaks into the next.
    LVideoOutputSettings s = storedMp4;
    s.formatId = L_OUTPUT_MP4;
    BaseFrame(&s, row.width, row.height, kNtscRate);
    if (s.videoCodec == L_CODEC_H264) {
      QualityScale(&s, 3);
    } else if (s.videoCodec == L_CODEC_FLV1) {
      s.video.useQualityScale = false;
      Bitrates(&s, row.flvAverage, row.flvMaximum);
    }
    AudioRate(&s, 320);
    // The sink is called before ok is tested, so one failure does not stop the remaining presets;
    // written as ok && sink(...) it would skip them all. The result is true only if every call
    // succeeded.
    ok = sink(context, row.name, s) && ok;
  }
  {
    LVideoOutputSettings s = storedMp4;
    s.formatId = L_OUTPUT_SWF;
    // The stored MP4 codecs do not carry: a Flash file holds FLV1 video and
    // MP3 sound only, the one pair the SWF settings offer.
    s.videoCodec = L_CODEC_FLV1;
    // The sound codec is replaced together with the video codec, since the copy still holds the
    // MP4 pair.
    s.audioCodec = L_CODEC_MP3;
    BaseFrame(&s, 320, 240, kNtscRate);
    s.video.useQualityScale = false;
    Bitrates(&s, 384, 512);
    AudioRate(&s, 32);
    ok = sink(context, L"Internet Video", s) && ok;
  }
  {
    LVideoOutputSettings s = storedMp4;
    s.formatId = L_OUTPUT_GIF;
    // Runs at 15 frames a second, unlike the NTSC rate of the other presets in this block; the
    // codec and sound fields keep their stored values.
    BaseFrame(&s, 320, 240, 15.0);
    s.gifLoopTimes = 0;
    ok = sink(context, L"Animated GIF", s) && ok;
  }
  for (const H264Row& row : kH264Rows) {
    LVideoOutputSettings s = storedMp4;
    s.formatId = L_OUTPUT_MP4;
    s.videoCodec = L_CODEC_H264;
    BaseFrame(&s, row.width, row.height, row.rate);
    QualityScale(&s, row.qualityIndex);
    if (row.average) Bitrates(&s, row.average, row.maximum);
    AudioRate(&s, row.audioKbps);
    // The stored record may have either device muxer switched on, so both are cleared for these
    // general MP4 files.
    s.mp4PspMuxer = false;
    s.mp4IpodMuxer = false;
    ok = sink(context, row.name, s) && ok;
  }
  return ok;
}

// Four MP4 presets built from the stored MP4 record, then one 3GP preset built from the stored 3GP
// record. As with the computer presets, every one is offered to the sink even after a failure.
bool BuildPortablePresets(const LVideoOutputSettings& storedMp4, const LVideoOutputSettings& stored3gp,
                          ANPresetSink sink, void* context) {
  struct Row {
    const wchar_t* name;
    int width, height;
    // Chooses between H.264 at quality index 3 and MPEG-4 at 512 kbps average, 768 maximum.
    bool h264;
    bool ipod;
    bool psp;
  };
  static const Row kRows[] = {
      {L"iPod Classic", 320, 240, false, true, false},
      {L"iPhone / iPod Touch", 480, 320, true, true, false},
      {L"iPhone 4 / iPad", 1024, 768, true, true, false},
      {L"PSP", 480, 272, false, false, true},
  };
  bool ok = true;
  for (const Row& row : kRows) {
    LVideoOutputSettings s = storedMp4;
    s.formatId = L_OUTPUT_MP4;
    BaseFrame(&s, row.width, row.height, kNtscRate);
    // Both flags are assigned in every row, false included, so a muxer left on in the stored
    // settings can't reach the wrong device's preset.
    s.mp4IpodMuxer = row.ipod;
    s.mp4PspMuxer = row.psp;
    if (row.h264) {
      s.videoCodec = L_CODEC_H264;
      QualityScale(&s, 3);
    } else {
      s.videoCodec = L_CODEC_MPEG4;
      s.video.useQualityScale = false;
      Bitrates(&s, 512, 768);
    }
    AudioRate(&s, 64);
    ok = sink(context, row.name, s) && ok;
  }
  LVideoOutputSettings s = stored3gp;
  s.formatId = L_OUTPUT_3GP;
  BaseFrame(&s, 352, 288, kNtscRate);
  // Must follow BaseFrame, which switches resizing on. The 3GP size goes into the gp3 fields
  // below; 352 x 288 is CIF, one of the fixed picture sizes of H.263.
  s.resize = false;
  s.gp3Width = 352;
  s.gp3Height = 288;
  s.gp3VideoCodec = L_CODEC_H263;
  s.gp3CustomBitrate = false;
  s.gp3AverageKbps = 512;
  s.gp3MaximumKbps = 768;
  s.gp3SoundCodec = L_CODEC_AMR_NB;
  // In bits per second, unlike the kbps fields around it: the 10.2 kbit/s mode of AMR-NB.
  s.gp3AudioBitrate = 10200;
  ok = sink(context, L"Mobile Phone", s) && ok;
  return ok;
}

namespace {

// What WriteToCatalogue needs besides the preset, passed through the sink's context pointer. It
// lives on the stack of the function that starts the build, which is enough because the builders
// call the sink before they return and don't keep the pointer.
struct CatalogueTarget {
  const wchar_t* folder;
  const wchar_t* catalogue;
};

bool WriteToCatalogue(void* context, const wchar_t* name, const LVideoOutputSettings& preset) {
  auto* target = static_cast<CatalogueTarget*>(context);
  return WritePresetIn(target->folder, target->catalogue, name, preset);
}

void LoadStored(LVideoOutputSettings* s, int formatId) {
  *s = LVideoOutputSettings(formatId, L_VIDEO_OUTPUT_SECTION);
  // The record is rebuilt for the format before loading, so no value from its earlier contents
  // remains.
  s->Load(formatId);
}

}  // namespace

bool WriteComputerPresetsIn(const wchar_t* folder, const wchar_t* catalogue, const LVideoOutputSettings& storedMp4) {
  CatalogueTarget target = {folder, catalogue};
  return BuildComputerPresets(storedMp4, WriteToCatalogue, &target);
}

bool WritePortablePresetsIn(const wchar_t* folder, const LVideoOutputSettings& storedMp4,
                            const LVideoOutputSettings& stored3gp) {
  CatalogueTarget target = {folder, AN_PORTABLE_PRESETS};
  return BuildPortablePresets(storedMp4, stored3gp, WriteToCatalogue, &target);
}

bool WriteComputerPresets(const wchar_t* catalogue) {
  LVideoOutputSettings mp4;
  LoadStored(&mp4, L_OUTPUT_MP4);
  return WriteComputerPresetsIn(nullptr, catalogue, mp4);
}

bool WritePortablePresets() {
  LVideoOutputSettings mp4, gp3;
  LoadStored(&mp4, L_OUTPUT_MP4);
  LoadStored(&gp3, L_OUTPUT_3GP);
  return WritePortablePresetsIn(nullptr, mp4, gp3);
}

bool WriteAllPresetCatalogues() {
  static const wchar_t* const kComputerCatalogues[] = {
      AN_DVD_DATA_DISC_PRESETS, AN_BLURAY_DATA_DISC_PRESETS, AN_COMPUTER_PRESETS, AN_DROPBOX_PRESETS,
      AN_GOOGLE_DRIVE_PRESETS,  AN_ONEDRIVE_PRESETS,         AN_VIMEO_PRESETS,
  };
  // The user's folder is looked up once: each look-up is a round of registry
  // calls (a write among them), and every preset would make its own.
  wchar_t folder[L_PATH_UNITS];
  // Without the user's folder nothing is written at all. This is the one early exit; later
  // failures only turn the result false.
  if (!GetAppDataPath(folder)) return false;
  LVideoOutputSettings mp4;
  // Loaded once and shared: the builders take the record by const reference and copy it for each
  // preset, so all seven computer catalogues start from the same values.
  LoadStored(&mp4, L_OUTPUT_MP4);
  bool ok = true;
  for (const wchar_t* name : kComputerCatalogues) ok = WriteComputerPresetsIn(folder, name, mp4) && ok;
  LVideoOutputSettings gp3;
  LoadStored(&gp3, L_OUTPUT_3GP);
  // The write stands before && ok so that the portable catalogue is still written when a computer
  // one has failed.
  return WritePortablePresetsIn(folder, mp4, gp3) && ok;
}

// ---- preset lists ----------------------------------------------------------

#define AN_PRESET(text) \
  { L##text, L##text }
// Each key must equal a name handed out by BuildComputerPresets, letter for letter, or the choice
// finds no preset. "Custom" is the exception: no built-in row has that name, so its preset exists
// only once something else has saved it. The two empty entries at the end are required, since the
// loops over a group have no other stop.
const ANPresetListEntry kComputerPresetList[] = {
    AN_PRESET("HD 2160p (4K)"),
    AN_PRESET("HD 1440p (2K)"),
    AN_PRESET("HD 1080p"),
    AN_PRESET("720p"),
    {L"", L""},
    AN_PRESET("Widescreen TV"),
    AN_PRESET("TV NTSC"),
    AN_PRESET("TV PAL"),
    {L"", L""},
    AN_PRESET("YouTube 720p"),
    AN_PRESET("YouTube 1080p HD"),
    AN_PRESET("YouTube 1440p (2K)"),
    AN_PRESET("YouTube 2160p (4K)"),
    AN_PRESET("Animated GIF"),
    AN_PRESET("Internet Video"),
    {L"", L""},
    {L"PS5", L"SonyPS5"},
    {L"PS4 Pro", L"SonyPS4Pro"},
    {L"PS4", L"SonyPS4"},
    AN_PRESET("PS3 HD 1080"),
    AN_PRESET("PS3 720"),
    {L"", L""},
    AN_PRESET("360 Degree 640p"),
    AN_PRESET("360 Degree 720p"),
    AN_PRESET("360 Degree 960p"),
    AN_PRESET("360 Degree 1280p"),
    AN_PRESET("360 Degree 1920p"),
    {L"", L""},
    AN_PRESET("Default"),
    AN_PRESET("Custom"),
    {L"", L""},
    {L"", L""},
};
// The keys match the names in BuildPortablePresets, with "Custom" again having no built-in preset.
// The closing pair of empty entries ends the loops here as well.
const ANPresetListEntry kPortablePresetList[] = {
    AN_PRESET("iPod Classic"),
    AN_PRESET("iPhone / iPod Touch"),
    AN_PRESET("iPhone 4 / iPad"),
    AN_PRESET("PSP"),
    AN_PRESET("Mobile Phone"),
    {L"", L""},
    AN_PRESET("Custom"),
    {L"", L""},
    {L"", L""},
};
#undef AN_PRESET

// Walks the groups once and keeps a separator pending until the next item arrives, then marks it
// on the item before. For "720p", an empty entry and "Widescreen TV", the mark lands on "720p"
// when "Widescreen TV" is reached.
int LayoutPresetList(const ANPresetListEntry* const* groups, int groupCount, ANPresetListItem* items, int max) {
  int count = 0;
  for (int g = 0; g < groupCount; ++g) {
    const ANPresetListEntry* entry = groups[g];
    bool separatorWanted = false;
    for (;; ++entry) {
      if (!entry->text[0]) {
        // Looking one entry ahead stays inside the array because a group's last two entries are
        // empty and the loop leaves at the first of them.
        if (!entry[1].text[0]) break;  // two empty entries end the group
        separatorWanted = true;
        continue;
      }
      // count > 0 drops a separator with no item before it; count <= max makes sure that
      // items[count - 1] was really written.
      if (separatorWanted && count > 0 && count <= max) items[count - 1].separatorAfter = true;
      separatorWanted = false;
      if (count < max) items[count] = {entry->text, entry->key, false};
      // Goes on counting past max so that the test above can tell a stored item from a dropped
      // one; the return value is cut back to max.
      ++count;
    }
    // A separator asked for at the end of a group stands before the next
    // group's first item.
    if (separatorWanted && count > 0 && count <= max) items[count - 1].separatorAfter = true;
  }
  return count < max ? count : max;
}

void FillPresetList(LWindow* window, UINT comboId, const ANPresetListEntry* const* groups, int groupCount) {
  ComboResetContent(window, comboId);
  // Both lists together give 31 items, 25 and 6, so 64 leaves room. Items beyond it would be left
  // out of the combo without a message.
  ANPresetListItem items[64];
  const int count = LayoutPresetList(groups, groupCount, items, 64);
  for (int i = 0; i < count; ++i) {
    ComboAddString(items[i].text, window, comboId);
    // The second test keeps a separator line from ending the list, which could happen when the
    // item after it was dropped for lack of room.
    if (items[i].separatorAfter && i + 1 < count) ComboAddSeparatorAfterLast(window, comboId);
  }
}

void PresetKeyFromText(const wchar_t* text, const ANPresetListEntry* const* groups, int groupCount, wchar_t* key260) {
  key260[0] = 0;
  if (!text || !text[0]) return;
  for (int g = 0; g < groupCount; ++g) {
    // Runs over single empty entries, which are separators, and stops at the first of two in a
    // row. The order of the tests matters: the next entry is looked at only when the current one
    // is empty, so the end of the array is never passed.
    for (const ANPresetListEntry* e = groups[g]; e->text[0] || e[1].text[0]; ++e) {
      // The match is exact and case-sensitive, and the first hit wins when groups share a text:
      // "Custom" is in both lists. "PS4 Pro" gives "SonyPS4Pro"; for most entries text and key are
      // the same.
      if (e->text[0] && wcscmp(e->text, text) == 0) {
        CopyStringBoundedW260(e->key, key260);
        return;
      }
    }
  }
}

void PresetTextFromKey(const wchar_t* key, const ANPresetListEntry* const* groups, int groupCount, wchar_t* text260) {
  text260[0] = 0;
  if (!key || !key[0]) return;
  for (int g = 0; g < groupCount; ++g) {
    for (const ANPresetListEntry* e = groups[g]; e->text[0] || e[1].text[0]; ++e) {
      // The reverse look-up compares keys but still ends on the texts, so "SonyPS5" gives "PS5". A
      // key that is written to a catalogue but not listed, such as "YouTube 480p", gives an empty
      // text.
      if (e->key[0] && wcscmp(e->key, key) == 0) {
        CopyStringBoundedW260(e->text, text260);
        return;
      }
    }
  }
}

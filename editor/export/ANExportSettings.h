// The state of one export: where it goes (the export type), the target path
// of each type, the preset chosen for each target, the disc and upload
// options and the output settings the wizard fills. Kept between runs in the
// settings section "ExportDialog" (the output settings in "VideoOutput").
//
// Also the small helpers every export path shares: the NTSC country test,
// the free-name rule for an existing target, and the step that turns the
// chosen type into output settings and the output frame format.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "media/LFrameSource.h"
#include "media/LVideoOutputSettings.h"

// Export types (the export menu's command is 8050 + type).
enum : int32_t {
  AN_EXPORT_DVD_MOVIE = 0,
  AN_EXPORT_DVD_DATA = 1,
  AN_EXPORT_VIDEO_FILE = 2,
  AN_EXPORT_PORTABLE = 3,
  AN_EXPORT_IMAGE_SEQUENCE = 4,
  AN_EXPORT_YOUTUBE = 5,
  AN_EXPORT_FLICKR = 9,
  AN_EXPORT_BLURAY_MOVIE = 10,
  AN_EXPORT_BLURAY_DATA = 11,
  AN_EXPORT_DROPBOX = 12,
  AN_EXPORT_GOOGLE_DRIVE = 13,
  AN_EXPORT_VIMEO = 15,
  AN_EXPORT_ONEDRIVE = 16,
  AN_EXPORT_WIZARD = 21,
};

// The settings section of the record and its default folder value.
constexpr const wchar_t* AN_EXPORT_SECTION = L"ExportDialog";
constexpr const wchar_t* AN_EXPORT_DEFAULT_FOLDER = L"DefaultFolder";

// True for 0, 1, 10 and 11; for the upload types 5, 9, 12, 13, 15 and 16.
bool IsDiscExportType(int32_t type);
bool IsUploadExportType(int32_t type);

class ANExportSettings {
 public:
  // Every field cleared (disc drive 255, NTSC flags by country, Flickr
  // safety 1, Vimeo detected rate 1), then Load, then the output settings
  // with format -1, section "VideoOutput" and their defaults.
  ANExportSettings();

  // The keys of "ExportDialog"; missing keys take the load defaults. A
  // stored type 8 reads as 2. After loading, the default paths are filled
  // for an empty project name and the sign-in values are read.
  void Load();
  // Writes every key Load reads. The sign-in values go through the
  // encrypted store only: a value that cannot be encrypted is not written.
  void Save() const;
  // The reset values, the default paths for an empty project name, the
  // sign-in values read again, and the output settings back to their
  // defaults (format -1, "VideoOutput") when a format had been set.
  void Reset();
  // Fills the empty target paths (and renames the set ones after the
  // project when it has a name) in the default folder.
  void FillDefaultPaths(const wchar_t* projectName);
  // Moves every stored path into the folder and makes it the default.
  void SetDefaultFolder(const wchar_t* folder);
  // Every non-empty target path whose folder differs keeps its file name
  // and moves into the folder (nothing is stored).
  void MovePathsToFolder(const wchar_t* folder);
  // The target path of the export type; false (empty path) for the disc
  // types and types without a target.
  bool GetTargetPath(wchar_t* path260) const;
  // Reads the YouTube access token and the three Flickr values.
  void ReadSignInValues();

  int32_t type = AN_EXPORT_VIDEO_FILE;

  // Video file and portable device.
  wchar_t computerPath[260] = {};
  wchar_t computerPreset[260] = {};
  wchar_t portablePath[260] = {};
  wchar_t portablePreset[260] = {};

  // Discs.
  wchar_t discName[260] = {};
  uint8_t discDriveId = 255;
  wchar_t discImagePath[260] = {};
  bool dvdNtsc = false;
  bool dvdWideScreen = true;
  bool dvdAutoBitrate = true;
  int32_t dvdAverageKbps = 4000;
  int32_t dvdMaximumKbps = 9000;
  int32_t dvdAudioKbps = 96;
  wchar_t dvdDataPreset[260] = {};
  bool blurayNtsc = false;
  bool blurayWideScreen = true;
  bool blurayAutoBitrate = true;
  int32_t blurayAverageKbps = 4000;
  int32_t blurayMaximumKbps = 9000;
  int32_t blurayAudioKbps = 96;
  wchar_t blurayDataPreset[260] = {};

  // Image sequence: the folder, the writer's file-name pattern, the image
  // type (L_IMAGE_SEQUENCE_*), JPEG quality and size.
  wchar_t imageSequencePath[260] = {};
  wchar_t imageFilePattern[260] = {};
  int32_t imageFormat = 0;
  int32_t jpegQuality = 85;
  int32_t imageWidth = 1024;
  int32_t imageHeight = 576;
  bool writeSoundWav = true;
  // Set when the export starts: the folder was there before it.
  bool folderExisted = false;

  // Uploads.
  wchar_t uploadPath[260] = {};
  bool uploadDeleteFile = true;
  wchar_t youtubeTitle[260] = {};
  wchar_t photoServicePath[260] = {};
  LString youtubeDescription;
  wchar_t youtubePreset[260] = {};
  int32_t youtubeCustomWidth = 0;
  int32_t youtubeCustomHeight = 0;
  double youtubeFrameRate = 30.0;
  wchar_t youtubeAccessToken[2048] = {};
  wchar_t youtubeKeywords[500] = {};
  wchar_t youtubeCategoryId[260] = {};
  int32_t youtubePrivacy = 0;
  bool youtubeForceFixedFrameRate = false;
  wchar_t flickrToken[260] = {};
  wchar_t flickrTokenSecret[260] = {};
  wchar_t flickrUserId[260] = {};
  wchar_t flickrTitle[260] = {};
  wchar_t flickrDescription[260] = {};
  wchar_t flickrTags[260] = {};
  int32_t flickrSafety = 1;
  bool flickrPublic = true;
  bool flickrFriend = true;
  bool flickrFamily = true;
  bool flickrHidden = false;
  wchar_t vimeoTitle[260] = {};
  wchar_t vimeoResolution[260] = {};
  LString vimeoDescription;
  int32_t vimeoWidth = 0;
  int32_t vimeoHeight = 0;
  int32_t vimeoVideoKbps = 0;
  int32_t vimeoAudioKbps = 0;
  double vimeoFrameRate = 30.0;
  int32_t vimeoPrivacy = 0;
  bool vimeoAutoDetectedFrameRate = true;
  // The view password of "People with the password": kept for this run
  // only, never written to the settings.
  wchar_t vimeoPassword[260] = {};
  wchar_t dropboxPath[260] = {};
  wchar_t googleDrivePath[260] = {};
  wchar_t oneDrivePath[260] = {};
  wchar_t dropboxPreset[260] = {};
  wchar_t googleDrivePreset[260] = {};
  wchar_t oneDrivePreset[260] = {};
  wchar_t dropboxTitle[260] = {};
  wchar_t googleDriveTitle[260] = {};
  wchar_t oneDriveTitle[260] = {};

  // 0 not decided, 1 lossless, 2 off; the flag is the wizard's answer.
  int32_t losslessMode = 0;
  bool lossless = false;

  // The output settings the wizard fills.
  LVideoOutputSettings output;

 private:
  void ClearFields();
};

// The user's nation (its two-letter code) is one of the NTSC countries;
// false when the code cannot be read.
bool IsNtscCountry();
// The same test on a two-letter code.
bool IsNtscCountryCode(const wchar_t* code);

// An existing path becomes the first free "<name without trailing digits
// and space> N<ext>" from N = 1 in the same folder (true). Otherwise the
// path's folder chain is created and the answer is whether it can be
// written.
bool MakeUniqueFileName(wchar_t* path260);

// Reads the named preset of a preset catalogue into the settings; false
// when the catalogue or the preset is not there.
using ANExportPresetReader = bool (*)(const wchar_t* catalogue, const wchar_t* preset, LVideoOutputSettings* settings);
// The reader ApplyExportType uses when it is given none (ReadPreset of the
// preset catalogues unless another is set; null sets that one back).
void SetExportPresetReader(ANExportPresetReader reader);

// Turns the export choice into output settings and the output frame format
// (pixel format, size where the output resizes, frame rate).
void ApplyExportType(LVideoOutputSettings* output, ANExportSettings* settings, LVideoFormat* videoFormat,
                     ANExportPresetReader presetReader = nullptr);

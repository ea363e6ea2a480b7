/*
 * Holds the user's export choices, keeps them in the application's settings store, and turns them
 * into encoder settings and a frame format. Construction clears the fields and then loads stored
 * values, because some loaded fields use the cleared value as their fallback. Empty target paths
 * are then filled from the default folder, and GetTargetPath later gives the path for the chosen
 * type to the export run. ApplyExportType starts from a fixed disc layout or a named preset, lays
 * the user's overrides on top and derives the frame format from the result. Presets come through a
 * replaceable reader shared by the whole module. Changes stay in memory until Save, except for a
 * new default folder, which is written at once.
 */
#include "ANExportSettings.h"

#include <cwchar>

#include "ANExportPresets.h"
#include "ANUploadServices.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "media/LImageSequenceSink.h"

namespace {

const wchar_t* const kSection = AN_EXPORT_SECTION;

// Used by ReadPresetInto when its caller passes no reader of its own. SetExportPresetReader swaps
// it, and passing null there puts ReadPreset back.
ANExportPresetReader g_presetReader = ReadPreset;

// No size is passed along, so the destination must be a buffer of 260 units; fields of another
// size go through ReadTextUnits.
void ReadText(const wchar_t* name, const wchar_t* fallback, wchar_t* text260) {
  ReadSetting(kSection, name, fallback, text260);
}

// For fields that are not 260 units long: the value is first read whole into a growing string,
// then copied with the field's own size as the bound.
void ReadTextUnits(const wchar_t* name, wchar_t* text, int units) {
  LString value;
  ReadSettingString(kSection, name, &value);
  CopyStringBoundedW(value.Text(), text, units);
}

// Compares text only, ignoring case: "C:\Out" equals "c:\out", but "C:\Out\" with its trailing
// backslash counts as another folder.
bool SameFolder(const wchar_t* a, const wchar_t* b) { return _wcsnicmp(a, b, L_PATH_UNITS) == 0; }

// path = folder + "\" + name + extension; nothing when it would not fit, so
// that a target is never a shortened name.
void SetPathInFolder(wchar_t* path260, const wchar_t* folder, const wchar_t* name, const wchar_t* extension) {
  // Built apart from path260, so a refused result leaves the old path intact. The two extra units
  // let a text just over the limit show up as too long instead of looking like a fit.
  wchar_t joined[L_PATH_UNITS + 2];
  // The separator is added only where it is needed: "D:\Out" and "movie" give "D:\Out\movie.mp4",
  // "D:\" gives "D:\movie.mp4", and an empty folder gives the bare name.
  const int n = FormatStringW(L_PATH_UNITS + 2, joined, L"%s%s%s%s", folder,
                              folder[0] && folder[wcslen(folder) - 1] != L'\\' ? L"\\" : L"", name, extension);
  // A length equal to L_PATH_UNITS is already too long, since the terminating zero needs a unit as
  // well.
  if (n >= int(L_PATH_UNITS)) {
    LogFormat(L"export: the path of \"%s%s\" in \"%s\" is too long; kept \"%s\"", 0, name, extension, folder, path260);
    return;
  }
  CopyStringBoundedW260(joined, path260);
}

// Fills an empty path, or renames a set one after the project.
void FillDefaultPath(wchar_t* path260, const wchar_t* folder, const wchar_t* projectName, const wchar_t* unnamed,
                     const wchar_t* extension) {
  // With an empty project name only an empty path changes, which is why Load can call this after
  // reading stored paths without losing them.
  if (!path260[0]) {
    SetPathInFolder(path260, folder, projectName[0] ? projectName : unnamed, extension);
  } else if (projectName[0]) {
    // The folder the user chose is kept, while name and extension are both replaced:
    // "D:\Out\movie.avi" with project "Trip" and ".mp4" becomes "D:\Out\Trip.mp4".
    wchar_t parent[L_PATH_UNITS];
    GetParentFolder(parent, path260);
    SetPathInFolder(path260, parent, projectName, extension);
  }
}

}  // namespace

bool IsDiscExportType(int32_t type) {
  return type == AN_EXPORT_DVD_MOVIE || type == AN_EXPORT_DVD_DATA || type == AN_EXPORT_BLURAY_MOVIE ||
         type == AN_EXPORT_BLURAY_DATA;
}

// Decides two things that must agree: GetTargetPath sends these types to uploadPath, and
// RunExportTask starts an upload once the file is made. A new upload service has to be added here
// to get both.
bool IsUploadExportType(int32_t type) {
  return type == AN_EXPORT_YOUTUBE || type == AN_EXPORT_FLICKR || type == AN_EXPORT_DROPBOX ||
         type == AN_EXPORT_GOOGLE_DRIVE || type == AN_EXPORT_VIMEO || type == AN_EXPORT_ONEDRIVE;
}

// ClearFields must come before Load: Load passes the current dvdNtsc and blurayNtsc as fallbacks,
// and fields without a stored key keep their cleared value.
ANExportSettings::ANExportSettings() {
  ClearFields();
  Load();
  output = LVideoOutputSettings(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION);
  output.SetDefaults();
}

// Gives the fields a defined start without reading the settings store. The two NTSC flags are the
// exception to plain constants, as they come from the user's country.
void ANExportSettings::ClearFields() {
  type = AN_EXPORT_VIDEO_FILE;
  computerPath[0] = computerPreset[0] = portablePath[0] = portablePreset[0] = 0;
  discName[0] = discImagePath[0] = dvdDataPreset[0] = blurayDataPreset[0] = 0;
  discDriveId = 255;
  dvdNtsc = blurayNtsc = IsNtscCountry();
  dvdWideScreen = dvdAutoBitrate = blurayWideScreen = blurayAutoBitrate = false;
  dvdAverageKbps = dvdMaximumKbps = dvdAudioKbps = 0;
  blurayAverageKbps = blurayMaximumKbps = blurayAudioKbps = 0;
  imageSequencePath[0] = imageFilePattern[0] = 0;
  imageFormat = jpegQuality = imageWidth = imageHeight = 0;
  writeSoundWav = folderExisted = false;
  uploadPath[0] = youtubeTitle[0] = photoServicePath[0] = youtubePreset[0] = 0;
  uploadDeleteFile = false;
  youtubeDescription.Assign(L"");
  youtubeCustomWidth = youtubeCustomHeight = 0;
  youtubeFrameRate = 0;
  youtubeAccessToken[0] = youtubeKeywords[0] = youtubeCategoryId[0] = 0;
  youtubePrivacy = 0;
  youtubeForceFixedFrameRate = false;
  flickrToken[0] = flickrTokenSecret[0] = flickrUserId[0] = 0;
  flickrTitle[0] = flickrDescription[0] = flickrTags[0] = 0;
  flickrSafety = 1;
  flickrPublic = flickrFriend = flickrFamily = flickrHidden = false;
  vimeoTitle[0] = vimeoResolution[0] = 0;
  vimeoDescription.Assign(L"");
  vimeoWidth = vimeoHeight = vimeoVideoKbps = vimeoAudioKbps = 0;
  vimeoFrameRate = 0;
  vimeoPrivacy = 0;
  vimeoAutoDetectedFrameRate = true;
  vimeoPassword[0] = 0;
  dropboxPath[0] = googleDrivePath[0] = oneDrivePath[0] = 0;
  dropboxPreset[0] = googleDrivePreset[0] = oneDrivePreset[0] = 0;
  dropboxTitle[0] = googleDriveTitle[0] = oneDriveTitle[0] = 0;
  losslessMode = 0;
  lossless = false;
}

// Reads the stored choices, each with the fallback for a first run, then fills what is still
// empty. The key names must stay the same as in Save, including the mixed "Youtube_" and
// "YouTube_" spellings.
void ANExportSettings::Load() {
  type = ReadSettingInt(kSection, L"Type", AN_EXPORT_VIDEO_FILE);
  // A stored 8 is replaced at once, so the rest of the code sees a video file export instead.
  if (type == 8) type = AN_EXPORT_VIDEO_FILE;
  ReadText(L"Computer_FilePath", L"", computerPath);
  ReadText(L"Computer_Preset", L"Widescreen TV", computerPreset);
  ReadText(L"Portable_FilePath", L"", portablePath);
  ReadText(L"Portable_Preset", L"iPhone 4 / iPad", portablePreset);

  ReadText(L"Disc_Name", L"", discName);
  // The cast keeps the low eight bits: a stored -1 becomes 255, the same as the fallback, and 256
  // would become 0.
  discDriveId = uint8_t(ReadSettingInt(kSection, L"Disc_IDDrive", 255));
  ReadText(L"Disc_ImagePath", L"", discImagePath);
  // The fallback is the country's standard that ClearFields put in the field, so a stored choice
  // wins over the location.
  dvdNtsc = ReadSettingBool(kSection, L"Disc_DVD_NTSC", dvdNtsc);
  dvdWideScreen = ReadSettingBool(kSection, L"Disc_DVD_Widescreen", true);
  dvdAutoBitrate = ReadSettingBool(kSection, L"Disc_DVD_AutoBitrate", true);
  dvdAverageKbps = ReadSettingInt(kSection, L"Disc_DVD_AverageBitrate", 4000);
  dvdMaximumKbps = ReadSettingInt(kSection, L"Disc_DVD_MaximumBitrate", 9000);
  dvdAudioKbps = ReadSettingInt(kSection, L"Disc_DVD_AudioBitrate", 96);
  ReadText(L"Disc_DVD_Data_Preset", L"Widescreen TV", dvdDataPreset);
  blurayNtsc = ReadSettingBool(kSection, L"Disc_Bluray_NTSC", blurayNtsc);
  blurayWideScreen = ReadSettingBool(kSection, L"Disc_Bluray_Widescreen", true);
  blurayAutoBitrate = ReadSettingBool(kSection, L"Disc_Bluray_AutoBitrate", true);
  blurayAverageKbps = ReadSettingInt(kSection, L"Disc_Bluray_AverageBitrate", 4000);
  blurayMaximumKbps = ReadSettingInt(kSection, L"Disc_Bluray_MaximumBitrate", 9000);
  blurayAudioKbps = ReadSettingInt(kSection, L"Disc_Bluray_AudioBitrate", 96);
  ReadText(L"Disc_Bluray_Data_Preset", L"Widescreen TV", blurayDataPreset);

  ReadText(L"ImageSequence_FilePath", L"", imageSequencePath);
  imageFormat = ReadSettingInt(kSection, L"ImageSequence_Format", 0);
  jpegQuality = ReadSettingInt(kSection, L"ImageSequence_JPG_Quality", 85);
  imageWidth = ReadSettingInt(kSection, L"ImageSequence_Width", 1024);
  imageHeight = ReadSettingInt(kSection, L"ImageSequence_Height", 576);
  // Not a stored choice: Save writes no key for it, and each load turns it on.
  writeSoundWav = true;

  ReadText(L"Upload_FilePath", L"", uploadPath);
  uploadDeleteFile = ReadSettingBool(kSection, L"Upload_DeleteFile", true);
  ReadText(L"Youtube_Title", L"", youtubeTitle);
  ReadSettingString(kSection, L"Youtube_Description", &youtubeDescription);
  ReadText(L"YouTube_Preset", L"YouTube 720p", youtubePreset);
  youtubeFrameRate = ReadExportDialogDouble(L"YouTube_FrameRate", 30.0, 0, L_OUTPUT_MAX_FRAME_RATE);
  // This field holds 500 units, so the 260-unit reader would not match it.
  ReadTextUnits(L"Youtube_Keywords", youtubeKeywords, 500);
  ReadText(L"Youtube_CategoryID", L"", youtubeCategoryId);
  youtubePrivacy = ReadSettingInt(kSection, L"Youtube_Privacy", 0);
  youtubeForceFixedFrameRate = ReadSettingBool(kSection, L"YouTube_ForceFixedFrameRate", false);

  ReadText(L"Flickr_Title", L"", flickrTitle);
  ReadText(L"Flickr_Description", L"", flickrDescription);
  ReadText(L"Flickr_Tags", L"", flickrTags);
  flickrSafety = ReadSettingInt(kSection, L"Flickr_Safety", 1);
  flickrPublic = ReadSettingBool(kSection, L"Flickr_Public", true);
  flickrFriend = ReadSettingBool(kSection, L"Flickr_Friend", true);
  flickrFamily = ReadSettingBool(kSection, L"Flickr_Family", true);
  flickrHidden = ReadSettingBool(kSection, L"Flickr_Hidden", false);

  ReadText(L"Vimeo_Title", L"", vimeoTitle);
  ReadText(L"Vimeo_Resolution", L"", vimeoResolution);
  ReadSettingString(kSection, L"Vimeo_Description", &vimeoDescription);
  vimeoFrameRate = ReadExportDialogDouble(L"Vimeo_FrameRate", 30.0, 0, L_OUTPUT_MAX_FRAME_RATE);
  vimeoPrivacy = ReadSettingInt(kSection, L"Vimeo_Privacy", 0);
  vimeoAutoDetectedFrameRate = ReadSettingBool(kSection, L"Vimeo_IsAutoDetectedFrameRate", true);

  ReadText(L"Dropbox_FilePath", L"", dropboxPath);
  ReadText(L"GoogleDrive_FilePath", L"", googleDrivePath);
  ReadText(L"OneDrive_FilePath", L"", oneDrivePath);
  ReadText(L"Dropbox_Preset", L"720p", dropboxPreset);
  ReadText(L"GoogleDrive_Preset", L"720p", googleDrivePreset);
  ReadText(L"OneDrive_Preset", L"720p", oneDrivePreset);

  // Has to follow the path reads above. The empty project name means stored paths stay as they are
  // and only missing ones get a default.
  FillDefaultPaths(L"");
  ReadSignInValues();
}

// Kept apart from Load so that Reset can call it too: resetting the choices brings back the stored
// sign-in instead of signing the user out.
void ANExportSettings::ReadSignInValues() {
  ReadYouTubeAccessToken(youtubeAccessToken, 2048);
  // Every Flickr credential is kept encrypted; the reader also finds a value
  // an earlier version wrote in the clear.
  ReadSettingEncrypted(kSection, L"Flickr_AuthToken", flickrToken);
  // The three Flickr values are read by the names that Save uses for its encrypted writes; a name
  // changed on one side only would lose the sign-in.
  ReadSettingEncrypted(kSection, L"Flickr_AuthTokenSecret", flickrTokenSecret);
  ReadSettingEncrypted(kSection, L"Flickr_UserID", flickrUserId);
}

// Writes the in-memory choices under the keys Load reads. The default folder is not among them,
// since SetDefaultFolder stores it, and the YouTube access token is not written here either.
void ANExportSettings::Save() const {
  WriteSettingInt(kSection, L"Type", type);
  WriteSetting(kSection, L"Computer_FilePath", computerPath);
  WriteSetting(kSection, L"Computer_Preset", computerPreset);
  WriteSetting(kSection, L"Portable_FilePath", portablePath);
  WriteSetting(kSection, L"Portable_Preset", portablePreset);

  WriteSetting(kSection, L"Disc_Name", discName);
  WriteSettingInt(kSection, L"Disc_IDDrive", discDriveId);
  WriteSetting(kSection, L"Disc_ImagePath", discImagePath);
  WriteSettingBool(kSection, L"Disc_DVD_NTSC", dvdNtsc);
  WriteSettingBool(kSection, L"Disc_DVD_Widescreen", dvdWideScreen);
  WriteSettingBool(kSection, L"Disc_DVD_AutoBitrate", dvdAutoBitrate);
  WriteSettingInt(kSection, L"Disc_DVD_AverageBitrate", dvdAverageKbps);
  WriteSettingInt(kSection, L"Disc_DVD_MaximumBitrate", dvdMaximumKbps);
  WriteSettingInt(kSection, L"Disc_DVD_AudioBitrate", dvdAudioKbps);
  WriteSetting(kSection, L"Disc_DVD_Data_Preset", dvdDataPreset);
  WriteSettingBool(kSection, L"Disc_Bluray_NTSC", blurayNtsc);
  WriteSettingBool(kSection, L"Disc_Bluray_Widescreen", blurayWideScreen);
  WriteSettingBool(kSection, L"Disc_Bluray_AutoBitrate", blurayAutoBitrate);
  WriteSettingInt(kSection, L"Disc_Bluray_AverageBitrate", blurayAverageKbps);
  WriteSettingInt(kSection, L"Disc_Bluray_MaximumBitrate", blurayMaximumKbps);
  WriteSettingInt(kSection, L"Disc_Bluray_AudioBitrate", blurayAudioKbps);
  WriteSetting(kSection, L"Disc_Bluray_Data_Preset", blurayDataPreset);

  WriteSetting(kSection, L"ImageSequence_FilePath", imageSequencePath);
  WriteSettingInt(kSection, L"ImageSequence_Format", imageFormat);
  WriteSettingInt(kSection, L"ImageSequence_JPG_Quality", jpegQuality);
  WriteSettingInt(kSection, L"ImageSequence_Width", imageWidth);
  WriteSettingInt(kSection, L"ImageSequence_Height", imageHeight);

  WriteSetting(kSection, L"Upload_FilePath", uploadPath);
  WriteSettingBool(kSection, L"Upload_DeleteFile", uploadDeleteFile);
  WriteSetting(kSection, L"Youtube_Title", youtubeTitle);
  WriteSetting(kSection, L"Youtube_Description", youtubeDescription.Text());
  WriteSetting(kSection, L"YouTube_Preset", youtubePreset);
  WriteSettingDouble(kSection, L"YouTube_FrameRate", youtubeFrameRate);
  WriteSetting(kSection, L"Youtube_Keywords", youtubeKeywords);
  WriteSetting(kSection, L"Youtube_CategoryID", youtubeCategoryId);
  WriteSettingInt(kSection, L"Youtube_Privacy", youtubePrivacy);
  WriteSettingBool(kSection, L"YouTube_ForceFixedFrameRate", youtubeForceFixedFrameRate);

  // Sign-in values only ever go to the encrypted store; without a cipher
  // they are not kept at all (the user signs in again).
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } secrets[] = {{L"Flickr_AuthToken", flickrToken},
                 {L"Flickr_AuthTokenSecret", flickrTokenSecret},
                 {L"Flickr_UserID", flickrUserId}};
  for (const auto& secret : secrets) {
    // An empty value means there is no sign-in to keep, so it takes the deleting branch rather
    // than storing an encrypted empty text.
    if (secret.value[0]) {
      // On failure only the setting's name goes to the log, never the secret itself.
      if (!WriteSettingEncrypted(kSection, secret.name, secret.value))
        LogFormat(L"export: %s could not be stored encrypted and was not stored", 0, secret.name);
    } else {
      // Without the delete, a value cleared in memory would come back from the store at the next
      // ReadSignInValues.
      DeleteSetting(kSection, secret.name);
    }
  }
  WriteSetting(kSection, L"Flickr_Title", flickrTitle);
  WriteSetting(kSection, L"Flickr_Description", flickrDescription);
  WriteSetting(kSection, L"Flickr_Tags", flickrTags);
  WriteSettingInt(kSection, L"Flickr_Safety", flickrSafety);
  WriteSettingBool(kSection, L"Flickr_Public", flickrPublic);
  WriteSettingBool(kSection, L"Flickr_Friend", flickrFriend);
  WriteSettingBool(kSection, L"Flickr_Family", flickrFamily);
  WriteSettingBool(kSection, L"Flickr_Hidden", flickrHidden);

  WriteSetting(kSection, L"Vimeo_Title", vimeoTitle);
  WriteSetting(kSection, L"Vimeo_Resolution", vimeoResolution);
  WriteSetting(kSection, L"Vimeo_Description", vimeoDescription.Text());
  WriteSettingDouble(kSection, L"Vimeo_FrameRate", vimeoFrameRate);
  WriteSettingInt(kSection, L"Vimeo_Privacy", vimeoPrivacy);
  WriteSettingBool(kSection, L"Vimeo_IsAutoDetectedFrameRate", vimeoAutoDetectedFrameRate);

  WriteSetting(kSection, L"Dropbox_FilePath", dropboxPath);
  WriteSetting(kSection, L"GoogleDrive_FilePath", googleDrivePath);
  WriteSetting(kSection, L"OneDrive_FilePath", oneDrivePath);
  WriteSetting(kSection, L"Dropbox_Preset", dropboxPreset);
  WriteSetting(kSection, L"GoogleDrive_Preset", googleDrivePreset);
  WriteSetting(kSection, L"OneDrive_Preset", oneDrivePreset);
}

// Puts the choices back to defaults in memory only; the stored ones stay until Save is called. The
// default folder is not reset, so the new paths still land in it.
void ANExportSettings::Reset() {
  type = AN_EXPORT_VIDEO_FILE;
  // Emptied here so that FillDefaultPaths below rebuilds them; with an empty project name it would
  // leave a set path alone. With "D:\Out" as default folder, computerPath ends as
  // "D:\Out\movie.mp4".
  computerPath[0] = portablePath[0] = discImagePath[0] = imageSequencePath[0] = uploadPath[0] = 0;
  dropboxPath[0] = googleDrivePath[0] = oneDrivePath[0] = 0;
  CopyStringBoundedW260(L"Widescreen TV", computerPreset);
  CopyStringBoundedW260(L"iPhone 4 / iPad", portablePreset);
  CopyStringBoundedW260(L"DiscName", discName);
  discDriveId = 255;
  dvdNtsc = blurayNtsc = IsNtscCountry();
  dvdWideScreen = dvdAutoBitrate = true;
  dvdAverageKbps = 4000;
  dvdMaximumKbps = 9000;
  dvdAudioKbps = 96;
  CopyStringBoundedW260(L"Widescreen TV", dvdDataPreset);
  blurayWideScreen = blurayAutoBitrate = false;
  blurayAverageKbps = blurayMaximumKbps = blurayAudioKbps = 0;
  CopyStringBoundedW260(L"Widescreen TV", blurayDataPreset);
  imageFormat = 0;
  jpegQuality = 85;
  imageWidth = 1024;
  imageHeight = 576;
  writeSoundWav = false;
  uploadDeleteFile = true;
  youtubeTitle[0] = 0;
  youtubeDescription.Assign(L"");
  CopyStringBoundedW260(L"YouTube 720p", youtubePreset);
  youtubeFrameRate = 30.0;
  youtubeKeywords[0] = youtubeCategoryId[0] = 0;
  youtubePrivacy = 0;
  youtubeForceFixedFrameRate = false;
  flickrTitle[0] = flickrDescription[0] = flickrTags[0] = 0;
  flickrSafety = 1;
  flickrPublic = flickrFriend = flickrFamily = true;
  flickrHidden = false;
  vimeoTitle[0] = vimeoResolution[0] = 0;
  vimeoDescription.Assign(L"");
  vimeoWidth = vimeoHeight = vimeoVideoKbps = vimeoAudioKbps = 0;
  vimeoFrameRate = 30.0;
  vimeoPrivacy = 0;
  vimeoAutoDetectedFrameRate = true;
  vimeoPassword[0] = 0;
  CopyStringBoundedW260(L"720p", dropboxPreset);
  CopyStringBoundedW260(L"720p", googleDrivePreset);
  CopyStringBoundedW260(L"720p", oneDrivePreset);
  losslessMode = 0;
  FillDefaultPaths(L"");
  ReadSignInValues();
  // Output settings that still have no format are left alone; once a format was chosen, they are
  // rebuilt the way the constructor does it.
  if (output.formatId != L_OUTPUT_NONE) {
    output = LVideoOutputSettings(L_OUTPUT_NONE, L_VIDEO_OUTPUT_SECTION);
    output.SetDefaults();
  }
}

// Null counts as an empty name. A real name renames the first five paths, while the service paths,
// the disc name and the YouTube title are filled only when empty.
void ANExportSettings::FillDefaultPaths(const wchar_t* projectName) {
  const wchar_t* n = projectName ? projectName : L"";
  wchar_t folder[L_PATH_UNITS];
  ReadText(AN_EXPORT_DEFAULT_FOLDER, L"", folder);
  // The user's stored folder comes first; the videos folder serves until one is set.
  if (!folder[0]) GetVideosFolder(folder);

  FillDefaultPath(computerPath, folder, n, L"movie", L".mp4");
  FillDefaultPath(portablePath, folder, n, L"movie", L".mp4");
  FillDefaultPath(discImagePath, folder, n, L"mydvd", L".iso");
  // No extension, because an image sequence's target is a folder: RunExport creates it and writes
  // the numbered files inside.
  FillDefaultPath(imageSequencePath, folder, n, L"movie", L"");
  FillDefaultPath(uploadPath, folder, n, L"movie", L".flv");
  if (!discName[0]) CopyStringBoundedW260(n[0] ? n : L"DiscName", discName);

  // Starts as an empty text because SetPathInFolder leaves its target untouched when the path is
  // too long; the copies below then take an empty path rather than stray memory.
  wchar_t upload[L_PATH_UNITS] = {};
  SetPathInFolder(upload, folder, n[0] ? n : L"movie", L".flv");
  if (!youtubeTitle[0] && n[0]) CopyStringBoundedW260(n, youtubeTitle);
  // Rebuilt on every call, whatever it held before, unlike the service paths that follow.
  CopyStringBoundedW260(upload, photoServicePath);
  wchar_t* servicePaths[] = {dropboxPath, googleDrivePath, oneDrivePath};
  for (wchar_t* path : servicePaths)
    if (!path[0]) CopyStringBoundedW260(upload, path);
  // These titles follow the project name on each call, replacing earlier text, whereas
  // youtubeTitle above keeps what is already there.
  if (n[0]) {
    CopyStringBoundedW260(n, dropboxTitle);
    CopyStringBoundedW260(n, googleDriveTitle);
    CopyStringBoundedW260(n, oneDriveTitle);
  }
}

namespace {

// Ties a setting's name to the buffer holding its value. It points into the settings object and
// does not own the text.
struct ANExportPathKey {
  const wchar_t* key;
  wchar_t* path;
};

}  // namespace

// Swaps only the folder part of each set path: "D:\Out\movie.mp4" moved to "E:\New" becomes
// "E:\New\movie.mp4". Empty paths stay empty.
void ANExportSettings::MovePathsToFolder(const wchar_t* folder) {
  wchar_t* paths[] = {computerPath, portablePath, discImagePath,   imageSequencePath,
                      uploadPath,   dropboxPath,  googleDrivePath, oneDrivePath};
  for (wchar_t* path : paths) {
    if (!path[0]) continue;
    wchar_t parent[L_PATH_UNITS];
    GetParentFolder(parent, path);
    if (SameFolder(parent, folder)) continue;
    wchar_t name[L_PATH_UNITS];
    GetFileNameOfPath(name, path);
    // The extension is passed empty because the name was taken from the full path and already
    // carries it. If the new path would be too long, this one stays in its old folder while the
    // others still move.
    SetPathInFolder(path, folder, name, L"");
  }
}

// Choosing the same folder again changes nothing, so targets the user has since placed elsewhere
// survive. A different folder moves all eight paths, including those.
void ANExportSettings::SetDefaultFolder(const wchar_t* folder) {
  wchar_t stored[L_PATH_UNITS];
  ReadText(AN_EXPORT_DEFAULT_FOLDER, L"", stored);
  if (SameFolder(stored, folder)) return;
  MovePathsToFolder(folder);
  const ANExportPathKey paths[] = {
      {L"Computer_FilePath", computerPath},       {L"Portable_FilePath", portablePath},
      {L"Disc_ImagePath", discImagePath},         {L"ImageSequence_FilePath", imageSequencePath},
      {L"Upload_FilePath", uploadPath},           {L"Dropbox_FilePath", dropboxPath},
      {L"GoogleDrive_FilePath", googleDrivePath}, {L"OneDrive_FilePath", oneDrivePath}};
  // Folder and moved paths are written together, without waiting for Save; otherwise the next load
  // could find the new folder beside paths that still point to the old one.
  WriteSetting(kSection, AN_EXPORT_DEFAULT_FOLDER, folder);
  for (const auto& entry : paths) WriteSetting(kSection, entry.key, entry.path);
}

// False means the type has no file target here, as with the disc types, and path260 is then empty.
// True can still come with an empty path when the field itself is empty, so RunExport tests both.
bool ANExportSettings::GetTargetPath(wchar_t* path260) const {
  const wchar_t* source = nullptr;
  switch (type) {
    case AN_EXPORT_VIDEO_FILE: source = computerPath; break;
    case AN_EXPORT_PORTABLE: source = portablePath; break;
    case AN_EXPORT_IMAGE_SEQUENCE: source = imageSequencePath; break;
    default:
      // All upload types share one rendered file; the service is chosen afterwards by the type.
      if (IsUploadExportType(type)) source = uploadPath;
      break;
  }
  path260[0] = 0;
  if (!source) return false;
  CopyStringBoundedW260(source, path260);
  return true;
}

// --- Country ----------------------------------------------------------------

bool IsNtscCountryCode(const wchar_t* code) {
  static const wchar_t* const kNtscCountries[] = {L"AG", L"BS", L"BB", L"BZ", L"BO", L"CA", L"CL", L"CO", L"CR", L"CU",
                                                  L"DM", L"DO", L"EC", L"SV", L"GD", L"GT", L"GY", L"HT", L"HN", L"JM",
                                                  L"KR", L"MH", L"MX", L"FM", L"MM", L"NI", L"PW", L"PA", L"PE", L"PH",
                                                  L"KN", L"LC", L"VC", L"SR", L"TT", L"US", L"VE"};
  // The comparison is exact and case-sensitive, so codes must be in capitals: "US" matches and
  // "us" does not. Null and empty codes count as not NTSC.
  if (!code || !code[0]) return false;
  for (const wchar_t* country : kNtscCountries)
    if (wcscmp(country, code) == 0) return true;
  return false;
}

// Goes by the location set in Windows, not by the display language. If the location cannot be read
// the answer is false, which makes PAL the default for discs.
bool IsNtscCountry() {
  const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  if (nation == GEOID_NOT_AVAILABLE) return false;
  wchar_t code[16] = {};
  if (GetGeoInfoW(nation, GEO_ISO2, code, 16, 0) <= 0) return false;
  return IsNtscCountryCode(code);
}

// --- Free names ---------------------------------------------------------------

bool MakeUniqueFileName(wchar_t* path260) {
  if (!path260 || !path260[0]) return false;
  // A taken path gets a new numbered name. A free path is kept, and the work is then to create its
  // folder and check that it can be written.
  if (PathExists(path260)) {
    wchar_t folder[L_PATH_UNITS];
    wchar_t base[L_PATH_UNITS];
    wchar_t extension[L_PATH_UNITS];
    GetParentFolder(folder, path260);
    GetFileBaseName(path260, base);
    GetFileExtension(extension, path260);
    // Drops an old number before adding a new one: "movie 3" shrinks from 7 characters to "movie"
    // with 5, so the next tries are "movie 1" and "movie 2" rather than "movie 3 1". A name such
    // as "2024" shrinks to nothing, stays whole and becomes "2024 1".
    size_t length = wcslen(base);
    while (length > 0 && base[length - 1] >= L'0' && base[length - 1] <= L'9') --length;
    if (length > 0 && base[length - 1] == L' ') --length;
    // A name of digits alone keeps its digits rather than becoming " 1".
    if (length > 0) base[length] = 0;
    // Counting restarts at 1, so a gap in the numbers is filled first. After 999,999 taken names
    // it gives up and path260 keeps its old text.
    for (int number = 1; number < 1000000; ++number) {
      wchar_t candidate[L_PATH_UNITS + 2];
      const int n = FormatStringW(L_PATH_UNITS + 2, candidate, L"%s%s%s %d%s", folder, folder[0] ? L"\\" : L"", base,
                                  number, extension);
      if (n >= int(L_PATH_UNITS)) return false;  // refused rather than a shortened name
      if (!PathExists(candidate)) {
        CopyStringBoundedW260(candidate, path260);
        return true;
      }
    }
    return false;
  }
  wchar_t folder[L_PATH_UNITS];
  GetParentFolder(folder, path260);
  // A bare file name has no folder to create or test, so it is refused.
  if (!folder[0]) return false;
  CreateFolderTree(folder);
  return IsFolderWritable(folder);
}

// --- The export type into output settings -----------------------------------------

void SetExportPresetReader(ANExportPresetReader reader) { g_presetReader = reader ? reader : ReadPreset; }

namespace {

void ReadPresetInto(ANExportPresetReader reader, const wchar_t* catalogue, const wchar_t* preset,
                    LVideoOutputSettings* output) {
  // The caller's reader goes first, then the shared one.
  if (!reader) reader = g_presetReader;
  // Without a reader the output keeps the values it came with, and ApplyExportType carries on with
  // those; the log line is the only sign.
  if (!reader) {
    LogFormat(L"export: the preset catalogues are not available; \"%s\" of \"%s\" not read", 0, preset, catalogue);
    return;
  }
  if (!reader(catalogue, preset, output)) LogFormat(L"export: no preset \"%s\" in \"%s\"", 0, preset, catalogue);
}

}  // namespace

// videoFormat is input as well as result: its width and height are the frame size used when the
// output does not resize, so the caller fills them first. The two disc movie types set everything
// and return early, while the others go on to the shared steps at the end.
void ApplyExportType(LVideoOutputSettings* output, ANExportSettings* settings, LVideoFormat* videoFormat,
                     ANExportPresetReader presetReader) {
  LVideoOutputSettings& o = *output;
  ANExportSettings& e = *settings;
  LVideoFormat& v = *videoFormat;
  const int32_t embedded = e.output.formatId;
  // BGRA32 keeps the alpha channel for GIF and APNG; PrepareCompositionSources makes the frames
  // opaque for other formats. The test uses the format in the settings' own output, not the one
  // being filled.
  int32_t pixelFormat = embedded == L_OUTPUT_GIF || embedded == L_OUTPUT_APNG ? L_PIXEL_FORMAT_BGRA32
                                                                              : L_PIXEL_FORMAT_I420;
  int32_t width = v.frameFormat.width;
  int32_t height = v.frameFormat.height;

  switch (e.type) {
    case AN_EXPORT_DVD_MOVIE: {
      o.SetFormat(L_OUTPUT_VOB, o.section);
      o.vobPal = !e.dvdNtsc;
      o.vobWideScreen = e.dvdWideScreen;
      o.vobChannels = 2;
      o.vobAudioKbps = e.dvdAudioKbps;
      o.vobAverageKbps = e.dvdAverageKbps;
      o.vobMaximumKbps = e.dvdMaximumKbps;
      o.vobVideoCodec = 2;
      if (e.dvdNtsc) {
        // Sizes are for square pixels, so the shape can be read from them: 640 by 480 and 768 by
        // 576 are 4:3, 1024 by 576 is 16:9. The NTSC rate 30000/1001 is about 29.97 frames a
        // second.
        width = e.dvdWideScreen ? L_NTSC_WIDE_WIDTH : 640;
        height = 480;
        v.frameRate = 30000.0 / 1001.0;
      } else {
        width = e.dvdWideScreen ? 1024 : 768;
        height = 576;
        v.frameRate = 25.0;
      }
      v.frameFormat.Init(pixelFormat, width, height);
      // Returns before the shared steps, which could replace this size and rate with the output's
      // general width, height and frameRate.
      return;
    }
    case AN_EXPORT_BLURAY_MOVIE:
      o.SetFormat(L_OUTPUT_M2TS, o.section);
      // 24000/1001 is about 23.976 frames a second; the same value goes into the frame format
      // below so that both sides agree.
      o.frameRate = 24000.0 / 1001.0;
      o.width = 1920;
      o.height = 1080;
      o.resize = o.changeFrameRate = true;
      o.m2tsBdav = o.m2tsWideScreen = true;
      o.m2tsVideoCodec = 28;
      o.m2tsAudioCodec = 65560;
      v.frameRate = o.frameRate;
      v.frameFormat.Init(pixelFormat, 1920, 1080);
      return;
    case AN_EXPORT_IMAGE_SEQUENCE:
      // With resize set, the shared steps take the frame size from these two fields, 1024 by 576
      // with the default settings.
      o.resize = true;
      o.width = e.imageWidth;
      o.height = e.imageHeight;
      o.frameRate = 30.0;
      o.changeFrameRate = true;
      // JPEG, PNG with alpha and values outside the known formats, such as -1, get BGRA32; the
      // remaining formats get BGR24. RunExport later sets the writer's own pixel format.
      pixelFormat = e.imageFormat == L_IMAGE_SEQUENCE_JPEG || e.imageFormat == L_IMAGE_SEQUENCE_PNG_ALPHA ||
                            e.imageFormat > L_IMAGE_SEQUENCE_PNG_ALPHA || e.imageFormat < 0
                        ? L_PIXEL_FORMAT_BGRA32
                        : L_PIXEL_FORMAT_BGR24;
      break;
    case AN_EXPORT_DVD_DATA: ReadPresetInto(presetReader, L"DVDDataDiscPresets", e.dvdDataPreset, &o); break;
    case AN_EXPORT_VIDEO_FILE: ReadPresetInto(presetReader, L"ComputerPresets", e.computerPreset, &o); break;
    case AN_EXPORT_PORTABLE: ReadPresetInto(presetReader, L"PortablePresets", e.portablePreset, &o); break;
    case AN_EXPORT_BLURAY_DATA: ReadPresetInto(presetReader, L"BlurayDataDiscPresets", e.blurayDataPreset, &o); break;
    case AN_EXPORT_DROPBOX: ReadPresetInto(presetReader, L"DropboxPresets", e.dropboxPreset, &o); break;
    case AN_EXPORT_GOOGLE_DRIVE: ReadPresetInto(presetReader, L"GoogleDrivePresets", e.googleDrivePreset, &o); break;
    case AN_EXPORT_ONEDRIVE: ReadPresetInto(presetReader, L"OneDrivePresets", e.oneDrivePreset, &o); break;
    // Flickr has no preset choice of its own, so a fixed one from the computer catalogue is used.
    case AN_EXPORT_FLICKR: ReadPresetInto(presetReader, L"ComputerPresets", L"Widescreen TV", &o); break;
    case AN_EXPORT_YOUTUBE:
      if (wcscmp(e.youtubePreset, L"Custom") == 0) {
        // The preset is read first because it fills the whole output and would overwrite the
        // custom size. That size reaches the frame only when the output has resize set.
        ReadPresetInto(presetReader, L"ComputerPresets", L"Default", &o);
        o.width = e.youtubeCustomWidth;
        o.height = e.youtubeCustomHeight;
      } else {
        ReadPresetInto(presetReader, L"ComputerPresets", e.youtubePreset, &o);
      }
      o.forceFixedFrameRate = e.youtubeForceFixedFrameRate;
      // Set after either preset, so the rate chosen for YouTube wins over the preset's.
      o.frameRate = e.youtubeFrameRate;
      break;
    case AN_EXPORT_VIMEO:
      ReadPresetInto(presetReader, L"ComputerPresets", L"Vimeo MP4", &o);
      o.width = e.vimeoWidth;
      o.height = e.vimeoHeight;
      // Target and ceiling get the same bitrate: with 5000 in vimeoVideoKbps both become 5000. The
      // quality scale is switched off for sound and picture, and a fixed frame rate is forced.
      o.video.useQualityScale = false;
      o.video.bitrateKbps = e.vimeoVideoKbps;
      o.maxVideoBitrateKbps = e.vimeoVideoKbps;
      o.audio.useQualityScale = false;
      o.audio.bitrateKbps = e.vimeoAudioKbps;
      o.frameRate = e.vimeoFrameRate;
      o.forceFixedFrameRate = true;
      break;
    default:
      // No output of its own (types without a page): the frame format only.
      v.frameFormat.Init(pixelFormat, width, height);
      return;
  }

  if (o.resize) {
    width = o.width;
    height = o.height;
  }
  // A fixed rate goes into frameRate with flag 0. Otherwise it goes into nominalRate with flag 1,
  // and frameRate keeps the value the caller supplied.
  if (o.forceFixedFrameRate) {
    v.frameRate = o.frameRate;
    v.flag = 0;
  } else {
    v.nominalRate = o.frameRate;
    v.flag = 1;
  }
  // Comes after the resize step on purpose of order: for this codec the 3GP size replaces both the
  // resized and the incoming size.
  if (o.formatId == L_OUTPUT_3GP && o.gp3VideoCodec == 5) {
    width = o.gp3Width;
    height = o.gp3Height;
  }
  // Done last, once pixel format and size are settled by the steps above.
  v.frameFormat.Init(pixelFormat, width, height);
}

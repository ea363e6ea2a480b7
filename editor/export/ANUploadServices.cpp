#include "ANUploadServices.h"

#include "ANExportSettings.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"

void ReadYouTubeAccessToken(wchar_t* text, int units) {
  LString token;
  ReadSettingEncryptedString(L"YouTubeAuthCache", L"AccessToken", &token);
  CopyStringBoundedW(token.Text(), text, units);
}

const wchar_t* UploadServiceName(int32_t type) {
  switch (type) {
    case AN_EXPORT_YOUTUBE: return L"YouTube";
    case AN_EXPORT_FLICKR: return L"Flickr";
    case AN_EXPORT_DROPBOX: return L"Dropbox";
    case AN_EXPORT_GOOGLE_DRIVE: return L"Google Drive";
    case AN_EXPORT_VIMEO: return L"Vimeo";
    case AN_EXPORT_ONEDRIVE: return L"OneDrive";
    default: return L"the upload service";
  }
}

bool UploadServiceAvailable(int32_t type, wchar_t* message260) {
  FormatTextW260(message260, L"Uploading to %s is not available in this version.", UploadServiceName(type));
  LogFormat(L"export: %s", 0, message260);
  return false;
}

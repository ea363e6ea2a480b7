// The upload of an exported file to the service its export type names, and
// the flow around it: StartUpload picks the service's uploader (YouTube,
// Flickr, Vimeo, the cloud drives), RunUploadFlow runs it in the progress window
// "Uploading..." after the file was made, asks to try a failed upload again
// on the same file and says where the file stays when the upload did not
// happen. Every result is the uploader's own: 0 done, 1 cancelled,
// 2 failed, with the reason in the error text.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LResult.h"

class ANExportSettings;
class LCancelCheck;
class LCloudStorage;
struct ANExportTaskContext;
struct LFlickrUploadInfo;
struct LVimeoUploadInfo;
struct LYouTubeUploadInfo;

// The stored YouTube access token (the value "AccessToken" of the section
// "YouTubeAuthCache", kept encrypted) into text of `units` units; "" when
// there is none.
void ReadYouTubeAccessToken(wchar_t* text, int units);

// The service's name for messages ("YouTube", ...; "the upload service"
// for other types).
const wchar_t* UploadServiceName(int32_t type);

// The cloud provider of an export type (L_CLOUD_DROPBOX for 12,
// L_CLOUD_GOOGLE_DRIVE for 13, L_CLOUD_ONEDRIVE for 16), 0 for the others.
int32_t CloudKindOfExportType(int32_t type);
// The cloud service's name on its page and in its messages: "Dropbox",
// "Google Drive", "Microsoft OneDrive"; "" for the other types.
const wchar_t* CloudServiceName(int32_t type);
// The cloud path a file name goes to: "/" + name on Dropbox, inside
// "/Kestrova" on Google Drive and OneDrive; every "\" turned into "/".
// False for another type, an empty name or one that does not fit.
bool CloudUploadPath(int32_t type, const wchar_t* fileName, wchar_t* path260);
// The cloud file name of the type kept in the settings ("" for others).
const wchar_t* CloudFileName(const ANExportSettings& settings);
// Flickr's content type of a file: 1 (picture) for ".jpg" and ".png"
// (without case), 3 (video) otherwise.
int FlickrContentTypeOf(const wchar_t* path);

// The uploaders StartUpload calls; the program's are the services' own,
// tests put in theirs. Each answers 0, 1 or 2 and leaves a failure's text
// in error260 when it has one of its own.
class ANUploaders {
 public:
  virtual ~ANUploaders() = default;
  // Renews the YouTube sign-in (a sign-in in the browser when one is
  // needed), takes the stored token into info and uploads.
  virtual int YouTube(LCancelCheck& cancel, LYouTubeUploadInfo& info, wchar_t* error260);
  virtual int Flickr(LCancelCheck& cancel, LFlickrUploadInfo& info, wchar_t* error260);
  // A new provider for one upload; the caller deletes it.
  virtual LCloudStorage* NewCloud(int32_t kind);
  // Takes the stored Vimeo sign-in into info, has the service confirm it
  // and uploads; without a stored token nothing is sent.
  virtual int Vimeo(LCancelCheck& cancel, LVimeoUploadInfo& info, wchar_t* error260);
};
ANUploaders* DefaultUploaders();

// Uploads the file by the settings' export type. Types without an upload
// (2, 3, 4, ...) answer 0 at once; 8 and types above 16 answer 2. The
// message of a failure goes to error260 (never a token or a secret).
int StartUpload(LCancelCheck& cancel, const ANExportSettings& settings, const wchar_t* file, wchar_t* error260,
                ANUploaders* uploaders = nullptr);

// What the upload flow says to the user; tests answer for him.
class ANUploadQuestions {
 public:
  virtual ~ANUploadQuestions() = default;
  // "Failed to upload." with "Retry" (true) and "Cancel", titled "Error".
  virtual bool AskRetry(HWND parent, const wchar_t* reason);
  // "Upload Canceled": where the made file stays.
  virtual void ShowCancelled(HWND parent, const wchar_t* path);
  // The failure after "Cancel": where the made file stays.
  virtual void ShowFailed(HWND parent, const wchar_t* path);
};
ANUploadQuestions* DefaultUploadQuestions();

// The upload after the file was made: one upload step a try, the retry
// question after each failure. The made file is deleted after a successful
// upload when the settings mark it as made for the upload only; otherwise
// it is kept, and the messages name it. Answers the last step's result.
class ANUploadFlow {
 public:
  ANUploadFlow(HWND parent, ANExportTaskContext* task, ANUploaders* uploaders = nullptr,
               ANUploadQuestions* questions = nullptr);
  virtual ~ANUploadFlow() = default;
  LResult Run();
  // The steps run (tries).
  int Steps() const { return steps_; }
  // One upload of the made file through the cancel check.
  LResult Upload(LCancelCheck& cancel);

 protected:
  // One try in the progress window "Uploading..." (Cancel asks first).
  virtual LResult RunStep();

  HWND parent_;
  ANExportTaskContext* task_;
  ANUploaders* uploaders_;
  ANUploadQuestions* questions_;
  int steps_ = 0;
};

// The failure texts the flow shows.
extern const wchar_t kUploadFailedQuestion[];   // "Failed to upload."
extern const wchar_t kUploadCancelledFormat[];  // "%s": the kept file
extern const wchar_t kUploadFailedFormat[];     // "%s": the kept file

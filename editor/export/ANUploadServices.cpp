/*
 * Sends a finished export file to the online service its export type names, and handles the
 * outcome with the user. ANUploadFlow::Run repeats RunStep, which shows a modal progress dialog
 * whose task calls Upload and so StartUpload. StartUpload builds the service's request from the
 * settings and hands it to ANUploaders, or to a cloud storage object for the three drive services.
 * Results are 0 for done, 1 for cancelled and 2 for failed, with the reason left in a 260-unit
 * error buffer that the steps share. ANUploaders and ANUploadQuestions can be replaced by the
 * caller, so the flow itself touches neither network nor message boxes directly.
 */
#include "ANUploadServices.h"

#include <cwchar>
#include <memory>

#include "ANExportRun.h"
#include "ANExportSettings.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "net/LCloudStorage.h"
#include "net/LFlickrUpload.h"
#include "net/LGoogleAuth.h"
#include "net/LVimeoUpload.h"
#include "net/LYouTubeUpload.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

const wchar_t kUploadFailedQuestion[] = L"Failed to upload.";
const wchar_t kUploadCancelledFormat[] = L"Uploading canceled. A copy of your movie was saved here: \n%s";
const wchar_t kUploadFailedFormat[] = L"Failed to upload your video file. A copy of your movie was saved here: \n%s";

// The upload does not use this copy of the token: ANUploaders::YouTube renews the sign-in and
// fetches its own just before sending.
void ReadYouTubeAccessToken(wchar_t* text, int units) {
  LString token;
  ReadSettingEncryptedString(L"YouTubeAuthCache", L"AccessToken", &token);
  CopyStringBoundedW(token.Text(), text, units);
}

// The default is a phrase, not an empty string, because the result is placed in sentences such as
// "The upload to %s failed."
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

// Zero means "not a cloud storage type"; CloudUploadPath relies on that to refuse the other export
// types.
int32_t CloudKindOfExportType(int32_t type) {
  switch (type) {
    case AN_EXPORT_DROPBOX: return L_CLOUD_DROPBOX;
    case AN_EXPORT_GOOGLE_DRIVE: return L_CLOUD_GOOGLE_DRIVE;
    case AN_EXPORT_ONEDRIVE: return L_CLOUD_ONEDRIVE;
    default: return 0;
  }
}

const wchar_t* CloudServiceName(int32_t type) {
  switch (type) {
    case AN_EXPORT_DROPBOX: return L"Dropbox";
    case AN_EXPORT_GOOGLE_DRIVE: return L"Google Drive";
    case AN_EXPORT_ONEDRIVE: return L"Microsoft OneDrive";
    default: return L"";
  }
}

// Builds the path inside the service. For Dropbox, "\clips\a.mp4" loses its leading slash, gets
// "/" in front and has the rest turned round, giving "/clips/a.mp4"; the other two services put
// their fixed folder before it. On false, path260 is left empty.
bool CloudUploadPath(int32_t type, const wchar_t* fileName, wchar_t* path260) {
  path260[0] = 0;
  if (!CloudKindOfExportType(type) || !fileName || !fileName[0]) return false;
  // The name is the file's own: any folder part the user typed stays inside
  // the service's folder as a plain name part.
  const wchar_t* folder = type == AN_EXPORT_DROPBOX ? L"" : L"/Kestrova";
  const wchar_t* name = fileName;
  while (*name == L'/' || *name == L'\\') ++name;
  // The sum counts the folder, the joining slash and the name, and must leave room for the
  // terminator. With the empty Dropbox folder a name of 258 units passes (259 in all) and one of
  // 259 is refused. A name made only of slashes is empty by now and is refused too.
  if (!name[0] || wcslen(folder) + 1 + wcslen(name) >= 260) return false;
  FormatTextW260(path260, L"%s/%s", folder, name);
  for (wchar_t* p = path260; *p; ++p)
    if (*p == L'\\') *p = L'/';
  return true;
}

// The returned pointer leads into the settings, so it is valid only while they live and stay
// unchanged.
const wchar_t* CloudFileName(const ANExportSettings& settings) {
  switch (settings.type) {
    case AN_EXPORT_DROPBOX: return settings.dropboxTitle;
    case AN_EXPORT_GOOGLE_DRIVE: return settings.googleDriveTitle;
    case AN_EXPORT_ONEDRIVE: return settings.oneDriveTitle;
    default: return L"";
  }
}

int FlickrContentTypeOf(const wchar_t* path) {
  wchar_t extension[260] = {};
  GetFileExtension(extension, path ? path : L"");
  // The || binds tighter than the ?:, so either extension, in any letter case, gives 1 and
  // everything else gives 3.
  return _wcsicmp(extension, L".jpg") == 0 || _wcsicmp(extension, L".png") == 0 ? 1 : 3;
}

// ---- the services' uploaders ------------------------------------------------------

int ANUploaders::YouTube(LCancelCheck& cancel, LYouTubeUploadInfo& info, wchar_t* error260) {
  // The renewal comes before the token is read, so that the token fetched below is the one it
  // left. A cancel (1) is passed on without a text, and a reason already in error260 is kept.
  const int refreshed = YouTubeRefreshSignIn(cancel);
  if (refreshed != 0) {
    if (refreshed == 2 && !error260[0]) CopyStringBoundedW260(L"The YouTube sign-in could not be renewed.", error260);
    return refreshed;
  }
  LString token;
  if (!GoogleGetAccessToken(kYouTubeAuthSection, &token) || token.length == 0) {
    CopyStringBoundedW260(L"You are not signed in to YouTube.", error260);
    return 2;
  }
  info.accessToken = token.Text();
  const int result = YouTubeUploadVideo(cancel, info);
  // The request only borrowed the text of the local token, so the pointer is cleared before that
  // string is destroyed.
  info.accessToken = nullptr;
  return result;
}

int ANUploaders::Flickr(LCancelCheck& cancel, LFlickrUploadInfo& info, wchar_t* error260) {
  LFlickrAuth auth = {};
  if (!FlickrInitAuth(&auth)) {
    CopyStringBoundedW260(L"Flickr is not available: the application's key is not set.", error260);
    return 2;
  }
  info.apiKey = auth.apiKey;
  info.apiSecret = auth.apiSecret;
  const int result = FlickrUpload(cancel, info);
  // The request outlives auth, so its key pointers are dropped before the keys are wiped.
  // SecureZeroMemory is used because a plain memset on a dying local may be optimised away.
  info.apiKey = info.apiSecret = nullptr;
  SecureZeroMemory(&auth, sizeof auth);
  return result;
}

// The caller owns the returned object; UploadToCloud holds it in a unique_ptr and treats null as
// out of memory.
LCloudStorage* ANUploaders::NewCloud(int32_t kind) { return NewCloudStorage(kind); }

int ANUploaders::Vimeo(LCancelCheck& cancel, LVimeoUploadInfo& info, wchar_t* error260) {
  wchar_t code[260], token[260];
  VimeoReadAuth(code, token);
  // VimeoReadAuth hands back the code along with the token. Only the token is needed here, so the
  // code is wiped at once.
  SecureZeroMemory(code, sizeof code);
  if (!token[0]) {
    CopyStringBoundedW260(L"User was not logged into Vimeo", error260);
    return 2;
  }
  // A token the service no longer takes would only be refused after the
  // long encode: asked first.
  int result = VimeoVerifyToken(cancel, token);
  if (result == 2 && !error260[0])
    CopyStringBoundedW260(L"The Vimeo sign-in could not be confirmed.", error260);
  // A failed or cancelled check skips the upload but still falls through to the wipe of the token
  // below; an early return here would leave the token on the stack.
  if (result == 0) {
    info.accessToken = token;
    wchar_t videoUrl[260] = {};
    result = VimeoUploadVideo(cancel, videoUrl, info);
    info.accessToken = nullptr;
    if (result == 0 && videoUrl[0]) LogFormat(L"upload: the Vimeo video is at %s", 0, videoUrl);
  }
  SecureZeroMemory(token, sizeof token);
  return result;
}

// One shared instance, created on first use. Callers must not delete it.
ANUploaders* DefaultUploaders() {
  static ANUploaders uploaders;
  return &uploaders;
}

namespace {

// Checks run from cheapest to dearest: the name, the storage object, the link to the service, and
// only then the transfer.
int UploadToCloud(LCancelCheck& cancel, const ANExportSettings& settings, const wchar_t* file, wchar_t* error260,
                  ANUploaders* uploaders) {
  const int32_t type = settings.type;
  wchar_t cloudPath[260];
  if (!CloudUploadPath(type, CloudFileName(settings), cloudPath)) {
    FormatTextW260(error260, L"No file name was given for %s.", CloudServiceName(type));
    return 2;
  }
  std::unique_ptr<LCloudStorage> provider(uploaders->NewCloud(CloudKindOfExportType(type)));
  if (!provider) {
    CopyStringBoundedW260(L"Out of memory.", error260);
    return 2;
  }
  int32_t state = L_CLOUD_LINKED;
  const int checked = provider->CheckLink(cancel, &state, 0);
  if (checked == 1) return 1;
  // Two separate signs mean the service was not reached: the call itself failing, or the call
  // succeeding with a failed state.
  if (checked == 2 || state == L_CLOUD_CHECK_FAILED) {
    FormatTextW260(error260, L"Could not reach %s.", CloudServiceName(type));
    return 2;
  }
  // Without a sign-in the service would only refuse the file: say so.
  if (state == L_CLOUD_NOT_AUTHORIZED) {
    FormatTextW260(error260, L"You must first link with %s", CloudServiceName(type));
    return 2;
  }
  wchar_t link[260] = {};
  const int result = provider->Upload(cancel, cloudPath, file, link, true, nullptr);
  // The provider's own reason is put behind the service name. If it has none, error260 stays empty
  // and StartUpload writes its general text.
  if (result == 2 && provider->LastError().length)
    FormatTextW260(error260, L"%s: %s", CloudServiceName(type), provider->LastError().Text());
  return result;
}

}  // namespace

// Runs one upload attempt and returns 0, 1 or 2. On 2 error260 always holds a reason; on 1 it is
// empty. Null uploaders means the shared default ones.
int StartUpload(LCancelCheck& cancel, const ANExportSettings& settings, const wchar_t* file, wchar_t* error260,
                ANUploaders* uploaders) {
  error260[0] = 0;
  if (!uploaders) uploaders = DefaultUploaders();
  const int32_t type = settings.type;
  int result = 0;
  switch (type) {
    case AN_EXPORT_YOUTUBE: {
      LYouTubeUploadInfo info;
      info.filePath = file;
      info.title = settings.youtubeTitle;
      info.description = settings.youtubeDescription.Text();
      info.tags = settings.youtubeKeywords;
      info.categoryId = settings.youtubeCategoryId;
      info.privacy = settings.youtubePrivacy;
      result = uploaders->YouTube(cancel, info, error260);
      break;
    }
    case AN_EXPORT_FLICKR: {
      char token[260], secret[260];
      WideToUtf8_260(token, settings.flickrToken);
      WideToUtf8_260(secret, settings.flickrTokenSecret);
      // Both values are needed to sign a request, so a missing one ends the attempt before
      // anything is sent.
      if (!token[0] || !secret[0]) {
        CopyStringBoundedW260(L"You are not signed in to Flickr.", error260);
        result = 2;
        break;
      }
      LFlickrUploadInfo info;
      info.token = token;
      info.tokenSecret = secret;
      info.userId = settings.flickrUserId;
      info.filePath = file;
      LFlickrUploadOptions& o = info.options;
      // Empty settings leave the option's own default in place instead of overwriting it.
      if (settings.flickrTitle[0]) o.title = settings.flickrTitle;
      if (settings.flickrDescription[0]) o.description = settings.flickrDescription;
      if (settings.flickrTags[0]) o.tags = settings.flickrTags;
      o.safetyLevel = settings.flickrSafety;
      o.isPublic = settings.flickrPublic;
      o.isFriend = settings.flickrFriend;
      o.isFamily = settings.flickrFamily;
      o.hidden = settings.flickrHidden;
      o.contentType = FlickrContentTypeOf(file);
      GetFileNameOfPath(o.fileName, file);
      result = uploaders->Flickr(cancel, info, error260);
      SecureZeroMemory(token, sizeof token);
      SecureZeroMemory(secret, sizeof secret);
      break;
    }
    case AN_EXPORT_DROPBOX:
    case AN_EXPORT_GOOGLE_DRIVE:
    case AN_EXPORT_ONEDRIVE: result = UploadToCloud(cancel, settings, file, error260, uploaders); break;
    case AN_EXPORT_VIMEO: {
      LVimeoUploadInfo info;
      info.filePath = file;
      info.name = settings.vimeoTitle;
      info.description = settings.vimeoDescription.Text();
      info.privacy = settings.vimeoPrivacy;
      info.password = settings.vimeoPassword;
      result = uploaders->Vimeo(cancel, info, error260);
      break;
    }
    default:
      // Type 8 and types above 16, such as 21, are refused. Other types without an uploader, such
      // as 2, leave the result at 0 with nothing sent; Run filters those out beforehand.
      if (type == 8 || type > AN_EXPORT_ONEDRIVE) {
        CopyStringBoundedW260(L"Invalid export type.", error260);
        result = 2;
      }
      break;
  }
  // A cancel wins over whatever the service returned: even a result of 0 becomes 1 if the user
  // cancelled meanwhile, and any error text is dropped.
  if (result == 1 || cancel.IsCancelled()) {
    error260[0] = 0;
    return 1;
  }
  if (result == 2 && !error260[0]) FormatTextW260(error260, L"The upload to %s failed.", UploadServiceName(type));
  if (result == 2) LogFormat(L"upload: %s", 0, error260);
  return result;
}

// ---- the flow -------------------------------------------------------------------------

bool ANUploadQuestions::AskRetry(HWND parent, const wchar_t* reason) {
  wchar_t text[600];
  // Without a reason the format has a single %s and the second argument goes unused, which avoids
  // a trailing blank line.
  FormatStringW(600, text, reason && reason[0] ? L"%s\n%s" : L"%s", kUploadFailedQuestion, reason);
  return AskTwoChoices(L"Retry", L"Cancel", parent, text, L"Error");
}

void ANUploadQuestions::ShowCancelled(HWND parent, const wchar_t* path) {
  wchar_t text[600];
  FormatStringW(600, text, kUploadCancelledFormat, path);
  ShowMessageOneButton(L"OK", parent, text, L"Upload Canceled", TD_INFORMATION_ICON, MB_OK | MB_ICONINFORMATION);
}

void ANUploadQuestions::ShowFailed(HWND parent, const wchar_t* path) {
  wchar_t text[600];
  FormatStringW(600, text, kUploadFailedFormat, path);
  ShowMessageOneButton(L"OK", parent, text, L"Error", TD_ERROR_ICON, MB_OK | MB_ICONERROR);
}

ANUploadQuestions* DefaultUploadQuestions() {
  static ANUploadQuestions questions;
  return &questions;
}

// The task is only borrowed, and its settings, output path and error text are used throughout, so
// it must outlive the flow.
ANUploadFlow::ANUploadFlow(HWND parent, ANExportTaskContext* task, ANUploaders* uploaders,
                           ANUploadQuestions* questions)
    : parent_(parent),
      task_(task),
      uploaders_(uploaders ? uploaders : DefaultUploaders()),
      questions_(questions ? questions : DefaultUploadQuestions()) {}

LResult ANUploadFlow::Upload(LCancelCheck& cancel) {
  // The number is cast straight to LResult, so 0, 1 and 2 must keep matching L_DONE, L_CANCELLED
  // and L_FAILED.
  return LResult(StartUpload(cancel, *task_->settings, task_->outputPath, task_->errorText, uploaders_));
}

namespace {

// Runs one step inside the modal progress window and passes itself as the cancel check, so
// stopping the dialog reaches the uploader. Until the task has run, the result stays L_FAILED and
// Ran is false.
class ANUploadStepDialog : public LConfirmProgressDialog {
 public:
  explicit ANUploadStepDialog(ANUploadFlow* flow, LResult (*run)(ANUploadFlow*, LCancelCheck&))
      : LConfirmProgressDialog(L"Uploading..."),
        flow_(flow),
        run_(run) {}
  LResult Result() const { return result_; }
  bool Ran() const { return ran_; }

  // The uploaders' reasons are the flow's to show, once, with the retry
  // question: none pops up while the step runs.
  void ReportError(const wchar_t* text) override {
    // Only the first reason is kept; later ones are ignored.
    if (text && text[0] && !reported_[0]) CopyStringBoundedW260(text, reported_);
  }
  const wchar_t* Reported() const { return reported_; }

 protected:
  uint8_t RunTask() override {
    ran_ = true;
    result_ = run_(flow_, *this);
    return uint8_t(result_);
  }

 private:
  ANUploadFlow* flow_;
  LResult (*run_)(ANUploadFlow*, LCancelCheck&);
  LResult result_ = L_FAILED;
  bool ran_ = false;
  wchar_t reported_[260] = {};
};

}  // namespace

LResult ANUploadFlow::RunStep() {
  // The lambda captures nothing, so it converts to the plain function pointer the dialog stores;
  // the flow travels as an argument.
  ANUploadStepDialog dialog(this, [](ANUploadFlow* flow, LCancelCheck& cancel) { return flow->Upload(cancel); });
  dialog.SetConfirmationText(L"Are you sure you want to stop uploading your movie?");
  dialog.RunModal(parent_);
  // Without this test a window that never opened would look like a failed upload with no reason
  // given.
  if (!dialog.Ran()) {
    CopyStringBoundedW260(L"The progress window could not be opened.", task_->errorText);
    return L_FAILED;
  }
  if (dialog.Result() == L_FAILED && dialog.Reported()[0]) {
    wchar_t text[260];
    // The text is built in a local buffer because errorText is also an input. "Timed out" reported
    // over "The upload to Vimeo failed." gives both on two lines; with an empty errorText, "%s%s"
    // still uses both arguments but adds no line break.
    FormatTextW260(text, task_->errorText[0] ? L"%s\n%s" : L"%s%s", dialog.Reported(), task_->errorText);
    CopyStringBoundedW260(text, task_->errorText);
  }
  return dialog.Result();
}

// Repeats the upload until it is done, cancelled, or failed with the retry declined. Types that
// are not uploads return L_DONE at once, without a window or message.
LResult ANUploadFlow::Run() {
  const int32_t type = task_->settings->type;
  if (!IsUploadExportType(type)) return L_DONE;
  LResult result = L_FAILED;
  for (;;) {
    ++steps_;
    // Cleared for each attempt so that the reason from an earlier one cannot show up in the next
    // question.
    task_->errorText[0] = 0;
    result = RunStep();
    // The question is asked only after a failure. Declining leaves the result at L_FAILED, which
    // leads to ShowFailed below.
    if (result != L_FAILED || !questions_->AskRetry(parent_, task_->errorText)) break;
  }
  if (result == L_DONE) {
    LogFormat(L"upload: %s done", 0, UploadServiceName(type));
    // A Vimeo export keeps its file: the program ends it with "The video
    // was saved successfully", which would be untrue once the file is gone.
    if (task_->settings->uploadDeleteFile && type != AN_EXPORT_VIMEO) DeleteFileW(task_->outputPath);
  } else if (result == L_CANCELLED) {
    // Here and after a failure the local file is kept, since the message tells the user where to
    // find it.
    questions_->ShowCancelled(parent_, task_->outputPath);
  } else {
    questions_->ShowFailed(parent_, task_->outputPath);
  }
  // Set for a cancel or a failure, where the user has already been told the outcome here.
  task_->messageShown = result != L_DONE;
  return result;
}

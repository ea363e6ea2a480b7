// An export to an upload service as the Save Video command runs it, for the
// check that drives it as a user: a composition built in code (2,000 ms, a
// red box on blue), the export wizard's upload page of the type, then the
// export task, which makes the file and uploads it to the service named by
// the settings (stand-ins on 127.0.0.1 over TLS in the check).
//
//   upload_wizard_run.exe trust CERT.der       adds the authority to the user's roots
//   upload_wizard_run.exe ping URL             "ok" when an HTTPS GET answers 200
//   upload_wizard_run.exe run FOLDER TYPE JOB  the wizard and the export
//
// JOB is a file of "name=value" lines: youtube (the stand-in's host:port),
// dropbox (its https://host:port), flickr (host:port, with key and secret,
// the application's), vimeo (host:port), access and refresh (the tokens
// stored for the service; Flickr's token and token secret; Vimeo's access
// token, stored as a signed-in user's). While the wizard is up the tool prints "wizard-page"
// once a page is shown and has the keyboard; then:
//   wizard 0|1
//   progress PERCENT            (each new position of a progress bar)
//   export RESULT PATH ERROR
#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "KExportTestComposition.h"
#include "KWizardProgress.h"
#include "export/ANExportPresets.h"
#include "export/ANExportRun.h"
#include "export/ANExportSettings.h"
#include "export/wizard/ANExportWizard.h"
#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "model/ANProject.h"
#include "net/LDropboxStorage.h"
#include "net/LGoogleAuth.h"
#include "net/LHttpClient.h"
#include "net/LVimeoUpload.h"
#include "net/LYouTubeUpload.h"
#include "ui/window/LProgressDialog.h"

namespace {

DWORD g_thread = 0;
volatile LONG g_open = 0;

HWND ShownPage(HWND window) {
  for (HWND child = FindWindowExW(window, nullptr, L"#32770", nullptr); child;
       child = FindWindowExW(window, child, L"#32770", nullptr))
    if (IsWindowVisible(child)) return child;
  return nullptr;
}

bool FocusInside(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(g_thread, &info) && info.hwndFocus &&
         (info.hwndFocus == window || IsChild(window, info.hwndFocus));
}

// Prints "wizard-page" for each new page that has the keyboard, and each
// new position of a progress bar, while the run goes on.
DWORD WINAPI Watch(void*) {
  HWND seen = nullptr;
  LRESULT shown = -1;
  while (InterlockedCompareExchange(&g_open, 0, 0)) {
    const HWND active = GetForegroundWindow();
    if (active && IsWindowVisible(active) && GetWindowThreadProcessId(active, nullptr) == g_thread) {
      const HWND page = ShownPage(active);
      if (page && page != seen && FocusInside(active)) {
        seen = page;
        wprintf(L"wizard-page\n");
        fflush(stdout);
      }
    }
    ktest::ReportProgressMove(g_thread, &shown);
    Sleep(20);
  }
  return 0;
}

class ACaller : public ANExportWizardCaller {
 public:
  bool CompositionSize(int* width, int* height) override {
    *width = 320;
    *height = 240;
    return true;
  }
  bool CompositionFrameRate(double* rate) override {
    *rate = 10;
    return true;
  }
};

int Trust(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::vector<BYTE> der(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, der.data(), DWORD(der.size()), &read, nullptr);
  CloseHandle(file);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  const bool ok = store && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (store) CertCloseStore(store, 0);
  wprintf(ok ? L"ok\n" : L"failed\n");
  return ok ? 0 : 1;
}

int Ping(const wchar_t* url) {
  char narrow[1024];
  WideToUtf8N(1024, narrow, url);
  LNeverCancel never;
  LStringA answer;
  int status = 0;
  const int got = HttpGetString(never, narrow, nullptr, nullptr, &answer, &status);
  wprintf(got == 0 && status == 200 ? L"ok\n" : L"failed %d %d\n", got, status);
  return 0;
}

std::map<std::wstring, std::wstring> ReadJob(const wchar_t* path) {
  std::map<std::wstring, std::wstring> job;
  FILE* f = _wfopen(path, L"rt, ccs=UTF-8");
  if (!f) return job;
  wchar_t line[2048];
  while (fgetws(line, 2048, f)) {
    std::wstring text(line);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    const size_t eq = text.find(L'=');
    if (eq != std::wstring::npos) job[text.substr(0, eq)] = text.substr(eq + 1);
  }
  fclose(f);
  return job;
}

void StoreServiceSettings(std::map<std::wstring, std::wstring>& job) {
  if (!job[L"youtube"].empty()) {
    const wchar_t* host = job[L"youtube"].c_str();
    WriteSetting(L"Google", L"AuthHost", host);
    WriteSetting(L"Google", L"ClientId", L"kestrova-test-client");
    WriteSetting(L"YouTube", L"ApiHost", host);
    WriteSetting(L"YouTube", L"WatchHost", L"watch.example");
    WriteSetting(L"YouTube", L"ApiKey", L"AIzaTestKey-2");
    DeleteSettingsSection(kYouTubeAuthSection);
    GoogleSetAccessToken(kYouTubeAuthSection, job[L"access"].c_str());
    WriteSettingEncryptedString(kYouTubeAuthSection, L"RefreshToken", LString(job[L"refresh"].c_str()));
    GoogleAddScopes(kYouTubeAuthSection, kYouTubeScopes);
  }
  if (!job[L"flickr"].empty()) {
    for (const wchar_t* name : {L"OAuthHost", L"UploadHost"}) WriteSetting(L"Flickr", name, job[L"flickr"].c_str());
    WriteSetting(L"Flickr", L"WebHost", L"photos.example");
    WriteSetting(L"Flickr", L"ApiKey", job[L"key"].c_str());
    WriteSettingEncryptedString(L"Flickr", L"ApiSecret", LString(job[L"secret"].c_str()));
    WriteSettingEncrypted(AN_EXPORT_SECTION, L"Flickr_AuthToken", job[L"access"].c_str());
    WriteSettingEncrypted(AN_EXPORT_SECTION, L"Flickr_AuthTokenSecret", job[L"refresh"].c_str());
    WriteSettingEncrypted(AN_EXPORT_SECTION, L"Flickr_UserID", L"12345678@N00");
  }
  if (!job[L"vimeo"].empty()) {
    DeleteSettingsSection(L"Vimeo");
    WriteSetting(L"Vimeo", L"ApiHost", job[L"vimeo"].c_str());
    WriteSetting(L"Vimeo", L"VideoHost", L"vimeo.example");
    VimeoWriteAuth(L"vc-stored", job[L"access"].c_str());
  }
  if (!job[L"dropbox"].empty()) {
    WriteSetting(L"Cloud", L"DropboxApiHost", job[L"dropbox"].c_str());
    WriteSetting(L"Cloud", L"DropboxContentHost", job[L"dropbox"].c_str());
    WriteSetting(L"Cloud", L"DropboxClientId", L"testclientid001");
    LDropboxStorage dropbox;
    dropbox.StoreTokens(job[L"access"].c_str(), job[L"refresh"].empty() ? nullptr : job[L"refresh"].c_str());
  }
}

int Run(const wchar_t* folder, int type, const wchar_t* jobPath) {
  auto job = ReadJob(jobPath);
  const ULONG_PTR token = ktest::StartRenderingTool();
  DeleteSettingsSection(AN_EXPORT_SECTION);
  StoreServiceSettings(job);
  WriteSetting(AN_EXPORT_SECTION, AN_EXPORT_DEFAULT_FOLDER, folder);
  WriteSettingInt(L_VIDEO_OUTPUT_SECTION, L"SelectedType", L_OUTPUT_MP4);
  WriteAllPresetCatalogues();
  {
    ANProject project;
    ANComposition* composition = ktest::BuildExportTestComposition(project);
    ANExportSettings settings;
    settings.output.SetFormat(L_OUTPUT_MP4, L_VIDEO_OUTPUT_SECTION);
    settings.FillDefaultPaths(L"Walk");
    ACaller preview, playback;
    ANExportWizardResult result;
    g_thread = GetCurrentThreadId();
    g_open = 1;
    HANDLE watch = CreateThread(nullptr, 0, &Watch, nullptr, 0, nullptr);
    const bool finished = RunExportWizard(nullptr, &preview, &playback, &result, &settings, type, 2000);
    wprintf(L"wizard %d\n", finished ? 1 : 0);
    fflush(stdout);
    if (finished) {
      settings.output.SaveCurrent();
      settings.Save();
      ANExportTaskContext task;
      task.settings = &settings;
      task.output = &settings.output;
      task.videoFormat.frameFormat = composition->format.frameFormat;
      task.videoFormat.frameRate = composition->format.frameRate;
      ApplyExportType(&settings.output, &settings, &task.videoFormat);
      LResult exported = L_FAILED;
      if (PrepareCompositionSources(&task, &project, composition, 1)) exported = RunExportTask(nullptr, &task);
      const bool kept = GetFileAttributesW(task.outputPath) != INVALID_FILE_ATTRIBUTES;
      wprintf(L"export %d %d %ls %ls\n", int(exported), kept ? 1 : 0, task.outputPath,
              task.errorText[0] ? task.errorText : L"-");
      fflush(stdout);
    }
    InterlockedExchange(&g_open, 0);
    if (watch) {
      WaitForSingleObject(watch, INFINITE);
      CloseHandle(watch);
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"trust") == 0) return Trust(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"ping") == 0) return Ping(argv[2]);
  if (argc == 5 && wcscmp(argv[1], L"run") == 0) return Run(argv[2], _wtoi(argv[3]), argv[4]);
  return 2;
}

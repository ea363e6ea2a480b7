// The client side of the network checks, run under Wine against servers the
// check starts on 127.0.0.1. One command a run; the last line says "ok ..."
// or "failed: ...".
//   net_probe trust add|remove CERT.der      the current user's trusted roots
//   net_probe tls HOST:PORT LINE              handshake, send LINE, read a line
//                                             (a CR inside it shown as \r)
//   net_probe get URL FILE                    download (one redirect followed)
//   net_probe sign METHOD URL KEY SECRET TOKEN TOKEN_SECRET NONCE TIMESTAMP
//                                             base string, signature, header
//   net_probe mail JOB                        sends the mail the job file
//                                             describes over SMTP; the error
//                                             text after "failed: "
//   net_probe queue JOB                       the job's settings into the
//                                             "Email" section, then "count"
//                                             messages through the background
//                                             queue, logging into "logs"; ok
//                                             once the queue has drained
//   net_probe google JOB                      the token endpoint at "host":
//                                             "action" exchange (a "code") or
//                                             refresh ("scopes" recorded
//                                             first); then the cache's
//                                             access token, expiry and
//                                             refresh token
//   net_probe cloud-set NAME VALUE            a setting of section "Cloud"
//   net_probe cloud-reset                     removes "Cloud" and the providers' tokens
//   net_probe dropbox tokens ACCESS REFRESH   stores the tokens ("-": none)
//   net_probe dropbox token                   the stored access token
//   net_probe dropbox check                   "ok STATE" or "failed: R STATE"
//   net_probe dropbox list PATH               one line an entry, "ok COUNT"
//   net_probe dropbox find PATH
//   net_probe dropbox delete PATH
//   net_probe dropbox upload PATH FILE OVERWRITE REVISION CHUNK [CANCEL]
//                                             ("-": no revision, 0: usual
//                                             chunks; the user cancels once
//                                             the bar reaches CANCEL); a
//                                             failure says the service's
//                                             error summary
//   net_probe dropbox download PATH FILE
//   net_probe dropbox signout
//   net_probe youtube JOB                     the uploader against the stand-in
//                                             at "host" (also the Google
//                                             sign-in host), the cache holding
//                                             "access" and "refresh": "action"
//                                             upload (of "file" with its
//                                             metadata, in "chunk" bytes; the
//                                             user cancels once the bar reaches
//                                             "cancel"), channel or signin (the
//                                             test browser passes the page); then the
//                                             error text, the watch address
//                                             and the cached access token
//   net_probe flickr JOB                      Flickr against the stand-in at
//                                             "host" with the job's key and
//                                             secret: "action" authorize (the
//                                             test browser passes the page),
//                                             upload (of "file") or init
//   net_probe vimeo JOB                       Vimeo against the stand-in at
//                                             "host" (API and uploads) with
//                                             the job's "id" and "secret":
//                                             "action" upload (of "file" in
//                                             PATCHes of "patch" bytes; the
//                                             user cancels once the bar
//                                             reaches "cancel"), signin (the
//                                             test browser passes the page;
//                                             then the stored code and
//                                             token) or verify; "stored"
//                                             CODE:TOKEN is the sign-in kept
//                                             before
//   net_probe dropbox authorize               signs in; "the browser" is a
//                                             thread that fetches the page
//                                             and dispatches the redirect
//                                             its answer's Location names
//   net_probe cloud KIND VERB ...             any provider by its kind (3
//                                             Google Drive, 4 OneDrive):
//                                             check, list, find, findfolder,
//                                             mkdir, delete, download,
//                                             sharelink (says the link),
//                                             authorize, signout as above;
//                                             upload PATH FILE OVERWRITE
//                                             PIECE (the provider's session
//                                             piece, 0: usual) says "ok LINK"
//   net_probe onedrive tokens ACCESS LIFETIME REFRESH   ("-": none)
//   net_probe onedrive token                  the stored access token
//   net_probe gdrive tokens ACCESS LIFETIME REFRESH     with the file scope
//   net_probe gdrive token                    the stored access token
//   net_probe google-set NAME VALUE           a setting of section "Google"
// Cloud paths are given with %XX escapes for their UTF-8 bytes, so that any
// name passes the command line unchanged.
#include <winsock2.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "net/LGoogleAuth.h"
#include "gen/LList.h"
#include "net/LDropboxStorage.h"
#include "net/LOneDriveStorage.h"
#include "net/LGoogleDriveStorage.h"
#include "net/LRedirectListener.h"
#include "net/LHttpClient.h"
#include "net/LMailQueue.h"
#include "net/LMailSender.h"
#include "net/LOAuthSigning.h"
#include "net/LSmtpClient.h"
#include "net/LTlsSession.h"
#include "net/LFlickrUpload.h"
#include "net/LVimeoUpload.h"
#include "net/LYouTubeUpload.h"

namespace {

std::string Utf8(const wchar_t* text) {
  char out[8192];
  WideToUtf8N(sizeof out, out, text);
  return out;
}

int Trust(const wchar_t* action, const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    printf("failed: cannot read the certificate\n");
    return 1;
  }
  std::vector<BYTE> der(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, der.data(), DWORD(der.size()), &read, nullptr);
  CloseHandle(file);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) {
    printf("failed: no root store (%lu)\n", GetLastError());
    return 1;
  }
  bool ok = false;
  if (wcscmp(action, L"add") == 0) {
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
    PCCERT_CONTEXT found = wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted,
                                                               nullptr)
                                  : nullptr;
    ok = found && CertDeleteCertificateFromStore(found);
    // Wine's system store answers the deletion without removing the
    // certificate from the registry, where the next process finds it again:
    // its key (named by the SHA-1 thumbprint) goes too.
    BYTE hash[20];
    DWORD hashSize = sizeof hash;
    if (wanted && CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, hash, &hashSize)) {
      wchar_t key[160] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
      for (DWORD i = 0; i < hashSize; i++) swprintf(key + wcslen(key), 3, L"%02X", hash[i]);
      const LONG deleted = RegDeleteKeyW(HKEY_CURRENT_USER, key);
      HKEY left = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &left) == ERROR_SUCCESS) {
        RegCloseKey(left);
        ok = false;
      } else {
        ok = ok || deleted == ERROR_SUCCESS;
      }
    }
    if (wanted) CertFreeCertificateContext(wanted);
  }
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!ok) {
    printf("failed: %lu\n", error);
    return 1;
  }
  printf("ok\n");
  return 0;
}

int Tls(const wchar_t* host, const wchar_t* line) {
  LNeverCancel never;
  LTlsSession session;
  if (session.Open(never, host, 443, 10000) != L_NET_DONE) {
    printf("failed: connect\n");
    return 1;
  }
  if (!session.StartTls()) {
    printf("failed: handshake 0x%08lx\n", static_cast<unsigned long>(session.LastError()));
    return 1;
  }
  const std::string text = Utf8(line) + "\r\n";
  if (session.SendText(never, text.c_str(), 10000) != L_NET_DONE) {
    printf("failed: send\n");
    return 1;
  }
  char answer[260];
  if (session.ReadLine(never, answer, 10000) != L_NET_DONE) {
    printf("failed: receive\n");
    return 1;
  }
  // A CR kept inside the line is shown as "\r".
  std::string shown;
  for (const char* c = answer; *c; c++) shown += *c == '\r' ? std::string("\\r") : std::string(1, *c);
  printf("ok %s\n", shown.c_str());
  return 0;
}

int Get(const wchar_t* url, const wchar_t* path) {
  LNeverCancel never;
  const int result = HttpDownloadUrl(never, url, path, true);
  if (result != L_NET_DONE) {
    printf("failed: %d\n", result);
    return 1;
  }
  printf("ok\n");
  return 0;
}

int Sign(wchar_t** argv) {
  LOAuthCredentials c;
  InitOAuthCredentials(&c, Utf8(argv[2]).c_str(), Utf8(argv[3]).c_str(), Utf8(argv[4]).c_str(), Utf8(argv[5]).c_str());
  snprintf(c.nonce, sizeof c.nonce, "%s", Utf8(argv[6]).c_str());
  snprintf(c.timestamp, sizeof c.timestamp, "%s", Utf8(argv[7]).c_str());
  const std::string method = Utf8(argv[0]);
  const std::string url = Utf8(argv[1]);
  LStringA base, signature, header;
  BuildOAuthBaseStringAsIs(c, &base, method.c_str(), url.c_str());
  SignOAuthRequestAsIs(c, &signature, method.c_str(), url.c_str());
  BuildOAuthHeaderAsIs(c, &header, method.c_str(), url.c_str());
  printf("%s\n%s\n%s\nok\n", base.Text(), signature.Text(), header.Text());
  return 0;
}

// Keeps the last error text a delivery reports.
class KErrorKeeper : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { error = text ? text : L""; }
  std::wstring error;
};

// The job file: UTF-8 lines "key=value"; in a value a backslash followed by
// n, r or a backslash stands for line feed, carriage return or backslash.
// Keys may repeat.
using KJob = std::vector<std::pair<std::string, std::wstring>>;

bool ReadJob(const wchar_t* jobPath, KJob* fields) {
  HANDLE file = CreateFileW(jobPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes(GetFileSize(file, nullptr), 0);
  DWORD read = 0;
  ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(file);
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char next = line[++i];
        value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
      } else {
        value += line[i];
      }
    }
    std::vector<wchar_t> wide(value.size() + 1);
    MultiByteToWideChar(CP_UTF8, 0, value.c_str(), -1, wide.data(), int(wide.size()));
    fields->emplace_back(line.substr(0, equals), wide.data());
  }
  return true;
}

std::wstring JobField(const KJob& fields, const char* key) {
  for (const auto& f : fields)
    if (f.first == key) return f.second;
  return L"";
}

int Mail(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  auto field = [&](const char* key) { return JobField(fields, key); };
  std::vector<std::wstring> attachments;
  for (const auto& f : fields)
    if (f.first == "attach") attachments.push_back(f.second);
  std::vector<const wchar_t*> paths;
  for (const auto& a : attachments) paths.push_back(a.c_str());
  const std::wstring recipients = field("recipients"), sender = field("sender"), subject = field("subject"),
                     body = field("body"), server = field("server"), user = field("user"), password = field("password");
  LSmtpRequest request;
  request.recipients = recipients.c_str();
  request.sender = sender.c_str();
  request.subject = subject.c_str();
  request.body = body.c_str();
  request.attachments = paths.data();
  request.attachmentCount = int(paths.size());
  request.server = server.c_str();
  request.userName = user.c_str();
  request.password = password.c_str();
  request.useTls = field("tls") == L"1";
  request.sendDirect = field("direct") == L"1";
  KErrorKeeper keeper;
  const int result = SendSmtpMail(keeper, request);
  if (result != L_DONE) {
    printf("failed: %d %s\n", result, Utf8(keeper.error.c_str()).c_str());
    return 1;
  }
  printf("ok\n");
  return 0;
}

// The sending road of the program: settings, the queue's worker and
// SendMailMessage; the queue retries quickly here.
int Queue(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  const std::wstring logs = JobField(fields, "logs");
  if (!logs.empty()) llog_detail::LogStartIn(logs.c_str());
  WriteSettingBool(L_EMAIL_SECTION, L"UseMAPI", false);
  WriteSettingBool(L_EMAIL_SECTION, L"UseSMTPHost", true);
  WriteSetting(L_EMAIL_SECTION, L"MailSMTPHost", JobField(fields, "server").c_str());
  WriteSetting(L_EMAIL_SECTION, L"SMTPUserName", JobField(fields, "user").c_str());
  WriteSettingBool(L_EMAIL_SECTION, L"UseSSL", JobField(fields, "tls") == L"1");
  WriteSettingBool(L_EMAIL_SECTION, L"SendDirect", false);
  if (!WriteSettingEncrypted(L_EMAIL_SECTION, L"SMTPPassword", JobField(fields, "password").c_str())) {
    printf("failed: the password could not be stored encrypted\n");
    return 1;
  }
  LMailQueue::Timing timing;
  timing.retryUnitMs = 200;
  timing.retryPauseMs = 1;
  LMailQueue queue(timing, SendMailMessage);
  const int count = _wtoi(JobField(fields, "count").c_str());
  for (int i = 1; i <= count; ++i) {
    wchar_t subject[64];
    swprintf(subject, 64, L"Message %d of %d", i, count);
    const std::wstring body = JobField(fields, "body");
    LMailMessage message;
    message.recipients = L"anna@example.org";
    message.subject = subject;
    message.body = body.c_str();
    wcscpy(message.sender, L"me@example.net");
    if (!queue.Add(message, false)) {
      printf("failed: not queued\n");
      return 1;
    }
  }
  // Drained: nothing pending, nothing waiting for a retry, the worker idle.
  const DWORD start = GetTickCount();
  while (!(queue.IsIdle() && queue.RetryCount() == 0 && queue.PendingCount() == 0)) {
    if (GetTickCount() - start > 120000) {
      printf("failed: %d pending, %d waiting for a retry\n", queue.PendingCount(), queue.RetryCount());
      return 1;
    }
    WaitForSingleObject(queue.IdleEvent(), 100);
  }
  queue.Shutdown(1000);
  LogStop();
  printf("ok\n");
  return 0;
}

int64_t FixedClock() { return 1700000000; }

int Google(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  lgoogle_detail::SetClock(FixedClock);
  WriteSetting(L"Google", L"AuthHost", JobField(fields, "host").c_str());
  WriteSetting(L"Google", L"ClientId", L"kestrova-test-client");
  const std::wstring section = JobField(fields, "section"), action = JobField(fields, "action");
  KErrorKeeper keeper;
  int result = L_FAILED;
  if (action == L"exchange") {
    result = GoogleRequestTokens(keeper, JobField(fields, "code").c_str(), section.c_str());
  } else if (action == L"refresh") {
    GoogleAddScopes(section.c_str(), JobField(fields, "record").c_str());
    result = GoogleRefreshAccessToken(keeper, section.c_str(), JobField(fields, "scopes").c_str());
  }
  LString access, refresh;
  GoogleGetAccessToken(section.c_str(), &access);
  ReadSettingEncryptedString(section.c_str(), L"RefreshToken", &refresh);
  const int expires = ReadSettingInt(section.c_str(), L"AccessTokenExpires", 0);
  if (result != L_DONE) {
    printf("failed: %d %s | %s %d %s\n", result, Utf8(keeper.error.c_str()).c_str(), Utf8(access.Text()).c_str(),
           expires, Utf8(refresh.Text()).c_str());
    return 1;
  }
  printf("ok %s %d %s\n", Utf8(access.Text()).c_str(), expires, Utf8(refresh.Text()).c_str());
  return 0;
}

// A cloud path from its %XX-escaped UTF-8 form.
std::wstring CloudPath(const wchar_t* escaped) {
  std::string bytes;
  for (const wchar_t* c = escaped; *c; c++) {
    if (c[0] == L'%' && iswxdigit(c[1]) && iswxdigit(c[2])) {
      const wchar_t hex[3] = {c[1], c[2], 0};
      bytes += char(wcstoul(hex, nullptr, 16));
      c += 2;
    } else {
      bytes += char(*c);
    }
  }
  wchar_t wide[1024];
  Utf8ToWideN(1024, wide, bytes.c_str());
  return wide;
}

int Said(int result, const char* detail = "") {
  if (result == 0) {
    printf("ok%s%s\n", detail[0] ? " " : "", detail);
    return 0;
  }
  printf("failed: %d%s%s\n", result, detail[0] ? " " : "", detail);
  return 1;
}

// The browser of the sign-in checks: asks for the page (no redirect
// followed) and hands the address of the answer's Location to the waiting
// sign-in, as the program's hand-off does.
DWORD WINAPI Browse(void* parameter) {
  std::wstring* address = static_cast<std::wstring*>(parameter);
  LNeverCancel never;
  static char answer[65536];
  const std::string url = Utf8(address->c_str());
  delete address;
  if (HttpsGetToBuffer(never, url.c_str(), answer, sizeof answer, 20000) != L_NET_DONE) {
    fprintf(stderr, "browser: the page did not come\n");
    return 1;
  }
  const char* location = strstr(answer, "\r\nLocation: ");
  if (!location) {
    fprintf(stderr, "browser: no redirect in %.200s\n", answer);
    return 1;
  }
  location += 12;
  const std::string target(location, strcspn(location, "\r\n"));
  wchar_t wide[4096];
  Utf8ToWideN(4096, wide, target.c_str());
  printf("redirect %s\n", target.c_str());
  DispatchSchemeRedirect(wide);
  return 0;
}

void OpenInTestBrowser(const wchar_t* address) {
  printf("opened %s\n", Utf8(address).c_str());
  HANDLE thread = CreateThread(nullptr, 0, Browse, new std::wstring(address), 0, nullptr);
  if (thread) CloseHandle(thread);
}

// Waits no longer than a minute for the browser, so a check never hangs.
class BoundedWait : public LNeverCancel {
 public:
  using LNeverCancel::WaitFor;
  int WaitFor(HANDLE handle) override {
    return LNeverCancel::WaitFor(handle, 60000) == L_WAIT_SIGNALLED ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  void ReportError(const wchar_t* text) override { printf("error %s\n", Utf8(text).c_str()); }
};

// The user cancels once the bar has reached a point.
class CancelAtProgress : public LNeverCancel {
 public:
  explicit CancelAtProgress(double at) : at_(at) {}
  bool IsCancelled() override { return cancelled_; }
  void SetProgress(double fraction) override {
    if (fraction >= at_) cancelled_ = true;
  }

 private:
  double at_;
  bool cancelled_ = false;
};

// Keeps the error text with its line breaks written as \r and \n, and
// cancels once the bar has reached a point.
class UploadSink : public CancelAtProgress {
 public:
  using CancelAtProgress::CancelAtProgress;
  void ReportError(const wchar_t* text) override {
    error.clear();
    for (const wchar_t* c = text ? text : L""; *c; c++)
      error += *c == L'\r' ? std::wstring(L"\\r") : *c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, *c);
  }
  std::wstring error;
};

int YouTube(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  auto field = [&](const char* key) { return JobField(fields, key); };
  WriteSetting(L"Google", L"AuthHost", field("host").c_str());
  WriteSetting(L"Google", L"ClientId", L"kestrova-test-client");
  WriteSetting(L"YouTube", L"ApiHost", field("host").c_str());
  WriteSetting(L"YouTube", L"WatchHost", field("watch").c_str());
  if (field("key").empty()) {
    DeleteSetting(L"YouTube", L"ApiKey");
  } else {
    WriteSetting(L"YouTube", L"ApiKey", field("key").c_str());
  }
  DeleteSettingsSection(kYouTubeAuthSection);
  const std::wstring access = field("access");
  if (!GoogleSetAccessToken(kYouTubeAuthSection, access.c_str()) ||
      !WriteSettingEncryptedString(kYouTubeAuthSection, L"RefreshToken", LString(field("refresh").c_str()))) {
    printf("failed: the tokens could not be stored encrypted\n");
    return 1;
  }
  GoogleAddScopes(kYouTubeAuthSection, kYouTubeScopes);
  UploadSink sink(field("cancel").empty() ? 2.0 : _wtof(field("cancel").c_str()));
  int result = L_NET_FAILED;
  std::wstring url;
  if (field("action") == L"signin") {
    SetSignInHooks(OpenInTestBrowser, nullptr);
    BoundedWait wait;
    result = YouTubeSignIn(wait);
    url = L"signed-in";
  } else if (field("action") == L"channel") {
    const bool linked = YouTubeHasChannel(sink, &result);
    url = linked ? L"linked" : L"none";
  } else {
    lyoutube_detail::SetChunkBytes(_wcstoui64(field("chunk").c_str(), nullptr, 10));
    const std::wstring file = field("file"), title = field("title"), description = field("description"),
                       tags = field("tags"), category = field("category");
    LYouTubeUploadInfo info;
    info.accessToken = access.c_str();
    info.filePath = file.c_str();
    info.title = title.c_str();
    info.description = description.c_str();
    info.tags = tags.c_str();
    info.categoryId = category.c_str();
    info.privacy = _wtoi(field("privacy").c_str());
    result = YouTubeUploadVideo(sink, info);
    url = info.videoUrl;
  }
  LString token;
  GoogleGetAccessToken(kYouTubeAuthSection, &token);
  if (result == L_NET_DONE) {
    printf("ok %s %s\n", Utf8(url.c_str()).c_str(), Utf8(token.Text()).c_str());
    return 0;
  }
  printf("failed: %d %s | %s %s\n", result, Utf8(sink.error.c_str()).c_str(), Utf8(url.c_str()).c_str(),
         Utf8(token.Text()).c_str());
  return 1;
}

int Flickr(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  auto field = [&](const char* key) { return JobField(fields, key); };
  DeleteSettingsSection(L"Flickr");
  for (const wchar_t* name : {L"OAuthHost", L"UploadHost", L"WebHost"})
    WriteSetting(L"Flickr", name, name == std::wstring(L"WebHost") ? field("web").c_str() : field("host").c_str());
  if (!field("key").empty()) WriteSetting(L"Flickr", L"ApiKey", field("key").c_str());
  if (!field("secret").empty() && !WriteSettingEncryptedString(L"Flickr", L"ApiSecret", LString(field("secret").c_str()))) {
    printf("failed: the secret could not be stored encrypted\n");
    return 1;
  }
  LFlickrAuth auth;
  const bool available = FlickrInitAuth(&auth);
  if (field("action") == L"init") {
    printf(available ? "ok %s\n" : "failed: not available%s\n", available ? auth.apiKey : "");
    return available ? 0 : 1;
  }
  if (field("action") == L"authorize") {
    SetSignInHooks(OpenInTestBrowser, nullptr);
    BoundedWait wait;
    const int result = FlickrAuthorize(&auth, wait);
    if (result != L_NET_DONE) return Said(result);
    printf("ok %s %s %s\n", auth.token, auth.tokenSecret, Utf8(auth.userId).c_str());
    return 0;
  }
  UploadSink sink(field("cancel").empty() ? 2.0 : _wtof(field("cancel").c_str()));
  const std::string token = Utf8(field("token").c_str()), tokenSecret = Utf8(field("tokensecret").c_str());
  const std::wstring user = field("user"), file = field("file"), title = field("title"),
                     description = field("description"), tags = field("tags");
  LFlickrUploadInfo info;
  info.apiKey = auth.apiKey;
  info.apiSecret = auth.apiSecret;
  info.token = token.c_str();
  info.tokenSecret = tokenSecret.c_str();
  info.userId = user.c_str();
  info.filePath = file.c_str();
  info.options.title = title.c_str();
  info.options.description = description.c_str();
  info.options.tags = tags.c_str();
  info.options.isPublic = field("public") == L"1";
  info.options.hidden = field("hidden") == L"1";
  info.options.contentType = _wtoi(field("content").c_str());
  wcscpy(info.options.fileName, field("name").c_str());
  const int result = FlickrUpload(sink, info);
  if (result == L_NET_DONE) {
    printf("ok %s\n", Utf8(info.photoUrl).c_str());
    return 0;
  }
  printf("failed: %d %s | %s\n", result, Utf8(sink.error.c_str()).c_str(), Utf8(info.photoUrl).c_str());
  return 1;
}

int Vimeo(const wchar_t* jobPath) {
  KJob fields;
  if (!ReadJob(jobPath, &fields)) {
    printf("failed: cannot read the job\n");
    return 1;
  }
  auto field = [&](const char* key) { return JobField(fields, key); };
  DeleteSettingsSection(L"Vimeo");
  DeleteSettingsSection(kVimeoAuthSection);
  WriteSetting(L"Vimeo", L"ApiHost", field("host").c_str());
  WriteSetting(L"Vimeo", L"VideoHost", field("video").c_str());
  if (!field("id").empty()) WriteSetting(L"Vimeo", L"ClientId", field("id").c_str());
  if (!field("secret").empty() &&
      !WriteSettingEncryptedString(L"Vimeo", L"ClientSecret", LString(field("secret").c_str()))) {
    printf("failed: the secret could not be stored encrypted\n");
    return 1;
  }
  const std::wstring stored = field("stored");
  const size_t colon = stored.find(L':');
  if (colon != std::wstring::npos &&
      !VimeoWriteAuth(stored.substr(0, colon).c_str(), stored.substr(colon + 1).c_str())) {
    printf("failed: the sign-in could not be stored encrypted\n");
    return 1;
  }
  UploadSink sink(field("cancel").empty() ? 2.0 : _wtof(field("cancel").c_str()));
  int result = L_NET_FAILED;
  std::wstring said;
  if (field("action") == L"signin") {
    SetSignInHooks(OpenInTestBrowser, nullptr);
    BoundedWait wait;
    bool signedIn = false;
    result = VimeoSignIn(wait, &signedIn);
    wchar_t code[260], token[260];
    VimeoReadAuth(code, token);
    said = std::wstring(signedIn ? L"signed-in " : L"signed-out ") + code + L" " + token;
  } else if (field("action") == L"verify") {
    result = VimeoVerifyToken(sink, field("access").c_str());
  } else {
    lvimeo_detail::SetPatchBytes(_wcstoui64(field("patch").c_str(), nullptr, 10));
    const std::wstring access = field("access"), file = field("file"), name = field("name"),
                       description = field("description"), password = field("password");
    LVimeoUploadInfo info;
    info.accessToken = access.c_str();
    info.filePath = file.c_str();
    info.name = name.c_str();
    info.description = description.c_str();
    info.privacy = _wtoi(field("privacy").c_str());
    info.password = password.c_str();
    wchar_t url[260];
    result = VimeoUploadVideo(sink, url, info);
    said = url;
  }
  if (result == L_NET_DONE) {
    printf("ok %s\n", Utf8(said.c_str()).c_str());
    return 0;
  }
  printf("failed: %d %s | %s\n", result, Utf8(sink.error.c_str()).c_str(), Utf8(said.c_str()).c_str());
  return 1;
}

int Dropbox(int argc, wchar_t** argv) {
  const std::wstring verb = argv[0];
  LNeverCancel never;
  LDropboxStorage dropbox;
  if (verb == L"tokens" && argc == 3) {
    const bool ok = dropbox.StoreTokens(argv[1], wcscmp(argv[2], L"-") == 0 ? nullptr : argv[2]);
    return Said(ok ? 0 : 2);
  }
  if (verb == L"token" && argc == 1) {
    LString token;
    ReadSettingEncryptedString(L"DropboxV2", L"Token", &token);
    return Said(0, Utf8(token.Text()).c_str());
  }
  if (verb == L"signout" && argc == 1) {
    dropbox.SignOut();
    return Said(0);
  }
  if (verb == L"check" && argc == 1) {
    int32_t state = -1;
    const int result = dropbox.CheckLink(never, &state, 0);
    return Said(result, std::to_string(state).c_str());
  }
  if (verb == L"list" && argc == 2) {
    LCloudEntry* list = nullptr;
    const int result = dropbox.ListFolder(never, CloudPath(argv[1]).c_str(), &list);
    int count = 0;
    for (LCloudEntry* e = list; e; e = e->next, count++)
      printf("%s|%s|%s|%u\n", e->isFolder ? "D" : "F", Utf8(e->name).c_str(), Utf8(e->path).c_str(), e->size);
    DeleteNodeList(list);
    return Said(result, std::to_string(count).c_str());
  }
  if (verb == L"find" && argc == 2) return Said(dropbox.FindFile(never, CloudPath(argv[1]).c_str()));
  if (verb == L"delete" && argc == 2) return Said(dropbox.Delete(never, CloudPath(argv[1]).c_str(), 0));
  if (verb == L"upload" && (argc == 6 || argc == 7)) {
    dropbox.SetChunkBytes(_wcstoui64(argv[5], nullptr, 10));
    const bool hasRevision = wcscmp(argv[4], L"-") != 0;
    CancelAtProgress sink(argc == 7 ? _wtof(argv[6]) : 2.0);
    const int result = dropbox.Upload(sink, CloudPath(argv[1]).c_str(), argv[2], nullptr, wcscmp(argv[3], L"1") == 0,
                                      hasRevision ? argv[4] : nullptr);
    return Said(result, Utf8(dropbox.LastError().Text()).c_str());
  }
  if (verb == L"authorize" && argc == 1) {
    SetSignInHooks(OpenInTestBrowser, nullptr);
    BoundedWait wait;
    return Said(dropbox.Authorize(wait, 0));
  }
  if (verb == L"download" && argc == 3)
    return Said(dropbox.Download(never, CloudPath(argv[1]).c_str(), argv[2], 0, nullptr));
  printf("failed: usage\n");
  return 2;
}

// The operations every provider has, on a provider made by its kind.
int Cloud(int kind, int argc, wchar_t** argv) {
  const std::wstring verb = argv[0];
  LNeverCancel never;
  LCloudStorage* storage = NewCloudStorage(kind);
  if (!storage) {
    printf("failed: no provider of kind %d\n", kind);
    return 2;
  }
  struct Owner {
    LCloudStorage* p;
    ~Owner() { delete p; }
  } owner{storage};
  if (verb == L"check" && argc == 1) {
    int32_t state = -1;
    const int result = storage->CheckLink(never, &state, 0);
    return Said(result, std::to_string(state).c_str());
  }
  if (verb == L"list" && argc == 2) {
    LCloudEntry* list = nullptr;
    const int result = storage->ListFolder(never, CloudPath(argv[1]).c_str(), &list);
    int count = 0;
    for (LCloudEntry* e = list; e; e = e->next, count++)
      printf("%s|%s|%s|%u\n", e->isFolder ? "D" : "F", Utf8(e->name).c_str(), Utf8(e->path).c_str(), e->size);
    DeleteNodeList(list);
    return Said(result, std::to_string(count).c_str());
  }
  if (verb == L"find" && argc == 2) return Said(storage->FindFile(never, CloudPath(argv[1]).c_str()));
  if (verb == L"findfolder" && argc == 2) return Said(storage->FindFolder(never, CloudPath(argv[1]).c_str()));
  if (verb == L"sharelink" && argc == 2) {
    wchar_t link[260] = L"old";
    const int result = storage->GetShareLink(never, CloudPath(argv[1]).c_str(), link);
    return Said(result, Utf8(link).c_str());
  }
  if (verb == L"mkdir" && argc == 2) return Said(storage->CreateFolder(never, CloudPath(argv[1]).c_str()));
  if (verb == L"delete" && argc == 2) return Said(storage->Delete(never, CloudPath(argv[1]).c_str(), 0));
  if (verb == L"download" && argc == 3)
    return Said(storage->Download(never, CloudPath(argv[1]).c_str(), argv[2], 0, nullptr));
  if (verb == L"signout" && argc == 1) {
    storage->SignOut();
    return Said(0);
  }
  if (verb == L"authorize" && argc == 1) {
    SetSignInHooks(OpenInTestBrowser, nullptr);
    BoundedWait wait;
    return Said(storage->Authorize(wait, 0));
  }
  if (verb == L"upload" && argc == 5) {
    const uint64_t piece = _wcstoui64(argv[4], nullptr, 10);
    if (kind == L_CLOUD_ONEDRIVE) static_cast<LOneDriveStorage*>(storage)->SetMaxFragmentBytes(piece);
    if (kind == L_CLOUD_GOOGLE_DRIVE) static_cast<LGoogleDriveStorage*>(storage)->SetPieceSizes(piece, piece);
    BoundedWait sink;
    wchar_t link[260] = L"";
    const int result = storage->Upload(sink, CloudPath(argv[1]).c_str(), argv[2], link,
                                       wcscmp(argv[3], L"1") == 0, nullptr);
    return Said(result, Utf8(result == 0 ? link : storage->LastError().Text()).c_str());
  }
  printf("failed: usage\n");
  return 2;
}

int OneDrive(int argc, wchar_t** argv) {
  const std::wstring verb = argv[0];
  if (verb == L"tokens" && argc == 4) {
    const bool ok = LOneDriveStorage::StoreTokens(argv[1], _wtoi64(argv[2]),
                                                  wcscmp(argv[3], L"-") == 0 ? nullptr : argv[3]);
    return Said(ok ? 0 : 2);
  }
  if (verb == L"token" && argc == 1) {
    LString token;
    ReadSettingEncryptedString(L"MicrosoftAuth", L"AccessToken", &token);
    return Said(0, Utf8(token.Text()).c_str());
  }
  printf("failed: usage\n");
  return 2;
}

int GoogleDrive(int argc, wchar_t** argv) {
  const std::wstring verb = argv[0];
  const wchar_t* section = L"GoogleDriveAuthCache";
  if (verb == L"tokens" && argc == 4) {
    bool ok = WriteSettingEncryptedString(section, L"AccessToken", LString(argv[1])) &&
              WriteSettingInt(section, L"AccessTokenExpires", int(time(nullptr) + _wtoi64(argv[2])));
    if (wcscmp(argv[3], L"-") != 0) ok = ok && WriteSettingEncryptedString(section, L"RefreshToken", LString(argv[3]));
    GoogleAddScopes(section, LGoogleDriveStorage::ScopeOfLevel(0));
    return Said(ok ? 0 : 2);
  }
  if (verb == L"token" && argc == 1) {
    LString token;
    GoogleGetAccessToken(section, &token);
    return Said(0, Utf8(token.Text()).c_str());
  }
  printf("failed: usage\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && wcscmp(argv[1], L"trust") == 0) return Trust(argv[2], argv[3]);
  if (argc == 4 && wcscmp(argv[1], L"tls") == 0) return Tls(argv[2], argv[3]);
  if (argc == 4 && wcscmp(argv[1], L"get") == 0) return Get(argv[2], argv[3]);
  if (argc == 10 && wcscmp(argv[1], L"sign") == 0) return Sign(argv + 2);
  if (argc == 3 && wcscmp(argv[1], L"mail") == 0) return Mail(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"queue") == 0) return Queue(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"google") == 0) return Google(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"youtube") == 0) return YouTube(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"flickr") == 0) return Flickr(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"vimeo") == 0) return Vimeo(argv[2]);
  if (argc == 4 && wcscmp(argv[1], L"cloud-set") == 0) return Said(WriteSetting(L"Cloud", argv[2], argv[3]) ? 0 : 2);
  if (argc == 2 && wcscmp(argv[1], L"cloud-reset") == 0) {
    DeleteSettingsSection(L"Cloud");
    DeleteSettingsSection(L"DropboxV2");
    DeleteSettingsSection(L"MicrosoftAuth");
    DeleteSettingsSection(L"GoogleDriveAuthCache");
    DeleteSettingsSection(L"Google");
    return Said(0);
  }
  if (argc >= 3 && wcscmp(argv[1], L"dropbox") == 0) return Dropbox(argc - 2, argv + 2);
  if (argc >= 4 && wcscmp(argv[1], L"cloud") == 0) return Cloud(_wtoi(argv[2]), argc - 3, argv + 3);
  if (argc >= 3 && wcscmp(argv[1], L"onedrive") == 0) return OneDrive(argc - 2, argv + 2);
  if (argc >= 3 && wcscmp(argv[1], L"gdrive") == 0) return GoogleDrive(argc - 2, argv + 2);
  if (argc == 4 && wcscmp(argv[1], L"google-set") == 0) return Said(WriteSetting(L"Google", argv[2], argv[3]) ? 0 : 2);
  printf("failed: usage\n");
  return 2;
}

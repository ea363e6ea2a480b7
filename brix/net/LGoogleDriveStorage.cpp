// The Google Drive provider: paths resolved to ids, listings, multipart
// uploads and resumable sessions.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LJson.h"
#include "gen/LList.h"
#include "gen/LSettings.h"
#include "net/LCloudRequest.h"
#include "net/LGoogleAuth.h"
#include "net/LGoogleDriveStorage.h"
#include "net/LHttpClient.h"
#include "net/LSocket.h"

namespace {

// Tokens, expiry and scopes all live in this one section, so SignOut can drop them together.
const wchar_t kSection[] = L"GoogleDriveAuthCache";
const wchar_t kDefaultApi[] = L"https://www.googleapis.com";
const char kFolderType[] = "application/vnd.google-apps.folder";
const char kShortcutType[] = "application/vnd.google-apps.shortcut";

// Error reports held back: for the renewal inside another request.
class Quiet : public LCloudBarKept {
 public:
  using LCloudBarKept::LCloudBarKept;
  // The renewal's outcome still reaches the caller through its result; only the message is
  // swallowed.
  void ReportError(const wchar_t*) override {}
};

// The parent folder's path and the item's own name of a cloud path.
void SplitPath(const wchar_t* path, LString* parent, LString* name) {
  // "/a/b.zip" gives "/a" and "b.zip"; "/b.zip" and "b.zip" both give "/" and "b.zip". A path
  // ending in a slash gives an empty name, which FindFileId and Upload refuse.
  const wchar_t* slash = wcsrchr(path, L'/');
  parent->Assign(L"/");
  name->Assign(slash ? slash + 1 : path);
  if (slash && slash > path) {
    parent->Assign(L"");
    for (const wchar_t* c = path; c < slash; c++) parent->AppendChar(*c);
  }
}

void AppendJsonText(LStringA* json, const wchar_t* text) {
  // The quotes are added here, so callers pass bare text; null becomes an empty JSON string.
  LUtf8Text utf8(text ? text : L"");
  json->AppendFormat("\"%J\"", utf8.Text());
}

// The title as paths show it.
void PathTitle(const char* title, LString* out) {
  // Drive allows a slash in a title, but in a path it would split the name into two folders. A
  // folder titled "a/b" is therefore listed, and found by ResolveFolder, as "a_b".
  out->AssignUtf8(title);
  for (int i = 0; i < out->length; i++)
    if (out->buffer[i] == L'/') out->buffer[i] = L'_';
}

// A shortcut counts as a folder when its target is one. True for a shortcut also means that
// "shortcutDetails" exists, and ResolveFolder relies on that when it reads the member without a
// null test.
bool IsFolderItem(const LJsonValue& item) {
  const char* type = CloudMemberText(item, "mimeType");
  if (strcmp(type, kFolderType) == 0) return true;
  if (strcmp(type, kShortcutType) != 0) return false;
  const LJsonValue* details = item.FindMemberA("shortcutDetails");
  return details && strcmp(CloudMemberText(*details, "targetMimeType"), kFolderType) == 0;
}

}  // namespace

// Describes one HTTP call for SendOnce. The pointers are borrowed, so the texts, body and file
// range must outlive the call, and Send may use them several times. A download path takes
// precedence over the method, and a file range over a body.
struct LGoogleDriveStorage::Request {
  const char* method = "GET";
  const char* address = "";   // a path on the API server, or a whole URL on it
  bool absolute = false;
  bool withToken = true;
  const char* headers = nullptr;  // further header lines
  const LStringA* body = nullptr;
  const LHttpFileRange* file = nullptr;
  const char* contentType = nullptr;
  const wchar_t* downloadPath = nullptr;
};

// One folder of the user's drive, or a shortcut to one.
struct LGoogleDriveStorage::FolderNode {
  FolderNode* next = nullptr;
  LString title;
  // The id of the first parent, or the word "root" for a folder at the top of the drive.
  // ResolveFolder walks the tree by comparing this with the id it has reached.
  LStringA parent;
  // For a shortcut this is the id of the target, not of the shortcut, because the children name
  // the target as their parent.
  LStringA id;
};

// An empty token_ means that PrepareToken has not succeeded yet; ResolveFolder and FindFileId
// refuse to work in that state.
LGoogleDriveStorage::LGoogleDriveStorage() : LCloudStorage(L_CLOUD_GOOGLE_DRIVE) { token_.Assign(""); }

// Zero selects the built-in size. The chunk size is rounded down to a multiple of kChunkUnit, so
// two and a half units become two, and anything below one unit becomes zero and falls back to the
// default as well.
void LGoogleDriveStorage::SetPieceSizes(uint64_t multipartBytes, uint64_t chunkBytes) {
  multipartBytes_ = multipartBytes ? multipartBytes : kMultipartBytes;
  chunkBytes -= chunkBytes % kChunkUnit;
  chunkBytes_ = chunkBytes ? chunkBytes : kChunkBytes;
}

// Null marks a level that does not exist; CheckLink and Authorize test for it before they use the
// scope.
const wchar_t* LGoogleDriveStorage::ScopeOfLevel(int32_t level) {
  switch (level) {
    case 0:
      return L"https://www.googleapis.com/auth/drive.file";
    case 1:
      return L"https://www.googleapis.com/auth/drive.readonly";
    case 2:
      return L"https://www.googleapis.com/auth/drive";
    default:
      return nullptr;
  }
}

// Builds a quoted literal for Drive's search language: Bob's becomes 'Bob\'s'. The backslash needs
// escaping too, or a name ending in one would swallow the closing quote. Working byte by byte is
// fine in UTF-8, where the bytes of longer characters are all above 127.
void LGoogleDriveStorage::QuoteQueryText(const wchar_t* text, LStringA* out) {
  LUtf8Text utf8(text ? text : L"");
  out->Assign("'");
  for (const char* c = utf8.Text(); *c; c++) {
    if (*c == '\\' || *c == '\'') out->AppendChar('\\');
    out->AppendChar(*c);
  }
  out->AppendChar('\'');
}

const char* LGoogleDriveStorage::MediaType(const wchar_t* localPath) {
  const wchar_t* dot = wcsrchr(localPath, L'.');
  // A slash after the last dot means the dot belongs to a folder: in "C:\v1.2\readme" the file
  // itself has no extension and gets the general type. The empty text stands in when there is no
  // dot at all.
  const wchar_t* slash = wcspbrk(dot ? dot : L"", L"/\\");
  if (!dot || slash) return "application/octet-stream";
  struct Type {
    const wchar_t* extension;
    const char* type;
  };
  static const Type kTypes[] = {{L".zip", "application/zip"}, {L".bkz", "application/zip"},
                                {L".bmp", "image/bmp"},       {L".gif", "image/gif"},
                                {L".jpg", "image/jpeg"},      {L".png", "image/png"},
                                {L".tiff", "image/tiff"}};
  for (const Type& t : kTypes)
    if (_wcsicmp(dot, t.extension) == 0) return t.type;
  return "application/octet-stream";
}

// Adds one page of results to a list that stays sorted, so ListFolder can call it page after page
// with the same list. Returns 0 on success and 2 on failure. After a failure the entries added so
// far are still in the list and are the caller's to delete. An empty nextPage marks the last page.
int LGoogleDriveStorage::ReadFilesPage(const char* answer, const wchar_t* folderPath, LCloudEntry** list,
                                       LStringA* nextPage) {
  nextPage->Assign("");
  LJsonValue root;
  if (!ParseCloudAnswer(answer, &root)) return 2;
  const LJsonValue* items = root.FindMemberA("items");
  if (!items || items->type != L_JSON_ARRAY) return 2;
  // The root's own slash is dropped when paths are joined; otherwise its children would come out
  // as "//name".
  const bool atRoot = wcscmp(folderPath, L"/") == 0;
  for (uint32_t i = 0; i < items->elements.count; i++) {
    const LJsonValue& item = items->elements[i];
    if (item.type != L_JSON_OBJECT) continue;
    const char* id = CloudMemberText(item, "id");
    LString title;
    PathTitle(CloudMemberText(item, "title"), &title);
    if (!id[0] || title.length == 0) continue;
    const bool folder = IsFolderItem(item);
    // A shortcut to a file is none of the folder's files.
    if (!folder && strcmp(CloudMemberText(item, "mimeType"), kShortcutType) == 0) continue;
    uint64_t size = 0;
    if (!folder) CloudMemberSize(item, "fileSize", &size);
    LString path;
    path.Format(L"%s/%s", atRoot ? L"" : folderPath, title.Text());
    LString wideId;
    wideId.AssignUtf8(id);
    // The wcscpy calls below check no lengths, so an item whose title, path or id exceeds 259
    // characters is left out of the listing while the rest goes on.
    if (title.length > 259 || path.length > 259 || wideId.length > 259) continue;
    LCloudEntry* entry = new (std::nothrow) LCloudEntry;
    if (!entry) return 2;
    wcscpy(entry->name, title.Text());
    wcscpy(entry->path, path.Text());
    wcscpy(entry->extra, wideId.Text());
    entry->isFolder = folder ? 1 : 0;
    entry->size = uint32_t(size);
    // Folders first, then by path; an entry goes after its equals.
    LCloudEntry** link = list;
    // With folder "/a" and file "/c" in the list, a new folder "/b" passes "/a", stops at the file
    // and lands between them. Holding the address of the link lets the same code insert at the
    // head.
    while (*link && ((*link)->isFolder > entry->isFolder ||
                     ((*link)->isFolder == entry->isFolder && wcscmp((*link)->path, entry->path) <= 0)))
      link = &(*link)->next;
    entry->next = *link;
    *link = entry;
  }
  nextPage->Assign(CloudMemberText(root, "nextPageToken"));
  return 0;
}

// The copy in memory goes along with the stored one, or later lookups would still find a token to
// send.
void LGoogleDriveStorage::SignOut() {
  token_.Assign("");
  DeleteSettingsSection(kSection);
}

// Tests the link by really renewing the access token, so it needs the network and stores a new
// token on success. Only a failure changes the state to not authorized; after a cancel it still
// reads as linked, so callers must look at the result too. The L_ codes of the Google functions
// are compared with L_NET_ ones here, so the two sets have to keep equal values.
int LGoogleDriveStorage::CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t accessLevel) {
  *linkState = L_CLOUD_LINKED;
  const wchar_t* scope = ScopeOfLevel(accessLevel);
  if (!scope) {
    *linkState = L_CLOUD_NOT_AUTHORIZED;
    return L_NET_FAILED;
  }
  const int result = GoogleRefreshAccessToken(cancel, kSection, scope);
  if (result == L_NET_FAILED) *linkState = L_CLOUD_NOT_AUTHORIZED;
  return result;
}

// Tries the stored sign-in first and opens the browser only if that fails. Success and
// cancellation both return at once.
int LGoogleDriveStorage::Authorize(LCancelCheck& cancel, int32_t accessLevel) {
  cancel.SetText(L"Checking authorization status", 0);
  int32_t state = 0;
  {
    LProgressRange part(cancel, 0, 0.2);
    const int result = CheckLink(part, &state, accessLevel);
    if (result != L_NET_FAILED) return result;
  }
  const wchar_t* scope = ScopeOfLevel(accessLevel);
  // CheckLink also fails for an unknown level, so it is caught again here before a null scope
  // could reach GoogleAuthorize.
  if (!scope) return L_NET_FAILED;
  cancel.SetText(L"Authorizing", 0);
  LProgressRange part(cancel, 0.2, 0.8);
  return GoogleAuthorize(part, kSection, scope);
}

// Runs PrepareToken in the first part of the caller's progress bar, so that a renewal does not
// fill the whole bar.
int LGoogleDriveStorage::PrepareTokenWithin(LCancelCheck& cancel, double share) {
  LProgressRange part(cancel, 0, share);
  return PrepareToken(part);
}

// Loads the stored access token into token_, where SendOnce picks it up. The public operations
// that talk to Drive call this first. A missing token, a missing expiry or too little time left
// leads to a renewal before the first request.
int LGoogleDriveStorage::PrepareToken(LCancelCheck& cancel) {
  LString token;
  GoogleGetAccessToken(kSection, &token);
  const int64_t expires = ReadSettingInt(kSection, L"AccessTokenExpires", 0);
  if (token.length == 0 || expires <= 0 || expires - int64_t(time(nullptr)) < kRenewBeforeSeconds) {
    // A refresh that fails keeps the section: the refresh token may serve
    // again once the network is back.
    Quiet quiet(cancel);
    // Asks for the file scope whatever level the user signed in with. In the reply, the wider
    // drive scope covers it by the prefix rule.
    const int result = GoogleRefreshAccessToken(quiet, kSection, ScopeOfLevel(0));
    if (result != L_NET_DONE) return result;
    GoogleGetAccessToken(kSection, &token);
  }
  if (token.length == 0) return L_NET_FAILED;
  LUtf8Text utf8(token);
  token_.Assign(utf8.Text());
  return L_NET_DONE;
}

// Makes exactly one attempt, without retry or renewal, and builds address and headers afresh from
// the request and token_. Send adds the repeats, while UploadSession calls it directly.
int LGoogleDriveStorage::SendOnce(LCancelCheck& cancel, const Request& request, LStringA* answer,
                                  LHttpReplyInfo* info) {
  *info = LHttpReplyInfo();
  LStringA base;
  if (!CloudServerBase(L"GoogleApiHost", kDefaultApi, &base)) return L_NET_FAILED;
  LStringA url;
  if (request.absolute) {
    // A whole address comes from a server's reply, not from this code, so it is used only if it
    // lies on the configured API server.
    if (!CloudUrlOnServer(request.address, base.Text())) return L_NET_FAILED;
    url.Assign(request.address);
  } else {
    url.Format("%s%s", base.Text(), request.address);
  }
  LStringA headers;
  if (request.withToken) headers.Format("Authorization: Bearer %s", token_.Text());
  if (request.headers && request.headers[0])
    headers.AppendFormat("%s%s", headers.length ? "\r\n" : "", request.headers);
  // Tested ahead of the method, because a download is also a GET but has its content written to a
  // file instead of the answer.
  if (request.downloadPath)
    return HttpGetEx(cancel, url.Text(), nullptr, headers.Text(), request.downloadPath, nullptr, nullptr, true, info);
  if (strcmp(request.method, "GET") == 0) {
    int status = 0;
    return HttpGetEx(cancel, url.Text(), nullptr, headers.Text(), nullptr, answer, &status, false, info);
  }
  // A request with neither file nor body, such as the one that moves a file to the trash, is sent
  // with an empty body instead of a null one.
  const LStringA empty("");
  return HttpRequestEx(cancel, request.method, url.Text(), nullptr, headers.Text(), request.file,
                       request.file ? nullptr : (request.body ? request.body : &empty), answer, request.contentType,
                       info);
}

// Repeats SendOnce for two reasons: an access token the server rejects, and a server that is busy.
// The token is renewed at most once per call, so a server that keeps answering 401 cannot cause
// renewals without end. Busy waits are counted apart, up to kBusyRetries.
int LGoogleDriveStorage::Send(LCancelCheck& cancel, const Request& request, LStringA* answer, LHttpReplyInfo* info) {
  bool renewed = false;
  for (int busy = 0;;) {
    LStringA ignored;
    const int result = SendOnce(cancel, request, answer ? answer : &ignored, info);
    if (result != L_NET_FAILED) return result;
    if (info->status == 401 && request.withToken && !renewed) {
      renewed = true;
      Quiet quiet(cancel);
      // When the renewal fails, the result of the original request is returned, not that of the
      // renewal.
      if (GoogleRefreshAccessToken(quiet, kSection, ScopeOfLevel(0)) != L_NET_DONE) return result;
      LString token;
      GoogleGetAccessToken(kSection, &token);
      LUtf8Text utf8(token);
      // SendOnce writes the Authorization header anew from token_, so replacing it here is enough
      // for the next attempt.
      token_.Assign(utf8.Text());
      continue;
    }
    if (CloudIsBusy(info->status) && busy < kBusyRetries) {
      // A wait that does not run to its end is passed on as a cancellation.
      if (CloudBusyWait(cancel, *info, busy, kMaxRetryWaitSeconds) != L_NET_DONE) return L_NET_CANCELLED;
      busy++;
      continue;
    }
    return result;
  }
}

// Fetches one page of a Drive search. The query, the field list and the page token are encoded one
// by one, since they may hold characters that would otherwise end a parameter. An empty page token
// asks for the first page.
int LGoogleDriveStorage::QueryPage(LCancelCheck& cancel, const LStringA& query, const char* fields,
                                   const LStringA& pageToken, LStringA* answer) {
  LString wideQuery;
  LString wideFields;
  LString wideToken;
  wideQuery.AssignUtf8(query.Text());
  wideFields.AssignUtf8(fields);
  wideToken.AssignUtf8(pageToken.Text());
  LStringA q;
  LStringA f;
  LStringA t;
  CloudPercentEncode(wideQuery.Text(), false, &q);
  CloudPercentEncode(wideFields.Text(), false, &f);
  CloudPercentEncode(wideToken.Text(), false, &t);
  LStringA address;
  address.Format("/drive/v2/files?q=%s&fields=%s&maxResults=1000&supportsAllDrives=true&includeItemsFromAllDrives=true",
                 q.Text(), f.Text());
  if (t.length) address.AppendFormat("&pageToken=%s", t.Text());
  Request request;
  request.address = address.Text();
  LHttpReplyInfo info;
  return Send(cancel, request, answer, &info);
}

// Turns a folder path into a Drive id. Drive stores parent links instead of paths, so this first
// loads the whole folder table and then walks the path in memory, segment by segment. With create
// set, missing folders are made on the way. The id is empty after any failure, but folders already
// created stay.
int LGoogleDriveStorage::ResolveFolder(LCancelCheck& cancel, const wchar_t* path, bool create, LStringA* id) {
  id->Assign("");
  if (token_.length == 0) return L_NET_FAILED;
  // The root needs no request: Drive accepts the word "root" as its id.
  if (!path || !path[0] || wcscmp(path, L"/") == 0) {
    id->Assign("root");
    return L_NET_DONE;
  }
  // Every folder and shortcut of the user, on as many pages as it takes.
  FolderNode* table = nullptr;
  struct Owner {
    // A reference to table, not a copy, so the destructor sees whichever node is at the front when
    // the function ends. That frees the list on each of the early returns below.
    FolderNode*& head;
    ~Owner() {
      while (head) {
        FolderNode* next = head->next;
        delete head;
        head = next;
      }
    }
  } owner{table};
  const LStringA query("(mimeType='application/vnd.google-apps.folder' or "
                       "mimeType='application/vnd.google-apps.shortcut') and trashed=false");
  LStringA pageToken("");
  for (int pages = 0;; pages++) {
    // A bound on the paging, in case the server never stops handing out page tokens.
    if (pages >= 10000) return L_NET_FAILED;
    LStringA answer;
    LCloudBarKept kept(cancel);
    const int result =
        QueryPage(kept, query, "nextPageToken,items(id,title,parents(id,isRoot),mimeType,shortcutDetails)",
                  pageToken, &answer);
    if (result != L_NET_DONE) return result;
    LJsonValue root;
    if (!ParseCloudAnswer(answer.Text(), &root)) return L_NET_FAILED;
    const LJsonValue* items = root.FindMemberA("items");
    if (!items || items->type != L_JSON_ARRAY) return L_NET_FAILED;
    for (uint32_t i = 0; i < items->elements.count; i++) {
      const LJsonValue& item = items->elements[i];
      if (item.type != L_JSON_OBJECT || !IsFolderItem(item)) continue;
      const char* itemId = CloudMemberText(item, "id");
      // IsFolderItem has already made sure that the details are there.
      if (strcmp(CloudMemberText(item, "mimeType"), kShortcutType) == 0)
        itemId = CloudMemberText(*item.FindMemberA("shortcutDetails"), "targetId");
      if (!itemId[0]) continue;
      FolderNode* node = new (std::nothrow) FolderNode;
      if (!node) return L_NET_FAILED;
      node->next = table;
      table = node;
      PathTitle(CloudMemberText(item, "title"), &node->title);
      node->id.Assign(itemId);
      // Stays "root" when the item names no parent or its parent is flagged as the root. Drive
      // reports the root under its real id, which would never match the word "root" that the walk
      // starts from.
      node->parent.Assign("root");
      const LJsonValue* parents = item.FindMemberA("parents");
      if (parents && parents->type == L_JSON_ARRAY && parents->elements.count > 0 &&
          parents->elements[0].type == L_JSON_OBJECT) {
        const LJsonValue& first = parents->elements[0];
        const LJsonValue* isRoot = first.FindMemberA("isRoot");
        if (!(isRoot && isRoot->type == L_JSON_BOOLEAN && isRoot->value.boolean))
          node->parent.Assign(CloudMemberText(first, "id"));
      }
    }
    pageToken.Assign(CloudMemberText(root, "nextPageToken"));
    if (pageToken.length == 0) break;
  }
  cancel.BeginIndeterminate();
  LStringA current("root");
  int result = L_NET_DONE;
  // For "/a/b" current goes from "root" to the id of a, then to the id of b. Empty segments are
  // skipped, so "/a//b/" leads to the same folder.
  for (const wchar_t* segment = path[0] == L'/' ? path + 1 : path; *segment;) {
    const wchar_t* end = wcschr(segment, L'/');
    LString name;
    name.Assign(L"");
    for (const wchar_t* c = segment; c < (end ? end : segment + wcslen(segment)); c++) name.AppendChar(*c);
    segment = end ? end + 1 : segment + wcslen(segment);
    if (name.length == 0) continue;
    const FolderNode* found = nullptr;
    // Titles need not be unique in Drive. Nodes are put in at the front, so among equal names
    // under one parent the one listed last is taken.
    for (const FolderNode* n = table; n && !found; n = n->next)
      if (strcmp(n->parent.Text(), current.Text()) == 0 && wcscmp(n->title.Text(), name.Text()) == 0) found = n;
    if (found) {
      current.Assign(found->id.Text());
      continue;
    }
    if (!create) {
      // Leaves the loop instead of the function, so that EndIndeterminate below still matches
      // BeginIndeterminate.
      result = L_NET_FAILED;
      break;
    }
    LStringA json("{\"title\":");
    AppendJsonText(&json, name.Text());
    json.AppendFormat(",\"parents\":[{\"id\":\"%J\"}],\"mimeType\":\"%s\"}", current.Text(), kFolderType);
    Request request;
    request.method = "POST";
    request.address = "/drive/v2/files?supportsAllDrives=true";
    request.body = &json;
    request.contentType = "application/json";
    LStringA answer;
    LHttpReplyInfo info;
    LCloudBarKept kept(cancel);
    result = Send(kept, request, &answer, &info);
    if (result != L_NET_DONE) break;
    LJsonValue made;
    if (!ParseCloudAnswer(answer.Text(), &made) || !CloudMemberText(made, "id")[0]) {
      result = L_NET_FAILED;
      break;
    }
    // The table needs no entry for the new folder: the walk only goes down, and nothing in the
    // table has this parent, so the remaining segments are created too.
    current.Assign(CloudMemberText(made, "id"));
  }
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) return result;
  cancel.SetProgress(1);
  id->Assign(current.Text());
  return L_NET_DONE;
}

// Finds a file in two steps: the parent folder by ResolveFolder, then a search for the title
// inside it. No match gives L_NET_FAILED just like an error, and Delete and GetShareLink take that
// as the cue to look for a folder. Needs token_ to be set.
int LGoogleDriveStorage::FindFileId(LCancelCheck& cancel, const wchar_t* path, LStringA* id) {
  id->Assign("");
  if (token_.length == 0 || !path) return L_NET_FAILED;
  LString parent;
  LString name;
  SplitPath(path, &parent, &name);
  if (name.length == 0) return L_NET_FAILED;
  LStringA parentId;
  {
    LProgressRange part(cancel, 0, 0.45);
    const int result = ResolveFolder(part, parent.Text(), false, &parentId);
    if (result != L_NET_DONE) return result;
  }
  LString wideParent;
  wideParent.AssignUtf8(parentId.Text());
  LStringA quotedParent;
  LStringA quotedName;
  QuoteQueryText(wideParent.Text(), &quotedParent);
  QuoteQueryText(name.Text(), &quotedName);
  LStringA query;
  query.Format("%s in parents and title=%s and mimeType!='application/vnd.google-apps.folder' and trashed=false",
               quotedParent.Text(), quotedName.Text());
  LStringA answer;
  LProgressRange part(cancel, 0.45, 0.45);
  // One page is enough, because only the first hit is used.
  const int result = QueryPage(part, query, "items(id,headRevisionId)", LStringA(""), &answer);
  if (result != L_NET_DONE) return result;
  LJsonValue root;
  if (!ParseCloudAnswer(answer.Text(), &root)) return L_NET_FAILED;
  const LJsonValue* items = root.FindMemberA("items");
  if (!items || items->type != L_JSON_ARRAY || items->elements.count == 0 ||
      items->elements[0].type != L_JSON_OBJECT)
    return L_NET_FAILED;
  id->Assign(CloudMemberText(items->elements[0], "id"));
  return id->length ? L_NET_DONE : L_NET_FAILED;
}

// Sends the file in chunks to an open upload session and leaves the finished item's JSON in the
// answer. Status 308 means the service wants more, and its Range header decides where the next
// chunk starts. The file must not be empty, since the progress is divided by its size; Upload
// comes here only with files above the multipart limit.
int LGoogleDriveStorage::UploadSession(LCancelCheck& cancel, const char* sessionUrl, const wchar_t* localPath,
                                       uint64_t size, LStringA* answer) {
  uint64_t offset = 0;
  int busy = 0;
  int stalls = 0;
  while (true) {
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
    // The last chunk is whatever remains: with chunks of 1000, a file of 2500 bytes goes out as
    // 1000, 1000 and 500.
    const uint64_t length = size - offset < chunkBytes_ ? size - offset : chunkBytes_;
    LHttpFileRange range;
    range.path = localPath;
    range.offset = offset;
    range.length = length;
    LStringA headers;
    // The end of the range is inclusive, hence the minus one: the last of those three chunks is
    // "bytes 2000-2499/2500".
    headers.Format("Content-Range: bytes %llu-%llu/%llu", static_cast<unsigned long long>(offset),
                   static_cast<unsigned long long>(offset + length - 1), static_cast<unsigned long long>(size));
    Request request;
    request.method = "PUT";
    request.address = sessionUrl;
    request.absolute = true;
    // The session's address is its own credential.
    request.withToken = false;
    request.headers = headers.Text();
    request.file = &range;
    request.contentType = "application/octet-stream";
    LHttpReplyInfo info;
    int result;
    {
      // The chunks share the stretch from 0.2 to 0.9. For the second half of a 2000 byte file the
      // part starts at 0.55 and is 0.35 wide.
      LProgressRange part(cancel, 0.2 + 0.7 * double(offset) / double(size), 0.7 * double(length) / double(size));
      // Send would repeat the same chunk blindly. After a break the service may hold part of it,
      // so its position has to be asked for first.
      result = SendOnce(part, request, answer, &info);
    }
    if (result == L_NET_CANCELLED) return result;
    if (result == L_NET_DONE) return L_NET_DONE;
    if (info.status != 308) {
      // Status 0 means that no reply came, which is treated like a busy server; other statuses end
      // the upload.
      if (info.status != 0 && !CloudIsBusy(info.status)) return L_NET_FAILED;
      if (busy >= kBusyRetries) return L_NET_FAILED;
      if (CloudBusyWait(cancel, info, busy, kMaxRetryWaitSeconds) != L_NET_DONE) return L_NET_CANCELLED;
      // Never set back, so kBusyRetries limits the interruptions of the whole upload, not those of
      // one chunk.
      busy++;
      // Where the service stands: an empty request with "*" as its range.
      LStringA ask;
      ask.Format("Content-Range: bytes */%llu", static_cast<unsigned long long>(size));
      Request status;
      status.method = "PUT";
      status.address = sessionUrl;
      status.absolute = true;
      status.withToken = false;
      status.headers = ask.Text();
      result = SendOnce(cancel, status, answer, &info);
      // Success here means the service already had the complete file and only its reply was lost;
      // the answer now holds the item.
      if (result == L_NET_CANCELLED || result == L_NET_DONE) return result;
      if (info.status != 308) {
        if (info.status != 0 && !CloudIsBusy(info.status)) return L_NET_FAILED;
        // The position is still unknown, so the chunk is sent again from the same offset.
        continue;
      }
    }
    // 308: the bytes the service holds, "bytes=0-N"; none without a Range.
    uint64_t held = 0;
    unsigned long long last = 0;
    if (info.range.length) {
      // "bytes=0-999" means 1000 bytes are held. A position at or past the end of the file cannot
      // be right and ends the upload.
      if (sscanf(info.range.Text(), "bytes=0-%llu", &last) != 1 || last >= size) return L_NET_FAILED;
      held = uint64_t(last) + 1;
    }
    // The service may also hold less than was assumed; the offset then moves back and those bytes
    // are sent again.
    if (held <= offset) {
      // Nothing more was taken: a few of these end the upload.
      if (++stalls > kBusyRetries) return L_NET_FAILED;
    } else {
      stalls = 0;
    }
    offset = held;
    // All bytes are held, yet no finished item was returned. Going on would ask for a chunk of
    // length zero, whose range would end before it starts.
    if (offset >= size) return L_NET_FAILED;
    cancel.SetProgress(0.2 + 0.7 * double(offset) / double(size));
  }
}

// Resolves the target folder, creating it if needed, then sends the file in one request or through
// a resumable session, depending on its size. Either way the answer is the item's JSON, from which
// the web link is taken. A link buffer, if given, must hold 260 characters.
int LGoogleDriveStorage::Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t* link,
                                bool overwrite, const wchar_t*) {
  lastError_.Assign(L"");
  cancel.SetText(L"Uploading file to Google Drive", 0);
  cancel.SetProgress(0);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  // A missing file or a folder is refused before any request is made.
  if (!cloudPath || !GetFileAttributesExW(localPath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return L_NET_FAILED;
  if (cancel.IsCancelled()) return L_NET_CANCELLED;
  const uint64_t size = (uint64_t(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  {
    const int result = PrepareTokenWithin(cancel, 0.02);
    if (result != L_NET_DONE) return result;
  }
  LString parent;
  LString name;
  SplitPath(cloudPath, &parent, &name);
  if (name.length == 0) return L_NET_FAILED;
  LStringA parentId;
  {
    LProgressRange part(cancel, 0.02, 0.03);
    const int result = ResolveFolder(part, parent.Text(), true, &parentId);
    if (result != L_NET_DONE) return result;
  }
  LStringA fileId("");
  if (overwrite) {
    LProgressRange part(cancel, 0.05, 0.05);
    const int result = FindFileId(part, cloudPath, &fileId);
    if (result == L_NET_CANCELLED) return result;
    // Nothing to replace was found, so the empty id turns the upload into the creation of a new
    // file.
    if (result != L_NET_DONE) fileId.Assign("");
  }
  const char* type = MediaType(localPath);
  LStringA metadata("{\"title\":");
  AppendJsonText(&metadata, name.Text());
  metadata.AppendFormat(",\"parents\":[{\"id\":\"%J\"}],\"mimeType\":\"%s\"}", parentId.Text(), type);
  LStringA address;
  // PUT on an existing id replaces that file's content; POST creates a new item, even next to one
  // with the same title.
  const char* method = fileId.length ? "PUT" : "POST";
  LStringA target;
  if (fileId.length) {
    LString wideId;
    wideId.AssignUtf8(fileId.Text());
    LStringA encoded;
    CloudPercentEncode(wideId.Text(), false, &encoded);
    target.Format("/%s", encoded.Text());
  }
  cancel.SetText(L"Sending Request...", 1);
  LStringA answer;
  LHttpReplyInfo info;
  // The whole file is held in memory on this branch, so multipartBytes_ also bounds the memory an
  // upload takes.
  if (size <= multipartBytes_) {
    // One request: the metadata and the file as two parts, apart by a
    // boundary made for this upload, so that no file's bytes can end a part.
    char random[64];
    if (!MakeSignInState(random)) return L_NET_FAILED;
    LStringA boundary;
    boundary.Format("kestrova_%s", random);
    LStringA body;
    body.Format("--%s\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n%s\r\n--%s\r\nContent-Type: %s\r\n\r\n",
                boundary.Text(), metadata.Text(), boundary.Text(), type);
    LFile file;
    file.Attach(OpenFileForReadRetry(localPath, 3000));
    if (!file.IsOpen()) return L_NET_FAILED;
    const int head = body.length;
    // Room for the file and the closing boundary, so that the bytes can be read straight into the
    // buffer behind the part headers.
    if (!body.Reserve(head + int(size) + 256)) return L_NET_FAILED;
    DWORD read = 0;
    // An empty file skips the read. A short read means the file has shrunk since its size was
    // taken, and the upload fails instead of sending a part of it.
    if (size && (!ReadFile(file.Handle(), body.buffer + head, DWORD(size), &read, nullptr) || read != size))
      return L_NET_FAILED;
    // The length and the ending zero are set by hand, since ReadFile wrote past the string's own
    // bookkeeping and AppendFormat continues from that length.
    body.length = head + int(size);
    body.buffer[body.length] = 0;
    body.AppendFormat("\r\n--%s--", boundary.Text());
    address.Format("/upload/drive/v2/files%s?uploadType=multipart&supportsAllDrives=true", target.Text());
    LStringA contentType;
    contentType.Format("multipart/related; boundary=\"%s\"", boundary.Text());
    Request request;
    request.method = method;
    request.address = address.Text();
    request.body = &body;
    request.contentType = contentType.Text();
    LProgressRange part(cancel, 0.2, 0.7);
    const int result = Send(part, request, &answer, &info);
    if (result != L_NET_DONE) return result;
  } else {
    // A resumable session: the metadata first, then the file in chunks.
    address.Format("/upload/drive/v2/files%s?uploadType=resumable&supportsAllDrives=true", target.Text());
    LStringA headers;
    // Announces type and size up front; the session's address then comes back in the reply's
    // Location header.
    headers.Format("X-Upload-Content-Type: %s\r\nX-Upload-Content-Length: %llu", type,
                   static_cast<unsigned long long>(size));
    Request request;
    request.method = method;
    request.address = address.Text();
    request.headers = headers.Text();
    request.body = &metadata;
    request.contentType = "application/json; charset=UTF-8";
    LStringA started;
    {
      LProgressRange part(cancel, 0.1, 0.1);
      const int result = Send(part, request, &started, &info);
      if (result != L_NET_DONE) return result;
    }
    LStringA base;
    // Checked before the first chunk, so no file content goes to an address outside the API
    // server.
    if (!CloudServerBase(L"GoogleApiHost", kDefaultApi, &base) || !CloudUrlOnServer(info.location.Text(), base.Text()))
      return L_NET_FAILED;
    const LStringA session(info.location.Text());
    const int result = UploadSession(cancel, session.Text(), localPath, size, &answer);
    if (result != L_NET_DONE) {
      // The session is given up; the file that was there stays as it was.
      LNeverCancel never;
      Request cancelSession;
      cancelSession.method = "DELETE";
      cancelSession.address = session.Text();
      cancelSession.absolute = true;
      cancelSession.withToken = false;
      LHttpReplyInfo ignored;
      // Sent under LNeverCancel, because the upload may have ended through a cancel and the
      // session should still be closed. Its result is ignored and the upload's own is returned.
      SendOnce(never, cancelSession, nullptr, &ignored);
      return result;
    }
  }
  LJsonValue item;
  if (!ParseCloudAnswer(answer.Text(), &item)) return L_NET_FAILED;
  const char* web = CloudMemberText(item, "alternateLink");
  // A reply without a web link counts as a failed upload, even if the caller wants no link.
  if (!web[0]) return L_NET_FAILED;
  if (link) {
    LString wide;
    wide.AssignUtf8(web);
    wcsncpy(link, wide.Text(), 259);
    link[259] = 0;
  }
  cancel.SetProgress(1);
  return L_NET_DONE;
}

// Looks up the id, then fetches the content straight into the local file. The parts of the bar are
// 0.02 for the token, 0.13 for the lookup and 0.85 for the transfer.
int LGoogleDriveStorage::Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t,
                                  const wchar_t*) {
  cancel.SetText(L"Downloading file from Google Drive", 0);
  cancel.SetText(L"Downloading File...", 1);
  int result = PrepareTokenWithin(cancel, 0.02);
  if (result != L_NET_DONE) return result;
  LStringA id;
  {
    LProgressRange part(cancel, 0.02, 0.13);
    result = FindFileId(part, cloudPath, &id);
  }
  if (result != L_NET_DONE) return result;
  LString wideId;
  wideId.AssignUtf8(id.Text());
  LStringA encoded;
  CloudPercentEncode(wideId.Text(), false, &encoded);
  LStringA address;
  // alt=media asks for the file's content; without it Drive would return the metadata.
  address.Format("/drive/v2/files/%s?alt=media&supportsAllDrives=true", encoded.Text());
  Request request;
  request.address = address.Text();
  request.downloadPath = localPath;
  LHttpReplyInfo info;
  LProgressRange part(cancel, 0.15, 0.85);
  return Send(part, request, nullptr, &info);
}

// Moves the item to the trash, from where the user can restore it. The root is refused, as is an
// empty path.
int LGoogleDriveStorage::Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t) {
  cancel.SetText(L"Moving Google Drive file to trash", 0);
  if (!cloudPath || !cloudPath[0] || wcscmp(cloudPath, L"/") == 0) return L_NET_FAILED;
  int result = PrepareToken(cancel);
  if (result != L_NET_DONE) return result;
  LStringA id;
  {
    LProgressRange part(cancel, 0.02, 0.48);
    result = FindFileId(part, cloudPath, &id);
    // Only when no file is found is the path tried as a folder, so a file wins over a folder of
    // the same name.
    if (result == L_NET_FAILED) result = ResolveFolder(part, cloudPath, false, &id);
  }
  if (result != L_NET_DONE) return result;
  LString wideId;
  wideId.AssignUtf8(id.Text());
  LStringA encoded;
  CloudPercentEncode(wideId.Text(), false, &encoded);
  LStringA address;
  address.Format("/drive/v2/files/%s/trash?supportsAllDrives=true", encoded.Text());
  Request request;
  request.method = "POST";
  request.address = address.Text();
  request.contentType = "application/x-www-form-urlencoded";
  LHttpReplyInfo info;
  LProgressRange part(cancel, 0.5, 0.5);
  return Send(part, request, nullptr, &info);
}

// The result is the whole answer: the id is dropped, and L_NET_DONE means the file exists.
int LGoogleDriveStorage::FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) {
  cancel.SetText(L"Looking for file on Google Drive", 0);
  const int result = PrepareTokenWithin(cancel, 0.02);
  if (result != L_NET_DONE) return result;
  LStringA id;
  LProgressRange part(cancel, 0.02, 0.98);
  return FindFileId(part, cloudPath, &id);
}

// Like FindFile, but for folders, and without creating any.
int LGoogleDriveStorage::FindFolder(LCancelCheck& cancel, const wchar_t* cloudPath) {
  cancel.SetText(L"Looking for folder in Google Drive", 0);
  const int result = PrepareTokenWithin(cancel, 0.2);
  if (result != L_NET_DONE) return result;
  LStringA id;
  LProgressRange part(cancel, 0.2, 0.8);
  return ResolveFolder(part, cloudPath, false, &id);
}

// A folder that already exists counts as success, and missing folders above it are created as
// well.
int LGoogleDriveStorage::CreateFolder(LCancelCheck& cancel, const wchar_t* folderPath) {
  cancel.SetText(L"Creating folder", 0);
  const int result = PrepareTokenWithin(cancel, 0.5);
  if (result != L_NET_DONE) return result;
  LStringA id;
  LProgressRange part(cancel, 0.5, 0.5);
  return ResolveFolder(part, folderPath, true, &id);
}

// Deletes the list passed in, so *entries must be initialised before the call. The new entries are
// gathered in a local list and handed over only when all pages have been read; the caller then
// owns them.
int LGoogleDriveStorage::ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) {
  DeleteNodeList(*entries);
  // Paths must be absolute, because the entries' own paths are built by appending to this one.
  if (!folderPath || folderPath[0] != L'/') return L_NET_FAILED;
  int result = PrepareTokenWithin(cancel, 0.2);
  if (result != L_NET_DONE) return result;
  LStringA folderId;
  {
    LProgressRange part(cancel, 0.2, 0.1);
    result = ResolveFolder(part, folderPath, false, &folderId);
  }
  if (result != L_NET_DONE) return result;
  LString wideId;
  wideId.AssignUtf8(folderId.Text());
  LStringA quoted;
  QuoteQueryText(wideId.Text(), &quoted);
  LStringA query;
  query.Format("%s in parents and trashed=false", quoted.Text());
  LCloudEntry* list = nullptr;
  LStringA pageToken("");
  cancel.BeginIndeterminate();
  for (int pages = 0;; pages++) {
    if (pages >= 10000) {
      result = L_NET_FAILED;
      break;
    }
    LStringA answer;
    LCloudBarKept kept(cancel);
    result = QueryPage(kept, query, "nextPageToken,items(id,mimeType,title,fileSize,shortcutDetails)", pageToken,
                       &answer);
    if (result != L_NET_DONE) break;
    LStringA next;
    // The same list goes in for each page, so the order holds over the whole folder and not just
    // within a page.
    if (ReadFilesPage(answer.Text(), folderPath, &list, &next) != 0) {
      result = L_NET_FAILED;
      break;
    }
    if (next.length == 0) break;
    // A token that repeats itself would bring the same page again, with its entries listed twice.
    if (strcmp(next.Text(), pageToken.Text()) == 0) {
      result = L_NET_FAILED;
      break;
    }
    pageToken.Assign(next.Text());
  }
  cancel.EndIndeterminate();
  if (result != L_NET_DONE) {
    // Drops the entries of the pages that did arrive, so a partial listing is never returned.
    DeleteNodeList(list);
    return result;
  }
  cancel.SetProgress(1);
  *entries = list;
  return L_NET_DONE;
}

// Changes the item's sharing as well as reading its link: anyone who has the link can read the
// item afterwards. The buffer must hold 260 characters and is emptied first, so it stays empty
// after a failure.
int LGoogleDriveStorage::GetShareLink(LCancelCheck& cancel, const wchar_t* cloudPath, wchar_t* link) {
  cancel.SetText(L"Get sharing link of file on Google drive", 0);
  if (link) link[0] = 0;
  if (!link || !cloudPath || wcscmp(cloudPath, L"/") == 0) return L_NET_FAILED;
  int result = PrepareToken(cancel);
  if (result != L_NET_DONE) return result;
  LStringA id;
  result = FindFileId(cancel, cloudPath, &id);
  // A path that names no file may still be a folder, which can be shared in the same way.
  if (result == L_NET_FAILED) result = ResolveFolder(cancel, cloudPath, false, &id);
  if (result != L_NET_DONE) return result;
  LString wideId;
  wideId.AssignUtf8(id.Text());
  LStringA encoded;
  CloudPercentEncode(wideId.Text(), false, &encoded);
  LStringA address;
  address.Format("/drive/v2/files/%s/permissions?supportsAllDrives=true", encoded.Text());
  const LStringA json("{\"role\":\"reader\",\"type\":\"anyone\",\"value\":\"\"}");
  Request request;
  request.method = "POST";
  request.address = address.Text();
  request.body = &json;
  request.contentType = "application/json";
  LStringA answer;
  LHttpReplyInfo info;
  result = Send(cancel, request, &answer, &info);
  if (result != L_NET_DONE) return result;
  // The first request's address points into the text replaced here, so that request must not be
  // sent again after this.
  address.Format("/drive/v2/files/%s?supportsAllDrives=true", encoded.Text());
  Request get;
  get.address = address.Text();
  result = Send(cancel, get, &answer, &info);
  if (result != L_NET_DONE) return result;
  LJsonValue item;
  // An answer that cannot be parsed is handled like one without a link. The permission granted
  // above remains in either case.
  const char* web = ParseCloudAnswer(answer.Text(), &item) ? CloudMemberText(item, "alternateLink") : "";
  if (!web[0]) return L_NET_FAILED;
  LString wide;
  wide.AssignUtf8(web);
  wcsncpy(link, wide.Text(), 259);
  link[259] = 0;
  return L_NET_DONE;
}

// The one interface through which the program talks to a cloud drive.
//
// A provider is made for one task (save a project, open one, upload a
// video) and destroyed after it; it keeps no connection between calls and
// all that lasts (the sign-in tokens) lives in the settings store. Every
// operation runs on the caller's thread, reports through the LCancelCheck it
// is given and answers 0 done, 1 cancelled, 2 failed or not supported.
//
// Cloud paths are "/"-separated and absolute; "/" alone is the root.
// Callers that build them from Windows paths replace "\" by "/" first.
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

// Provider codes.
enum : int32_t {
  L_CLOUD_DROPBOX = 1,
  L_CLOUD_GOOGLE_DRIVE = 3,
  L_CLOUD_ONEDRIVE = 4,
};

// Link states of CheckLink.
enum : int32_t {
  L_CLOUD_LINKED = 0,
  L_CLOUD_CHECK_FAILED = 1,    // network or server trouble: do not sign in again
  L_CLOUD_NOT_AUTHORIZED = 2,  // no token, or one the service refuses: sign in
};

// One item of a folder listing; a heap node of a singly linked list freed
// with DeleteNodeList (gen/LList.h).
struct LCloudEntry {
  LCloudEntry* next = nullptr;
  wchar_t name[260] = {};   // the item's own name
  wchar_t path[260] = {};   // its full path in the provider's form
  uint8_t isFolder = 0;
  uint32_t size = 0;        // bytes (low 32 bits); 0 for folders
  wchar_t extra[260] = {};  // provider data: a file id, a shared-folder id
  int32_t serial;           // unique for the process's lifetime

  // Takes the next serial of the process-wide counter.
  LCloudEntry();
};

// One member of a shared folder.
enum : int32_t {
  L_CLOUD_ACCESS_OWNER = 0,  // owner or another kind
  L_CLOUD_ACCESS_EDIT = 1,
  L_CLOUD_ACCESS_VIEW = 2,
};
struct LCloudMember {
  LCloudMember* next = nullptr;
  wchar_t email[260] = {};
  int32_t access = L_CLOUD_ACCESS_OWNER;
};
// Links the member in after the members whose access is not greater than
// its own, so that a list stays sorted by access and keeps arrival order
// within one access.
void InsertCloudMember(LCloudMember* member, LCloudMember*& head);

class LCloudStorage {
 public:
  LCloudStorage(const LCloudStorage&) = delete;
  LCloudStorage& operator=(const LCloudStorage&) = delete;
  virtual ~LCloudStorage() = default;

  int32_t Kind() const { return kind_; }
  // The service's own words for the last failed upload; empty when none.
  const LString& LastError() const { return lastError_; }

  // Sets *linkState to L_CLOUD_LINKED first, then to what the check found.
  // The access level picks a scope where the service has several; every
  // caller passes 0.
  virtual int CheckLink(LCancelCheck& cancel, int32_t* linkState, int32_t accessLevel) = 0;
  // Signs in through the browser: 0 linked, 1 the user cancelled or
  // refused, 2 failed (the reason already shown through ReportError).
  virtual int Authorize(LCancelCheck& cancel, int32_t accessLevel) = 0;
  // Forgets the stored credentials; the next CheckLink says not authorised.
  virtual void SignOut() = 0;
  // Copies the local file to the cloud path. Without `overwrite` an existing
  // file is not replaced (2); a revision replaces only that revision. The
  // file's web address goes to link (260 units) where the service gives one.
  virtual int Upload(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, wchar_t* link,
                     bool overwrite, const wchar_t* revision) = 0;
  // Writes the cloud file to the local path; 0 only when the whole body was
  // stored.
  virtual int Download(LCancelCheck& cancel, const wchar_t* cloudPath, const wchar_t* localPath, int32_t reserved,
                       const wchar_t* revision) = 0;
  virtual int Delete(LCancelCheck& cancel, const wchar_t* cloudPath, int32_t reserved) = 0;
  // 0 when an item exists at the path, 2 otherwise.
  virtual int FindFile(LCancelCheck& cancel, const wchar_t* cloudPath) = 0;
  virtual int FindFolder(LCancelCheck& cancel, const wchar_t* cloudPath);
  // The base empties the link and answers 2.
  virtual int GetShareLink(LCancelCheck& cancel, const wchar_t* cloudPath, wchar_t* link);
  virtual bool ReservedQuery();
  virtual int ListFolderByProperty(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries,
                                   const wchar_t* key, const wchar_t* value);
  // The folder's direct children into the caller's empty list.
  virtual int ListFolder(LCancelCheck& cancel, const wchar_t* folderPath, LCloudEntry** entries) = 0;
  virtual int ListSharedByProperty(LCancelCheck& cancel, LCloudEntry** entries, const wchar_t* key,
                                   const wchar_t* value);
  virtual int ListShared(LCancelCheck& cancel, LCloudEntry** entries);
  virtual int CopyFile(LCancelCheck& cancel, const wchar_t* fromPath, const wchar_t* toPath);
  virtual int MoveFile(LCancelCheck& cancel, const wchar_t* fromPath, const wchar_t* toPath);
  virtual int MoveFolder(LCancelCheck& cancel, const wchar_t* fromPath, const wchar_t* toPath);
  virtual int CreateFolder(LCancelCheck& cancel, const wchar_t* folderPath);
  virtual int ShareFolder(LCancelCheck& cancel, const wchar_t* folderPath, const wchar_t* email,
                          const wchar_t* message, bool readOnly);
  virtual int UnshareFolder(LCancelCheck& cancel, const wchar_t* folderPath, const wchar_t* email);
  virtual int AddSharedFolder(LCancelCheck& cancel, const LCloudEntry& entry, const wchar_t* destinationPath);
  virtual int ListFolderMembers(LCancelCheck& cancel, const wchar_t* folderPath, LCloudMember** members);
  virtual int SetEntryProperty(LCancelCheck& cancel, const LCloudEntry& entry, const wchar_t* key,
                               const wchar_t* value);
  virtual int SetFileProperty(LCancelCheck& cancel, const wchar_t* filePath, const wchar_t* key,
                              const wchar_t* value);
  virtual int SetFolderProperty(LCancelCheck& cancel, const wchar_t* folderPath, const wchar_t* key,
                                const wchar_t* value);
  virtual int AddShortcutToEntry(LCancelCheck& cancel, const LCloudEntry& entry, const wchar_t* destinationFolder);
  virtual int AddShortcutToFile(LCancelCheck& cancel, const wchar_t* filePath, const wchar_t* destinationFolder);
  virtual int AddShortcutToFolder(LCancelCheck& cancel, const wchar_t* folderPath,
                                  const wchar_t* destinationFolder);

 protected:
  explicit LCloudStorage(int32_t kind) : kind_(kind) {}

  LString lastError_;

 private:
  int32_t kind_;
};

// A new provider of a kind (L_CLOUD_DROPBOX, L_CLOUD_GOOGLE_DRIVE,
// L_CLOUD_ONEDRIVE) for one task; the caller deletes it. Null for another
// kind or without memory.
LCloudStorage* NewCloudStorage(int32_t kind);

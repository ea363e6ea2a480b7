/*
 * Looks up shell folders and manages a product folder inside a maker folder, once under the user's
 * application data and once under the common application data. The lookups fill a buffer of the
 * caller and leave it empty on failure. The common tree is made level by level, and a level
 * created here gets an access list that lets ordinary users add files; the user's tree keeps the
 * rights it inherits. The two trees report success differently, so the results of their functions
 * can't be read alike.
 */
#include "gen/LPath.h"

#include "LPathInternal.h"

#include <shlobj.h>

#include "gen/LFile.h"

#include <initializer_list>

using lpath_detail::JoinChild;

// ---------------------------------------------------------------------------
// Application-data folders

namespace {

// destination must hold MAX_PATH units, as SHGetFolderPathW demands. Clearing it again after a
// failure keeps leftovers from passing for a path.
bool GetShellFolder(int csidl, wchar_t* destination) {
  destination[0] = 0;
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, destination))) destination[0] = 0;
  return destination[0] != 0;
}

// The second lookup clears the buffer first, so nothing of the failed one remains in the result.
bool GetShellFolderOrDocuments(int csidl, wchar_t* destination) {
  return GetShellFolder(csidl, destination) || GetShellFolder(CSIDL_PERSONAL, destination);
}

// Creates folder\name when missing and gives it the shared access.
bool EnsureSharedLevel(wchar_t* path, const wchar_t* folder, const wchar_t* name) {
  if (!JoinChild(path, folder, name)) return false;
  // Access is set only on a folder created by this call; one that was there before keeps its own
  // list. The final check turns down a plain file of that name and accepts a folder that another
  // process made in the meantime.
  if (!PathExists(path) && CreateDirectoryW(path, nullptr)) SetSharedFolderAccess(path);
  return IsFolder(path);
}

}  // namespace

bool GetAppDataPath(wchar_t* destination) { return GetShellFolder(CSIDL_APPDATA, destination); }
bool GetVideosFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYVIDEO, destination); }
bool GetMusicFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYMUSIC, destination); }
bool GetPicturesFolder(wchar_t* destination) { return GetShellFolderOrDocuments(CSIDL_MYPICTURES, destination); }
bool GetCommonProgramsFolder(wchar_t* destination) { return GetShellFolder(CSIDL_COMMON_PROGRAMS, destination); }
bool GetProgramsFolder(wchar_t* destination) { return GetShellFolder(CSIDL_PROGRAMS, destination); }

// True means that this call created the product folder. If it exists already, the result is false
// but destination still holds the path, so an empty destination is the sign of failure.
bool GetAppDataFolder(wchar_t* destination) {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS];
  if (!GetAppDataPath(base) || !JoinChild(maker, base, L_MAKER_FOLDER) ||
      !JoinChild(destination, maker, L_PRODUCT_FOLDER)) {
    destination[0] = 0;
    return false;
  }
  // CreateDirectoryW makes a single level, so the maker folder has to come first. Its result is
  // ignored because the folder usually exists.
  CreateDirectoryW(maker, nullptr);
  return CreateDirectoryW(destination, nullptr) != 0;
}

bool CreateAppDataSubfolder(const wchar_t* name, wchar_t* destination) {
  wchar_t product[L_PATH_UNITS];
  // The result is dropped on purpose: it is false for an existing folder too. The path tells
  // whether the lookup worked.
  GetAppDataFolder(product);
  if (!product[0] || !name || !*name || !JoinChild(destination, product, name)) {
    destination[0] = 0;
    return false;
  }
  return CreateDirectoryW(destination, nullptr) != 0;
}

// Here true means that both levels exist, whether or not this call made them. The maker level must
// be ensured before the product level can be created in it.
bool GetCommonAppDataFolder(wchar_t* destination) {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS];
  if (!GetShellFolder(CSIDL_COMMON_APPDATA, base) || !EnsureSharedLevel(maker, base, L_MAKER_FOLDER) ||
      !EnsureSharedLevel(destination, maker, L_PRODUCT_FOLDER)) {
    destination[0] = 0;
    return false;
  }
  return true;
}

bool GetCommonAppDataPath(wchar_t* destination, const wchar_t* name) {
  wchar_t product[L_PATH_UNITS];
  // The name is checked first, so a null or empty one creates no folders at all.
  if (!name || !*name || !GetCommonAppDataFolder(product) || !EnsureSharedLevel(destination, product, name)) {
    destination[0] = 0;
    return false;
  }
  return true;
}

// The list is built inside the caller's buffer and the returned pointer is that buffer, so it
// lives only as long as the buffer does. Null comes back if a step fails, for instance when size
// is too small for the five entries.
PACL BuildSharedFolderAcl(void* buffer, DWORD size) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY creatorAuthority = SECURITY_CREATOR_SID_AUTHORITY;
  PSID system = nullptr, admins = nullptr, users = nullptr, creator = nullptr;
  bool ok = buffer &&
            AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system) &&
            AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                     0, 0, &admins) &&
            AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0,
                                     0, 0, &users) &&
            AllocateAndInitializeSid(&creatorAuthority, 1, SECURITY_CREATOR_OWNER_RID, 0, 0, 0, 0, 0, 0, 0, &creator);
  PACL acl = static_cast<PACL>(buffer);
  constexpr DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  // Users read everything and may add files and folders to the folders (not
  // inherited by files, so nobody's files become writable for others); the
  // creator of a file or folder gets full control of it.
  ok = ok && InitializeAcl(acl, size, ACL_REVISION) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, system) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, admins) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, users) &&
       AddAccessAllowedAceEx(acl, ACL_REVISION, inherit | INHERIT_ONLY_ACE, GENERIC_ALL, creator);
  // Each entry holds its own copy of the SID, so they can be freed here. Those that the
  // short-circuited chain never reached are still null and are skipped.
  for (PSID sid : {system, admins, users, creator})
    if (sid) FreeSid(sid);
  return ok ? acl : nullptr;
}

bool SetSharedFolderAccess(const wchar_t* path) {
  // The descriptor only points to this stack buffer. That is enough, since the system stores its
  // own copy during SetFileSecurityW. The alignment is needed because an ACL is laid over the
  // bytes.
  alignas(8) uint8_t buffer[L_SHARED_ACL_BYTES];
  PACL acl = BuildSharedFolderAcl(buffer, sizeof buffer);
  SECURITY_DESCRIPTOR descriptor;
  return acl && path && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
         SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &descriptor);
}

bool DeleteCommonAppDataFolder() {
  wchar_t base[L_PATH_UNITS], maker[L_PATH_UNITS], product[L_PATH_UNITS];
  // The paths are joined by hand, since GetCommonAppDataFolder would create the very folders that
  // are to be deleted.
  if (!GetShellFolder(CSIDL_COMMON_APPDATA, base) || !JoinChild(maker, base, L_MAKER_FOLDER) ||
      !JoinChild(product, maker, L_PRODUCT_FOLDER))
    return false;
  const bool removed = DeleteFolderTreeRetry(product, L_RETRY_MOVE_MS);
  // RemoveDirectoryW removes only an empty folder, so the maker folder stays while anything else
  // is in it. That doesn't count as a failure.
  RemoveDirectoryW(maker);
  return removed;
}

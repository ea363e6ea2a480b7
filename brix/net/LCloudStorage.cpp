// The cloud storage interface: the entry serials, member order and the
// operations a provider need not offer.
#include "net/LCloudStorage.h"

namespace {

// Incremented on the user-interface thread only, like every listing.
int32_t g_nextEntrySerial = 1;

}  // namespace

// Each constructed entry takes the next serial, so two entries with the same name and path can
// still be told apart. The counter has no lock, which is why entries must be created on one
// thread.
LCloudEntry::LCloudEntry() : serial(g_nextEntrySerial++) {}

// Keeps the list in ascending order of access. A member goes behind those of equal access, so
// equals stay in the order they were inserted: adding 2 to 1, 2, 3 puts it just before 3.
void InsertCloudMember(LCloudMember* member, LCloudMember*& head) {
  LCloudMember** link = &head;
  while (*link && (*link)->access <= member->access) link = &(*link)->next;
  // The new member must point at the rest of the list before the link is turned to it, or that
  // rest would be lost.
  member->next = *link;
  *link = member;
}

// What a provider does not offer answers 2 without a request.
int LCloudStorage::FindFolder(LCancelCheck&, const wchar_t*) { return 2; }

// Empties the caller's buffer, when there is one, so that no old link is taken for an answer.
int LCloudStorage::GetShareLink(LCancelCheck&, const wchar_t*, wchar_t* link) {
  if (link) link[0] = 0;
  return 2;
}

bool LCloudStorage::ReservedQuery() { return false; }

// The entry list is left untouched here, so the caller must go by the result.
int LCloudStorage::ListFolderByProperty(LCancelCheck&, const wchar_t*, LCloudEntry**, const wchar_t*,
                                        const wchar_t*) {
  return 2;
}

int LCloudStorage::ListSharedByProperty(LCancelCheck&, LCloudEntry**, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::ListShared(LCancelCheck&, LCloudEntry**) { return 2; }
int LCloudStorage::CopyFile(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::MoveFile(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::MoveFolder(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::CreateFolder(LCancelCheck&, const wchar_t*) { return 2; }
int LCloudStorage::ShareFolder(LCancelCheck&, const wchar_t*, const wchar_t*, const wchar_t*, bool) { return 2; }
int LCloudStorage::UnshareFolder(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::AddSharedFolder(LCancelCheck&, const LCloudEntry&, const wchar_t*) { return 2; }
int LCloudStorage::ListFolderMembers(LCancelCheck&, const wchar_t*, LCloudMember**) { return 2; }
int LCloudStorage::SetEntryProperty(LCancelCheck&, const LCloudEntry&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::SetFileProperty(LCancelCheck&, const wchar_t*, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::SetFolderProperty(LCancelCheck&, const wchar_t*, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::AddShortcutToEntry(LCancelCheck&, const LCloudEntry&, const wchar_t*) { return 2; }
int LCloudStorage::AddShortcutToFile(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }
int LCloudStorage::AddShortcutToFolder(LCancelCheck&, const wchar_t*, const wchar_t*) { return 2; }

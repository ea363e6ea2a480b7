// Extended MAPI: a Unicode message put straight into the default store's
// Outbox and submitted, for texts the system code page cannot carry. The
// functions come from the MAPI library at run time; nothing is linked.
#include <windows.h>
#include <mapiutil.h>
#include <mapix.h>

#include <cstring>

#include "gen/LCsvFieldReader.h"
#include "gen/LFile.h"
#include "gen/LString.h"
#include "net/LMailSender.h"

namespace {

// PROP_TAG puts the id in the upper 16 bits and the type in the lower, so this tag is 0x59090003.
constexpr ULONG kMsgEditorFormat = PROP_TAG(PT_LONG, 0x5909);
constexpr ULONG kInternetCodePage = PROP_TAG(PT_LONG, 0x3FDE);
// PSETID_Common {00062008-0000-0000-C000-000000000046}.
GUID kCommonPropertySet = {0x00062008, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using InitializeFn = HRESULT(STDMETHODCALLTYPE*)(LPVOID);
using UninitializeFn = void(STDMETHODCALLTYPE*)();
using LogonExFn = HRESULT(STDMETHODCALLTYPE*)(ULONG_PTR, LPWSTR, LPWSTR, ULONG, LPMAPISESSION*);
using FreeBufferFn = ULONG(STDMETHODCALLTYPE*)(LPVOID);
using AllocateBufferFn = SCODE(STDMETHODCALLTYPE*)(ULONG, LPVOID*);
using FreeRowsFn = void(STDMETHODCALLTYPE*)(LPSRowSet);

// The entry points taken from the MAPI library. They may be called only after Load has returned
// true. The module handle is not kept or released here, so the library stays loaded and the
// pointers stay valid.
struct LMapiFunctions {
  InitializeFn initialize = nullptr;
  UninitializeFn uninitialize = nullptr;
  LogonExFn logonEx = nullptr;
  FreeBufferFn freeBuffer = nullptr;
  AllocateBufferFn allocateBuffer = nullptr;
  FreeRowsFn freeRows = nullptr;

  // A null module gives false, so the result of LoadLibraryW can be passed straight in. One
  // missing function fails the whole load, which spares later code a test before each call.
  bool Load(HMODULE module) {
    if (!module) return false;
    initialize = reinterpret_cast<InitializeFn>(reinterpret_cast<void*>(GetProcAddress(module, "MAPIInitialize")));
    uninitialize = reinterpret_cast<UninitializeFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "MAPIUninitialize")));
    logonEx = reinterpret_cast<LogonExFn>(reinterpret_cast<void*>(GetProcAddress(module, "MAPILogonEx")));
    freeBuffer = reinterpret_cast<FreeBufferFn>(reinterpret_cast<void*>(GetProcAddress(module, "MAPIFreeBuffer")));
    allocateBuffer = reinterpret_cast<AllocateBufferFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "MAPIAllocateBuffer")));
    // The library may export this function under its decorated stdcall name, where @4 counts the
    // argument bytes, or under the plain one; both are tried.
    freeRows = reinterpret_cast<FreeRowsFn>(reinterpret_cast<void*>(GetProcAddress(module, "FreeProws@4")));
    if (!freeRows)
      freeRows = reinterpret_cast<FreeRowsFn>(reinterpret_cast<void*>(GetProcAddress(module, "FreeProws")));
    return initialize && uninitialize && logonEx && freeBuffer && allocateBuffer && freeRows;
  }
};

// Accepts null and leaves the pointer null, so cleanup can run over objects that were never
// obtained.
template <class T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// One binary property of an object, in a buffer the caller frees with
// MAPIFreeBuffer.
LPSPropValue GetOneProp(IMAPIProp* object, ULONG tag) {
  SizedSPropTagArray(1, tags) = {1, {tag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  if (object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values) != S_OK || count != 1 ||
      PROP_TYPE(values[0].ulPropTag) == PT_ERROR)
    return values ? values : nullptr;
  return values;
}

// Compares the whole tag, type included. A missing property comes back with the same id but type
// PT_ERROR, and so does not match.
bool HasProp(LPSPropValue value, ULONG tag) { return value && value[0].ulPropTag == tag; }

// Each address becomes a one-off SMTP entry, is resolved and then added to the message as a To
// recipient. The first failure ends the work with false; recipients added before it stay on the
// message, which the caller then does not submit. An empty list adds nothing and gives true.
bool AddRecipients(const LMapiFunctions& mapi, IMessage* message, IAddrBook* book, const wchar_t* recipients) {
  // Commas separate; an item in double quotes may hold commas.
  for (LCsvFieldReader reader(recipients ? recipients : L""); !reader.end; reader.Next()) {
    if (!reader.field.length) continue;
    // Points into the reader's field, so its uses must end before the reader moves on.
    wchar_t* address = reader.field.buffer;
    ULONG entrySize = 0;
    LPENTRYID entry = nullptr;
    if (book->CreateOneOff(reinterpret_cast<LPTSTR>(address), reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(L"SMTP")),
                           reinterpret_cast<LPTSTR>(address), MAPI_UNICODE, &entrySize, &entry) != S_OK)
      return false;
    LPADRLIST list = nullptr;
    if (mapi.allocateBuffer(CbNewADRLIST(1), reinterpret_cast<LPVOID*>(&list)) != S_OK) {
      mapi.freeBuffer(entry);
      return false;
    }
    list->cEntries = 1;
    list->aEntries[0].ulReserved1 = 0;
    list->aEntries[0].cValues = 5;
    // The property array is a separate allocation and not part of the list's block, as MAPI
    // requires: ResolveName may replace the array of an entry by a new one.
    if (mapi.allocateBuffer(5 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&list->aEntries[0].rgPropVals)) != S_OK) {
      mapi.freeBuffer(list);
      mapi.freeBuffer(entry);
      return false;
    }
    SPropValue* values = list->aEntries[0].rgPropVals;
    // MAPIAllocateBuffer does not clear its memory, so the unset members are zeroed here.
    memset(values, 0, 5 * sizeof(SPropValue));
    values[0].ulPropTag = PR_DISPLAY_NAME_W;
    values[0].Value.lpszW = address;
    values[1].ulPropTag = PR_RECIPIENT_TYPE;
    values[1].Value.l = MAPI_TO;
    values[2].ulPropTag = PR_ADDRTYPE_W;
    values[2].Value.lpszW = const_cast<wchar_t*>(L"SMTP");
    values[3].ulPropTag = PR_EMAIL_ADDRESS_W;
    values[3].Value.lpszW = address;
    values[4].ulPropTag = PR_ENTRYID;
    values[4].Value.bin.cb = entrySize;
    // Only borrowed: entry has to live until ModifyRecipients has returned and is freed after
    // that.
    values[4].Value.bin.lpb = reinterpret_cast<LPBYTE>(entry);
    // Without MAPI_DIALOG the user is not asked about a doubtful name; the call fails instead.
    bool ok = book->ResolveName(0, MAPI_UNICODE, nullptr, list) == S_OK &&
              message->ModifyRecipients(MODRECIP_ADD, list) == S_OK;
    // Frees the array the entry holds now, which need not be the one allocated above. It goes
    // before the list, since the pointer is stored in the list.
    for (ULONG i = 0; i < list->cEntries; ++i)
      if (list->aEntries[i].rgPropVals) mapi.freeBuffer(list->aEntries[i].rgPropVals);
    mapi.freeBuffer(list);
    mapi.freeBuffer(entry);
    if (!ok) return false;
  }
  return true;
}

// Stores a file in the message by value under two names, the long one from the path and the short
// 8.3 one. For "C:\docs\Yearly report.pdf" the long name is "Yearly report.pdf". When the system
// gives no short path, the long name serves for both.
bool AddAttachment(IMessage* message, const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  wchar_t shortPath[MAX_PATH] = {};
  const wchar_t* shortName = name;
  if (GetShortPathNameW(path, shortPath, MAX_PATH)) {
    shortName = shortPath;
    for (const wchar_t* c = shortPath; *c; ++c)
      if (*c == L'\\' || *c == L'/') shortName = c + 1;
  }
  // Opened before the attachment is created, so an unreadable file leaves no empty attachment
  // behind.
  LFile file;
  if (!file.OpenForRead(path, 1000)) return false;
  ULONG number = 0;
  IAttach* attach = nullptr;
  if (message->CreateAttach(nullptr, 0, &number, &attach) != S_OK) return false;
  SPropValue props[3] = {};
  props[0].ulPropTag = PR_ATTACH_METHOD;
  props[0].Value.l = ATTACH_BY_VALUE;
  props[1].ulPropTag = PR_ATTACH_FILENAME_W;
  props[1].Value.lpszW = const_cast<wchar_t*>(shortName);
  props[2].ulPropTag = PR_ATTACH_LONG_FILENAME_W;
  props[2].Value.lpszW = const_cast<wchar_t*>(name);
  // Stays null unless OpenProperty succeeds; the code below uses it only while ok holds.
  IStream* stream = nullptr;
  bool ok = attach->SetProps(3, props, nullptr) == S_OK &&
            attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                 reinterpret_cast<LPUNKNOWN*>(&stream)) == S_OK;
  uint8_t piece[2048];
  while (ok) {
    const uint32_t got = file.Read(piece, sizeof piece);
    if (got == 0) break;
    ULONG written = 0;
    // A short write counts as a failure, since the attachment would be cut off.
    ok = stream->Write(piece, got, &written) == S_OK && written == got;
  }
  // The stream is committed before the attachment is saved, so that its data is part of what
  // SaveChanges stores.
  ok = ok && stream->Commit(0) == S_OK && attach->SaveChanges(FORCE_SAVE) == S_OK;
  Release(stream);
  Release(attach);
  return ok;
}

}  // namespace

// Runs as one chain on ok: each stage is entered only if the one before succeeded, and all stages
// share the cleanup at the end. True means the message was submitted to the store, not that it has
// been delivered. On failure the new message is released without being saved.
bool SendViaExtendedMapi(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                         const wchar_t* const* attachments, int count) {
  LMapiFunctions mapi;
  if (!mapi.Load(LoadLibraryW(L"MAPI32.DLL"))) return false;
  // The result is kept because only a successful call may be balanced by CoUninitialize. If the
  // thread already has another apartment model, the call fails and must not be undone.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  if (mapi.initialize(nullptr) == S_OK) {
    IMAPISession* session = nullptr;
    IMAPITable* stores = nullptr;
    IMsgStore* store = nullptr;
    IMAPIFolder* outbox = nullptr;
    IMessage* message = nullptr;
    IAddrBook* book = nullptr;
    LPSRowSet rows = nullptr;
    LPSPropValue outboxId = nullptr, sentId = nullptr;
    ULONG type = 0;
    // No profile name is passed; MAPI_USE_DEFAULT picks the default profile.
    ok = mapi.logonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session) == S_OK &&
         session->GetMsgStoresTable(0, &stores) == S_OK;
    if (ok) {
      // The column order fixes the index used below: lpProps[1] is the entry id.
      SizedSPropTagArray(2, columns) = {2, {PR_DEFAULT_STORE, PR_ENTRYID}};
      SPropValue isDefault = {};
      isDefault.ulPropTag = PR_DEFAULT_STORE;
      isDefault.Value.b = TRUE;
      SRestriction restriction = {};
      restriction.rt = RES_PROPERTY;
      restriction.res.resProperty.relop = RELOP_EQ;
      restriction.res.resProperty.ulPropTag = PR_DEFAULT_STORE;
      restriction.res.resProperty.lpProp = &isDefault;
      // Restricting the table to the default store makes one row enough. The tag check catches a
      // row whose entry id column holds an error.
      ok = stores->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0) == S_OK &&
           stores->Restrict(&restriction, 0) == S_OK && stores->QueryRows(1, 0, &rows) == S_OK && rows &&
           rows->cRows == 1 && rows->aRow[0].cValues == 2 && rows->aRow[0].lpProps[1].ulPropTag == PR_ENTRYID;
    }
    if (ok) {
      // Refers into rows, so the row set must not be freed before the store is open.
      const SBinary& id = rows->aRow[0].lpProps[1].Value.bin;
      ok = session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MDB_WRITE, &store) == S_OK;
    }
    if (ok) {
      // The message is created directly in the Outbox, whose entry id is a property of the store.
      outboxId = GetOneProp(store, PR_IPM_OUTBOX_ENTRYID);
      ok = HasProp(outboxId, PR_IPM_OUTBOX_ENTRYID) &&
           store->OpenEntry(outboxId[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(outboxId[0].Value.bin.lpb), nullptr,
                            MAPI_MODIFY, &type, reinterpret_cast<LPUNKNOWN*>(&outbox)) == S_OK &&
           outbox->CreateMessage(nullptr, 0, &message) == S_OK &&
           session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book) == S_OK && book &&
           AddRecipients(mapi, message, book, recipients);
    }
    if (ok) {
      const bool attached = attachments && count > 0;
      // The first nine entries are always set, the tenth only when the store names a folder for
      // sent mail; propCount tells SetProps how many are valid.
      SPropValue props[10] = {};
      props[0].ulPropTag = PR_BODY_W;
      props[0].Value.lpszW = const_cast<wchar_t*>(body ? body : L"");
      props[1].ulPropTag = PR_SUBJECT_W;
      props[1].Value.lpszW = const_cast<wchar_t*>(subject ? subject : L"");
      props[2].ulPropTag = PR_IMPORTANCE;
      props[2].Value.l = IMPORTANCE_NORMAL;
      props[3].ulPropTag = PR_MESSAGE_FLAGS;
      // 21 is 5 with bit 16 added for a message that has attachments.
      props[3].Value.l = attached ? 21 : 5;
      props[4].ulPropTag = PR_HASATTACH;
      props[4].Value.b = attached;
      props[5].ulPropTag = PR_SEND_RICH_INFO;
      props[5].Value.b = FALSE;
      props[6].ulPropTag = kMsgEditorFormat;
      props[6].Value.l = 1;
      props[7].ulPropTag = PR_MESSAGE_CLASS_W;
      props[7].Value.lpszW = const_cast<wchar_t*>(L"IPM.Note");
      props[8].ulPropTag = kInternetCodePage;
      // 65001 is the Windows code page number for UTF-8.
      props[8].Value.l = 65001;
      ULONG propCount = 9;
      sentId = GetOneProp(store, PR_IPM_SENTMAIL_ENTRYID);
      if (HasProp(sentId, PR_IPM_SENTMAIL_ENTRYID)) {
        props[9].ulPropTag = PR_SENTMAIL_ENTRYID;
        // Shares the bytes of sentId, which is why sentId is freed only in the cleanup, after
        // SetProps.
        props[9].Value.bin = sentId[0].Value.bin;
        propCount = 10;
      }
      ok = message->SetProps(propCount, props, nullptr) == S_OK;
    }
    if (ok) {
      // A named property has no fixed tag; the store maps the set and number to an id, and
      // MAPI_CREATE adds the mapping if there is none. This flag is optional: a failure here does
      // not change ok.
      MAPINAMEID name = {};
      name.lpguid = &kCommonPropertySet;
      name.ulKind = MNID_ID;
      name.Kind.lID = 0x8582;
      LPMAPINAMEID names[1] = {&name};
      LPSPropTagArray tags = nullptr;
      if (message->GetIDsFromNames(1, names, MAPI_CREATE, &tags) == S_OK && tags && tags->cValues == 1) {
        SPropValue flag = {};
        // The mapped tag carries no usable type, so only its id is kept and the type is added: id
        // 0x8234 gives 0x8234000B.
        flag.ulPropTag = PROP_TAG(PT_BOOLEAN, PROP_ID(tags->aulPropTag[0]));
        flag.Value.b = FALSE;
        message->SetProps(1, &flag, nullptr);
      }
      if (tags) mapi.freeBuffer(tags);
      for (int i = 0; ok && attachments && i < count; ++i) ok = AddAttachment(message, attachments[i]);
      // Comes last, since the message must already hold its recipients, properties and
      // attachments.
      ok = ok && message->SubmitMessage(FORCE_SUBMIT) == S_OK;
    }
    if (outboxId) mapi.freeBuffer(outboxId);
    if (sentId) mapi.freeBuffer(sentId);
    // A row set needs its own release function, because each row's properties are a separate
    // allocation.
    if (rows) mapi.freeRows(rows);
    Release(book);
    Release(message);
    Release(outbox);
    Release(store);
    Release(stores);
    // Logoff ends the session once the objects opened through it are released; MAPI itself is shut
    // down only after that, and COM last.
    if (session) session->Logoff(0, 0, 0);
    Release(session);
    mapi.uninitialize();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return ok;
}

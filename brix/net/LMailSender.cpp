/*
 * Sends one mail message, through the installed mail client or by SMTP, as the UseMAPI setting
 * decides. SendMailMessage is the entry. On the client side SendViaMailClient picks between
 * extended MAPI, simple MAPI and an Outlook script, and a mailto link is the last resort; on the
 * other side an LSmtpRequest is filled from the stored settings and handed to SendSmtpMail.
 * L_FAILED from one route lets the next one try, while L_DONE and L_CANCELLED end the chain. The
 * address checks and ApplyMailDefaults stand apart from sending and are not called on the way.
 */
#include "net/LMailSender.h"

#include <windows.h>
#include <mapi.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "net/LMailAccounts.h"
#include "net/LSmtpClient.h"

const wchar_t* const L_EMAIL_SECTION = L"Email";

namespace {

const wchar_t* const kMapiFailedText =
    L"Couldn't send email using MAPI. Please ensure that you have installed an email application that supports "
    L"MAPI (e.g., Microsoft Outlook), and have configured an email account in that application.";

// Both texts are plain globals without a lock, so they must not be replaced while a send is
// running.
wchar_t g_mapiLibrary[260] = L"MAPI32.DLL";
// The quotes keep a script path with blanks together as one argument. The path is supplied twice
// when the command is formatted, so a replacement may hold up to two "%s".
wchar_t g_scriptHost[260] = L"WScript.exe \"%s\"";

// The MAPI library, loaded once by name; it stays loaded.
HMODULE MapiLibrary() {
  static wchar_t loadedName[260] = {};
  static HMODULE module = nullptr;
  // A failed load leaves the handle null, so the next call tries again. A changed name loads the
  // new library, and the earlier one is not freed.
  if (!module || wcscmp(loadedName, g_mapiLibrary) != 0) {
    module = LoadLibraryW(g_mapiLibrary);
    CopyStringBoundedW260(g_mapiLibrary, loadedName);
  }
  return module;
}

// The text in the system code page, into a growable 8-bit string.
void AnsiOf(const wchar_t* text, LStringA* out) { out->AssignAnsi(text ? text : L""); }

// Returns a pointer into the path, not a copy: "C:\docs\a.txt" gives "a.txt", and a path that ends
// in a separator gives an empty text.
const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c)
    if (*c == L'\\' || *c == L'/' || *c == L':') name = c + 1;
  return name;
}

bool IsLocalPartCharacter(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
  // wcschr also finds the terminator of the set, so a zero character must be ruled out first.
  return c != 0 && wcschr(L".!#$%&'*+-/=?^_{|}~`", c) != nullptr;
}

bool IsAsciiLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

}  // namespace

namespace lmail_detail {
// Null brings back the default name; a longer name is bounded by the 260 character buffer.
void SetMapiLibraryName(const wchar_t* name) { CopyStringBoundedW260(name ? name : L"MAPI32.DLL", g_mapiLibrary); }
void SetScriptHostCommand(const wchar_t* format) {
  CopyStringBoundedW260(format ? format : L"WScript.exe \"%s\"", g_scriptHost);
}
}  // namespace lmail_detail

// Converts the text to the system code page and back and compares the two. Null and empty texts
// pass; a failed conversion or allocation counts as not representable, which steers the caller to
// a Unicode route.
bool IsAnsiRepresentable(const wchar_t* text) {
  if (!text || !*text) return true;
  // The length -1 makes the count include the terminator, so both converted texts end properly.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  LStringA ansi;
  if (!ansi.InitCapacity(bytes + 1)) return false;
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.buffer, bytes, nullptr, nullptr);
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.buffer, -1, nullptr, 0);
  LString back;
  if (units <= 0 || !back.InitCapacity(units + 1)) return false;
  MultiByteToWideChar(CP_ACP, 0, ansi.buffer, -1, back.buffer, units);
  // A character outside the code page was replaced by a substitute on the way out, so it comes
  // back different here.
  return wcscmp(back.buffer, text) == 0;
}

// A stricter test than the mail standards: quoted local parts, address literals and domains with
// non-ASCII letters are refused.
bool IsValidEmailAddress(const wchar_t* text) {
  if (!text) return false;
  const size_t length = wcslen(text);
  // 320 is the sum of the parts checked below: 64 for the local part, 1 for the "@" and 255 for
  // the domain.
  if (length == 0 || length > 320) return false;
  const wchar_t* at = wcschr(text, L'@');
  if (!at) return false;
  const size_t local = size_t(at - text);
  // The test for an empty local part must come first, since at[-1] would otherwise read before the
  // text.
  if (local < 1 || local > 64 || text[0] == L'.' || at[-1] == L'.') return false;
  for (const wchar_t* c = text; c < at; ++c) {
    if (!IsLocalPartCharacter(*c)) return false;
    if (*c == L'.' && c[1] == L'.') return false;
  }
  const wchar_t* domain = at + 1;
  const size_t domainLength = wcslen(domain);
  if (domainLength < 1 || domainLength > 255) return false;
  // The length test above guarantees that the last index exists.
  if (!IsAsciiLetterOrDigit(domain[0]) || !IsAsciiLetterOrDigit(domain[domainLength - 1])) return false;
  // At least one dot is required, so "user@localhost" is refused.
  if (!wcschr(domain, L'.') || wcsstr(domain, L"..")) return false;
  // A second "@" lands in the domain, because the search took the first one, and is refused here.
  for (const wchar_t* c = domain; *c; ++c)
    if (!IsAsciiLetterOrDigit(*c) && *c != L'-' && *c != L'.') return false;
  return true;
}

// Accepts addresses separated by commas, with blanks or tabs around them. A null, empty or blank
// list is valid too, so a caller that needs a recipient must test for that itself.
bool IsValidRecipientList(const wchar_t* text) {
  const wchar_t* p = text ? text : L"";
  while (*p == L' ' || *p == L'\t') ++p;
  while (*p) {
    // Room for the longest address, 320 characters, and its terminator.
    wchar_t address[321];
    int n = 0;
    // Stops at a blank or control character as well as at a comma. A line break therefore ends the
    // address, and is then refused because it is neither a blank, a tab nor a comma.
    for (; *p && *p > 32 && *p != L','; ++p) {
      if (n >= 320) return false;
      address[n++] = *p;
    }
    address[n] = 0;
    if (!IsValidEmailAddress(address)) return false;
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    // Two addresses need a comma between them.
    if (*p != L',') return false;
    ++p;
    while (*p == L' ' || *p == L'\t') ++p;
    // A comma promises another address, so a trailing one is an error.
    if (!*p) return false;
  }
  return true;
}

void ApplyMailDefaults() {
  if (ReadSettingBool(L_EMAIL_SECTION, L"DefaultsSet", false)) return;
  // The mark is set before the search, so a search that finds nothing is not repeated at the next
  // call.
  WriteSettingBool(L_EMAIL_SECTION, L"DefaultsSet", true);
  wchar_t server[260] = {}, address[260] = {};
  if (DiscoverDefaultMailAccount(server, address)) {
    WriteSetting(L_EMAIL_SECTION, L"MailSMTPHost", server);
    WriteSetting(L_EMAIL_SECTION, L"ReplyToEmail", address);
  }
}

// The one place on the client route where the failure text is shown; SendViaMailClient itself
// calls no ReportError.
int SendMailMessage(LCancelCheck& cancel, const LMailMessage& message) {
  SetTextFormat(cancel, 0, L"To: %s", message.recipients);
  cancel.SetText(L"Preparing message", 1);
  if (ReadSettingBool(L_EMAIL_SECTION, L"UseMAPI", true)) {
    const int result = SendViaMailClient(cancel, message);
    // A cancel returns here as well, so that it does not open a mail window through the link
    // below.
    if (result != L_FAILED) return result;
    // The link built here has no field for attachments, so a message with files must not take this
    // way. L_DONE then means that the link was handed over, not that the mail was sent.
    if (IsWindows10OrLater() && !IsRunningUnderWine() && message.attachmentCount == 0) {
      OpenMailtoLink(message.recipients, message.subject, message.body);
      return L_DONE;
    }
    cancel.ReportError(kMapiFailedText);
    return L_FAILED;
  }
  LSmtpRequest request;
  request.recipients = message.recipients;
  request.sender = message.sender;
  request.subject = message.subject;
  request.body = message.body;
  request.attachments = message.attachments;
  request.attachmentCount = message.attachmentCount;
  // Zeroed because the branch without an SMTP host leaves them untouched and the request still
  // takes them.
  wchar_t server[260] = {}, user[260] = {}, password[260] = {};
  if (ReadSettingBool(L_EMAIL_SECTION, L"UseSMTPHost", true)) {
    ReadSetting(L_EMAIL_SECTION, L"MailSMTPHost", L"", server);
    ReadSetting(L_EMAIL_SECTION, L"SMTPUserName", L"", user);
    ReadSettingEncrypted(L_EMAIL_SECTION, L"SMTPPassword", password);
    request.sendDirect = ReadSettingBool(L_EMAIL_SECTION, L"SendDirect", true);
    request.useTls = ReadSettingBool(L_EMAIL_SECTION, L"UseSSL", false);
  } else {
    // Without a configured host the mail goes direct, with no server, login or TLS.
    request.sendDirect = true;
    request.useTls = false;
  }
  request.server = server;
  request.userName = user;
  request.password = password;
  const int result = SendSmtpMail(cancel, request);
  // Wiped only after the send has used it. SecureZeroMemory is not optimised away, as a memset
  // before the return could be.
  SecureZeroMemory(password, sizeof password);
  return result;
}

// Chooses the route by what the texts need. A subject or attachment path outside the code page
// goes to extended MAPI first and then to the Outlook script; other messages go to simple MAPI,
// with the script as the fallback.
int SendViaMailClient(LCancelCheck& cancel, const LMailMessage& message) {
  if (cancel.IsCancelled()) return L_CANCELLED;
  wchar_t client[260] = {};
  if (!GetDefaultMailClient(client)) return L_FAILED;
  const bool outlook = wcscmp(client, L"Microsoft Outlook") == 0;
  wchar_t server[260], address[260];
  const bool outlookHasAccount = outlook && (ReadOutlookOfficeProfileAccount(server, address) ||
                                             ReadOutlookMessagingProfileAccount(server, address));
  const bool extendedPossible = GetMailClientDllPath(client);
  // The script drives Outlook itself, so it needs Outlook as the default client and a sign of an
  // account in it.
  const bool scriptPossible = outlook && (outlookHasAccount || HasOfficeIdentityAddress(address));

  bool viaScript = false;
  // Just the subject and the attachment paths decide here; the body is not tested.
  bool representable = IsAnsiRepresentable(message.subject);
  for (int i = 0; representable && i < message.attachmentCount; ++i)
    representable = IsAnsiRepresentable(message.attachments[i]);
  if (!representable) {
    if (extendedPossible && SendViaExtendedMapi(message.recipients, message.subject, message.body, message.attachments,
                                                message.attachmentCount))
      return L_DONE;
    // If no script is possible, this stays false and simple MAPI is still tried, with substitutes
    // for the characters it cannot carry.
    viaScript = scriptPossible;
  }
  // Outlook without a found account skips simple MAPI and goes on to the script, if that is
  // possible.
  if (!viaScript && (!outlook || outlookHasAccount)) {
    const int result = SendViaSimpleMapi(cancel, message.recipients, message.subject, message.body, message.attachments,
                                         message.attachmentCount);
    if (result != L_FAILED) return result;
  }
  if (scriptPossible) {
    const int result = SendViaOutlookScript(cancel, message.recipients, message.subject, message.body,
                                            message.attachments, message.attachmentCount);
    if (result != L_FAILED) return result;
  }
  return L_FAILED;
}

// Sends a separate message to each recipient, so none of them sees the others' addresses. All
// texts are converted once, before the loop, and shared by the messages.
int SendViaSimpleMapi(LCancelCheck& cancel, const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                      const wchar_t* const* attachments, int count) {
  if (!recipients || !recipients[0]) return L_FAILED;
  HMODULE mapi = MapiLibrary();
  auto send = mapi ? reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(mapi, "MAPISendMail")))
                   : nullptr;
  if (!send) return L_FAILED;
  // From here on a count above zero guarantees a usable array.
  if (count < 0 || !attachments) count = 0;

  // The texts in the system code page.
  LStringA* paths = count ? new (std::nothrow) LStringA[size_t(count)] : nullptr;
  LStringA* names = count ? new (std::nothrow) LStringA[size_t(count)] : nullptr;
  MapiFileDesc* files = count ? new (std::nothrow) MapiFileDesc[size_t(count)] : nullptr;
  // Some of the three may have been allocated; delete[] on a null pointer does nothing, so all are
  // released alike.
  if (count && (!paths || !names || !files)) {
    delete[] paths;
    delete[] names;
    delete[] files;
    return L_FAILED;
  }
  for (int i = 0; i < count; ++i) {
    wchar_t full[MAX_PATH * 2];
    // Simple MAPI expects a full path, as the client need not share this program's current folder.
    if (!GetFullPathNameW(attachments[i], MAX_PATH * 2, full, nullptr))
      CopyStringBoundedW(attachments[i], full, MAX_PATH * 2);
    AnsiOf(full, &paths[i]);
    AnsiOf(FileNamePart(full), &names[i]);
    files[i] = MapiFileDesc();
    files[i].ulReserved = 0;
    files[i].flFlags = 0;
    // -1 says that the file has no position inside the body text.
    files[i].nPosition = ULONG(-1);
    // The descriptors point into paths and names, which must therefore stay alive and unchanged
    // until the last send.
    files[i].lpszPathName = paths[i].buffer;
    files[i].lpszFileName = names[i].buffer;
    files[i].lpFileType = nullptr;
  }
  LStringA subjectAnsi, bodyAnsi;
  AnsiOf(subject, &subjectAnsi);
  if (subjectAnsi.length > 259) {
    // Cut at 259 bytes, never inside a double-byte character.
    int cut = 0;
    for (int i = 0; i < 259;) {
      // A lead byte and its partner move as one step. If byte 258 is a lead byte, 258 + 2 passes
      // 259, so the loop ends and the cut stays at 258.
      const int step = IsDBCSLeadByte(BYTE(subjectAnsi.buffer[i])) ? 2 : 1;
      if (i + step > 259) break;
      i += step;
      cut = i;
    }
    subjectAnsi.buffer[cut] = 0;
    // The terminator was written directly into the buffer, so the stored length must be brought
    // into line.
    subjectAnsi.UpdateLength();
  }
  AnsiOf(body, &bodyAnsi);

  int result = L_DONE;
  const bool underWine = IsRunningUnderWine();
  const wchar_t* cursor = nullptr;
  wchar_t address[260];
  for (bool more = FirstRecipient(recipients, &cursor, address); more; more = NextRecipient(&cursor, address)) {
    // Tested between messages: a cancel stops the remaining ones, but those already handed over
    // stay sent.
    if (cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    char name[260];
    WideToAnsi(260, name, address);
    MapiRecipDesc recipient = {};
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = name;
    // Outside Wine the address travels as the name alone and the client resolves it.
    recipient.lpszAddress = underWine ? name : nullptr;
    MapiMessage message = {};
    message.lpszSubject = subjectAnsi.buffer ? subjectAnsi.buffer : const_cast<char*>("");
    message.lpszNoteText = bodyAnsi.buffer ? bodyAnsi.buffer : const_cast<char*>("");
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    message.nFileCount = ULONG(count);
    message.lpFiles = count ? files : nullptr;
    cancel.SetText(L"Preparing for email client. Check to see if it requires confirmation.", 1);
    // Session 0 with MAPI_LOGON_UI lets the client ask for a login if it has no session.
    // MAPI_DIALOG is not set, so no compose window is requested.
    const ULONG answer = send(0, 0, &message, MAPI_LOGON_UI, 0);
    result = answer == SUCCESS_SUCCESS ? L_DONE : L_FAILED;
  }
  delete[] paths;
  delete[] names;
  delete[] files;
  return result;
}

void BuildOutlookScript(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                        const wchar_t* const* attachments, int count, LString* script) {
  LString to(recipients ? recipients : L""), title(subject ? subject : L""), text(body ? body : L"");
  if (!to.buffer) to.Assign(L"");
  if (!title.buffer) title.Assign(L"");
  if (!text.buffer) text.Assign(L"");
  // VBScript writes a quote inside a literal as two, so say "hi" becomes say ""hi"". Without this
  // a quote in the message would end the literal and the rest would run as script.
  to.ReplaceAll(L"\"", L"\"\"");
  title.ReplaceAll(L"\"", L"\"\"");
  // Must come before the line breaks are replaced, since those replacements add quotes that have
  // to stay single.
  text.ReplaceAll(L"\"", L"\"\"");
  // Outlook separates recipients by semicolons, the recipient list by commas.
  to.ReplaceAll(L",", L";");
  // A string literal ends at a line end: every break is a closing quote,
  // " & vbCrLf & _" and an opening quote on the next line.
  LString continued;
  continued.Assign(L"");
  for (const wchar_t* c = text.Text(); *c;) {
    if (*c == L'\r' || *c == L'\n') {
      const wchar_t first = *c++;
      // CR LF, or LF CR, counts as one break; two equal characters in a row are two breaks and
      // keep an empty line.
      if ((first == L'\r' && *c == L'\n') || (first == L'\n' && *c == L'\r')) ++c;
      // A break at the very end closes the text: the string goes on with
      // an empty one, since the statement adds the closing quote.
      continued.Append(*c ? L"\" & vbCrLf & _\r\n\"" : L"\" & vbCrLf & \"");
      continue;
    }
    continued.AppendChar(*c++);
  }
  // A script line holds no other control characters.
  for (wchar_t* c = title.buffer; c && *c; ++c)
    if (*c < 32) *c = L' ';
  for (wchar_t* c = to.buffer; c && *c; ++c)
    if (*c < 32) *c = L' ';
  script->Assign(L"");
  // Under On Error Resume Next a failing statement does not stop the script, so Err.Number is
  // tested by hand. The exit codes 1, 2 and 3 tell creating Outlook, creating the mail and sending
  // apart.
  script->Append(
      L"On Error Resume Next\r\nDim outlook\r\nSet outlook = CreateObject(\"Outlook.Application\")\r\n"
      L"If Err.Number <> 0 Then\r\nWScript.Quit(1)\r\nEnd If\r\nDim email\r\n"
      L"Set email = outlook.CreateItem(olMailItem)\r\nIf Err.Number <> 0 Then\r\nWScript.Quit(2)\r\nEnd If\r\n"
      L"With email\r\n");
  script->AppendFormat(L".To = \"%s\"\r\n.Subject = \"%s\"\r\n.Body = \"", to.Text(), title.Text());
  script->AppendString(continued);
  // Closes the literal that the .Body line opened.
  script->Append(L"\"\r\n");
  for (int i = 0; attachments && i < count; ++i) {
    LString path(attachments[i]);
    path.ReplaceAll(L"\"", L"\"\"");
    script->AppendFormat(L".Attachments.Add \"%s\", olByValue, 1, \"\"\r\n", path.Text());
  }
  script->Append(
      L".Send\r\nIf Err.Number <> 0 Then\r\nWScript.Quit(3)\r\nEnd If\r\nEnd With\r\nSet outlook = Nothing\r\n"
      L"Set email = Nothing\r\n"
      // The proof that the script ran to its end: an exit code of 0 alone is
      // also what a script host gives that never ran the script.
      L"CreateObject(\"Scripting.FileSystemObject\").CreateTextFile(WScript.ScriptFullName & \".sent\").Close\r\n");
}

// Writes the script into a folder of its own, runs it hidden and takes the ".sent" file as proof
// of success. The script, the proof and the folder are removed on all outcomes once the folder
// exists.
int SendViaOutlookScript(LCancelCheck& cancel, const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                         const wchar_t* const* attachments, int count) {
  LString script;
  BuildOutlookScript(recipients, subject, body, attachments, count, &script);
  if (cancel.IsCancelled()) return L_CANCELLED;
  wchar_t folder[260];
  if (!CreateUniqueTempFolder(folder)) return L_FAILED;
  wchar_t path[260], sent[260];
  FormatTextW260(path, L"%s\\Send.vbs", folder);
  // Must match the name the script builds from its own full path, or a sent mail would be taken
  // for a failure.
  FormatTextW260(sent, L"%s.sent", path);
  int result = L_FAILED;
  {
    LFile file = LFile::InitCreate(path);
    // The UTF-16 little-endian mark; without it the script host would read the file in the system
    // code page.
    const uint8_t bom[2] = {0xFF, 0xFE};
    // The length counts UTF-16 units of two bytes each.
    const uint32_t bytes = uint32_t(script.length) * 2;
    if (file.IsOpen() && file.Write(bom, 2) == 2 && file.Write(script.Text(), bytes) == bytes) result = L_DONE;
  }
  if (result == L_DONE && cancel.IsCancelled()) result = L_CANCELLED;
  if (result == L_DONE) {
    wchar_t command[600];
    FormatTextW(command, 600, g_scriptHost, path, path);
    int wait = L_WAIT_TIMEOUT;
    // A non-zero start value, so an exit code that was never filled in does not pass for success.
    DWORD exitCode = STILL_ACTIVE;
    // There is no time limit, since Outlook may be waiting for the user; a cancel is the way out.
    RunHiddenAndWait(&wait, cancel, command, INFINITE, &exitCode);
    if (wait == L_WAIT_CANCELLED)
      result = L_CANCELLED;
    else
      result = wait == L_WAIT_SIGNALLED && exitCode == 0 && GetFileAttributesW(sent) != INVALID_FILE_ATTRIBUTES
                   ? L_DONE
                   : L_FAILED;
  }
  // The files go first, because RemoveDirectoryW removes an empty folder only. Deleting a proof
  // that was never written simply fails.
  DeleteFileW(sent);
  DeleteFileW(path);
  RemoveDirectoryW(folder);
  return result;
}

// The first field present takes "?" and a second one "&": subject "Hi" and body "Yo" end the link
// in "?subject=Hi&body=Yo", the body alone in "?body=Yo".
void BuildMailtoLink(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body, LString* link) {
  link->Assign(L"mailto:");
  // The recipients too are encoded: a "?" or "&" in them would add fields.
  link->AppendFormat(L"%U", recipients ? recipients : L"");
  bool first = true;
  if (subject && subject[0]) {
    link->AppendFormat(L"?subject=%U", subject);
    first = false;
  }
  if (body && body[0]) link->AppendFormat(L"%sbody=%U", first ? L"?" : L"&", body);
}

void OpenMailtoLink(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body) {
  LString link;
  BuildMailtoLink(recipients, subject, body, &link);
  LStringA narrow;
  narrow.AssignAnsi(link.Text());
  // The outcome is not looked at, so the caller cannot tell whether a mail program opened.
  ShellExecuteA(nullptr, "open", narrow.Text(), nullptr, nullptr, SW_SHOWNORMAL);
}

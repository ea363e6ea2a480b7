// The e-mail sender: one message (recipients, subject, body, attached
// files, reply address) handed to the user's own mail program through MAPI
// (Simple MAPI for texts of the system code page, Extended MAPI or an
// Outlook script for others, a mailto: link as the last resort on Windows
// 10 and later), or, with "UseMAPI" off in the "Email" settings, sent by the
// program's own SMTP client (net/LSmtpClient.h). Also the address checks
// the sharing operations use.
//
// Settings, section "Email": "UseMAPI" (on), "UseSMTPHost" (on),
// "MailSMTPHost", "SMTPUserName", "SMTPPassword" (encrypted; never kept in
// the clear), "SendDirect" (on), "UseSSL" (off), "ReplyToEmail",
// "DefaultsSet" (off).
#pragma once

#include <cstdint>

#include "gen/LString.h"

class LCancelCheck;

extern const wchar_t* const L_EMAIL_SECTION;

struct LMailMessage {
  // Addresses separated by commas (blanks allowed around them).
  const wchar_t* recipients = L"";
  const wchar_t* subject = L"";
  const wchar_t* body = L"";
  const wchar_t* const* attachments = nullptr;
  int attachmentCount = 0;
  // The reply address.
  wchar_t sender[260] = {};
};

// 0 sent or handed over, 1 cancelled, 2 failed (the reason reported).
int SendMailMessage(LCancelCheck& cancel, const LMailMessage& message);
// Once per user: the outgoing server and the user's address from the mail
// program's configuration into "MailSMTPHost" and "ReplyToEmail".
void ApplyMailDefaults();

// The mail program's roads.
int SendViaMailClient(LCancelCheck& cancel, const LMailMessage& message);
int SendViaSimpleMapi(LCancelCheck& cancel, const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                      const wchar_t* const* attachments, int count);
bool SendViaExtendedMapi(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                         const wchar_t* const* attachments, int count);
int SendViaOutlookScript(LCancelCheck& cancel, const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                         const wchar_t* const* attachments, int count);
void OpenMailtoLink(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body);

// The VBScript that sends the message through Outlook's automation, and
// the mailto: link of a message (both for the roads above).
void BuildOutlookScript(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body,
                        const wchar_t* const* attachments, int count, LString* script);
void BuildMailtoLink(const wchar_t* recipients, const wchar_t* subject, const wchar_t* body, LString* link);

// The text converted to the system code page and back equals itself.
bool IsAnsiRepresentable(const wchar_t* text);
// The program's address test: a local part of 1 to 64 characters of the
// allowed set without leading, trailing or doubled dots, "@", a domain of
// 1 to 255 ASCII letters, digits, "-" and "." with a dot, no doubled dot,
// beginning and ending with a letter or digit; at most 320 characters.
bool IsValidEmailAddress(const wchar_t* text);
// Every address of the list is valid; an empty text is valid.
bool IsValidRecipientList(const wchar_t* text);

namespace lmail_detail {
// The MAPI library and the script host the roads use, replaceable by the
// tests; null restores the system's.
void SetMapiLibraryName(const wchar_t* name);
void SetScriptHostCommand(const wchar_t* format);
}  // namespace lmail_detail

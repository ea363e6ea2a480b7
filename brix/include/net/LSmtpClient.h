// The program's own SMTP client and MIME writer: a message goes to the
// configured outgoing server (implicit TLS on port 465, STARTTLS when asked
// for and offered, AUTH LOGIN) or, when there is no server or it cannot be
// reached and direct delivery is allowed, to each recipient's mail exchanger.
// The message is a plain UTF-8 text part and, with attached files, a
// multipart/mixed message with base64 attachments.
//
// Everything runs on the caller's thread and answers 0 done, 1 cancelled,
// 2 failed; failures are reported in words through the cancel check's
// error text. Nothing here logs or keeps a password: the credentials go
// base64-encoded over the connection only, and only over TLS when the
// use-TLS flag is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LString.h"
#include "net/LSocket.h"

class LCancelCheck;
class LTlsSession;

// What the sender hands over (texts UTF-16).
struct LSmtpRequest {
  // Addresses separated by commas, blanks allowed around them.
  const wchar_t* recipients = L"";
  // The From and MAIL FROM address; empty: "Kestrova@" and the server's
  // host (or the recipient's domain).
  const wchar_t* sender = L"";
  const wchar_t* subject = L"";
  const wchar_t* body = L"";
  const wchar_t* const* attachments = nullptr;
  int attachmentCount = 0;
  // "host" or "host:port"; empty when no server is configured.
  const wchar_t* server = L"";
  const wchar_t* userName = L"";
  const wchar_t* password = L"";
  // Deliver to the recipient's mail exchanger when the server cannot be
  // reached.
  bool sendDirect = true;
  // STARTTLS when the server offers it; credentials then never go in the
  // clear.
  bool useTls = false;
};

// The whole delivery.
int SendSmtpMail(LCancelCheck& cancel, const LSmtpRequest& request);

// The message after DATA (headers, text part, attachments), without the
// terminating dot.
int WriteMimeMessage(LCancelCheck& cancel, LTlsSession& connection, const LSmtpRequest& request, const wchar_t* sender);
// One reply: its code (the leading number of the final line) and, when
// asked, the text after the first ':' of the received lines without CR and
// LF (at most 259 characters).
int ReadSmtpReply(LCancelCheck& cancel, LTlsSession& connection, int* code, LStringA* text);
// The same for the greeting's reply; *startTls tells whether any of its
// lines offers STARTTLS.
int ReadEhloReply(LCancelCheck& cancel, LTlsSession& connection, bool* startTls, int* code);
// The body as CR LF lines of at most 700 bytes, dot-stuffed; the last line
// goes without its CR LF.
int SendMailText(LCancelCheck& cancel, LTlsSession& connection, const wchar_t* text);
// Base64 of the bytes as lines of 76 characters, each ended by CR LF.
int SendBase64Lines(LCancelCheck& cancel, LTlsSession& connection, const void* bytes, size_t length);
// The file as base64 lines; progress from start over share of the bar.
int SendFileAsBase64(LCancelCheck& cancel, LTlsSession& connection, const wchar_t* path, double start, double share);

// The header form of a UTF-8 value: unchanged when it holds only printable
// ASCII, else RFC 2047 encoded words ("=?utf-8?q?...?=") of at most 75
// characters each, never splitting a character, joined by `separator`
// ("\r\n " to fold a header, " " inside a quoted parameter).
void EncodeHeaderWord(LStringA* out, const char* utf8, const char* separator);

// The recipients text walked address by address: an address runs up to a
// blank, a control character or a comma; the next one exists only when a
// comma follows (blanks around it skipped). False when there is none; the
// address is cut to 259 units.
bool FirstRecipient(const wchar_t* recipients, const wchar_t** cursor, wchar_t address[260]);
bool NextRecipient(const wchar_t** cursor, wchar_t address[260]);

// The mail exchanger of a domain and port 25: an address literal
// ("[a.b.c.d]") is itself; otherwise the MX record of lowest preference,
// and the domain's own address when it has none. Count 0 when nothing was
// found. The exchanger's name goes to exchange260 (the name the connection
// is opened for).
void ResolveMailEndpoint(const wchar_t* domain, LHostAddress* out, wchar_t* exchange260);

// The RFC 5322 date of local time with the zone of GetUtcOffsetSeconds.
void FormatMailDate(char out[64]);

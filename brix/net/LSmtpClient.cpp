/*
 * Sends one mail message over SMTP, either through a configured server or straight to the mail
 * exchanger of the recipient's domain. SendSmtpMail runs Deliver, which picks the route and opens
 * the connection, and Converse then holds the whole dialogue on it: greeting, optional TLS and
 * login, envelope, message, terminator. The order of those steps is fixed by the protocol, and the
 * reply to each command is read before the next command goes out. Results pass up as done, failed
 * or cancelled codes, while errors are reported through the cancel object on the way. L_NET_
 * results are compared with the plain L_ codes, so both sets must keep matching values.
 */
#include "net/LSmtpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <windns.h>
#include <wininet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "gen/LBase64.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LSettings.h"
#include "gen/LSmtpSend.h"
#include "gen/LTextFormat.h"
#include "net/LTlsSession.h"

namespace {

constexpr uint32_t kCommandTimeoutMs = 20000;
constexpr uint32_t kReplyTimeoutMs = 60000;
constexpr uint32_t kEhloTimeoutMs = 40000;
constexpr uint32_t kBodyTimeoutMs = 30000;
constexpr uint32_t kBase64TimeoutMs = 20000;
// The longest body line sent whole; longer lines are broken (RFC 5321
// allows 998 bytes).
constexpr size_t kBodyLineBytes = 700;
// Bytes of a file per base64 line, and lines per send.
constexpr size_t kBase64LineBytes = 57;
// 57 bytes become exactly 76 base64 characters, and a send of 57 * 128 = 7296 bytes is a multiple
// of 3. Padding can therefore appear only at the end of a file, never between two sends.
constexpr size_t kBase64LinesPerSend = 128;

bool IsAddressEnd(wchar_t c) { return c == 0 || c <= 32 || c == L','; }

// Characters that never belong in an address put into a command or a
// header: they would end the command or start another one.
bool IsSafeAddress(const wchar_t* address) {
  for (const wchar_t* c = address; *c; ++c)
    if (*c < 32 || *c == 127 || *c == L'<' || *c == L'>' || *c == L'"' || *c == L'\\') return false;
  return true;
}

// Walks the list exactly as the delivery does, so empty entries count too: "a@x,,b@y" gives 3. The
// loops that write RCPT and the To header skip the empty ones themselves.
int CountRecipients(const wchar_t* recipients) {
  const wchar_t* cursor = nullptr;
  wchar_t address[260];
  int count = 0;
  for (bool more = FirstRecipient(recipients, &cursor, address); more; more = NextRecipient(&cursor, address)) ++count;
  return count;
}

// The text must bring its own CR LF, since nothing is added here. The call only sends; the caller
// has to read the reply before the next command, or replies and commands fall out of step.
int SendCommand(LCancelCheck& cancel, LTlsSession& connection, const char* text) {
  return connection.SendText(cancel, text, kCommandTimeoutMs);
}

// The greeting command: "EHLO " when extensions are wanted (a user name or
// TLS), else "HELO ", then the local host name.
void GreetingCommand(bool extended, LStringA* command) {
  // 780 bytes are three for each of the 260 UTF-16 units, the most UTF-8 needs per unit, so the
  // conversion has room for any host name that fits the first buffer.
  wchar_t host[260] = {};
  GetLocalHostName(host);
  char hostUtf8[780];
  WideToUtf8N(sizeof hostUtf8, hostUtf8, host);
  // A name with characters a greeting cannot carry is replaced by a
  // literal, which every server takes.
  bool usable = hostUtf8[0] != 0;
  for (const char* c = hostUtf8; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' || *c == '-'))
      usable = false;
  command->Format("%s %s\r\n", extended ? "EHLO" : "HELO", usable ? hostUtf8 : "[127.0.0.1]");
}

// The host part of a "host:port" server text.
void ServerHost(const wchar_t* server, wchar_t host[260]) {
  // Works on a copy, so the request's text keeps its port for the later lookup: "mail.example:465"
  // gives "mail.example".
  CopyStringBoundedW260(server, host);
  if (wchar_t* colon = wcschr(host, L':')) *colon = 0;
}

void Utf8Of(const wchar_t* text, LStringA* out) {
  LUtf8Text utf8(text ? text : L"");
  out->Assign(utf8.Text());
}

// Brings up a dial-up connection when Windows reports none, and hangs up on destruction only if
// this object dialled. A connection that was already there is left alone.
struct LAutodial {
  bool dialled = false;
  LAutodial() {
    DWORD flags = 0;
    if (!InternetGetConnectedState(&flags, 0))
      dialled = InternetAutodial(INTERNET_AUTODIAL_FORCE_UNATTENDED | INTERNET_AUTODIAL_FORCE_ONLINE,
                                 GetDesktopWindow()) != FALSE;
  }
  ~LAutodial() {
    if (dialled) InternetAutodialHangup(0);
  }
};

int Deliver(LCancelCheck& cancel, const LSmtpRequest& request);

// The part after the connection: greeting to QUIT.
int Converse(LCancelCheck& cancel, LTlsSession& connection, const LSmtpRequest& request, bool viaServer,
             bool implicitTls, const wchar_t* domain) {
  const wchar_t* recipients = request.recipients;
  cancel.SetProgress(0.1);
  cancel.SetText(L"Connected to server", 1);
  // On the implicit TLS port the server says nothing until the handshake is over, so this must
  // come before the first reply is read.
  if (implicitTls && !connection.StartTls()) {
    ReportErrorFormat(cancel, L"Unable to start a secure connection with the mail server \"%s\".", request.server);
    return L_FAILED;
  }
  int code = 0;
  int result = ReadSmtpReply(cancel, connection, &code, nullptr);
  if (result != L_DONE) return result;
  if (code != 220) {
    ReportErrorFormat(cancel, L"Mail server not responding: %s (%d)", recipients, code);
    return L_FAILED;
  }
  // A login belongs to the configured server only; on direct delivery viaServer is false and no
  // user name is used.
  const bool haveUser = viaServer && request.userName && request.userName[0];
  LStringA greeting;
  GreetingCommand(haveUser || request.useTls || implicitTls, &greeting);
  // Separate from the choice of EHLO above: a user name alone also sends EHLO, but then the list
  // of extensions is read as a plain reply because nobody needs to know about STARTTLS.
  const bool wantEhlo = implicitTls || request.useTls;
  bool offersTls = false;
  if ((result = SendCommand(cancel, connection, greeting.Text())) != L_DONE) return result;
  result = wantEhlo ? ReadEhloReply(cancel, connection, &offersTls, &code)
                    : ReadSmtpReply(cancel, connection, &code, nullptr);
  if (result != L_DONE) return result;
  if (code != 250) {
    // 504 gets its own wording because the number alone tells the user little. Either way the
    // delivery ends here, as no later command is valid without an accepted greeting.
    if (code == 504) {
      ReportErrorFormat(cancel,
                        L"Mail host server error (HELO not accepted, error code 504) for destination email %s - "
                        L"usually this means the email address is not valid.",
                        recipients);
    } else {
      ReportErrorFormat(cancel, L"Mail host server error (HELO not accepted): %d emailto: %s", code, recipients);
    }
    return L_FAILED;
  }

  // Skipped when the connection is already encrypted from the start. If the server does not offer
  // STARTTLS or answers it with something other than 220, the dialogue goes on unencrypted, and
  // the IsSecure test before the login then holds the password back.
  if (!implicitTls && request.useTls && offersTls) {
    if ((result = SendCommand(cancel, connection, "STARTTLS\r\n")) != L_DONE) return result;
    if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
    if (code == 220) {
      // A handshake that fails leaves the connection unusable; going on in
      // the clear would also hand a downgrade to whoever broke it.
      if (!connection.StartTls()) {
        ReportErrorFormat(cancel, L"Unable to start a secure connection with the mail server \"%s\".",
                          viaServer ? request.server : domain);
        return L_FAILED;
      }
      // The server forgets the first greeting once TLS is up, so the same greeting is sent again
      // over the encrypted connection before anything else.
      if ((result = SendCommand(cancel, connection, greeting.Text())) != L_DONE) return result;
      if ((result = ReadEhloReply(cancel, connection, &offersTls, &code)) != L_DONE) return result;
    }
  }

  if (haveUser) {
    if (request.useTls && !connection.IsSecure()) {
      // The user asked for a secure connection and the server gave none: the
      // password is not sent over a connection anyone may read.
      ReportErrorFormat(cancel,
                        L"The mail server \"%s\" offered no secure connection, so the password was not sent. "
                        L"Please check your Email Settings.",
                        request.server);
      return L_FAILED;
    }
    if ((result = SendCommand(cancel, connection, "AUTH LOGIN\r\n")) != L_DONE) return result;
    if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
    // 503 means a bad sequence of commands. The greeting is repeated once and, if that is
    // accepted, so is AUTH LOGIN; the code left by the last reply is what the tests below see.
    if (code == 503) {
      if ((result = SendCommand(cancel, connection, greeting.Text())) != L_DONE) return result;
      if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
      if (code == 250) {
        if ((result = SendCommand(cancel, connection, "AUTH LOGIN\r\n")) != L_DONE) return result;
        if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
      }
    }
    // AUTH LOGIN is a dialogue of prompts: 334 asks for the user name, a second 334 for the
    // password, and 235 confirms the login. The password is sent only after that second 334.
    if (code == 334) {
      LStringA secret;
      Utf8Of(request.userName, &secret);
      result = SendBase64Lines(cancel, connection, secret.Text(), size_t(secret.length));
      if (result == L_DONE) result = ReadSmtpReply(cancel, connection, &code, nullptr);
      if (result == L_DONE && code == 334) {
        Utf8Of(request.password, &secret);
        result = SendBase64Lines(cancel, connection, secret.Text(), size_t(secret.length));
        if (result == L_DONE) result = ReadSmtpReply(cancel, connection, &code, nullptr);
      }
      // The buffer last held the password or the user name. It is wiped before the result is
      // tested, so the early returns below cannot skip the wipe.
      if (secret.buffer) SecureZeroMemory(secret.buffer, size_t(secret.capacity));
      if (result != L_DONE) return result;
      if (code != 235) {
        ReportErrorFormat(cancel, L"Email authentication username or password not accepted (%d): %s", code, recipients);
        return L_FAILED;
      }
    } else if (code == 530) {
      ReportErrorFormat(cancel, L"Encryption required for requested Email server. Please check your Email Settings.");
      return L_FAILED;
    }
  }

  // The sender: the request's, else Kestrova at the server's host (without
  // its port) or at the recipient's domain.
  wchar_t sender[260];
  // The chosen sender serves twice, in MAIL FROM here and in the From header that WriteMimeMessage
  // builds, so the check below covers both uses.
  if (request.sender && request.sender[0]) {
    CopyStringBoundedW260(request.sender, sender);
  } else if (viaServer) {
    wchar_t host[260];
    ServerHost(request.server, host);
    FormatTextW260(sender, L"Kestrova@%s", host);
  } else {
    FormatTextW260(sender, L"Kestrova@%s", domain);
  }
  if (!IsSafeAddress(sender)) {
    // The address is shown without its control characters.
    for (wchar_t* c = sender; *c; ++c)
      if (*c < 32) *c = L' ';
    ReportErrorFormat(cancel, L"Invalid email address to send from: %s", sender);
    return L_FAILED;
  }
  LStringA senderUtf8, command, replyText;
  Utf8Of(sender, &senderUtf8);
  command.Format("MAIL FROM:<%s>\r\n", senderUtf8.Text());
  if ((result = SendCommand(cancel, connection, command.Text())) != L_DONE) return result;
  if ((result = ReadSmtpReply(cancel, connection, &code, &replyText)) != L_DONE) return result;
  // The server's own words come from replyText, which holds only what followed the first colon of
  // the reply and may be empty.
  if (code != 250) {
    wchar_t text[260];
    Utf8ToWideN(260, text, replyText.Text());
    ReportErrorFormat(cancel,
                      L"Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - (%d - "
                      L"%s)",
                      sender, code, text);
    return L_FAILED;
  }

  int accepted = 0;
  const wchar_t* cursor = nullptr;
  wchar_t address[260];
  // Each usable address gets its own RCPT command. 250 accepts it and 251 accepts it for
  // forwarding; a refusal does not stop the loop, so one bad address does not keep the mail from
  // the others.
  for (bool more = FirstRecipient(recipients, &cursor, address); more; more = NextRecipient(&cursor, address)) {
    if (!address[0] || !IsSafeAddress(address)) continue;
    LStringA to;
    Utf8Of(address, &to);
    command.Format("RCPT TO:<%s>\r\n", to.Text());
    if ((result = SendCommand(cancel, connection, command.Text())) != L_DONE) return result;
    if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
    if (code == 250 || code == 251) ++accepted;
  }
  // DATA needs at least one accepted recipient. The code shown in the message is that of the last
  // reply read.
  if (accepted == 0) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    ReportErrorFormat(cancel,
                      L"Error while trying to send email. Email address may be wrong or your SMTP server may require "
                      L"a username or password. Please check address again and see Email Settings. (%d): %s",
                      code, recipients);
    return L_FAILED;
  }

  cancel.EndIndeterminate();
  if ((result = SendCommand(cancel, connection, "DATA\r\n")) != L_DONE) return result;
  if ((result = ReadSmtpReply(cancel, connection, &code, nullptr)) != L_DONE) return result;
  // 354 is the server's go-ahead for the message text. After it the server reads everything as
  // mail until the line with a single dot, so no command may be sent in between.
  if (code != 354) {
    ReportErrorFormat(cancel, L"Mail host server error (DATA not accepted)");
    return L_FAILED;
  }
  if ((result = WriteMimeMessage(cancel, connection, request, sender)) != L_DONE) return result;
  // The file loop ends with a done result when the user cancels, so this test is what stops a
  // cut-off message. Without the terminator the server does not take the message as complete, and
  // nothing is delivered.
  if (cancel.IsCancelled()) return L_CANCELLED;
  // The leading CR LF ends the last body line, which SendMailText leaves open. Without it the dot
  // would stick to that line and the server would go on waiting.
  if ((result = SendCommand(cancel, connection, "\r\n.\r\n")) != L_DONE) return result;
  if ((result = ReadSmtpReply(cancel, connection, &code, &replyText)) != L_DONE) return result;
  if (code == 250) {
    cancel.SetProgress(0.95);
    cancel.SetText(L"Email sent", 1);
    // The server took over the message with its 250, so the outcome of QUIT is ignored: a
    // connection lost now must not turn a sent mail into a failure.
    if (SendCommand(cancel, connection, "QUIT\r\n") == L_DONE) ReadSmtpReply(cancel, connection, &code, nullptr);
    return L_DONE;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  wchar_t text[260];
  Utf8ToWideN(260, text, replyText.Text());
  const wchar_t* server = viaServer ? request.server : domain;
  switch (code) {
    case 550:
      ReportErrorFormat(cancel,
                        L"The recipient's email server does not allow email to be received in this manner.  Please "
                        L"use an SMTP account for sending email to this address. emailto: %s mailhost: %s error: %s",
                        recipients, server, text);
      break;
    case 552: ReportErrorFormat(cancel, L"The email exceeds the size limits set for this account."); break;
    case 554:
      ReportErrorFormat(cancel,
                        L"The recipient's email server rejected this email because of an unspecified reason.  Try "
                        L"using an SMTP account for sending email to this address.");
      break;
    default:
      ReportErrorFormat(cancel,
                        L"Mail host server error (data terminator not accepted) emailto: %s mailhost: %s error: %d",
                        recipients, server, code);
      break;
  }
  return L_FAILED;
}

// Direct delivery of a message to one address's mail exchanger.
int DeliverDirect(LCancelCheck& cancel, const LSmtpRequest& request, bool serverTried) {
  // Only the first address is used. Deliver calls this with one recipient at a time, so the domain
  // found here holds for the whole request.
  const wchar_t* cursor = nullptr;
  wchar_t address[260] = {};
  FirstRecipient(request.recipients, &cursor, address);
  wchar_t domain[260];
  if (!IsSafeAddress(address) || !GetMailDomain(address, domain)) {
    ReportErrorFormat(cancel, L"Invalid email address to send to: %s", request.recipients);
    return L_FAILED;
  }
  LHostAddress endpoint;
  wchar_t exchange[260] = {};
  ResolveMailEndpoint(domain, &endpoint, exchange);
  LTlsSession connection;
  int result = L_FAILED;
  // Up to two attempts at the first address of the exchanger, with a cancellable wait of five
  // seconds before the second. Only a plain failure is retried. If the lookup found nothing, the
  // loop does not run and result stays L_FAILED.
  for (int attempt = 0; attempt < 2 && endpoint.count > 0; ++attempt) {
    if (attempt > 0 && cancel.Wait(5000) == L_WAIT_CANCELLED) return L_CANCELLED;
    sockaddr_in address4 = {};
    address4.sin_family = AF_INET;
    address4.sin_port = htons(endpoint.port);
    address4.sin_addr.s_addr = endpoint.addresses[0];
    result = connection.OpenAddress(cancel, exchange, address4);
    if (result != L_FAILED) break;
  }
  if (result == L_CANCELLED) return L_CANCELLED;
  if (result != L_DONE) {
    if (serverTried) {
      ReportErrorFormat(cancel, L"Unable to connect to either mail server \"%s\" or the mail server at \"%s\".",
                        request.server, domain);
    } else {
      ReportErrorFormat(cancel, L"Unable to connect to mail server \"%s\".", domain);
    }
    return L_FAILED;
  }
  // No authentication and no TLS on direct delivery.
  LSmtpRequest direct = request;
  // Changed in a copy, because the caller's request is used again for other recipients.
  direct.useTls = false;
  direct.userName = L"";
  direct.password = L"";
  result = Converse(cancel, connection, direct, false, false, domain);
  connection.Free();
  return result;
}

// Tries the configured server first. Once connected, its answer is final, even a refusal; direct
// delivery follows only when no connection could be made and the request allows it, or when no
// server is set.
int Deliver(LCancelCheck& cancel, const LSmtpRequest& request) {
  cancel.BeginIndeterminate();
  if (CountRecipients(request.recipients) == 0) {
    ReportErrorFormat(cancel, L"No recipients listed to receive email.");
    return L_FAILED;
  }
  SetTextFormat(cancel, 0, L"To: %s", request.recipients);
  cancel.SetText(L"Connecting to server", 1);
  cancel.SetProgress(0);

  const bool haveServer = request.server && request.server[0];
  if (haveServer) {
    wchar_t host[260];
    ServerHost(request.server, host);
    LHostAddress addresses;
    // 587 is the default for a server text without a port. "mail.example" is tried on 587 and then
    // on 25, "mail.example:465" starts with TLS at once, and "mail.example:587" gets no second try
    // because its port was given.
    ResolveHostW(request.server, 587, &addresses);
    bool implicitTls = addresses.port == 465;
    LTlsSession connection;
    int result = addresses.count ? connection.OpenAddressList(cancel, host, addresses) : int(L_FAILED);
    // Without a port of its own, the submission port is tried first and
    // then the relay port.
    if (result == L_FAILED && addresses.port == 587 && !wcschr(request.server, L':')) {
      ResolveHostW(host, 25, &addresses);
      implicitTls = false;
      result = addresses.count ? connection.OpenAddressList(cancel, host, addresses) : int(L_FAILED);
    }
    if (result == L_CANCELLED) return L_CANCELLED;
    if (result == L_DONE) {
      result = Converse(cancel, connection, request, true, implicitTls, host);
      connection.Free();
      return result;
    }
    if (!request.sendDirect) {
      ReportErrorFormat(cancel, L"Unable to connect to mail server \"%s\" when sending an email to \"%s\".",
                        request.server, request.recipients);
      return L_FAILED;
    }
  }

  // Direct delivery, one delivery per address.
  if (CountRecipients(request.recipients) > 1) {
    const wchar_t* cursor = nullptr;
    wchar_t address[260];
    int result = L_FAILED;
    for (bool more = FirstRecipient(request.recipients, &cursor, address); more;
         more = NextRecipient(&cursor, address)) {
      if (cancel.IsCancelled()) return L_CANCELLED;
      LSmtpRequest one = request;
      one.recipients = address;
      // The recursion ends after one level: an address taken from the list holds no comma, so the
      // inner call counts one recipient and goes on to DeliverDirect. A configured server is tried
      // again for each address first. Since the request now names one address, so does the To
      // header of that copy.
      result = Deliver(cancel, one);
      if (result == L_CANCELLED) return result;
    }
    return result;
  }
  return DeliverDirect(cancel, request, haveServer);
}

// Encodes a header value when needed into the 8-bit string.
void HeaderValue(const wchar_t* text, const char* separator, LStringA* out) {
  LUtf8Text utf8(text ? text : L"");
  EncodeHeaderWord(out, utf8.Text(), separator);
}

int SendLine(LCancelCheck& cancel, LTlsSession& connection, const LStringA& line) {
  return connection.SendText(cancel, line.Text(), kBodyTimeoutMs);
}

}  // namespace

// Starts a walk. The cursor belongs to the caller and points into the recipients text, which must
// stay alive and unchanged until the walk ends. A null list counts as an empty one.
bool FirstRecipient(const wchar_t* recipients, const wchar_t** cursor, wchar_t address[260]) {
  const wchar_t* p = recipients ? recipients : L"";
  while (*p == L' ' || *p == L'\t') ++p;
  *cursor = p;
  return NextRecipient(cursor, address);
}

// Returns true while there is an entry, even an empty one, so callers must test address[0]. An
// entry ends at a blank or comma, and only a comma leads to another: "a@x, b@y" gives two
// addresses, "a@x b@y" only the first.
bool NextRecipient(const wchar_t** cursor, wchar_t address[260]) {
  address[0] = 0;
  const wchar_t* p = *cursor;
  if (!p || !*p) return false;
  int n = 0;
  while (!IsAddressEnd(*p)) {
    // Characters beyond 259 are consumed but not stored, so an overlong entry is cut and the walk
    // still finds the next comma.
    if (n < 259) address[n++] = *p;
    ++p;
  }
  address[n] = 0;
  while (*p && *p != L',' && *p <= 32) ++p;
  if (*p == L',') {
    ++p;
    while (*p && *p <= 32) ++p;
    *cursor = p;
  } else {
    // No comma: the list ends here.
    *cursor = nullptr;
  }
  // An empty entry followed by a comma still returns true, or a list such as ",a@x" would end
  // before its first real address.
  return n > 0 || *cursor != nullptr;
}

// Reads one whole reply, however many lines it has, and gives the number of its last line. In
// "250-first" the hyphen after the number announces more; "250 last" or a bare "250" ends the
// reply.
int ReadSmtpReply(LCancelCheck& cancel, LTlsSession& connection, int* code, LStringA* text) {
  *code = 0;
  LStringA received;
  for (int lines = 0;; ++lines) {
    LStringA line;
    const int result = connection.ReadLine(cancel, &line, kReplyTimeoutMs);
    if (result != L_NET_DONE) return result;
    // A line keeps at most 258 characters; a reply of endless continuation
    // lines is cut off.
    if (line.length > 258) {
      line.buffer[258] = 0;
      line.UpdateLength();
    }
    // The limit is tested before the append, so the collected text stops growing shortly after
    // 4096 characters while the remaining lines are still read off the connection.
    if (received.length < 4096) {
      received.AppendString(line);
    }
    if (line.length < 4 || line.buffer[3] != '-') {
      *code = int(ParseUInt32A(line.Text()) > 999 ? 0 : ParseUInt32A(line.Text()));
      break;
    }
    // A server that never stops continuing would hold the delivery forever. No error is reported
    // here; SendSmtpMail supplies one for failures without a reason.
    if (lines > 1000) return L_NET_FAILED;
  }
  if (text) {
    // Keeps only the part after the first colon: "550 Rejected: policy" gives " policy", and a
    // reply without a colon gives an empty text.
    const char* colon = strchr(received.Text(), ':');
    text->Assign(colon ? colon + 1 : "");
    if (text->length > 259) {
      text->buffer[259] = 0;
      text->UpdateLength();
    }
  }
  return L_NET_DONE;
}

// Follows the same line rule as ReadSmtpReply, but looks at each line for the STARTTLS extension
// instead of keeping the text. startTls is reset first, so it speaks only for the greeting just
// answered.
int ReadEhloReply(LCancelCheck& cancel, LTlsSession& connection, bool* startTls, int* code) {
  *code = 0;
  *startTls = false;
  for (int lines = 0;; ++lines) {
    LStringA line;
    const int result = connection.ReadLine(cancel, &line, kEhloTimeoutMs);
    if (result != L_NET_DONE) return result;
    if (strstr(line.Text(), "STARTTLS")) *startTls = true;
    if (line.length < 4 || line.buffer[3] != '-') {
      const uint32_t value = ParseUInt32A(line.Text());
      *code = value > 999 ? 0 : int(value);
      return L_NET_DONE;
    }
    if (lines > 1000) return L_NET_FAILED;
  }
}

// Serves both the login and the attachments. It encodes in one go, cuts the result into lines of
// 76 characters and sends them together, each with its CR LF.
int SendBase64Lines(LCancelCheck& cancel, LTlsSession& connection, const void* bytes, size_t length) {
  LStringA encoded;
  if (length && !Base64EncodeA(&encoded, bytes, length, L_BASE64_NO_LINE_BREAKS)) return L_NET_FAILED;
  LStringA lines;
  // The full size is reserved first, so appending need not move the text and leave a copy outside
  // the wipe below. For 9728 encoded characters that is 9728 + 129 * 2 + 1 = 9987 bytes, where 128
  // lines and the final zero need 9985.
  if (!lines.Reserve(encoded.length + (encoded.length / 76 + 1) * 2 + 1)) return L_NET_FAILED;
  for (int at = 0; at < encoded.length; at += 76) {
    const int n = encoded.length - at < 76 ? encoded.length - at : 76;
    lines.AppendBytes(encoded.buffer + at, n);
    lines.Append("\r\n");
  }
  // An empty value still needs a line of its own: a server that asked for the password waits for
  // one even when the password is empty.
  if (length == 0) lines.Append("\r\n");
  const int result = connection.Send(cancel, lines.Text(), size_t(lines.length), kBase64TimeoutMs);
  if (encoded.buffer) SecureZeroMemory(encoded.buffer, size_t(encoded.capacity));
  if (lines.buffer) SecureZeroMemory(lines.buffer, size_t(lines.capacity));
  return result;
}

int SendFileAsBase64(LCancelCheck& cancel, LTlsSession& connection, const wchar_t* path, double start, double share) {
  LFile file;
  if (!file.OpenForRead(path, 1000)) return L_NET_DONE;
  const uint64_t size = file.GetSize();
  // Nothing to send, and size is the divisor of the progress below.
  if (size == 0) return L_NET_DONE;
  cancel.SetProgress(start);
  uint8_t chunk[kBase64LineBytes * kBase64LinesPerSend];
  uint64_t position = 0;
  DWORD lastReport = GetTickCount();
  for (;;) {
    if (cancel.IsCancelled()) return L_NET_DONE;  // the delivery notices it before the terminator
    uint32_t filled = 0;
    // A read may return fewer bytes than asked, so the chunk is filled until it is full or the
    // file ends. Encoding a short chunk in the middle would put padding inside the base64 text.
    while (filled < sizeof chunk) {
      const uint32_t n = file.Read(chunk + filled, uint32_t(sizeof chunk - filled));
      if (n == 0) break;
      filled += n;
    }
    if (filled == 0) break;
    const int result = SendBase64Lines(cancel, connection, chunk, filled);
    if (result != L_NET_DONE) return result;
    position += filled;
    // The unsigned difference stays right when the tick counter wraps to zero. Progress is
    // reported at most about twice a second.
    if (GetTickCount() - lastReport >= 500) {
      lastReport = GetTickCount();
      cancel.SetProgress(start + share * double(position) / double(size));
    }
    if (filled < sizeof chunk) break;
  }
  return L_NET_DONE;
}

// Sends the body as lines the protocol allows. A line of 1500 bytes without blanks goes out as
// 700, 700 and 100 bytes. The last line is sent without a CR LF, because the caller's next text, a
// boundary or the terminator, starts with one.
int SendMailText(LCancelCheck& cancel, LTlsSession& connection, const wchar_t* text) {
  LUtf8Text utf8(text ? text : L"");
  const char* p = utf8.Text();
  LStringA out;
  // Every line break (CR LF, and a lone CR or LF, which servers refuse bare)
  // goes out as CR LF.
  for (;;) {
    size_t lineLength = 0;
    while (p[lineLength] && p[lineLength] != '\r' && p[lineLength] != '\n') ++lineLength;
    const bool last = p[lineLength] == 0;
    const char* line = p;
    size_t left = lineLength;
    // Runs at least once, so an empty line is still sent as a bare CR LF.
    do {
      size_t piece = left;
      if (left > kBodyLineBytes) {
        // After the last blank within the first 700 bytes (not a blank at
        // the very start), else after byte 700 moved back to the start of
        // a character.
        size_t blank = 0;
        // Searches backwards for the last blank. With one at index 650, piece becomes 651: the
        // blank stays at the end of this line and the next starts with the following word.
        for (size_t i = kBodyLineBytes; i > 1; --i)
          if (line[i - 1] == ' ') {
            blank = i;
            break;
          }
        piece = blank ? blank : kBodyLineBytes;
        if (!blank)
          while (piece > 1 && (static_cast<unsigned char>(line[piece]) & 0xC0) == 0x80) --piece;
      }
      // A leading dot is doubled and the server removes the extra one; otherwise a line with a
      // single dot would end the message early. This is done for each piece, since a split can put
      // a dot at the start of a line too.
      out.Assign(line[0] == '.' ? "." : "");
      out.AppendBytes(line, int(piece));
      left -= piece;
      line += piece;
      if (!(last && left == 0)) out.Append("\r\n");
      const int result = SendLine(cancel, connection, out);
      if (result != L_NET_DONE) return result;
    } while (left > 0);
    if (last) break;
    p += lineLength;
    // CR LF counts as one break and any other CR or LF as one by itself, so "\n\n" keeps its empty
    // line.
    if (p[0] == '\r' && p[1] == '\n') {
      p += 2;
    } else {
      p += 1;
    }
  }
  return L_NET_DONE;
}

void EncodeHeaderWord(LStringA* out, const char* utf8, const char* separator) {
  out->Assign("");
  const unsigned char* text = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
  bool plain = true;
  for (const unsigned char* c = text; *c; ++c)
    if (*c >= 0x80 || *c < 0x20 || *c == 0x7F) plain = false;
  if (plain) {
    out->Assign(reinterpret_cast<const char*>(text));
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  // "=?utf-8?q?" + "?=" take 12 of an encoded word's 75 characters.
  constexpr int kWordLimit = 75 - 12;
  LStringA word;
  auto flush = [&]() {
    if (word.length == 0) return;
    // The separator goes only between words. Readers drop the blank space between two neighbouring
    // encoded words, so it does not show up in the decoded text; real spaces are kept as =20.
    if (out->length) out->Append(separator);
    out->Append("=?utf-8?q?");
    out->AppendString(word);
    out->Append("?=");
    word.Assign("");
  };
  for (const unsigned char* c = text; *c;) {
    // One character: its lead byte and continuation bytes stay in one word.
    int bytes = 1;
    while (c[bytes] && (c[bytes] & 0xC0) == 0x80 && bytes < 4) ++bytes;
    // A character has at most four bytes and each takes three characters when encoded, so 12 of
    // the 16 are used at most.
    char encoded[16];
    int n = 0;
    for (int i = 0; i < bytes; ++i) {
      const unsigned char b = c[i];
      // The question mark, underscore and equals sign have a meaning of their own inside an
      // encoded word, the underscore standing for a space, so they are encoded although they are
      // ASCII.
      if (b >= 0x80 || b <= 0x20 || b == 0x7F || b == '?' || b == '_' || b == '=') {
        encoded[n++] = '=';
        encoded[n++] = kHex[b >> 4];
        encoded[n++] = kHex[b & 15];
      } else {
        encoded[n++] = char(b);
      }
    }
    // The word is closed before a character that would pass 63, never within one, since each
    // encoded word must decode to whole characters by itself.
    if (word.length + n > kWordLimit) flush();
    word.AppendBytes(encoded, n);
    c += bytes;
  }
  flush();
}

void FormatMailDate(char out[64]) {
  // Mail dates use English names whatever the user's language, hence fixed tables instead of the
  // system's formatting.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  const int offset = GetUtcOffsetSeconds();
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  // The sign is turned round because a positive offset here stands for local time behind UTC:
  // 18000 seconds give -0500 and -19800 give +0530. wMonth counts from 1, so January is (1 + 11) %
  // 12 = 0 in the table.
  FormatStringA(64, out, "%s, %.2d %s 20%.2d %.2d:%.2d:%.2d %s%.2d%.2d", kDays[now.wDayOfWeek % 7], now.wDay,
                kMonths[(now.wMonth + 11) % 12], now.wYear % 100, now.wHour, now.wMinute, now.wSecond,
                offset > 0 ? "-" : "+", minutes / 60, minutes % 60);
}

// Writes everything between DATA and the terminator: headers, the text and, when there are
// attachments, one part per file. The sender goes into the From header as it is, so the caller
// must have checked it with IsSafeAddress.
int WriteMimeMessage(LCancelCheck& cancel, LTlsSession& connection, const LSmtpRequest& request,
                     const wchar_t* sender) {
  cancel.SetProgress(0.2);
  cancel.SetText(L"Sending Message Text", 1);
  char date[64];
  FormatMailDate(date);
  // The To line is made of the addresses as they were walked, so no text
  // between them reaches the header.
  LStringA to;
  {
    const wchar_t* cursor = nullptr;
    wchar_t address[260];
    for (bool more = FirstRecipient(request.recipients, &cursor, address); more;
         more = NextRecipient(&cursor, address)) {
      // The same test as for the RCPT commands, so an address skipped there is not named in the
      // header either.
      if (!address[0] || !IsSafeAddress(address)) continue;
      LStringA one;
      Utf8Of(address, &one);
      if (to.length) to.Append(", ");
      to.AppendString(one);
    }
  }
  LStringA from, subject, header;
  Utf8Of(sender, &from);
  HeaderValue(request.subject, "\r\n ", &subject);
  wchar_t mailer[260];
  ReadSetting(L"Email", L"MailerAddress", L"https://www.qorvel.example", mailer);
  LStringA mailerUtf8;
  Utf8Of(mailer, &mailerUtf8);
  // The value comes from the settings and may hold line breaks, which would start new header
  // lines. They are replaced by spaces in place.
  for (char* c = mailerUtf8.buffer; c && *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20) *c = ' ';
  header.Format("MIME-Version: 1.0\r\nFrom: %s\r\nTo: %s\r\nSubject: %s\r\nDate: %s\r\nX-Mailer: Kestrova %s\r\n",
                from.Text(), to.Text(), subject.Text(), date, mailerUtf8.Text());
  int result = SendLine(cancel, connection, header);
  if (result != L_NET_DONE) return result;

  // A body with bytes beyond ASCII says so, since it is not 7-bit text.
  bool eightBit = false;
  for (const wchar_t* c = request.body ? request.body : L""; *c; ++c)
    if (*c >= 0x80) eightBit = true;
  LStringA textPart;
  // Ends with an empty line, which separates the headers from the text. The same lines close the
  // main headers of a simple mail or head the first part of a mail with attachments, so they are
  // built once.
  textPart.Format("Content-Type: text/plain; charset=\"utf-8\"\r\n%s\r\n",
                  eightBit ? "Content-Transfer-Encoding: 8bit\r\n" : "");
  const int count = request.attachments ? request.attachmentCount : 0;
  if (count <= 0) {
    if ((result = SendLine(cancel, connection, textPart)) != L_NET_DONE) return result;
    return SendMailText(cancel, connection, request.body);
  }

  char boundary[64] = {};
  // The boundary must not occur in the body, or the text would be cut there. The number at its end
  // is raised until the body does not contain it. Base64 parts need no such test, as their lines
  // never start with a hyphen.
  for (int i = 0; i < 100; ++i) {
    FormatStringA(64, boundary, "gc0p4Jq0M2Yt08jU534c%d", i);
    LUtf8Text body(request.body ? request.body : L"");
    if (!strstr(body.Text(), boundary)) break;
  }
  LStringA line;
  line.Format("Content-Type: multipart/mixed; boundary=%s\r\n\r\n--%s\r\n", boundary, boundary);
  line.AppendString(textPart);
  if ((result = SendLine(cancel, connection, line)) != L_NET_DONE) return result;
  if ((result = SendMailText(cancel, connection, request.body)) != L_NET_DONE) return result;
  cancel.SetProgress(0.3);
  cancel.SetText(L"Sending Message Attachment(s)", 1);
  for (int i = 0; i < count; ++i) {
    const wchar_t* path = request.attachments[i];
    if (!path) continue;
    const wchar_t* name = path;
    // Leaves name just after the last slash or backslash, so the folders of the sender's computer
    // are not sent along.
    for (const wchar_t* c = path; *c; ++c)
      if (*c == L'\\' || *c == L'/') name = c + 1;
    const wchar_t* dot = wcsrchr(name, L'.');
    const char* type = "application/octet-stream";
    if (dot && _wcsicmp(dot, L".wav") == 0) type = "audio/wav";
    if (dot && _wcsicmp(dot, L".mp3") == 0) type = "audio/mpeg";
    // A Windows file name holds no double quote or backslash, so the
    // name stays inside its quotes.
    LUtf8Text nameUtf8(name);
    LStringA encodedName;
    EncodeHeaderWord(&encodedName, nameUtf8.Text(), " ");
    // The CR LF in front belongs to the boundary, not to the part before it, and ends the text
    // line left open by SendMailText. The empty line at the end closes the headers of this part.
    line.Format(
        "\r\n--%s\r\nContent-Type: %s; name=\"%s\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: "
        "attachment; filename=\"%s\"\r\n\r\n",
        boundary, type, encodedName.Text(), encodedName.Text());
    if ((result = SendLine(cancel, connection, line)) != L_NET_DONE) return result;
    // Attachments share the progress from 0.3 to 0.9 evenly. With two files the first runs from
    // 0.3 to 0.6 and the second from 0.6 to 0.9, whatever their sizes.
    result = SendFileAsBase64(cancel, connection, path, 0.3 + 0.6 * i / count, 0.6 / count);
    if (result != L_NET_DONE) return result;
  }
  // The two hyphens after the boundary mark the end of the last part.
  line.Format("\r\n--%s--\r\n", boundary);
  return SendLine(cancel, connection, line);
}

// Finds the host that takes mail for a domain. On failure out keeps a count of zero, which
// DeliverDirect treats as unable to connect. exchange260 must have room for 260 characters and
// receives the name to connect to.
void ResolveMailEndpoint(const wchar_t* domain, LHostAddress* out, wchar_t* exchange260) {
  *out = LHostAddress();
  exchange260[0] = 0;
  if (!domain || !domain[0]) return;
  // An address literal needs no lookup.
  if (domain[0] == L'[') {
    wchar_t literal[260];
    CopyStringBoundedW260(domain + 1, literal);
    wchar_t* close = wcschr(literal, L']');
    // Text after the closing bracket makes the literal invalid, as does a port inside it, tested
    // below: direct delivery uses port 25 only.
    if (!close || close[1]) return;
    *close = 0;
    uint8_t bytes[4];
    uint16_t port = 0;
    if (!ParseAddressAndPort(literal, bytes, &port) || wcschr(literal, L':')) return;
    out->port = 25;
    out->count = 1;
    // The four bytes are copied as they stand, because the value later goes into s_addr, which
    // holds the address in network order.
    memcpy(&out->addresses[0], bytes, 4);
    CopyStringBoundedW260(literal, exchange260);
    return;
  }
  // The domain itself is the starting value, so a domain without MX records gets its mail at its
  // own host, as the mail standard provides.
  CopyStringBoundedW260(domain, exchange260);
  PDNS_RECORDW records = nullptr;
  if (DnsQuery_W(domain, DNS_TYPE_MX, DNS_QUERY_STANDARD, nullptr, reinterpret_cast<PDNS_RECORD*>(&records), nullptr) ==
          0 &&
      records) {
    // One above the largest 16-bit preference, so the first record is taken even at 65535. The
    // lowest preference wins: with 20 and 10 the second record replaces the first, while equal
    // values keep the earlier one.
    unsigned best = 0x10000;
    for (PDNS_RECORDW r = records; r; r = r->pNext) {
      if (r->wType != DNS_TYPE_MX || !r->Data.MX.pNameExchange) continue;
      if (r->Data.MX.wPreference < best) {
        best = r->Data.MX.wPreference;
        CopyStringBoundedW260(r->Data.MX.pNameExchange, exchange260);
      }
    }
    // The names live inside the record list, so the chosen one had to be copied before this call.
    DnsRecordListFree(reinterpret_cast<PDNS_RECORD>(records), DnsFreeRecordList);
  }
  ResolveHostW(exchange260, 25, out);
  out->port = 25;
}

namespace {

// Notes whether a failure was explained, so that a connection lost on the
// way still gives the user a reason.
class LReportWatch : public LCancelCheckForwarder {
 public:
  using LCancelCheckForwarder::LCancelCheckForwarder;
  // Both the flag and the forwarding are needed: the user still sees the message, and SendSmtpMail
  // learns that it need not add one.
  void ReportError(const wchar_t* text) override {
    reported = true;
    LCancelCheckForwarder::ReportError(text);
  }
  bool reported = false;
};

}  // namespace

int SendSmtpMail(LCancelCheck& cancel, const LSmtpRequest& request) {
  // Declared first, so it is destroyed last and a dialled connection stays up until the delivery
  // is over.
  LAutodial dial;
  LReportWatch watch(cancel);
  const int result = Deliver(watch, request);
  // Lost connections and endless replies come back as a bare failure without text. A cancelled
  // delivery gets no message, since the user asked for it.
  if (result == L_FAILED && !watch.reported) {
    ReportErrorFormat(cancel, L"The connection to the mail server was lost while sending an email to \"%s\".",
                      request.recipients);
  }
  // Deliver starts the indeterminate display and may return before Converse ends it, so it is
  // ended here for every outcome.
  cancel.EndIndeterminate();
  return result;
}

/*
 * Sends SMTP text over a socket and logs each line first, with the parts that belong to an AUTH
 * exchange masked. The text helpers go through LMailConnection::Send, so they don't depend on the
 * socket. The masking relies on state kept between calls, so lines must pass through in the order
 * of the dialogue. A separate helper takes the domain out of a mail address.
 */
#include "gen/LSmtpSend.h"

#include <winsock2.h>

#include <cstring>

#include "gen/LLog.h"
#include "gen/LTextFormat.h"

namespace {

// Only the line is upcased, so word must be given in capitals. The match has to end at a blank or
// at the end of the line: "mail from" matches "MAIL", "MAILBOX" does not.
bool StartsWithWord(const char* line, const char* word) {
  size_t i = 0;
  for (; word[i]; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != word[i]) return false;
  }
  return line[i] == 0 || line[i] == ' ';
}

// The commands that may follow an AUTH exchange; anything else while it lasts
// is an answer to the server's challenge, that is, a credential.
const char* const kCommands[] = {"EHLO", "HELO", "MAIL", "RCPT", "DATA", "RSET", "NOOP", "QUIT", "STARTTLS", "VRFY"};

}  // namespace

// inAuth_ outlives the call because the answers to a challenge arrive as bare lines in later
// sends; the next known command ends the masking.
const char* LSocketMailConnection::LogFormOf(const char* line) {
  if (StartsWithWord(line, "AUTH")) {
    inAuth_ = true;
    return "AUTH <credentials hidden>";
  }
  if (inAuth_) {
    for (const char* command : kCommands)
      if (StartsWithWord(line, command)) {
        inAuth_ = false;
        return line;
      }
    return "<credentials hidden>";
  }
  return line;
}

int LSocketMailConnection::Send(const char* data, int length, DWORD timeoutMs) {
  if (!data || length < 0) return WSAEINVAL;
  // One log line per command line, credentials hidden.
  for (int start = 0; start < length;) {
    int end = start;
    while (end < length && data[end] != '\r' && data[end] != '\n') ++end;
    char line[260];
    // Only the log copy is cut to 259 characters; the send loop below works on the whole data.
    const int n = end - start < 259 ? end - start : 259;
    std::memcpy(line, data + start, static_cast<size_t>(n));
    line[n] = 0;
    if (n > 0) {
      wchar_t wide[300];
      const char* form = LogFormOf(line);
      int i = 0;
      // Without the unsigned cast, bytes from 0x80 up would be sign-extended into wrong wide
      // characters.
      for (; form[i] && i < 259; ++i) wide[i] = static_cast<unsigned char>(form[i]);
      wide[i] = 0;
      wchar_t text[300];
      FormatTextW(text, 300, L"SMTP > %s", wide);
      LogText(text);
    }
    start = end;
    while (start < length && (data[start] == '\r' || data[start] == '\n')) ++start;
  }
  const SOCKET s = static_cast<SOCKET>(socket_);
  const DWORD timeout = timeoutMs;
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  int sent = 0;
  while (sent < length) {
    // send may accept fewer bytes than offered, so the loop goes on from the first unsent byte.
    const int n = send(s, data + sent, length - sent, 0);
    if (n == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      // A failure must not come back as 0, which means success here.
      return error ? error : -1;
    }
    sent += n;
  }
  return 0;
}

int SmtpSendText(LMailConnection& connection, const char* text) {
  if (!text) return -1;
  return connection.Send(text, static_cast<int>(std::strlen(text)), 20000);
}

int SmtpSendFormatted(LMailConnection& connection, const char* a, const char* b, const char* c) {
  char line[260];
  FormatStringA(260, line, "%s%s%s", a, b, c);
  line[259] = 0;
  return SmtpSendText(connection, line);
}

bool GetMailDomain(const wchar_t* address, wchar_t* domain) {
  if (!address || !domain) return false;
  const wchar_t* at = wcschr(address, L'@');
  if (!at) return false;
  domain[0] = 0;
  for (const wchar_t* p = at; p; p = wcschr(p + 1, L'@')) {
    int n = 0;
    for (const wchar_t* q = p + 1; *q && *q != L'@' && n < 259; ++q) domain[n++] = *q;
    domain[n] = 0;
  }
  return domain[0] != 0;
}

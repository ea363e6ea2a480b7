// TLS client sessions over Schannel.
#include <winsock2.h>

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/LCancelCheck.h"
#include "net/LTlsSession.h"

// Runs a client connection that starts as a plain socket and becomes a TLS stream once StartTls
// succeeds. The Open methods close what was there, note the host name and connect; StartTls then
// gets credentials, shakes hands, checks the certificate against that name and sizes the buffers.
// From there hasContext_ steers Send, Receive and ReadLine: with a context they go through
// Schannel, without one straight to the socket. Bytes not yet decrypted wait in raw_, decrypted
// bytes the caller had no room for in leftover_. Shutdown ends the TLS layer; Close drops context
// and socket but keeps the credentials.
struct LTlsSession::Handles {
  CredHandle credentials;
  CtxtHandle context;
};

namespace {

constexpr uint32_t kHandshakeMs = 60000;
constexpr size_t kHandshakeRead = 2048;
// More steps than any handshake takes; a provider that keeps asking to be
// called again is a failure, not a loop.
constexpr int kMaxHandshakeSteps = 64;

// Milliseconds spent since `start` taken from the budget; false when used up.
bool ChargeTime(DWORD start, uint32_t* budgetMs) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
  // gives 512. Spending the exact budget already counts as used up.
  const DWORD spent = GetTickCount() - start;
  if (spent >= *budgetMs) return false;
  *budgetMs -= spent;
  return true;
}

}  // namespace

LTlsSession::LTlsSession() : handles_(new Handles()) { Init(); }

LTlsSession::~LTlsSession() {
  Free();
  free(raw_);
  free(leftover_);
  free(send_);
  delete handles_;
}

void LTlsSession::Init() {
  rawCount_ = leftoverCount_ = leftoverOffset_ = 0;
  socket_ = L_NO_SOCKET;
  hasContext_ = false;
  hostName_[0] = 0;
  StartWinsock();
}

void LTlsSession::DeleteContext() {
  if (hasContext_) DeleteSecurityContext(&handles_->context);
  hasContext_ = false;
}

// Closes without a word to the peer; a TLS goodbye needs Shutdown first, while context and socket
// still exist. The buffers keep their memory for the next connection.
void LTlsSession::Close() {
  rawCount_ = leftoverCount_ = leftoverOffset_ = 0;
  DeleteContext();
  CloseSocket(&socket_);
  hostName_[0] = 0;
}

void LTlsSession::Free() {
  Close();
  if (hasCredentials_) FreeCredentialsHandle(&handles_->credentials);
  hasCredentials_ = false;
}

// Makes the TCP connection and nothing more; StartTls has to follow for encryption. hostName_
// keeps the host part, so "host:8443" is stored as "host" for the certificate check, while
// ResolveHostW gets the whole text with the default port.
int LTlsSession::Open(LCancelCheck& cancel, const wchar_t* host, uint16_t defaultPort, uint32_t timeoutMs) {
  Close();
  wcsncpy(hostName_, host ? host : L"", 259);
  hostName_[259] = 0;
  if (wchar_t* colon = wcschr(hostName_, L':')) *colon = 0;
  LHostAddress addresses;
  ResolveHostW(host ? host : L"", defaultPort, &addresses);
  return ConnectAnyAddress(addresses, cancel, &socket_, timeoutMs);
}

int LTlsSession::OpenUtf8(LCancelCheck& cancel, const char* host, uint16_t defaultPort, uint32_t timeoutMs) {
  wchar_t wide[260];
  Utf8ToWideN(260, wide, host ? host : "");
  return Open(cancel, wide, defaultPort, timeoutMs);
}

// Unlike Open, this stores the name as given, so it has to come without a port: StartTls checks
// the certificate against this very text.
int LTlsSession::OpenAddressList(LCancelCheck& cancel, const wchar_t* hostName, const LHostAddress& addresses) {
  Close();
  wcsncpy(hostName_, hostName ? hostName : L"", 259);
  hostName_[259] = 0;
  return ConnectAnyAddress(addresses, cancel, &socket_, 60000);
}

int LTlsSession::OpenAddress(LCancelCheck& cancel, const wchar_t* hostName, const sockaddr_in& address) {
  Close();
  wcsncpy(hostName_, hostName ? hostName : L"", 259);
  hostName_[259] = 0;
  return ConnectSocket(cancel, address, &socket_, 60000);
}

bool LTlsSession::AcquireCredentials() {
  if (hasCredentials_) return true;
  SCHANNEL_CRED settings = {};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  // Only protocol versions without known breaks are offered.
  settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  settings.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION;
  TimeStamp expiry;
  const SECURITY_STATUS status =
      AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                nullptr, nullptr, &handles_->credentials, &expiry);
  if (status != SEC_E_OK) {
    lastError_ = status;
    return false;
  }
  hasCredentials_ = true;
  return true;
}

// Drives InitializeSecurityContext until it succeeds or fails, sending the tokens it makes and
// feeding it the peer's answers. With fresh a new context is started; without it the existing one
// is carried on, which is how Shutdown sends its closing token. timeoutMs covers the whole
// exchange, not a single read.
int LTlsSession::Handshake(LCancelCheck& cancel, bool fresh, uint32_t timeoutMs) {
  if (socket_ == L_NO_SOCKET || !hasCredentials_) return L_NET_FAILED;
  LCancelCheckForwarder forward(cancel);
  std::vector<uint8_t> input;
  bool first = true;
  uint32_t budget = timeoutMs;
  const DWORD flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                      ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
  auto fail = [&](SECURITY_STATUS status) {
    lastError_ = status;
    DeleteContext();
    return L_NET_FAILED;
  };
  // ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the token, so it goes back through
  // FreeContextBuffer whether or not the send worked. An empty token counts as sent.
  auto sendToken = [&](SecBuffer& token) {
    int result = L_NET_DONE;
    if (token.pvBuffer && token.cbBuffer > 0) {
      const DWORD start = GetTickCount();
      result = SendAll(forward, socket_, token.pvBuffer, token.cbBuffer, budget);
      if (result == L_NET_DONE && !ChargeTime(start, &budget)) result = L_NET_FAILED;
    }
    if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    return result;
  };
  // Appends instead of replacing, since an incomplete message needs its first part again. With 900
  // bytes held, new ones land at offset 900, and the vector is then cut to what arrived so that no
  // padding zeros reach Schannel.
  auto receiveMore = [&]() {
    const size_t held = input.size();
    input.resize(held + kHandshakeRead);
    size_t got = 0;
    const DWORD start = GetTickCount();
    const int result = ReceiveSome(forward, socket_, input.data() + held, kHandshakeRead, &got, budget);
    input.resize(held + got);
    if (result != L_NET_DONE) return result;
    return ChargeTime(start, &budget) ? int(L_NET_DONE) : int(L_NET_FAILED);
  };
  for (int step = 0; step < kMaxHandshakeSteps; step++) {
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = input.data();
    in[0].cbBuffer = ULONG(input.size());
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const bool newContext = first && fresh;
    SECURITY_STATUS status = InitializeSecurityContextW(
        &handles_->credentials, newContext ? nullptr : &handles_->context, hostName_, flags, 0, 0,
        first ? nullptr : &inDesc, 0, &handles_->context, &outDesc, &attributes, nullptr);
    // The handle is filled in for these results and not for an outright error, so the flag is set
    // only now; otherwise DeleteContext would pass an empty handle.
    if (newContext && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
                       status == SEC_I_INCOMPLETE_CREDENTIALS))
      hasContext_ = true;
    first = false;
    // The server asked for a client certificate and none was supplied. Calling again with the same
    // input goes on without one.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      sendToken(out[0]);
      continue;
    }
    // Schannel used part of the input and left the rest at its end. With 3000 bytes in and 500
    // unused, the last 500 become the next input, and no read comes between, because the peer may
    // have nothing more to send yet.
    if (status == SEC_I_CONTINUE_NEEDED && in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 &&
        in[1].cbBuffer < input.size()) {
      sendToken(out[0]);
      input.erase(input.begin(), input.end() - in[1].cbBuffer);
      continue;
    }
    if (status == SEC_I_CONTINUE_NEEDED) {
      int result = sendToken(out[0]);
      if (result != L_NET_DONE) return fail(status);
      input.clear();
      result = receiveMore();
      if (result != L_NET_DONE) {
        DeleteContext();
        return result;
      }
      continue;
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (out[0].pvBuffer) FreeContextBuffer(out[0].pvBuffer);
      const int result = receiveMore();
      if (result != L_NET_DONE) {
        DeleteContext();
        return result;
      }
      continue;
    }
    if (status == SEC_E_OK) {
      // Bytes behind the last handshake message are already encrypted records of the session. They
      // go to raw_, where the first Receive decrypts them before it reads the socket; losing them
      // would break the record sequence.
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= input.size()) {
        const size_t extra = in[1].cbBuffer;
        if (!EnsureRaw(rawCount_ + extra)) return fail(SEC_E_INSUFFICIENT_MEMORY);
        memcpy(raw_ + rawCount_, input.data() + input.size() - extra, extra);
        rawCount_ += extra;
      }
      if (sendToken(out[0]) != L_NET_DONE) return fail(status);
      return L_NET_DONE;
    }
    // During a shutdown an expired context is the wanted end; for a new session it is a failure.
    if (status == SEC_I_CONTEXT_EXPIRED) {
      if (out[0].pvBuffer) FreeContextBuffer(out[0].pvBuffer);
      if (fresh) return fail(status);
      return L_NET_DONE;
    }
    if (status >= 0) {
      sendToken(out[0]);
      continue;
    }
    if (out[0].pvBuffer) FreeContextBuffer(out[0].pvBuffer);
    return fail(status);
  }
  return fail(SEC_E_INTERNAL_ERROR);
}

// Builds the chain and asks two things of it: that the SSL policy accepts it for hostName_, and
// that the chain itself has no errors. Both have to hold, and a refusal leaves its reason in
// lastError_.
bool LTlsSession::CheckServerCertificate() {
  PCCERT_CONTEXT certificate = nullptr;
  SECURITY_STATUS status = QueryContextAttributesW(&handles_->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK || !certificate) {
    lastError_ = status != SEC_E_OK ? status : SEC_E_CERT_UNKNOWN;
    return false;
  }
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chainSettings = {};
  chainSettings.cbSize = sizeof chainSettings;
  chainSettings.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chainSettings.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainSettings.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  bool trusted = false;
  if (CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainSettings, 0, nullptr,
                              &chain)) {
    HTTPSPolicyCallbackData server = {};
    server.cbStruct = sizeof server;
    server.dwAuthType = AUTHTYPE_SERVER;
    server.pwszServerName = hostName_;
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &server;
    CERT_CHAIN_POLICY_STATUS verdict = {};
    verdict.cbSize = sizeof verdict;
    // The call's result says that the check could be made; the verdict itself is in dwError.
    if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict)) {
      trusted = verdict.dwError == 0;
      if (!trusted) lastError_ = long(verdict.dwError);
    }
    // The policy check of some platforms passes a chain that ends before a
    // trusted root (an issuer it could not find): every error of the chain
    // itself refuses it. Revocation is not asked for, so its bits stay out.
    const DWORD chainErrors = chain->TrustStatus.dwErrorStatus &
                              ~DWORD(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (trusted && chainErrors) {
      trusted = false;
      lastError_ = (chainErrors & CERT_TRUST_IS_NOT_TIME_VALID) ? long(CERT_E_EXPIRED) : long(CERT_E_UNTRUSTEDROOT);
    }
    CertFreeCertificateChain(chain);
  }
  if (!trusted && lastError_ == 0) lastError_ = SEC_E_CERT_UNKNOWN;
  CertFreeCertificateContext(certificate);
  return trusted;
}

// realloc keeps the bytes already there, which matters when the handshake has left records in
// raw_. If it fails, the old buffer and capacity still stand.
bool LTlsSession::EnsureRaw(size_t capacity) {
  if (capacity <= rawCapacity_) return true;
  uint8_t* grown = static_cast<uint8_t*>(realloc(raw_, capacity));
  if (!grown) return false;
  raw_ = grown;
  rawCapacity_ = capacity;
  return true;
}

bool LTlsSession::StartTls() {
  lastError_ = 0;
  if (!AcquireCredentials()) return false;
  LNeverCancel never;
  // Cleared before the handshake and not after it, because Handshake may put the session's first
  // records there.
  rawCount_ = 0;
  if (Handshake(never, true, kHandshakeMs) != L_NET_DONE) return false;
  // The provider's own check, asked for in the credentials, is repeated here
  // so that no certificate passes unchecked whatever the provider does.
  if (!CheckServerCertificate()) {
    DeleteContext();
    return false;
  }
  SecPkgContext_StreamSizes sizes = {};
  const SECURITY_STATUS status = QueryContextAttributesW(&handles_->context, SECPKG_ATTR_STREAM_SIZES, &sizes);
  if (status != SEC_E_OK) {
    lastError_ = status;
    Close();
    return false;
  }
  headerSize_ = sizes.cbHeader;
  trailerSize_ = sizes.cbTrailer;
  maxMessage_ = sizes.cbMaximumMessage;
  // With a header of 13, a message of 16384 and a trailer of 16 this is 16413 bytes. raw_ must
  // hold one whole record for decryption, send_ builds one, and leftover_ takes the unread part of
  // one.
  const size_t record = size_t(headerSize_) + maxMessage_ + trailerSize_;
  if (!EnsureRaw(record)) return false;
  if (sendCapacity_ < record) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(send_, record));
    if (!grown) return false;
    send_ = grown;
    sendCapacity_ = record;
  }
  if (leftoverCapacity_ < record) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(leftover_, record));
    if (!grown) return false;
    leftover_ = grown;
    leftoverCapacity_ = record;
  }
  return true;
}

// Cuts the data into records of at most maxMessage_ bytes: 40000 bytes with a limit of 16384 go
// out as 16384, 16384 and 7232. timeoutMs applies to each record, and a failure partway leaves the
// earlier ones sent.
int LTlsSession::Send(LCancelCheck& cancel, const void* data, size_t length, uint32_t timeoutMs) {
  if (!hasContext_) return SendAll(cancel, socket_, data, length, timeoutMs);
  const uint8_t* rest = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const size_t piece = length < maxMessage_ ? length : maxMessage_;
    // Encryption works in place, so the data is copied behind room for the header; the caller's
    // buffer stays untouched.
    memcpy(send_ + headerSize_, rest, piece);
    SecBuffer buffers[4] = {};
    buffers[0].BufferType = SECBUFFER_STREAM_HEADER;
    buffers[0].pvBuffer = send_;
    buffers[0].cbBuffer = headerSize_;
    buffers[1].BufferType = SECBUFFER_DATA;
    buffers[1].pvBuffer = send_ + headerSize_;
    buffers[1].cbBuffer = ULONG(piece);
    buffers[2].BufferType = SECBUFFER_STREAM_TRAILER;
    buffers[2].pvBuffer = send_ + headerSize_ + piece;
    buffers[2].cbBuffer = trailerSize_;
    buffers[3].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&handles_->context, 0, &description, 0);
    if (status != SEC_E_OK) {
      lastError_ = status;
      return L_NET_FAILED;
    }
    // EncryptMessage writes the real sizes back, and the trailer can be shorter than reserved;
    // sending the reserved size would put stray bytes on the wire.
    const size_t total = size_t(buffers[0].cbBuffer) + buffers[1].cbBuffer + buffers[2].cbBuffer;
    const int result = SendAll(cancel, socket_, send_, total, timeoutMs);
    if (result != L_NET_DONE) return result;
    rest += piece;
    length -= piece;
  }
  return L_NET_DONE;
}

int LTlsSession::SendText(LCancelCheck& cancel, const char* text, uint32_t timeoutMs) {
  return Send(cancel, text, strlen(text), timeoutMs);
}

int LTlsSession::SendText(LCancelCheck& cancel, const LStringA& text, uint32_t timeoutMs) {
  if (text.length <= 0) return L_NET_DONE;
  return Send(cancel, text.buffer, size_t(text.length), timeoutMs);
}

// On the TLS path a call hands out bytes of one record at most, from leftover_ if some remain,
// else by decrypting raw_ and reading the socket as needed. An orderly end by the peer shows as
// L_NET_FAILED with *received at 0.
int LTlsSession::Receive(LCancelCheck& cancel, void* buffer, size_t capacity, size_t* received, uint32_t timeoutMs) {
  if (!hasContext_) return ReceiveSome(cancel, socket_, buffer, capacity, received, timeoutMs);
  *received = 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (leftoverCount_ > 0) {
    const size_t n = leftoverCount_ < capacity ? leftoverCount_ : capacity;
    memcpy(out, leftover_ + leftoverOffset_, n);
    leftoverOffset_ += n;
    leftoverCount_ -= n;
    *received = n;
    return L_NET_DONE;
  }
  // Bytes in raw_ may already form a full record, so decryption is tried before the socket is
  // read; waiting first could block on a peer that has nothing more to send.
  bool needData = rawCount_ == 0;
  bool peerClosed = false;
  for (;;) {
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
    if (needData && !peerClosed) {
      if (rawCount_ >= rawCapacity_) return L_NET_FAILED;
      size_t got = 0;
      const int result = ReceiveSome(cancel, socket_, raw_ + rawCount_, rawCapacity_ - rawCount_, &got, timeoutMs);
      if (result == L_NET_CANCELLED) return result;
      if (result != L_NET_DONE) peerClosed = true;
      rawCount_ += got;
    }
    if (rawCount_ == 0) break;
    SecBuffer buffers[4] = {};
    buffers[0].BufferType = SECBUFFER_DATA;
    buffers[0].pvBuffer = raw_;
    buffers[0].cbBuffer = ULONG(rawCount_);
    buffers[1].BufferType = buffers[2].BufferType = buffers[3].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&handles_->context, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      if (peerClosed) break;
      needData = true;
      continue;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED) {
      lastError_ = status;
      return L_NET_FAILED;
    }
    const SecBuffer* data = nullptr;
    const SecBuffer* extra = nullptr;
    // DecryptMessage rewrites the buffer types, so data and surplus are looked up by type and not
    // by position.
    for (const SecBuffer& b : buffers) {
      if (b.BufferType == SECBUFFER_DATA && !data) data = &b;
      if (b.BufferType == SECBUFFER_EXTRA && !extra) extra = &b;
    }
    size_t delivered = 0;
    if (status == SEC_E_OK && data && data->cbBuffer > 0) {
      const size_t n = data->cbBuffer < capacity ? data->cbBuffer : capacity;
      memcpy(out, data->pvBuffer, n);
      *received = n;
      delivered = n;
      leftoverCount_ = data->cbBuffer - n;
      leftoverOffset_ = 0;
      // The decrypted data lies inside raw_, so it must be copied out before the memmove below
      // overwrites it.
      if (leftoverCount_) memcpy(leftover_, static_cast<const uint8_t*>(data->pvBuffer) + n, leftoverCount_);
    }
    if (extra && extra->cbBuffer > 0 && extra->cbBuffer <= rawCount_) {
      // The surplus is the start of the next record, at the end of raw_: with 2000 bytes held and
      // 600 unused, bytes 1400 to 1999 move to the front. The ranges can overlap, hence memmove.
      memmove(raw_, raw_ + rawCount_ - extra->cbBuffer, extra->cbBuffer);
      rawCount_ = extra->cbBuffer;
    } else {
      rawCount_ = 0;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
      if (Shutdown(cancel, timeoutMs) == L_NET_CANCELLED) return L_NET_CANCELLED;
      break;
    }
    if (delivered > 0) break;
    // A record without data, which TLS permits, gets here; the loop goes on and reads the socket
    // only if raw_ is empty.
    needData = rawCount_ == 0;
  }
  return *received > 0 ? L_NET_DONE : L_NET_FAILED;
}

int LTlsSession::ReceiveExactly(LCancelCheck& cancel, void* buffer, size_t length, size_t* total,
                                uint32_t timeoutMs) {
  *total = 0;
  uint8_t* at = static_cast<uint8_t*>(buffer);
  while (*total < length) {
    if (cancel.IsCancelled()) return L_NET_CANCELLED;
    size_t got = 0;
    const int result = Receive(cancel, at + *total, length - *total, &got, timeoutMs);
    if (result != L_NET_DONE) return result;
    *total += got;
  }
  return L_NET_DONE;
}

// Feeds one line to keep, without the closing CR LF. A CR is held back until the next character
// shows whether it ends the line: "a\rb\r\n" gives "a\rb", and a lone LF is kept as text. If the
// connection ends midway, what came so far counts as a line; with nothing read it is a failure.
template <class Keep>
int LTlsSession::ReadLineSecure(LCancelCheck& cancel, uint32_t timeoutMs, Keep keep) {
  bool pendingCr = false;
  size_t consumed = 0;
  for (;;) {
    char c = 0;
    size_t got = 0;
    const int result = Receive(cancel, &c, 1, &got, timeoutMs);
    if (result == L_NET_CANCELLED) return result;
    if (result != L_NET_DONE || got == 0) {
      if (pendingCr && !keep('\r')) return L_NET_FAILED;
      return consumed ? L_NET_DONE : L_NET_FAILED;
    }
    if (++consumed > size_t(L_NET_MAX_LINE)) return L_NET_FAILED;
    if (pendingCr) {
      if (c == '\n') return L_NET_DONE;
      if (!keep('\r')) return L_NET_FAILED;
    }
    pendingCr = c == '\r';
    if (!pendingCr && !keep(c)) return L_NET_FAILED;
  }
}

int LTlsSession::ReadLine(LCancelCheck& cancel, char line[260], uint32_t timeoutMs) {
  if (!hasContext_) return ::ReadLine(cancel, socket_, line, timeoutMs);
  int length = 0;
  line[0] = 0;
  // Characters past 259 are dropped but still read, so the next call starts on the next line.
  return ReadLineSecure(cancel, timeoutMs, [&](char c) {
    if (length < 259) {
      line[length++] = c;
      line[length] = 0;
    }
    return true;
  });
}

int LTlsSession::ReadLine(LCancelCheck& cancel, LStringA* line, uint32_t timeoutMs) {
  if (!hasContext_) return ::ReadLine(cancel, socket_, line, timeoutMs);
  if (!line->InitCapacity(260)) return L_NET_FAILED;
  return ReadLineSecure(cancel, timeoutMs, [&](char c) { return line->AppendChar(c); });
}

// Ends TLS and leaves the socket open. ApplyControlToken only marks the context; the closing
// message is made and sent by Handshake with fresh set to false. Afterwards the context is gone
// whatever the result.
int LTlsSession::Shutdown(LCancelCheck& cancel, uint32_t timeoutMs) {
  if (!hasContext_) return L_NET_FAILED;
  DWORD kind = SCHANNEL_SHUTDOWN;
  SecBuffer token = {sizeof kind, SECBUFFER_TOKEN, &kind};
  SecBufferDesc description = {SECBUFFER_VERSION, 1, &token};
  if (ApplyControlToken(&handles_->context, &description) != SEC_E_OK) {
    DeleteContext();
    return L_NET_FAILED;
  }
  const int result = Handshake(cancel, false, timeoutMs);
  DeleteContext();
  return result;
}

// Public routing of the web server's port: the reachability test service,
// the UPnP gateway's port mapping, and the routing test and re-check that
// keep their findings in the settings section "Routing".
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include "net/LRouting.h"

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"
#include "net/LHttpClient.h"
#include "net/LSocket.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const wchar_t kRouting[] = L"Routing";
const char kPingPath[] = "/cgi-bin/pingme.exe";

// The address is in network byte order, as it goes into s_addr unchanged; the port is in host
// order, as UPnPMapPort passes it through htons.
uint32_t gSsdpAddress = 0;  // 0: the standard multicast group
uint16_t gSsdpPort = 1900;
// Overrides both address lookups below while it is not empty.
wchar_t gLocalAddress[260] = {};

void FirstLocalAddressText(wchar_t text[260]) {
  if (gLocalAddress[0]) {
    wcscpy(text, gLocalAddress);
  } else {
    GetFirstLocalAddressText(text);
  }
}

void PreferredLocalAddressText(wchar_t text[260]) {
  if (gLocalAddress[0]) {
    wcscpy(text, gLocalAddress);
  } else {
    GetLocalAddressText(text);
  }
}

// "http://HOST/cgi-bin/pingme.exe" of the test service named by the setting
// "Routing"/"TestService" (host or host:port); false when none is set.
bool TestServiceUrl(char* url, size_t size, const char* query) {
  wchar_t host[260];
  ReadSetting(kRouting, L"TestService", L"", host);
  if (!host[0]) return false;
  char host8[260];
  WideToUtf8_260(host8, host);
  // A query of "port=8080" is appended as "?port=8080"; without a query the question mark is left
  // out too.
  snprintf(url, size, "http://%s%s%s%s", host8, kPingPath, query ? "?" : "", query ? query : "");
  return true;
}

// The text after the marker up to the next carriage return (or line end).
bool TextAfter(const char* answer, const char* marker, char out[260]) {
  const char* found = strstr(answer, marker);
  // out is left untouched when the marker is missing, so the callers empty it beforehand.
  if (!found) return false;
  found += strlen(marker);
  size_t n = 0;
  while (found[n] && found[n] != '\r' && found[n] != '\n' && n < 259) ++n;
  memcpy(out, found, n);
  out[n] = 0;
  return true;
}

// HTTP header names may come in any case, so "Location:" must be found as well as "LOCATION:".
const char* FindNoCase(const char* text, const char* part) {
  const size_t n = strlen(part);
  for (; *text; ++text) {
    if (_strnicmp(text, part, n) == 0) return text;
  }
  return nullptr;
}

// Asks the system once and keeps the answer for the life of the process; -1 means not asked yet.
bool HasNetBiosScope() {
  static int cached = -1;
  if (cached < 0) {
    ULONG size = 0;
    // The call without a buffer only reports the size needed, which the second call then uses.
    GetNetworkParams(nullptr, &size);
    std::vector<char> buffer(size ? size : sizeof(FIXED_INFO));
    auto* info = reinterpret_cast<FIXED_INFO*>(buffer.data());
    size = static_cast<ULONG>(buffer.size());
    // The conditional covers the whole "or": a failed query counts as having a scope, just like a
    // scope id that is not empty. ScopeId is read only after a successful call.
    cached = GetNetworkParams(info, &size) != ERROR_SUCCESS || info->ScopeId[0] ? 1 : 0;
  }
  return cached == 1;
}

// A negative progress leaves the bar where it is and a null text leaves the line as it is, so a
// step can change just one of them.
void Step(LCancelCheck& cancel, double progress, const wchar_t* text) {
  if (progress >= 0) cancel.SetProgress(progress);
  if (text) cancel.SetText(text, 1);
}

void StoreAddress(const wchar_t* name, const char* address) {
  wchar_t text[260];
  Utf8ToWide260(text, address);
  WriteSetting(kRouting, name, text);
}

// ---- UPnP -----------------------------------------------------------------

// Posts one SOAP action to the control URL; the whole answer (at most 8,191
// bytes) into answer. 0 when the exchange worked.
int PostSoapAction(LCancelCheck& cancel, const char* host, const char* controlUrl, const char* service,
                   const char* action, const char* arguments, std::vector<char>* answer) {
  char envelope[4096];
  lrouting_detail::FormatSoapEnvelope(envelope, sizeof envelope, service, action, arguments);
  LStringA request;
  request.Format(
      "POST %s HTTP/1.1\r\nHost: %s\r\nCONTENT-LENGTH: %d\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
      "SOAPACTION: \"urn:schemas-upnp-org:service:%s#%s\"\r\n\r\n%s",
      controlUrl, host, static_cast<int>(strlen(envelope)), service, action, envelope);
  LSocketHandle socket = L_NO_SOCKET;
  // Each stage runs only if the one before it succeeded, and the first failure or cancel is what
  // the caller gets. CloseSocket is reached on all of these paths.
  int result = ConnectHost(cancel, &socket, host, 80, 23192);
  if (result == L_NET_DONE) result = SendText(cancel, socket, request.Text(), 23192);
  // The buffer is zeroed before anything is received, so the answer is a terminated string even
  // after a failed exchange. One of the 8,192 bytes is kept for the terminator.
  answer->assign(8192, 0);
  size_t got = 0;
  if (result == L_NET_DONE) result = ReceiveUntilClose(cancel, socket, answer->data(), 8191, &got, 23192);
  CloseSocket(&socket);
  (*answer)[got < 8191 ? got : 8191] = 0;
  return result;
}

// kNotMapped lets UPnPMapPort go on to another service or gateway, while kCancelled ends its whole
// search.
enum class Mapping { kMapped, kNotMapped, kCancelled };

// Finds the control URL of the service in the description, then asks for the connection type, the
// NAT state and the external address before it adds the mapping. The first two questions can only
// rule the service out: a failed exchange or an answer without the expected element lets it go on.
// The external address is required, as it is what the caller gets back.
Mapping MapOnService(LCancelCheck& cancel, const char* description, const char* host, const char* service,
                     const char* localAddress, uint16_t localPort, uint16_t publicPort, char externalAddress[260],
                     bool* refused) {
  char marker[160];
  snprintf(marker, sizeof marker, "<serviceType>urn:schemas-upnp-org:service:%s", service);
  const char* found = strstr(description, marker);
  // The search starts at the service type, so it takes the first control URL after it and passes
  // over those of services listed earlier.
  const char* control = found ? strstr(found, "<controlURL>") : nullptr;
  if (!control) return Mapping::kNotMapped;
  control += strlen("<controlURL>");
  char controlUrl[260];
  size_t n = 0;
  while (control[n] && control[n] != '<' && n < 259) ++n;
  memcpy(controlUrl, control, n);
  controlUrl[n] = 0;

  std::vector<char> answer;
  int result = PostSoapAction(cancel, host, controlUrl, service, "GetConnectionTypeInfo", "", &answer);
  if (result == L_NET_CANCELLED) return Mapping::kCancelled;
  if (result == L_NET_DONE) {
    const char* type = strstr(answer.data(), "<NewConnectionType");
    // An unconfigured connection carries no traffic, so a mapping on it would be of no use and the
    // caller can try the other service.
    if (type && strstr(type, "Unconfigured")) return Mapping::kNotMapped;
  }
  result = PostSoapAction(cancel, host, controlUrl, service, "GetNATRSIPStatus", "", &answer);
  if (result == L_NET_CANCELLED) return Mapping::kCancelled;
  if (result == L_NET_DONE) {
    const char* nat = strstr(answer.data(), "<NewNATEnabled");
    // Gateways write the boolean as a digit or a word, so 0, False and false all count as NAT
    // switched off.
    if (nat && (strstr(nat, ">0") || strstr(nat, ">F") || strstr(nat, ">f"))) return Mapping::kNotMapped;
  }
  result = PostSoapAction(cancel, host, controlUrl, service, "GetExternalIPAddress", "", &answer);
  if (result == L_NET_CANCELLED) return Mapping::kCancelled;
  const char* external = result == L_NET_DONE ? strstr(answer.data(), "<NewExternalIPAddress") : nullptr;
  // The value starts after the '>' that closes the tag, not at a fixed distance, so attributes
  // inside the tag do no harm. It ends at the next '<'.
  const char* close = external ? strchr(external, '>') : nullptr;
  if (!close) return Mapping::kNotMapped;
  n = 0;
  ++close;
  while (close[n] && close[n] != '<' && n < 259) ++n;
  memcpy(externalAddress, close, n);
  externalAddress[n] = 0;

  char description8[160];
  snprintf(description8, sizeof description8, "Kestrova Animation Software %s Redirection", "TCP");
  char arguments[1024];
  // With publicPort 80 and localPort 8080, the router is asked to pass its port 80 to port 8080 of
  // localAddress. The empty remote host admits any sender, and a lease duration of 0 asks for a
  // mapping without an expiry time.
  snprintf(arguments, sizeof arguments,
           "<NewRemoteHost></NewRemoteHost><NewExternalPort>%d</NewExternalPort><NewProtocol>%s</NewProtocol>"
           "<NewInternalPort>%d</NewInternalPort><NewInternalClient>%s</NewInternalClient><NewEnabled>1</NewEnabled>"
           "<NewPortMappingDescription>%s</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>",
           publicPort, "TCP", localPort, localAddress, description8);
  result = PostSoapAction(cancel, host, controlUrl, service, "AddPortMapping", arguments, &answer);
  if (result == L_NET_CANCELLED) return Mapping::kCancelled;
  if (result != L_NET_DONE) return Mapping::kNotMapped;
  // A refusal arrives as a SOAP fault in an exchange that itself worked, so the body has to be
  // looked at. The flag is only ever set here, so a refusal by one service stays known while the
  // next one is tried.
  if (strstr(answer.data(), "<faultstring>")) {
    *refused = true;
    return Mapping::kNotMapped;
  }
  return Mapping::kMapped;
}

// The host (and port) part of an http:// URL.
void UrlHost(const char* url, char host[260]) {
  const char* p = strstr(url, "://");
  p = p ? p + 3 : url;
  size_t n = 0;
  while (p[n] && p[n] != '/' && n < 259) ++n;
  memcpy(host, p, n);
  host[n] = 0;
}

// An http:// URL whose host is the dotted address of the sender.
bool IsUrlOfSender(const char* url, uint32_t sender) {
  if (_strnicmp(url, "http://", 7) != 0) return false;
  char host[260];
  UrlHost(url, host);
  // The port is cut off before the comparison, because a gateway may serve its description on any
  // port.
  char* colon = strchr(host, ':');
  if (colon) *colon = 0;
  // The address is stored in network byte order, so its bytes in memory are already in the order
  // of the dotted form.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&sender);
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return strcmp(host, expected) == 0;
}

}  // namespace

namespace lrouting_detail {

// Null or an empty text removes the override, and the system lookups are used again.
void SetLocalAddress(const wchar_t* address) {
  wcsncpy(gLocalAddress, address ? address : L"", 259);
  gLocalAddress[259] = 0;
}

void SetSsdpTarget(uint32_t address, uint16_t port) {
  gSsdpAddress = address;
  gSsdpPort = port;
}

// The action names both the opening and the closing element of the body, and arguments must
// already be XML, as it is inserted unchanged. The service includes its version, as in
// "WANIPConnection:1". Output that does not fit is cut at size.
void FormatSoapEnvelope(char* out, size_t size, const char* service, const char* action, const char* arguments) {
  snprintf(out, size,
           "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s "
           "xmlns:u=\"urn:schemas-upnp-org:service:%s\">%s</u:%s></s:Body></s:Envelope>\r\n",
           action, service, arguments, action);
}

}  // namespace lrouting_detail

// The text and its article number belong together: both are written here and both are removed by
// ClearRoutingError.
void SetRoutingError(const wchar_t* text, int article) {
  WriteSetting(kRouting, L"Error", text);
  WriteSettingInt(kRouting, L"ErrorKB", article);
}

void ClearRoutingError() {
  DeleteSetting(kRouting, L"Error");
  DeleteSetting(kRouting, L"ErrorKB");
}

// L_NET_FAILED means that the test service answered without reporting a connection. When no
// service is set or it cannot be asked, the result is L_NET_DONE with an empty address, so a
// missing service does not count as a blocked port.
int TestInboundConnection(LCancelCheck& cancel, uint16_t port, char address[260]) {
  address[0] = 0;
  char query[32], url[600];
  snprintf(query, sizeof query, "port=%d", port);
  if (!TestServiceUrl(url, sizeof url, query)) return L_NET_DONE;
  std::vector<char> answer(1024);
  const int result = HttpGetToBuffer(cancel, url, answer.data(), answer.size(), 16024);
  if (result == L_NET_CANCELLED) return L_NET_CANCELLED;
  if (result != L_NET_DONE) return L_NET_DONE;
  // The line break in the marker matters: without it, "CONNECT " would also be found inside
  // "NOCONNECT ".
  if (TextAfter(answer.data(), "\nCONNECT ", address)) return L_NET_DONE;
  TextAfter(answer.data(), "\nNOCONNECT ", address);
  return L_NET_FAILED;
}

// Unlike TestInboundConnection, a missing or silent test service is a failure here, because the
// caller needs the address itself.
int GetPublicAddress(LCancelCheck& cancel, char address[260]) {
  address[0] = 0;
  char url[600];
  if (!TestServiceUrl(url, sizeof url, nullptr)) return L_NET_FAILED;
  std::vector<char> answer(1024);
  const int result = HttpGetToBuffer(cancel, url, answer.data(), answer.size(), 16024);
  if (result != L_NET_DONE) return result;
  return TextAfter(answer.data(), "\nIP ", address) ? L_NET_DONE : L_NET_FAILED;
}

// Searches the network for a gateway by multicast and tries each one that answers until a mapping
// succeeds, the cancel check stops it or the searches run out. externalAddress counts only with
// L_NET_DONE, as an attempt that failed later may have left text in it.
int UPnPMapPort(LCancelCheck& cancel, const char* localAddress, uint16_t localPort, char externalAddress[260],
                uint16_t publicPort, bool* refusedByRouter) {
  externalAddress[0] = 0;
  *refusedByRouter = false;
  StartWinsock();
  SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (udp == INVALID_SOCKET) return L_NET_FAILED;
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  // Port 0 lets the system pick a free port; gateways send their answers back to it.
  if (bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    closesocket(udp);
    return L_NET_FAILED;
  }
  sockaddr_in group = {};
  group.sin_family = AF_INET;
  group.sin_addr.s_addr = gSsdpAddress ? gSsdpAddress : inet_addr("239.255.255.250");
  group.sin_port = htons(gSsdpPort);
  const char search[] =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
  auto sendSearch = [&] {
    // The terminator of the string is not part of the datagram, hence the size less one.
    sendto(udp, search, static_cast<int>(sizeof search - 1), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  };
  sendSearch();
  // With the first search this makes ten, each followed by up to a second of waiting, so a silent
  // network is given up after about ten seconds. A datagram that arrives does not use up a resend.
  int resends = 9;
  int result = L_NET_FAILED;
  std::vector<char> answer(8192), description(8192);
  for (;;) {
    // Up to a second for an answer, asking the cancel check between slices.
    bool readable = false;
    // Five slices of 200 ms make up the second, so a cancel is noticed within about a fifth of a
    // second.
    for (int waited = 0; waited < 1000 && !readable; waited += 200) {
      if (cancel.IsCancelled()) {
        closesocket(udp);
        return L_NET_CANCELLED;
      }
      fd_set set;
      // select changes the set it is given, so it is filled anew for each slice.
      FD_ZERO(&set);
      FD_SET(udp, &set);
      timeval slice = {0, 200000};
      readable = select(0, &set, nullptr, nullptr, &slice) > 0;
    }
    if (!readable) {
      if (resends-- <= 0) break;
      sendSearch();
      continue;
    }
    sockaddr_in sender = {};
    int senderLength = sizeof sender;
    // Reading at most 8,191 bytes leaves room in the buffer for the terminator written below.
    const int got = recvfrom(udp, answer.data(), 8191, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (got <= 0) continue;
    answer[got] = 0;
    const char* location = FindNoCase(answer.data(), "LOCATION:");
    if (!location) continue;
    location += strlen("LOCATION:");
    while (*location == ' ' || *location == '\t') ++location;
    char url[260];
    size_t n = 0;
    while (location[n] && location[n] != '\r' && location[n] != '\n' && n < 259) ++n;
    memcpy(url, location, n);
    url[n] = 0;
    // Only the gateway that answered is asked: a description elsewhere
    // would have this computer fetch and post to whatever a machine of the
    // network names.
    if (!IsUrlOfSender(url, sender.sin_addr.s_addr)) continue;
    // Clears what an earlier gateway sent, so that MapOnService cannot find service entries left
    // over from it.
    std::fill(description.begin(), description.end(), 0);
    const int fetched = HttpGetToBuffer(cancel, url, description.data(), description.size(), 60000);
    if (fetched == L_NET_CANCELLED) {
      result = L_NET_CANCELLED;
      break;
    }
    if (fetched != L_NET_DONE || !description[0]) continue;
    char host[260];
    UrlHost(url, host);
    // A gateway offers its internet connection as an IP or a PPP service, depending on the kind of
    // line, so both are tried, IP first.
    Mapping mapped = MapOnService(cancel, description.data(), host, "WANIPConnection:1", localAddress, localPort,
                                  publicPort, externalAddress, refusedByRouter);
    if (mapped == Mapping::kCancelled) {
      result = L_NET_CANCELLED;
      break;
    }
    // A mapping alone is not enough here: if the reported external address does not resolve, the
    // PPP service is asked as well, as it may hold the real connection.
    if (mapped == Mapping::kMapped && ResolveFirstAddress(externalAddress) != 0) {
      result = L_NET_DONE;
      break;
    }
    mapped = MapOnService(cancel, description.data(), host, "WANPPPConnection:1", localAddress, localPort, publicPort,
                          externalAddress, refusedByRouter);
    if (mapped == Mapping::kCancelled) {
      result = L_NET_CANCELLED;
      break;
    }
    if (mapped == Mapping::kMapped) {
      result = L_NET_DONE;
      break;
    }
  }
  closesocket(udp);
  return result;
}

// Tries the ways to be reachable from the least work to the most: the stored address, a public
// address of this computer, a UPnP mapping, and last the text for manual setup. The first that
// settles the matter returns. publicPort is the port tested and mapped, and it is set to localPort
// when the computer has a public address itself.
int RunRoutingTest(LCancelCheck& cancel, uint16_t localPort, uint16_t* publicPort) {
  cancel.SetText(L"Routing Test Wizard", 0);
  Step(cancel, 0.1, L"Checking for private address");
  wchar_t firstLocal[260];
  FirstLocalAddressText(firstLocal);
  // A local address that is not public gives 0 whatever the scope; a public one gives 2 with a
  // NetBIOS scope and 1 without.
  WriteSettingInt(kRouting, L"LocalAddressMode", !IsPublicAddressText(firstLocal) ? 0 : HasNetBiosScope() ? 2 : 1);

  // The rule is added directly only for an administrator on a Windows before Vista; all other
  // cases go through OpenFirewallPorts.
  if (!IsUserAdmin() || IsWindowsVistaOrLater()) {
    const uint16_t ports[2] = {localPort, 0};
    OpenFirewallPorts(ports);
  } else {
    AddFirewallPortRule(localPort, 6, L"Kestrova Animation Software TCP/IP Port");
  }

  Step(cancel, 0.2, L"Checking for public address");
  wchar_t known[260] = {};
  // In mode 2 the domain name is taken as it stands. In the other modes a stored address that is
  // not public is dropped, and the detection below starts afresh.
  if (ReadSettingInt(kRouting, L"PublicAddressMode", 0) == 2) {
    ReadSetting(kRouting, L"DomainName", L"", known);
  } else {
    ReadSetting(kRouting, L"StaticIPAddress", L"", known);
    if (!IsPublicAddressText(known)) known[0] = 0;
  }
  char reported[260];
  wchar_t text[600];
  if (known[0]) {
    const int result = TestInboundConnection(cancel, *publicPort, reported);
    // Only a failed test goes on to a new detection; success and cancel both end the run here.
    if (result != L_NET_FAILED) {
      if (result == L_NET_DONE) {
        ClearRoutingError();
        WriteSettingBool(kRouting, L"Tested", true);
        StoreAddress(L"StaticIPAddress", reported);
      }
      return result;
    }
  }

  wchar_t preferred[260];
  PreferredLocalAddressText(preferred);
  if (preferred[0] && IsPublicAddressText(preferred)) {
    // No address translation in between: the port is reached directly.
    WriteSettingInt(kRouting, L"PublicAddressMode", 0);
    WriteSetting(kRouting, L"StaticIPAddress", preferred);
    // With this off, RecheckRouting compares the computer's own address instead of asking a
    // router.
    WriteSettingBool(kRouting, L"UpdateuPNP", false);
    *publicPort = localPort;
    const int result = TestInboundConnection(cancel, localPort, reported);
    if (result == L_NET_FAILED) {
      FormatTextW(text, 600,
                  L"Connection test failed. Please check your firewall settings that it is not blocking TCP/IP port %d.",
                  localPort);
      SetRoutingError(text, 10221);
    } else if (result == L_NET_DONE) {
      ClearRoutingError();
    }
    // A cancelled test has found nothing out, so it leaves the mark as it was.
    if (result != L_NET_CANCELLED) WriteSettingBool(kRouting, L"Tested", true);
    return result;
  }

  Step(cancel, 0.4, L"Checking for a UPnP NAT");
  char local8[260], external[260];
  // The router must forward to this computer's address inside the network, so the local address
  // goes into the mapping, as UTF-8 for the SOAP text.
  WideToUtf8_260(local8, firstLocal);
  bool refused = false;
  const int mapped = UPnPMapPort(cancel, local8, localPort, external, *publicPort, &refused);
  Step(cancel, 0.6, nullptr);
  if (mapped == L_NET_CANCELLED) return L_NET_CANCELLED;
  if (mapped == L_NET_DONE) {
    Step(cancel, -1, L"Saving routing information");
    WriteSettingInt(kRouting, L"PublicAddressMode", 0);
    StoreAddress(L"StaticIPAddress", external);
    // Makes RecheckRouting ask the router again, which also renews the mapping if the router has
    // lost it.
    WriteSettingBool(kRouting, L"UpdateuPNP", true);
    Step(cancel, 0.8, L"Verifying connection");
    // An accepted mapping does not prove that the port is reachable, since a firewall may still
    // block it. So the test runs from outside against the public port, and a failure names both
    // ports.
    const int result = TestInboundConnection(cancel, *publicPort, reported);
    if (result == L_NET_FAILED) {
      FormatTextW(text, 600,
                  L"Connection test failed. Please check router's firewall is not blocking TCP/IP port %d and your "
                  L"computer firewall is not blocking port %d.",
                  *publicPort, localPort);
      SetRoutingError(text, 10221);
    } else if (result == L_NET_DONE) {
      ClearRoutingError();
    }
    if (result != L_NET_CANCELLED) {
      WriteSettingBool(kRouting, L"Tested", true);
      Step(cancel, 1.0, L"Completed");
    }
    return result;
  }

  Step(cancel, -1, L"Preparing for manual configuration");
  char publicAddress[260];
  // The address is saved so that the stored settings are ready once the user has set up the router
  // by hand. If it cannot be found, they stay as they were.
  if (GetPublicAddress(cancel, publicAddress) == L_NET_DONE) {
    Step(cancel, -1, L"Saving routing information");
    WriteSettingInt(kRouting, L"PublicAddressMode", 0);
    StoreAddress(L"StaticIPAddress", publicAddress);
    WriteSettingBool(kRouting, L"UpdateuPNP", false);
  }
  // The flag only selects the advice: a router that answered with a fault may just need UPnP
  // enabled, otherwise only forwarding by hand is suggested.
  if (refused) {
    FormatTextW(text, 600,
                L"Router uPNP Disabled. Please log into your router and add TCP/IP port forwarding from public port %d "
                L"to %s port %d or enable uPNP and try again.",
                *publicPort, firstLocal, localPort);
  } else {
    FormatTextW(text, 600,
                L"Router configuration required. Please log into your router and add TCP/IP port forwarding from "
                L"public port %d to %s port %d.",
                *publicPort, firstLocal, localPort);
  }
  SetRoutingError(text, 10046);
  // Tested records that the test ran to its end, not that it succeeded; the outcome is in the
  // error settings.
  WriteSettingBool(kRouting, L"Tested", true);
  return L_NET_FAILED;
}

// Checks whether the stored address still holds, without a test from outside. Apart from a cancel
// it returns L_NET_DONE even when something changed; the finding is left in the error settings.
// Modes other than 0 are only marked as tested.
int RecheckRouting(LCancelCheck& cancel, uint16_t localPort, uint16_t* publicPort) {
  cancel.SetText(L"Routing Test Wizard", 0);
  if (ReadSettingInt(kRouting, L"PublicAddressMode", 0) != 0) {
    WriteSettingBool(kRouting, L"Tested", true);
    return L_NET_DONE;
  }
  const wchar_t kChanged[] =
      L"Public IP address changed since configuration was last run. If your ISP cannot provide a static IP you need "
      L"to use a dynamic IP service.";
  wchar_t stored[260];
  ReadSetting(kRouting, L"StaticIPAddress", L"", stored);
  if (ReadSettingBool(kRouting, L"UpdateuPNP", false)) {
    Step(cancel, -1, L"Checking for a UPnP NAT");
    wchar_t firstLocal[260];
    FirstLocalAddressText(firstLocal);
    char local8[260], external[260];
    WideToUtf8_260(local8, firstLocal);
    bool refused = false;
    // This adds the mapping again as well as asking for the external address, so a router that was
    // restarted gets its entry back.
    const int mapped = UPnPMapPort(cancel, local8, localPort, external, *publicPort, &refused);
    if (mapped == L_NET_CANCELLED) return L_NET_CANCELLED;
    if (mapped == L_NET_DONE) {
      wchar_t externalText[260];
      Utf8ToWide260(externalText, external);
      // The new address is saved along with the error, so the next check compares against it and
      // clears the error if the address has stayed the same.
      if (wcscmp(externalText, stored) != 0) {
        WriteSetting(kRouting, L"StaticIPAddress", externalText);
        SetRoutingError(kChanged, 10220);
      } else {
        ClearRoutingError();
      }
    } else {
      // The stored address is kept here, since the router gave no new one to replace it.
      SetRoutingError(refused ? L"uPnp has been disabled on the router." : L"uPnp router configuration changed.",
                      10222);
    }
  } else {
    wchar_t preferred[260];
    PreferredLocalAddressText(preferred);
    // Behind a router the preferred address is not public and says nothing about the outside, so
    // nothing is compared. When nothing has changed, an earlier error stays, such as the advice to
    // set up forwarding by hand.
    if (preferred[0] && IsPublicAddressText(preferred) && wcscmp(preferred, stored) != 0) {
      WriteSetting(kRouting, L"StaticIPAddress", preferred);
      SetRoutingError(kChanged, 10220);
    }
  }
  WriteSettingBool(kRouting, L"Tested", true);
  return L_NET_DONE;
}

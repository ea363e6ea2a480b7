// Public routing of the web server's port: the Windows firewall rule, a
// port mapping asked of a UPnP internet gateway, and a test service outside
// that connects back to verify the result. The findings and the last error
// (with its help-article number) are kept in the settings section
// "Routing". Results are 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

class LCancelCheck;

// The full test: firewall, public address, UPnP mapping, verification.
// publicPort is read and may be changed.
int RunRoutingTest(LCancelCheck& cancel, uint16_t localPort, uint16_t* publicPort);
// The quick re-check of a later start.
int RecheckRouting(LCancelCheck& cancel, uint16_t localPort, uint16_t* publicPort);
// Asks the test service to connect to the port: 0 with the address it
// reached, 2 (with the address when it said one) when it could not; an
// unreachable service counts as passed (0, empty address).
int TestInboundConnection(LCancelCheck& cancel, uint16_t port, char address[260]);
// The public address the test service sees.
int GetPublicAddress(LCancelCheck& cancel, char address[260]);
// Searches a gateway by SSDP and maps publicPort to localAddress:localPort.
// refusedByRouter is set when the gateway answered the mapping with a
// fault.
int UPnPMapPort(LCancelCheck& cancel, const char* localAddress, uint16_t localPort, char externalAddress[260],
                uint16_t publicPort, bool* refusedByRouter);

// Steps of AddFirewallPortRule that the system accepted.
enum : int {
  L_FIREWALL_SHARING = 1,   // a port mapping on every shared connection
  L_FIREWALL_RULES = 2,     // the outbound and inbound rules
  L_FIREWALL_OPEN_PORT = 4  // a globally open port of the current profile
};
// Opens the port for the program in the firewall (COM initialised for the
// call and released after); a COM object that cannot be made skips its
// step. Answers the accepted steps (L_FIREWALL_*).
int AddFirewallPortRule(uint16_t port, int protocol, const wchar_t* ruleName);
// Zero-terminated list of ports: directly for an administrator before
// Windows Vista, else through an elevated copy of the program run with
// "-firewall". False for an empty list or when the copy did not start.
bool OpenFirewallPorts(const uint16_t* ports);
// The "-firewall" switch: "port,port,...", the protocol number, the rule
// name. False when no port could be read.
bool RunFirewallCommand(const wchar_t* ports, const wchar_t* protocol, const wchar_t* ruleName);

void SetRoutingError(const wchar_t* text, int article);
void ClearRoutingError();

namespace lrouting_detail {
// Where the SSDP search goes (network byte order address, host order port);
// 239.255.255.250:1900 unless a check points it at its own gateway.
void SetSsdpTarget(uint32_t address, uint16_t port);
// The address the routing test takes for this computer's (both the first and
// the preferred one); empty: the system's.
void SetLocalAddress(const wchar_t* address);
// The SOAP envelope of an action with its argument elements.
void FormatSoapEnvelope(char* out, size_t size, const char* service, const char* action, const char* arguments);
}  // namespace lrouting_detail

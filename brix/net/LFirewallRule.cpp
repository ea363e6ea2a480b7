// The web server's port in the Windows firewall: port mappings of shared
// connections, the program's rules of the firewall policy (or an open port
// of the older firewall), and the elevated copy that adds them.
#include <winsock2.h>
#include <windows.h>
#include <netcon.h>
#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include "net/LRouting.h"

#include "gen/LProcess.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "gen/LTextFormat.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Registers a listening port with Windows through COM objects. ComRef and Bstr own the interface
// pointers and strings, so an early return in the Add helpers still releases what was acquired so
// far. AddFirewallPortRule sets up COM, tries connection sharing, then the firewall interface that
// suits the system, and returns the successes as bit flags. OpenFirewallPorts either calls it
// directly or starts the program again elevated with a -firewall command line, whose port list,
// protocol number and rule name are the three values RunFirewallCommand takes.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  // Hands out the bare slot for an out parameter without releasing what it holds, so fill a
  // reference only while it is still empty.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Owns a copy of the text for a COM call. The callee does not take over such an argument, so the
// string must outlive the call and is freed here.
struct Bstr {
  BSTR b;
  explicit Bstr(const wchar_t* text) : b(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(b); }
  operator BSTR() const { return b; }
};

// Finds the class by its registered name, so a system without that component simply gives false.
// COM must already be initialised on the calling thread.
template <class T>
bool CreateByProgId(const wchar_t* progId, REFIID iid, T** out) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progId, &clsid))) return false;
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out))) &&
         *out;
}

// The interfaces of connection sharing, which the system's headers name
// without their identifiers.
const IID kIidNetSharingManager = {0xC08956B7, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
const IID kIidNetConnection = {0xC08956A1, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};

// Walks the network connections and maps the port on those that accept it, with the same number
// outside and inside and this computer's name as the target. One enabled mapping is enough for
// true; a connection that refuses is passed over.
bool AddSharingMappings(uint16_t port, int protocol, const wchar_t* ruleName) {
  ComRef<INetSharingManager> manager;
  if (!CreateByProgId(L"HNetCfg.HNetShare.1", kIidNetSharingManager, &manager.p)) return false;
  ComRef<INetSharingEveryConnectionCollection> connections;
  if (FAILED(manager->get_EnumEveryConnection(&connections)) || !connections) return false;
  ComRef<IUnknown> unknown;
  if (FAILED(connections->get__NewEnum(&unknown)) || !unknown) return false;
  ComRef<IEnumVARIANT> items;
  if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items))) || !items) return false;
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD hostLength = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(host, &hostLength);
  bool any = false;
  VARIANT item;
  VariantInit(&item);
  ULONG fetched = 0;
  while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    ComRef<INetConnection> connection;
    if (item.vt == VT_UNKNOWN && item.punkVal &&
        SUCCEEDED(item.punkVal->QueryInterface(kIidNetConnection, reinterpret_cast<void**>(&connection))) &&
        connection) {
      ComRef<INetSharingConfiguration> sharing;
      if (SUCCEEDED(manager->get_INetSharingConfigurationForINetConnection(connection.p, &sharing)) && sharing) {
        ComRef<INetSharingPortMapping> mapping;
        Bstr name(ruleName), target(host);
        if (SUCCEEDED(sharing->AddPortMapping(name, static_cast<UCHAR>(protocol), port, port, 0, target, ICSTT_NAME,
                                              &mapping)) &&
            mapping && SUCCEEDED(mapping->Enable())) {
          any = true;
        }
      }
    }
    // Next hands over a reference inside the variant, which must be dropped before the variant is
    // filled again. The connection holds its own reference from QueryInterface.
    VariantClear(&item);
  }
  return any;
}

// Adds one allow rule per direction. True needs both to be accepted, but a rule already added
// stays when the other fails.
bool AddPolicyRules(uint16_t port, int protocol, const wchar_t* ruleName) {
  ComRef<INetFwPolicy2> policy;
  if (!CreateByProgId(L"HNetCfg.FwPolicy2", __uuidof(INetFwPolicy2), &policy.p)) return false;
  ComRef<INetFwRules> rules;
  if (FAILED(policy->get_Rules(&rules)) || !rules) return false;
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  // The rule applies to kestrova.exe in the running module's folder, whatever that module is
  // called: C:\Apps\helper.exe becomes C:\Apps\kestrova.exe.
  wchar_t* slash = wcsrchr(program, L'\\');
  if (slash) wcscpy(slash + 1, L"kestrova.exe");
  wchar_t ports[16];
  FormatTextW(ports, 16, L"%d", port);
  bool all = true;
  for (const NET_FW_RULE_DIRECTION direction : {NET_FW_RULE_DIR_OUT, NET_FW_RULE_DIR_IN}) {
    ComRef<INetFwRule> rule;
    if (!CreateByProgId(L"HNetCfg.FWRule", __uuidof(INetFwRule), &rule.p)) return false;
    Bstr name(L"Kestrova Animation Software"), description(ruleName), application(program), local(ports),
        grouping(L"Kestrova");
    rule->put_Name(name);
    rule->put_Description(description);
    rule->put_ApplicationName(application);
    // The protocol has to be set before the ports, since the firewall refuses port numbers on a
    // rule without a port-based protocol.
    rule->put_Protocol(protocol);
    rule->put_LocalPorts(local);
    rule->put_Direction(direction);
    rule->put_Enabled(VARIANT_TRUE);
    rule->put_Grouping(grouping);
    // Networks with the public profile are left out, so the port is not allowed there by these
    // rules.
    rule->put_Profiles(NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE);
    rule->put_Action(NET_FW_ACTION_ALLOW);
    // Add stands left of the && so that it still runs after an earlier failure.
    all = SUCCEEDED(rules->Add(rule.p)) && all;
  }
  return all;
}

// Each object here comes from the one before it, so the chain stops at the first failure. The port
// is opened in the current profile only and for no particular program.
bool AddOpenPort(uint16_t port, int protocol, const wchar_t* ruleName) {
  ComRef<INetFwMgr> manager;
  if (!CreateByProgId(L"HNetCfg.FwMgr", __uuidof(INetFwMgr), &manager.p)) return false;
  ComRef<INetFwPolicy> policy;
  ComRef<INetFwProfile> profile;
  ComRef<INetFwOpenPorts> openPorts;
  ComRef<INetFwOpenPort> openPort;
  if (FAILED(manager->get_LocalPolicy(&policy)) || !policy || FAILED(policy->get_CurrentProfile(&profile)) ||
      !profile || FAILED(profile->get_GloballyOpenPorts(&openPorts)) || !openPorts ||
      !CreateByProgId(L"HNetCfg.FWOpenPort", __uuidof(INetFwOpenPort), &openPort.p))
    return false;
  Bstr name(ruleName);
  openPort->put_Port(port);
  openPort->put_Protocol(static_cast<NET_FW_IP_PROTOCOL>(protocol));
  openPort->put_Name(name);
  return SUCCEEDED(openPorts->Add(openPort.p));
}

}  // namespace

int AddFirewallPortRule(uint16_t port, int protocol, const wchar_t* ruleName) {
  const HRESULT initialised = OleInitialize(nullptr);
  using InitializeSecurity = HRESULT(WINAPI*)(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD,
                                              DWORD, void*, DWORD, void*);
  HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
  const auto initializeSecurity =
      ole32 ? reinterpret_cast<InitializeSecurity>(
                  reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeSecurity")))
            : nullptr;
  if (initializeSecurity) {
    // The result is not looked at: COM security can be set only once per process, and a refusal
    // must not stop the rules from being added.
    initializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0,
                       nullptr);
  }
  int accepted = 0;
  if (AddSharingMappings(port, protocol, ruleName)) accepted |= L_FIREWALL_SHARING;
  // Windows 7 is tested first because the Vista test is true there as well.
  if (IsWindows7OrLater()) {
    if (AddPolicyRules(port, protocol, ruleName)) accepted |= L_FIREWALL_RULES;
  } else if (IsWindowsVistaOrLater() || IsXPSP3OrLater()) {
    if (AddOpenPort(port, protocol, ruleName)) accepted |= L_FIREWALL_OPEN_PORT;
  }
  // Balances only a successful OleInitialize. The helpers have released their interfaces by now,
  // which must happen before COM is shut down.
  if (SUCCEEDED(initialised)) OleUninitialize();
  return accepted;
}

// Takes a list closed by a zero port. True tells that the calls were made or what RunSelfElevated
// reported, not that a rule was accepted.
bool OpenFirewallPorts(const uint16_t* ports) {
  if (!ports || !ports[0]) return false;
  const wchar_t kRuleName[] = L"Kestrova Animation Software TCP/IP Port";
  if (IsUserAdmin() && !IsWindowsVistaOrLater()) {
    for (const uint16_t* port = ports; *port; ++port) AddFirewallPortRule(*port, 6, kRuleName);
    return true;
  }
  std::wstring list;
  for (const uint16_t* port = ports; *port; ++port) {
    if (!list.empty()) list += L',';
    list += std::to_wstring(*port);
  }
  wchar_t parameters[600];
  // For the ports 80, 8080, 0 this gives -firewall 80,8080 6 and the rule name. The quotes keep
  // the name, which has spaces, one argument.
  FormatTextW(parameters, 600, L"-firewall %s %d \"%s\"", list.c_str(), 6, kRuleName);
  return RunSelfElevated(parameters, SW_HIDE);
}

// True means that at least one port number was in range; the flags from AddFirewallPortRule are
// not passed on.
bool RunFirewallCommand(const wchar_t* ports, const wchar_t* protocol, const wchar_t* ruleName) {
  const int number = _wtoi(protocol ? protocol : L"");
  bool any = false;
  for (const wchar_t* p = ports ? ports : L""; *p;) {
    // _wtoi stops at the comma, so "80,,70000" yields 80, then 0 for the empty entry and 70000,
    // and the last two are skipped.
    const int port = _wtoi(p);
    if (port > 0 && port <= 65535) {
      AddFirewallPortRule(static_cast<uint16_t>(port), number, ruleName ? ruleName : L"");
      any = true;
    }
    const wchar_t* comma = wcschr(p, L',');
    if (!comma) break;
    p = comma + 1;
  }
  return any;
}

// Runs the web server on a folder for a check that fetches from it:
//   weblet_serve WEB_FOLDER PORT LOG_FOLDER [public]
// ("public": "WebServer"/"PublicEnabled" on, so that the maintenance thread
// runs the routing test; off otherwise) prints "listening PORT" (or
// "bind-failed") and then answers commands read from standard input, one a
// line:
//   entry A.B.C.D   the connection counters of the address: "entry SHORT LONG"
//   wait            waits up to 20 s for the listener to listen: "listening PORT" or "bind-failed"
//   restart | stop | start
//   upnp SSDP_PORT PUBLIC_PORT LOCAL_PORT   "upnp RESULT EXTERNAL REFUSED" against
//                   a gateway whose SSDP answer comes from 127.0.0.1:SSDP_PORT
//   routing SSDP_PORT TEST_SERVICE | recheck SSDP_PORT
//                   the routing test or re-check: "routing RESULT PUBLIC_PORT",
//                   then "setting NAME VALUE" lines of "Routing" and "end"
//   logins A.B.C.D  the login counters of the address: "logins SHORT BLOCKED"
//   local ADDRESS   the address the routing test takes for this computer's
//   clear-routing   deletes the section "Routing": "cleared"
//   maintenance     waits for the maintenance thread: "maintenance done|running"
//   firewall PORT   "firewall STEPS" (the steps the system accepted)
//   figures         "figures CONNECTIONS WORKING_SET_BYTES": live connection
//                   threads and this process's working set
//   session-id      "session-id ID" (a new id)
//   put-lang NAME TEXT | put-session ID TEXT   writes the file: "put 1|0"
//   quit
// Run as "weblet_serve -firewall PORTS PROTOCOL NAME" (the elevated copy the
// routing test starts) it adds the rule and appends "PORTS PROTOCOL NAME" to
// the file named by the environment variable WEBLET_FIREWALL_REPORT.
#include <winsock2.h>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "net/LRouting.h"
#include "net/LWebletConnection.h"
#include "net/LWebletServer.h"
#include "product/LProductServices.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Waits up to 20 s for the listener; a failed bind ends the wait unless the
// caller waits for the port itself.
void ReportListening(LWebletServer& server, bool untilListening) {
  for (int i = 0; i < 200 && !server.ListeningPort() && (untilListening || !server.BindFailed()); ++i) Sleep(100);
  if (server.ListeningPort()) {
    printf("listening %d\n", server.ListeningPort());
  } else {
    printf("bind-failed\n");
  }
  fflush(stdout);
}

void PrintRouting(const char* what, int result, uint16_t publicPort) {
  printf("%s %d %d\n", what, result, publicPort);
  for (const wchar_t* name : {L"LocalAddressMode", L"PublicAddressMode", L"StaticIPAddress", L"UpdateuPNP",
                              L"Tested", L"ErrorKB", L"Error"}) {
    wchar_t value[600] = {};
    ReadSetting(L"Routing", name, L"-", value);
    printf("setting %ls %ls\n", name, value);
  }
  printf("end\n");
}

bool PutFile(const wchar_t* folderName, const char* name, const char* suffix, const char* text) {
  wchar_t folder[260];
  if (!GetCommonAppDataPath(folder, folderName)) return false;
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"%ls\\%hs%hs", folder, name, suffix);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &put, nullptr);
  CloseHandle(file);
  return true;
}

int RunFirewallSwitch(int argc, wchar_t** argv) {
  const bool ok = RunFirewallCommand(argc > 2 ? argv[2] : L"", argc > 3 ? argv[3] : L"", argc > 4 ? argv[4] : L"");
  const wchar_t* report = _wgetenv(L"WEBLET_FIREWALL_REPORT");
  if (report && report[0]) {
    FILE* out = _wfopen(report, L"a");
    if (out) {
      fprintf(out, "%ls %ls %ls\n", argc > 2 ? argv[2] : L"", argc > 3 ? argv[3] : L"", argc > 4 ? argv[4] : L"");
      fclose(out);
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && !wcscmp(argv[1], L"-firewall")) return RunFirewallSwitch(argc, argv);
  if (argc < 4) return 2;
  InstallProductServices();
  llog_detail::LogStartIn(argv[3]);
  WriteSettingBool(L"WebServer", L"PublicEnabled", argc > 4 && !wcscmp(argv[4], L"public"));
  LWebletServer server;
  server.SetWebFolder(argv[1]);
  server.OverridePort(_wtoi(argv[2]));
  server.OverrideRetryMs(500);
  server.Start();
  ReportListening(server, false);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!strncmp(line, "entry ", 6)) {
      const uint32_t address = inet_addr(line + 6);
      const LIpRateCounter* entry = PeekIpRateCounter(LIpRateTable::Connections(), address);
      printf("entry %u %u\n", entry ? entry->shortCount : 0, entry ? entry->longCount : 0);
    } else if (!strcmp(line, "wait")) {
      ReportListening(server, true);
      continue;
    } else if (!strcmp(line, "restart")) {
      server.Restart();
      printf("restarted\n");
    } else if (!strcmp(line, "stop")) {
      server.Stop();
      printf("stopped\n");
    } else if (!strcmp(line, "start")) {
      server.Start();
      printf("started\n");
    } else if (!strncmp(line, "upnp ", 5)) {
      int ssdp = 0, publicPort = 0, localPort = 0;
      sscanf(line + 5, "%d %d %d", &ssdp, &publicPort, &localPort);
      lrouting_detail::SetSsdpTarget(inet_addr("127.0.0.1"), static_cast<uint16_t>(ssdp));
      LNeverCancel never;
      char external[260];
      bool refused = false;
      const int result = UPnPMapPort(never, "127.0.0.1", static_cast<uint16_t>(localPort), external,
                                     static_cast<uint16_t>(publicPort), &refused);
      printf("upnp %d %s %d\n", result, external[0] ? external : "-", refused ? 1 : 0);
    } else if (!strncmp(line, "routing ", 8) || !strncmp(line, "recheck ", 8)) {
      int ssdp = 0;
      char service[200] = {};
      sscanf(line + 8, "%d %199s", &ssdp, service);
      lrouting_detail::SetSsdpTarget(inet_addr("127.0.0.1"), static_cast<uint16_t>(ssdp));
      if (service[0]) {
        wchar_t wide[200];
        swprintf(wide, 200, L"%hs", service);
        WriteSetting(L"Routing", L"TestService", wide);
      }
      LNeverCancel never;
      uint16_t publicPort = GetWebServerPublicPort();
      const bool full = line[0] == 'r' && line[1] == 'o';
      const int result = full ? RunRoutingTest(never, server.ListeningPort(), &publicPort)
                              : RecheckRouting(never, server.ListeningPort(), &publicPort);
      PrintRouting(full ? "routing" : "recheck", result, publicPort);
    } else if (!strncmp(line, "logins ", 7)) {
      const uint32_t address = inet_addr(line + 7);
      const LIpRateCounter* entry = PeekIpRateCounter(LIpRateTable::Logins(), address);
      printf("logins %u %d\n", entry ? entry->shortCount : 0,
             IsLoginLimitExceeded(LIpRateTable::Logins(), address, GetTickCount()) ? 1 : 0);
    } else if (!strncmp(line, "local ", 6)) {
      wchar_t address[64];
      swprintf(address, 64, L"%hs", line + 6);
      lrouting_detail::SetLocalAddress(address);
      printf("local %ls\n", address);
    } else if (!strcmp(line, "clear-routing")) {
      DeleteSettingsSection(L"Routing");
      printf("cleared\n");
    } else if (!strcmp(line, "maintenance")) {
      for (int i = 0; i < 600 && !server.MaintenanceDone(); ++i) Sleep(100);
      printf("maintenance %s\n", server.MaintenanceDone() ? "done" : "running");
    } else if (!strncmp(line, "firewall ", 9)) {
      printf("firewall %d\n", AddFirewallPortRule(static_cast<uint16_t>(atoi(line + 9)), 6,
                                                  L"Kestrova Animation Software TCP/IP Port"));
    } else if (!strcmp(line, "figures")) {
      PROCESS_MEMORY_COUNTERS memory = {};
      memory.cb = sizeof memory;
      GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
      printf("figures %d %llu\n", LWebletConnectionThread::LiveCount().load(),
             static_cast<unsigned long long>(memory.WorkingSetSize));
    } else if (!strcmp(line, "session-id")) {
      wchar_t id[260];
      MakeWebletSessionId(id);
      printf("session-id %ls\n", id);
    } else if (!strncmp(line, "put-lang ", 9) || !strncmp(line, "put-session ", 12)) {
      const bool lang = line[4] == 'l';
      char* name = line + (lang ? 9 : 12);
      char* text = strchr(name, ' ');
      if (text) *text++ = 0;
      printf("put %d\n", PutFile(lang ? L"Lang" : L"SessionData", name, lang ? "" : ".sess", text ? text : "") ? 1 : 0);
    } else if (!strcmp(line, "quit")) {
      break;
    }
    fflush(stdout);
  }
  server.Stop();
  DeleteSettingsSection(L"Routing");
  for (const wchar_t* name : {L"PublicEnabled", L"PublicPort", L"AutoRouting"}) DeleteSetting(L"WebServer", name);
  LogStop();
  return 0;
}

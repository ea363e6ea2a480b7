// Runs the web server on a folder for a check that fetches from it:
//   weblet_serve WEB_FOLDER PORT LOG_FOLDER
// prints "listening PORT" (or "bind-failed") and then answers commands read
// from standard input, one a line:
//   entry A.B.C.D   the connection counters of the address: "entry SHORT LONG"
//   wait            waits up to 20 s for the listener to listen: "listening PORT" or "bind-failed"
//   restart | stop | start
//   quit
#include <winsock2.h>

#include "gen/LLog.h"
#include "net/LWebletServer.h"
#include "product/LProductServices.h"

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  InstallProductServices();
  llog_detail::LogStartIn(argv[3]);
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
    } else if (!strcmp(line, "quit")) {
      break;
    }
    fflush(stdout);
  }
  server.Stop();
  LogStop();
  return 0;
}

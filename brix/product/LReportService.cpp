/*
 * Posts a report as form data to the configured report server, choosing the HTTPS or plain HTTP
 * call by the address. The result of that call is passed on and logged, with 0 as success; 2 also
 * stands for no usable server.
 */
#include "product/LReportService.h"

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LString.h"
#include "net/LHttpClient.h"
#include "product/LMakerServers.h"

#include <cstring>

int PostReportText(LCancelCheck& cancel, const LString& text) {
  char url[2048];
  if (!MakeMakerServerUrl(L_SERVER_REPORT, "/cgi-bin/report.exe", url, sizeof url)) {
    LogText(L"Report: no report server is configured; nothing was sent");
    return 2;
  }
  const LUtf8Text body(text);
  int result;
  if (_strnicmp(url, "https://", 8) == 0) {
    // Filled by the call but not examined; only the result code counts.
    LStringA answer;
    result = HttpsPostForBody(cancel, url, nullptr, body.Text(), "application/x-www-form-urlencoded", &answer);
  } else {
    result = HttpPostForm(cancel, url, body.Text());
  }
  LogText(result == 0 ? L"Report: sent" : L"Report: the report could not be sent");
  return result;
}

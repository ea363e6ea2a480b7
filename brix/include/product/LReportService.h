// The maker's report service: short reports the user chose to send (the
// uninstall feedback, the survey's comment), posted as a form to
// "/cgi-bin/report.exe" of the server "ReportHost" (product/LMakerServers.h).
// Without that server nothing is sent. A failed report is not retried.
#pragma once

class LCancelCheck;
class LString;

// Posts the report text (a parameter string, sent as its UTF-8 bytes) as
// "application/x-www-form-urlencoded". 0 when it was sent, 2 without a
// report server, else the network's failure.
int PostReportText(LCancelCheck& cancel, const LString& text);

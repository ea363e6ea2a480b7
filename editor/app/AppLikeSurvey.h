// The small survey "Rate Kestrova" that a scheduled task ("-surveysched")
// or an earlier survey that asked to be repeated brings up: did the user
// like the program? "Yes" opens the maker's page, "No" asks for a comment,
// "I don't remember" starts the program. Closed without an answer, it is
// asked again at the next close of the program ("ShowSurvey").
#pragma once

// True when the user asked to run the program now (it then starts on);
// false otherwise, and while the uninstaller runs.
bool RunLikeSurvey();

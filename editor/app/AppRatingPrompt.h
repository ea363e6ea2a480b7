// The rating question the program asks once, after the main window of its
// ninth counted run has closed ("Rate Kestrova"): four answers open the
// maker's rating page with the answer, the fifth opens nothing.
#pragma once

// The answers' ids and the rating each sends (0: none).
struct LRatingChoice {
  int id;
  const wchar_t* caption;
  const wchar_t* note;
  int rating;
};
const LRatingChoice* RatingChoices(int* count);
// The rating an answer sends; 0 for "I don't want to tell you", a closed
// question or an unknown id.
int RatingOfChoice(int id);

// Shows the question; true when a rating page was opened.
bool ShowRatingPrompt();

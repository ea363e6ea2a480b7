/*
 * Shows the rating question and opens the rating page for an answer that carries a rating. One
 * table supplies the dialog's buttons, the id-to-rating lookup and the log text, so an answer is
 * changed in one place.
 */
#include "AppRatingPrompt.h"

#include "AppInstance.h"
#include "ProgramMain.h"
#include "gen/LLog.h"
#include "product/LEndOfRun.h"
#include "ui/window/LMessageDialog.h"

#include <windows.h>

namespace {

// The rated rows must come first, in the order 1 to 4, because the log finds a caption at rating -
// 1: rating 3 reads row 2, "It needs work".
const LRatingChoice kChoices[] = {
    {5000, L"I love it", L"Click here if you really like Kestrova", 1},
    {5001, L"It's OK", L"Click here if you think it does what it needs to", 2},
    {5002, L"It needs work", L"Click here if you feel it is usable but could be improved", 3},
    {5003, L"I hate it", L"Click here if you don't like Kestrova", 4},
    {5004, L"I don't want to tell you", nullptr, 0},
};
constexpr int kChoiceCount = int(sizeof kChoices / sizeof kChoices[0]);

}  // namespace

const LRatingChoice* RatingChoices(int* count) {
  *count = kChoiceCount;
  return kChoices;
}

int RatingOfChoice(int id) {
  for (const LRatingChoice& c : kChoices)
    if (c.id == id) return c.rating;
  return 0;
}

bool ShowRatingPrompt() {
  LMessageChoice choices[kChoiceCount + 1] = {};
  for (int i = 0; i < kChoiceCount; ++i) choices[i] = {kChoices[i].id, kChoices[i].caption, kChoices[i].note};
  // The dialog gets no count; this row with id 0 ends the list.
  choices[kChoiceCount] = {0, nullptr, nullptr};
  // Another program of the maker that starts meanwhile finds this marker and
  // does not put its own questions beside this one.
  HWND marker = CreateInstanceWindow(ProgramInstance(), L_INSTANCE_CHAIN_CLASS);
  LMessageDialog dialog(nullptr, L"Rate Kestrova", L"Enjoying Kestrova?", nullptr, choices, 5000);
  dialog.showCancelButton = false;
  const int chosen = dialog.Show();
  if (marker) DestroyWindow(marker);
  const int rating = RatingOfChoice(chosen);
  LogTextWithSuffix(L"Rating question answered: ", rating ? kChoices[rating - 1].caption : L"no rating");
  // A rating of 0 stops here, so no page is opened for it.
  return rating > 0 && OpenRatingPage(rating);
}

// The storyboard's slides and their edits on the project model. A slide is
// stored nowhere: the slide times are the distinct times at which any object
// of a composition has a key on one of its slide properties (position,
// anchor, scale, rotation, opacity, shape path, fill colour, fill gradient,
// stroke colour, stroke width), and a slide lasts until the next slide time
// (the last one until the composition's end). Editing slides is editing the
// keys of all objects at once; the composition's duration follows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class ANComposition;
class ANObject;
class LCancelCheck;

// The slide times of the composition: key times of every slide property of
// every object (the keys' own times), equal times once, none after the
// composition's duration, ascending. Empty without a composition or with a
// duration below 1 ms. Reads the objects without adding properties to them.
void CollectSlideTimes(ANComposition* composition, std::vector<double>* times);

// "%d:%02d:%06.3f" (hours, minutes, seconds) of a time in ms taken as whole
// milliseconds.
void FormatSlideTime(double ms, wchar_t* out, int size);

// The three ways ApplyToAllObjects changes every object's keys.
enum ANSlideKeyMode : int {
  kSlideKeysAdd = 0,     // keys at T holding the tracks' values there
  kSlideKeysCopy = 1,    // keys at T taking the tracks' values at S
  kSlideKeysRemove = 2,  // the keys at T removed
};

// One slide edit on one composition. The caller gives it the undo step
// (announced once, before the first object changes) and the notification of
// a changed object; both may be left empty.
class ANStoryboardSlideEdit {
 public:
  ANStoryboardSlideEdit(ANComposition* composition, LCancelCheck& cancel)
      : composition_(composition),
        cancel_(cancel) {}

  std::function<void(const wchar_t* stepName)> announce;
  std::function<void(ANObject* object)> objectChanged;

  // Every object in turn (the cancel check asked before each; false once it
  // answered true): the mode's keys at the target time T (in the copy mode
  // taken from the source time S, in the add mode S is a length), then the
  // durations: with the move flag the object and the composition end at
  // T + S, and a copy to a T past either duration makes both end at T.
  // The add and copy modes first make T the composition's current time.
  bool ApplyToAllObjects(ANSlideKeyMode mode, bool undo, bool move, bool notify, double T, double S);

  // The edits. slides are the slide times before the edit, A the edited
  // slide's start, E the next slide's start (or the composition's end).
  // Each answers false when it was cancelled part way (what was done
  // stays, as in one undo step).
  // Keys at 0 on every object, which with the composition ends at 1,000 ms.
  bool AddFirstSlide();
  // The slide [A, E) repeated after itself; the later keys and the end move
  // back by its length. Keys at the end move with it and no key is made
  // there, so that the last pose survives every edit.
  bool DuplicateSlide(const std::vector<double>& slides, double A, double E);
  // The keys at A removed, the later keys and the end moved forward by E - A.
  bool DeleteSlide(const std::vector<double>& slides, double A, double E);
  // The slide [A, E) made N ms long (at least 1): the later keys and the end
  // move by the difference. Answers false also when nothing changed.
  bool SetSlideDuration(const std::vector<double>& slides, double A, double E, double N);
  // Every object and the composition end at ms.
  void SetAllDurations(int32_t ms);

 private:
  // The times after A (slide times, then the composition's end), each moved
  // by delta: from the last to the first when growing, else from the first.
  bool MoveTimesAfter(const std::vector<double>& slides, double A, double delta);
  // The slide times after A, without one at the end, then the end.
  std::vector<double> TimesAfter(const std::vector<double>& slides, double A) const;
  // The copy from S to T; from the end only the keys there move.
  bool MoveTime(bool undo, bool move, double T, double S, bool end);
  void ApplyToObject(ANObject* object, ANSlideKeyMode mode, bool move, double T, double S);

  ANComposition* composition_;
  LCancelCheck& cancel_;
  bool announced_ = false;
  bool endStep_ = false;
};

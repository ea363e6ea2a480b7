// Building a character: every rig part with an outline becomes a shape
// object of the composition with the same outline, colour, transform and
// parent links, under one root object named after the figure.
#pragma once

#include <cstdint>

class ANCharacterRig;
class ANComposition;

// A list of named boxes {name, four doubles}; Set updates the entry of the
// same name or adds one in front.
class ANNamedBoxList {
 public:
  ANNamedBoxList() = default;
  ANNamedBoxList(const ANNamedBoxList&) = delete;
  ANNamedBoxList& operator=(const ANNamedBoxList&) = delete;
  ~ANNamedBoxList();

  bool Set(const wchar_t* name, double a, double b, double c, double d);
  // The four values of the entry, false when there is none.
  bool Find(const wchar_t* name, double out[4]) const;

 private:
  struct Entry {
    Entry* next;
    wchar_t name[260];
    double values[4];
  };
  Entry* head_ = nullptr;
};

// The root object's name by style: "Man", "Woman", "Robot", "Stick-man".
const wchar_t* CharacterRootName(int style);

// Builds the rig (laid out as it stands) into the composition; nothing
// without a composition. The parts remember their objects. Returns the
// number of objects made, the root included.
int BuildCharacterObjects(ANCharacterRig* rig, ANNamedBoxList* boxes, ANComposition* composition);

// The editor's feature-switch queries: pairs of names that pick one of two
// variants of a feature, and switches named by one four-letter code. They
// read the decisions stored in the switch text (product/LFeatureSwitches.h)
// and leave an undecided switch undecided: every pair then answers "no
// variant chosen" (-1) and every code "off", and callers keep their default
// behaviour. Both variants of each switch are working behaviour; tests turn
// a code (or a pair's first name) on with LFeatureSwitchOverride to run the
// other one.
#pragma once

#include <cwchar>

// For tests: while it lives, SVarIsOn answers `on` for the code (UTF-16, for
// example L"Ld4c"). Make and drop it on one thread; objects of it nest, the
// newest for a code wins.
class LFeatureSwitchOverride {
 public:
  LFeatureSwitchOverride(const wchar_t* code, bool on) : code_(code), on_(on), previous_(Top()) { Top() = this; }
  ~LFeatureSwitchOverride() { Top() = previous_; }
  LFeatureSwitchOverride(const LFeatureSwitchOverride&) = delete;
  LFeatureSwitchOverride& operator=(const LFeatureSwitchOverride&) = delete;

  // The newest override of the code, or null.
  static const LFeatureSwitchOverride* Find(const wchar_t* code) {
    for (const LFeatureSwitchOverride* o = Top(); o; o = o->previous_)
      if (code && std::wcscmp(o->code_, code) == 0) return o;
    return nullptr;
  }
  // The same for a name in ASCII (a pair's setting name).
  static const LFeatureSwitchOverride* FindAscii(const char* name) {
    for (const LFeatureSwitchOverride* o = Top(); o && name; o = o->previous_) {
      size_t i = 0;
      while (name[i] && o->code_[i] == wchar_t(static_cast<unsigned char>(name[i]))) ++i;
      if (!name[i] && !o->code_[i]) return o;
    }
    return nullptr;
  }
  bool On() const { return on_; }

 private:
  static LFeatureSwitchOverride*& Top() {
    static LFeatureSwitchOverride* top = nullptr;
    return top;
  }
  const wchar_t* code_;
  bool on_;
  LFeatureSwitchOverride* previous_;
};

// What the stored switch text (product/LFeatureSwitches.h) says, without
// deciding an undecided switch: 1 on, 0 off, -1 undecided.
int SVarStoredCode(const wchar_t* code);
// 0 when the first name is stored, 1 when the second is, -1 when neither.
int SVarStoredVariant(const char* first, const char* second);

// Whether the feature switch of the four-letter code is on for this user: a
// test override, else the stored decision; an undecided code is off.
inline bool SVarIsOn(const wchar_t* code) {
  const LFeatureSwitchOverride* o = LFeatureSwitchOverride::Find(code);
  return o ? o->On() : SVarStoredCode(code) == 1;
}

// 0 when the first name is set, 1 when the second is, -1 when neither is
// stored (a test override of the first name: on gives 0, off gives 1).
inline int SVarTestVariant(const char* first, const char* second) {
  const LFeatureSwitchOverride* o = LFeatureSwitchOverride::FindAscii(first);
  return o ? (o->On() ? 0 : 1) : SVarStoredVariant(first, second);
}

// The view bar's editable current time with the duration and frame-rate
// fields (else a read-only time field that opens the position editor).
inline bool UseCursorDurationRateFieldsVariant() {
  return SVarTestVariant("KESTROVACursordurationframeratelocon", "KESTROVACursordurationframeratelocoff") == 0;
}

// The shared damaged-input check of effect settings texts: the settings of an
// id with every parameter keyed give the good text; every damaged copy
// (numbers replaced by words that are no finite number among them) reads
// into numbers within their parameters' ranges and passes the read-write-read
// check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "effects/ANEffectCatalogue.h"
#include "effects/ANEffectSettings.h"
#include "gen/LString.h"
#include "model/ANEffectParam.h"

namespace ktest {

inline std::string SettingsText(const ANParamNode& settings) {
  LStringA text;
  settings.WriteText(&text);
  return text.Text() ? text.Text() : "";
}

// The read-write-read check of a settings reader, on the settings make gives:
// a text read twice gives Equal settings (a number that is not finite would
// not equal itself); what was read, once written and read again, writes the
// text it was read from and reads again into Equal settings. (Texts keep six
// decimals, so values read from damaged digits may come back rounded once.)
inline void CheckReadWriteRead(const std::function<ANParamNode*()>& make, const std::string& bytes) {
  std::unique_ptr<ANParamNode> first(make()), twice(make());
  first->ParseText(bytes.c_str());
  twice->ParseText(bytes.c_str());
  EXPECT_TRUE(twice->Equals(first.get())) << "the same text read twice";
  std::unique_ptr<ANParamNode> second(make());
  second->ParseText(SettingsText(*first).c_str());
  const std::string text = SettingsText(*second);
  std::unique_ptr<ANParamNode> third(make());
  third->ParseText(text.c_str());
  EXPECT_EQ(SettingsText(*third), text);
  EXPECT_TRUE(third->Equals(second.get())) << text;
}

// extraKeys, when given, keys what GetParam does not list.
inline void CheckDamagedSettingsTexts(int32_t id, const char* reader, const wchar_t* fixtures,
                                      void (*extraKeys)(ANParamNode*) = nullptr) {
  using Settings = std::unique_ptr<ANParamNode>;
  Settings source(CreateEffectSettings(id));
  ASSERT_TRUE(source) << id;
  for (int i = 0; i < source->GetParamCount(); ++i) {
    ANParamNode* param = source->GetParam(i);
    if (ANEffectParam* p = dynamic_cast<ANEffectParam*>(param)) {
      p->track.AddKey(0.1 * i, p->minimum + 0.5 * i);
      p->track.AddKey(0.75, p->maximum);
    } else if (ANEffectBoolParam* b = dynamic_cast<ANEffectBoolParam*>(param)) {
      b->track.AddKey(0.1 * i, false);
      b->track.AddKey(0.75, true);
    }
  }
  if (extraKeys) extraKeys(source.get());
  const std::string good = SettingsText(*source);
  auto read = [id](const std::string& bytes) {
    Settings s(CreateEffectSettings(id));
    s->ParseText(bytes.c_str());
    for (int i = 0; i < s->GetParamCount(); ++i) {
      const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(s->GetParam(i));
      if (!p) continue;
      if (!p->track.HasKeys()) {
        EXPECT_GE(p->track.value, p->minimum);
        EXPECT_LE(p->track.value, p->maximum);
      }
      for (const ANKey<double>* k = p->track.keys; k; k = k->next) {
        EXPECT_GE(k->value, p->minimum);
        EXPECT_LE(k->value, p->maximum);
      }
    }
    CheckReadWriteRead([id] { return CreateEffectSettings(id); }, bytes);
    return ReadOutcome::kAccepted;
  };
  DamagedInputOptions options;
  options.reader = reader;
  options.seed = uint32_t(id);
  options.cutsRefused = false;  // a shortened text is a text with fewer names
  options.numberWords = true;
  EXPECT_GE(RunDamagedInputs(good, options, read).inputs, options.minimumInputs) << id;
  RunDamagedFixtures(DataPath(fixtures), reader, read);
}

}  // namespace ktest

// The shared damaged-input check of effect settings texts: the settings of an
// id with every parameter keyed give the good text; every damaged copy reads
// into numbers within their parameters' ranges, and once written and read
// again the settings write the text they read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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
    // Texts keep six decimals, so values settle after one more read.
    Settings second(CreateEffectSettings(id));
    second->ParseText(SettingsText(*s).c_str());
    const std::string text = SettingsText(*second);
    Settings third(CreateEffectSettings(id));
    third->ParseText(text.c_str());
    EXPECT_EQ(SettingsText(*third), text);
    EXPECT_TRUE(third->Equals(second.get()));
    return ReadOutcome::kAccepted;
  };
  DamagedInputOptions options;
  options.reader = reader;
  options.seed = uint32_t(id);
  options.cutsRefused = false;  // a shortened text is a text with fewer names
  EXPECT_GE(RunDamagedInputs(good, options, read).inputs, options.minimumInputs) << id;
  RunDamagedFixtures(DataPath(fixtures), reader, read);
}

}  // namespace ktest

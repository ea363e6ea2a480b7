// The settings of the particle effects: one base holding the rate, lifetime,
// size, opacity and colour choices, and one class per effect with its own
// parameters. The particle systems evaluate the parameters at the frame time.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "image/LGradientMap.h"
#include "model/ANParamNode.h"

class LStringMapA;

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateParticleEffectSettings(int32_t effectId);

// Rates read from texts are kept in 0..kMaxParticleRate: a step re-emits
// every particle since time 0, so the rate bounds its work.
constexpr int32_t kMaxParticleRate = 1000;

class ANParticleSettings : public ANEffectSettings {
 public:
  // The base fields as every effect starts them: red 255, green and blue 0,
  // single colour on, random size off, six white colours.
  ANParticleSettings(int32_t effectId, int32_t rate, int32_t lifetime, double scaleDefault, double opacityDefault,
                     double sizeMinimum, double sizeMaximum);
  ANParticleSettings(const ANParticleSettings& other);
  ANParticleSettings& operator=(const ANParticleSettings&) = delete;

  // The rule of each effect for two settings that draw the same particles.
  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return true; }
  bool GetKeyTimeRange(double* first, double* last) const override;
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 5; }
  ANParamNode* GetParam(int index) override;
  int32_t* GetStoredInteger(int index) override;
  // The effect's particle node, through the maker its module installs.
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // The colour of the particles when `usedefaultcolor` is on, at time t.
  uint32_t SingleColourAt(double t) const;

  ANEffectParam r;
  ANEffectParam g;
  ANEffectParam b;
  ANEffectParam scale;
  ANEffectParam opacity;
  int32_t pf;
  int32_t lt;
  bool usedefaultcolor = true;
  bool randsize = false;
  uint32_t colours[6];
  double sizeMinimum;
  double sizeMaximum;

 protected:
  // The parameters the key operations act on: r, g, b, scale, opacity and
  // the class's own keyed ones; returns the count written (at most 12).
  virtual int GetKeyedParams(ANEffectParam** out);
  // Rules 1 to 4 of the shared comparison; without the colour rule when
  // colours is false.
  bool MatchesBase(const ANParticleSettings& other, bool compareColours) const;
  // "pf=..&lt=..&randsize=..", the five parameters, "usedefaultcolor" and,
  // with colours, the six colours.
  bool WriteBaseText(LStringA* text, bool withColours) const;
  // "pf" and "lt": an absent or empty value keeps the current one, a rate is
  // kept in 0..kMaxParticleRate.
  void ReadRateAndLifetime(const LStringMapA& map);
  // Rate, lifetime, the five parameters, randsize, the colours and
  // usedefaultcolor.
  void ReadBase(const LStringMapA& map);
};

class ANBalloonsSettings : public ANParticleSettings {
 public:
  ANBalloonsSettings();
  ANBalloonsSettings(const ANBalloonsSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 7; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam wa;
  ANEffectParam wf;
  bool ftb = false;

 protected:
  int GetKeyedParams(ANEffectParam** out) override;
};

class ANSnowflakesSettings : public ANParticleSettings {
 public:
  ANSnowflakesSettings();
  ANSnowflakesSettings(const ANSnowflakesSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 8; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam sf;
  ANEffectParam sa;
  ANEffectParam ss;
  ANEffectParam ssv;
  ANEffectParam gl;  // stored and keyed; the picture does not use it
  ANEffectParam dv;

 protected:
  int GetKeyedParams(ANEffectParam** out) override;
};

class ANSnowSettings : public ANParticleSettings {
 public:
  ANSnowSettings();
  ANSnowSettings(const ANSnowSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 5; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam dv;
  ANEffectParam f;
  ANEffectParam g2;  // the text's "g" (the base's g is green); stored and keyed, never drawn

 protected:
  int GetKeyedParams(ANEffectParam** out) override;
};

class ANPixieDustSettings : public ANParticleSettings {
 public:
  ANPixieDustSettings();
  ANPixieDustSettings(const ANPixieDustSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 10; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam speed;
  ANEffectParam x;
  ANEffectParam y;
  ANEffectParam pulseintensity;
  ANEffectParam pulsecount;

 protected:
  int GetKeyedParams(ANEffectParam** out) override;
};

// A point of the burst shape of Fireworks, in units of the burst radius
// (-1..1: a spark flies at most the radius from the burst).
struct ANShapePoint {
  float x;
  float y;
};

class ANFireworksSettings : public ANParticleSettings {
 public:
  ANFireworksSettings();
  ANFireworksSettings(const ANFireworksSettings& other);
  ~ANFireworksSettings() override;

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 8; }
  ANParamNode* GetParam(int index) override;
  int32_t* GetStoredInteger(int index) override;

  // Replaces the shape by the 16 points of the circle; false when out of
  // memory (the shape is then empty).
  bool SetDefaultShape();
  // Replaces the shape by a copy of count points, each coordinate held to
  // -1..1 (one that is not a number becomes 0); false when out of memory.
  bool SetShape(const ANShapePoint* points, uint32_t count);

  ANEffectParam fssize;
  ANEffectParam grav;
  ANEffectParam trwid;
  int32_t trlen = 500;
  ANShapePoint* shape = nullptr;
  uint32_t shapeCount = 0;

 protected:
  int GetKeyedParams(ANEffectParam** out) override;
};

class ANPetalsSettings : public ANParticleSettings {
 public:
  ANPetalsSettings();
  ANPetalsSettings(const ANPetalsSettings& other) = default;
};

class ANStarsSettings : public ANParticleSettings {
 public:
  ANStarsSettings();
  ANStarsSettings(const ANStarsSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 10; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam spin;
  ANEffectParam posx;
  ANEffectParam posy;
  ANEffectParam sizex;
  ANEffectParam sizey;
};

class ANFireSettings : public ANParticleSettings {
 public:
  ANFireSettings();
  ANFireSettings(const ANFireSettings& other);
  ~ANFireSettings() override;

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 7; }
  ANParamNode* GetParam(int index) override;

  // Replaces the stops by the built-in flame gradient; false when out of
  // memory. SetStops copies a list; both then take r, g, b from the first stop.
  bool SetDefaultGradient();
  bool SetStops(const ANGradientStop* list);
  int StopCount() const;

  ANEffectParam cstren;
  ANEffectParam posx;
  ANEffectParam posy;
  ANEffectParam hoffset;
  ANEffectParam vvelocity;
  ANGradientStop* stops = nullptr;

 private:
  void FreeStops();
  void TakeColourFromFirstStop();
};

// The gallery of the themed controls: one dark dialog with a section per
// control family side by side, shown by the gallery program for a script
// that takes the screen in each state (enabled, disabled, hot, pressed),
// probes the points the sections recorded and compares each section with
// its expected image.
//
// A section adds its controls through BeginSection / AddControl (each
// control is created as a child of the dialog, placed in the section's
// column and handed to its themer) and records what a user should see with
// Probe. A section without controls records nothing and is not compared.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/window/LDialog.h"

// The states the script puts a control into before it takes the screen.
constexpr char L_GALLERY_ENABLED[] = "enabled";
constexpr char L_GALLERY_DISABLED[] = "disabled";
constexpr char L_GALLERY_HOT[] = "hot";
constexpr char L_GALLERY_PRESSED[] = "pressed";

class LThemedGallery : public LDialog {
 public:
  typedef bool (*Themer)(LWindow* window, UINT id);

  struct Section {
    std::string name;
    RECT area;  // client pixels of the dialog
  };
  struct Control {
    std::string section;
    UINT id;
    HWND window;
  };
  struct ProbePoint {
    std::string name;
    std::string section;
    UINT id;
    std::string state;
    int x, y;  // client pixels of the control
    COLORREF expected;
    int tolerance;  // largest difference allowed in each channel
  };

  // Space around and between the sections, in pixels.
  static constexpr int kMargin = 10;

  // Starts a section of the given size (pixels) to the right of the last
  // one; controls added afterwards belong to it.
  void BeginSection(const char* name, int width, int height);
  // Creates a control of the class at (x, y) of the current section, with
  // the dialog's font, and hands it to the themer (when given). Answers the
  // control, null when it could not be made (or no section was begun).
  HWND AddControl(const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle, UINT id, int x, int y,
                  int width, int height, Themer themer = nullptr);
  // What went wrong while the sections were added (an id used twice); empty
  // when nothing did.
  const std::string& Problem() const { return problem_; }
  // Records a point of a control that shows the colour (within tolerance in
  // each channel) in the state.
  void Probe(const char* name, UINT controlId, const char* state, int x, int y, COLORREF expected, int tolerance = 0);

  const std::vector<Section>& Sections() const { return sections_; }
  const std::vector<Control>& Controls() const { return controls_; }
  const std::vector<ProbePoint>& Probes() const { return probes_; }

  // Disables (or enables) every control of every section.
  void EnableControls(bool enable);
  // The dialog, its sections, controls (screen rectangles) and probes as a
  // JSON text.
  std::string Describe() const;

  void OnInitDialog() override;

 private:
  std::vector<Section> sections_;
  std::string problem_;
  std::vector<Control> controls_;
  std::vector<ProbePoint> probes_;
  int nextLeft_ = kMargin;
};

// The sections, one per family, each in its own file.
void AddButtonSection(LThemedGallery& gallery);
void AddEditSection(LThemedGallery& gallery);
void AddListSection(LThemedGallery& gallery);

/*
 * Lays out sections of themed controls side by side in one dialog and describes them, with the
 * colours expected at given points, as JSON in screen coordinates. OnInitDialog runs the three
 * section functions; each begins a section, to which the controls and probes that follow belong,
 * and the dialog is then sized to hold them all. Describe reads the window positions at the time
 * of the call, so its output holds only until the dialog moves. A probe's state is merely a label
 * here: whoever reads the JSON has to bring the control into that state.
 */
#include "LThemedGallery.h"

#include <algorithm>
#include <cstdio>

namespace {

// Writes the four members without braces, so that the caller can put other members in the same
// object. Even with four numbers of 11 characters the text fits the buffer.
void AppendRect(std::string& out, const RECT& r) {
  char text[96];
  snprintf(text, sizeof text, "\"x\": %ld, \"y\": %ld, \"width\": %ld, \"height\": %ld", r.left, r.top,
           r.right - r.left, r.bottom - r.top);
  out += text;
}

RECT ScreenRectOfClient(HWND window, RECT r) {
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(window, nullptr, corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Names come from the sections' own code: plain ASCII words; quotes and
// backslashes are left out rather than escaped.
std::string JsonText(const std::string& text) {
  // The cast below matters where char is signed: bytes from 0x80 up would otherwise be negative
  // and be dropped with the control characters.
  std::string out = "\"";
  for (char c : text)
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) out += c;
  return out + "\"";
}

}  // namespace

void LThemedGallery::BeginSection(const char* name, int width, int height) {
  sections_.push_back(Section{name, RECT{nextLeft_, kMargin, nextLeft_ + width, kMargin + height}});
  // Leaves nextLeft_ one margin past the section, ready for the next one. After the last section
  // it therefore already includes the right margin of the dialog.
  nextLeft_ += width + kMargin;
}

HWND LThemedGallery::AddControl(const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle, UINT id,
                                int x, int y, int width, int height, Themer themer) {
  if (sections_.empty()) return nullptr;
  const Section& section = sections_.back();
  // Sections share one dialog: an id taken twice would probe the wrong control.
  if (GetDlgItem(Window(), static_cast<int>(id))) {
    // Only the first clash is kept; a later one does not overwrite it.
    if (problem_.empty())
      problem_ = "control id " + std::to_string(id) + " is used twice (section " + section.name + ")";
    return nullptr;
  }
  const HWND control = CreateChildControl(this, className, text, id, style, exStyle);
  if (!control) return nullptr;
  SetWindowPos(control, nullptr, section.area.left + x, section.area.top + y, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.push_back(Control{section.name, id, control});
  // Called last, when the control has its final size and can be found by its id. The result is
  // ignored, so a themer that refuses still leaves the control in the gallery.
  if (themer) themer(this, id);
  return control;
}

void LThemedGallery::Probe(const char* name, UINT controlId, const char* state, int x, int y, COLORREF expected,
                           int tolerance) {
  const std::string section = sections_.empty() ? std::string() : sections_.back().name;
  probes_.push_back(ProbePoint{name, section, controlId, state, x, y, expected, tolerance});
}

void LThemedGallery::EnableControls(bool enable) {
  // Reaches the controls made by AddControl, not windows that a themer may have added itself.
  for (const Control& control : controls_) EnableWindow(control.window, enable ? TRUE : FALSE);
}

std::string LThemedGallery::Describe() const {
  std::string out = "{\n  \"client\": {";
  RECT client;
  GetClientRect(Window(), &client);
  AppendRect(out, ScreenRectOfClient(Window(), client));
  out += "},\n  \"sections\": [";
  for (size_t i = 0; i < sections_.size(); ++i) {
    out += i ? ",\n    {" : "\n    {";
    out += "\"name\": " + JsonText(sections_[i].name) + ", ";
    AppendRect(out, ScreenRectOfClient(Window(), sections_[i].area));
    out += "}";
  }
  out += "],\n  \"controls\": [";
  for (size_t i = 0; i < controls_.size(); ++i) {
    RECT r;
    // This is the whole window with its frame, while probes count from the client area; a probe at
    // a negative x can thus still lie inside this rectangle.
    GetWindowRect(controls_[i].window, &r);
    char id[32];
    snprintf(id, sizeof id, "%u", controls_[i].id);
    out += i ? ",\n    {" : "\n    {";
    out += "\"section\": " + JsonText(controls_[i].section) + ", \"id\": " + id + ", ";
    AppendRect(out, r);
    out += "}";
  }
  out += "],\n  \"probes\": [";
  for (size_t i = 0; i < probes_.size(); ++i) {
    const ProbePoint& p = probes_[i];
    POINT at = {p.x, p.y};
    const HWND control = GetDlgItem(Window(), static_cast<int>(p.id));
    // Without a control the point stays unconverted, and "found" tells the reader that it is no
    // screen position.
    if (control) ClientToScreen(control, &at);
    char numbers[160];
    // A COLORREF keeps red in its lowest byte, so the channels are printed one by one: RGB(0x20,
    // 0x40, 0x60) comes out as "204060".
    snprintf(numbers, sizeof numbers,
             "\"id\": %u, \"found\": %s, \"x\": %ld, \"y\": %ld, \"expected\": \"%02X%02X%02X\", \"tolerance\": %d",
             p.id, control ? "true" : "false", at.x, at.y, GetRValue(p.expected), GetGValue(p.expected),
             GetBValue(p.expected), p.tolerance);
    out += i ? ",\n    {" : "\n    {";
    out += "\"name\": " + JsonText(p.name) + ", \"section\": " + JsonText(p.section) +
           ", \"state\": " + JsonText(p.state) + ", " + numbers + "}";
  }
  out += "]\n}\n";
  return out;
}

void LThemedGallery::OnInitDialog() {
  SetTitle(L"Kestrova themed gallery");
  AddButtonSection(*this);
  AddEditSection(*this);
  AddListSection(*this);
  // The dialog takes the size of its sections (at least a small empty one)
  // at a fixed place, so that the pointer can be parked beside it.
  int bottom = 0;
  for (const Section& section : sections_) bottom = std::max<int>(bottom, section.area.bottom);
  // nextLeft_ already contains the right margin, whereas the bottom margin still has to be added.
  RECT frame = {0, 0, std::max(nextLeft_, 200), std::max(bottom + kMargin, 100)};
  // Turns the client size into a window size. The left and top may become negative, hence the
  // differences below: 800 wide with borders of 8 runs from -8 to 808, which is 816.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_EXSTYLE)));
  SetWindowPos(Window(), nullptr, 20, 20, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

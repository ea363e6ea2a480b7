// The storyboard as the timeline panel holds it: the time strip (316), the
// slide strip (315) and the scroll bar window, made, shown, hidden and laid
// out together, and the renderer that draws the slides' thumbnails through
// the composition renderer's frame road, as the canvas draws its frames.
// The strip's time moves the panel's cursor.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ANStoryboardEditor.h"
#include "ANStoryboardPanel.h"
#include "ANStoryboardTimeStrip.h"

class ANComposition;
class ANCompositionRenderer;
class ANProject;
class LWindow;

class ANStoryboardViews : public ANStoryboardListener {
 public:
  enum : UINT { kEditor = 315, kTimeStrip = 316, kScrollPanel = 324 };

  explicit ANStoryboardViews(ANProject* project);
  ~ANStoryboardViews() override;

  // The windows, hidden, as controls of the panel.
  void Create(LWindow* panel);
  // The cursor follows the strip's time: the panel moves its own there.
  std::function<void(double time)> moveCursor;

  bool IsShown() const { return shown_; }
  // Shows the three windows on the composition (the slide strip only when it
  // has objects) or hides them; the renderer's kept frames go either way.
  void Show(ANComposition* composition);
  void Hide();
  // The composition changed: the slide list again, the thumbnails drawn
  // again (at once when immediate).
  void Update(ANComposition* composition, bool immediate);
  // In the ruler's and the rows' places.
  void Layout(int stripX, int stripY, int stripWidth, int stripHeight, int rowsX, int rowsY, int rowsWidth,
              int rowsHeight, int barX, int barY, int barWidth, int barHeight);
  // The slide strip takes the rows' place (the composition has objects).
  bool EditorShown() const;

  ANStoryboardTimeStrip& Strip() { return strip_; }
  ANStoryboardEditor& Editor() { return editor_; }
  ANStoryboardPanel& ScrollPanel() { return panel_; }

  void OnStoryboardPageChanged() override;
  void OnStoryboardTimeChanged() override;

 private:
  std::unique_ptr<ANCompositionRenderer> renderer_;
  ANStoryboardPanel panel_;
  ANStoryboardTimeStrip strip_{&panel_};
  ANStoryboardEditor editor_;
  bool shown_ = false;
};

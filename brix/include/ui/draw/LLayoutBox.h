// The root layout box of a dialog: its items are measured and placed into a
// rectangle of the dialog.
//
// Stand-in, until the layout boxes exist: a box holds no items, so a dialog
// places nothing through it (its own layout code places its controls), and
// Place answers false ("not available").
#pragma once

class LWindow;

class LLayoutBox {
 public:
  explicit LLayoutBox(LWindow* owner) : owner_(owner) {}
  LLayoutBox(const LLayoutBox&) = delete;
  LLayoutBox& operator=(const LLayoutBox&) = delete;

  int ItemCount() const { return 0; }
  LWindow* Owner() const { return owner_; }
  bool Place(int x, int y, int width, int height) {
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    return false;
  }

 private:
  LWindow* owner_;
};

// The compositions panel beside the canvas: a drop-down box of the
// project's compositions (the active one chosen there), buttons for the
// composition settings, a new composition, a copy and a removal, and below
// them the objects tree of the active composition. The panel runs the tree's
// drags (objects onto a row to parent them, media files to add them) and its
// object menu, and passes the tree's other codes on to the main window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "panels/ANObjectsTree.h"
#include "ui/dialogs/LScrollPanel.h"
#include "ui/window/LOleDragDrop.h"

class ANClipboard;
class ANComposition;
class ANMediaCache;
class ANObject;
class ANProject;

enum : UINT {
  kTabBarTree = 1000,
  kTabBarBox = 1001,
  kTabBarSettings = 1002,
  kTabBarCopy = 1003,
  kTabBarDelete = 1004,
  kTabBarNew = 1005,
  kTabBarActivate = 1100,
};

// The question asked before a composition is removed; empty when none is
// asked (nothing uses it and it holds no objects).
void CompositionRemovalQuestion(const wchar_t* name, int compositions, int clipboardItems, bool hasObjects,
                                wchar_t* out, size_t outUnits);

class ANCompositionTabBar;

class ANTabBarDropTarget : public LDropTarget {
 public:
  explicit ANTabBarDropTarget(ANCompositionTabBar* bar) : bar_(bar) {}
  bool AcceptsFormat(CLIPFORMAT format) override;
  bool AcceptsForeignBlock(CLIPFORMAT format, const uint8_t* bytes, size_t size) override;
  bool OnDragOver(int x, int y) override;
  void OnDragLeave() override;
  void OnDrop(CLIPFORMAT format, const LDroppedData& data, int x, int y) override;

 private:
  ANCompositionTabBar* bar_;
};

class ANCompositionTabBar : public LScrollPanel {
 public:
  ANCompositionTabBar(ANProject* project, ANClipboard* clipboard, ANMediaCache* cache);
  ~ANCompositionTabBar() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  // Entry points of the main window.
  void Refresh(bool refill);
  // Unless withoutDialog, the new composition is first shown in Composition
  // Properties; Cancel there makes none (and still answers true).
  bool NewComposition(bool withoutDialog);
  // Composition Properties of the active composition on the page (0 Video,
  // 1 Background); on OK the box is refilled and the panels refreshed.
  void ShowCompositionProperties(int page);
  void CopyComposition();
  void DeleteComposition();
  void ActivateSelectedComposition();
  void FillCompositionList();
  void HideControls(bool hide);
  void SetPropertiesHidden(ANObject* object, bool hidden);
  bool PropertiesHidden(ANObject* object) const;
  void ShowObjectMenu(ANObject* object);
  // The tree's drag of its selected objects.
  void DragSelectedObjects();
  // Whether the user declined the last removal.
  bool RemovalDeclined() const { return declined_; }

  ANObjectsTree& Tree() { return tree_; }
  ANProject* Project() const { return project_; }

 private:
  friend class ANTabBarDropTarget;
  HWND Item(UINT id) const { return GetDlgItem(Window(), int(id)); }
  void OnTreeNotify(UINT code, WPARAM wParam, LPARAM lParam);
  // WM_APP + 200 + code to the main window (the panel's parent).
  LRESULT Notify(UINT code, WPARAM wParam, LPARAM lParam = 0);
  LRESULT NotifyText(UINT code, const wchar_t* text) { return Notify(code, reinterpret_cast<WPARAM>(text)); }
  POINT TreePoint(int x, int y) const;

  ANProject* project_;
  ANClipboard* clipboard_;
  ANMediaCache* cache_;
  ANObjectsTree tree_;
  ANComposition* menuComposition_ = nullptr;
  ANObject* menuObject_ = nullptr;
  bool declined_ = false;
  struct HiddenRecord {
    HiddenRecord* next;
    ANObject* object;
    bool hidden;
  };
  HiddenRecord* hidden_ = nullptr;
  bool tooltipsMade_ = false;
  ANTabBarDropTarget drop_{this};
  LDragSource drag_;
  HFONT boxFont_ = nullptr;
  // The pictures of the settings, new, copy and delete buttons.
  HICON pictures_[4] = {};
};

// The canvas surface: the custom-drawn child window that shows the project's
// active composition at its current time and edits it. It holds no document
// data of its own: every call reads the active composition. The frame comes
// from the composition renderer's RenderFrame, the road export and the
// background render take; the canvas draws nothing of the document itself,
// only its edit overlays (handles, hover frame, grid, rubber band).
//
// It reports to its parent (the composition view) with WM_APP + 200 + code:
// 3 an object became selected (object), 5 back to the select tool, 6 / 5042
// / 5031 from its menu, 5001 undo steps (the step's name, before the model
// changes, once per gesture), 5005 re-render (lParam 1 while panning), 5006
// panels refresh (1: the selection changed), 5010 the hovered object
// changed, 5053 finish editing; from the eraser and the fill tool 5003 an
// object was edited (object), 5032 a kind the fill cannot fill (its name)
// and 5054 a message (its text).
#pragma once

#include <windows.h>

#include <cstdint>

#include "canvas/ANCanvasGeometry.h"
#include "canvas/ANCanvasMotionPath.h"
#include "canvas/ANCanvasObjectMenu.h"
#include "canvas/ANCanvasShapeTools.h"
#include "canvas/ANCanvasSnap.h"
#include "canvas/ANCanvasTextEdit.h"
#include "canvas/ANCanvasTransform.h"
#include "canvas/ANCanvasVertexEdit.h"
#include "canvas/ANDrawingToolSettings.h"
#include "gen/LArray.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "render/ANCompositionRenderer.h"
#include "ui/draw/LCursor.h"
#include "ui/draw/LCustomWindow.h"

class ANComposition;
class ANObject;
class ANProject;
class ANPropertyShapePath;
class TextAnimationDialog;

// Canvas tools (the main window sets them).
enum ANCanvasTool : int {
  kCanvasToolSelect = 0,
  kCanvasToolRectangle = 1,
  kCanvasToolEllipse = 2,
  kCanvasToolCustomShape = 3,
  kCanvasToolText = 4,
  kCanvasToolPencil = 5,
  kCanvasToolLine = 6,
  kCanvasToolEraser = 7,
  kCanvasToolFill = 8,
  kCanvasToolRestore = 9,
  kCanvasToolPolyLine = 10,
  kCanvasToolBezier = 11,
  kCanvasToolAnimatedText = 12,
};

// One render of the onion skin: a keyframe's frame and its time (-1 empty).
struct ANOnionSlot {
  LImage image;
  int32_t time = -1;
};

// A selected object's position at the button down.
struct ANMoveStart {
  ANObject* object = nullptr;
  ANPoint position;
};

// The rubber band of the select tool, active while its composition is set.
class ANRubberBand {
 public:
  void Begin(bool additive, POINT point, ANComposition* composition);
  // The band from the start to the point (client pixels; view maps them to
  // the composition): objects active now, visible, unlocked whose quad meets
  // it become selected, the others are deselected unless the band is
  // additive and they were selected at its start. Answers whether a
  // deselection happened (the caller announced it first through announce).
  template <class Announce>
  void Update(POINT point, const ANMatrix& view, Announce&& announce);
  // Answers whether the selection count changed (or the click cleared it).
  bool End(bool* clearedByClick);
  void Reset();
  bool Active() const { return composition_ != nullptr; }
  void PaintGdi(HDC dc) const;

  ANComposition* composition_ = nullptr;
  bool additive_ = false;
  bool moved_ = false;
  POINT start_ = {0, 0};
  POINT current_ = {0, 0};
  int selectedAtStart_ = 0;
  LArray<ANObject*> keptSelected_;
};

class ANCanvas : public LCustomWindowGdi {
 public:
  explicit ANCanvas(ANProject* project);
  ~ANCanvas() override;

  // The window's operations.
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnMButtonDown(int x, int y) override;
  void OnMButtonUp(int x, int y) override;
  void OnSize() override;
  void OnCommand(WPARAM wParam, UINT notificationCode) override;
  void Draw(LGdiDrawContext* context) override;

  // Renders the current frame again, then repaints now or invalidates.
  void Refresh(bool repaintNow);
  // The current frame through the renderer (algorithm of the frame): the
  // visible part of the frame at the preview scale, the onion skin blended,
  // a checkerboard behind a composition without background.
  void RenderCurrentFrame();
  // Paints the grey field, the overlays under the frame, the frame and the
  // overlays over it on the device context (the client area's size).
  void PaintDirect(HDC dc);
  // The size of the frame RenderCurrentFrame renders when the view holds
  // the whole composition frame; false when only a part of it shows
  // (zoomed in, or panned past an edge) or there is no frame.
  bool WholeFrameSize(int* width, int* height) const;
  // Shows a frame already drawn for the current time (preview playback's,
  // from the export chain) instead of rendering it again, and repaints now.
  // False, with nothing changed, when the image is not of WholeFrameSize
  // or the onion skin is drawn over the frame: the caller refreshes then.
  bool ShowFrame(const LImage& image);
  // How often the canvas rendered its frame, and how often it showed one
  // drawn elsewhere (ShowFrame), since it was made.
  int RenderCount() const { return renderCount_; }
  int ShownFrameCount() const { return shownFrameCount_; }
  // The onion skin: the first 15 keyframe times rendered into the slots;
  // ClearOnionSlots empties them.
  void RenderOnionSkin();
  void ClearOnionSlots();
  const ANOnionSlot& OnionSlot(int k) const { return onion_[k < 0 ? 0 : k < kOnionSlotCount ? k : kOnionSlotCount - 1]; }
  // Empties the frame and forgets the gesture (no composition, or a new one).
  void Reset();

  ANComposition* Composition() const;
  ANCanvasView View() const;
  void BuildViewMatrix(ANMatrix* out) const;
  ANCompositionRenderer& Renderer() { return renderer_; }
  const LImage& FrameImage() const { return frame_; }
  int FrameLeft() const { return frameLeft_; }
  int FrameTop() const { return frameTop_; }

  void SetTool(int tool) { tool_ = tool; }
  int Tool() const { return tool_; }
  void SetGridShown(bool shown) { gridShown_ = shown; }
  bool GridShown() const { return gridShown_; }
  void SetOnionSkinAllowed(bool allowed) { onionAllowed_ = allowed; }
  void SetGridCellSize(int size) { grid_.SetCellSize(size); }
  ANCanvasGrid& Grid() { return grid_; }
  bool IsPanning() const;
  // The cursor for the present state (and the class cursor of the window).
  void UpdateCursor();
  // The canvas cursor UpdateCursor chose last (kCanvasCursor...).
  int CursorShown() const { return cursor_; }
  // The client point's composition point and back.
  ANPoint ClientToComposition(int x, int y) const;
  POINT CompositionToClient(const ANPoint& p) const;
  // The object under the client point (selected ones first).
  ANObject* HitTest(int x, int y) const;

  // The transform tools (ANCanvasTransform.cpp), run by the pointer
  // gestures of the select tool: each drag event moves, scales (a grabbed
  // handle), turns (Ctrl-drag, or the rotation handle) the selected objects
  // or moves the target's anchor point, announcing one undo step per
  // gesture. Animated properties get keys at the current time, static ones
  // change (after the "Enable animation?" question, once per run).
  void MoveObjects(int x, int y);
  ANPoint ComputeMoveSnap(const ANPoint& a, const ANPoint& b);
  void ScaleObjects(int x, int y, bool force);
  void RotateObjects(int x, int y, bool fromHandle);
  void MoveAnchor(int x, int y);
  void SnapAnchorToBounds(double t);
  // The arrow keys: the selection (or, in path editing, the selected
  // vertices) by whole client pixels.
  void NudgeSelection(int dx, int dy, bool announce);
  // "Bring to Front", "Move Forward", "Send to Back", "Move Backward".
  void ArrangeSelection(bool forward, bool allTheWay);
  // A handle's composition point (index clamped to 0..7) at the local time.
  ANPoint GetHandlePoint(int handle, double time, ANObject* object) const;
  // The question's token and box (tests put their own in).
  void SetAnimationQuestion(const ANAnimationQuestion& question);
  // Where the rotation handle was drawn last (client pixels; empty when none).
  RECT RotationHandleRect() const { return rotationHandle_; }
  // The eraser, the restore brush and the fill tool (ANCanvasEraser.cpp,
  // ANCanvasFill.cpp). EraseAt lays eraser dabs on the first selected
  // object at the client point (erase), or takes them off (restore); along
  // a drag the stroke from the last pointer point is filled in.
  void EraseAt(int x, int y, bool erase, bool alongDrag);
  // The fill of the drawing-tool settings on the first selected object.
  void ApplyFillTool();
  ANDrawingToolSettings& DrawingTools() { return drawingTools_; }
  // The brush size of the settings (a negative size is ignored); the round
  // cursor follows it.
  void SetBrushSize(float size);

 private:
  // The brush tools' parts of the pointer operations: true when the tool
  // took the event.
  bool BrushToolDown(int x, int y);
  bool BrushToolMove(int x, int y);
  void BrushToolUp();
  // The eraser's round cursor (made again when its size on the screen
  // changed) or the fill cursor; null when there is none.
  HCURSOR BrushToolCursor(int cursor);
  // Announces the undo step once per gesture (code 5001).
  void BeginEditStep(const wchar_t* name);
  void SelectTarget();
  void CollectMoveStarts();
  HWND QuestionOwner() const;
  ANAnimationQuestion AnimationQuestion() const;
  void PaintOverlaysUnder(HDC dc, const RECT& frame);
  void PaintOverlaysOver(HDC dc);
  void PaintHandles(HDC dc, ANObject* object, bool rotationHandle);
  void PaintHoverFrame(HDC dc, ANObject* object);
  // The path of the position keys (Bezier segments through their handles)
  // with a square on each key; nothing for fewer than two keys.
  void PaintMotionPath(HDC dc, ANObject* object);
  void RenderFrameAt(ANComposition* composition, double time, const ANMatrix& matrix, int width, int height,
                     LImage* out);
  void DrawOnionSkin(double time);
  void LogSelection();
  // With KESTROVA_LOG_LAYOUT set: where the canvas, its frame and the
  // objects lie on the screen, logged when that changes (for the checks
  // that drive the canvas with real input).
  void LogLayout();
  int HandleRadius() const { return CharsToPixelsX(1.0f); }

  ANProject* project_;
  ANCompositionRenderer renderer_;
  LImage frame_;
  LImage onionBlend_;
  int frameLeft_ = 0;
  int frameTop_ = 0;
  bool overlaysShown_ = true;
  POINT down_ = {0, 0};
  POINT last_ = {0, 0};
  bool lastValid_ = false;
  bool stepAnnounced_ = false;
  bool clickOnSelected_ = false;
  int tool_ = kCanvasToolSelect;
  int modifier_ = kCanvasModifierNone;
  int grabbedHandle_ = -1;
  ANObject* target_ = nullptr;
  bool anchorDrag_ = false;
  bool rotationDrag_ = false;
  bool moving_ = false;
  LArray<ANMoveStart> moves_;
  LArray<ANSnapQuad> snapTargets_;
  // The reference centre of an anchor drag, taken at the button down.
  ANPoint anchorCentre_;
  ANAnimationQuestion question_;
  bool questionSet_ = false;
  ANRubberBand band_;
  bool gridShown_ = false;
  ANCanvasGrid grid_;
  bool onionAllowed_ = true;
  ANOnionSlot onion_[kOnionSlotCount];
  double onionTranslation_[2] = {0, 0};
  // The duration and frame rate the slots' times were counted in: a change
  // of either (the view bar's fields) renders the slots again.
  int32_t onionDuration_ = -1;
  double onionRate_ = -1;
  bool onionRendered_ = false;
  RECT rotationHandle_ = {0, 0, 0, 0};
  ANObject* hoverObject_ = nullptr;
  int hoverHandle_ = -1;
  int cursor_ = kCanvasCursorArrow;
  LString loggedLayout_;
  int renderCount_ = 0;
  int shownFrameCount_ = 0;
  ANDrawingToolSettings drawingTools_;
  bool erasing_ = false;
  bool restoring_ = false;
  LCursor eraserCursor_;
  int eraserCursorDiameter_ = 0;
  LCursor fillCursor_;
  bool fillCursorLoaded_ = false;

  // The object context menu (ANCanvasObjectMenu.cpp) and the motion path's
  // keys (ANCanvasMotionPath.cpp).
 public:
  // The object menu of the one selected object at the pointer, "Show" and
  // "Hide object properties" enabled by the flag, no "Paste" for a
  // selected object.
  void ShowObjectMenu(ANComposition* composition, ANObjectMenuContext* context, ANObject* object,
                      bool propertiesHidden);
  // The menu of the selection (no object).
  void ShowSelectionMenu(ANComposition* composition, ANObjectMenuContext* context);
  void BuildObjectMenu(ANObjectMenuContext* context, HMENU menu);
  // The menu's command, when the menu context holds a composition; false
  // when the id is not the menu's.
  bool HandleObjectMenuCommand(UINT command);
  ANObjectMenuContext& MenuContext() { return menuContext_; }
  // A position key or one of its handles under the point grabbed (a key not
  // selected becomes selected: alone, or added with Shift); false when
  // nothing was hit and the click goes on to the objects.
  bool HitTestMotionKey(POINT point);
  // The drags: every selected position key by the pointer's move, or the
  // grabbed handle's offset (its key's handles stop being automatic).
  void MoveMotionKeys(int x, int y);
  void MoveMotionKeyHandle(int x, int y);
  // The first position key of a selected object under the point is removed;
  // false when there is none.
  bool RemoveMotionKeyAt(POINT point);

 private:
  // An edit target in an edit mode takes the clicks before the keys.
  bool MotionKeysBlocked() const;
  ANObjectMenuContext menuContext_;
  ANKey<ANPoint>* motionKey_ = nullptr;
  int motionPart_ = kMotionKeyPart;

  // Shape drawing (ANCanvasShapeTools.cpp) and vertex, path and mask
  // editing (ANCanvasVertexEdit.cpp).
 public:
  const ANPathEditState& PathState() const { return path_; }
  // The pencil's stroke recorded since its button down (handed to the
  // shape's path at the button up), and the client rectangle the last
  // recorded point painted over the frame, or the last move of the line
  // tool painted again (empty when none).
  const ANPencilStroke& PencilStroke() const { return stroke_; }
  RECT LastStrokePaint() const { return lastStrokePaint_; }
  void CreateShape();
  void ResizeNewShape(int x, int y);
  void AddPathVertex();
  void CreateControlPoints(int x, int y);
  void AddStrokePoint(int x, int y, bool pencil);
  // Ends the path being drawn as its own undo step (the main window's
  // Escape and tool changes).
  void FinishShape();
  // A custom shape, poly line or Bezier curve is being built.
  bool IsBuildingPath() const;
  int HitTestVertex(ANObject* object, ANPropertyShapePath* path, POINT point) const;
  int HitTestEdge(ANObject* object, ANPropertyShapePath* path, POINT point) const;
  bool HitTestControlPoint(ANObject* object, ANPropertyShapePath* path, POINT point, int* index, int* part) const;
  bool IsOverControlPoint(ANObject* object, ANPropertyShapePath* path, POINT point) const;
  bool SelectVertexAt(int x, int y);
  // In edit mode 2 a vertex or any control point of the edited shape under
  // the client point; in edit mode 4 a vertex or a shown control point of
  // an open mask (the hand cursor shows there while the pointer hovers).
  bool IsOverPathPoint(POINT point) const;
  // The vertex menu's part of a right click in edit mode 2 or 4: the hit
  // vertex selected (or the hit edge in focus) and the menu's commands
  // written (at most kVertexMenuMax); 0 when neither was hit (the object
  // menus apply), -1 when no menu shows at all.
  int VertexMenuAt(int x, int y, unsigned* commands);
  void MoveVertices(int x, int y);
  void AddVertexOnEdge();
  // The main window's Delete key in edit mode 2 or 4, and the menu's.
  void RemoveSelectedVertices();
  void ConvertVertexToAngle();
  void ConvertVertexToCurve();
  void ClosePath();
  void EnterEditMode(ANComposition* composition, ANObject* object);
  void EnterEditModeAtDownPoint();
  ANPoint ClientToLocal(ANObject* object, int x, int y) const;
  POINT LocalToClient(ANObject* object, const ANPoint& local) const;

 private:
  // The pointer events of the drawing tools and the vertex editing; each
  // answers whether it took the event.
  void ShapeToolButtonDown();
  bool ShapeToolDrag(int x, int y);
  bool ShapeToolButtonUp(int x, int y);
  bool VertexDrag(int x, int y);
  bool ShowVertexMenu(int x, int y);
  bool OnVertexCommand(unsigned command);
  void FinishDrawing();
  void FinishStroke(int x, int y, bool pencil);
  void AddFirstPathVertex(ANObject* object);
  // The recorded pencil stroke appended to the edited shape's path at once
  // (the stroke is emptied); nothing without one.
  void CommitPencilStroke();
  // The pencil's stroke over the frame: one segment on the window as it is
  // recorded, the whole stroke when the canvas paints.
  void PaintStrokeSegment(POINT a, POINT b);
  // And while the line tool drags, its line (the places it covered before
  // and after a move are painted again, the frame as it was rendered).
  void PaintPencilStroke(HDC dc);
  void PaintLineRubber(HDC dc, ANObject* shape);
  RECT LineRubberRect(ANObject* shape, ANPropertyShapePath* path) const;
  HPEN CreateStrokePen(int* width) const;
  int StrokePenWidth() const;
  RECT FrameClientRect() const;
  void RemoveLastVertex(ANPropertyShapePath* path);
  void SelectVerticesInBand(POINT point);
  void SetVertexControlPoints(bool defaults);
  // The shape's path in edit mode 2, the mask's in edit mode 4.
  ANPropertyShapePath* EditedPath(int maskIndex) const;
  double LocalTime(ANObject* object) const;
  ANPoint SnappedCompositionPoint(int x, int y);

  ANPathEditState path_;
  ANPencilStroke stroke_;
  RECT lastStrokePaint_ = {0, 0, 0, 0};

  // In-place text editing (ANCanvasTextEdit.cpp): the text tool's new
  // object, a double click on a text object, and the text editor bar kept
  // in step with edit mode 8 after every refresh; its changes are written
  // into the object, one undo step per editing session.
 public:
  void AddTextObject(int x, int y);
  // The animated-text tool: the text animation dialog picks the preset and
  // duration; Create announces "Add an animated text object" and adds the
  // preset's object at the point, being typed.
  void AddAnimatedText(int x, int y);
  // Runs the text animation dialog; true on Create (tests answer it).
  bool (*chooseTextAnimation)(HWND parent, TextAnimationDialog* dialog) = nullptr;
  bool BeginTextEdit(ANObject* object);
  void SyncTextEditorBar();
  void ApplyTextEditorChanges();
  // The bar's finish (the main window's Escape): the object leaves edit
  // mode 8 and stays selected; the bar closes.
  void EndTextEdit();
  bool IsEditingText() const;
  // The object is the text being edited.
  bool IsEditedText(const ANObject* object) const;
  ANTextEditorBar* TextEditorBar() const { return textBar_; }
  // The switch "KESTROVADoubleclicktoedittexton": only a double click
  // starts editing a text object; otherwise a click on it once selected.
  static bool TextEditsOnDoubleClickOnly();

 private:
  void CloseTextEditorBar();

  ANTextEditState textEdit_;
  ANCanvasTextBarOwner textBarOwner_{this};
  ANTextEditorBar* textBar_ = nullptr;
};

// The system cursor that stands for a canvas cursor.
HCURSOR LoadCanvasCursor(int cursor);
// True when the rectangle (client pixels) contains the point, edges included.
bool RectContainsInclusive(const RECT& r, int x, int y);

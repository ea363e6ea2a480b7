/*
 * Runs a character wizard: step 0 picks a figure, steps 1 to 3 shape its face, body and colours.
 * The table kRows drives the pages: OnInitDialog creates controls from it, RowVisible filters it
 * by step and style, and the event handlers find their row through the control ids, which encode
 * the row index. Sliders and swatches write into the one rig shared with the preview and
 * invalidate the preview, whose Draw lays the rig out before painting. Next has to build the rig's
 * style before later pages read its colours, and it settles the leg colours before the wizard
 * ends.
 */
#include "panels/ANCharacterDialog.h"

#include <commctrl.h>

#include <cwchar>
#include <new>

#include "gen/LLog.h"
#include "gen/LMatrix4F.h"
#include "ui/controls/LDialogControls.h"
#include "ui/dialogs/LColourPicker.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

constexpr COLORREF kDarkGrey = RGB(0x4B, 0x4B, 0x4B);
constexpr COLORREF kFrameGrey = RGB(0x64, 0x64, 0x64);
// Indexed by style. Next takes the picker's cell number as the rig's style, so these names and the
// pictures below must keep the order of the style constants.
constexpr const wchar_t* kPresetNames[4] = {L"Male", L"Female", L"Robot", L"Stick-man"};
constexpr int kPresetPictures[4] = {482, 483, 484, 485};

// A plain strip of the frame colour.
class Strip : public LCustomWindowGdi {
 public:
  void Draw(LGdiDrawContext* context) override {
    RECT r = {0, 0, width, height};
    const HBRUSH brush = CreateSolidBrush(kFrameGrey);
    FillRect(context->Dc(), &r, brush);
    DeleteObject(brush);
  }
};

// A group row uses a label alone, a slider row a label, a trackbar and a number, a swatch row a
// label and a colour field.
enum RowKind { kGroup, kSlider, kSwatch };
// The values equal the wizard step that shows the page, because RowVisible compares them with
// step_. Step 0 has no page here, so no row shows beside the picker.
enum Page { kFacePage = 1, kBodyPage = 2, kStylePage = 3 };
// Rows shown only for some styles.
enum : int { kAllStyles = 15, kMaleFemale = 3, kStickOnly = 8 };

}  // namespace

struct CharacterAnimationDialog::Row {
  int page;
  RowKind kind;
  const wchar_t* text;
  int target;  // the rig value of a slider, the swatch of a swatch row
  // Bit n stands for style n: 3 covers styles 0 and 1, kMaleFemale | 4 adds the Robot, and 8 is
  // the Stick-man alone.
  int styles;  // bit per style that shows the row
};

namespace {

using Row = CharacterAnimationDialog::Row;
// A marker, not an index of a rig value: OnSlider turns it into kRigHeadSize with a mapping of its
// own. It must differ from the rig values named in kRows, or their sliders would take that route
// too.
constexpr int kHeadSizeBody = 100;  // the Body page's head slider

// Rows of one page appear from top to bottom in this order, and the index decides the control ids.
// A swatch row also needs one of the 16 slots of swatches_; the table uses nine.
const Row kRows[] = {
    {kFacePage, kGroup, L"Head", 0, kAllStyles},
    {kFacePage, kSlider, L"Size", kRigHeadSize, kAllStyles},
    {kFacePage, kGroup, L"Mouth", 0, kAllStyles},
    {kFacePage, kSlider, L"Size", kRigMouthSize, kAllStyles},
    {kFacePage, kSlider, L"Position", kRigMouthPosition, kAllStyles},
    {kFacePage, kGroup, L"Nose", 0, kMaleFemale},
    {kFacePage, kSlider, L"Size", kRigNoseSize, kMaleFemale},
    {kFacePage, kSlider, L"Position", kRigNosePosition, kMaleFemale},
    {kFacePage, kGroup, L"Eyes", 0, kAllStyles},
    {kFacePage, kSlider, L"Size", kRigEyesSize, kAllStyles},
    {kFacePage, kSlider, L"Position", kRigEyesPosition, kAllStyles},
    {kFacePage, kSlider, L"Spacing", kRigEyesSpacing, kAllStyles},
    {kFacePage, kGroup, L"Eyebrows", 0, kMaleFemale},
    {kFacePage, kSlider, L"Size", kRigEyebrowsSize, kMaleFemale},
    {kFacePage, kSlider, L"Position", kRigEyebrowsPosition, kMaleFemale},
    {kFacePage, kSlider, L"Spacing", kRigEyebrowsSpacing, kMaleFemale},
    {kBodyPage, kGroup, L"Head", 0, kStickOnly},
    {kBodyPage, kSlider, L"Size", kHeadSizeBody, kStickOnly},
    {kBodyPage, kGroup, L"Body", 0, kAllStyles},
    {kBodyPage, kSlider, L"Width", kRigBodyWidth, kAllStyles},
    {kBodyPage, kSlider, L"Height", kRigBodyHeight, kAllStyles},
    {kBodyPage, kGroup, L"Arms", 0, kAllStyles},
    {kBodyPage, kSlider, L"Width", kRigArmsWidth, kAllStyles},
    {kBodyPage, kSlider, L"Length", kRigArmsLength, kAllStyles},
    {kBodyPage, kGroup, L"Legs", 0, kAllStyles},
    {kBodyPage, kSlider, L"Width", kRigLegsWidth, kAllStyles},
    {kBodyPage, kSlider, L"Length", kRigLegsLength, kAllStyles},
    {kBodyPage, kSwatch, L"Skin Color", kSwatchSkinBody, kAllStyles},
    {kStylePage, kSwatch, L"Skin Color", kSwatchSkin, kAllStyles},
    {kStylePage, kSwatch, L"Hair Color", kSwatchHair, kMaleFemale},
    {kStylePage, kSwatch, L"Back Hair Color", kSwatchBackHair, 2},
    {kStylePage, kSwatch, L"Eyes Color", kSwatchEyes, kMaleFemale | 4},
    {kStylePage, kSwatch, L"Eyebrows Color", kSwatchEyebrows, kMaleFemale},
    {kStylePage, kSwatch, L"Shirt Color", kSwatchShirt, kMaleFemale},
    {kStylePage, kSwatch, L"Pants Color", kSwatchPants, kMaleFemale},
    {kStylePage, kSwatch, L"Shoes Color", kSwatchShoes, kMaleFemale},
};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

// A row owns four consecutive ids, whether or not it creates all the controls. Row 1 has label
// 3304, slider 3305, value 3306 and swatch 3307, so an id leads back to exactly one row.
UINT LabelId(int row) { return CharacterAnimationDialog::kFirstRowControl + 4 * row; }
UINT SliderId(int row) { return LabelId(row) + 1; }
UINT ValueId(int row) { return LabelId(row) + 2; }
UINT SwatchId(int row) { return LabelId(row) + 3; }

LPointF Point(const LArray<float>& p, int i) { return LPointF{p[2 * i], p[2 * i + 1]}; }

}  // namespace

// ---- Preview

void ANCharacterRigView::ViewTransform(int style, int width, int height, LMatrix4F* out) {
  // The translation is written straight into the matrix after scaling, so it stays in pixels. For
  // Male in a 400 x 300 area k is 150 and the origin lands on (200, 135); the rig point (0, -0.2)
  // then falls on (200, 105).
  const float k = (style == kCharacterMale || style == kCharacterRobot ? 0.5f : 0.6f) * height;
  out->SetIdentity();
  out->Scale(k, k);
  out->m[12] = width / 2.0f;
  out->m[13] = 0.45f * height;
}

void ANCharacterRigView::DrawPart(LDrawContext* context, int painter, int width, int height) {
  // A painter is usually a part id, but two ids stand for groups. shape names the part that lends
  // outline and colour, transform the part that lends the matrix; the right eye and right cheek
  // reuse the left outline at their own place.
  int shape = painter, transform = painter;
  COLORREF colour = 0;
  int second = -1;  // a second outline painted in the same colour
  switch (painter) {
    case kRigPainterEars:
      shape = kRigRightTopEar;
      transform = kRigRightTopEar;
      // Both ear outlines are painted under the top ear's matrix and in the bottom ear's colour.
      // The Robot has no bottom ear outline, so its second pass finds no points and paints
      // nothing.
      second = kRigRightBottomEar;
      colour = rig_->Part(kRigRightBottomEar).colour;
      break;
    case kRigPainterShirt: shape = transform = kRigShirt; break;
    case kRigRightEye: shape = kRigLeftEye; break;
    case kRigRightCheek: shape = kRigLeftCheek; break;
    default: break;
  }
  const ANCharacterPart& part = rig_->Part(shape);
  // Draw lists may name parts the style gives no outline, such as the palms of the Stick-man.
  if (!part.HasOutline()) return;
  if (painter != kRigPainterEars) colour = rig_->Part(shape).colour;
  // These parts are painted in another part's colour or a fixed one. Thighs and calves follow
  // kRigPantsHolder, so a new pants colour shows in the preview at once, although ApplyLegColours
  // copies it into the leg parts only when the Style page is left.
  switch (painter) {
    case kRigRightEyebrow: colour = rig_->Part(kRigLeftEyebrow).colour; break;
    case kRigLeftCheek:
    case kRigRightCheek: colour = RGB(0xFA, 0xB8, 0xA7); break;
    case kRigNose: colour = RGB(0xBF, 0x93, 0x60); break;
    case kRigLeftShoulder:
    case kRigRightShoulder: colour = rig_->Part(kRigShirt).colour; break;
    case kRigUpperBody:
    case kRigLeftArm:
    case kRigRightArm:
      // Stroked body and arms occur in the Stick-man, where they follow the shirt colour. The
      // filled ones of the other figures keep their own skin colour.
      if (part.stroke) colour = rig_->Part(kRigShirt).colour;
      break;
    case kRigLeftThigh:
    case kRigRightThigh:
    case kRigLeftCalf:
    case kRigRightCalf: colour = rig_->Part(kRigPantsHolder).colour; break;
    case kRigRightArmHole: colour = RGB(0, 0, 0); break;
    case kRigBodyDecoration: colour = RGB(255, 255, 255); break;
    default: break;
  }
  LMatrix4F partMatrix, view, world;
  rig_->Part(transform).GetMatrix(&partMatrix);
  ViewTransform(rig_->Style(), width, height, &view);
  // Part first, then view: partMatrix already contains the parents and yields rig units, which the
  // view turns into pixels.
  LMatrix4F::Multiply(partMatrix, &world, view);
  context->SetTransform(world);
  auto paint = [&](const ANCharacterPart& p, COLORREF c) {
    LArray<float> points;
    const int n = p.BezierPoints(&points);
    // One cubic needs four points, a start and three more. Fewer means an empty or single-vertex
    // outline.
    if (n < 4) return;
    LGraphicsPath path;
    LPointF* list = new (std::nothrow) LPointF[n];
    if (!list) return;
    for (int i = 0; i < n; ++i) list[i] = Point(points, i);
    path.AddBeziers(list, n);
    delete[] list;
    LBrush brush(c);
    if (p.stroke) {
      // Limbs are separate open lines that meet at the joints; round caps close the notch where
      // two of them bend. The Robot's mouth is stroked too but keeps the default pen style.
      const bool limb = painter == kRigLeftArm || painter == kRigRightArm || painter == kRigLeftElbow ||
                        painter == kRigRightElbow || painter == kRigLeftThigh || painter == kRigRightThigh ||
                        painter == kRigLeftCalf || painter == kRigRightCalf;
      LPenStyle style;
      if (limb) {
        style.startCap = style.endCap = 2;  // round
        style.lineJoin = 2;                 // round
      }
      context->StrokePath(brush, path, p.strokeWidth, &style);
    } else {
      context->FillPath(path, brush);
    }
  };
  paint(part, colour);
  if (second >= 0) paint(rig_->Part(second), colour);
  // Painted after the shirt, so the darker band lies over it.
  if (painter == kRigPainterShirt) paint(rig_->Part(kRigBottomDarkShirt), rig_->Part(kRigBottomDarkShirt).colour);
  context->ResetTransform();
}

void ANCharacterRigView::Draw(LDrawContext* context) {
  if (width <= 0 || height <= 0) return;
  context->FillRectColourInt(kDarkGrey, 0, 0, width, height);
  LBrush frame(kFrameGrey);
  context->StrokeRect1(frame, 0, 0, width - 1, height - 1);
  // Slider changes only store values in the rig, so the placements must be worked out before
  // DrawPart reads matrices. The list below is then painted from back to front.
  rig_->Layout();
  const LArray<int32_t>& list = rig_->DrawList();
  for (uint32_t i = 0; i < list.count; ++i) DrawPart(context, list[i], width, height);
}

// ---- Picker

void ANCharacterPickerView::Select(int preset) {
  // A click outside the cells arrives as -1 and keeps the selection. Choosing the same cell again
  // costs no repaint.
  if (preset < 0 || preset > 3 || preset == selected_) return;
  selected_ = preset;
  InvalidateWindow(this);
}

RECT ANCharacterPickerView::CellRect(int cell) const {
  const int w = CharsToPixelsX(20);
  // The gap counts twice in the step between cells. If 20 characters were 120 pixels, 1.67 were 10
  // and 3.33 were 20, cell 0 would start at 20 and cell 1 at 160. The height covers picture,
  // spacing and caption, matching the caption box in Draw.
  const int left = CharsToPixelsX(3.33f) + cell * (w + 2 * CharsToPixelsX(1.67f));
  const int top = LinesToPixelsY(0.77f);
  return RECT{left, top, left + w, top + LinesToPixelsY(6.15f) + 2 * top + LinesToPixelsY(1.15f)};
}

int ANCharacterPickerView::CellAt(int x, int y) const {
  for (int cell = 0; cell < 4; ++cell) {
    const RECT r = CellRect(cell);
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return cell;
  }
  return -1;
}

void ANCharacterPickerView::Draw(LGdiDrawContext* context) {
  const HDC dc = context->Dc();
  RECT client = {0, 0, width, height};
  const HBRUSH background = CreateSolidBrush(kDarkGrey);
  FillRect(dc, &client, background);
  DeleteObject(background);
  LOGFONTW face = {};
  face.lfHeight = -LinesToPixelsY(1.15f) * 3 / 4;
  wcscpy(face.lfFaceName, L"MS Shell Dlg 2");
  const HFONT font = CreateFontIndirectW(&face);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  const int t = LinesToPixelsY(0.77f);
  const int pictureHeight = LinesToPixelsY(6.15f);
  for (int cell = 0; cell < 4; ++cell) {
    const RECT r = CellRect(cell);
    if (cell == selected_) {
      // Painted four pixels beyond the cell and before the picture, so it shows as a frame and
      // through the picture's transparent areas.
      RECT mark = {r.left - 4, r.top - 4, r.right + 4, r.bottom + 4};
      const HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &mark, highlight);
      DeleteObject(highlight);
    }
    LBitmap picture;
    if (picture.LoadRcdataImage(MAKEINTRESOURCEW(kPresetPictures[cell]), r.right - r.left, pictureHeight))
      picture.AlphaBlendAt(dc, r.left, r.top);
    RECT caption = {r.left, pictureHeight + 2 * t, r.right, r.bottom};
    DrawTextW(dc, kPresetNames[cell], -1, &caption, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // The font must leave the device context before it can be deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

void ANCharacterPickerView::OnLButtonDown(int x, int y) { Select(CellAt(x, y)); }

void ANCharacterPickerView::OnMouseMove(int x, int y) {
  SetCursor(LoadCursorW(nullptr, CellAt(x, y) >= 0 ? IDC_HAND : IDC_ARROW));
}

// ---- Back picture

void ANCharacterBackPicture::Draw(LGdiDrawContext* context) {
  RECT r = {0, 0, width, height};
  const HBRUSH brush = CreateSolidBrush(kDarkGrey);
  FillRect(context->Dc(), &r, brush);
  DeleteObject(brush);
  // On the picker step there is nowhere to go back to, so the plain background is left and clicks
  // do nothing.
  if (!locked) return;
  LBitmap picture;
  if (picture.LoadRcdataImage(MAKEINTRESOURCEW(616), width, height)) {
    picture.AlphaBlendAt(context->Dc(), 0, 0);
  } else {
    // Without the picture: a white arrow pointing left.
    const HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 255, 255));
    const HGDIOBJ old = SelectObject(context->Dc(), pen);
    MoveToEx(context->Dc(), width * 3 / 4, height / 4, nullptr);
    LineTo(context->Dc(), width / 4, height / 2);
    LineTo(context->Dc(), width * 3 / 4, height * 3 / 4);
    SelectObject(context->Dc(), old);
    DeleteObject(pen);
  }
}

void ANCharacterBackPicture::OnLButtonDown(int, int) {
  if (locked) NotifyParent(CharacterAnimationDialog::kBackNotification, 0, 0);
}

void ANCharacterBackPicture::OnMouseMove(int, int) {
  if (locked) SetCursor(LoadCursorW(nullptr, IDC_HAND));
}

// ---- The dialog

CharacterAnimationDialog::CharacterAnimationDialog() : preview_(&rig_) {
  for (auto*& strip : strips_) strip = new (std::nothrow) Strip;
}

ANColorSwatch* CharacterAnimationDialog::SwatchOfRow(int row) const {
  // swatches_ is filled in creation order, not by row, so the control id is what ties a swatch to
  // its row.
  for (ANColorSwatch* s : swatches_)
    if (s && s->Window() && GetDlgCtrlID(s->Window()) == int(SwatchId(row))) return s;
  return nullptr;
}

CharacterAnimationDialog::~CharacterAnimationDialog() {
  for (auto* strip : strips_) delete strip;
  for (auto* swatch : swatches_) delete swatch;
  if (titleFont_) DeleteObject(titleFont_);
}

bool CharacterAnimationDialog::Run(HWND owner) {
  return LModalLoopDialog::RunModal(L"CharacterAnimationDialog", this, owner, 110, 40, 110, 40);
}

void CharacterAnimationDialog::BuildCharacter(ANComposition* composition) {
  if (!composition) return;
  // Takes the rig as the wizard left it. Call it after Run has answered true, because Next copies
  // the leg colours into the parts on the last step.
  BuildCharacterObjects(&rig_, &boxes_, composition);
}

void CharacterAnimationDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Character Animation");
  const DWORD child = WS_CHILD;
  LOGFONTW bold = {};
  bold.lfHeight = -DlgUnitsToPixelsY(10);
  bold.lfWeight = FW_BOLD;
  wcscpy(bold.lfFaceName, L"MS Shell Dlg 2");
  titleFont_ = CreateFontIndirectW(&bold);
  const wchar_t* titles[4] = {L"Select your Character", L"Face", L"Body", L"Style"};
  for (int i = 0; i < 4; ++i) {
    // The controls of all steps are created once, mostly hidden, and ShowStep picks among them.
    // The titles and strips rely on consecutive ids: kTitleSelect + i is also the title of step i.
    CreateChildControl(this, L"Static", titles[i], kTitleSelect + i, child, 0);
    if (titleFont_) SendDlgItemMessageW(Window(), kTitleSelect + i, WM_SETFONT, WPARAM(titleFont_), TRUE);
  }
  CreateChildControl(this, kCustomWindowClass, L"", kBackPicture, child | WS_VISIBLE, 0);
  backPicture_.Attach(this, kBackPicture);
  CreateChildControl(this, kCustomWindowClass, L"", kPicker, child, 0);
  picker_.Attach(this, kPicker);
  CreateChildControl(this, kCustomWindowClass, L"", kPreview, child, 0);
  preview_.Attach(this, kPreview);
  for (int i = 0; i < 3; ++i) {
    CreateChildControl(this, kCustomWindowClass, L"", kStripTop + i, child, 0);
    if (strips_[i]) strips_[i]->Attach(this, kStripTop + i);
  }
  int swatchCount = 0;
  for (int i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    CreateChildControl(this, L"Static", row.text, LabelId(i), child, 0);
    if (row.kind == kSlider) {
      CreateChildControl(this, TRACKBAR_CLASSW, L"", SliderId(i), child | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, 0);
      SendDlgItemMessageW(Window(), SliderId(i), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
      // The middle position 50 matches the rig's starting value 0.5. Setting it by message sends
      // no WM_HSCROLL, so the number beside the slider gets its text separately.
      SendDlgItemMessageW(Window(), SliderId(i), TBM_SETPOS, TRUE, 50);
      CreateChildControl(this, L"Static", L"50", ValueId(i), child, 0);
    } else if (row.kind == kSwatch && swatchCount < 16) {
      ANColorSwatch* swatch = new (std::nothrow) ANColorSwatch(this);
      swatches_[swatchCount++] = swatch;
      CreateChildControl(this, kCustomWindowClass, L"", SwatchId(i), child, 0);
      if (swatch) swatch->Attach(this, SwatchId(i));
    }
  }
  CreateChildControl(this, L"Button", L"Back", kBack, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Next", IDOK, child | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_VISIBLE | WS_TABSTOP, 0);
  const SIZE size = WindowSizeOfDialogUnits(Window(), 440, 320);
  RECT desktop;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  // On a small screen the window shrinks to the work area; Layout then works from the real client
  // size.
  const int w = size.cx < desktop.right - desktop.left ? size.cx : desktop.right - desktop.left;
  const int h = size.cy < desktop.bottom - desktop.top ? size.cy : desktop.bottom - desktop.top;
  SetWindowPos(Window(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CentreOnParent();
  ShowStep();
}

void CharacterAnimationDialog::OnDestroy() { OnPopupDestroy(); }

bool CharacterAnimationDialog::RowVisible(const Row& row) const {
  if (row.page != step_) return false;
  // Style 3 with mask 8 gives 8 >> 3 = 1 and shows the row; with mask 3 the result is 0 and hides
  // it.
  return (row.styles >> style_) & 1;
}

void CharacterAnimationDialog::ShowStep() {
  const bool picking = step_ == 0;
  // The last argument of DlgShowItem hides the control when true. The picker therefore gets
  // !picking, while the preview, strips and Back button get picking.
  for (int i = 0; i < 4; ++i) DlgShowItem(this, kTitleSelect + i, i != step_);
  DlgShowItem(this, kPicker, !picking);
  DlgShowItem(this, kPreview, picking);
  for (int i = 0; i < 3; ++i) DlgShowItem(this, kStripTop + i, picking);
  DlgShowItem(this, kBack, picking);
  DlgSetItemText(step_ == 3 ? L"Create" : L"Next", this, IDOK);
  for (int i = 0; i < kRowCount; ++i) {
    const bool hidden = !RowVisible(kRows[i]);
    DlgShowItem(this, LabelId(i), hidden);
    if (kRows[i].kind == kSlider) {
      DlgShowItem(this, SliderId(i), hidden);
      DlgShowItem(this, ValueId(i), hidden);
    } else if (kRows[i].kind == kSwatch) {
      DlgShowItem(this, SwatchId(i), hidden);
    }
  }
  backPicture_.locked = !picking;
  InvalidateWindow(&backPicture_);
  RECT client;
  GetClientRect(Window(), &client);
  Layout(client.right, client.bottom);
  InvalidateWindow(&preview_);
}

void CharacterAnimationDialog::Layout(int width, int height) {
  if (!Window()) return;
  const int header = DlgUnitsToPixelsY(24);
  const int margin = DlgUnitsToPixelsX(Window(), 7);
  const int buttonH = DlgUnitsToPixelsY(14), buttonW = DlgUnitsToPixelsX(Window(), 50);
  const int gap = DlgUnitsToPixelsX(Window(), 4);
  const int buttonY = height - DlgUnitsToPixelsY(7) - buttonH;
  const int bottom = buttonY - DlgUnitsToPixelsY(7);
  // The buttons are placed from the right edge inwards, so they keep their distance from it when
  // the window changes size.
  SetDlgItemPosSize(this, IDCANCEL, width - margin - buttonW, buttonY, buttonW, buttonH);
  SetDlgItemPosSize(this, IDOK, width - margin - 2 * buttonW - gap, buttonY, buttonW, buttonH);
  SetDlgItemPosSize(this, kBack, width - margin - 3 * buttonW - 2 * gap, buttonY, buttonW, buttonH);
  const int pictureSize = DlgUnitsToPixelsX(Window(), 10);
  SetDlgItemPosSize(this, kBackPicture, margin, (header - pictureSize) / 2, pictureSize, pictureSize);
  for (int i = 0; i < 4; ++i)
    SetDlgItemPosSize(this, kTitleSelect + i, DlgUnitsToPixelsX(Window(), 21), (header - DlgUnitsToPixelsY(12)) / 2,
                      width * 4 / 10, DlgUnitsToPixelsY(12));
  SetDlgItemPosSize(this, kPicker, 0, header, width, bottom - header);
  const int half = width / 2;
  SetDlgItemPosSize(this, kStripTop, 0, header, width, 1);
  SetDlgItemPosSize(this, kStripMiddle, half, header, 1, bottom - header);
  SetDlgItemPosSize(this, kStripBottom, 0, bottom, width, 1);
  SetDlgItemPosSize(this, kPreview, half + margin / 2, header + margin / 2, width - half - margin,
                    bottom - header - margin);
  // The page's visible rows, one under the other.
  int y = header + margin / 2;
  const int rowH = DlgUnitsToPixelsY(15), textH = DlgUnitsToPixelsY(10);
  const int labelX = margin + DlgUnitsToPixelsX(Window(), 8), sliderX = margin + DlgUnitsToPixelsX(Window(), 60);
  const int valueW = DlgUnitsToPixelsX(Window(), 24);
  const int sliderW = half - sliderX - valueW - margin;
  for (int i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    // Hidden rows do not advance y, so the visible ones close up. Using the same test as ShowStep
    // keeps places and visibility in agreement.
    if (!RowVisible(row)) continue;
    if (row.kind == kGroup) {
      SetDlgItemPosSize(this, LabelId(i), margin, y + (rowH - textH) / 2, half - 2 * margin, textH);
    } else {
      SetDlgItemPosSize(this, LabelId(i), labelX, y + (rowH - textH) / 2, sliderX - labelX, textH);
      if (row.kind == kSlider) {
        SetDlgItemPosSize(this, SliderId(i), sliderX, y, sliderW, rowH);
        SetDlgItemPosSize(this, ValueId(i), sliderX + sliderW + gap, y + (rowH - textH) / 2, valueW, textH);
      } else {
        SetDlgItemPosSize(this, SwatchId(i), sliderX, y + 1, DlgUnitsToPixelsX(Window(), 30), rowH - 2);
      }
    }
    y += rowH;
  }
}

bool CharacterAnimationDialog::Next() {
  backPicture_.locked = true;
  InvalidateWindow(&backPicture_);
  // These tests are deliberately not chained with else. For the Stick-man step_ goes from 0 to 1
  // here, the next test then fills the Body page, and the final increment leaves 2. Each Enter
  // call prepares the page about to open. From step 3 the count reaches 4, which ends the wizard.
  if (step_ == 0) {
    style_ = picker_.Selected();
    // Rebuilding resets outlines and the style's colours, so going back to the picker and on again
    // drops those colour choices. Slider values stay in the rig.
    rig_.BuildStyle(style_);
    // The Stick-man has no face to shape: straight to the Body page.
    if (style_ == kCharacterStickman) ++step_;
  }
  if (step_ == 1) EnterBodyPage();
  if (step_ == 2) EnterStylePage();
  if (step_ == 3) rig_.ApplyLegColours();
  ++step_;
  wchar_t text[80];
  swprintf(text, 80, L"Character wizard: step %d (%ls)", step_, kPresetNames[style_]);
  LogText(text);
  if (step_ > 3) return true;
  ShowStep();
  return false;
}

void CharacterAnimationDialog::Back() {
  if (step_ <= 0) return;
  // Mirrors the skip in Next: from the Body page the Stick-man returns to the picker, 2 to 1 to 0.
  if (step_ == 2 && style_ == kCharacterStickman) --step_;
  --step_;
  ShowStep();
}

void CharacterAnimationDialog::EnterBodyPage() {
  for (int i = 0; i < kRowCount; ++i)
    if (kRows[i].page == kBodyPage && kRows[i].kind == kSwatch)
      if (ANColorSwatch* s = SwatchOfRow(i)) s->SetColour(rig_.Part(kRigFace).colour);
}

void CharacterAnimationDialog::EnterStylePage() {
  // The rig holds the true colours; the fields are refreshed because a new style or the Body
  // page's skin swatch may have changed them.
  for (int i = 0; i < kRowCount; ++i)
    if (kRows[i].page == kStylePage && kRows[i].kind == kSwatch)
      if (ANColorSwatch* s = SwatchOfRow(i)) s->SetColour(rig_.SwatchColour(kRows[i].target));
}

bool CharacterAnimationDialog::OnOK() { return Next(); }

void CharacterAnimationDialog::OnCommand(UINT id, UINT) {
  if (id == kBack) Back();
}

void CharacterAnimationDialog::OnHelp() { OpenHelpTopic(L"characteranimation"); }

void CharacterAnimationDialog::OnSlider(HWND slider) {
  const int id = GetDlgCtrlID(slider);
  for (int i = 0; i < kRowCount; ++i) {
    if (kRows[i].kind != kSlider || int(SliderId(i)) != id) continue;
    // Positions run from 0 to 100 and become values from 0 to 1, so 75 stores 0.75.
    const int position = int(SendMessageW(slider, TBM_GETPOS, 0, 0));
    // The Body page's head slider covers a narrower range around 1: position 0 gives 0.833, 50
    // gives 1.0 and 100 gives 1.167.
    if (kRows[i].target == kHeadSizeBody)
      rig_.SetValue(kRigHeadSize, 1.0f + (position - 50) / 300.0f);
    else
      rig_.SetValue(kRows[i].target, position / 100.0f);
    wchar_t text[80];
    swprintf(text, 80, L"%d", position);
    DlgSetItemText(text, this, ValueId(i));
    swprintf(text, 80, L"Character wizard: value %d set to %.3f", kRows[i].target == kHeadSizeBody ? int(kRigHeadSize)
             : kRows[i].target, double(rig_.Value(kRows[i].target == kHeadSizeBody ? int(kRigHeadSize) : kRows[i].target)));
    LogText(text);
    InvalidateWindow(&preview_);
    return;
  }
}

void CharacterAnimationDialog::OnSwatchClick(ANColorSwatch* swatch) {
  if (!swatch) return;
  const int id = GetDlgCtrlID(swatch->Window());
  for (int i = 0; i < kRowCount; ++i) {
    if (kRows[i].kind != kSwatch || int(SwatchId(i)) != id) continue;
    LColourPickerDialog picker(swatch->Colour());
    // Cancelling the picker leaves both swatch and rig as they were.
    if (!picker.RunModal(Window())) return;
    swatch->SetColour(picker.NewColour());
    rig_.ApplySwatch(kRows[i].target, picker.NewColour());
    InvalidateWindow(&preview_);
    return;
  }
}

INT_PTR CharacterAnimationDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // For a trackbar lParam is its window handle; it is zero for a scroll bar belonging to the
  // window itself.
  if (message == WM_HSCROLL && lParam) {
    OnSlider(reinterpret_cast<HWND>(lParam));
    return 0;
  }
  // The back picture's click arrives as this private message, WM_APP + 200 + 5055, and does the
  // same as the Back button.
  if (message == WM_APP + 200 + kBackNotification) {
    Back();
    return 0;
  }
  return LPopupDialog::DialogProc(message, wParam, lParam);
}

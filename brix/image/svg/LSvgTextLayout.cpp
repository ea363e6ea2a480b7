// Text: runs cut into pieces of at most 259 characters, or single characters
// along a path, positioned by the x, y, dx, dy and rotate lists.
#include "LSvgParserInternal.h"
#include "image/svg/LSvgParser.h"
#include "image/svg/LSvgPathData.h"
#include "image/svg/LSvgServices.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The node's text as the text element reads it: its own, else its first
// child's, else (for "text") a first CDATA child's.
const wchar_t* ElementText(const LXmlNode& node, bool cdata) {
  // No text is expected as an empty string, not as null, since the first character is read without
  // a test.
  const wchar_t* text = node.GetText();
  if (!text[0] && cdata && node.firstChild && SvgNameIs(*node.firstChild, L"![CDATA["))
    text = node.firstChild->GetText();
  return text;
}

bool Measure(const LSvgFontSpec& font, const wchar_t* text, int length, float* width, float* height) {
  *width = 0;
  *height = 0;
  // Callers here ignore the result and rely on the zeros set above when there are no services.
  // Non-finite sizes also become 0, because the widths are added to the pen position and one bad
  // value would spoil all that follows.
  LSvgServices* services = GetSvgServices();
  if (!services || !services->MeasureText(font, text, length, width, height)) return false;
  if (!std::isfinite(*width)) *width = 0;
  if (!std::isfinite(*height)) *height = 0;
  return true;
}

// A snapshot of the position state a measuring pass changes.
struct TextState {
  // The first index selects the list set: 0 for own, 1 for inherited, 2 for remaining.
  LSvgValueList lists[3][L_SVG_LIST_COUNT];
  LSvgFrameLength x, y;
  float rotation = 0;

  // The read index is saved along with the values, so values consumed before the snapshot stay
  // consumed after Restore.
  void Save(const LSvgStyle& f) {
    for (int i = 0; i < L_SVG_LIST_COUNT; i++) {
      lists[0][i].values.Assign(f.own[i].values.data, f.own[i].values.count);
      lists[0][i].head = f.own[i].head;
      lists[1][i].values.Assign(f.inherited[i].values.data, f.inherited[i].values.count);
      lists[1][i].head = f.inherited[i].head;
      lists[2][i].values.Assign(f.remaining[i].values.data, f.remaining[i].values.count);
      lists[2][i].head = f.remaining[i].head;
    }
    x = f.x;
    y = f.y;
    rotation = f.rotation;
  }
  // Puts back the remaining lists as well; otherwise the second pass would append the same
  // leftovers twice.
  void Restore(LSvgStyle* f) const {
    for (int i = 0; i < L_SVG_LIST_COUNT; i++) {
      f->own[i].values.Assign(lists[0][i].values.data, lists[0][i].values.count);
      f->own[i].head = lists[0][i].head;
      f->inherited[i].values.Assign(lists[1][i].values.data, lists[1][i].values.count);
      f->inherited[i].head = lists[1][i].head;
      f->remaining[i].values.Assign(lists[2][i].values.data, lists[2][i].values.count);
      f->remaining[i].head = lists[2][i].head;
    }
    f->x = x;
    f->y = y;
    f->rotation = rotation;
  }
};

// The point at a distance along polylines, the unit tangent there and its
// direction in degrees; past the end the last segment is extended.
bool PointAlong(const LArray<LSvgPoint>& points, float distance, LSvgPoint* p, float* tx, float* ty) {
  // With too few points, or segments without any length, the outputs stay untouched, and
  // MakeTextOnPath then uses the defaults it put there.
  if (points.count < 2) return false;
  float walked = 0;
  for (uint32_t i = 1; i < points.count; i++) {
    const float dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Skips repeated points, which have no direction and would cause a division by zero; written
    // this way the test catches NaN as well.
    if (!(length > 0)) continue;
    const bool lastSegment = i + 1 == points.count;
    if (walked + length >= distance || lastSegment) {
      // On the last segment this may exceed its length: with two segments of 10 and a distance of
      // 25, along is 15, which is 5 past the end.
      const float along = distance - walked;
      *tx = dx / length;
      *ty = dy / length;
      p->x = points[i - 1].x + *tx * along;
      p->y = points[i - 1].y + *ty * along;
      return true;
    }
    walked += length;
  }
  return false;
}

}  // namespace

// Grows the box by one piece. Non-finite values are ignored, and the first piece sets the edges
// directly, since there is nothing yet to compare with.
void LSvgTextBox::Add(float x, float top, float width, float height) {
  if (!std::isfinite(x) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height)) return;
  const float right = x + width, bottom = top + height;
  if (!any) {
    left = x;
    this->top = top;
    this->right = right;
    this->bottom = bottom;
    any = true;
    return;
  }
  left = std::fmin(left, x);
  this->top = std::fmin(this->top, top);
  this->right = std::fmax(this->right, right);
  this->bottom = std::fmax(this->bottom, bottom);
}

void LSvgTextBox::SetFrameBox(LSvgStyle* frame) const {
  // Without any piece the frame keeps the box it had.
  if (!any) return;
  frame->box[0] = left;
  frame->box[1] = top;
  frame->box[2] = right - left;
  frame->box[3] = bottom - top;
}

void LSvgParser::MakeFont(LSvgFontSpec* font, bool boldFrom700) const {
  const LSvgStyle& f = *top;
  memcpy(font->face, f.fontFace, sizeof(font->face));
  font->size = f.fontSize;
  font->unit = 4;
  font->style = 0;
  // The two callers' limits differ: a weight of 600 is bold for a laid-out run but not for a
  // collected outline or text on a path.
  if (boldFrom700 ? f.fontWeight >= 700 : f.fontWeight > 500) font->style |= L_SVG_FONT_BOLD;
  if (f.italic) font->style |= L_SVG_FONT_ITALIC;
  if (f.underline) font->style |= L_SVG_FONT_UNDERLINE;
  if (f.lineThrough) font->style |= L_SVG_FONT_STRIKEOUT;
  font->extra = 1;
}

void LSvgParser::ReadText(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (top->mode == L_SVG_MODE_DEFS) return;
  ResolvePercentages();
  currentText.Assign(ElementText(node, true));
  if (currentText.IsEmpty()) {
    FinishPaints();
    return;
  }
  MakeTextRun(true);
  if (top->mode == L_SVG_MODE_DRAW) currentText.Assign(L"");
}

// Does the work of ReadText for a span, but reads no CDATA child and follows the path when the
// frame is inside a text path.
void LSvgParser::ReadTextSpan(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (top->mode == L_SVG_MODE_DEFS) return;
  ResolvePercentages();
  currentText.Assign(ElementText(node, false));
  if (currentText.IsEmpty()) {
    FinishPaints();
    return;
  }
  if (top->inTextPath)
    MakeTextOnPath();
  else
    MakeTextRun(true);
  if (top->mode == L_SVG_MODE_DRAW) currentText.Assign(L"");
}

// Draws another element's text in place. The target's attributes are applied on top of this
// element's own, so they win where both set a value.
int LSvgParser::ReadTref(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (top->mode == L_SVG_MODE_DEFS) return 0;
  const LXmlNode* target = FindId(top->referenceId.Text());
  if (!target) return 0;
  ResolvePercentages();
  // Saved because applying the target's attributes can replace the id.
  LString ownId(top->id);
  ApplyAttributes(*target, false);
  top->id.AssignString(ownId);  // the text is laid out here, under this element's id
  currentText.Assign(ElementText(*target, true));
  if (currentText.IsEmpty()) return 0;
  MakeTextRun(false);
  if (top->mode == L_SVG_MODE_DRAW) currentText.Assign(L"");
  return 0;
}

// First collects the referenced path as an outline, then sets this element's text along it. The
// path is read on the same frame, so mode and id are saved and put back around it.
int LSvgParser::ReadTextPath(const LXmlNode& node) {
  ApplyAttributes(node, false);
  if (top->mode == L_SVG_MODE_DEFS) return 0;
  const LXmlNode* target = FindId(top->referenceId.Text());
  if (!target) return 0;
  ResolvePercentages();
  // A copy is needed because ReadPath applies the target's attributes to this frame and may change
  // referenceId.
  LString referenced(top->referenceId);
  // Paired with LeaveReference below; a refused entry returns before anything has to be undone.
  if (!EnterReference(referenced.Text())) return 2;
  const uint32_t mode = top->mode;
  LString ownId(top->id);
  // Collect mode makes ReadPath fill the collector instead of adding a record for the path.
  top->mode = L_SVG_MODE_COLLECT;
  collector.Clear();
  ReadPath(*target);
  top->mode = mode;
  top->id.AssignString(ownId);
  LeaveReference();
  currentText.Assign(ElementText(node, false));
  if (currentText.IsEmpty()) return 0;
  MakeTextOnPath();
  if (top->mode == L_SVG_MODE_DRAW) currentText.Assign(L"");
  return 0;
}

// The shift moves the whole run (text anchors), positions from the lists
// included.
LSvgText* LSvgParser::LayOutTextRun(LSvgStyle* frame, float* heightOut, bool makeRecord, float shiftX, float shiftY,
                                    LSvgTextBox* box) {
  // Places currentText piece by piece and moves the frame's pen as it goes. Without makeRecord
  // only the state changes, which serves as the measuring pass. The caller owns the returned
  // record, which is null if none was asked for or memory ran out.
  LSvgStyle& f = *frame;
  const wchar_t* text = currentText.Text();
  const int length = int(wcslen(text));
  const bool ownRotate = !f.own[L_SVG_LIST_ROTATE].IsEmpty();
  float dropped;
  // An own rotate list takes precedence, yet one inherited value is still used up.
  if (ownRotate) f.inherited[L_SVG_LIST_ROTATE].Take(&dropped);
  LSvgText* record = nullptr;
  if (makeRecord) {
    record = new (std::nothrow) LSvgText;
    if (record) MakeFont(&record->font, false);  // styled by the caller, once the box is known
  }
  LSvgFontSpec font;
  MakeFont(&font, false);
  LSvgServices* services = GetSvgServices();
  const float ascent = services ? services->Ascent(font) : 0.8f * font.size;
  *heightOut = 0;
  // Takes the next value from the element's own list, then from the inherited one, and uses the
  // fallback when both are empty.
  auto next = [&](int list, float fallback) {
    float v;
    if (f.own[list].Take(&v) || f.inherited[list].Take(&v)) return v;
    return fallback;
  };
  // With pieces of 259 characters, a run of 600 is cut into 259, 259 and 82.
  for (int start = 0; start < length; start += L_SVG_PIECE_CHARS) {
    const int n = length - start < L_SVG_PIECE_CHARS ? length - start : L_SVG_PIECE_CHARS;
    float w, h;
    Measure(font, text + start, n, &w, &h);
    // The caller has already put the shift into the pen, so the fallback removes it before it is
    // added again, while a list value gets it once. With a shift of -20, a pen at 80 stays at 80
    // and a list value of 50 becomes 30.
    const float x = next(L_SVG_LIST_X, f.x.value - shiftX) + shiftX;
    const float y = next(L_SVG_LIST_Y, f.y.value - shiftY) + shiftY;
    const float dx = next(L_SVG_LIST_DX, 0);
    const float dy = next(L_SVG_LIST_DY, 0);
    float rotation;
    if (!f.own[L_SVG_LIST_ROTATE].Take(&rotation)) {
      // Once the values run out the last rotation carries on: an own list of 10 20 turns the third
      // piece by 20 too.
      if (ownRotate || !f.inherited[L_SVG_LIST_ROTATE].Take(&rotation)) rotation = f.rotation;
    }
    if (record) {
      LSvgTextPiece* piece = new (std::nothrow) LSvgTextPiece;
      if (piece) {
        piece->SetText(text + start, n);
        piece->x = x + dx;
        piece->y = y + dy;
        piece->rotation = rotation;
        record->AppendPiece(piece);
      }
    }
    // y is the baseline, so the top lies one ascent above it: a baseline of 100 and an ascent of 8
    // give 92.
    if (box) box->Add(x + dx, y + dy - ascent, w, h);
    f.x.Set(x + dx + w);
    f.y.Set(y + dy);
    f.rotation = rotation;
    if (h > *heightOut) *heightOut = h;
  }
  for (int i = 0; i < L_SVG_LIST_COUNT; i++) {
    // Unread values are kept for child elements, own ones first, which is the order in which they
    // would have been read here. Inherited rotations are dropped if the element had a list of its
    // own.
    f.remaining[i].AppendRest(f.own[i]);
    if (i != L_SVG_LIST_ROTATE || !ownRotate) f.remaining[i].AppendRest(f.inherited[i]);
  }
  return record;
}

// Lays out currentText as one run. Drawing produces a record; collecting adds glyph outlines to
// the collector and then moves the pen only.
void LSvgParser::MakeTextRun(bool finishPaints) {
  LSvgStyle& f = *top;
  if (f.mode == L_SVG_MODE_DEFS) return;
  {
    LArray<wchar_t> buffer;
    const wchar_t* text = currentText.Text();
    // The extra element holds the terminator, because the spaces are normalised in place in this
    // copy.
    if (!buffer.Assign(text, uint32_t(wcslen(text)) + 1)) return;
    NormaliseSvgTextSpaces(buffer.data);
    currentText.Assign(buffer.data);
  }
  if (currentText.IsEmpty() || f.mode == L_SVG_MODE_COLLECT) {
    // Nothing here makes a record: the paints do not need the text's box.
    if (finishPaints) FinishPaints();
    if (currentText.IsEmpty()) return;
  }
  const float x0 = f.x.value, y0 = f.y.value;
  float height = 0;
  if (f.mode == L_SVG_MODE_COLLECT) {
    LSvgFontSpec font;
    MakeFont(&font, true);
    if (LSvgServices* services = GetSvgServices())
      services->AddTextOutline(font, currentText.Text(), int(wcslen(currentText.Text())), x0, y0, &collector);
    LayOutTextRun(&f, &height, false);
    return;
  }
  LSvgText* record = nullptr;
  LSvgTextBox box;
  if (f.textAnchor == 0) {
    record = LayOutTextRun(&f, &height, true, 0, 0, &box);
  } else {
    // Anchored text needs its length before it can be placed, so it is laid out twice: once to
    // measure, then for real from the restored state.
    TextState before;
    before.Save(f);
    LayOutTextRun(&f, &height, false);
    const float x1 = f.x.value, y1 = f.y.value;
    const float c = f.textAnchor == 1 ? 2.0f : 1.0f;
    before.Restore(&f);
    // For a run from x 100 to 140, anchor 1 halves the length and shifts by -20; the other nonzero
    // anchors shift by the full -40.
    const float shiftX = -(x1 - x0) / c, shiftY = -(y1 - y0) / c;
    f.x.Set(x0 + shiftX);
    f.y.Set(y0 + shiftY);
    record = LayOutTextRun(&f, &height, true, shiftX, shiftY, &box);
  }
  // The paints take the run's own box (gradients in bounding-box units).
  if (finishPaints) {
    box.SetFrameBox(&f);
    FinishPaints();
  }
  if (record) {
    ApplyStyleToElement(record, true);
    AppendRecord(record);
  }
  const float x1 = f.x.value, y1 = f.y.value;
  GrowBounds(x0, y0);
  GrowBounds(x1, y0);
  GrowBounds(x1, y1 + height / 2);
  GrowBounds(x0, y1 + height / 2);
}

// Sets each character as its own piece, rotated to the path's direction. The path comes from the
// collector, where ReadTextPath left it.
void LSvgParser::MakeTextOnPath() {
  LSvgStyle& f = *top;
  {
    LArray<wchar_t> buffer;
    const wchar_t* text = currentText.Text();
    if (!buffer.Assign(text, uint32_t(wcslen(text)) + 1)) return;
    NormaliseSvgTextSpaces(buffer.data);
    currentText.Assign(buffer.data);
  }
  if (f.mode != L_SVG_MODE_DRAW || currentText.IsEmpty()) {
    FinishPaints();
    return;
  }
  LSvgText* record = new (std::nothrow) LSvgText;
  if (!record) return;
  MakeFont(&record->font, true);
  // A refused record is already deleted, so this just returns. Otherwise the pieces are added
  // while the document holds the record.
  if (!AppendRecord(record)) return;  // styled below, once the box is known
  LSvgServices* services = GetSvgServices();
  const float ascent = services ? services->Ascent(record->font) : 0.8f * record->font.size;
  LSvgTextBox box;
  LArray<LSvgPoint> points;
  LArray<uint32_t> starts;
  collector.Flatten(0.25f, &points, &starts);
  const wchar_t* text = currentText.Text();
  const int length = int(wcslen(text));
  for (int i = 0; i < length; i++) {
    float w, h;
    Measure(record->font, text + i, 1, &w, &h);
    float v, dx = 0, dy = 0;
    const bool hasDx = f.own[L_SVG_LIST_DX].Take(&v) || f.inherited[L_SVG_LIST_DX].Take(&v);
    // Shifts add up along the path: list values of 2 and then 3 move the first character by 2 and
    // the second by 5.
    dx = (hasDx ? v : 0) + f.pathDx;
    const bool hasDy = f.own[L_SVG_LIST_DY].Take(&v) || f.inherited[L_SVG_LIST_DY].Take(&v);
    dy = (hasDy ? v : 0) + f.pathDy;
    LSvgPoint p{f.x.value, f.y.value};
    float tx = 1, ty = 0;
    // The path is sampled under the middle of the character: at distance 10 and width 6 it is
    // looked up at 13, and the piece then starts half a width back. If there is no usable path,
    // the pen position and a horizontal direction remain.
    PointAlong(points, f.pathDistance + w / 2, &p, &tx, &ty);
    const float nx = ty, ny = -tx;
    LSvgTextPiece* piece = new (std::nothrow) LSvgTextPiece;
    if (!piece) break;
    piece->SetText(text + i, 1);
    piece->x = p.x - w / 2 * tx;
    piece->y = p.y - w / 2 * ty;
    if (dx != 0) {
      piece->x += dx * tx;
      piece->y += dx * ty;
    }
    if (dy != 0) {
      // The normal is the tangent turned by 90 degrees. On a horizontal path it is 0, -1, so
      // subtracting dy times the normal moves a dy of 5 down by 5.
      piece->x -= dy * nx;
      piece->y -= dy * ny;
    }
    // Converts radians to degrees; a tangent of 0, 1 gives 90.
    piece->rotation = float(std::atan2(ty, tx) * 57.29577951308232);
    box.Add(piece->x, piece->y - ascent, w, h);
    record->AppendPiece(piece);
    f.x.Set(p.x + dx);
    f.y.Set(p.y + dy);
    // Stored as running totals, which the next character starts from and which Pop hands to a
    // parent inside the same text path.
    f.pathDx = dx;
    f.pathDy = dy;
    // Only the width advances the distance; the dx shifts are carried separately in pathDx.
    f.pathDistance += w;
  }
  // Only the dx and dy lists are consumed along a path, so only their leftovers are passed on.
  f.remaining[L_SVG_LIST_DX].AppendRest(f.own[L_SVG_LIST_DX]);
  f.remaining[L_SVG_LIST_DX].AppendRest(f.inherited[L_SVG_LIST_DX]);
  f.remaining[L_SVG_LIST_DY].AppendRest(f.own[L_SVG_LIST_DY]);
  f.remaining[L_SVG_LIST_DY].AppendRest(f.inherited[L_SVG_LIST_DY]);
  // The order matters: the box feeds the paints, and the finished paints are then copied into the
  // record.
  box.SetFrameBox(&f);
  FinishPaints();
  ApplyStyleToElement(record, true);
}

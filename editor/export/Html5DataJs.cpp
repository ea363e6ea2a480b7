/*
 * Turns a list of compositions into JavaScript source that assigns one object literal to
 * `project`, and saves it as data.js in the output folder. The text is built in memory by one
 * writer that goes from compositions to objects to their transform, shape or text, effects and
 * masks, appending to a single string. Key times are held relative to their object, so a base
 * worked out per object is passed down and added as each keyed track is printed. Missing
 * properties make the lower methods return false, which ends the build as a failure; cancelling
 * ends it early with a code of its own. Output is strictly sequential, so the order of calls is
 * the order of members in the literal.
 */
#include "Html5DataJs.h"

#include <windows.h>

#include <cmath>

#include "effects/ANEffectCatalogue.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LRichText.h"
#include "gen/LString.h"
#include "gen/LTextFormat.h"
#include "model/ANObjectText.h"
#include "model/ANProject.h"

namespace {

// Result codes shared by the writer and both public functions. Any code but kDone means the text
// stops partway and the literal is not closed.
constexpr int kDone = 0;
constexpr int kCancelled = 1;
constexpr int kFailed = 2;

// Text runs are gathered in a buffer of this many units after tab expansion.
constexpr int kRunUnits = 260;
// A tab fills up to the next multiple of this many columns: at column 0 it gives 7 blanks, at
// column 5 it gives 2.
constexpr int kTabWidth = 7;

// GDI font style bits of the base font.
constexpr int32_t kStyleBold = 1;
constexpr int32_t kStyleItalic = 2;

void Line(LStringA* out, const char* text) { out->AppendFormat("%s\r\n", text); }

// Maps a channel in 0..1 to 0..255, rounding to nearest and clamping what lies outside: 0.5 gives
// floor(128.0) = 128, 1.2 gives 255, -0.1 gives 0.
uint32_t ColorByte(double channel) {
  const double scaled = std::floor(channel * 255 + 0.5);
  return scaled < 0 ? 0 : scaled > 255 ? 255 : static_cast<uint32_t>(scaled);
}

// A track's keys: the static value alone, or every key with its non-zero
// handles, the handles as offsets from their key.
bool IsZeroHandle(double time, double v) { return NearlyEqualDouble(time, 0) && ANValueOps<double>::IsZero(v); }
// Both parts must be zero; a handle that shifts only the time or only the value still counts and
// is written.
bool IsZeroHandle(double time, const ANPoint& v) {
  return NearlyEqualDouble(time, 0) && ANValueOps<ANPoint>::IsZero(v);
}
bool IsZeroHandle(double time, const ANColor& v) {
  return NearlyEqualDouble(time, 0) && ANValueOps<ANColor>::IsZero(v);
}

// The static value goes out at time 0 without the base, as it holds for the whole object. Keyed
// times get the base: with base 100, a key at 20 is written as 120.000000. Handles are offsets
// from their key, so the base must not be added to them. Zero handles are left out, and a reader
// has to take a missing cp1 or cp2 as zero.
template <class V>
void AppendKeyList(LStringA* out, const ANKeyTrack<V>& track, double base) {
  out->AppendFormat("[ ");
  if (!track.HasKeys()) {
    out->AppendFormat("{ time:0, value: [ ");
    WriteJsValues(out, track.value);
    out->AppendFormat("] } ]");
    return;
  }
  for (const ANKey<V>* k = track.keys; k; k = k->next) {
    out->AppendFormat("{ time:%lf, value:[ ", k->time + base);
    WriteJsValues(out, k->value);
    out->AppendFormat("], ");
    if (!IsZeroHandle(k->prevHandleTime, k->prevHandleValue)) {
      out->AppendFormat("cp1: { time: %lf, value: [ ", k->prevHandleTime);
      WriteJsValues(out, k->prevHandleValue);
      out->AppendFormat("] }, ");
    }
    if (!IsZeroHandle(k->nextHandleTime, k->nextHandleValue)) {
      out->AppendFormat("cp2: { time: %lf, value: [ ", k->nextHandleTime);
      WriteJsValues(out, k->nextHandleValue);
      out->AppendFormat("] } ");
    }
    out->AppendFormat("}, ");
  }
  out->AppendFormat(" ]");
}

// The key-list writer of each value kind.
void AppendKeys(LStringA* out, const ANKeyTrack<double>& track, double base) { WriteNumberKeysJs(out, track, base); }
// Overloads on the track's value type let TrackLine stay a single template for numbers, points and
// colours.
void AppendKeys(LStringA* out, const ANKeyTrack<ANPoint>& track, double base) { WritePointKeysJs(out, track, base); }
void AppendKeys(LStringA* out, const ANKeyTrack<ANColor>& track, double base) { WriteColorKeysJs(out, track, base); }

// A member line: indent + name + key list + ",".
template <class V>
void TrackLine(LStringA* out, const char* head, const ANKeyTrack<V>& track, double base, const char* tail = ",") {
  // The head goes through %s, so a percent sign in it would not be read as a format.
  out->AppendFormat("%s", head);
  AppendKeys(out, track, base);
  // Callers pass an empty tail for the last member of a list, or one that also closes a brace.
  out->AppendFormat("%s\r\n", tail);
}

// Writes only the members; the caller supplies the braces around them, which lets a composition
// background and a gradient key share this code. Points and stop positions keep two decimals, so
// 0.333 becomes 0.33, and alpha is fixed at 255.
void AppendGradient(LStringA* out, const ANGradient& g) {
  out->AppendFormat("type: %i, ", g.type);
  out->AppendFormat("from: [ %.2f, %.2f ], ", static_cast<double>(g.fromX), static_cast<double>(g.fromY));
  out->AppendFormat("to: [ %.2f, %.2f ], ", static_cast<double>(g.toX), static_cast<double>(g.toY));
  out->AppendFormat("stops : [");
  for (const ANGradientColorStop* s = g.stops; s; s = s->next)
    out->AppendFormat(" { position: %.2f, color: 'rgba(%d, %d, %d, 255)' },", static_cast<double>(s->position),
                      ColorByte(s->color.red), ColorByte(s->color.green), ColorByte(s->color.blue));
  out->AppendFormat(" ],");
}

// Differs from AppendKeyList in that times are cut to whole numbers (12.7 becomes 12) and handles
// are not written. It also writes its own member name and closing comma, so it is not used through
// TrackLine.
void AppendGradientKeys(LStringA* out, const ANKeyTrack<ANGradient>& track, double base) {
  out->AppendFormat("            gradient: [");
  if (!track.HasKeys()) {
    out->AppendFormat("{ time: 0, value: {");
    AppendGradient(out, track.value);
    out->AppendFormat(" },},");
  }
  for (const ANKey<ANGradient>* k = track.keys; k; k = k->next) {
    out->AppendFormat("{ time: %d, value: {", static_cast<int>(k->time + base));
    AppendGradient(out, k->value);
    out->AppendFormat(" },},");
  }
  out->AppendFormat("],\r\n");
}

// A vertex that does not move still takes the keyed form, with one key at time 0 for each of its
// three points, so readers meet the same structure in both cases.
void AppendVertexLine(LStringA* out, const ANVertex& v) {
  out->AppendFormat(
      "               { cp: [ { time: 0, value: [ %lf, %lf ] } ], v: [ { time: 0, value: [ %lf, %lf ] } ], "
      "cn: [ { time: 0, value: [ %lf, %lf ] } ] },\r\n",
      v.cp.x, v.cp.y, v.v.x, v.v.y, v.cn.x, v.cn.y);
}

// The track stores a whole vertex array per key, while the output wants a list of vertices that
// each have their own keys, so the keyed branch turns the data around. Two keys of four vertices
// become four entries, each with cp, v and cn tracks of two keys. Returns false when a temporary
// key cannot be added.
bool AppendVertexList(LStringA* out, const ANPropertyShapePath& path, double base) {
  Line(out, "            vertexList: [");
  const ANKeyTrack<ANVertexArray>& track = path.track;
  if (!track.HasKeys()) {
    const ANVertexArray& a = track.value;
    for (int i = 0; i < a.Count(); ++i) AppendVertexLine(out, a[i]);
  } else {
    // The first key fixes the number of vertices for the whole path; extra vertices in later keys
    // are not written.
    const int count = track.keys->value.Count();
    for (int i = 0; i < count; ++i) {
      ANKeyTrack<ANPoint> cp, v, cn;
      for (const ANKey<ANVertexArray>* k = track.keys; k; k = k->next) {
        const ANVertexArray a = path.ValueAt(k->time);
        ANVertex vertex;
        // A key with fewer vertices than the first leaves this one at the ANVertex defaults, which
        // keeps every vertex's track at the same number of keys.
        if (i < a.Count()) vertex = a[i];
        // Times stay relative to the object here, because TrackLine adds the base below; adding it
        // here too would shift the keys twice.
        if (!cp.AddKey(k->time, vertex.cp) || !v.AddKey(k->time, vertex.v) || !cn.AddKey(k->time, vertex.cn))
          return false;
      }
      TrackLine(out, "               { cp: ", cp, base);
      TrackLine(out, "                  v: ", v, base);
      // The tail closes the brace opened before cp, with a comma for all but the last vertex.
      TrackLine(out, "                 cn: ", cn, base, i + 1 < count ? " }," : " }");
    }
  }
  Line(out, "            ]");
  return true;
}

// The running format of a text run.
struct Html5DataJsRunFormat {
  // Index into the font table of the rich text, as GetFontName takes it.
  int font = 0;
  int size = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// Compares without regard to case. A face that is not in the table gives 0, the same result as a
// match on the first entry.
int FindFontIndex(const LRichText& text, const wchar_t* face) {
  for (int i = 0; i < text.GetFontCount(); ++i) {
    const wchar_t* name = text.GetFontName(i);
    if (name && lstrcmpiW(name, face) == 0) return i;
  }
  return 0;
}

// Cuts one rich text into runs of equal format and appends each as a `{ subtext: ... }` object.
// Write feeds units to Put, which buffers them, and Flush emits the buffer with whatever changed
// since the run before. The text and the object are held by reference and must outlive the writer.
class Html5DataJsRunWriter {
 public:
  Html5DataJsRunWriter(LStringA* out, const LRichText& text, const ANObjectText& object)
      : out_(out),
        text_(text),
        object_(object) {
    format_.font = FindFontIndex(text, object.font.face);
    // The same formula sets the size in CreateMeasureFont and in WriteText's font member, and the
    // three must stay equal. A size of 24 gives floor(23.78) = 23 pixels.
    format_.size = static_cast<int>(std::floor(object.font.size * 0.97 + 0.5));
    format_.bold = (object.font.style & kStyleBold) != 0;
    format_.italic = (object.font.style & kStyleItalic) != 0;
    format_.underline = (object.font.style & AN_TEXT_STYLE_UNDERLINE) != 0;
    // Starting out equal to the base format means a first run in that format carries no font,
    // since WriteText writes the base font once for the whole object.
    written_ = format_;
  }

  void Write() {
    LRichTextIterator it;
    it.Begin(text_);
    while (it.Load()) {
      bool changed = false;
      while (const LRichTextChange* c = it.NextChange()) {
        // Text gathered so far belongs to the old format, so it has to go out before the first
        // change at this position is applied. Further changes at the same position find the buffer
        // already empty.
        if (!changed) Flush();
        changed = true;
        Apply(*c);
      }
      if (changed) format_.size = static_cast<int>(format_.size * 0.485);
      Put(it.unit[0]);
      it.Advance();
    }
    // The last run has no format change after it to push it out.
    Flush();
  }

 private:
  void Apply(const LRichTextChange& c) {
    switch (c.kind) {
      case LRT_FONT: format_.font = c.value; break;
      case LRT_SIZE: format_.size = c.value; break;
      case LRT_BOLD: format_.bold = c.value != 0; break;
      case LRT_ITALIC: format_.italic = c.value != 0; break;
      case LRT_UNDERLINE: format_.underline = c.value != 0; break;
      default: break;
    }
  }

  void Put(wchar_t unit) {
    // Tabs become blanks here, counted from the start of the current run, because column_ goes
    // back to 0 on each flush.
    if (unit == L'\t') {
      do {
        if (count_ == kRunUnits - 1) Flush();
        run_[count_++] = L' ';
      } while (column_++, column_ % kTabWidth != 0);
      return;
    }
    // One slot stays free for the terminating zero, so a run holds at most 259 units; 300 units of
    // one format come out as runs of 259 and 41.
    if (count_ == kRunUnits - 1) Flush();
    run_[count_++] = unit;
    ++column_;
  }

  // An empty buffer writes nothing, so a format change at the very start of the text does not
  // produce an empty run.
  void Flush() {
    if (count_ == 0) {
      column_ = 0;
      return;
    }
    run_[count_] = 0;
    out_->AppendFormat("{ subtext: '");
    LTextSinkA sink{out_};
    AppendUrlEncodedA(&sink, run_);
    sink.Close();
    out_->AppendFormat("'");
    // The comparison is with the previous run, not with the base format. Of two bold runs in a row
    // only the first names its font, and going back to the base format writes the font again.
    if (format_.font != written_.font || format_.size != written_.size || format_.bold != written_.bold ||
        format_.italic != written_.italic) {
      out_->AppendFormat(", font: '%s%s%dpx ", format_.italic ? "italic " : "", format_.bold ? "bold " : "",
                         format_.size);
      const wchar_t* face = text_.GetFontName(format_.font);
      // When the font table has no name for this index, the object's own face stands in.
      AppendJsStringEscaped(out_, face ? face : object_.font.face);
      out_->AppendFormat("'");
    }
    if (format_.underline != written_.underline) out_->AppendFormat(", underline: %f", format_.underline ? 1.0 : 0.0);
    out_->AppendFormat(" }, ");
    written_ = format_;
    count_ = 0;
    column_ = 0;
  }

  LStringA* out_;
  const LRichText& text_;
  const ANObjectText& object_;
  Html5DataJsRunFormat format_;
  Html5DataJsRunFormat written_;
  wchar_t run_[kRunUnits];
  int count_ = 0;
  int column_ = 0;
};

// Each text key gets a new run writer, so formats do not carry over from one key to the next and
// each key starts from the base format.
void AppendTextValue(LStringA* out, const LRichText& text, const ANObjectText& object, int time) {
  out->AppendFormat("{ time: %d, text: [ ", time);
  Html5DataJsRunWriter(out, text, object).Write();
  out->AppendFormat(" ] }, ");
}

// The font of a GDI measurement: the object's face at its pixel size.
HFONT CreateMeasureFont(const ANObjectText& object) {
  const int size = static_cast<int>(std::floor(object.font.size * 0.97 + 0.5));
  // A negative height asks GDI for the character height rather than the cell height. It is kept at
  // 1 or more because 0 would make GDI choose a default size.
  return CreateFontW(-(size > 0 ? size : 1), 0, 0, 0, (object.font.style & kStyleBold) ? FW_BOLD : FW_NORMAL,
                     (object.font.style & kStyleItalic) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, object.font.face);
}

// The pixel height of the plain text at time 0 laid out as one line, and
// the underline offset (half the descent when underlined).
void MeasureText(ANObjectText& object, int* lineHeight, double* underline) {
  *lineHeight = 0;
  *underline = 0;
  // A memory device context allows measuring without a window. If it cannot be made, both results
  // stay 0.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  HFONT font = CreateMeasureFont(object);
  // Without a font the context keeps its default one and the text is measured with that.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  const ANPropertyText* property = object.GetText();
  LRichText rich;
  if (property) rich.Assign(property->ValueAt(0));
  // Works on a copy, as the line breaks are overwritten in place below.
  LString copy(rich.GetText() ? rich.GetText() : L"");
  // One line: line breaks count as blanks.
  wchar_t* units = const_cast<wchar_t*>(copy.Text());
  int length = 0;
  for (; units && units[length]; ++length)
    if (units[length] == L'\r' || units[length] == L'\n') units[length] = L' ';
  SIZE extent = {};
  // Empty text is measured as a single blank, so it still yields the height of a line.
  if (GetTextExtentPoint32W(dc, length ? units : L" ", length ? length : 1, &extent)) *lineHeight = extent.cy;
  TEXTMETRICW metrics = {};
  // With a descent of 5 the offset is 2.5; text that is not underlined keeps 0.
  if ((object.font.style & AN_TEXT_STYLE_UNDERLINE) && GetTextMetricsW(dc, &metrics))
    *underline = metrics.tmDescent / 2.0;
  // GDI needs the font taken out of the context before it is deleted, so the old object goes back
  // in first.
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  DeleteDC(dc);
}

const char* AlignmentName(int32_t alignment) {
  switch (alignment) {
    case 0: return "left";
    case 1: return "center";
    case 2: return "right";
    default: return "";
  }
}

// Effects with any other id are left out of the output and reported by WriteEffects.
bool IsSupportedEffect(int32_t id) { return id == 1 || id == 2 || id == 3 || id == 6; }

// Matches by address, not by id, and gives -1 when the composition is not in the list.
int FindInputCompositionIndex(const Html5DataJsInput& input, const ANComposition* composition) {
  for (int i = 0; i < input.compositionCount; ++i)
    if (input.compositions[i] == composition) return i;
  return -1;
}

// Walks the input once and appends as it goes; nothing already written is taken back on failure or
// cancelling. It keeps a reference to the input and a pointer to the output, so both must outlive
// it. Write and WriteComposition return result codes, while the methods below them return false
// for a missing property.
class Html5DataJsWriter {
 public:
  Html5DataJsWriter(const Html5DataJsInput& input, LStringA* out) : in_(input), out_(out) {}

  int Write(LCancelCheck& cancel) {
    Line(out_, "var project = {");
    Line(out_, "   compositions : [");
    for (int i = 0; i < in_.compositionCount; ++i) {
      if (cancel.IsCancelled()) return kCancelled;
      ANComposition* c = in_.compositions[i];
      if (!c) continue;
      const int result = WriteComposition(cancel, *c);
      if (result != kDone) return result;
    }
    Line(out_, "   ],");
    // This is a function because an object literal cannot refer to its own members while it is
    // being built; `this.compositions` is looked up only when it is called.
    out_->AppendFormat("   active: function() { return this.compositions[%d]; },\r\n",
                       FindInputCompositionIndex(in_, in_.active));
    out_->AppendFormat("   width: %d,\r\n", in_.canvasWidth);
    out_->AppendFormat("   height: %d,\r\n", in_.canvasHeight);
    out_->AppendFormat("   loops: %d\r\n", in_.loops);
    Line(out_, "}");
    return kDone;
  }

 private:
  int WriteComposition(LCancelCheck& cancel, ANComposition& c) {
    Line(out_, "   {");
    out_->AppendFormat("      id: '%d',\r\n", static_cast<int>(c.itemId));
    out_->AppendFormat("      aspect: %lf,\r\n", c.Aspect());
    if (c.backgroundKind == 0) {
      out_->AppendFormat("      color: 'rgba(%d, %d, %d, 255)',\r\n", ColorByte(c.backgroundColor.red),
                         ColorByte(c.backgroundColor.green), ColorByte(c.backgroundColor.blue));
    } else if (c.backgroundKind == 1) {
      out_->AppendFormat("      gradient: { ");
      AppendGradient(out_, c.backgroundGradient);
      out_->AppendFormat("      },\r\n");
    }
    out_->AppendFormat("      duration: %d,\r\n", c.duration);
    Line(out_, "      objects : [");
    // Kind 2 becomes an object entry ahead of the real ones, spanning the full duration at opacity
    // 1 with an identity matrix. No color or gradient member is written for it.
    if (c.backgroundKind == 2) {
      Line(out_, "      {");
      Line(out_, "         id: \"0\",");
      Line(out_, "         type: 1001,");
      Line(out_, "         start: 0,");
      out_->AppendFormat("         stop: %d,\r\n", c.duration);
      Line(out_, "         opacity: [ { time:0, value: [ 1.000000] } ],");
      Line(out_, "         sourceMatrix: [1.0, 0.0, 0.0, 1.0, 0.0, 0.0],");
      Line(out_, "      },");
    }
    for (ANObject* o = c.FirstObject(); o; o = o->NextObject()) {
      if (cancel.IsCancelled()) return kCancelled;
      // False means a property was missing, which fails the whole build rather than dropping the
      // one object.
      if (!WriteObject(c, *o)) return kFailed;
    }
    Line(out_, "      ]");
    Line(out_, "   },");
    return kDone;
  }

  // The amount added to every keyed time of the object. With start 40 and a table offset of 5 the
  // base is 45, so a key at 10 is written as 55. Without tables the offset is 0.
  double KeyBase(const ANObject& o) const {
    return o.start + (in_.tables ? in_.tables->GetKeyTimeOffset(o.objectId) : 0);
  }

  void Report(const ANObject& o, const wchar_t* details) {
    if (in_.tables) in_.tables->AddReportEntry(o.name, o.type, L"Modified", details);
  }

  bool WriteObject(ANComposition& c, ANObject& o) {
    Line(out_, "      {");
    out_->AppendFormat("         id: \"%d\",\r\n", static_cast<int>(o.objectId));
    out_->AppendFormat("         type: %d,\r\n", o.type);
    out_->AppendFormat("         start: %d,\r\n", o.start);
    out_->AppendFormat("         stop: %d,\r\n", o.start + o.duration);
    // Sounds end after the four common members. This has to come before the transform lookup,
    // where an object without a transform fails the build.
    if (o.type == AN_TYPE_OBJECT_SOUND) {
      Line(out_, "      },");
      return true;
    }
    const double base = KeyBase(o);
    ANTransform* t = o.GetTransform();
    if (!t) return false;
    ANPropertyNumber* opacity = t->GetOpacity();
    ANPropertyPoint* anchor = t->GetAnchor();
    ANPropertyPoint* position = t->GetPosition();
    ANPropertyPoint* scale = t->GetScale();
    ANPropertyNumber* rotation = t->GetRotation();
    if (!opacity || !anchor || !position || !scale || !rotation) return false;
    TrackLine(out_, "         opacity: ", opacity->track, base);
    const uint16_t flags = in_.tables ? in_.tables->GetObjectFlags(o.objectId) : 0;
    // The low byte wins: with flags 0x0101 only isAlphaStacked is written.
    if (flags & 0xff)
      Line(out_, "         isAlphaStacked: true,");
    else if (flags & 0xff00)
      Line(out_, "         isFullscreen: true,");
    Line(out_, "         transform: {");
    if (t->parent) {
      // The model links a transform to its parent transform, but the output names the parent by
      // object id, so the composition is searched for the owner. If none is found, the member is
      // left out.
      for (ANObject* p = c.FirstObject(); p; p = p->NextObject())
        if (p != &o && FindTransform(p) == t->parent) {
          out_->AppendFormat("            parent: \"%d\",\r\n", static_cast<int>(p->objectId));
          break;
        }
    }
    TrackLine(out_, "            anchor: ", anchor->track, base);
    TrackLine(out_, "            position: ", position->track, base);
    TrackLine(out_, "            scale: ", scale->track, base);
    TrackLine(out_, "            rotation: ", rotation->track, base);
    Line(out_, "         },");

    switch (o.type) {
      case AN_TYPE_OBJECT_COMPOSITION: {
        ANComposition* nested = static_cast<ANObjectComposition&>(o).composition;
        if (nested) {
          out_->AppendFormat("         composition: %d,\r\n", FindInputCompositionIndex(in_, nested));
          out_->AppendFormat("         inpoint: %d,\r\n", o.inPoint);
        }
        break;
      }
      case AN_TYPE_OBJECT_IMAGE:
      case AN_TYPE_OBJECT_VIDEO: {
        ANMatrix m;
        // Only the 2D part of the 4x4 matrix is written: the four linear terms, then the
        // translation from indexes 12 and 13. If there is no stored matrix, the member is omitted.
        if (in_.tables && in_.tables->GetSourceMatrix(o.objectId, &m))
          out_->AppendFormat("         sourceMatrix: [%lf,%lf,%lf,%lf,%lf,%lf],\r\n", m.m[0], m.m[1], m.m[4], m.m[5],
                             m.m[12], m.m[13]);
        break;
      }
      case AN_TYPE_OBJECT_SHAPE:
        // An empty shape keeps its transform, which other objects may name as parent, but gets no
        // shape, effect or mask members.
        if (static_cast<ANObjectShape&>(o).IsEmptyShape()) {
          Line(out_, "      },");
          return true;
        }
        if (!WriteShape(static_cast<ANObjectShape&>(o), base)) return false;
        break;
      case AN_TYPE_OBJECT_TEXT:
        if (!WriteText(static_cast<ANObjectText&>(o), base)) return false;
        break;
      default: break;
    }
    WriteEffects(o, base);
    if (!WriteMasks(o, base)) return false;
    Line(out_, "      },");
    return true;
  }

  // No fill is a success that writes nothing, and any kind other than none or solid is taken as a
  // gradient. The kind is a parameter because WriteText maps its own before calling.
  bool WriteFill(ANObject& o, int32_t fillKind, double base) {
    if (fillKind == AN_SHAPE_FILL_NONE) return true;
    if (fillKind == AN_SHAPE_FILL_SOLID) {
      ANPropertyColor* color = o.GetFillColor();
      if (!color) return false;
      TrackLine(out_, "            color: ", color->track, base);
      return true;
    }
    ANPropertyGradient* gradient = o.GetFillGradient();
    if (!gradient) return false;
    AppendGradientKeys(out_, gradient->track, base);
    return true;
  }

  // The tail after strokeWidth depends on the caller: a comma in a shape, where the vertex list
  // follows, and nothing in a text, where it is the last member.
  bool WriteStroke(ANObject& o, double base, const char* widthTail) {
    ANPropertyColor* stroke = o.GetStrokeColor();
    ANPropertyNumber* width = o.GetStrokeWidth();
    if (!stroke || !width) return false;
    TrackLine(out_, "            strokeColor: ", stroke->track, base);
    TrackLine(out_, "            strokeWidth: ", width->track, base, widthTail);
    return true;
  }

  bool WriteShape(ANObjectShape& o, double base) {
    ANPropertyShapePath* path = o.GetShapePath();
    if (!path) return false;
    Line(out_, "         shape: {");
    if (!WriteFill(o, o.fillKind, base) || !WriteStroke(o, base, ",")) return false;
    if (path->openFigure) Line(out_, "            openfigure: 1,");
    if (!AppendVertexList(out_, *path, base)) return false;
    Line(out_, "         },");
    return true;
  }

  bool WriteText(ANObjectText& o, double base) {
    ANPropertyText* text = o.GetText();
    if (!text) return false;
    Line(out_, "         text: {");
    out_->AppendFormat("            strings: [");
    if (!text->track.HasKeys()) {
      // A static text stands at time 0 without the base, like other static values; keyed texts get
      // the base and are cut to whole times.
      AppendTextValue(out_, text->track.value, o, 0);
    } else {
      for (const ANKey<LRichText>* k = text->track.keys; k; k = k->next)
        AppendTextValue(out_, k->value, o, static_cast<int>(k->time + base));
    }
    out_->AppendFormat("],\r\n");
    const int size = static_cast<int>(std::floor(o.font.size * 0.97 + 0.5));
    out_->AppendFormat("            font: '%s%s%dpx ", (o.font.style & kStyleItalic) ? "italic " : "",
                       (o.font.style & kStyleBold) ? "bold " : "", size);
    AppendJsStringEscaped(out_, o.font.face);
    out_->AppendFormat("',\r\n");
    int lineHeight = 0;
    double underline = 0;
    // Measures the text at time 0 only, so one line height serves all text keys.
    MeasureText(o, &lineHeight, &underline);
    out_->AppendFormat("            lineHeight: %d,\r\n", lineHeight);
    out_->AppendFormat("            underline: %lf,\r\n", underline);
    out_->AppendFormat("            alignment: '%s',\r\n", AlignmentName(o.paragraph.alignment));
    // Zero means solid and any other value means gradient, so a text always gets a fill member.
    if (!WriteFill(o, o.fillKind ? AN_SHAPE_FILL_GRADIENT : AN_SHAPE_FILL_SOLID, base)) return false;
    if (!WriteStroke(o, base, "")) return false;
    Line(out_, "         },");
    return true;
  }

  void WriteEffects(ANObject& o, double base) {
    ANEffectList* list = o.GetEffects();
    // The member is left out when nothing is enabled. When effects are enabled but none is
    // supported, an empty array is written.
    if (!list || !HasEnabledEffect(list)) return;
    Line(out_, "         effect: [");
    for (ANNode* n = list->children; n; n = n->next) {
      if (n->type != AN_TYPE_PROPERTY_EFFECT) continue;
      ANEffect* e = static_cast<ANEffect*>(n);
      if (!e->enabled) continue;
      if (!IsSupportedEffect(e->effectId)) {
        wchar_t details[520];
        FormatTextW(details, 520, L"%s effect is not supported by HTML5 and was discarded.",
                    GetEffectName(e->effectId));
        Report(o, details);
        continue;
      }
      Line(out_, "         {");
      out_->AppendFormat("            type: %d,\r\n", e->effectId);
      Line(out_, "            parameters: [");
      // One line per number track; a colour gives its three channels.
      ANKeyTrack<double> tracks[64];
      int count = 0;
      // Room for three tracks is required before each child, as a colour takes three at once. The
      // loop therefore stops once more than 61 are in use. The lines carry no names, so a
      // parameter is known only by its position.
      for (ANNode* p = e->children; p && count + 3 <= 64; p = p->next) {
        if (p->type == AN_TYPE_PROPERTY_NUMBER) {
          tracks[count++] = static_cast<ANPropertyNumber*>(p)->track;
        } else if (p->type == AN_TYPE_PROPERTY_COLOR) {
          ANPropertyColor::ToByteTracks(*static_cast<ANPropertyColor*>(p), &tracks[count], &tracks[count + 1],
                                        &tracks[count + 2]);
          count += 3;
        }
      }
      for (int i = 0; i < count; ++i) TrackLine(out_, "               ", tracks[i], base, i + 1 < count ? "," : "");
      Line(out_, "            ]");
      Line(out_, "         },");
    }
    Line(out_, "         ],");
  }

  bool WriteMasks(ANObject& o, double base) {
    ANMaskList* list = o.GetMasks();
    if (!list || !list->HasEnabledMask()) return true;
    Line(out_, "         mask: [");
    ANMask* last = nullptr;
    // A first pass finds the last enabled mask, because disabled ones after it would otherwise
    // hide which entry must go without a comma.
    for (ANMask* m = list->First(); m; m = static_cast<ANMask*>(m->next))
      if (m->type == AN_TYPE_PROPERTY_MASK && m->enabled) last = m;
    for (ANMask* m = list->First(); m; m = static_cast<ANMask*>(m->next)) {
      if (m->type != AN_TYPE_PROPERTY_MASK || !m->enabled) continue;
      ANPropertyNumber* feather = m->GetFeather();
      ANPropertyNumber* opacity = m->GetOpacity();
      ANPropertyNumber* expansion = m->GetExpansion();
      ANPropertyShapePath* path = m->GetPath();
      if (!feather || !opacity || !expansion || !path) return false;
      Line(out_, "         {");
      TrackLine(out_, "            feather: ", feather->track, base);
      TrackLine(out_, "            opacity: ", opacity->track, base);
      TrackLine(out_, "            expansion: ", expansion->track, base);
      if (!AppendVertexList(out_, *path, base)) return false;
      Line(out_, m == last ? "        }" : "         },");
    }
    Line(out_, "         ]");
    return true;
  }

  const Html5DataJsInput& in_;
  LStringA* out_;
};

}  // namespace

// Writes bare values with six decimals, 0.5 as 0.500000; the caller adds the brackets.
void WriteJsValues(LStringA* out, double v) { out->AppendFormat("%lf", v); }
void WriteJsValues(LStringA* out, const ANPoint& p) { out->AppendFormat("%lf, %lf", p.x, p.y); }
// Channels stay in their own scale here, unlike the rgba strings that go through ColorByte.
void WriteJsValues(LStringA* out, const ANColor& c) { out->AppendFormat("%lf, %lf, %lf", c.red, c.green, c.blue); }

// These three give other source files access to AppendKeyList, which is a template local to this
// one.
void WriteNumberKeysJs(LStringA* out, const ANKeyTrack<double>& track, double base) {
  AppendKeyList(out, track, base);
}
void WritePointKeysJs(LStringA* out, const ANKeyTrack<ANPoint>& track, double base) {
  AppendKeyList(out, track, base);
}
void WriteColorKeysJs(LStringA* out, const ANKeyTrack<ANColor>& track, double base) {
  AppendKeyList(out, track, base);
}

void AppendJsStringEscaped(LStringA* out, const wchar_t* text) {
  if (!text) return;
  for (const wchar_t* p = text; *p; ++p) {
    const wchar_t c = *p;
    if (c < 0x20 || c == L'\\' || c == L'\'' || c == L'"' || c == L'<' || c == L'>' || c == L'&' || c == 0x2028 ||
        c == 0x2029) {
      out->AppendFormat("\\u%.4X", static_cast<unsigned>(c));
      continue;
    }
    // A high surrogate followed by a low one is converted as a pair: D83D DE00 becomes the four
    // bytes F0 9F 98 80. The extra step of p skips the low half.
    if (IsSurrogate(c) && c < 0xDC00 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      const wchar_t pair[3] = {c, p[1], 0};
      char bytes[8];
      if (WideToUtf8(pair, bytes, sizeof bytes) > 0) out->AppendFormat("%s", bytes);
      ++p;
      continue;
    }
    // A surrogate without its partner has no UTF-8 form, so it is kept as an escape.
    if (IsSurrogate(c)) {
      out->AppendFormat("\\u%.4X", static_cast<unsigned>(c));
      continue;
    }
    char bytes[260];
    const int n = CharToUtf8(c, bytes);
    out->AppendBytes(bytes, n);
  }
}

// Appends to whatever the string already holds, and leaves partial text there when the result is
// not kDone.
int BuildHtml5DataJs(const Html5DataJsInput& input, LCancelCheck& cancel, LStringA* out) {
  return Html5DataJsWriter(input, out).Write(cancel);
}

int WriteHtml5DataJs(const Html5DataJsInput& input, LCancelCheck& cancel) {
  wchar_t path[MAX_PATH];
  JoinPath(path, input.outputFolder, L"data.js");
  LFile file;
  // Created before the text is built, so a folder that cannot be written to fails before the long
  // work starts.
  if (!file.Create(path)) return kFailed;
  LStringA text;
  const int result = BuildHtml5DataJs(input, cancel, &text);
  // A failed build leaves the new file without content. A cancelled one goes on: the text so far
  // is written and kCancelled is returned, so callers must check the code before using the file.
  if (result == kFailed) return kFailed;
  const uint32_t length = static_cast<uint32_t>(text.length);
  // Empty text skips the write, and a short write counts as a failure.
  if (length && file.Write(text.Text(), length) != length) return kFailed;
  return result;
}

// The page module's bridge to the library: importing a page's content into
// visuals, and writing edits back through a dynamic content reader whose
// injector drops the elements of deleted visuals and writes changed ones.
#include <cctype>
#include <charconv>
#include <algorithm>
#include <tuple>
#include <atomic>
#include <bit>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "PDF/Annot.h"
#include "PDF/Annots/Link.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/LentContent.h"
#include "Filters/Filter.h"
#include "SDF/Indirect.h"
#include "PDF/GState.h"
#include "PDF/Page.h"
#include "PDF/PDFDoc.h"
#include "PDF/TextMetrics.h"
#include "Qestra/xqd/xqtag.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Common/ColorPoint.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtlclipped.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisualtable.h"
#include "Qestra/xqd/xqpathrule.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv::Qestra {
namespace {

// Forms nest a few levels in real files; deeper nesting is a loop or an
// attack on the stack.
constexpr int kMaxFormDepth = 32;

// Keeps for the page, as its content now stands, that it declares no
// language: it has no marked content to declare one.
void KeepNoLanguages(XQPage* page);

thread_local bool tl_share_show_state = true;
thread_local XQKernedJoin tl_kerned_join = XQKernedJoin::kJoin;
// Whether a commit writes a galley's characters that continue the text
// written last straight to the writer (the default) or each as an element
// of its own through the writer's comparison of states. The two give the
// same bytes, which a check compares; QESTRA_COMMIT_RUNS_AS_ELEMENTS=1
// turns the straight writing off for a whole run of the program.
bool RunsDirectByDefault() {
  const char* set = std::getenv("QESTRA_COMMIT_RUNS_AS_ELEMENTS");
  return !(set && set[0] == '1' && set[1] == '\0');
}
thread_local bool tl_runs_direct = RunsDirectByDefault();
thread_local uint64_t tl_direct_chars = 0;

// The content's outermost elements as a commit needs them to leave out the
// brackets its removals empty: each element's kind, and the marks the
// engine writes with a galley's text, by the galley they belong to. Read
// with the page's load, and again with the content each commit writes.
struct ContentShape {
  enum : uint8_t {
    kOther = 0,
    kSave,
    kRestore,
    kTextBegin,
    kTextEnd,
    kNewLine,    // a line move inside a text object (Td, T*)
    kSpanBegin,  // a marked-content sequence's begin (BDC, BMC)
    kSpanEnd,    // and its end (EMC)
    kKind = 7,
    kMatrix = 8,     // a "cm" came right before the element
    kClipText = 16,  // a text object's end whose text clips
    // A restore whose save's text objects all end in the state the save
    // found, but for what written text sets for itself (colours, font,
    // spacings, rendering mode, line width).
    kPlainSave = 32,
    // A sequence's begin that says only what its glyphs stand for (a
    // "Span" of an ActualText alone, as the engine writes around glyphs).
    kActualSpan = 64,
    // A save that finds the state the save closed last found, as far as
    // written text takes it from where it is written, and paints opaquely
    // in it: text written after the one restore is drawn as after the other.
    kSameState = 128,
  };
  std::vector<uint8_t> kinds;  // by element number
  // The elements of kind kOther that show no text, with their types
  // (PDF::Element's), in order: with the kinds, the type of every element
  // a commit notes from here for a save it writes as the file's bytes,
  // with no reading of it.
  std::vector<std::pair<int32_t, Int32>> other_types;
  struct Mark {
    int32_t element;
    int32_t galley;
    // Which mark: the galley's own (its "Galley" mark), the clip over its
    // held text, a decoration's ("YzvTDD", "YzvTDA"), or another of its marks.
    enum : uint8_t { kOther = 0, kGalley, kHeldClip, kDecoration } what = kOther;
    int32_t held = -1;  // of a held clip: the text element after it, the glyph it holds
  };
  std::vector<Mark> marks;
  size_t open_clip = SIZE_MAX;  // the held clip whose glyph is not yet read
  bool whole = true;         // every element was noted, in order
  int32_t max_mcid = -1;     // the highest MCID a sequence of the content opens with
  bool text_clips = false;   // text of the open text object clips
  // A marked-content sequence begins or ends inside the open text object;
  // the ends of the objects that hold one, in order.
  bool text_spans = false;
  std::vector<int32_t> spanned_objects;
  int32_t galley = 0;        // the galley of the marks read last, as the content names it
  // That galley's "Overset" and "Quad" as its mark wrote them: a commit
  // reads its own content again after the save that may have let the
  // galley's record go.
  std::unique_ptr<SDF::Dict> record;
  // What of the state written text takes from where it is written.
  struct Inherited {
    Int32 blend = 0, overprint_mode = 0, intent = 0, cap = 0, join = 0;
    SDF::Obj* soft_mask = nullptr;
    SDF::Obj* functions[4] = {nullptr, nullptr, nullptr, nullptr};
    double fill_opacity = 1, stroke_opacity = 1, flatness = 0, smoothness = 0, miter = 0, phase = 0;
    bool flags[5] = {false, false, false, false, false};
    std::vector<double> dashes;
    Common::Matrix2D soft_mask_matrix;
    Inherited() = default;
    explicit Inherited(const PDF::GState& gs)
        : blend(gs.GetBlendMode()), overprint_mode(gs.GetOverprintMode()), intent(gs.GetRenderingIntent()),
          cap(gs.GetLineCap()), join(gs.GetLineJoin()), soft_mask(gs.GetSoftMask()),
          functions{gs.GetTransferFunct(), gs.GetBlackGenFunct(), gs.GetUCRFunct(), gs.GetHalftone()},
          fill_opacity(gs.GetFillOpacity()), stroke_opacity(gs.GetStrokeOpacity()), flatness(gs.GetFlatness()),
          smoothness(gs.GetSmoothnessTolerance()), miter(gs.GetMiterLimit()), phase(gs.GetPhase()),
          flags{gs.GetAISFlag(), gs.GetFillOverprint(), gs.GetStrokeOverprint(), gs.GetAutoStrokeAdjust(),
                gs.IsTextKnockout()},
          dashes(gs.GetDashes()) {
      if (soft_mask) soft_mask_matrix = gs.GetSoftMaskTransform();
    }
    bool Same(const PDF::GState& gs) const {
      if (blend != gs.GetBlendMode() || overprint_mode != gs.GetOverprintMode() || intent != gs.GetRenderingIntent() ||
          cap != gs.GetLineCap() || join != gs.GetLineJoin() || soft_mask != gs.GetSoftMask() ||
          functions[0] != gs.GetTransferFunct() || functions[1] != gs.GetBlackGenFunct() ||
          functions[2] != gs.GetUCRFunct() || functions[3] != gs.GetHalftone()) {
        return false;
      }
      if (fill_opacity != gs.GetFillOpacity() || stroke_opacity != gs.GetStrokeOpacity() ||
          flatness != gs.GetFlatness() || smoothness != gs.GetSmoothnessTolerance() || miter != gs.GetMiterLimit() ||
          phase != gs.GetPhase()) {
        return false;
      }
      if (flags[0] != gs.GetAISFlag() || flags[1] != gs.GetFillOverprint() || flags[2] != gs.GetStrokeOverprint() ||
          flags[3] != gs.GetAutoStrokeAdjust() || flags[4] != gs.IsTextKnockout()) {
        return false;
      }
      if (soft_mask && !(soft_mask_matrix == gs.GetSoftMaskTransform())) return false;
      return dashes == gs.GetDashes();
    }
    // Nothing painted in this state shows through what it covers.
    bool Opaque() const {
      return fill_opacity == 1 && stroke_opacity == 1 && !soft_mask &&
             (blend == PDF::GState::e_bl_normal || blend == PDF::GState::e_bl_compatible);
    }
  };
  // The saves open as the content is read, each with the state it found
  // (none past the depth kept) and whether it stays plain.
  struct OpenSave {
    Inherited found;
    bool plain;
    bool known;  // `found` is the state the save found
  };
  std::vector<OpenSave> open_saves;
  // What the save closed last found, while it is known.
  Inherited closed_found;
  bool closed_known = false;
  // The tape the load recorded as it read the content, and where on it
  // each restore's operator begins: a commit that replays that tape goes
  // on from a restore's place after a save it leaves out whole.
  struct RestorePlace {
    int32_t element;
    Int32 operators_before;
    UInt64 place;
  };
  const void* tape = nullptr;
  std::vector<RestorePlace> restores;  // by element
  // Where the saves and restores end in their content stream's decoded
  // bytes, where the reading could tell: a commit writes a save it keeps
  // whole as those bytes.
  struct BytePlace {
    int32_t element;
    const SDF::Obj* stream;
    UInt64 end;
  };
  std::vector<BytePlace> byte_places;  // by element
  // The decoded bytes of the streams those places are in, as the load read
  // them from a loan (null for a stream read otherwise, which has none).
  std::vector<std::pair<const SDF::Obj*, std::shared_ptr<const std::string>>> lent;
};

// Out of line: NoteShape, which every element of a page passes, stays
// small enough to be inlined where the content is read.
[[gnu::noinline]] void NoteOtherType(ContentShape& shape, int32_t index, Int32 type) {
  shape.other_types.emplace_back(index, type);
}

// A page of more elements than this is left as its removals leave it.
constexpr size_t kMaxShapeElements = size_t(1) << 26;

// Of any element; the page's load gives its reader's builders, whose
// accessors are then called directly. Inline: asked of every element.
template <class E>
inline void NoteShape(ContentShape& shape, const E& e, int32_t index) {
  if (!shape.whole) return;
  if (index < 0 || size_t(index) != shape.kinds.size() || shape.kinds.size() >= kMaxShapeElements) {
    shape.whole = false;
    std::vector<uint8_t>().swap(shape.kinds);
    std::vector<std::pair<int32_t, Int32>>().swap(shape.other_types);
    std::vector<ContentShape::Mark>().swap(shape.marks);
    std::vector<int32_t>().swap(shape.spanned_objects);
    shape.open_saves.clear();
    return;
  }
  const PDF::GState* gs = e.GetGState();
  uint8_t kind = ContentShape::kOther;
  const Int32 type = e.GetType();
  switch (type) {
    case PDF::Element::e_group_begin:
      kind = ContentShape::kSave;
      if (gs && shape.closed_known && shape.closed_found.Same(*gs) && shape.closed_found.Opaque()) {
        kind |= ContentShape::kSameState;
      }
      if (gs && shape.open_saves.size() < 64) {
        shape.open_saves.push_back({ContentShape::Inherited(*gs), true, true});
      } else {
        shape.open_saves.push_back({ContentShape::Inherited(), false, false});
      }
      break;
    case PDF::Element::e_group_end:
      kind = ContentShape::kRestore;
      shape.closed_known = false;
      if (!shape.open_saves.empty()) {
        if (shape.open_saves.back().plain) kind |= ContentShape::kPlainSave;
        if (shape.open_saves.back().known) {
          shape.closed_found = std::move(shape.open_saves.back().found);
          shape.closed_known = true;
        }
        shape.open_saves.pop_back();
      }
      break;
    case PDF::Element::e_text_begin:
      kind = ContentShape::kTextBegin;
      shape.text_clips = false;
      shape.text_spans = false;
      break;
    case PDF::Element::e_text_end:
      kind = ContentShape::kTextEnd;
      if (shape.text_clips || (gs && gs->GetTextRenderMode() >= 4)) kind |= ContentShape::kClipText;
      shape.text_clips = false;
      if (shape.text_spans) shape.spanned_objects.push_back(index);
      // Text written again in the place of this object's takes the state
      // here; written after a save around it, the state the save found.
      for (ContentShape::OpenSave& open : shape.open_saves) {
        if (open.plain && (!gs || !open.found.Same(*gs))) open.plain = false;
      }
      break;
    case PDF::Element::e_text_new_line: kind = ContentShape::kNewLine; break;
    case PDF::Element::e_text:
      if (gs && gs->GetTextRenderMode() >= 4) shape.text_clips = true;
      break;
    case PDF::Element::e_marked_content_begin: {
      kind = ContentShape::kSpanBegin;
      shape.text_spans = true;
      shape.max_mcid = std::max(shape.max_mcid, int32_t(e.GetStructMCID()));
      SDF::Obj* tag = e.GetMCTag();
      SDF::Obj* props = e.GetMCPropertyDict();
      SDF::Obj* actual = props && props->IsDict() ? props->FindObj("ActualText") : nullptr;
      if (tag && tag->IsName() && !std::strcmp(tag->GetName(), "Span") && actual && actual->IsString() &&
          props->Size() == 1) {
        kind |= ContentShape::kActualSpan;
      }
      break;
    }
    case PDF::Element::e_marked_content_end:
      kind = ContentShape::kSpanEnd;
      shape.text_spans = true;
      break;
    default: NoteOtherType(shape, index, type); break;
  }
  // An unchanged transform is the identity: no need to build and test it.
  if (gs && gs->IsChanged(PDF::GState::e_transform) && !gs->GetLocalTransform().IsIdentity()) {
    kind |= ContentShape::kMatrix;
  }
  shape.kinds.push_back(kind);
}

// A mark the engine writes with a galley's text, and writes anew each time
// it writes the galley: its galley's mark, a paragraph's style, text
// attributes, the breaks, tabs and hyphens of its lines, its decorations.
bool IsGalleyMark(const PDF::Element& e) {
  SDF::Obj* tag_obj = e.GetMCTag();
  const char* tag = tag_obj && tag_obj->IsName() ? tag_obj->GetName() : nullptr;
  if (!tag) return false;
  if (!std::strcmp(tag, "QestraObject")) {
    SDF::Obj* props = e.GetMCPropertyDict();
    SDF::Obj* type = props && props->IsDict() ? props->FindObj("Type") : nullptr;
    const char* name = type && type->IsName() ? type->GetName() : "";
    return !std::strcmp(name, "Galley") || !std::strcmp(name, "Para") || !std::strcmp(name, "TextAttribs");
  }
  static constexpr const char* kTags[] = {"ParaBreak", "LineBreak", "Tab", "TextAttribsEnd", "LineHyphen", "YzvTDD",
                                          "YzvTDA"};
  for (const char* t : kTags) {
    if (!std::strcmp(tag, t)) return true;
  }
  return false;
}

// A marked-content point of the outermost level, in the galley `galley`
// (0: none) as its reading found it.
void NoteMark(ContentShape& shape, const PDF::Element& e, int32_t index, int32_t galley) {
  if (!shape.whole || galley == 0 || shape.marks.size() >= 4000000 || !IsGalleyMark(e)) return;
  shape.marks.push_back({index, galley});
  SDF::Obj* tag = e.GetMCTag();
  SDF::Obj* props = e.GetMCPropertyDict();
  SDF::Obj* type = props && props->IsDict() ? props->FindObj("Type") : nullptr;
  if (tag && tag->IsName() && !std::strcmp(tag->GetName(), "QestraObject") && type && type->IsName() &&
      !std::strcmp(type->GetName(), "Galley")) {
    shape.marks.back().what = ContentShape::Mark::kGalley;
  } else if (tag && tag->IsName() && (!std::strcmp(tag->GetName(), "YzvTDD") || !std::strcmp(tag->GetName(), "YzvTDA"))) {
    shape.marks.back().what = ContentShape::Mark::kDecoration;
    // A column's markers name their box.
    SDF::Obj* box = props && props->IsDict() ? props->FindObj("Box") : nullptr;
    if (box && box->IsNumber() && std::isfinite(box->GetNumber()) && box->GetNumber() > 0 &&
        box->GetNumber() < 2147483647.0) {
      shape.marks.back().galley = int32_t(box->GetNumber());
    }
  }
}

// A clip the engine wrote over a galley's held text; the text element
// read next, the glyph under it, is taken by NoteHeldGlyph.
void NoteHeldClip(ContentShape& shape, int32_t index, int32_t galley) {
  shape.open_clip = SIZE_MAX;
  if (!shape.whole || shape.marks.size() >= 4000000) return;
  shape.marks.push_back({index, galley, ContentShape::Mark::kHeldClip});
  shape.open_clip = shape.marks.size() - 1;
}
void NoteHeldGlyph(ContentShape& shape, int32_t index) {
  if (shape.open_clip < shape.marks.size()) shape.marks[shape.open_clip].held = index;
  shape.open_clip = SIZE_MAX;
}

// A mark of content the engine wrote, its galley as the galley's mark names it.
void NoteWrittenMark(ContentShape& shape, const PDF::Element& e, int32_t index) {
  SDF::Obj* tag = e.GetMCTag();
  SDF::Obj* props = e.GetMCPropertyDict();
  if (tag && tag->IsName() && !std::strcmp(tag->GetName(), "QestraObject") && props && props->IsDict()) {
    SDF::Obj* type = props->FindObj("Type");
    if (type && type->IsName() && !std::strcmp(type->GetName(), "Galley")) {
      shape.galley = xqTLStoredGalleyNumber(props, "ID");
      shape.record = std::make_unique<SDF::Dict>();
      for (const char* key : {"Overset", "Quad"}) {
        if (SDF::Obj* value = props->FindObj(key)) shape.record->PutClone(key, value);
      }
    }
  }
  NoteMark(shape, e, index, shape.galley);
}

// All of a load's state but its group stack, cleared as it is made.
struct ImportStateFields {
  XQPage* page;
  XQDoc* doc;
  yzvChain* pool;
  PDF::ElementReaderDynamicImpl reader;
  // Form XObjects being imported, to stop at one that draws itself.
  std::set<const SDF::Obj*> open_forms;
  XQTextContext text;
  bool first_run = true;
  // What each font's text boxes need, read once per load: a page's text
  // runs share a few fonts.
  std::unordered_map<SDF::Obj*, PDF::TextBoxFont> box_fonts;
  std::unordered_map<const PDF::YzvFont*, bool> vertical_fonts;  // whether each font writes in columns
  // The engine font of the text run before, by its dictionary: runs come
  // in long stretches of one font, and the document's fonts are searched
  // one by one.
  SDF::Obj* last_font_dict = nullptr;
  PDF::YzvFont* last_font = nullptr;
  // The structure element of the text before, and whether it is a figure.
  SDF::Obj* last_struct_item = nullptr;
  bool last_struct_figure = false;
  // The depth of the content level the element being read stands in (0:
  // the page's own).
  int depth = 0;
  // The engine fonts found so far, by dictionary: a page that moves between
  // many fonts looks each up once.
  std::unordered_map<SDF::Obj*, PDF::YzvFont*> engine_fonts;
  // The box font and writing direction of the text run before, by its font:
  // the same for a stretch of runs in one font.
  SDF::Obj* last_box_font_dict = nullptr;
  const PDF::TextBoxFont* last_box_font = nullptr;
  const PDF::YzvFont* last_vertical_font = nullptr;
  bool last_vertical = false;
  // The device colour (or pattern) each side of the text state was last
  // set from: a side that gives the same again leaves the state's colour
  // as it is.
  struct SideKey {
    bool valid = false;
    Int32 family = 0;
    double values[4] = {};
  };
  SideKey fill_key, stroke_key;
  int gdepth = 0;
  // The group depth at which the clip over a galley's held lines was read
  // (-1: none in force); the group's end ends it.
  int held_clip_gdepth = -1;
  // The text runs of the open text object: its end is where each of them
  // is written again, outside the object, as "q" and "BT" must be.
  std::vector<XQTextVisual*> open_text;
  // The decoration an engine "YzvTDD" marker gives the text after it, and
  // the runs that took it; the uid of the line a "YzvTDA" marker says the
  // next path draws.
  XQDecoration decoration{};
  bool decorating = false;
  // The paragraph style the last engine "Para" mark named.
  SDF::Obj* para_style = nullptr;
  std::string decoration_uid;
  // Each decorated run's slots with the number of decoration lines met
  // before it, and each uid's last line colour: a line colours the slots
  // of its uid made before it, the last such line winning, so the colours
  // are given once at the end rather than by every line to every run.
  struct DecoratedSlot {
    XQDecorationSlot* slot;
    int64_t lines_before;
  };
  std::vector<DecoratedSlot> decorated;
  struct LineColour {
    int64_t line;
    XQColour colour;
  };
  std::unordered_map<std::string, LineColour> line_colours;
  int64_t decoration_lines = 0;
  // The marked-content sequences open around the text, innermost last: the
  // ActualText each gives (none for other marks) and how much of it the
  // text inside has taken.
  // A glyph of a span whose own text does not say its character: the
  // character the span gives it, set once the span is known to give one
  // character a glyph.
  struct GlyphText {
    XQTextVisual* run;
    int32_t index;
    uint16_t code;
    uint32_t value;
    // Its own text is a letter: the span is believed only where the same
    // glyph stands for other characters in other spans too.
    bool letter;
  };
  struct ActualSpan {
    std::u16string text;
    std::vector<uint32_t> points;  // the text's characters, halves joined
    size_t taken = 0;  // characters of points the glyphs took
    bool usable = false;
    // The runs drawn inside, for a text that is not theirs one for one.
    std::vector<XQTextVisual*> runs;
    bool too_many = false;
    // Every glyph taken with its character, and those whose own text
    // gives way to it.
    std::vector<GlyphText> glyphs;
    std::vector<GlyphText> given;
  };
  std::vector<ActualSpan> actual_spans;
  // Spans of the open text object that read a glyph of a letter as another
  // character: decided at the object's end, when every span that drew the
  // glyph is known. Until then each keeps its text whole, as it would if
  // the glyph kept its letter.
  struct SpanToDecide {
    std::vector<XQTextVisual*> runs;
    const XQActualText* whole = nullptr;
    std::vector<GlyphText> given;
  };
  std::vector<SpanToDecide> spans_to_decide;
  // The characters spans gave each glyph (font and code) of the open text
  // object, and whether they differ.
  struct GlyphSpans {
    uint32_t value;
    bool differ;
  };
  std::map<std::pair<const PDF::YzvFont*, uint16_t>, GlyphSpans> glyph_spans;
  int actual_spans_unkept = 0;  // opened deeper than the stack keeps
  // A marked-content sequence was met: only then may the content declare
  // a language for its text (xqTextMarkedLanguage).
  bool marked = false;
  // An empty-ActualText span right after a glyph: the engine draws a
  // synthetic bold character's two offset copies in one. While only copies
  // of that glyph come inside, they wait here; at the span's end they are
  // read as the glyph's weight, not as text of their own.
  struct BoldSpan {
    bool open = false;
    XQTextVisual* glyph = nullptr;  // the run whose last characters are copied
    size_t depth = 0;               // the span's place in actual_spans, plus one
    int32_t begin = -1;             // the span's element
    std::vector<XQTextVisual*> copies;
  };
  BoldSpan bold_span;
  // The strings of one TJ array share their operator's graphics state,
  // text matrix and marked content: its first string reads what the text
  // runs take of them, and the strings after it take that again.
  struct ShowShared {
    bool valid = false;
    SDF::Obj* font_dict = nullptr;
    double rise = 0;
    XQMatrix text_matrix;
    Int32 mcid = -1;
    SDF::Obj* struct_item = nullptr;
    bool columns = false;
    // The library's text box: the font's entries, the text space to the
    // content's, the size, and whether the box is the advance between the
    // font's ascent and descent alone (no Type 3 glyph box, no stroke).
    const PDF::TextBoxFont* box_font = nullptr;
    Common::Matrix2D text_to_base;
    bool upright = false;  // text_to_base maps boxes by two corners (PDF::MapsUpright)
    // The box's reach below and above the baseline at this size.
    double box_below = 0, box_above = 0;
    bool plain_box = false;
    // A plain box whose height is only the usual guess, where the engine's
    // font knows how far each glyph reaches (YzvFont::GetGlyphReach): a run
    // holding a glyph of a reach of its own takes it, and that is its box.
    bool guessed_box = false;
    // Character or word spacing set, across: the box leaves out what comes
    // after a string's last glyph.
    bool spaced = false;
    // A text object was built from this state: the text builder's colour
    // memos hold its colours.
    bool built = false;
    // The text state's matrices were placed from this state.
    bool placed = false;
  };
  ShowShared show;
  // The text element before, by its builder and its operation's count:
  // the element at hand with both the same is the next string of the array.
  const PDF::Element* show_element = nullptr;
  UInt32 show_serial = 0;
  bool same_show = false;
  // Off, every string reads the state again (a check compares the two).
  bool share_shows = true;
  // Whether the strings of a kerned array join one run (JoinKernedString),
  // and whether every joined run is parted again at the page's end (a check
  // that parting gives what reading them apart does).
  bool joins = true;
  bool part_all = false;
  // The string just read was refused by the direct append (AddText).
  bool join_refused = false;
  // The run the last string made (null when it made none): the next string
  // of its array may join it (JoinKernedString).
  XQTextVisual* last_made = nullptr;
  // The joined run's elements, one per character, and their room.
  int32_t* join_elements = nullptr;
  int32_t join_elements_room = 0;
  // The font last asked whether its runs may join, and the answer.
  const PDF::YzvFont* join_font = nullptr;
  bool join_font_ok = false;
  // The baseline direction last measured, and its length.
  float join_bx = 0, join_by = 0, join_length = 0;
  // The run and operation whose last string the direct append took in
  // (AppendKernedString): what an operation's strings share was found the
  // same as the run's then, and the next string of that operation, onto
  // that run, is asked only what may differ from string to string.
  const XQTextVisual* append_alike_run = nullptr;
  UInt32 append_alike_serial = 0;
  // Room for the string the direct append is offered (AddText): taken in,
  // its characters go onto the run and the pool keeps no string for it.
  std::vector<uint64_t> piece_room;
  // Each string a joined run holds, as its own run would have stood: the
  // run is parted into them again where it meets a copy of its text.
  struct JoinedPiece {
    XQTextVisual* run;
    int32_t start;
    int32_t element;
    float e, f;
    XQPoint quad[4];
    XQRect bbox;
  };
  std::vector<JoinedPiece> joined_pieces;
  // The outermost level's shape, noted as it is read; null when not wanted.
  ContentShape* shape = nullptr;
};

struct ImportState : ImportStateFields {
  // The fields are cleared as a value-made state's all were; the group
  // stack's thousand entries are not: each is written as its group opens,
  // and clearing them showed in every page's load.
  ImportState() : ImportStateFields() {}
  // Clip and select groups: they close at the restore that returns to
  // the depth they were opened at.
  XQGroupStack groups;
};

XQRect ToRect(const PDF::Rect& r) {
  return XQRect{float(std::max(r.y1, r.y2)), float(std::min(r.x1, r.x2)), float(std::min(r.y1, r.y2)),
                float(std::max(r.x1, r.x2))};
}

inline bool EmptyRect(const XQRect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

// Inline: every string a run takes in grows its box.
[[gnu::always_inline]] inline XQRect Union(const XQRect& a, const XQRect& b) {
  if (EmptyRect(a)) return b;
  if (EmptyRect(b)) return a;
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

void SetQuadFromBox(XQVisual* v) {
  v->quad[0] = {v->bbox.left, v->bbox.bottom};
  v->quad[1] = {v->bbox.left, v->bbox.top};
  v->quad[2] = {v->bbox.right, v->bbox.top};
  v->quad[3] = {v->bbox.right, v->bbox.bottom};
}

void SetBox(XQVisual* v, const PDF::Element& element) {
  PDF::Rect box;
  if (!PDF::GetElementBBox(element, box)) return;
  v->bbox = ToRect(box);
  SetQuadFromBox(v);
}

// Adds a visual after the page's last one, or as the last child of a group.
void Place(ImportState& st, XQGroupVisual* parent, XQVisual* v) {
  if (parent) {
    xqVisAppendChild(parent, v);
  } else {
    xqVisInsertAfter(st.page, xqPageGetTail(st.page), v);
  }
}

// The engine colour of one side of a graphics state: device colours as
// they are, others through their space to RGB; patterns are of a kind the
// swatches never collect.
XQColour ColourOf(const PDF::GState::ColorSide& side) {
  XQColour c{};
  xqColourReset(&c);
  const PDF::ContentColor& v = side.m_color;
  switch (side.m_family) {
    case PDF::ColorSpace::kDeviceGray:
      c.type = 1;
      c.count = 1;
      c.c[0] = float(v.Get(0));
      return c;
    case PDF::ColorSpace::kDeviceRGB:
      c.type = 2;
      c.count = 3;
      for (int i = 0; i < 3; ++i) c.c[i] = float(v.Get(i));
      return c;
    case PDF::ColorSpace::kDeviceCMYK:
      c.type = 3;
      c.count = 4;
      for (int i = 0; i < 4; ++i) c.c[i] = float(v.Get(i));
      return c;
    case PDF::ColorSpace::kPattern:
      c.type = 12;
      return c;
    default:
      break;
  }
  try {
    if (side.m_space.GetType() != PDF::ColorSpace::kUnknownSpace && v.GetNumComps() <= 4) {
      PDF::ColorPoint in(v.Get(0), v.Get(1), v.Get(2), v.Get(3)), out;
      side.m_space.Convert2RGB(in, out);
      c.type = 2;
      c.count = 3;
      for (int i = 0; i < 3; ++i) c.c[i] = float(std::clamp(out.Get(i), 0.0, 1.0));
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    xqColourReset(&c);
  }
  return c;
}

// A pattern colour's components and space, kept where the pattern is
// uncoloured (its space a resource's [/Pattern base] array): written again
// with the pattern's name alone, it painted in black. An inline space lives
// no longer than the content's reading, and a base of more than four
// components does not fit the record: those keep the name only.
void KeepPatternComponents(XQColour& c, const PDF::GState::ColorSide& side) {
  if (c.type != 12) return;
  c.patternSpace = nullptr;
  c.count = 1;
  std::fill(c.c, c.c + 4, 0.0f);
  SDF::Obj* space = side.mp_space_obj;
  const Int32 n = side.m_color.GetNumComps();
  if (side.m_family != PDF::ColorSpace::kPattern || !SDF::Obj::IsArray(space) || side.m_space_holder || n <= 0 ||
      n > 4) {
    return;
  }
  c.count = uint8_t(n);
  for (Int32 i = 0; i < n; ++i) c.c[i] = float(side.m_color.Get(i));
  c.patternSpace = space;
}

// Sets `colour` from `side` unless `key` says it was last set from the same
// device colour or pattern, which depend on nothing but their family and
// values; colours of other spaces are converted every time.
void SetColourFrom(ImportState::SideKey& key, XQColour& colour, const PDF::GState::ColorSide& side) {
  int count = 0;
  switch (side.m_family) {
    case PDF::ColorSpace::kDeviceGray: count = 1; break;
    case PDF::ColorSpace::kDeviceRGB: count = 3; break;
    case PDF::ColorSpace::kDeviceCMYK: count = 4; break;
    case PDF::ColorSpace::kPattern: break;
    default:
      key.valid = false;
      colour = ColourOf(side);
      return;
  }
  double values[4] = {};
  for (int i = 0; i < count; ++i) values[i] = side.m_color.Get(i);
  if (key.valid && key.family == side.m_family && std::memcmp(values, key.values, sizeof values) == 0) return;
  colour = ColourOf(side);
  key.valid = true;
  key.family = side.m_family;
  std::memcpy(key.values, values, sizeof values);
}

// Paint kinds: the nonzero rule gives the plain kinds (5 fill, 18 clip),
// even-odd the others.
uint16_t PaintKind(const PDF::Element& e) {
  if (e.IsClippingPath()) return e.IsClipWindingFill() ? 18 : 19;
  if (e.IsFilled() && e.IsStroked()) return 1;
  if (e.IsFilled()) return e.IsWindingFill() ? 5 : 6;
  if (e.IsStroked()) return 15;
  return 0;
}

void CorruptPath(const char* condition) { KYV_THROW(condition, "Corrupted path data."); }

XQMatrix MatrixOf(const Common::Matrix2D& m) {
  return XQMatrix{float(m.a), float(m.b), float(m.c), float(m.d), float(m.h), float(m.v)};
}

// Whether a mark painted in the state shows what lies under it: each way
// it paints (fill, stroke) at an alpha below 0.9, or under a soft mask or
// a blend that mixes with the backdrop (a highlighter's Multiply).
uint8_t SeeThroughOf(const PDF::GState& gs, bool fills, bool strokes) {
  if (gs.GetSoftMask()) return 1;
  const Int32 blend = gs.GetBlendMode();
  if (blend != PDF::GState::e_bl_normal && blend != PDF::GState::e_bl_compatible) return 1;
  constexpr double kClear = 0.9;
  return uint8_t((fills || strokes) && (!fills || gs.GetFillOpacity() < kClear) &&
                 (!strokes || gs.GetStrokeOpacity() < kClear));
}

// An element of the page's own level painted through a soft mask, noted
// with its object (none for an inline image or a shading) and, for an
// image or a form, `placed`, the matrix it is drawn at (xqPageSoftMasks).
void NoteSoftMask(ImportState& st, const PDF::Element& e, const XQVisual* v, const Common::Matrix2D* placed) {
  constexpr size_t kMaxNoted = 100000;
  const PDF::GState* gs = st.depth == 0 ? e.GetGState() : nullptr;
  SDF::Obj* mask = gs ? gs->GetSoftMask() : nullptr;
  std::vector<XQSoftMaskMark>* list = mask ? xqPageSoftMasks(st.page) : nullptr;
  if (!list || list->size() >= kMaxNoted) return;
  const Common::Matrix2D& at = gs->GetSoftMaskTransform();
  XQSoftMaskMark mark{v, mask, {at.a, at.b, at.c, at.d, at.h, at.v}, {}, false, false};
  if (placed && !at.IsZero()) {
    const double det = placed->Determinant();
    if (std::isfinite(det) && std::fabs(det) > 1e-12) {
      const Common::Matrix2D own = placed->Inverse() * at;
      const double values[6] = {own.a, own.b, own.c, own.d, own.h, own.v};
      mark.owned = std::all_of(values, values + 6, [](double x) { return std::isfinite(x); });
      std::copy(values, values + 6, mark.own);
    }
  }
  list->push_back(mark);
}

// Marks the masks that more than one painting of the page's level goes
// through, at the same place.
void MarkSharedSoftMasks(std::vector<XQSoftMaskMark>& list) {
  if (list.size() < 2) return;
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](size_t i) {
    const XQSoftMaskMark& m = list[i];
    return std::make_tuple(m.mask, m.at[0], m.at[1], m.at[2], m.at[3], m.at[4], m.at[5]);
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  for (size_t i = 1; i < order.size(); ++i) {
    if (key(order[i]) != key(order[i - 1])) continue;
    list[order[i]].shared = list[order[i - 1]].shared = true;
  }
}

void AddPath(ImportState& st, XQGroupVisual* parent, const PDF::Element& e, int32_t index) {
  const UInt8* types = e.GetPathTypes();
  const double* data = e.GetPathPoints();
  const Int32 type_count = std::max<Int32>(e.GetPathTypesCount(), 0);
  const Int32 number_count = std::max<Int32>(e.GetPointCount(), 0);
  const double* end = data + number_count;
  const Common::Matrix2D& ctm = e.GetCTM();
  // The operators and points are gathered in room kept from path to path
  // and copied into the page's pool: a drawing's paths cost no allocation
  // each, nor one more each time a path outgrows its room.
  thread_local std::vector<uint8_t> ops;
  thread_local std::vector<XQPoint> points;
  ops.clear();
  points.clear();
  XQPoint start = {0, 0};
  auto point = [&](const double* at) {
    double x = at[0], y = at[1];
    ctm.Mult(x, y);
    return XQPoint{float(x), float(y)};
  };
  const double* at = data;
  for (Int32 i = 0; i < type_count; ++i) {
    switch (types[i]) {
      case PDF::Element::e_moveto:
        if (!at || at + 2 > end) CorruptPath("data_itr + 2 <= data_end");
        start = point(at);
        ops.push_back(kXQPathMove);
        points.push_back(start);
        at += 2;
        break;
      case PDF::Element::e_lineto:
        if (!at || at + 2 > end) CorruptPath("data_itr + 2 <= data_end");
        ops.push_back(kXQPathLine);
        points.push_back(point(at));
        at += 2;
        break;
      case PDF::Element::e_cubicto:
        if (!at || at + 6 > end) CorruptPath("data_itr + 4 <= data_end");
        ops.push_back(kXQPathCurve);
        for (int k = 0; k < 3; ++k) points.push_back(point(at + 2 * k));
        at += 6;
        break;
      case PDF::Element::e_rect: {
        if (!at || at + 4 > end) CorruptPath("data_itr + 4 <= data_end");
        const double x = at[0], y = at[1], w = at[2], h = at[3];
        const double corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
        start = point(corners);
        ops.push_back(kXQPathMove);
        points.push_back(start);
        for (int k = 1; k < 4; ++k) {
          ops.push_back(kXQPathLine);
          points.push_back(point(corners + 2 * k));
        }
        ops.push_back(kXQPathClose);
        points.push_back(start);
        at += 4;
        break;
      }
      case PDF::Element::e_closepath:
        ops.push_back(kXQPathClose);
        points.push_back(start);
        break;
      default:
        break;  // unknown operators take no numbers
    }
  }
  auto* v = reinterpret_cast<XQPathVisual*>(xqVisCreate(st.pool, XQ_VIS_PATH, 0));
  if (!v) return;
  v->paintOp = PaintKind(e);
  const float user[6] = {float(ctm.a), float(ctm.b), float(ctm.c), float(ctm.d), float(ctm.h), float(ctm.v)};
  std::copy(user, user + 6, v->userMatrix);
  v->opCount = int32_t(ops.size());
  v->pointCount = int32_t(points.size());
  v->ops = static_cast<uint8_t*>(xqChainCopy(st.pool, ops.data(), ops.size()));
  v->points = static_cast<XQPoint*>(xqChainCopy(st.pool, points.data(), points.size() * sizeof(XQPoint)));
  if (const PDF::GState* gs = e.GetGState()) {
    v->fillColour = ColourOf(gs->GetFill());
    v->strokeColour = ColourOf(gs->GetStroke());
    v->header.seeThrough = SeeThroughOf(*gs, e.IsFilled(), e.IsStroked());
    v->header.softMasked = gs->GetSoftMask() ? 1 : 0;
    if (v->header.softMasked) NoteSoftMask(st, e, &v->header, nullptr);
    v->lineWidth = float(gs->GetLineWidth());
    v->lineStyleKept = 1;
    v->lineCap = uint8_t(std::clamp<Int32>(gs->GetLineCap(), 0, 2));
    v->lineJoin = uint8_t(std::clamp<Int32>(gs->GetLineJoin(), 0, 2));
    v->miterLimit = float(gs->GetMiterLimit());
    v->dashPhase = float(gs->GetPhase());
    const std::vector<double>& dashes = gs->GetDashes();
    if (!dashes.empty()) {
      v->dashes = static_cast<const double*>(xqChainCopy(st.pool, dashes.data(), dashes.size() * sizeof(double)));
      v->dashCount = v->dashes ? int32_t(dashes.size()) : 0;
    }
    // A pattern is kept by its object: a path written again paints with it
    // (without, it came out black).
    if (v->fillColour.type == 12 && gs->GetFillPattern().IsSet()) {
      v->fillPattern = gs->GetFillPattern().mp_pattern;
      v->fillPatternTag = gs->GetFillPattern().m_tag;
      KeepPatternComponents(v->fillColour, gs->GetFill());
    }
    if (v->strokeColour.type == 12 && gs->GetStrokePattern().IsSet()) {
      v->strokePattern = gs->GetStrokePattern().mp_pattern;
      v->strokePatternTag = gs->GetStrokePattern().m_tag;
      KeepPatternComponents(v->strokeColour, gs->GetStroke());
    }
  }
  SetBox(&v->header, e);
  if (EmptyRect(v->header.bbox) && !points.empty()) {
    // A path without extent of its own (a clip, an empty paint): its points.
    v->header.bbox = xqBoundsOf<XQRect>(points);
    SetQuadFromBox(&v->header);
  }
  // A rule under a turned mirror is held as the rectangle it paints.
  if (const PDF::GState* gs = e.GetGState()) {
    xqPathStrokeToRect(st.page, &v->header, MatrixOf(ctm), float(gs->GetLineWidth()), int(gs->GetLineCap()));
  }
  v->header.contentIndex = v->header.orderIndex = index;
  Place(st, parent, &v->header);
  // The room of one very long path is not kept for the small ones after it.
  constexpr size_t kKeptPoints = size_t(1) << 16;
  if (points.capacity() > kKeptPoints) {
    std::vector<XQPoint>().swap(points);
    std::vector<uint8_t>().swap(ops);
  }
}

// Whether the clip `e` is the one the engine wrote to hold the overset lines
// of the galley its mark made current: the galley says "Overset", and the
// clip is a rectangle inside the galley's frame sharing three of its edges
// (the fourth ends above the held lines). Such a clip is the galley's own,
// written anew with it, so it becomes no object of its own. A file's own
// clip is in no galley the engine marked overset, and stays an object.
// `record`, when given, is the galley's record as its mark wrote it.
bool IsHeldLineClip(XQDoc* doc, int32_t galley, const PDF::Element& e, SDF::Obj* record = nullptr) {
  // Only a positive mark makes a galley, and only its clips are written anew.
  if (galley <= 0 || !e.IsClippingPath() || e.IsFilled() || e.IsStroked()) return false;
  SDF::Obj* dict = record ? record : xqTLGalleyStoredDict(doc, galley);
  SDF::Obj* overset = dict ? xqDictFind(dict, "Overset") : nullptr;
  if (!overset || !xqObjIsKind(overset, 4) || !xqObjGetBool(overset)) return false;
  SDF::Obj* quad = xqDictFind(dict, "Quad");
  if (!quad || !xqObjIsKind(quad, 7) || xqObjSize(quad) != 8) return false;
  std::vector<XQPoint> corners;
  for (int i = 0; i < 8; i += 2) {
    SDF::Obj* x = xqArrayGet(quad, i);
    SDF::Obj* y = xqArrayGet(quad, i + 1);
    if (!x || !y || !xqObjIsKind(x, 5) || !xqObjIsKind(y, 5)) return false;
    corners.push_back({float(xqObjGetDouble(x)), float(xqObjGetDouble(y))});
  }
  const XQRect frame = xqBoundsOf<XQRect>(corners);
  // The writer's clip: a move, three lines and a close (or one rectangle).
  const UInt8* types = e.GetPathTypes();
  const double* data = e.GetPathPoints();
  const Int32 type_count = e.GetPathTypesCount();
  const Int32 number_count = e.GetPointCount();
  if (!types || !data) return false;
  const bool drawn = type_count == 5 && number_count == 8 && types[0] == PDF::Element::e_moveto &&
                     types[1] == PDF::Element::e_lineto && types[2] == PDF::Element::e_lineto &&
                     types[3] == PDF::Element::e_lineto && types[4] == PDF::Element::e_closepath;
  const bool rect = type_count == 1 && number_count == 4 && types[0] == PDF::Element::e_rect;
  if (!drawn && !rect) return false;
  std::vector<XQPoint> points;
  const Common::Matrix2D& ctm = e.GetCTM();
  auto add = [&](double x, double y) {
    ctm.Mult(x, y);
    points.push_back({float(x), float(y)});
  };
  if (rect) {
    add(data[0], data[1]);
    add(data[0] + data[2], data[1] + data[3]);
  } else {
    for (int i = 0; i < 8; i += 2) add(data[i], data[i + 1]);
    // Its sides run along the axes: each corner shares x or y with the next.
    for (int i = 0; i < 4; ++i) {
      const XQPoint& a = points[size_t(i)];
      const XQPoint& b = points[size_t((i + 1) % 4)];
      if (std::fabs(a.x - b.x) > 0.01f && std::fabs(a.y - b.y) > 0.01f) return false;
    }
  }
  const XQRect clip = xqBoundsOf<XQRect>(points);
  constexpr float kSlack = 0.05f;
  if (clip.bottom < frame.bottom - kSlack || clip.top > frame.top + kSlack) return false;
  // The writer widens the clip at a side to a held line that reaches past
  // the frame there and still shows above the clip's foot (a word grown
  // past a frame made to its old width): such a side holds the frame's
  // edge too. Read as a clip of the file's own, the lines it holds became
  // objects of their own, apart from their box.
  const bool left = clip.left <= frame.left + kSlack, right = clip.right >= frame.right - kSlack;
  if (!left && clip.left < frame.left - kSlack) return false;
  if (!right && clip.right > frame.right + kSlack) return false;
  const int shared = int(left) + int(right) + int(std::fabs(clip.top - frame.top) <= kSlack) +
                     int(std::fabs(clip.bottom - frame.bottom) <= kSlack);
  return shared >= 3;
}

// What the text runs of one text-showing operator take of its state: the
// text state, the engine font, the matrices, the marked content and the
// writing direction.
void ReadShowState(ImportState& st, const PDF::ElementBuilderImpl& e) {
  ImportState::ShowShared& show = st.show;
  XQTextState& s = st.text.state;
  const PDF::GState* gs = e.GetGState();
  if (gs) {
    s.Tc = float(gs->GetCharSpacing());
    s.Tw = float(gs->GetWordSpacing());
    s.Tz = float(gs->GetHorizontalScale());
    s.Trise = float(gs->GetTextRise());
    s.Tfs = float(gs->GetFontSize());
    s.renderMode = gs->GetTextRenderMode();
    s.lineWidth = float(gs->GetLineWidth());
    SetColourFrom(st.fill_key, s.fill, gs->GetFill());
    SetColourFrom(st.stroke_key, s.stroke, gs->GetStroke());
    // Text painted with a pattern keeps the pattern, so that it is written
    // with it again rather than in the plain black of no components.
    const PDF::PatternRef& fill_pattern = gs->GetFillPattern();
    const PDF::PatternRef& stroke_pattern = gs->GetStrokePattern();
    s.fill.pattern = s.fill.type == 12 ? fill_pattern.mp_pattern : nullptr;
    s.fill.patternTag = s.fill.type == 12 ? fill_pattern.m_tag : -1;
    s.stroke.pattern = s.stroke.type == 12 ? stroke_pattern.mp_pattern : nullptr;
    s.stroke.patternTag = s.stroke.type == 12 ? stroke_pattern.m_tag : -1;
    KeepPatternComponents(s.fill, gs->GetFill());
    KeepPatternComponents(s.stroke, gs->GetStroke());
    SDF::Obj* font_dict = gs->GetFontDict();
    if (font_dict && font_dict == st.last_font_dict) {
      s.font = st.last_font;
    } else {
      auto known = st.share_shows && font_dict ? st.engine_fonts.find(font_dict) : st.engine_fonts.end();
      s.font = known != st.engine_fonts.end() ? known->second : font_dict ? xqFontFromDict(st.doc, font_dict) : nullptr;
      if (!s.font) yzvErrorClear();
      // The document's fonts are only added to while a page loads: a font
      // found stays the one its dictionary finds.
      if (s.font && st.engine_fonts.size() < 4096) st.engine_fonts.emplace(font_dict, s.font);
      st.last_font_dict = s.font ? font_dict : nullptr;
      st.last_font = s.font;
    }
  }
  show.font_dict = gs ? gs->GetFontDict() : nullptr;
  show.rise = gs ? gs->GetTextRise() : 0;
  show.text_matrix = MatrixOf(e.GetTextMatrix());
  s.ctm = MatrixOf(e.GetCTM());
  show.mcid = e.GetStructMCID();
  show.struct_item = show.mcid >= 0 && show.mcid < 0x7FFFFFFF ? e.GetParentStructElement() : nullptr;
  // A figure's text labels its drawing where the drawing puts it: read by
  // geometry, not as the lines of one paragraph.
  if (show.struct_item) {
    if (show.struct_item != st.last_struct_item) {
      st.last_struct_item = show.struct_item;
      st.last_struct_figure = PDF::IsStructElementOfType(show.struct_item, "Figure");
    }
    if (st.last_struct_figure) {
      show.mcid = -1;
      show.struct_item = nullptr;
    }
  }
  // A vertical font's glyphs go down the column from the library's pens.
  show.columns = false;
  if (s.font && s.font == st.last_vertical_font) {
    show.columns = st.last_vertical;
  } else if (s.font) {
    auto known = st.vertical_fonts.find(s.font);
    if (known == st.vertical_fonts.end()) known = st.vertical_fonts.emplace(s.font, xqFontWritesVertically(s.font)).first;
    show.columns = known->second;
    st.last_vertical_font = s.font;
    st.last_vertical = show.columns;
  }
  show.box_font = nullptr;
  show.plain_box = false;
  show.upright = false;
  show.guessed_box = false;
  show.spaced = false;
  if (gs) {
    SDF::Obj* font_dict = show.font_dict;
    if (!st.last_box_font || font_dict != st.last_box_font_dict) {
      auto known = st.box_fonts.find(font_dict);
      if (known == st.box_fonts.end()) known = st.box_fonts.emplace(font_dict, PDF::ReadTextBoxFont(font_dict)).first;
      // The map's values stay where they are as it grows.
      st.last_box_font_dict = font_dict;
      st.last_box_font = &known->second;
    }
    show.box_font = st.last_box_font;
    show.text_to_base = e.GetCTM() * e.GetTextMatrix();
    show.upright = PDF::MapsUpright(show.text_to_base);
    const double size = gs->GetFontSize();
    show.box_below = show.box_font->descent * size / 1000;
    show.box_above = show.box_font->ascent * size / 1000;
    const Int32 mode = gs->GetTextRenderMode();
    show.plain_box = !show.box_font->type3 && mode != 1 && mode != 2 && mode != 5 && mode != 6;
    show.guessed_box = show.plain_box && s.font && s.font->HasGlyphReaches();
    show.spaced = !show.columns && (gs->GetCharSpacing() != 0 || gs->GetWordSpacing() != 0);
  }
  show.valid = true;
  show.built = false;
  show.placed = false;
}

// PDF::GetTextBBox of a string whose box is plain (see ShowShared), from
// what its operation shares. Inline: every string of a page asks it.
[[gnu::always_inline]] inline bool PlainTextBox(const PDF::ElementBuilderImpl& e, Int32 count,
                                                const ImportState::ShowShared& show, double end_trim, PDF::Rect& out) {
  const double advance = e.GetTextLength();
  const double* positions = e.GetCharPositions();
  if (count < 1 || advance == 0 || !positions) return false;
  const double x0 = positions[0];
  const double y0 = positions[1];
  const PDF::Rect box(x0, show.box_below + y0, x0 + advance - end_trim, show.box_above + y0);
  if (!(show.upright && PDF::TransformUprightRect(show.text_to_base, box, out))) {
    out = PDF::TransformRect(show.text_to_base, box);
  }
  return true;
}

// The spacing the library's advance puts after the run's last glyph, in
// text space: the character spacing, and the word spacing after a one-byte
// code 32. It is the gap before whatever comes next, no part of the glyph:
// a box reaching over it (a large spacing sets single letters far apart)
// would stand over the next letters' ink.
double TrailingSpacing(const PDF::GState& gs, const XQString* string, const Int32* lengths, Int32 count) {
  if (count < 1 || !string) return 0;
  double s = gs.GetCharSpacing();
  if ((!lengths || lengths[count - 1] == 1) && string->chars[count - 1].code == 32) s += gs.GetWordSpacing();
  const double trail = s * (gs.GetHorizontalScale() / 100.0);
  return std::isfinite(trail) ? trail : 0;
}

// bbox = Union(bbox, ToRect(box)), inline for every text run.
[[gnu::always_inline]] inline void JoinBox(XQRect& bbox, const PDF::Rect& box) {
  const XQRect r{float(std::max(box.y1, box.y2)), float(std::min(box.x1, box.x2)), float(std::min(box.y1, box.y2)),
                 float(std::max(box.x1, box.x2))};
  if (EmptyRect(bbox)) {
    bbox = r;
  } else if (!EmptyRect(r)) {
    bbox = XQRect{std::max(bbox.top, r.top), std::min(bbox.left, r.left), std::min(bbox.bottom, r.bottom),
                  std::max(bbox.right, r.right)};
  }
}

bool AppendKernedString(ImportState& st, XQGroupVisual* parent, const PDF::ElementBuilderImpl& e, XQString* string,
                        Int32 count, int32_t index);
XQTextVisual* JoinBuiltRun(ImportState& st, XQGroupVisual* parent, XQTextVisual* made, XQPoint run_end);

// What most strings that cannot join a run fail on, asked before the call:
// spacing, another font, a box of another making.
inline bool MayAppendKerned(const ImportState& st) {
  const XQTextVisual* run = st.last_made;
  const XQTextState& s = st.text.state;
  return st.joins && run && s.Tc == 0 && s.Tw == 0 && run->charSpacing == 0 && run->wordSpacing == 0 &&
         run->font == s.font && st.share_shows && st.show.plain_box && !st.show.guessed_box && !st.show.spaced &&
         !st.show.columns && !st.decorating && !st.bold_span.open && st.actual_spans.empty();
}

// The most characters a run joined of a kerned array's strings holds.
constexpr Int32 kMostJoinedChars = 4000;

// A zeroed string of `count` characters in the import's room, headed as
// the pool's strings are; valid until the next call.
XQString* PieceRoom(ImportState& st, Int32 count) {
  const size_t bytes = offsetof(XQString, chars) + size_t(count > 0 ? count : 1) * sizeof(XQChar);
  const size_t words = (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  if (st.piece_room.size() < words) st.piece_room.resize(std::max(words, st.piece_room.size() * 2));
  auto* string = reinterpret_cast<XQString*>(st.piece_room.data());
  std::memset(static_cast<void*>(string), 0, bytes);
  string->owner = 1;
  string->length = count;
  string->capacity = count;
  return string;
}

// The text object made of a text element, placed as the last of parent's
// children (or of the page's visuals); null when none was made.
XQTextVisual* AddText(ImportState& st, XQGroupVisual* parent, const PDF::ElementBuilderImpl& e, int32_t index) {
  // Where the run before ended, for a kern to it.
  const XQPoint run_end = st.text.state.currentPoint;
  // The state read for the string before serves while the strings come
  // from one operator.
  if (!(st.same_show && st.share_shows)) st.show.valid = false;
  const Int32 count = std::max<Int32>(e.GetCharCount(), 0);
  // A string the direct append will be offered (its state read already,
  // MayAppendKerned as it will answer below) is read into the import's
  // own room: most such strings go onto the run before them.
  // A string longer than a joined run may grow is never taken in.
  const bool in_room = count <= kMostJoinedChars && st.same_show && st.share_shows && st.show.valid &&
                       MayAppendKerned(st);
  XQString* string = in_room ? PieceRoom(st, count) : xqStringCreate(st.pool, count, __FILE__, __LINE__);
  if (!string) return nullptr;
  const Int32* lengths = e.GetCharCodeLengths();
  const UInt8* data = e.GetTextData();
  const Int32 data_size = std::max<Int32>(e.GetTextDataSize(), 0);
  if (!lengths) {
    // One byte a code; the string starts zeroed, as codes past the data read.
    const Int32 n = data ? std::min(count, data_size) : 0;
    for (Int32 i = 0; i < n; ++i) string->chars[i].ch = string->chars[i].code = data[i];
  } else {
    Int32 offset = 0;
    for (Int32 i = 0; i < count; ++i) {
      XQChar& c = string->chars[i];
      uint32_t code = 0;
      const Int32 length = lengths[i];
      for (Int32 k = 0; k < length && offset + k < data_size && data; ++k) code = (code << 8) | data[offset + k];
      offset += length;
      c.ch = c.code = uint16_t(code);
    }
  }
  if (!st.show.valid) ReadShowState(st, e);
  const ImportState::ShowShared& show = st.show;
  XQTextState& s = st.text.state;
  const PDF::GState* gs = e.GetGState();
  // The run starts where the pen stands in the text matrix's space. A TJ
  // string's start point is taken before the kerning that precedes it; its
  // first glyph stands after it, so words kerned apart stay apart.
  double pen_x = 0, pen_y = 0;
  e.GetStartPoint(pen_x, pen_y);
  if (const double* first = count > 0 ? e.GetCharPositions() : nullptr) {
    // The glyphs' positions carry the rise, which the text state adds again.
    pen_x = first[0];
    pen_y = first[1] - show.rise;
  }
  xqTextStatePlacePen(s, float(pen_x), float(pen_y), show.text_matrix, st.share_shows && show.placed);
  st.show.placed = true;
  // A string the direct append refuses would be refused as a built run too.
  // A string read into the room was offered with MayAppendKerned's yes,
  // which nothing since has changed (the state was not read again).
  st.join_refused = false;
  if (st.same_show && (in_room || MayAppendKerned(st))) {
    if (AppendKernedString(st, parent, e, string, count, index)) {
      st.first_run = false;
      return st.last_made;
    }
    st.join_refused = true;
  }
  st.append_alike_run = nullptr;
  if (in_room) {
    // Refused, the string is the run's own, as read and laid out so far.
    string = xqStringCreateHolding(st.pool, count, string->chars, count, 0);
    if (!string) return nullptr;
  }
  st.text.parent = parent;
  XQTextVisual* t = nullptr;
  st.text.coloursAsBefore = st.share_shows && show.built;
  const int built = xqTextBuildObject(st.text, string, false, data_size != count, &t);
  st.show.built = built == 0 && t;
  if (built != 0 || !t) return nullptr;
  t->fontDict = show.font_dict;
  if (show.mcid >= 0 && show.mcid < 0x7FFFFFFF) {
    t->markedContent = show.mcid + 1;
    t->structItem = show.struct_item;
  }
  t->header.contentIndex = t->header.orderIndex = index;
  t->header.softMasked = gs && gs->GetSoftMask() ? 1 : 0;
  if (t->header.softMasked) NoteSoftMask(st, e, &t->header, nullptr);
  // The library's box leaves a vertical font's glyphs where horizontal
  // text would stand.
  const bool vertical = show.columns && xqTextPlaceVertical(t, e);
  // The library measures the glyphs it draws: its box joins the one the
  // widths give, so that the object holds every glyph it shows.
  PDF::Rect box;
  if (!vertical && gs && show.box_font && !(show.guessed_box && xqTextTakeGlyphReaches(t))) {
    const double trail = show.spaced ? TrailingSpacing(*gs, string, lengths, count) : 0.0;
    const bool boxed = st.share_shows && show.plain_box ? PlainTextBox(e, count, show, trail, box)
                                                        : PDF::GetTextBBox(e, *show.box_font, box, trail);
    if (boxed) JoinBox(t->header.bbox, box);
  }
  if (!s.font) {
    // Without an engine font the positions come from the library alone.
    const double* positions = e.GetCharPositions();
    const Common::Matrix2D text_to_page = e.GetCTM() * e.GetTextMatrix();
    for (Int32 i = 0; i < count && positions; ++i) {
      double x = positions[2 * i], y = positions[2 * i + 1];
      text_to_page.Mult(x, y);
      string->chars[i].x0 = string->chars[i].x1 = float(x);
      string->chars[i].y0 = string->chars[i].y1 = float(y);
    }
    SetQuadFromBox(&t->header);
  }
  st.first_run = false;
  // Built as a run of its own, it may still join the run before it.
  if (st.same_show && !st.join_refused && st.last_made && t->header.prev == &st.last_made->header &&
      t->charSpacing == 0 && t->wordSpacing == 0 && t->font == st.last_made->font) {
    return JoinBuiltRun(st, parent, t, run_end);
  }
  return t;
}

void AddImage(ImportState& st, XQGroupVisual* parent, const PDF::Element& e, int32_t index) {
  auto* v = reinterpret_cast<XQImageVisual*>(xqVisCreate(st.pool, XQ_VIS_IMAGE, 0));
  if (!v) return;
  v->xobject = e.GetXObject();
  v->xobjectDict = v->xobject;
  xqColourReset(&v->fill);
  // A picture paints with the fill's alpha.
  if (const PDF::GState* gs = e.GetGState()) {
    v->header.seeThrough = SeeThroughOf(*gs, true, false);
    v->header.softMasked = gs->GetSoftMask() ? 1 : 0;
  }
  const Common::Matrix2D& m = e.GetCTM();
  const double values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int i = 0; i < 6; ++i) v->matrix[i] = float(values[i]);
  if (v->header.softMasked) NoteSoftMask(st, e, &v->header, &m);
  v->header.oid = xqPageNextObjectId(st.page);
  SetBox(&v->header, e);
  // A turned picture's quad is its matrix's unit square, not its box: its
  // box holds the corners of a much larger area.
  const bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
                      std::isfinite(m.h) && std::isfinite(m.v);
  if (finite && (std::fabs(m.b) > 1e-6 || std::fabs(m.c) > 1e-6)) {
    auto at = [&](double x, double y) { return XQPoint{float(m.a * x + m.c * y + m.h), float(m.b * x + m.d * y + m.v)}; };
    v->header.quad[0] = at(0, 0);
    v->header.quad[1] = at(0, 1);
    v->header.quad[2] = at(1, 1);
    v->header.quad[3] = at(1, 0);
  }
  v->header.contentIndex = v->header.orderIndex = index;
  Place(st, parent, &v->header);
}

// An inline image of the page's own content, noted where the checks find
// it (xqPageInlineImages); its element is written as it was. One drawn by
// a form (`in`: the group its element is read into) is noted by the form
// group, with its matrix taken off the group's (xqPageFormInlineImages).
void NoteInlineImage(ImportState& st, const PDF::Element& e, int32_t index, XQGroupVisual* in) {
  constexpr size_t kMaxNoted = 100000;
  const PDF::GState* gs = e.GetGState();
  const uint8_t see_through = gs ? SeeThroughOf(*gs, true, false) : uint8_t(0);
  if (!in) {
    auto* list = xqPageInlineImages(st.page);
    PDF::Rect box;
    if (!list || list->size() >= kMaxNoted || !PDF::GetElementBBox(e, box)) return;
    list->push_back({index, xqRectNormalised(ToRect(box)), see_through});
    return;
  }
  XQVisual* form = &in->header;
  for (int depth = 0; form && !xqGroupIsForm(form) && depth < 1100; ++depth) form = form->group;
  auto* list = xqPageFormInlineImages(st.page);
  if (!form || !list || list->size() >= kMaxNoted) return;
  XQMatrix back;
  if (calcInverseMatrix(&back, xqMatrixFromArray(reinterpret_cast<XQGroupVisual*>(form)->matrix)) != 0) return;
  const XQMatrix in_form = xqMatrixConcat(MatrixOf(e.GetCTM()), back);
  XQFormInlineImageMark mark{form->oid, index, {in_form.a, in_form.b, in_form.c, in_form.d, in_form.e, in_form.f},
                             see_through};
  for (float v : mark.inForm) {
    if (!std::isfinite(v)) return;
  }
  list->push_back(mark);
}

// The engine's structure markers: flags for the next text run, and the
// text attributes a "QestraObject" point carries.
// A uid of a decoration marker: at most nine characters are kept.
std::string MarkerUid(SDF::Obj* dict) {
  SDF::Obj* uid = dict && dict->IsDict() ? dict->FindObj("uid") : nullptr;
  if (!uid || !uid->IsString()) return std::string();
  const UChar* data = uid->GetBuffer();
  return data ? std::string(reinterpret_cast<const char*>(data), std::min<size_t>(uid->Size(), 9)) : std::string();
}

// "YzvTDD": the underline ("TDUnder") and strike-through ("TDStrike") of
// the text up to the next such marker; a marker without them ends both.
void ReadDecorationMarker(ImportState& st, SDF::Obj* props) {
  xqTLDecorationInit(&st.decoration);
  st.decorating = false;
  static constexpr const char* kKeys[] = {"TDUnder", "TDStrike"};
  for (int kind = 0; kind < 2; ++kind) {
    SDF::Obj* part = props && props->IsDict() ? props->FindObj(kKeys[kind]) : nullptr;
    if (!part || !part->IsDict()) continue;
    XQDecorationSlot& slot = st.decoration.slot[kind];
    slot.on = 1;
    SDF::Obj* o = part->FindObj("o");
    if (o && o->IsNumber() && std::isfinite(o->GetNumber())) {
      slot.offset = float(o->GetNumber());
      slot.autoOffset = 0;
    }
    SDF::Obj* w = part->FindObj("w");
    if (w && w->IsNumber() && std::isfinite(w->GetNumber())) {
      slot.thickness = float(w->GetNumber());
      slot.autoThickness = 0;
    }
    const std::string uid = MarkerUid(part);
    std::memcpy(slot.uid, uid.data(), uid.size());
    slot.uid[uid.size()] = 0;
    st.decorating = true;
  }
}

// The line a "YzvTDA" marker announced: it is the decoration's own, drawn
// again whenever its galley is written, so it becomes no visual; its
// colour goes to the decorations of its uid.
void AddDecorationLine(ImportState& st, const PDF::Element& e, int32_t index) {
  if (auto* list = xqPageDecorationElements(st.page); list && list->size() < 1000000) {
    list->push_back({index, st.decoration_uid});
  }
  ++st.decoration_lines;
  if (const PDF::GState* gs = e.GetGState()) {
    XQColour fill = ColourOf(gs->GetFill());
    fill.alternate = nullptr;
    st.line_colours[st.decoration_uid] = ImportState::LineColour{st.decoration_lines, fill};
  }
  st.decoration_uid.clear();
}

// Gives each decorated slot the colour of the last line of its uid drawn
// after it.
void ColourDecorations(ImportState& st) {
  if (st.line_colours.empty()) return;
  for (const ImportState::DecoratedSlot& d : st.decorated) {
    auto found = st.line_colours.find(d.slot->uid);
    if (found == st.line_colours.end() || found->second.line <= d.lines_before) continue;
    d.slot->colour = found->second.colour;
    d.slot->textColour = 0;
  }
}

void MarkedPoint(ImportState& st, const PDF::Element& e) {
  SDF::Obj* tag_obj = e.GetMCTag();
  const char* tag = tag_obj && tag_obj->IsName() ? tag_obj->GetName() : nullptr;
  if (!tag) return;
  if (!std::strcmp(tag, "YzvTDD")) {
    ReadDecorationMarker(st, e.GetMCPropertyDict());
    return;
  }
  if (!std::strcmp(tag, "YzvTDA")) {
    st.decoration_uid = MarkerUid(e.GetMCPropertyDict());
    return;
  }
  XQTextState& s = st.text.state;
  SDF::Obj* props = e.GetMCPropertyDict();
  if (props && props->IsDict()) {
    if (!std::strcmp(tag, "QestraObject")) {
      // A galley the engine wrote serves the galley made over this text
      // again; text attributes (a field's "FID" among them) become current
      // with or without valid structure: they are the characters' own, not
      // a paragraph style's.
      XQStyleReadState state;
      state.page = st.page;
      state.currentTextAttribs = s.props;
      state.currentGalleyId = s.galleyNumber;
      state.currentParaStyle = st.para_style;
      if (xqStyleRegister(&state, props) != 0) yzvErrorClear();
      // The next galley the engine wrote begins while the last paragraph
      // of the one before is still open: its closing mark was written
      // after all the text, where the later galley's marks take it. That
      // paragraph ends with the style its own mark named.
      if (state.currentGalleyId != s.galleyNumber && s.galleyNumber != 0 && st.para_style) {
        XQParaStyleMarks* marks = xqPageParaStyleMarks(st.page);
        if (marks && marks->lastByGalley.size() < 1000000) marks->lastByGalley[s.galleyNumber] = st.para_style;
      }
      s.props = state.currentTextAttribs;
      s.galleyNumber = state.currentGalleyId;
      st.para_style = state.currentParaStyle;
      return;
    }
    if (!std::strcmp(tag, "QestraTw")) {
      SDF::Obj* tw = props->FindObj("Tw");
      if (tw && tw->IsNumber()) s.Tw = float(tw->GetNumber());
      return;
    }
    if (!std::strcmp(tag, "QestraCID") || !std::strcmp(tag, "QestraFontSize")) return;
  }
  if (!xqPageHasValidStructure(st.page)) {
    s.props = nullptr;
    return;
  }
  struct Flag {
    const char* tag;
    int32_t flag;
    bool counts_break;
  };
  static constexpr Flag kFlags[] = {
      {"LineBreak", 8, true},    {"ParaBreak", 128, true}, {"TabTrailers", 64, false}, {"LineWrap", 16, false},
      {"Space", 8192, false},    {"LineHyphen", 1024, false}, {"Tab", 32, false},      {"LTR", 16384, false},
      {"RTL", 32768, false},     {"LC", 65536, false},     {"LineForceReflow", 131072, false},
  };
  if (!std::strcmp(tag, "TextAttribsEnd")) {
    s.props = nullptr;
    return;
  }
  for (const Flag& f : kFlags) {
    if (std::strcmp(tag, f.tag) != 0) continue;
    s.pendingFlags |= f.flag;
    if (f.flag == kXQPendingParaBreak && st.para_style) {
      // The paragraph this end closes takes the style its mark named.
      s.pendingParaStyle = st.para_style;
      XQParaStyleMarks* marks = xqPageParaStyleMarks(st.page);
      if (marks && s.galleyNumber != 0 && marks->lastByGalley.size() < 1000000) marks->lastByGalley[s.galleyNumber] = st.para_style;
      // A paragraph after it names its own style, or has none.
      st.para_style = nullptr;
    }
    // A character holds at most 255 pending breaks; further marks are
    // dropped rather than losing the character.
    if (f.counts_break && s.pendingLineBreaks < 255) ++s.pendingLineBreaks;
    return;
  }
}

void ImportElements(ImportState& st, XQGroupVisual* parent, int depth);

bool SameTextColour(const XQTextColourRef* a, const XQTextColourRef* b);

// The length of a run's baseline direction, kept for the matrix asked last:
// a page's runs share a few.
[[gnu::always_inline]] inline float JoinBaselineLength(ImportState& st, float bx, float by) {
  if (bx != st.join_bx || by != st.join_by) {
    st.join_bx = bx;
    st.join_by = by;
    st.join_length = std::hypot(bx, by);
  }
  return st.join_length;
}

[[gnu::always_inline]] inline void NoteJoinedPiece(ImportState& st, XQTextVisual* run, int32_t start,
                                                   int32_t element, float e, float f, const XQPoint quad[4],
                                                   const XQRect& bbox) {
  // Filled whole in place: one a string of every kerned array.
  ImportState::JoinedPiece piece;
  piece.run = run;
  piece.start = start;
  piece.element = element;
  piece.e = e;
  piece.f = f;
  std::memcpy(piece.quad, quad, sizeof(piece.quad));
  piece.bbox = bbox;
  st.joined_pieces.push_back(piece);
}

// Parts the joined run whose pieces start at `first` back into the runs its
// strings would have made, each with its own element, place and box, in
// the tree where the run stands. The last of them; null, the run as it
// was, when there is no room.
XQTextVisual* PartJoinedRun(ImportState& st, size_t first) {
  std::vector<ImportState::JoinedPiece>& pieces = st.joined_pieces;
  XQTextVisual* run = pieces[first].run;
  if (!run || !run->string || !run->pieceElements) return nullptr;
  size_t end = first;
  while (end < pieces.size() && pieces[end].run == run) ++end;
  const int32_t length = run->string->length;
  // All the pieces are made before the run changes.
  thread_local std::vector<XQTextVisual*> made;
  made.clear();
  for (size_t k = first + 1; k < end; ++k) {
    const ImportState::JoinedPiece& piece = pieces[k];
    const int32_t to = k + 1 < end ? pieces[k + 1].start : length;
    auto* part = static_cast<XQTextVisual*>(xqChainCopy(st.pool, run, sizeof(XQTextVisual)));
    XQString* string = part && to > piece.start && piece.start >= 0 && to <= length
                           ? xqStringFromChars(st.pool, run->string->chars + piece.start, to - piece.start)
                           : nullptr;
    if (!string) {
      yzvErrorClear();
      return nullptr;
    }
    part->string = string;
    part->header.next = part->header.prev = part->header.group = nullptr;
    part->header.contentIndex = part->header.orderIndex = piece.element;
    std::memcpy(part->header.quad, piece.quad, sizeof(piece.quad));
    std::memcpy(part->rangeQuad, piece.quad, sizeof(piece.quad));
    part->header.bbox = piece.bbox;
    part->matrix[4] = piece.e;
    part->matrix[5] = piece.f;
    part->pieceElements = nullptr;
    part->nextRange = nullptr;
    // What the state held for the first string only; a galley's held
    // line is held whole.
    part->flags &= kXQTextUnicode | kXQTextHeldByGalley;
    part->lineBreaks = 0;
    part->tabWidth = 0;
    made.push_back(part);
  }
  const ImportState::JoinedPiece& head = pieces[first];
  run->string->length = end > first + 1 ? pieces[first + 1].start : length;
  std::memcpy(run->header.quad, head.quad, sizeof(head.quad));
  std::memcpy(run->rangeQuad, head.quad, sizeof(head.quad));
  run->header.bbox = head.bbox;
  run->matrix[4] = head.e;
  run->matrix[5] = head.f;
  run->pieceElements = nullptr;
  XQTextVisual* last = run;
  // Parted while its text object is open, each waits for its end as the run did.
  const bool open =
      run->endId == -1 && std::find(st.open_text.begin(), st.open_text.end(), run) != st.open_text.end();
  for (XQTextVisual* part : made) {
    xqVisInsertAfter(st.page, &last->header, &part->header);
    if (open && st.open_text.size() < 1000000) st.open_text.push_back(part);
    last = part;
  }
  for (size_t k = first; k < end; ++k) pieces[k].run = nullptr;
  if (st.join_elements && st.last_made == run) st.join_elements = nullptr;
  if (st.last_made == run) st.last_made = last;
  return last;
}

// The joined run `run` parted again (PartJoinedRun); the run itself when it
// holds one string. Out of line: asked only at a bold span's end.
[[gnu::noinline]] XQTextVisual* PartJoinedRun(ImportState& st, XQTextVisual* run) {
  if (!run || !run->pieceElements) return run;
  std::vector<ImportState::JoinedPiece>& pieces = st.joined_pieces;
  for (size_t k = pieces.size(); k-- > 0;) {
    if (pieces[k].run != run) continue;
    while (k > 0 && pieces[k - 1].run == run) --k;
    XQTextVisual* last = PartJoinedRun(st, k);
    return last ? last : run;
  }
  return run;
}

// Runs joined from kerned strings are parted again where another run
// draws over them on their baseline: a copy of their text (a bold made by
// drawing twice, a line drawn again in pieces or as a clip) is matched
// string by string, as the file drew it. Kerns never bring two runs that
// far over each other.
void PartRunsUnderCopies(ImportState& st) {
  if (st.joined_pieces.empty()) return;
  if (st.part_all) {
    std::vector<ImportState::JoinedPiece>& pieces = st.joined_pieces;
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (pieces[k].run && (k == 0 || pieces[k - 1].run != pieces[k].run)) PartJoinedRun(st, k);
    }
    return;
  }
  struct Placed {
    int32_t dx, dy;
    float across, from, to, size;
    XQTextVisual* run;
    bool joined, part;
  };
  thread_local std::vector<Placed> placed;
  placed.clear();
  // Walked as read: the page is not loaded yet.
  for (XQVisual* v = xqPageHead(st.page) ? xqPageHead(st.page)->next : nullptr; v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (!t->string || t->string->length <= 0) continue;
    const float bx = t->matrix[0], by = t->matrix[1];
    const float length = JoinBaselineLength(st, bx, by);
    if (!(length > 0) || !std::isfinite(length)) continue;
    const float ux = bx / length, uy = by / length;
    const XQChar& first = t->string->chars[0];
    const XQChar& last = t->string->chars[t->string->length - 1];
    const float a = first.x0 * ux + first.y0 * uy, b = last.x1 * ux + last.y1 * uy;
    const float across = first.y0 * ux - first.x0 * uy;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(across)) continue;
    const auto step = [](float u) { return int32_t(u * 64 + (u < 0 ? -0.5f : 0.5f)); };
    placed.push_back({step(ux), step(uy), across, std::min(a, b),
                      std::max(a, b), std::fabs(t->size), t, t->pieceElements != nullptr, false});
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) {
    if (x.dx != y.dx) return x.dx < y.dx;
    if (x.dy != y.dy) return x.dy < y.dy;
    return x.across < y.across;
  });
  bool any = false;
  const auto over = [](const Placed& x, const Placed& y) {
    const float size = std::min(x.size, y.size);
    const float overlap = std::min(x.to, y.to) - std::max(x.from, y.from);
    const float shorter = std::min(x.to - x.from, y.to - y.from);
    return overlap > 0.1f * size || (overlap > 0 && overlap >= 0.5f * shorter);
  };
  // A baseline holds a few dozen runs; past this many neighbours the run
  // is parted unasked, so that a page of one baseline costs no more than
  // reading its strings apart.
  constexpr size_t kMaxNeighbours = 256;
  for (size_t i = 0; i < placed.size(); ++i) {
    Placed& x = placed[i];
    if (!x.joined) continue;
    const float reach = 0.25f * x.size;
    size_t asked = 0;
    for (size_t k = i; k-- > 0 && !x.part;) {
      Placed& y = placed[k];
      if (y.dx != x.dx || y.dy != x.dy || x.across - y.across > reach) break;
      if (over(x, y)) x.part = y.part = any = true;
      if (++asked > kMaxNeighbours) x.part = any = true;
    }
    for (size_t k = i + 1; k < placed.size() && !x.part; ++k) {
      Placed& y = placed[k];
      if (y.dx != x.dx || y.dy != x.dy || y.across - x.across > reach) break;
      if (over(x, y)) x.part = y.part = any = true;
      if (++asked > kMaxNeighbours) x.part = any = true;
    }
  }
  if (!any) return;
  // The runs to part, found by their pieces.
  std::vector<const XQTextVisual*> parted;
  for (const Placed& x : placed) {
    if (x.part && x.joined) parted.push_back(x.run);
  }
  std::sort(parted.begin(), parted.end());
  std::vector<ImportState::JoinedPiece>& pieces = st.joined_pieces;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (!pieces[k].run || (k > 0 && pieces[k - 1].run == pieces[k].run)) continue;
    if (std::binary_search(parted.begin(), parted.end(), pieces[k].run)) PartJoinedRun(st, k);
  }
}

[[gnu::always_inline]] inline bool SameCorners(const XQPoint& a, const XQPoint& b) {
  return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f;
}

// The run's element list made anew with room for `total` characters and
// the end mark, holding its first `had` characters' elements (the run's
// one element where it had none). False where no room could be had.
[[gnu::noinline]] bool MakeJoinedElements(ImportState& st, XQTextVisual* run, int32_t had, int32_t total,
                                          int32_t capacity) {
  const int32_t room = std::max<int32_t>(capacity, total) + 1;
  auto* elements = static_cast<int32_t*>(xqChainAlloc(st.pool, size_t(room) * sizeof(int32_t), __FILE__, __LINE__));
  if (!elements) {
    yzvErrorClear();
    return false;
  }
  if (run->pieceElements) {
    std::memcpy(elements, run->pieceElements, size_t(had) * sizeof(int32_t));
  } else {
    for (int32_t i = 0; i < had; ++i) elements[i] = run->header.contentIndex;
  }
  st.join_elements = elements;
  st.join_elements_room = room;
  return true;
}

// The run's element list with room for `total` characters and the end
// mark: the one it has where that is the list being grown and holds them.
// Asked on every string a run takes in, so the common answer stays inline.
[[gnu::always_inline]] inline bool RoomForJoinedElements(ImportState& st, XQTextVisual* run, int32_t had,
                                                        int32_t total, int32_t capacity) {
  if (run->pieceElements && st.join_elements == run->pieceElements && total < st.join_elements_room) return true;
  return MakeJoinedElements(st, run, had, total, capacity);
}

// The next string of a kerned array, just read into `t`, joins the run its
// array's string before made when nothing but a small kern parts them: the
// same font, size, matrix, colours, marks and spacing (none), the kern
// well under a word space. Its characters keep the places they were laid
// out at and the element they were read from (pieceElements); `t` leaves
// the page. False, both as they were, for any other.
bool JoinKernedString(ImportState& st, XQGroupVisual* parent, XQTextVisual* run, XQTextVisual* t,
                      XQPoint run_end) {
  if (!run || !t || run == t || !run->string || !t->string || t->string->length <= 0 || run->string->length <= 0) {
    return false;
  }
  if (!st.actual_spans.empty() || st.bold_span.open || st.show.spaced || st.show.columns || st.decorating) return false;
  if (!run->font || run->font != t->font || run->fontDict != t->fontDict) return false;
  // Runs come in long stretches of one font: its kind is asked once.
  if (st.join_font != run->font) {
    st.join_font = run->font;
    st.join_font_ok = run->font->GetKind() != PDF::kYzvKindType3 && !xqFontWritesVertically(run->font);
  }
  if (!st.join_font_ok) return false;
  if (std::memcmp(run->matrix, t->matrix, 4 * sizeof(float)) != 0 || run->size != t->size ||
      run->fontSize != t->fontSize || run->hScale != t->hScale || run->rise != t->rise || run->render != t->render ||
      run->lineWidth != t->lineWidth || run->charSpacing != 0 || t->charSpacing != 0 || run->wordSpacing != 0 ||
      t->wordSpacing != 0) {
    return false;
  }
  if (t->flags != 0 || t->lineBreaks != 0 || t->tabWidth != 0 || t->props != run->props ||
      t->markedContent != run->markedContent || t->structItem != run->structItem ||
      t->galleyNumber != run->galleyNumber || t->galleyRef != run->galleyRef || t->glyphList || run->glyphList ||
      t->actualText || run->actualText || t->syntheticBold || run->syntheticBold || t->header.softMasked ||
      run->header.softMasked || (run->flags & kXQTextUnicode)) {
    return false;
  }
  // One operator's strings share its colours; read again, they are compared.
  if (!st.share_shows && (!SameTextColour(&run->fill, &t->fill) || !SameTextColour(&run->stroke, &t->stroke))) {
    return false;
  }
  // One height: the run's box goes on along the baseline.
  const XQPoint* a = run->header.quad;
  const XQPoint* b = t->header.quad;
  const XQPoint up_a{a[1].x - a[0].x, a[1].y - a[0].y}, up_b{b[1].x - b[0].x, b[1].y - b[0].y};
  const XQPoint up_a2{a[2].x - a[3].x, a[2].y - a[3].y}, up_b2{b[2].x - b[3].x, b[2].y - b[3].y};
  if (!SameCorners(up_a, up_b) || !SameCorners(up_a2, up_b2)) return false;
  // The kern, along the baseline and across it.
  const float bx = run->matrix[0], by = run->matrix[1];
  const float length = JoinBaselineLength(st, bx, by);
  const float size = std::fabs(run->size);
  if (!(length > 0) || !(size > 0) || !std::isfinite(length)) return false;
  const XQChar& first = t->string->chars[0];
  const float dx = first.x0 - run_end.x, dy = first.y0 - run_end.y;
  const float along = (dx * bx + dy * by) / length, across = (dy * bx - dx * by) / length;
  if (!std::isfinite(along) || !(std::fabs(along) <= 0.05f * size) || !(std::fabs(across) <= 1e-3f * size)) return false;
  const int32_t had = run->string->length, adds = t->string->length, total = had + adds;
  if (total > kMostJoinedChars) return false;
  XQString* string = run->string;
  if (total > string->capacity || string->owner != 1) {
    const int32_t room = std::max<int32_t>(std::max(2 * total, 2 * string->capacity), 64);
    XQString* grown = xqStringCreateHolding(st.pool, room, string->chars, had, adds);
    if (!grown) {
      yzvErrorClear();
      return false;
    }
    string = grown;
  }
  if (!RoomForJoinedElements(st, run, had, total, string->capacity)) return false;
  if (!run->pieceElements) NoteJoinedPiece(st, run, 0, run->header.contentIndex, run->matrix[4], run->matrix[5],
                                           run->header.quad, run->header.bbox);
  NoteJoinedPiece(st, run, had, t->header.contentIndex, t->matrix[4], t->matrix[5], t->header.quad, t->header.bbox);
  std::memcpy(string->chars + had, t->string->chars, size_t(adds) * sizeof(XQChar));
  string->length = total;
  for (int32_t i = had; i < total; ++i) st.join_elements[i] = t->header.contentIndex;
  st.join_elements[total] = kXQPiecesEnd;
  run->string = string;
  run->pieceElements = st.join_elements;
  run->header.quad[2] = b[2];
  run->header.quad[3] = b[3];
  std::memcpy(run->rangeQuad, run->header.quad, sizeof(run->rangeQuad));
  run->header.bbox = Union(run->header.bbox, t->header.bbox);
  xqVisUnlink(st.page, &t->header);
  if (parent) parent->lastHint = &run->header;
  return true;
}

// The run just built for the next string of a kerned array, or the run
// before it that the string joined (JoinKernedString).
[[gnu::noinline]] XQTextVisual* JoinBuiltRun(ImportState& st, XQGroupVisual* parent, XQTextVisual* made,
                                             XQPoint run_end) {
  XQTextVisual* run = st.last_made;
  if (!st.joins || made->charSpacing != 0 || made->wordSpacing != 0 || made->font != run->font ||
      run->charSpacing != 0 || st.decorating || !st.actual_spans.empty() || st.bold_span.open) {
    return made;
  }
  return JoinKernedString(st, parent, run, made, run_end) ? run : made;
}

// The next string of a kerned array goes straight onto the run its
// array's string before made, with no object of its own, where
// JoinKernedString would join the two: laid out as its own run would be
// (the same places to the bit), its box the one its run would get.
[[gnu::noinline]] bool AppendKernedString(ImportState& st, XQGroupVisual* parent, const PDF::ElementBuilderImpl& e,
                                          XQString* string, Int32 count, int32_t index) {
  XQTextVisual* run = st.last_made;
  const XQTextState& s = st.text.state;
  const ImportState::ShowShared& show = st.show;
  // Asked only where MayAppendKerned said yes: the font, the box's making,
  // the spacing and the spans are as a join needs them.
  if (count <= 0 || !run->string || run->string->length <= 0 || !s.font || !show.box_font) return false;
  const bool first_join = !run->pieceElements;
  // The run is still the last of its level.
  if (run->header.next || run->header.group != (parent ? &parent->header : nullptr)) return false;
  // The string before of this operation went onto this run, which nothing
  // has changed since but its text and box: the operation's state (read
  // once for all its strings, its matrix moved only along) is still the
  // run's.
  if (run != st.append_alike_run || st.show_serial != st.append_alike_serial) {
    const PDF::GState* gs = e.GetGState();
    if (!gs || gs->GetSoftMask()) return false;
    if (st.join_font != run->font) {
      st.join_font = run->font;
      st.join_font_ok = run->font->GetKind() != PDF::kYzvKindType3 && !xqFontWritesVertically(run->font);
    }
    if (!st.join_font_ok) return false;
    if (s.Tc != 0 || s.Tw != 0 || run->charSpacing != 0 || run->wordSpacing != 0 || s.pendingFlags != 0 ||
        s.pendingLineBreaks != 0 || s.pendingTabWidth != 0 || s.pendingParaStyle || s.props != run->props ||
        s.galleyNumber != run->galleyNumber || s.galleyRef != run->galleyRef || (run->flags & kXQTextUnicode) ||
        run->glyphList || run->actualText || run->syntheticBold || run->header.softMasked) {
      return false;
    }
    if (run->render != uint8_t(s.renderMode & 0x0F) || run->lineWidth != s.lineWidth || run->rise != s.Trise ||
        run->fontSize != s.Tfs || run->hScale != s.Tz || run->matrix[0] != s.Trm.a || run->matrix[1] != s.Trm.b ||
        run->matrix[2] != s.Trm.c || run->matrix[3] != s.Trm.d) {
      return false;
    }
  }
  // The kern: the pen against the run's end, along the baseline and across.
  const float bx = run->matrix[0], by = run->matrix[1];
  const float length = JoinBaselineLength(st, bx, by);
  const float size = std::fabs(run->size);
  if (!(length > 0) || !(size > 0) || !std::isfinite(length)) return false;
  const float dx = s.Trm.e - s.currentPoint.x, dy = s.Trm.f - s.currentPoint.y;
  const float along = (dx * bx + dy * by) / length, across = (dy * bx - dx * by) / length;
  if (!std::isfinite(along) || !(std::fabs(along) <= 0.05f * size) || !(std::fabs(across) <= 1e-3f * size)) return false;
  const int32_t had = run->string->length, total = had + count;
  if (total > kMostJoinedChars) return false;
  XQPoint quad[4];
  const XQPoint kept_end = s.currentPoint;
  xqTextPlaceInContext(st.text, quad, string, 0.0f);
  const XQPoint* a = run->header.quad;
  const XQPoint up_a{a[1].x - a[0].x, a[1].y - a[0].y}, up_b{quad[1].x - quad[0].x, quad[1].y - quad[0].y};
  const XQPoint up_a2{a[2].x - a[3].x, a[2].y - a[3].y}, up_b2{quad[2].x - quad[3].x, quad[2].y - quad[3].y};
  XQRect box_rect{};
  PDF::Rect box;
  bool fits = SameCorners(up_a, up_b) && SameCorners(up_a2, up_b2);
  XQString* grown = run->string;
  if (fits && (total > grown->capacity || grown->owner != 1)) {
    const int32_t room = std::max<int32_t>(std::max(2 * total, 2 * grown->capacity), 64);
    grown = xqStringCreateHolding(st.pool, room, run->string->chars, had, count);
    if (!grown) {
      yzvErrorClear();
      fits = false;
    }
  }
  if (fits) {
    fits = RoomForJoinedElements(st, run, had, total, grown->capacity);
    if (fits) run->pieceElements = st.join_elements;
  }
  if (!fits) {
    // As it was: the string is laid out again by the run it makes.
    st.text.state.currentPoint = kept_end;
    return false;
  }
  xqRectGrowByQuad(box_rect, quad, true);
  if (PlainTextBox(e, count, show, 0.0, box)) JoinBox(box_rect, box);
  if (first_join) NoteJoinedPiece(st, run, 0, run->header.contentIndex, run->matrix[4], run->matrix[5], run->header.quad,
                                  run->header.bbox);
  NoteJoinedPiece(st, run, had, index, s.Trm.e, s.Trm.f, quad, box_rect);
  std::memcpy(grown->chars + had, string->chars, size_t(count) * sizeof(XQChar));
  grown->length = total;
  for (int32_t i = had; i < total; ++i) st.join_elements[i] = index;
  st.join_elements[total] = kXQPiecesEnd;
  run->string = grown;
  run->header.quad[2] = quad[2];
  run->header.quad[3] = quad[3];
  std::memcpy(run->rangeQuad, run->header.quad, sizeof(run->rangeQuad));
  run->header.bbox = Union(run->header.bbox, box_rect);
  st.append_alike_run = run;
  st.append_alike_serial = st.show_serial;
  return true;
}

// A character that shows nothing of itself: a control, a soft hyphen, a
// zero-width space or joiner, a direction mark, a word joiner.
bool ShowsNothing(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF;
}

// Whether a glyph's own text tells no character: none, the replacement
// character, a private-use value, or one that shows nothing.
bool TellsNoCharacter(uint32_t c) {
  return c == 0 || c == 0xFFFD || c == kXQUndefinedChar || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 ||
         ShowsNothing(c);
}

// A blank of any width: a space glyph read as an en space is still a space.
bool IsBlank(uint32_t c) {
  return c == 0x20 || c == 0x09 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The characters of a span's text, each pair of halves one; empty where a
// half stands alone.
std::vector<uint32_t> TextCharacters(const std::u16string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return {};
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// A marked-content sequence's ActualText is what its glyphs stand for. The
// engine keeps it where the glyphs are its characters one for one, each
// the same or its capital: small capitals drawn as capitals at a smaller
// size, whose text is the lower-case letters; or, for an Arabic letter, one
// of its joined forms. So too one character over one glyph whose font maps
// it to a character that shows nothing (a hyphen the font maps to a soft
// hyphen): the glyph shows what the text says. Each such character keeps its
// own value beside its code, which still chooses the glyph.
// Where the text gives every glyph one character, it is believed too for a
// glyph whose own text tells none, and for a glyph of a letter that other
// spans give other characters (one fallback glyph drawn for several
// letters): the span's end and the page's decide (KeepActualText,
// DecideSpans). A letter that no other span reads otherwise keeps its
// letter: what the page shows is what it says.
void TakeActualText(ImportState& st, XQTextVisual* t, int32_t from) {
  ImportState::ActualSpan* span = nullptr;
  for (auto it = st.actual_spans.rbegin(); it != st.actual_spans.rend() && !span; ++it) {
    if (!it->text.empty()) span = &*it;
  }
  if (!span || !t || !t->string || from < 0 || t->string->length <= from) return;
  if (span->runs.size() < 4096) {
    span->runs.push_back(t);
  } else {
    span->too_many = true;
  }
  if (!span->usable) return;
  const size_t n = size_t(t->string->length - from);
  if (span->taken + n > span->points.size() || span->glyphs.size() + n > 4096) {
    span->usable = false;
    return;
  }
  std::vector<uint32_t> actual(n, 0);
  const size_t given_before = span->given.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = span->points[span->taken + i];
    const int32_t at = from + int32_t(i);
    const uint32_t shown = xqTextUnicodeAt(t, at);
    const uint16_t code = t->string->chars[at].code;
    span->glyphs.push_back({t, at, code, a, false});
    if (a == shown) continue;
    const bool one_for_one = span->points.size() == 1 && n == 1 && span->taken == 0;
    // A joined Arabic letter drawn by its presentation form reads as the
    // plain letter, as an edit wrote it.
    if (shown != 0 && a <= 0xFFFF &&
        (uint32_t(yzvToUpper(ichar(a))) == shown || xqIsArabicPresentationFormOf(shown, a) ||
         (one_for_one && ShowsNothing(shown) && !ShowsNothing(a)))) {
      actual[i] = a;
      continue;
    }
    if (TellsNoCharacter(a) || (IsBlank(a) && !TellsNoCharacter(shown)) || IsBlank(shown)) {
      span->given.resize(given_before);
      span->usable = false;
      return;
    }
    span->given.push_back({t, at, code, a, !TellsNoCharacter(shown)});
  }
  span->taken += n;
  for (size_t i = 0; i < n; ++i) {
    if (actual[i]) t->string->chars[from + int32_t(i)].attributes = actual[i];
  }
}

// At a span's end: where its ActualText was not its glyphs' characters
// one for one (a flag or a ligature drawn as one glyph, a text over several
// glyphs), every glyph drawn inside keeps the whole text, which the commit
// writes around them again while they stay as they were read. A span that
// gave its glyphs one character each reads so where their own text tells
// none; where it gave a letter's glyph another letter, it keeps the whole
// text until the page says whether the glyph stands for several.
void KeepActualText(ImportState& st, ImportState::ActualSpan& span) {
  if (span.text.empty() || span.runs.empty() || span.too_many || span.text.size() > 65536) return;
  const bool each_one = span.usable && span.taken == span.points.size();
  bool letters = false;
  if (each_one) {
    for (const ImportState::GlyphText& g : span.glyphs) {
      auto [it, added] = st.glyph_spans.try_emplace({g.run->font, g.code}, ImportState::GlyphSpans{g.value, false});
      if (!added && it->second.value != g.value) it->second.differ = true;
    }
    for (const ImportState::GlyphText& g : span.given) letters = letters || g.letter;
    if (!letters) {
      for (const ImportState::GlyphText& g : span.given) g.run->string->chars[g.index].attributes = g.value;
      return;
    }
  } else if (span.usable && span.given.empty()) {
    if (span.taken == span.points.size()) return;
    // Small capitals keep their letters one for one even where the text
    // runs on past their glyphs, as they always have.
    for (const XQTextVisual* t : span.runs) {
      for (int32_t i = 0; t->string && i < t->string->length; ++i) {
        if (t->string->chars[i].attributes) return;
      }
    }
  }
  std::vector<uint32_t> codes;
  ImportState::SpanToDecide decide;
  for (XQTextVisual* t : span.runs) {
    for (int32_t i = 0; t->string && i < t->string->length && codes.size() <= 65536; ++i) {
      const XQChar& c = t->string->chars[i];
      if (!xqTextIsGapChar(c)) codes.push_back(c.code);
      // What a glyph read as before the whole text, should the page decide
      // for the span's characters.
      if (letters && c.attributes && decide.given.size() < 65536) decide.given.push_back({t, i, c.code, c.attributes, false});
    }
  }
  if (codes.empty() || codes.size() > 65536) return;
  auto* actual = static_cast<XQActualText*>(xqChainAlloc(st.pool, sizeof(XQActualText), __FILE__, __LINE__));
  const auto* text = static_cast<const char16_t*>(xqChainCopy(st.pool, span.text.data(), span.text.size() * sizeof(char16_t)));
  const auto* kept = static_cast<const uint32_t*>(xqChainCopy(st.pool, codes.data(), codes.size() * sizeof(uint32_t)));
  if (!actual || !text || !kept) {
    yzvErrorClear();
    return;
  }
  actual->text = text;
  actual->length = int32_t(span.text.size());
  actual->codes = kept;
  actual->glyphs = int32_t(codes.size());
  for (XQTextVisual* t : span.runs) {
    // The characters one for one gave way to the whole text.
    for (int32_t i = 0; t->string && i < t->string->length; ++i) t->string->chars[i].attributes = 0;
    t->actualText = actual;
  }
  if (letters && st.spans_to_decide.size() < 65536) {
    decide.runs = span.runs;
    decide.whole = actual;
    decide.given.insert(decide.given.end(), span.given.begin(), span.given.end());
    st.spans_to_decide.push_back(std::move(decide));
  }
}

// The page read: a span that gave a letter's glyph another character reads
// as its characters where every such glyph is one that spans give
// different characters (one glyph drawn for letters the font lacks, each
// told by its span), the glyphs keeping their codes. Otherwise it keeps
// its whole text as read.
void DecideSpans(ImportState& st) {
  for (const ImportState::SpanToDecide& d : st.spans_to_decide) {
    bool believed = true;
    for (const ImportState::GlyphText& g : d.given) {
      const XQString* s = g.run->string;
      // Each glyph is still where it was read, in a run that keeps the span.
      if (!s || g.index >= s->length || s->chars[g.index].code != g.code || g.run->actualText != d.whole) {
        believed = false;
        break;
      }
      if (!g.letter) continue;
      auto it = st.glyph_spans.find({g.run->font, g.code});
      if (it == st.glyph_spans.end() || !it->second.differ) {
        believed = false;
        break;
      }
    }
    if (!believed) continue;
    for (XQTextVisual* t : d.runs) {
      if (t->actualText == d.whole) t->actualText = nullptr;
    }
    for (const ImportState::GlyphText& g : d.given) g.run->string->chars[g.index].attributes = g.value;
  }
  st.spans_to_decide.clear();
  st.glyph_spans.clear();
}

// A text run read: it takes the ActualText of the spans around it, and
// the decoration the engine's markers give.
inline void TakeText(ImportState& st, XQVisual* added, XQVisual* before, int32_t joined_at) {
  if (added && added->type == XQ_VIS_TEXT && !st.actual_spans.empty()) {
    TakeActualText(st, reinterpret_cast<XQTextVisual*>(added), added == before ? joined_at : 0);
  }
  if (added && added != before && added->type == XQ_VIS_TEXT && st.open_text.size() < 1000000) {
    auto* t = reinterpret_cast<XQTextVisual*>(added);
    st.open_text.push_back(t);
    if (st.decorating && !t->decoration) {
      t->decoration = xqTLDecorationCopy(st.page, &st.decoration);
      for (int k = 0; t->decoration && k < 2 && st.decorated.size() < 2000000; ++k) {
        if (t->decoration->slot[k].on) st.decorated.push_back({&t->decoration->slot[k], st.decoration_lines});
      }
    }
  }
}

bool SameTextColour(const XQTextColourRef* a, const XQTextColourRef* b) {
  const XQColour* x = xqTextColourGet(a);
  const XQColour* y = xqTextColourGet(b);
  if (!x || !y) return x == y;
  if (x->type != y->type || x->count != y->count) return false;
  for (int i = 0; i < std::min<int>(x->count, 4); ++i) {
    if (std::fabs(x->c[i] - y->c[i]) > 0.0005f) return false;
  }
  return true;
}

// Whether copy is one of the engine's synthetic-bold copies of the last
// characters of glyph (as many as like, the same as like's): the same codes
// in the same look, moved a fiftieth of the size back or forth along the
// baseline. A copy takes none of the marks meant for the text after it.
bool IsBoldCopy(const XQTextVisual* glyph, const XQTextVisual* copy, const XQTextVisual* like) {
  if (!glyph || !copy || !glyph->string || !copy->string) return false;
  const int n = copy->string->length, g = glyph->string->length;
  if (n < 1 || n > g || (like && (!like->string || like->string->length != n))) return false;
  // The copies of clipping text paint without clipping; a file written
  // before they did has copies that clip too.
  const bool render = copy->render == glyph->render || copy->render == xqTLBoldCopyRender(glyph->render);
  if (copy->font != glyph->font || copy->fontDict != glyph->fontDict || !render ||
      !(std::fabs(copy->fontSize - glyph->fontSize) <= 1e-3f * std::max(1.0f, std::fabs(glyph->fontSize))) ||
      !SameTextColour(&copy->fill, &glyph->fill) || !SameTextColour(&copy->stroke, &glyph->stroke)) {
    return false;
  }
  if ((copy->flags & ~kXQTextUnicode) || copy->lineBreaks || copy->tabWidth != 0 || copy->actualText) return false;
  const float scale = std::fabs(glyph->matrix[0]) + std::fabs(glyph->matrix[1]) + std::fabs(glyph->matrix[2]) +
                      std::fabs(glyph->matrix[3]);
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(copy->matrix[i] - glyph->matrix[i]) <= 1e-3f * scale)) return false;
  }
  const XQChar* mine = glyph->string->chars + (g - n);
  const XQChar* theirs = copy->string->chars;
  const float dx = theirs[0].x0 - mine[0].x0, dy = theirs[0].y0 - mine[0].y0;
  // The content keeps the offset to a few decimals.
  const XQPoint back = xqTLBoldOffset(glyph, 0), ahead = xqTLBoldOffset(glyph, 1);
  const float step = std::hypot(ahead.x, ahead.y);
  const float tolerance = 0.2f * step + 1e-3f;
  if (!(step > 0) || (std::hypot(dx - back.x, dy - back.y) > tolerance && std::hypot(dx - ahead.x, dy - ahead.y) > tolerance)) {
    return false;
  }
  for (int k = 0; k < n; ++k) {
    if (theirs[k].code != mine[k].code || std::fabs(theirs[k].x0 - mine[k].x0 - dx) > tolerance ||
        std::fabs(theirs[k].y0 - mine[k].y0 - dy) > tolerance) {
      return false;
    }
  }
  return true;
}

// The uid under which a read synthetic-bold character's span (its marks
// and copies) waits with the decoration lines for the element of its
// glyph to go: longer than a marker's uid, so never one of a file's own.
constexpr const char kBoldSpanUid[] = "\x7f" "boldspan:";

std::string BoldSpanUid(int32_t glyph_element) { return kBoldSpanUid + std::to_string(glyph_element); }

// The element of the glyph a bold span's uid names; -1 for another uid.
int32_t BoldSpanGlyph(const std::string& uid) {
  constexpr size_t n = sizeof(kBoldSpanUid) - 1;
  if (uid.size() <= n || uid.compare(0, n, kBoldSpanUid) != 0) return -1;
  char* end = nullptr;
  const long value = std::strtol(uid.c_str() + n, &end, 10);
  return end && *end == 0 && value >= 0 && value <= INT32_MAX ? int32_t(value) : -1;
}

// The bold span ends as it began: its copies are text after all, read as
// any other.
void DropBoldSpan(ImportState& st) {
  std::vector<XQTextVisual*> copies = std::move(st.bold_span.copies);
  st.bold_span = ImportState::BoldSpan{};
  for (XQTextVisual* t : copies) TakeText(st, &t->header, nullptr, 0);
}

// At a bold span's end: its copies are the synthetic bold of the glyph
// before it, which stands alone and marked, as detection would leave it;
// the span's elements go with that glyph's when it is written again, the
// commit drawing the copies anew.
void TakeBoldCopies(ImportState& st, int32_t end) {
  ImportState::BoldSpan& bold = st.bold_span;
  auto* list = xqPageDecorationElements(st.page);
  // The engine writes two copies of a glyph: a span with another count is
  // no bold of its making, and its text stays as it reads.
  if (bold.copies.size() != 2 || !bold.glyph || !list || list->size() + bold.copies.size() + 2 > 1000000) {
    DropBoldSpan(st);
    return;
  }
  XQTextVisual* glyph = PartJoinedRun(st, bold.glyph);
  const int n = bold.copies.front()->string->length;
  if (!glyph->string || glyph->string->length < n) {
    DropBoldSpan(st);
    return;
  }
  if (glyph->string->length > n) {
    if (xqTextSplit(st.page, glyph, glyph->string->length - n) != 0) {
      yzvErrorClear();
      DropBoldSpan(st);
      return;
    }
    glyph = reinterpret_cast<XQTextVisual*>(glyph->header.next);
    if (!glyph || glyph->header.type != XQ_VIS_TEXT) {
      DropBoldSpan(st);
      return;
    }
    if (st.open_text.size() < 1000000) st.open_text.push_back(glyph);
  }
  glyph->syntheticBold = 1;
  const std::string uid = BoldSpanUid(glyph->header.contentIndex);
  list->push_back({bold.begin, uid});
  for (XQTextVisual* copy : bold.copies) {
    list->push_back({copy->header.contentIndex, uid});
    xqVisUnlink(st.page, &copy->header);
  }
  list->push_back({end, uid});
  bold = ImportState::BoldSpan{};
}

void AddForm(ImportState& st, XQGroupVisual* parent, const PDF::Element& e, int depth, int32_t index) {
  SDF::Obj* form = e.GetXObject();
  const SDF::Obj* identity = form ? form->GetDirect(true) : nullptr;
  if (depth >= kMaxFormDepth || (identity && st.open_forms.count(identity))) {
    // A form that draws itself: its content is left out, the page goes on.
    YZV_REPORT(12, "Syntax error");
    return;
  }
  auto* group = reinterpret_cast<XQGroupVisual*>(xqVisCreate(st.pool, XQ_VIS_FORM_START, 0));
  if (!group) return;
  group->kind = kXQGroupForm;
  group->form = form;
  const Common::Matrix2D& m = e.GetCTM();
  const double values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int i = 0; i < 6; ++i) group->matrix[i] = group->placed[i] = float(values[i]);
  // Drawn through a soft mask, its content is all painted through it.
  if (const PDF::GState* gs = e.GetGState(); gs && gs->GetSoftMask()) {
    group->header.softMasked = 1;
    NoteSoftMask(st, e, &group->header, &m);
  }
  SetBox(&group->header, e);
  group->header.contentIndex = group->header.orderIndex = index;
  group->header.oid = xqPageNextObjectId(st.page);
  Place(st, parent, &group->header);
  try {
    st.reader.FormBegin();
  } catch (const Common::Exception&) {
    // The reader refuses a form it cannot enter (too deep, or reaching
    // itself): the group stays empty and the page goes on.
    YZV_REPORT(12, "Syntax error");
    return;
  }
  if (identity) st.open_forms.insert(identity);
  ImportElements(st, group, depth + 1);
  st.reader.End();
  if (identity) st.open_forms.erase(identity);
}

// A shading of the page's own level or of the form `form` draws, with the
// clip group innermost where it paints in that level (from `floor` up): it
// goes with that group when the group moves.
void NoteShading(ImportState& st, const PDF::Element& e, int32_t index, int floor, XQGroupVisual* form) {
  constexpr size_t kMaxNoted = 100000;
  std::vector<XQShadingMark>* list = xqPageShadings(st.page);
  if (!list || list->size() >= kMaxNoted || !e.GetXObject()) return;
  for (int k = st.groups.top; k >= floor && k >= 0; --k) {
    XQGroupVisual* g = st.groups.entries[k].group;
    if (g && (g->kind == kXQGroupClip || g->kind == kXQGroupSelect)) {
      list->push_back({index, g, e.GetXObject(), form});
      return;
    }
  }
}

void ImportElements(ImportState& st, XQGroupVisual* parent, int depth) {
  // Elements are numbered by their place in their own level: the page's
  // elements as the writing reader numbers them, a form's children from 0.
  int32_t ordinal = -1;
  const int floor = st.groups.top + 1;
  const int depth_at_entry = st.gdepth;
  // xqGroupCurrent, inline: asked several times for every element.
  auto current = [&]() {
    const XQGroupStack& groups = st.groups;
    XQGroupVisual* open = groups.top < floor || groups.top < 0 ? nullptr : groups.entries[groups.top].group;
    return open ? open : parent;
  };
  auto last_of = [&](XQGroupVisual* in) -> XQVisual* { return in ? xqVisLastChild(in) : xqPageGetTail(st.page); };
  // A text element: a run of its own, or more of the run before.
  auto take_text = [&](PDF::ElementBuilderImpl* e, int32_t index) __attribute__((always_inline)) {
    if (depth == 0 && st.shape) NoteHeldGlyph(*st.shape, index);
    XQVisual* before = last_of(current());
    if (e->GetGState() && e->GetGState()->GetTextRenderMode() == 7 && !(before && before->type == XQ_VIS_TEXT)) {
      if (XQGroupVisual* g = xqGroupBegin(st.page, st.pool, &st.groups, current(), kXQGroupSelect, st.gdepth - 1)) {
        g->header.contentIndex = g->header.orderIndex = index;
      }
    }
    // Text may join the run before it: what it adds starts at the
    // run's old end.
    const auto* joined = before && before->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(before) : nullptr;
    const int32_t joined_at = joined && joined->string ? joined->string->length : 0;
    const UInt32 serial = st.reader.GetShowSerial();
    st.same_show = e == st.show_element && serial == st.show_serial && !st.reader.LastInjected();
    st.show_element = e;
    st.show_serial = serial;
    XQTextVisual* made = AddText(st, current(), *e, index);
    st.last_made = made;
    st.decoration_uid.clear();
    XQVisual* added = made ? &made->header : last_of(current());
    if (st.bold_span.open) {
      auto* copy = added && added != before && added->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(added)
                                                                          : nullptr;
      ImportState::BoldSpan& bold = st.bold_span;
      if (copy && st.actual_spans.size() == bold.depth && bold.copies.size() < 2 &&
          IsBoldCopy(bold.glyph, copy, bold.copies.empty() ? nullptr : bold.copies.front())) {
        bold.copies.push_back(copy);
        return;
      }
      DropBoldSpan(st);
    }
    TakeText(st, added, before, joined_at);
  };
  // The reader's elements are its builders, whose accessors are called directly.
  PDF::ElementBuilderImpl* e = nullptr;
  for (;;) {
    // The strings of a kerned array after its first come straight from the
    // builder that read it, and ask only what a text element asks.
    PDF::ElementBuilderImpl* string = e && e->GetType() == PDF::Element::e_text && e->MayHavePieceRun()
                                          ? st.reader.NextArrayStringBuilder()
                                          : nullptr;
    e = string ? string : st.reader.NextBuilder();
    if (!e) break;
    const int32_t index = depth == 0 ? e->GetSequenceNumber() : ++ordinal;
    if (depth == 0) xqPageSetLastElement(st.page, index);
    if (string) {
      if (depth == 0 && st.shape) NoteShape(*st.shape, *e, index);
      st.depth = depth;
      take_text(e, index);
      continue;
    }
    // Copies of a glyph are all a bold span holds.
    if (st.bold_span.open && e->GetType() != PDF::Element::e_text &&
        e->GetType() != PDF::Element::e_marked_content_end) {
      DropBoldSpan(st);
    }
    // Only a text element right after one of its operation shares its state.
    if (e->GetType() != PDF::Element::e_text) st.show_element = nullptr;
    if (depth == 0 && st.shape) {
      NoteShape(*st.shape, *e, index);
      if (e->GetType() == PDF::Element::e_group_end && st.shape->whole && st.shape->tape) {
        ContentShape::RestorePlace at{index, 0, 0};
        if (st.reader.TapedRestoreAt(at.place, at.operators_before)) st.shape->restores.push_back(at);
      }
      if ((e->GetType() == PDF::Element::e_group_begin || e->GetType() == PDF::Element::e_group_end) &&
          st.shape->whole && st.shape->tape) {
        SDF::Obj* stream = nullptr;
        UInt64 end = 0;
        // Only a stream read from a loan is known to count its places
        // from its first decoded byte, in the bytes kept with them.
        if (st.reader.ParsedPlace(stream, end)) {
          if (st.shape->lent.empty() || st.shape->lent.back().first != stream) {
            st.shape->lent.emplace_back(stream, st.reader.ParsedBytes());
          }
          if (st.shape->lent.back().second) st.shape->byte_places.push_back({index, stream, end});
        }
      }
    }
    st.depth = depth;
    switch (e->GetType()) {
      case PDF::Element::e_group_begin: ++st.gdepth; break;
      case PDF::Element::e_group_end:
        if (st.gdepth > depth_at_entry) --st.gdepth;
        if (st.held_clip_gdepth > st.gdepth) {
          st.held_clip_gdepth = -1;
          st.text.state.underHeldClip = false;
        }
        xqGroupCloseAtDepth(&st.groups, st.gdepth);
        break;
      case PDF::Element::e_path:
        if (!st.decoration_uid.empty() && depth == 0 && !e->IsClippingPath()) {
          AddDecorationLine(st, *e, index);
          break;
        }
        st.decoration_uid.clear();
        if (st.gdepth > 0 && IsHeldLineClip(st.doc, st.text.state.galleyNumber, *e)) {
          // It goes, like the galley's marks, when the galley is written again.
          if (depth == 0 && st.shape) NoteHeldClip(*st.shape, index, st.text.state.galleyNumber);
          st.held_clip_gdepth = st.gdepth;
          st.text.state.underHeldClip = true;
          break;
        }
        if (e->IsClippingPath()) {
          if (XQGroupVisual* g = xqGroupBegin(st.page, st.pool, &st.groups, current(), kXQGroupClip, st.gdepth - 1)) {
            g->header.contentIndex = g->header.orderIndex = index;
          }
        }
        AddPath(st, current(), *e, index);
        break;
      case PDF::Element::e_text: take_text(e, index); break;
      case PDF::Element::e_text_begin: st.open_text.clear(); break;
      case PDF::Element::e_image:
        st.decoration_uid.clear();
        AddImage(st, current(), *e, index);
        break;
      case PDF::Element::e_inline_image:
        NoteInlineImage(st, *e, index, depth == 0 ? nullptr : current());
        NoteSoftMask(st, *e, nullptr, nullptr);
        break;
      case PDF::Element::e_shading:
        NoteSoftMask(st, *e, nullptr, nullptr);
        NoteShading(st, *e, index, floor, depth == 0 ? nullptr : parent);
        break;
      case PDF::Element::e_form:
        st.decoration_uid.clear();
        AddForm(st, current(), *e, depth, index);
        break;
      case PDF::Element::e_text_end: {
        // The text object's end: where a rewritten run of it is written.
        XQVisual* last = last_of(current());
        if (last && last->type == XQ_VIS_TEXT) {
          auto* t = reinterpret_cast<XQTextVisual*>(last);
          if (t->endId == -1) t->endId = index;
        }
        for (XQTextVisual* t : st.open_text) {
          if (t->endId == -1) t->endId = index;
        }
        st.open_text.clear();
        break;
      }
      case PDF::Element::e_marked_content_point:
        MarkedPoint(st, *e);
        // A galley's mark names the galley it and the marks after it belong to.
        if (depth == 0 && st.shape) NoteMark(*st.shape, *e, index, st.text.state.galleyNumber);
        break;
      case PDF::Element::e_marked_content_begin: {
        st.marked = true;
        ImportState::ActualSpan span;
        SDF::Obj* props = e->GetMCPropertyDict();
        SDF::Obj* actual = props && props->IsDict() ? props->FindObj("ActualText") : nullptr;
        if (actual && actual->IsString()) {
          UString text;
          actual->GetAsPDFText(text);
          span.text = text.GetRep();
          span.points = TextCharacters(span.text);
          span.usable = !span.points.empty();
        }
        const bool silent = actual && actual->IsString() && span.text.empty();
        if (st.actual_spans.size() < 256) {
          st.actual_spans.push_back(std::move(span));
        } else {
          ++st.actual_spans_unkept;
          break;
        }
        // The page's own content only: a form's elements are numbered apart.
        SDF::Obj* tag = e->GetMCTag();
        XQVisual* last = last_of(current());
        if (silent && depth == 0 && tag && tag->IsName() && !std::strcmp(tag->GetName(), "Span") && last &&
            last->type == XQ_VIS_TEXT && reinterpret_cast<XQTextVisual*>(last)->string &&
            reinterpret_cast<XQTextVisual*>(last)->string->length > 0 && last->contentIndex >= 0) {
          st.bold_span.open = true;
          st.bold_span.glyph = reinterpret_cast<XQTextVisual*>(last);
          st.bold_span.depth = st.actual_spans.size();
          st.bold_span.begin = index;
        }
        break;
      }
      case PDF::Element::e_marked_content_end:
        if (st.bold_span.open) {
          if (st.actual_spans_unkept == 0 && st.actual_spans.size() == st.bold_span.depth) {
            TakeBoldCopies(st, index);
          } else {
            DropBoldSpan(st);
          }
        }
        if (st.actual_spans_unkept > 0) {
          --st.actual_spans_unkept;
        } else if (!st.actual_spans.empty()) {
          KeepActualText(st, st.actual_spans.back());
          st.actual_spans.pop_back();
        }
        break;
      default: break;  // shadings are passed over
    }
  }
  if (st.bold_span.open) DropBoldSpan(st);
  if (depth == 0) DecideSpans(st);
  xqGroupCloseTo(&st.groups, floor);
  st.gdepth = depth_at_entry;
  if (st.held_clip_gdepth > st.gdepth) {
    st.held_clip_gdepth = -1;
    st.text.state.underHeldClip = false;
  }
  if (depth == 0) ColourDecorations(st);
}

}  // namespace

void xqPageAddPath(XQPage* page, const PDF::Element& element) {
  if (!page) return;
  ImportState st;
  st.page = page;
  st.doc = xqPageGetDoc(page);
  st.pool = xqPageGetObjectChain(page);
  AddPath(st, nullptr, element, -1);
}

bool xqPageSaveAround(XQPage* page, int32_t element, int32_t* save, int32_t* restore) {
  std::shared_ptr<void>* slot = page ? xqPageContentShape(page) : nullptr;
  if (!slot || !*slot || element < 0) return false;
  const auto* shape = static_cast<const ContentShape*>(slot->get());
  const int64_t count = int64_t(shape->kinds.size());
  if (!shape->whole || count != int64_t(xqPageGetLastElement(page)) + 1 || element >= count) return false;
  auto kind = [&](int64_t k) { return shape->kinds[size_t(k)] & ContentShape::kKind; };
  int64_t opened = -1, closed = -1;
  for (int64_t k = element - 1, depth = 0; k >= 0; --k) {
    if (kind(k) == ContentShape::kRestore) {
      ++depth;
    } else if (kind(k) == ContentShape::kSave && depth-- == 0) {
      opened = k;
      break;
    }
  }
  for (int64_t k = element + 1, depth = 0; opened >= 0 && k < count; ++k) {
    if (kind(k) == ContentShape::kSave) {
      ++depth;
    } else if (kind(k) == ContentShape::kRestore && depth-- == 0) {
      closed = k;
      break;
    }
  }
  if (opened < 0 || closed < 0) return false;
  *save = int32_t(opened);
  *restore = int32_t(closed);
  return true;
}

std::string xqLinkURL(const char* url) {
  const std::string text = url ? url : "";
  if (text.find("://") != std::string::npos || text.find("mailto:") != std::string::npos) return text;
  return "http://" + text;
}

bool xqLinkTargetAllowed(const std::string& target) {
  const size_t colon = target.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = target.substr(0, colon);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto") return true;
  return (scheme == "http" || scheme == "https") && target.compare(colon, 3, "://") == 0;
}

int xqPageAddLink(XQPage* page, const XQRect* rect, const char* url, bool border) {
  if (!page || !rect || !url) return 0;
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
  SDF::Obj* dict = xqPageGetDict(page);
  if (!library || !dict) return 0;
  try {
    SDF::SDFDoc& doc = *library->GetSDFDoc();
    const std::string target = xqLinkURL(url);
    SDF::Obj* action = doc.CreateIndirectDict();
    action->PutName("S", "URI");
    action->PutString("URI", target.c_str());
    PDF::Annot annot = PDF::Annot::Create(doc, PDF::Annot::e_Link, PDF::Rect(rect->left, rect->bottom, rect->right, rect->top));
    PDF::Annots::Link link(annot.GetSDFObj());
    link.SetAction(action);
    if (border) {
      link.SetBorderStyle(PDF::Annot::BorderStyle(0, 1, 0, 0));
      PDF::Annot::Color colour;
      colour.count = 3;
      link.SetColor(colour, 3);
    } else {
      // Without a /Border a reader draws the default one-point frame.
      link.SetBorderStyle(PDF::Annot::BorderStyle(0, 0, 0, 0), true);
    }
    SDF::Obj* annots = dict->FindObj("Annots");
    if (!annots || !annots->IsArray()) annots = dict->PutArray("Annots");
    annots->PushBack(annot.GetSDFObj());
    xqPageNextSerial(page);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    YZV_REPORT(14, "%s", e.GetMessage());
    return 14;
  }
  return 0;
}

void xqPageImportSharesShowState(bool on) { tl_share_show_state = on; }
void xqPageImportJoinsKernedStrings(XQKernedJoin way) { tl_kerned_join = way; }
void xqPageCommitWritesRunsDirect(bool on) { tl_runs_direct = on; }
uint64_t xqPageCommitCharsWrittenDirect() { return tl_direct_chars; }

int xqPageTieOverprint(XQPage* page, const XQTextVisual* glyph, XQTextVisual* copy) {
  auto* list = xqPageDecorationElements(page);
  // Linked into the page's list, every object has one before it.
  if (!list || !glyph || !copy || copy == glyph || !copy->header.prev || glyph->header.contentIndex < 0 ||
      copy->header.contentIndex < 0 || list->size() >= 1000000) {
    return 0;
  }
  list->push_back({copy->header.contentIndex, BoldSpanUid(glyph->header.contentIndex)});
  xqVisUnlink(page, &copy->header);
  return 1;
}

int xqPageLoadContent(XQPage* page) {
  if (!page) return 0;
  xqPageSettle(page);
  if (xqPageIsLoaded(page)) return 0;
  SDF::Obj* dict = xqPageGetDict(page);
  if (!dict || !xqDocGetKyvDoc(xqPageGetDoc(page))) return 0;
  xqVisInsertAfter(page, xqPageHead(page), nullptr);  // an empty list
  xqPageClearDeleted(page);
  if (auto* lines = xqPageDecorationElements(page)) lines->clear();
  if (auto* images = xqPageInlineImages(page)) images->clear();
  if (auto* images = xqPageFormInlineImages(page)) images->clear();
  if (auto* masks = xqPageSoftMasks(page)) masks->clear();
  if (auto* shadings = xqPageShadings(page)) shadings->clear();
  if (auto* untied = xqPageUntiedCopies(page)) untied->reset();
  if (auto* shadows = xqPageTextShadows(page)) shadows->reset();
  if (auto* languages = xqPageMarkedLanguages(page)) languages->reset();
  if (XQParaStyleMarks* marks = xqPageParaStyleMarks(page)) *marks = XQParaStyleMarks{};
  auto st = std::make_unique<ImportState>();
  st->page = page;
  st->doc = xqPageGetDoc(page);
  st->pool = xqPageGetObjectChain(page);
  st->text.page = page;
  st->text.pool = st->pool;
  st->share_shows = tl_share_show_state;
  // The pieces' room is kept from page to page, up to a page's worth.
  constexpr size_t kKeptJoinedPieces = size_t(1) << 16;
  thread_local std::vector<ImportState::JoinedPiece> spare_pieces;
  st->joined_pieces.swap(spare_pieces);
  st->joined_pieces.clear();
  st->joins = tl_kerned_join != XQKernedJoin::kApart;
  st->part_all = tl_kerned_join == XQKernedJoin::kJoinThenPart;
  std::shared_ptr<void>* shape_slot = xqPageContentShape(page);
  if (shape_slot) shape_slot->reset();
  auto shape = std::make_shared<ContentShape>();
  st->shape = shape.get();
  int result = 0;
  std::shared_ptr<void>* tape = xqPageContentTape(page);
  if (tape) tape->reset();
  try {
    // The parse is kept for the page's commit, which writes the content
    // again from the same operators.
    st->reader.RecordTape(true);
    st->reader.Begin(dict);
    shape->tape = st->reader.TapeRecorded();
    ImportElements(*st, nullptr, 0);
    PartRunsUnderCopies(*st);
    spare_pieces.swap(st->joined_pieces);
    // A page of one long kerned word (a string a letter) made room for
    // hundreds of thousands of pieces: kept, that room stayed taken while
    // the page was edited and written, and for every page after.
    if (spare_pieces.capacity() > kKeptJoinedPieces) std::vector<ImportState::JoinedPiece>().swap(spare_pieces);
    st->reader.End();
    if (!st->marked) KeepNoLanguages(page);
    if (tape) *tape = st->reader.TakeTape();
    if (shape_slot && shape->whole) *shape_slot = std::move(shape);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    YZV_REPORT(14, "%s", e.GetMessage());
    result = 1;
  } catch (...) {
    YZV_REPORT(14, "Unknown exception");
    result = 1;
  }
  // Noted in paint order, a nested form's among its form's: by form (a
  // page read in part keeps what was noted).
  if (auto* images = xqPageFormInlineImages(page)) {
    std::stable_sort(images->begin(), images->end(), [](const auto& a, const auto& b) { return a.form < b.form; });
  }
  if (auto* masks = xqPageSoftMasks(page)) MarkSharedSoftMasks(*masks);
  xqPageSetLoaded(page, true, result == 0);
  xqPageClearChanges(page);
  return result;
}

// ---- Writing edits back ----

namespace {

// Asks for the cache line at `p` ahead of its use. The commit's walks read
// a few fields of each character's record, records far apart on lines the
// walks since their last reading pushed out: fetched a few characters on,
// they are there when the walk comes to them instead of being waited for
// one after the other. (An inline instruction: the compiler may drop the
// builtin where it sees nothing come of it.)
inline void FetchLine(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (p) asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  (void)p;
#endif
}

// Whether a character is one of the editor's controls (its font the edit
// control font), as xqTLIsControlChar tells, made inline: the commit's
// walks ask it of every character of the changed galleys, and of the page.
inline bool IsControlChar(const XQTextVisual* c) { return c && c->font && c->font->isEditControl; }

// The uid under which the elements of a synthetic-bold character's copies
// are kept with the page's decoration lines, so that they go when the
// character is written again: the galley's for a galley character ("B"
// and its number), the object's own for loose text ("b" and its OID).
std::string BoldUid(const XQTextVisual& t) {
  char text[16];
  std::snprintf(text, sizeof(text), "b%u", unsigned(t.header.oid));
  return text;
}
std::string GalleyBoldUid(int32_t galley) {
  char text[16];
  std::snprintf(text, sizeof(text), "B%d", int(galley));
  return text;
}

// How see-through text was painted: its fill and stroke opacity, its
// blend mode, and the soft mask it was painted through with the matrix
// the mask was set under (page space). Text written again where another
// state is in force takes them along.
struct TextLook {
  float fill = 1, stroke = 1;
  Int32 blend = PDF::GState::e_bl_normal;
  SDF::Obj* mask = nullptr;
  Common::Matrix2D at = Common::Matrix2D();
  // The mask's matrix only counts with a mask.
  bool operator==(const TextLook& o) const {
    return fill == o.fill && stroke == o.stroke && blend == o.blend && mask == o.mask && (!mask || at == o.at);
  }
  bool Plain() const { return fill >= 1 && stroke >= 1 && blend == PDF::GState::e_bl_normal && !mask; }
};

// One group of elements the injector writes after an existing element.
// One element of a rewritten galley: a marked-content point of the
// engine, a save or restore, a text object's bracket or one character.
struct GalleyOp {
  enum Kind {
    kPoint, kSave, kBeginText, kChar, kEndText, kRestore, kRect, kBoldCopy, kClip, kSpan, kSpanEnd, kOpacity,
    kShadowCopy
  } kind;
  const char* tag = nullptr;
  SDF::Obj* props = nullptr;
  XQTextVisual* c = nullptr;  // a bold copy's character; a run's first
  // A run of characters that follow each other in their line, written one
  // after the other with nothing between them: `count` of them from `chars`.
  XQTextVisual* const* chars = nullptr;
  int32_t count = 0;
  // A synthetic-bold copy's or a shadow's offset from its character;
  // kOpacity's fill and stroke opacity.
  XQPoint shift{0, 0};
  // kOpacity's blend mode and soft mask, where it sets either (kept by
  // the injector).
  const TextLook* look = nullptr;
  // A decoration line, filled; the clip of held lines. Kept by the
  // injector: a character's element has none, and stays small.
  const XQDecorationPath* rect = nullptr;
  const std::string* uid = nullptr;  // the decoration line's uid
};

// A character straight after the one before it in its line, with nothing
// written between them, joins that one's record; any other starts one.
// Asked once per character: the join is made inline, a record started
// (once per run) in a call of its own.
[[gnu::noinline]] void StartCharOp(std::vector<GalleyOp>& run, XQTextVisual* const* at) {
  GalleyOp chars{GalleyOp::kChar, nullptr, nullptr, *at};
  chars.chars = at;
  chars.count = 1;
  run.push_back(chars);
}

// Whether two characters' shadows are drawn alike: one fill, one offset
// (within half a thousandth of the size: the pieces of one word read
// apart measure it each for itself).
bool SameShadow(const XQTextVisual& a, const XQTextVisual& b) {
  if (a.shadow == b.shadow) return true;
  if (!a.shadow || !b.shadow) return false;
  if (std::fabs(a.shadow->along - b.shadow->along) > 0.5f || std::fabs(a.shadow->across - b.shadow->across) > 0.5f) {
    return false;
  }
  const XQColour* x = xqTextColourGet(&a.shadow->fill);
  const XQColour* y = xqTextColourGet(&b.shadow->fill);
  return x && y && !xqColourDiffers(x, y);
}

[[gnu::always_inline]] inline void AddCharOp(std::vector<GalleyOp>& run, XQTextVisual* const* at) {
  if (!run.empty() && run.back().kind == GalleyOp::kChar && run.back().chars + run.back().count == at) {
    ++run.back().count;
    return;
  }
  StartCharOp(run, at);
}

struct Injection {
  int32_t after = 0;
  int32_t sequence = 0;
  XQVisual* visual = nullptr;
  SDF::Obj* form = nullptr;  // a rewritten form's copy, drawn in place of the original
  int step = 0;
  int sub = 0;  // the next character of a run of them at `step`
  const std::vector<GalleyOp>* ops = nullptr;  // a rewritten galley
  // Of a run of a galley's text: the galley, and its ops (the injector
  // owns them) as the commit may join the next run's to them.
  const XQGalley* run_of = nullptr;
  std::vector<GalleyOp>* run = nullptr;
  // Marks put before a line the file keeps, inside its text object: they
  // carry no "cm" of the element before them.
  bool bare = false;
  // The clip a text visual is written under: a column's glyph held past
  // its box, kept but not shown. Null for none.
  const XQDecorationPath* clip = nullptr;
  // Of a held glyph wholly outside its clip: written in a span that gives
  // it no text, so that extraction, which sees no clip, does not read it
  // into the text it stands over (the next column's, below the box).
  bool unseen = false;
  bool unseen_open = false;
  // The "YzvTDD" markers a column's decorated glyph is written between, the
  // one that gives it its decorations on the next reading and the one that
  // ends them.
  SDF::Obj* decoration = nullptr;
  SDF::Obj* decoration_end = nullptr;
  bool decoration_marked = false;
  // A text visual's shadow is written, its glyph still to come.
  bool shadow_written = false;
  // A form shown again drawn anew at its place, as its copy `form`.
  bool anew = false;
  // A shading painted again in place of its element `restated`, moved by
  // `moved` (page space) with the clip group it paints in.
  SDF::Obj* shading = nullptr;
  Common::Matrix2D moved = Common::Matrix2D();
  int32_t restated = -1;
};

// Visuals hold page-space coordinates; an element injected under a "cm"
// of the content maps them back through the inverse of the matrix in force
// there, and inside a form through the form's place on the page (`level`,
// from the form's space to the page's). A singular matrix draws nothing
// whatever is written.
Common::Matrix2D PageToUser(PDF::ElementBuilderImpl& b, const Common::Matrix2D& level = Common::Matrix2D()) {
  PDF::GState& gs = b.CurrentGState();
  const Common::Matrix2D base = level * (gs.GetCTM() * gs.GetTransform().Inverse());
  if (base.IsIdentity() || !(std::fabs(base.Determinant()) > 1e-12)) return Common::Matrix2D();
  return base.Inverse();
}

void SetColour(PDF::ElementBuilderImpl& b, bool stroke, const XQColour& c, SDF::Obj* pattern = nullptr,
               int32_t pattern_tag = -1) {
  double comps[4] = {c.c[0], c.c[1], c.c[2], c.c[3]};
  if (c.type == 12 && pattern) {
    if (c.patternSpace && c.count > 0 && c.count <= 4) {
      // An uncoloured pattern paints in the components given with it, in
      // the base of its space: both go with it, wherever it is written.
      PDF::GState::ColorSide side;
      side.mp_space_obj = c.patternSpace;
      side.m_family = PDF::ColorSpace::kPattern;
      side.m_comps = c.count;
      try {
        side.m_space = PDF::CreateContentColorSpace(c.patternSpace);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
        // The writer names the space by its object.
      }
      b.SetColorSpace(stroke, side);
      b.SetPatternColor(stroke, pattern, comps, c.count, pattern_tag);
      return;
    }
    // A coloured pattern: no components of its own.
    b.SetPatternColor(stroke, pattern, comps, 0, pattern_tag);
    return;
  }
  switch (c.type) {
    case 2: b.SetDeviceColor(stroke, PDF::ColorSpace::kDeviceRGB, comps, 3); break;
    case 3: b.SetDeviceColor(stroke, PDF::ColorSpace::kDeviceCMYK, comps, 4); break;
    default: b.SetDeviceColor(stroke, PDF::ColorSpace::kDeviceGray, comps, 1); break;
  }
}

// The pattern of a text colour, when it lies in the document the run's font
// is written into: text copied from another document is written without it.
SDF::Obj* OwnPattern(const XQColour& c, SDF::Obj* font) {
  if (c.type != 12 || !c.pattern || !font) return nullptr;
  return c.pattern->GetDoc() && c.pattern->GetDoc() == font->GetDoc() ? c.pattern : nullptr;
}

// The page's injector: drops the elements of deleted and changed visuals
// and writes changed paths, images and text runs from their records, each
// between "q" and "Q", and rewritten forms in place of their originals.
// The "Para" resource entries earlier writings left on the page, by the
// signature of their style, for one writing to name again.
struct ParaNames {
  bool indexed = false;
  std::unordered_map<std::string, std::vector<std::string>> earlier;
  // The number the page's next new name tries first: one past the count of
  // the page's own names, whatever other pages sharing the dictionary put
  // into it.
  int next = 1;
  // The commit's "Para" dictionary while the page has none: filled here
  // and made the page's, indirect, once its content is written
  // (ParaResourcesToKeep). Shared by the page's injector and its forms'.
  std::unique_ptr<SDF::Dict>* made = nullptr;
};

struct ContentClips;

class EngineInjector : public PDF::IElementInjector {
public:
  std::vector<int32_t> removed;
  std::vector<Injection> entries;
  // Saves that go whole with all they hold, by their save and restore,
  // outside any text object, in content order (DropEmptiedBrackets): the
  // commit's reading may pass over what lies between.
  std::vector<std::pair<int32_t, int32_t>> passable;
  // The saves that go whole, outermost, in content order (DropEmptiedBrackets).
  std::vector<std::pair<int32_t, int32_t>> emptied;
  // The "Para" resource names earlier writings gave, for this one to reuse.
  ParaNames para_names;
  // Galley element lists and the inline property dictionaries of their
  // marks, kept until the content is written.
  std::vector<std::unique_ptr<std::vector<GalleyOp>>> galley_ops;
  std::vector<std::unique_ptr<SDF::Obj>> inline_dicts;
  std::vector<std::unique_ptr<XQDecorationPath>> rects;  // of the decoration lines and held lines' clips
  // The clips of the glyphs vertical boxes hold past their foot or last
  // edge, by glyph: each is written from its record under its column's.
  std::unordered_map<const XQVisual*, const XQDecorationPath*> held_glyphs;
  // Those of them the clip hides whole (HoldColumnGlyphs).
  std::unordered_set<const XQVisual*> unseen_glyphs;
  // The markers of the decorated glyphs of boxes of columns, by glyph.
  std::unordered_map<const XQVisual*, std::pair<SDF::Obj*, SDF::Obj*>> column_decorations;
  // The boxes of columns whose rules are written after their glyphs
  // (WriteColumnRules), where and in which order.
  struct ColumnRules {
    int32_t after;
    XQGalley* galley;
    int32_t sequence;
  };
  // Where the glyphs of a box of columns written again whole go, and in
  // which order: after the box's mark, one after the other, so that the
  // next reading finds them under their box's mark, not another box's.
  std::unordered_map<const XQVisual*, std::pair<int32_t, int32_t>> column_places;
  std::vector<ColumnRules> column_rules;
  std::vector<std::unique_ptr<std::string>> uids;  // of the decoration lines written
  std::vector<std::unique_ptr<std::string>> bold_uids;  // of the loose bold copies written
  std::unique_ptr<SDF::Dict> bold_silence;  // the loose copies' span: no text of their own
  // The span of an empty ActualText: what it draws says no text.
  SDF::Dict* Silence() {
    if (!bold_silence) {
      bold_silence = std::make_unique<SDF::Dict>();
      bold_silence->PutText("ActualText", UString(std::u16string()));
    }
    return bold_silence.get();
  }
  // The uid of the decoration line the element given last draws, or null.
  const std::string* last_uid = nullptr;
  // Whether the element given last, a galley's character, may go into the
  // string of the character given before it: the writer joins them when
  // nothing (state, matrix, adjustment) sets them apart.
  bool last_joins = false;
  // What the element given last stands for: a visual written from its
  // record (a galley's character among them), a rewritten form's group, or
  // null for an element of the engine's own (marks, brackets, lines).
  XQVisual* last_visual = nullptr;
  // The element of the content the element given last paints again (a
  // moved shading), or -1.
  int32_t last_restated = -1;
  // The element given last carries a soft mask set anew: its state is
  // written with it, before a text object it begins (a mask set under
  // another matrix needs a "cm", which a text object may not hold).
  bool last_sets_mask = false;
  // From the space of the content written to the page's: a form's place
  // when the injector writes into a form's copy.
  Common::Matrix2D level_to_page;
  // The page written, for the page's own level (null for a form's copy).
  XQPage* page = nullptr;
  // The page content's shape as the load read it, while it is the
  // content's (null otherwise): kept lines' marks go before their saves.
  const ContentShape* shape = nullptr;
  // The form whose content a form's copy is written from (null for the
  // page's own level).
  SDF::Obj* level_form = nullptr;
  // The content's clips, read once a rewritten galley needs them: the
  // page's, or the form's (level_form).
  std::unique_ptr<ContentClips> content_clips;
  // Looks of the galleys' runs their ops name, beside those of the
  // content's clips: soft masks moved with their boxes.
  std::vector<std::unique_ptr<TextLook>> looks;
  // The filled paths of the page's own content (element, box): where a
  // rewritten galley's text might now lie under one (LiftAboveFills).
  std::vector<std::pair<int32_t, XQRect>> page_fills;
  // The same by element, made when a lift first asks.
  std::unordered_map<int32_t, XQRect> page_fill_boxes;

  void Prepare() {
    // Most of the numbers are a galley's taken text, in order already.
    if (!std::is_sorted(removed.begin(), removed.end())) SortUnique(removed);
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    const auto before = [](const Injection& a, const Injection& b) {
      return a.after != b.after ? a.after < b.after : a.sequence < b.sequence;
    };
    std::stable_sort(entries.begin(), entries.end(), before);
    m_removed_cursor = m_entry_cursor = 0;
  }

  // The numbers sorted, each once. Element numbers lie close together (a
  // page's elements, a thousand or so numbers among them): a bit per number
  // of their range, set and read in order, takes the place of a sort.
  static void SortUnique(std::vector<int32_t>& numbers) {
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    const uint64_t range = uint64_t(int64_t(*high) - int64_t(*low)) + 1;
    if (range > 64 * uint64_t(numbers.size()) + 4096) {
      std::sort(numbers.begin(), numbers.end());
      return;
    }
    const int32_t base = *low;
    std::vector<uint64_t> bits(size_t((range + 63) / 64), 0);
    for (const int32_t n : numbers) {
      const uint64_t at = uint64_t(int64_t(n) - base);
      bits[size_t(at / 64)] |= uint64_t(1) << (at % 64);
    }
    numbers.clear();
    for (size_t w = 0; w < bits.size(); ++w) {
      for (uint64_t word = bits[w]; word; word &= word - 1) {
        numbers.push_back(int32_t(int64_t(base) + int64_t(w * 64) + std::countr_zero(word)));
      }
    }
  }

  // After Prepare: these elements go too (sorted, each once).
  void AlsoRemove(const std::vector<int32_t>& more) {
    if (more.empty()) return;
    const std::ptrdiff_t middle = std::ptrdiff_t(removed.size());
    removed.insert(removed.end(), more.begin(), more.end());
    std::inplace_merge(removed.begin(), removed.begin() + middle, removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  }

  bool IsRemoved(Int32 sequence) override {
    while (m_removed_cursor < removed.size() && removed[m_removed_cursor] < sequence) ++m_removed_cursor;
    return m_removed_cursor < removed.size() && removed[m_removed_cursor] == sequence;
  }

  // After Prepare: the removed numbers are sorted, each once.
  bool AreRemoved(Int32 first, Int32 count) override {
    if (count <= 0) return false;
    // Asked ahead of IsRemoved: its cursor stays where it is.
    auto at = std::lower_bound(removed.begin() + std::ptrdiff_t(m_removed_cursor), removed.end(), first);
    if (removed.end() - at < count) return false;
    return *at == first && at[count - 1] == first + count - 1;
  }

  // After Prepare: the last element from `first` on up to which nothing
  // goes and nothing is given after any element but that last one. Asks
  // ahead: no cursor moves.
  Int32 UntouchedTo(Int32 first) const {
    Int32 to = std::numeric_limits<Int32>::max();
    const auto gone = std::lower_bound(removed.begin(), removed.end(), first);
    if (gone != removed.end()) to = *gone - 1;
    const auto given = std::lower_bound(entries.begin(), entries.end(), first,
                                        [](const Injection& entry, Int32 at) { return entry.after < at; });
    if (given != entries.end()) to = std::min(to, Int32(given->after));
    return to;
  }

  // Entries whose place the content never reached (its last element, after
  // which the reader injects nothing): their next element, or false.
  bool InjectRest(PDF::ElementBuilderImpl& b) {
    while (m_entry_cursor < entries.size()) {
      if (Step(entries[m_entry_cursor], b)) return true;
      ++m_entry_cursor;
    }
    return false;
  }

  // Whether an entry may stand after this element; entries whose place
  // was passed are dropped as Inject drops them.
  bool MayInject(Int32 sequence) override {
    while (m_entry_cursor < entries.size() && entries[m_entry_cursor].after < sequence) ++m_entry_cursor;
    return m_entry_cursor < entries.size() && entries[m_entry_cursor].after == sequence;
  }

  Int32 NextPlace(Int32 from) override {
    while (m_entry_cursor < entries.size() && entries[m_entry_cursor].after < from) ++m_entry_cursor;
    return m_entry_cursor < entries.size() ? entries[m_entry_cursor].after : std::numeric_limits<Int32>::max();
  }

  bool Inject(Int32 sequence, PDF::ElementBuilderImpl& b) override {
    while (m_entry_cursor < entries.size()) {
      Injection& entry = entries[m_entry_cursor];
      if (entry.after < sequence) {
        ++m_entry_cursor;  // its place was never reached
        continue;
      }
      if (entry.after > sequence) return false;
      if (Step(entry, b)) return true;
      ++m_entry_cursor;
    }
    return false;
  }

private:
  // The entry's next element; false when it has none left.
  bool Step(Injection& entry, PDF::ElementBuilderImpl& b) {
    m_run_valid = false;
    m_direct_builder = nullptr;
    last_restated = -1;
    last_sets_mask = false;
    if (entry.ops) {
      while (entry.step < int(entry.ops->size())) {
        const GalleyOp& op = (*entry.ops)[size_t(entry.step)];
        // The characters of a run are taken one at a time, each as the
        // element of its own it stands for.
        XQTextVisual* c = op.c;
        if (op.kind == GalleyOp::kChar || (op.kind == GalleyOp::kShadowCopy && op.chars)) {
          c = op.chars[entry.sub];
          if (++entry.sub < op.count) {
            --entry.step;
          } else {
            entry.sub = 0;
          }
        }
        ++entry.step;
        // A bold copy stands for nothing: the next reading finds its
        // character once the copies are merged again.
        last_visual = op.kind == GalleyOp::kChar && c ? &c->header : nullptr;
        const bool copy_op = op.kind == GalleyOp::kBoldCopy || op.kind == GalleyOp::kShadowCopy;
        last_uid = op.kind == GalleyOp::kRect || copy_op ? op.uid : nullptr;
        if (op.kind != GalleyOp::kChar && !copy_op) m_pen.valid = false;
        // A character may share the string of the character written just
        // before it; a bold copy or anything else keeps its own.
        last_joins = op.kind == GalleyOp::kChar && c && m_char_before == &entry;
        if (op.kind != GalleyOp::kChar) m_char_before = nullptr;
        if (entry.bare && op.kind == GalleyOp::kPoint) {
          PDF::GState& gs = b.CurrentGState();
          const Common::Matrix2D ctm = gs.GetCTM();
          gs.SetTransform(Common::Matrix2D());
          gs.SetCTM(ctm);
        }
        const bool written = op.kind == GalleyOp::kChar         ? c && WriteRun(*c, b, true)
                             : op.kind == GalleyOp::kShadowCopy ? c && WriteShadowCopy(*c, b, true)
                                                                : WriteOp(op, b);
        if (written) {
          if (op.kind == GalleyOp::kChar) m_char_before = &entry;
          return true;
        }
      }
      return false;
    }
    m_pen.valid = false;
    m_char_before = nullptr;
    last_joins = false;
    last_uid = nullptr;
    last_visual = entry.visual;
    const int step = entry.step++;
    if (entry.shading) return ShadingStep(entry, step, b);
    if (entry.form && !entry.anew) {
      if (step > 0) return false;
      b.Do(entry.form);
      return b.IsReady();
    }
    XQVisual* v = entry.visual;
    if (!v) return false;
    if (v->type == XQ_VIS_TEXT) return TextStep(*reinterpret_cast<XQTextVisual*>(v), entry, step, b);
    // A clipping path clips what follows it up to the restore of its level:
    // no "q" ... "Q" of its own, and no colours or width to leak.
    if (v->type == XQ_VIS_PATH && xqPathIsClip(v)) return ClipStep(*reinterpret_cast<XQPathVisual*>(v), step, b);
    switch (step) {
      case 0: b.q(); return b.IsReady();
      case 1:
        if (v->type == XQ_VIS_PATH) {
          auto& p = *reinterpret_cast<XQPathVisual*>(v);
          // Drawn in the user space the file painted it in: its width, dashes
          // and the shape of its pen are measured there.
          Common::Matrix2D user;
          const Common::Matrix2D to_own = FromUserSpace(p, user);
          b.CurrentGState().SetTransform(PageToUser(b, level_to_page) * user);
          SetColour(b, false, p.fillColour, p.fillPattern, p.fillPatternTag);
          SetColour(b, true, p.strokeColour, p.strokePattern, p.strokePatternTag);
          b.CurrentGState().SetLineWidth(p.lineWidth);
          SetLineStyle(p, b);
          Outline(p, b, to_own);
          const uint16_t op = p.paintOp;
          const bool fill = op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23);
          const bool stroke = op == 1 || op == 3 || op == 15 || op == 20 || op == 21;
          const bool winding = !(op == 3 || op == 6 || op == 19 || op == 21 || op == 23);
          if (fill || stroke) {
            b.PaintPath(stroke, fill, winding);
          } else {
            b.EndPath();
          }
          if (b.IsReady()) return true;
          return Step(entry, b);  // nothing painted: on to "Q"
        }
        if (v->type == XQ_VIS_IMAGE) {
          auto& image = *reinterpret_cast<XQImageVisual*>(v);
          const float* m = image.matrix;
          const Common::Matrix2D place(m[0], m[1], m[2], m[3], m[4], m[5]);
          b.CurrentGState().SetTransform(PageToUser(b, level_to_page) * place);
          CarrySoftMask(v, place, b);
          if (image.xobject) b.Do(image.xobject);
          if (b.IsReady()) return true;
        }
        // A form shown again after a commit left its Do out: drawn anew at
        // its place.
        if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) {
          auto& group = *reinterpret_cast<XQGroupVisual*>(v);
          const float* m = group.matrix;
          const Common::Matrix2D place(m[0], m[1], m[2], m[3], m[4], m[5]);
          b.CurrentGState().SetTransform(PageToUser(b, level_to_page) * place);
          CarrySoftMask(v, place, b);
          if (SDF::Obj* drawn = entry.form ? entry.form : group.form) b.Do(drawn);
          if (b.IsReady()) return true;
        }
        return Step(entry, b);
      case 2: b.Q(); return b.IsReady();
      default: return false;
    }
  }

  // A shading in a save of its own, under the matrix it was painted at
  // then its move.
  bool ShadingStep(const Injection& entry, int step, PDF::ElementBuilderImpl& b) {
    switch (step) {
      case 0: b.q(); return b.IsReady();
      case 1: {
        PDF::GState& gs = b.CurrentGState();
        const Common::Matrix2D painted = level_to_page * gs.GetCTM();
        gs.SetTransform(PageToUser(b, level_to_page) * entry.moved * painted);
        b.Shading(entry.shading);
        last_restated = entry.restated;
        return b.IsReady();
      }
      case 2: b.Q(); return b.IsReady();
      default: return false;
    }
  }

  // A picture or a form of the page's level drawn at `place` (page space)
  // through a mask nothing else paints through takes the mask along: set
  // again under it where it now stands, the mask lies under it as it did
  // (a new ExtGState; what else used the old one keeps it).
  void CarrySoftMask(const XQVisual* v, const Common::Matrix2D& place, PDF::ElementBuilderImpl& b) const {
    if (!page || !v->softMasked || !level_to_page.IsIdentity()) return;
    const XQSoftMaskMark* mark = xqPageOwnSoftMask(page, v);
    PDF::GState& gs = b.CurrentGState();
    if (!mark || gs.GetSoftMask() != mark->mask) return;
    const double* o = mark->own;
    const Common::Matrix2D at = place * Common::Matrix2D(o[0], o[1], o[2], o[3], o[4], o[5]);
    gs.SetSoftMask(mark->mask);
    gs.SetSoftMaskTransform(at);
  }

  // The matrix `user` a path read from the file was painted under (identity
  // for one the engine made, or one whose matrix has no inverse), and the
  // map from the page back into that space.
  static Common::Matrix2D FromUserSpace(const XQPathVisual& p, Common::Matrix2D& user) {
    const float* m = p.userMatrix;
    const Common::Matrix2D read(m[0], m[1], m[2], m[3], m[4], m[5]);
    user = Common::Matrix2D();
    const double det = read.Determinant();
    if (read.IsIdentity() || !std::isfinite(det) || !(std::fabs(det) > 1e-12)) return Common::Matrix2D();
    for (double x : {read.h, read.v}) {
      if (!std::isfinite(x)) return Common::Matrix2D();
    }
    user = read;
    return read.Inverse();
  }

  // Cap, join, miter limit and dashes as the file set them for the path, for
  // a path drawn in its own user space. A path the engine made keeps the
  // state in force.
  static void SetLineStyle(const XQPathVisual& p, PDF::ElementBuilderImpl& b) {
    if (!p.lineStyleKept) return;
    PDF::GState& gs = b.CurrentGState();
    gs.SetLineCap(p.lineCap);
    gs.SetLineJoin(p.lineJoin);
    if (p.miterLimit >= 1) gs.SetMiterLimit(p.miterLimit);
    std::vector<double> dashes;
    if (p.dashes && p.dashCount > 0) dashes.assign(p.dashes, p.dashes + p.dashCount);
    gs.SetDashPattern(dashes, p.dashPhase);
  }

  // The path's outline, its points taken through `m`.
  static void Outline(const XQPathVisual& p, PDF::ElementBuilderImpl& b,
                      const Common::Matrix2D& m = Common::Matrix2D()) {
    auto at = [&](int32_t k, int32_t j, double& x, double& y) {
      x = p.points[k + j].x;
      y = p.points[k + j].y;
      m.Mult(x, y);
    };
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int32_t i = 0, k = 0; i < p.opCount; ++i) {
      switch (p.ops[i]) {
        case kXQPathMove: at(k, 0, x0, y0); b.MoveTo(x0, y0); ++k; break;
        case kXQPathLine: at(k, 0, x0, y0); b.LineTo(x0, y0); ++k; break;
        case kXQPathCurve:
          at(k, 0, x0, y0);
          at(k, 1, x1, y1);
          at(k, 2, x2, y2);
          b.CurveTo(x0, y0, x1, y1, x2, y2);
          k += 3;
          break;
        case kXQPathClose: b.ClosePath(); ++k; break;
        default: break;
      }
    }
  }

  bool ClipStep(XQPathVisual& p, int step, PDF::ElementBuilderImpl& b) {
    if (step > 0) return false;
    const uint16_t op = p.paintOp;
    const bool winding = !(op == 19 || op == 21 || op == 23);
    const bool fill = op >= 20 && op <= 23;
    const bool stroke = op == 20 || op == 21;
    // No "q" of its own to undo a "cm": the points go into the user space
    // of the content that follows instead.
    const Common::Matrix2D to_user = PageToUser(b, level_to_page);
    b.CurrentGState().SetTransform(Common::Matrix2D());
    if (fill) SetColour(b, false, p.fillColour, p.fillPattern, p.fillPatternTag);
    if (stroke) {
      SetColour(b, true, p.strokeColour, p.strokePattern, p.strokePatternTag);
      // The width is measured in the space the file painted the clip in;
      // here it is drawn in the content's.
      Common::Matrix2D user;
      FromUserSpace(p, user);
      b.CurrentGState().SetLineWidth(p.lineWidth * std::sqrt(std::fabs(to_user.Determinant() * user.Determinant())));
    }
    Outline(p, b, to_user);
    b.Clip(winding);
    if (fill || stroke) {
      b.PaintPath(stroke, fill, winding);
    } else {
      b.EndPath();
    }
    return b.IsReady();
  }

  bool WriteOp(const GalleyOp& op, PDF::ElementBuilderImpl& b) {
    switch (op.kind) {
      case GalleyOp::kPoint: PDF::MakeMarkedContentPoint(b, op.tag, op.props); return true;
      case GalleyOp::kSpan: PDF::MakeMarkedContent(b, op.tag, op.props); return b.IsReady();
      case GalleyOp::kSpanEnd:
        b.NullifyCurrentElement();
        b.EMC();
        return b.IsReady();
      case GalleyOp::kSave: b.q(); return b.IsReady();
      case GalleyOp::kBeginText: b.BT(); return b.IsReady();
      case GalleyOp::kChar: return false;  // its characters are written by Step
      case GalleyOp::kBoldCopy: return op.c && WriteBoldCopy(*op.c, op.shift, b, true);
      case GalleyOp::kShadowCopy: return op.c && WriteShadowCopy(*op.c, b, true);
      case GalleyOp::kEndText: b.ET(); return b.IsReady();
      case GalleyOp::kRestore: b.Q(); return b.IsReady();
      case GalleyOp::kOpacity: {
        // Set for the run's text, which writes it with its first glyphs.
        PDF::GState& gs = b.CurrentGState();
        gs.SetFillOpacity(op.shift.x);
        gs.SetStrokeOpacity(op.shift.y);
        if (op.look) {
          gs.SetBlendMode(op.look->blend);
          if (op.look->mask) {
            gs.SetSoftMask(op.look->mask);
            gs.SetSoftMaskTransform(op.look->at);
            last_sets_mask = true;
          }
        }
        return false;
      }
      case GalleyOp::kRect:
      case GalleyOp::kClip: {
        if (!op.rect) return false;
        const XQRect& r = op.rect->rect;
        const Common::Matrix2D to_user = PageToUser(b, level_to_page);
        b.CurrentGState().SetTransform(Common::Matrix2D());
        if (op.kind == GalleyOp::kRect) SetColour(b, false, op.rect->colour);
        double corners[4][2] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
        if (op.rect->turned) {
          for (int i = 0; i < 4; ++i) {
            corners[i][0] = op.rect->corner[i].x;
            corners[i][1] = op.rect->corner[i].y;
          }
        }
        for (int i = 0; i < 4; ++i) {
          double x = corners[i][0], y = corners[i][1];
          to_user.Mult(x, y);
          if (i == 0) {
            b.MoveTo(x, y);
          } else {
            b.LineTo(x, y);
          }
        }
        b.ClosePath();
        if (op.kind == GalleyOp::kClip) {
          b.Clip(true);
          b.EndPath();
        } else {
          b.PaintPath(false, true, true);
        }
        return b.IsReady();
      }
    }
    return false;
  }

  // A text visual written from its record; a synthetic-bold one is drawn
  // with its two offset copies in the same text object. A step that writes
  // nothing moves the entry past it, so that the text object is ended once.
  bool TextStep(XQTextVisual& t, Injection& entry, int step, PDF::ElementBuilderImpl& b) {
    auto skip_to = [&](int next) {
      entry.step = next + 1;
      return TextStep(t, entry, next, b);
    };
    switch (step) {
      case 0: b.q(); return b.IsReady();
      case 1: {
        if (entry.decoration && !entry.decoration_marked) {
          entry.decoration_marked = true;
          --entry.step;  // the clip is still to come
          last_visual = nullptr;
          PDF::MakeMarkedContentPoint(b, "YzvTDD", entry.decoration);
          return true;
        }
        // A held glyph: under the clip of what its column shows, and when
        // the clip hides it whole, in a span that says no text.
        if (!entry.clip) return skip_to(2);
        last_visual = nullptr;
        if (entry.unseen && !entry.unseen_open) {
          entry.unseen_open = true;
          --entry.step;  // the span is still to come
          GalleyOp clip{GalleyOp::kClip};
          clip.rect = entry.clip;
          return WriteOp(clip, b);
        }
        if (entry.unseen) {
          PDF::MakeMarkedContent(b, "Span", Silence());
          return b.IsReady();
        }
        GalleyOp clip{GalleyOp::kClip};
        clip.rect = entry.clip;
        return WriteOp(clip, b);
      }
      case 2: b.BT(); return b.IsReady();
      case 3:
        if (xqTLHasShadow(&t) && !entry.shadow_written) {
          entry.shadow_written = true;
          --entry.step;  // the glyph is still to come, over its shadow
          if (WriteShadowCopy(t, b, false)) {
            last_visual = nullptr;
            bold_uids.push_back(std::make_unique<std::string>(BoldUid(t)));
            last_uid = bold_uids.back().get();
            return true;
          }
          ++entry.step;
        }
        if (WriteRun(t, b, t.syntheticBold != 0)) return true;
        return skip_to(8);
      case 4: {
        // The copies draw the weight and say no text of their own; the
        // file's own copy is drawn as the file drew it.
        if (!t.syntheticBold) return skip_to(8);
        if (t.syntheticBold == kXQBoldTwin) return skip_to(5);
        PDF::MakeMarkedContent(b, "Span", Silence());
        last_visual = nullptr;
        return b.IsReady();
      }
      case 5:
      case 6:
        if (t.syntheticBold == kXQBoldTwin && step == 6) return skip_to(8);
        if (WriteBoldCopy(t, t.syntheticBold == kXQBoldTwin ? xqTLTwinOffset(&t) : xqTLBoldOffset(&t, step - 5), b,
                          true)) {
          // The copies go with their character when it is written again.
          last_visual = nullptr;
          bold_uids.push_back(std::make_unique<std::string>(BoldUid(t)));
          last_uid = bold_uids.back().get();
          return true;
        }
        return skip_to(step + 1);
      case 7:
        b.NullifyCurrentElement();
        b.EMC();
        last_visual = nullptr;
        return b.IsReady();
      case 8: b.ET(); return b.IsReady();
      case 9:
        if (entry.unseen_open) {
          entry.unseen_open = false;
          --entry.step;  // the restore is still to come
          b.NullifyCurrentElement();
          b.EMC();
          last_visual = nullptr;
          return b.IsReady();
        }
        b.Q();
        return b.IsReady();
      case 10:
        // The glyph's decorations end with it.
        if (!entry.decoration) return false;
        last_visual = nullptr;
        PDF::MakeMarkedContentPoint(b, "YzvTDD", entry.decoration_end);
        return true;
      default: return false;
    }
  }

  // A bold copy of clipping text paints as its glyph does but adds nothing
  // to the clip: the clip stays the glyph's own shape, not the wider one of
  // three glyphs side by side, and clip-only text gets copies that draw
  // nothing, the weight's mark alone.
  bool WriteBoldCopy(const XQTextVisual& t, XQPoint shift, PDF::ElementBuilderImpl& b, bool follows) {
    XQTextVisual copy = t;
    copy.matrix[4] += shift.x;
    copy.matrix[5] += shift.y;
    copy.render = xqTLBoldCopyRender(t.render);
    return WriteRun(copy, b, follows, HeldRise(t));
  }

  // The shadow a glyph stands for, drawn just before it: the glyph at the
  // shadow's offset in the shadow's fill (the next reading finds it and
  // the glyph drawn after it as the file had them).
  bool WriteShadowCopy(const XQTextVisual& t, PDF::ElementBuilderImpl& b, bool follows) {
    if (!xqTLHasShadow(&t)) return false;
    const XQPoint shift = xqTLShadowOffset(&t);
    XQTextVisual copy = t;
    copy.matrix[4] += shift.x;
    copy.matrix[5] += shift.y;
    copy.fill = t.shadow->fill;
    copy.syntheticBold = 0;
    return WriteRun(copy, b, follows, HeldRise(t));
  }

  // The rise a run keeps apart from its matrix, as a share of its size: a
  // line's characters stand on the baseline with their glyphs raised above
  // it, while a run read and not cut into characters has the rise in its
  // matrix, its first glyph at the matrix's origin.
  // Asked of every character a line writes, nearly all with no rise: that
  // test is made inline, the glyph's place read only for a raised one.
  static float HeldRise(const XQTextVisual& t) {
    if (!(std::fabs(t.rise) > 0.0005f) || !t.string) return 0;
    return RaisedRise(t);
  }
  [[gnu::noinline]] static float RaisedRise(const XQTextVisual& t) {
    for (int32_t i = 0; i < t.string->length; ++i) {
      const XQChar& c = t.string->chars[i];
      if (xqTextIsGapChar(c)) continue;
      const float tolerance = 1e-3f * std::max(1.0f, std::fabs(t.size));
      const bool at_origin = std::fabs(c.x0 - t.matrix[4]) <= tolerance && std::fabs(c.y0 - t.matrix[5]) <= tolerance;
      return at_origin ? 0 : t.rise;
    }
    return 0;
  }

  // Where the next character of the open text object would start: the text
  // matrix set last and the pen's offset from it in text space.
  struct Pen {
    bool valid = false;
    // Whether the run that set the matrix writes vertically: an adjustment
    // moves such a pen down its column, not along the line.
    bool vertical = false;
    double m[6] = {1, 0, 0, 1, 0, 0};
    // m's determinant, worked out as the matrix is set (the same product
    // Continues made for every character of the line).
    double det = 1;
    double x = 0, y = 0;
  };

  // The TJ adjustment (thousandths of a text-space unit) that takes the pen
  // to the origin of a run of matrix `m`; false when the run needs a text
  // matrix of its own (another size or direction, off the pen's baseline,
  // or too far for the adjustment's six significant digits). Adjustments
  // are rounded to what the content keeps, so that the pen tracked here is
  // the one the next reading finds.
  // With `linear_known`, m's linear part passed for the pen's matrix before.
  // std::round for |v| under 2^52 (the adjustments stay under a million),
  // made inline: once per character. The integer part is exact there, and
  // so is the fraction left.
  static double RoundHalfAway(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return std::round(v);
    double whole = double(int64_t(v));
    if (std::fabs(v - whole) >= 0.5) whole += v < 0 ? -1.0 : 1.0;
    return whole == 0 ? std::copysign(0.0, v) : whole;
  }

  // The float nearest v, as a value of its own. GCC 12 at -O3 loses the
  // rounding where two values go to float and back as one vector: the
  // matrix written and the pen then kept the doubles, and the content
  // changed with how this file was inlined. The empty asm costs nothing
  // and holds the float the matrix is meant to be.
  static float AsFloat(double v) {
    float f = float(v);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(f));
#else
    volatile float held = f;
    f = held;
#endif
    return f;
  }

  bool Continues(const float* m, double& adjust, bool linear_known = false) const {
    if (!m_pen.valid) return false;
    if (!linear_known) {
      const double scale =
          std::fabs(m_pen.m[0]) + std::fabs(m_pen.m[1]) + std::fabs(m_pen.m[2]) + std::fabs(m_pen.m[3]);
      for (int i = 0; i < 4; ++i) {
        if (std::fabs(double(m[i]) - m_pen.m[i]) > 1e-6 * scale) return false;
      }
    }
    const double det = m_pen.det;
    if (!(std::fabs(det) > 1e-12)) return false;
    const double ex = double(m[4]) - m_pen.m[4], ey = double(m[5]) - m_pen.m[5];
    const double tx = (m_pen.m[3] * ex - m_pen.m[2] * ey) / det;
    const double ty = (m_pen.m[0] * ey - m_pen.m[1] * ex) / det;
    const double dx = tx - m_pen.x, dy = ty - m_pen.y;
    if (!(std::fabs(dy) < 1e-4) || !(std::fabs(dx) < 9)) return false;
    if (m_pen.vertical && !(std::fabs(dx) < 1e-4)) return false;
    adjust = RoundHalfAway(-dx * 100000.0) / 100.0;
    if (std::fabs(adjust) < 0.01) adjust = 0;
    return true;
  }

  bool WriteRun(XQTextVisual& t, PDF::ElementBuilderImpl& b, bool follows) {
    return WriteRun(t, b, follows, HeldRise(t));
  }

  // How many bytes a code of a Type 0 font takes in a string: one where
  // its encoding reads that code from one byte (the single-byte ranges of
  // the mixed-width CJK encodings), else two.
  static int CodeBytes(const PDF::YzvFont& font, uint16_t code) {
    if (code > 0xFF || !font.GetImpl()) return 2;
    const UChar two[2] = {0, UChar(code)};
    UInt32 read = 0;
    if (font.NextCode(two, 2, read) == 2 && read == code) return 2;
    const UChar one[1] = {UChar(code)};
    return font.NextCode(one, 1, read) == 1 && read == code ? 1 : 2;
  }

  // The run's text element: its state, matrix and codes. False when it
  // shows nothing (no font, no text, or a control character). A run that
  // `follows` the one written before it in the same text object continues
  // from the pen with an adjustment where it can, rather than setting a
  // matrix of its own: a line is then one TJ array. `rise` is in the run's
  // text space, whose unit is its size.
  bool WriteRun(XQTextVisual& t, PDF::ElementBuilderImpl& b, bool follows, float rise) {
    m_run_valid = false;
    SDF::Obj* font = RunFont(t);
    if (!font || !t.string || t.string->length == 0 || xqFontIsEditControl(t.font)) return false;
    // The run's page-space matrix taken into the user space in force: a
    // text object has no room for a "cm".
    const Common::Matrix2D user = RunToUser(b) * Common::Matrix2D(t.matrix[0], t.matrix[1], t.matrix[2],
                                                   t.matrix[3], t.matrix[4], t.matrix[5]);
    const float um[6] = {AsFloat(user.a), AsFloat(user.b), AsFloat(user.c),
                         AsFloat(user.d), AsFloat(user.h), AsFloat(user.v)};
    const RunState state = RunState::Of(t, font, rise);
    Untransform(b);
    if (state.fill) SetColour(b, false, *xqTextColourGet(&t.fill), OwnPattern(*xqTextColourGet(&t.fill), font),
                              xqTextColourGet(&t.fill)->patternTag);
    if (state.stroke) SetColour(b, true, *xqTextColourGet(&t.stroke), OwnPattern(*xqTextColourGet(&t.stroke), font),
                                xqTextColourGet(&t.stroke)->patternTag);
    b.Tf(font, 1.0);
    // Tf 1 with the size in the matrix: the spacings shrink with it.
    b.CurrentGState().SetCharSpacing(state.char_spacing);
    b.CurrentGState().SetWordSpacing(state.word_spacing);
    b.CurrentGState().SetHorizontalScale(100);
    b.CurrentGState().SetTextRise(state.rise);
    b.CurrentGState().SetTextRenderMode(state.render);
    b.CurrentGState().SetLineWidth(state.line_width);
    const float* m = um;
    double adjust = 0;
    // A run of another writing mode than the pen's starts afresh: the pen
    // a horizontal glyph left is no place of a vertical one's, nor the
    // other way (the glyph after a fallback letter in a vertical line went
    // off its place).
    if (t.font != m_mode_font) {
      m_mode_font = t.font;
      m_mode_vertical = xqFontWritesVertically(t.font);
    }
    const bool vertical = m_mode_vertical;
    if (follows && vertical == m_pen.vertical && Continues(m, adjust)) {
      b.SetNextPosAdjustment(adjust);
    } else {
      b.Tm(m[0], m[1], m[2], m[3], m[4], m[5]);
      m_pen.valid = follows;
      m_pen.vertical = vertical;
      for (int i = 0; i < 6; ++i) m_pen.m[i] = m[i];
      m_pen.det = m_pen.m[0] * m_pen.m[3] - m_pen.m[1] * m_pen.m[2];
      ++m_pen_matrices;
      m_pen.x = m_pen.y = 0;
    }
    if (!ShowRunCodes(t, b)) return false;
    m_run = state;
    m_run_valid = true;
    return true;
  }

public:
  // The next character of the galley run being written, when it follows
  // the character the builder gave last, under the same state, at the pen
  // (and the writer holds that one's state as it stands): its codes go straight
  // to `writer` as the next string of the text written last, with no
  // element, its adjustment and the pen's advance worked out as WriteRun
  // and the builder work them out, the builder's pen left where showing
  // them would leave it. 1 when the character was written, 0 when this
  // does not apply (the next reading steps on as usual), 2 when the
  // character shows nothing, 3 when the builder holds the character's text
  // element for the caller to write (it had no font to measure it with).
  // `table_for`: the state the advance table was last found to be made
  // for in this stretch of characters (AdvancesTableFor), or null.
  int ContinueRunDirect(PDF::ElementBuilderImpl& b, PDF::ElementWriterImpl& writer, const PDF::GState*& table_for) {
    if (!writer.LastTextStateQuiet()) return 0;
    if (!m_run_valid || !m_pen.valid || m_entry_cursor >= entries.size()) return 0;
    Injection& entry = entries[m_entry_cursor];
    if (!entry.ops || entry.step >= int(entry.ops->size()) || m_char_before != &entry) return 0;
    const GalleyOp& op = (*entry.ops)[size_t(entry.step)];
    if (op.kind != GalleyOp::kChar || !op.chars[entry.sub]) return 0;
    return WriteDirect(b, writer, entry, op, table_for);
  }

  // ContinueRunDirect over the characters that follow, `written` called
  // after each one written, with the writer's runs not kept apart while
  // they are. After a character written (1) in the middle of its op,
  // what ContinueRunDirect checks of the entry and the pen still holds:
  // only the next character is asked for.
  template <class Written>
  void ContinueRunsDirect(PDF::ElementBuilderImpl& b, PDF::ElementWriterImpl& writer, Written&& written) {
    bool known = false;
    // Nothing sets the builder's font, size, scale or spacings while its
    // characters go straight to the writer: the advance table is checked
    // against its state once for them all.
    const PDF::GState* table_for = nullptr;
    while (writer.LastTextStateQuiet()) {
      writer.SetKeepTextRuns(false);
      int next = 0;
      if (known) {
        Injection& entry = entries[m_entry_cursor];
        const GalleyOp& op = (*entry.ops)[size_t(entry.step)];
        if (WriteLineDirect(b, writer, entry, op, table_for, written) > 0) {
          // Each one written as WriteDirect would have written it (1).
          writer.SetKeepTextRuns(true);
          known = entry.sub != 0;
          continue;
        }
        if (op.chars[entry.sub]) next = WriteDirect(b, writer, entry, op, table_for);
      } else {
        next = ContinueRunDirect(b, writer, table_for);
      }
      if (next == 3) writer.WriteTextUnderLastState(b);
      writer.SetKeepTextRuns(true);
      if (next != 1 && next != 3) return;
      written();
      known = next == 1 && entries[m_entry_cursor].sub != 0;
    }
  }

private:
  // The op's characters from entry.sub on, each written (and `written`
  // called for it) as WriteDirect writes a character of one one-byte code
  // measured from the advance table, while each is such a character: the
  // builder, its state, the table and the op are those of the character
  // before, so they are asked once for the line rather than once a
  // character. Stops, with nothing of it done, at the first character
  // that WriteDirect would treat otherwise (or would refuse), which is
  // then WriteDirect's to write. How many were written.
  template <class Written>
  int WriteLineDirect(PDF::ElementBuilderImpl& b, PDF::ElementWriterImpl& writer, Injection& entry,
                      const GalleyOp& op, const PDF::GState*& table_for, Written& written) {
    if (m_direct_builder != &b || !m_run_valid || !m_pen.valid || !m_linear.valid) return 0;
    PDF::GState& gs = b.CurrentGState();
    SDF::Obj* const shown_font = gs.GetFontDict();
    if (!shown_font || table_for != &gs) return 0;
    const Common::Matrix2D& to = m_direct_to_user;
    int count = 0;
    while (entry.sub != 0 && entry.sub < op.count) {
      XQTextVisual* const held = op.chars[entry.sub];
      if (!held) break;
      XQTextVisual& t = *held;
      FetchAhead(op, entry.sub);
      SDF::Obj* font = RunFont(t);
      if (!font || !t.string || t.string->length == 0 || (t.font && t.font->isEditControl)) break;
      if (!m_run.Matches(t, font, HeldRise(t)) || !SameLinear(t.matrix, m_linear.key)) break;
      UInt8 single = 0;
      if (!OneByteCode(t, single) || !SimpleCodes(&single, 1)) break;
      float um[6];
      std::memcpy(um, m_linear.user, sizeof(m_linear.user));
      const double th = t.matrix[4], tv = t.matrix[5];
      um[4] = AsFloat(to.a * th + to.c * tv + to.h);
      um[5] = AsFloat(to.b * th + to.d * tv + to.v);
      double adjust = 0;
      if (!Continues(um, adjust, m_linear.checked && m_linear.pen == m_pen_matrices)) break;
      m_linear.checked = true;
      m_linear.pen = m_pen_matrices;
      if (++entry.sub >= op.count) {
        entry.sub = 0;
        ++entry.step;
      }
      last_visual = &t.header;
      last_uid = nullptr;
      last_joins = true;
      double sx = 0, sy = 0;
      b.GetCurrentPoint(sx, sy);
      double x = sx, y = sy;
      if (adjust != 0) x -= adjust * 0.001 * gs.GetFontSize() * m_advances.hscale;
      x += m_advances.advance[single];
      b.MovePen(sx, sy, x, y);
      m_pen.x += x - sx;
      m_pen.y += y - sy;
      writer.WriteCodeUnderLastState(shown_font, single, adjust);
      written();
      ++count;
    }
    return count;
  }

  // ContinueRunDirect's writing of op's character entry.sub (not null),
  // once the entry is known to be the one to continue.
  [[gnu::always_inline]] inline int WriteDirect(PDF::ElementBuilderImpl& b, PDF::ElementWriterImpl& writer,
                                                Injection& entry, const GalleyOp& op, const PDF::GState*& table_for) {
    XQTextVisual& t = *op.chars[entry.sub];
    FetchAhead(op, entry.sub);
    SDF::Obj* font = RunFont(t);
    if (!font || !t.string || t.string->length == 0 || (t.font && t.font->isEditControl)) return 0;
    if (!m_run.Matches(t, font, HeldRise(t))) return 0;
    // Making the builder ready for the character, as for its first one
    // (its element dropped, its matrix reset, the user space found) leaves
    // it as it was for the ones after: no element is made in between.
    if (m_direct_builder != &b) {
      b.NullifyCurrentElement();
      m_direct_to_user = RunToUser(b);
      m_linear.valid = false;
    }
    // A line's characters share their matrix but for its origin: the
    // linear part of their user matrix, and its check against the pen's,
    // are worked out once for them; the origin as the product gives it.
    const Common::Matrix2D& to = m_direct_to_user;
    float um[6];
    if (!m_linear.valid || !SameLinear(t.matrix, m_linear.key)) {
      const Common::Matrix2D user =
          to * Common::Matrix2D(t.matrix[0], t.matrix[1], t.matrix[2], t.matrix[3], t.matrix[4], t.matrix[5]);
      const float product[6] = {AsFloat(user.a), AsFloat(user.b), AsFloat(user.c),
                                AsFloat(user.d), AsFloat(user.h), AsFloat(user.v)};
      std::memcpy(um, product, sizeof(um));
      std::memcpy(m_linear.key, t.matrix, sizeof(m_linear.key));
      std::memcpy(m_linear.user, um, sizeof(m_linear.user));
      m_linear.valid = true;
      m_linear.checked = false;
    } else {
      std::memcpy(um, m_linear.user, sizeof(m_linear.user));
      const double th = t.matrix[4], tv = t.matrix[5];
      um[4] = AsFloat(to.a * th + to.c * tv + to.h);
      um[5] = AsFloat(to.b * th + to.d * tv + to.v);
    }
    double adjust = 0;
    if (!Continues(um, adjust, m_linear.checked && m_linear.pen == m_pen_matrices)) return 0;
    m_linear.checked = true;
    m_linear.pen = m_pen_matrices;
    if (++entry.sub >= op.count) {
      entry.sub = 0;
      ++entry.step;
    }
    last_visual = &t.header;
    last_uid = nullptr;
    last_joins = true;
    if (m_direct_builder != &b) {
      Untransform(b);
      m_direct_builder = &b;
    }
    PDF::GState& gs = b.CurrentGState();
    SDF::Obj* shown_font = gs.GetFontDict();
    if (!shown_font) {
      m_direct_builder = nullptr;  // it makes an element
      b.SetNextPosAdjustment(adjust);
      if (!ShowRunCodes(t, b)) {
        m_run_valid = false;
        return 2;
      }
      return 3;
    }
    // A character of one code of one byte (most) is not copied into
    // m_codes first: its byte is the codes.
    UInt8 single = 0;
    const bool one = OneByteCode(t, single);
    const std::string& codes = one ? m_codes : RunCodes(t);
    // What ShowCodes measures: the pen from where the builder left it,
    // moved back by the adjustment, over the codes; a code cut short at the
    // end reads as padded with zero bytes.
    double sx = 0, sy = 0;
    b.GetCurrentPoint(sx, sy);
    double x = sx, y = sy;
    Int32 size = one ? 1 : Int32(codes.size());
    const UInt8* data = one ? &single : reinterpret_cast<const UInt8*>(codes.data());
    if (table_for != &gs && AdvancesTableFor(gs)) table_for = &gs;
    if (table_for == &gs && SimpleCodes(data, size)) {
      // The walk's own steps over a font of one byte per code, each
      // code's advance taken from the table (whose scale is the state's
      // divided by 100, as here).
      if (adjust != 0) x -= adjust * 0.001 * gs.GetFontSize() * m_advances.hscale;
      for (Int32 i = 0; i < size; ++i) x += m_advances.advance[data[i]];
      b.MovePen(sx, sy, x, y);
      m_pen.x += x - sx;
      m_pen.y += y - sy;
      if (size == 1) {
        writer.WriteCodeUnderLastState(shown_font, data[0], adjust);
      } else {
        writer.WriteCodesUnderLastState(shown_font, data, size, nullptr, size, adjust);
      }
      return 1;
    }
    if (one) {
      m_codes.assign(1, char(single));
      data = reinterpret_cast<const UInt8*>(m_codes.data());
      size = 1;
    }
    Int32 consumed = 0;
    m_metrics.Walk(gs, data, size, adjust, m_positions, m_code_lengths, x, y, consumed);
    if (size > 0 && consumed > size) m_codes.resize(size_t(consumed), '\0');
    b.MovePen(sx, sy, x, y);
    m_pen.x += x - sx;
    m_pen.y += y - sy;
    writer.WriteCodesUnderLastState(shown_font, reinterpret_cast<const UInt8*>(m_codes.data()), Int32(m_codes.size()),
                                    m_code_lengths.empty() ? nullptr : m_code_lengths.data(),
                                    Int32(m_positions.size() / 2), adjust);
    return 1;
  }

  // The records of the run's characters a few places on are fetched
  // (FetchLine) while this one is written: only the lines this loop reads,
  // and a string once its record is near.
  static void FetchAhead(const GalleyOp& op, int32_t at) {
    constexpr int32_t kRecords = 6, kStrings = 3;
    if (at + kRecords < op.count) {
      if (const XQTextVisual* c = op.chars[at + kRecords]) {
        const char* record = reinterpret_cast<const char*>(c);
        FetchLine(record + offsetof(XQTextVisual, string));
        FetchLine(record + offsetof(XQTextVisual, matrix));
        FetchLine(record + offsetof(XQTextVisual, charSpacing));
      }
    }
    if (at + kStrings < op.count) {
      if (const XQTextVisual* c = op.chars[at + kStrings]) FetchLine(c->string);
    }
  }
  // The advance of each single-byte code under the state's font, size,
  // spacing and scale, as the walk over a run adds it: a line's characters
  // are measured with a look-up each rather than a walk each. The codes'
  // widths scaled to the font's size and scale are kept apart from the
  // spacing, which may change from line to line under one font.
  struct Advances {
    bool known = false;
    bool simple = false;  // the font reads one byte per code, horizontally
    SDF::Obj* font = nullptr;
    uint64_t size = 0, scale = 0;
    double hscale = 0, unit = 0;  // as the walk works them out from the size and scale
    std::bitset<256> have_width;
    double width[256] = {};  // each code's width times `unit`
    bool spaced = false;
    uint64_t char_spacing = 0, word_spacing = 0;
    double tc_h = 0, tw_h = 0;  // the spacings times `hscale`
    std::bitset<256> have;
    double advance[256] = {};
  };

  // Whether codes can be measured from the table, in two askings: the
  // table made for the state's font, size, scale and spacings (false when
  // the font does not read one byte per code, horizontally), asked once
  // for a stretch of characters under one state; then whether each code
  // has an advance (filled for it here) that is not zero (whose sign the
  // table might not keep), asked of every character. What fills the table
  // is out of its line.
  bool AdvancesTableFor(const PDF::GState& gs) {
    Advances& a = m_advances;
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    if (!a.known || a.font != gs.GetFontDict() || a.size != bits(gs.GetFontSize()) ||
        a.scale != bits(gs.GetHorizontalScale())) {
      NewAdvancesFont(gs);
    }
    if (!a.simple) return false;
    if (!a.spaced || a.char_spacing != bits(gs.GetCharSpacing()) || a.word_spacing != bits(gs.GetWordSpacing())) {
      NewAdvancesSpacing(gs);
    }
    return true;
  }
  bool SimpleCodes(const UInt8* data, Int32 size) {
    Advances& a = m_advances;
    for (Int32 i = 0; i < size; ++i) {
      const UInt8 code = data[i];
      if (!a.have[code] && !FillAdvance(code)) return false;
      if (a.advance[code] == 0) return false;
    }
    return true;
  }

  // The table for the state's font, size and scale, its widths to come.
  [[gnu::noinline]] void NewAdvancesFont(const PDF::GState& gs) {
    Advances& a = m_advances;
    a.known = true;
    a.font = gs.GetFontDict();
    a.size = std::bit_cast<uint64_t>(gs.GetFontSize());
    a.scale = std::bit_cast<uint64_t>(gs.GetHorizontalScale());
    a.have_width.reset();
    a.spaced = false;
    // A walk over one code tells the font's kind: a composite or
    // vertical font gives the code's length.
    const UInt8 space = 32;
    double x = 0, y = 0;
    Int32 consumed = 0;
    m_metrics.Walk(gs, &space, 1, 0, m_positions, m_code_lengths, x, y, consumed);
    a.simple = m_code_lengths.empty() && consumed == 1;
    // As the walk works them out.
    a.hscale = gs.GetHorizontalScale() / 100.0;
    a.unit = gs.GetFontSize() * 0.001 * a.hscale;
  }

  // The state's spacings, the advances to come again from the widths.
  [[gnu::noinline]] void NewAdvancesSpacing(const PDF::GState& gs) {
    Advances& a = m_advances;
    a.spaced = true;
    a.char_spacing = std::bit_cast<uint64_t>(gs.GetCharSpacing());
    a.word_spacing = std::bit_cast<uint64_t>(gs.GetWordSpacing());
    a.tc_h = gs.GetCharSpacing() * a.hscale;
    a.tw_h = gs.GetWordSpacing() * a.hscale;
    a.have.reset();
  }

  // A code's advance as the walk adds it up, in its order: the width
  // scaled, the character spacing, and the word spacing for a space. (A
  // walk from zero gives +0 for a sum of -0; a zero advance is refused
  // whatever its sign.) False when the font has no simple widths.
  [[gnu::noinline]] bool FillAdvance(UInt8 code) {
    Advances& a = m_advances;
    if (!a.have_width[code]) {
      double w = 0;
      if (!m_metrics.SimpleWidth(a.font, code, w)) return false;
      a.width[code] = w * a.unit;
      a.have_width[code] = true;
    }
    double adv = a.width[code] + a.tc_h;
    if (code == 32) adv += a.tw_h;
    a.advance[code] = adv;
    a.have[code] = true;
    return true;
  }

  // PageToUser for a run: the characters of a line are written under one
  // state, so the matrix is worked out again only when what it comes from
  // (the state's matrices and the level's place) differs bit for bit.
  Common::Matrix2D RunToUser(PDF::ElementBuilderImpl& b) {
    PDF::GState& gs = b.CurrentGState();
    const Common::Matrix2D& local = gs.GetTransform();
    const Common::Matrix2D& ctm = gs.GetCTM();
    if (!m_user.valid || !SameBits(m_user.ctm, ctm) || !SameBits(m_user.local, local) ||
        !SameBits(m_user.level, level_to_page)) {
      m_user.ctm = ctm;
      m_user.local = local;
      m_user.level = level_to_page;
      m_user.to_user = PageToUser(b, level_to_page);
      m_user.valid = true;
    }
    return m_user.to_user;
  }

  // The state's matrix set to the identity for a run. Setting it again
  // where the setting before left it (the same state, its local matrix the
  // identity, its CTM as that setting made it) changes no bit, so a line's
  // characters after its first leave it.
  void Untransform(PDF::ElementBuilderImpl& b) {
    PDF::GState& gs = b.CurrentGState();
    static const Common::Matrix2D kIdentity;
    const bool unchanged = m_untransformed.gs == &gs && gs.IsChanged(PDF::GState::e_transform) &&
                           SameBits(gs.GetTransform(), kIdentity) && SameBits(gs.GetCTM(), m_untransformed.ctm);
    if (!unchanged) gs.SetTransform(Common::Matrix2D());
    m_untransformed.gs = &gs;
    m_untransformed.ctm = gs.GetCTM();
  }

  // Whether two matrices are the same bit for bit, as memcmp tells, with
  // no call for each character.
  static bool SameBits(const Common::Matrix2D& x, const Common::Matrix2D& y) {
    static_assert(sizeof(Common::Matrix2D) == 6 * sizeof(uint64_t));
    auto bits = [](double value) { return std::bit_cast<uint64_t>(value); };
    return ((bits(x.a) ^ bits(y.a)) | (bits(x.b) ^ bits(y.b)) | (bits(x.c) ^ bits(y.c)) | (bits(x.d) ^ bits(y.d)) |
            (bits(x.h) ^ bits(y.h)) | (bits(x.v) ^ bits(y.v))) == 0;
  }

  static SDF::Obj* RunFont(const XQTextVisual& t) {
    return t.fontDict ? t.fontDict : (t.font ? t.font->GetSDFObj() : nullptr);
  }

  // What WriteRun sets for a run: a run whose values are those of the run
  // the builder gave just before sets nothing anew.
  struct RunState {
    SDF::Obj* font = nullptr;
    bool fill = false, stroke = false;
    // What SetColour reads of the colours: their type and components.
    uint8_t fill_type = 0, stroke_type = 0;
    const SDF::Obj* fill_pattern = nullptr;
    const SDF::Obj* stroke_pattern = nullptr;
    float fill_c[4] = {0, 0, 0, 0}, stroke_c[4] = {0, 0, 0, 0};
    double char_spacing = 0, word_spacing = 0;
    float rise = 0;
    int32_t render = 0;
    double line_width = 0;
    // What the values were read from: the colour records (which a commit
    // leaves as they are), the size and spacings (bits). A character that
    // continues the run with the same has the same values.
    const XQColour* fill_from = nullptr;
    const XQColour* stroke_from = nullptr;
    uint32_t size_from = 0, char_spacing_from = 0, word_spacing_from = 0;

    static RunState Of(const XQTextVisual& t, SDF::Obj* font, float rise) {
      RunState s;
      s.font = font;
      s.fill_from = xqTextColourGet(&t.fill);
      s.stroke_from = xqTextColourGet(&t.stroke);
      s.size_from = std::bit_cast<uint32_t>(t.fontSize);
      s.char_spacing_from = std::bit_cast<uint32_t>(t.charSpacing);
      s.word_spacing_from = std::bit_cast<uint32_t>(t.wordSpacing);
      if (const XQColour* fill = xqTextColourGet(&t.fill)) {
        s.fill = true;
        s.fill_type = fill->type;
        s.fill_pattern = fill->pattern;
        std::memcpy(s.fill_c, fill->c, sizeof(s.fill_c));
      }
      if (const XQColour* stroke = xqTextColourGet(&t.stroke)) {
        s.stroke = true;
        s.stroke_type = stroke->type;
        s.stroke_pattern = stroke->pattern;
        std::memcpy(s.stroke_c, stroke->c, sizeof(s.stroke_c));
      }
      s.char_spacing = t.fontSize != 0 ? t.charSpacing / t.fontSize : 0;
      s.word_spacing = t.fontSize != 0 ? t.wordSpacing / t.fontSize : 0;
      s.rise = rise;
      s.render = t.render & 0x07;
      s.line_width = t.lineWidth;
      return s;
    }
    // Four colour components the same bit for bit, as memcmp tells.
    static bool SameComponents(const float* x, const float* y) {
      auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
      return ((bits(x[0]) ^ bits(y[0])) | (bits(x[1]) ^ bits(y[1])) | (bits(x[2]) ^ bits(y[2])) |
              (bits(x[3]) ^ bits(y[3]))) == 0;
    }
    // Whether Of(t, font, rise) would be Same as this state: asked of each
    // character that continues a run, so it reads the run's values where
    // they stand rather than building a state to compare.
    bool Matches(const XQTextVisual& t, SDF::Obj* run_font, float run_rise) const {
      if (font != run_font) return false;
      const XQColour* f = t.fill.own ? t.fill.own : t.fill.shared;  // as xqTextColourGet, inline
      if (f != fill_from && (fill != (f != nullptr) || (f && (fill_type != f->type || !SameComponents(fill_c, f->c) ||
                                                               fill_pattern != f->pattern)))) {
        return false;
      }
      const XQColour* s = t.stroke.own ? t.stroke.own : t.stroke.shared;
      if (s != stroke_from &&
          (stroke != (s != nullptr) ||
           (s && (stroke_type != s->type || !SameComponents(stroke_c, s->c) || stroke_pattern != s->pattern)))) {
        return false;
      }
      const bool same_spacing = std::bit_cast<uint32_t>(t.fontSize) == size_from &&
                                std::bit_cast<uint32_t>(t.charSpacing) == char_spacing_from &&
                                std::bit_cast<uint32_t>(t.wordSpacing) == word_spacing_from;
      if (!same_spacing) {
        const double cs = t.fontSize != 0 ? t.charSpacing / t.fontSize : 0;
        const double ws = t.fontSize != 0 ? t.wordSpacing / t.fontSize : 0;
        if (std::memcmp(&char_spacing, &cs, sizeof(double)) != 0 ||
            std::memcmp(&word_spacing, &ws, sizeof(double)) != 0) {
          return false;
        }
      }
      const double lw = t.lineWidth;
      return std::memcmp(&rise, &run_rise, sizeof(float)) == 0 && render == (t.render & 0x07) &&
             std::memcmp(&line_width, &lw, sizeof(double)) == 0;
    }
    // Bit for bit, so that no value set differs from the one set before.
    bool Same(const RunState& o) const {
      return font == o.font && fill == o.fill && stroke == o.stroke && fill_type == o.fill_type &&
             fill_pattern == o.fill_pattern && stroke_pattern == o.stroke_pattern &&
             stroke_type == o.stroke_type && std::memcmp(fill_c, o.fill_c, sizeof(fill_c)) == 0 &&
             std::memcmp(stroke_c, o.stroke_c, sizeof(stroke_c)) == 0 &&
             std::memcmp(&char_spacing, &o.char_spacing, sizeof(double)) == 0 &&
             std::memcmp(&word_spacing, &o.word_spacing, sizeof(double)) == 0 &&
             std::memcmp(&rise, &o.rise, sizeof(float)) == 0 && render == o.render &&
             std::memcmp(&line_width, &o.line_width, sizeof(double)) == 0;
    }
  };

  // Whether the run's codes (RunCodes) are one byte, and that byte: a
  // string of one character, read by code, of a font of one byte a code.
  bool OneByteCode(const XQTextVisual& t, UInt8& out) {
    if (t.string->length != 1 || ((t.flags & kXQTextUnicode) && t.font)) return false;
    if (t.font != m_kind_font) {
      m_kind_font = t.font;
      m_kind_wide = t.font && (t.font->GetKind() & PDF::kYzvKindType0);
    }
    if (m_kind_wide) return false;
    const XQChar& c = t.string->chars[0];
    if (xqTextIsGapChar(c) || c.ch == kXQEmptyChar) return false;
    out = UInt8(c.code & 0xFF);
    return true;
  }

  // The run's codes as a string shows them (in m_codes).
  const std::string& RunCodes(const XQTextVisual& t) {
    // A line's characters share their font: its kind is asked once.
    if (t.font != m_kind_font) {
      m_kind_font = t.font;
      m_kind_wide = t.font && (t.font->GetKind() & PDF::kYzvKindType0);
    }
    const bool wide = m_kind_wide;
    std::string& bytes = m_codes;
    bytes.clear();
    for (int32_t i = 0; i < t.string->length; ++i) {
      const XQChar& c = t.string->chars[i];
      if (xqTextIsGapChar(c) || c.ch == kXQEmptyChar) continue;
      const uint16_t code = (t.flags & kXQTextUnicode) && t.font
                                ? uint16_t(std::max(xqFontCodeForUnicode(t.font, c.ch), 0))
                                : c.code;
      if (wide && CodeBytes(*t.font, code) == 2) bytes += char(code >> 8);
      bytes += char(code & 0xFF);
    }
    return bytes;
  }

  // The run's codes shown at the builder's pen, and the pen moved past
  // them; false (the pen lost) when the builder shows nothing.
  bool ShowRunCodes(const XQTextVisual& t, PDF::ElementBuilderImpl& b) {
    const std::string& bytes = RunCodes(t);
    // The codes are shown as they stand: a string object per character
    // would be made only to be copied out again.
    b.ShowCodes(reinterpret_cast<const UInt8*>(bytes.data()), Int32(bytes.size()), 0);
    if (!b.IsReady()) {
      m_pen.valid = false;
      return false;
    }
    double sx = 0, sy = 0, ex = 0, ey = 0;
    b.GetStartPoint(sx, sy);
    b.GetCurrentPoint(ex, ey);
    m_pen.x += ex - sx;
    m_pen.y += ey - sy;
    return true;
  }

  // Four floats the same bit for bit, as memcmp tells.
  static bool SameLinear(const float* x, const float* y) {
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    return ((bits(x[0]) ^ bits(y[0])) | (bits(x[1]) ^ bits(y[1])) | (bits(x[2]) ^ bits(y[2])) |
            (bits(x[3]) ^ bits(y[3]))) == 0;
  }

  Pen m_pen;
  uint64_t m_pen_matrices = 0;  // how many matrices the pen was given
  // The linear part of the last character's matrix (`key`), of its user
  // matrix, and whether it passed Continues for the pen's matrix `pen`.
  struct Linear {
    bool valid = false;
    bool checked = false;
    uint64_t pen = 0;
    float key[4] = {0, 0, 0, 0};
    float user[4] = {0, 0, 0, 0};
  } m_linear;
  struct UserCache {
    bool valid = false;
    Common::Matrix2D ctm, local, level, to_user;
  } m_user;
  std::string m_codes;  // the run written last's codes, kept for its buffer
  // Measures the runs written with no element, as the builder measures
  // them; its vectors are kept for their buffers.
  PDF::TextMetrics m_metrics;
  Advances m_advances;
  // The builder ContinueRunDirect readied, while nothing else was given
  // through it, and the user space it found there.
  const PDF::ElementBuilderImpl* m_direct_builder = nullptr;
  Common::Matrix2D m_direct_to_user;
  std::vector<double> m_positions;
  std::vector<Int32> m_code_lengths;
  // The state Untransform set last and the CTM it left.
  struct Untransformed {
    const PDF::GState* gs = nullptr;
    Common::Matrix2D ctm;
  } m_untransformed;
  const PDF::YzvFont* m_kind_font = nullptr;  // the font whose kind m_kind_wide tells
  const PDF::YzvFont* m_mode_font = nullptr;  // the font whose writing mode m_mode_vertical tells
  bool m_mode_vertical = false;
  bool m_kind_wide = false;
  // What the run the builder gave last set, while nothing else was given
  // after it.
  RunState m_run;
  bool m_run_valid = false;
  const Injection* m_char_before = nullptr;  // the entry whose character was given last
  size_t m_removed_cursor = 0;
  size_t m_entry_cursor = 0;
};

// Whether an entry's elements set nothing past their own restores: a
// rewritten galley's marks and saved text objects, and a character written
// from its record, in a save of its own (TextStep). (Text of a galley that
// clips is written unsaved, and an object's or a form's elements set their
// state before their save.)
bool KeepsStateInSaves(const Injection& entry) {
  if (!entry.ops) return !entry.form && entry.visual && entry.visual->type == XQ_VIS_TEXT;
  int depth = 0;
  for (const GalleyOp& op : *entry.ops) {
    switch (op.kind) {
      case GalleyOp::kPoint:
      case GalleyOp::kSpan:
      case GalleyOp::kSpanEnd: break;
      case GalleyOp::kSave: ++depth; break;
      case GalleyOp::kRestore:
        if (--depth < 0) return false;
        break;
      default:
        if (depth == 0) return false;
        break;
    }
  }
  return depth == 0;
}

// Whether what lies strictly between a save and its restore is whole:
// saves, text objects and marked-content sequences each closed inside,
// none crossing, no text object in another, and no "cm" anywhere from the
// save to the restore. What the reading of such a stretch changes ends
// with the restore.
bool BalancedWithin(const std::vector<uint8_t>& kinds, int32_t save, int32_t restore) {
  if (save < 0 || restore <= save || size_t(restore) >= kinds.size()) return false;
  if ((kinds[size_t(save)] | kinds[size_t(restore)]) & ContentShape::kMatrix) return false;
  int32_t saves = 0, spans = 0;
  bool in_text = false;
  for (int32_t i = save + 1; i < restore; ++i) {
    const uint8_t k = kinds[size_t(i)];
    if (k & ContentShape::kMatrix) return false;
    switch (k & ContentShape::kKind) {
      case ContentShape::kSave: ++saves; break;
      case ContentShape::kRestore:
        if (--saves < 0) return false;
        break;
      case ContentShape::kTextBegin:
        if (in_text) return false;
        in_text = true;
        break;
      case ContentShape::kTextEnd:
        if (!in_text) return false;
        in_text = false;
        break;
      case ContentShape::kSpanBegin: ++spans; break;
      case ContentShape::kSpanEnd:
        if (--spans < 0) return false;
        break;
      default: break;
    }
  }
  return saves == 0 && spans == 0 && !in_text;
}

// The brackets a commit's removals leave empty go too: a save whose
// content all goes (removed elements, text objects none of whose text
// stays with their line moves, saves emptied in turn), with no "cm" inside
// it, no text that clips, and whose text objects end in the state the save
// found but for what text written again sets itself. A galley written
// again after its old text there is written after the restore instead, in
// the state the save found; anything else injected into the save keeps
// it. A text object outside such a save stays: the text state it sets
// holds after it. A "Span" that only gave an ActualText to glyphs that all
// go goes too.
void DropEmptiedBrackets(const ContentShape& shape, EngineInjector& injector, bool passing) {
  const std::vector<uint8_t>& kinds = shape.kinds;
  const std::vector<int32_t>& removed = injector.removed;  // sorted, each once
  std::vector<Injection>& entries = injector.entries;      // by place, then as made
  // Whether every entry placed in [first, last) is a galley's, after a text
  // object's end, keeping its state in saves of its own.
  auto fits = [&](int32_t first, int32_t last) {
    auto it = std::lower_bound(entries.begin(), entries.end(), first,
                               [](const Injection& e, int32_t at) { return e.after < at; });
    for (; it != entries.end() && it->after < last; ++it) {
      if (it->after < 0 || size_t(it->after) >= kinds.size()) return false;
      if ((kinds[size_t(it->after)] & ContentShape::kKind) != ContentShape::kTextEnd || !KeepsStateInSaves(*it)) {
        return false;
      }
    }
    return true;
  };
  enum : uint8_t { kSaveFrame, kTextFrame, kSpanFrame };
  struct Frame {
    uint8_t kind;
    int32_t at;
    int32_t live;  // elements inside that stay
    bool matrix;
    size_t inner;  // where its elements to leave out start in `inner`
    int32_t gone;  // elements inside that go
    int32_t moves = 0;  // of the elements that stay, line moves (no text of their own)
  };
  std::vector<Frame> stack;
  std::vector<int32_t> inner;  // elements of the open frames that go with them
  std::vector<int32_t> dropped;
  std::vector<std::pair<int32_t, int32_t>> saves;  // the saves that go, as they close
  std::vector<std::pair<int32_t, int32_t>> passable;  // of those, the ones a reading may pass over
  // The sequences of what text stands for that stay with none of their
  // own text left, as they close.
  std::vector<std::pair<int32_t, int32_t>> emptied_spans;
  std::vector<uint8_t> sequences;  // the open marked-content sequences: whether each is a frame
  size_t r = 0;
  const int32_t n = int32_t(kinds.size());
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t k = kinds[size_t(i)];
    const uint8_t kind = k & ContentShape::kKind;
    while (r < removed.size() && removed[r] < i) ++r;
    const bool gone = r < removed.size() && removed[r] == i;
    if (kind == ContentShape::kOther) {
      // No bracket (most elements): it counts for the frame it is in. The
      // elements up to the next bracket are counted at once, those that go
      // by the removed list's steps over them.
      int32_t next = i + 1;
      uint8_t marks = k;
      while (next < n && (kinds[size_t(next)] & ContentShape::kKind) == ContentShape::kOther) {
        marks |= kinds[size_t(next++)];
      }
      if (!stack.empty()) {
        int32_t went = 0;
        while (r < removed.size() && removed[r] < next) {
          ++r;
          ++went;
        }
        Frame& in = stack.back();
        in.gone += went;
        in.live += next - i - went;
        if (marks & ContentShape::kMatrix) in.matrix = true;
      }
      i = next - 1;
      continue;
    }
    Frame* top = stack.empty() ? nullptr : &stack.back();
    bool framed = false;
    if (kind == ContentShape::kSpanBegin) {
      framed = (k & ContentShape::kActualSpan) != 0;
      if (sequences.size() >= 4096) break;
      sequences.push_back(framed ? 1 : 0);
    } else if (kind == ContentShape::kSpanEnd && !sequences.empty()) {
      framed = sequences.back() != 0;
      sequences.pop_back();
    }
    if (kind == ContentShape::kSave || kind == ContentShape::kTextBegin || (kind == ContentShape::kSpanBegin && framed)) {
      const uint8_t frame = kind == ContentShape::kSave ? kSaveFrame : kind == ContentShape::kTextBegin ? kTextFrame : kSpanFrame;
      if (top) {
        if (k & ContentShape::kMatrix) top->matrix = true;
        if (frame == kTextFrame && top->kind == kTextFrame) break;  // a text object in another: left as it is
        if (frame == kSaveFrame && top->kind == kTextFrame) ++top->live;  // a save inside a text object keeps it
      }
      stack.push_back({frame, i, 0, false, inner.size(), 0});
      continue;
    }
    if (kind == ContentShape::kRestore || kind == ContentShape::kTextEnd || (kind == ContentShape::kSpanEnd && framed)) {
      const uint8_t frame = kind == ContentShape::kRestore ? kSaveFrame : kind == ContentShape::kTextEnd ? kTextFrame : kSpanFrame;
      if (!top) continue;               // a stray end, written as read
      if (top->kind != frame) break;    // crossed brackets: the rest is left as it is
      Frame f = *top;
      stack.pop_back();
      top = stack.empty() ? nullptr : &stack.back();
      bool empty = f.live == 0 && !f.matrix && !(k & ContentShape::kMatrix);
      if (frame == kSpanFrame) {
        // A sequence that only said what glyphs that went stand for says
        // nothing now, wherever it stands.
        empty = empty && f.gone > 0;
        if (empty) {
          dropped.push_back(f.at);
          dropped.push_back(i);
        } else if (f.live == f.moves && f.gone > 0) {
          emptied_spans.push_back({f.at, i});
        }
      } else if (frame == kTextFrame) {
        empty = empty && !(k & ContentShape::kClipText) && top && top->kind != kTextFrame;
        if (empty) {
          inner.push_back(f.at);
          inner.push_back(i);
        } else {
          inner.resize(f.inner);
        }
      } else {
        empty = empty && (k & ContentShape::kPlainSave) && fits(f.at, i);
        if (empty) {
          dropped.insert(dropped.end(), inner.begin() + std::ptrdiff_t(f.inner), inner.end());
          dropped.push_back(f.at);
          dropped.push_back(i);
          saves.push_back({f.at, i});
          if (passing &&
              std::none_of(stack.begin(), stack.end(), [](const Frame& o) { return o.kind == kTextFrame; }) &&
              BalancedWithin(kinds, f.at, i)) {
            passable.push_back({f.at, i});
          }
        }
        inner.resize(f.inner);
      }
      if (top) {
        if (empty) {
          ++top->gone;
        } else {
          ++top->live;
        }
      }
      continue;
    }
    if (kind == ContentShape::kNewLine && top && top->kind == kTextFrame) {
      if (k & ContentShape::kMatrix) top->matrix = true;
      inner.push_back(i);
      continue;
    }
    if (top) {
      if (gone) {
        ++top->gone;
      } else {
        ++top->live;
        if (kind == ContentShape::kNewLine) ++top->moves;
      }
      if (k & ContentShape::kMatrix) top->matrix = true;
    }
  }
  // Nothing is written inside such a sequence: readers take what it says
  // for all the text in it, and a box written there read as the one
  // character its glyphs that went stood for. Entries placed in it go after
  // its end; the inner ones close first, and an outer one takes them on.
  for (const auto& [first, last] : emptied_spans) {
    auto it = std::lower_bound(entries.begin(), entries.end(), first,
                               [](const Injection& e, int32_t at) { return e.after < at; });
    for (; it != entries.end() && it->after < last; ++it) it->after = last;
  }
  if (dropped.empty()) return;
  // Inner saves close first: what moved to an inner restore moves on to
  // the outer one. Entries are in place order, and those of a save stay
  // ahead of those after its restore.
  for (const auto& [first, last] : saves) {
    auto it = std::lower_bound(entries.begin(), entries.end(), first,
                               [](const Injection& e, int32_t at) { return e.after < at; });
    for (; it != entries.end() && it->after < last; ++it) it->after = last;
  }
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  injector.AlsoRemove(dropped);
  std::sort(saves.begin(), saves.end());
  injector.emptied.clear();
  for (const auto& range : saves) {
    if (injector.emptied.empty() || range.first > injector.emptied.back().second) injector.emptied.push_back(range);
  }
  // Inner saves closed first: each outer one takes the place of those it holds.
  std::sort(passable.begin(), passable.end());
  std::vector<std::pair<int32_t, int32_t>>& out = injector.passable;
  out.clear();
  for (const auto& range : passable) {
    if (out.empty() || range.first > out.back().second) out.push_back(range);
  }
}

// A galley's lines written again each in a save and text object of their
// own share the first one's where nothing of the content between their
// places stays: the saves their old text stood in go whole, back to back,
// with no "cm", each finding the state the one before found. The lines
// then draw as they did, and the content sets the text state once, then
// only what changes from line to line; the marks of a paragraph's start
// go inside the shared object. Called once the emptied brackets are
// known, and before the content is read again.
void JoinGalleyRuns(const ContentShape& shape, EngineInjector& injector) {
  const std::vector<uint8_t>& kinds = shape.kinds;
  const std::vector<std::pair<int32_t, int32_t>>& emptied = injector.emptied;  // in order, none in another
  std::vector<Injection>& entries = injector.entries;  // by place, then as made
  if (emptied.size() < 2) return;
  // The emptied save whose restore is at `to`, or emptied.size(); the
  // places asked come in order.
  size_t cursor = 0;
  auto ending_at = [&](int32_t to) {
    while (cursor < emptied.size() && emptied[cursor].second < to) ++cursor;
    return cursor < emptied.size() && emptied[cursor].second == to ? cursor : emptied.size();
  };
  // Whether the content from the restore of emptied save `from` to `to`
  // is emptied saves back to back, each finding the state the one before
  // found, with no "cm" before it.
  auto gone_between = [&](size_t from, int32_t to) {
    const size_t last = ending_at(to);
    if (from >= last || last == emptied.size()) return false;
    for (size_t k = from + 1; k <= last; ++k) {
      const int32_t save = emptied[k].first;
      if (save != emptied[k - 1].second + 1 || size_t(save) >= kinds.size()) return false;
      const uint8_t kind = kinds[size_t(save)];
      if ((kind & ContentShape::kMatrix) || !(kind & ContentShape::kSameState)) return false;
    }
    return true;
  };
  // Whether a run ends in a text object in a save of its own, nothing
  // else set in the save (no clip, no opacity) and nothing after it.
  auto ends_plain = [](const std::vector<GalleyOp>& ops) {
    const size_t n = ops.size();
    if (n < 4 || ops[n - 1].kind != GalleyOp::kRestore || ops[n - 2].kind != GalleyOp::kEndText) return false;
    for (size_t i = n - 2; i-- > 0;) {
      const GalleyOp::Kind kind = ops[i].kind;
      if (kind == GalleyOp::kBeginText) return i > 0 && ops[i - 1].kind == GalleyOp::kSave;
      if (kind == GalleyOp::kSave || kind == GalleyOp::kRestore || kind == GalleyOp::kEndText) return false;
    }
    return false;
  };
  // Where a run's save begins its first text object, nothing set in the
  // save; marks of its lines' breaks and paragraphs may come before it,
  // which a text object may hold as well. ops.size() for none.
  auto begins_plain = [](const std::vector<GalleyOp>& ops) {
    size_t at = 0;
    for (; at < ops.size() && ops[at].kind == GalleyOp::kPoint; ++at) {
      const char* tag = ops[at].tag;
      if (!tag) return ops.size();
      if (!std::strcmp(tag, "QestraObject")) {
        SDF::Obj* type = ops[at].props ? ops[at].props->FindObj("Type") : nullptr;
        if (!type || !type->IsName() || std::strcmp(type->GetName(), "Para") != 0) return ops.size();
      } else if (std::strcmp(tag, "ParaBreak") != 0 && std::strcmp(tag, "LineBreak") != 0 &&
                 std::strcmp(tag, "Tab") != 0) {
        return ops.size();
      }
    }
    return at + 1 < ops.size() && ops[at].kind == GalleyOp::kSave && ops[at + 1].kind == GalleyOp::kBeginText
               ? at
               : ops.size();
  };
  size_t out = 0;
  size_t joining = SIZE_MAX;     // the entry whose run takes the next one's, in `out`'s part
  size_t joined_end = SIZE_MAX;  // the emptied save after which the run it took last stood
  for (size_t i = 0; i < entries.size(); ++i) {
    Injection& e = entries[i];
    if (joining != SIZE_MAX) {
      Injection& into = entries[joining];
      const size_t save = e.run && e.ops == e.run ? begins_plain(*e.run) : 0;
      if (e.run && e.ops == e.run && e.run_of == into.run_of && e.sequence > into.sequence && save < e.run->size() &&
          gone_between(joined_end, e.after)) {
        std::vector<GalleyOp>& ops = *e.run;
        // The joined run ends as this one does (its own first text object
        // begins plain): asked of this one alone, not again of all the
        // galley's lines joined so far.
        const bool plain_end = ends_plain(ops);
        into.run->resize(into.run->size() - 2);
        into.run->insert(into.run->end(), ops.begin(), ops.begin() + std::ptrdiff_t(save));
        into.run->insert(into.run->end(), ops.begin() + std::ptrdiff_t(save + 2), ops.end());
        ops.clear();
        joined_end = cursor;
        if (!plain_end) joining = SIZE_MAX;
        continue;
      }
    }
    if (out != i) entries[out] = std::move(e);
    Injection& kept = entries[out];
    joining = SIZE_MAX;
    if (kept.run && kept.ops == kept.run && ends_plain(*kept.run)) {
      joined_end = ending_at(kept.after);
      if (joined_end != emptied.size()) joining = out;
    }
    ++out;
  }
  entries.resize(out);
}

// The six numbers of a matrix operator and the operator, to `digits`
// significant digits. Content has no exponent form: "3e-05" reads as an
// unknown operator, and a reader drops the rest of the page's text.
std::string MatrixOperator(const Common::Matrix2D& m, int digits, const char* op) {
  std::string out;
  for (const double v : {m.a, m.b, m.c, m.d, m.h, m.v}) {
    char number[64] = "0";
    const double size = std::fabs(v);
    if (std::isfinite(v) && size >= 1e-9) {
      const int decimals = std::clamp(digits - 1 - int(std::floor(std::log10(size))), 0, 9);
      std::snprintf(number, sizeof number, "%.*f", decimals, v);
      if (std::strchr(number, '.')) {
        char* end = number + std::strlen(number);
        while (end[-1] == '0') *--end = '\0';
        if (end[-1] == '.') *--end = '\0';
      }
      if (!std::strcmp(number, "-0")) std::strcpy(number, "0");
    }
    out += number;
    out += ' ';
  }
  return out + op + "\n";
}

// A name operand as content writes it: bytes a name cannot hold as they
// are go as #xx.
std::string NameOperand(const std::string& name) {
  std::string out = "/";
  for (const unsigned char ch : name) {
    if (ch > 0x20 && ch < 0x7f && !std::strchr("#()<>[]{}/%", ch)) {
      out += char(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", unsigned(ch));
      out += hex;
    }
  }
  return out;
}

// A sequence of nothing under its tag and MCID: what the structure tree
// points at for content that is no longer there.
std::string EmptySequence(const std::string& tag, int32_t mcid) {
  return NameOperand(tag) + " <</MCID " + std::to_string(mcid) + ">> BDC\nEMC\n";
}

// Writing a level's elements without the removed ones. A removed text run
// leaves the pen where the run ended, as its text matrix and advance had
// put it: the following runs of its line keep their places, and the next
// line starts where it did.
class LevelWriter {
public:
  explicit LevelWriter(PDF::ElementWriter& writer) : m_writer(writer) {}
  // The page's MCIDs, for a sequence the level writes in pieces: without
  // them a further piece goes out under its tag alone.
  void SetContentIds(XQContentIds* ids) { m_ids = ids; }

  // Nothing a removed element left waits to be written before the next
  // (or it waits for the level's next element while the engine's own are
  // written outside the text object it ended).
  bool Idle() const { return m_split || (!m_has_pending && m_carried.IsIdentity()); }
  // Nothing waits at all: an element of the engine's own goes to the
  // writer as it stands, the level only noting it (PassOwn).
  bool Quiet() const { return !m_split && !m_has_pending && m_carried.IsIdentity() && !Waiting(); }
  // Nothing waits and no text object of the level is open: a stretch of
  // removed elements with no "cm" that holds its brackets whole may be
  // passed over unread, as writing them would leave the level as it is
  // (its text objects' ends clear only what is clear already).
  bool MayPassOver() const { return Quiet() && !m_in_text && !m_dropped_text && !m_displaced; }
  // Text objects the level ended for the engine's elements so far: each
  // such end is an element of the content written, which its numbering
  // must count.
  uint64_t SplitEnds() const { return m_split_ends; }
  // Whether Write takes the element in silence: the end of a text object
  // the level ended already for the engine's elements, which that end
  // stands for.
  bool EndsSplit(const PDF::Element& e, bool removed) const {
    return m_split && !removed && e.GetType() == PDF::Element::e_text_end;
  }
  // What WriteOwn notes of an element of the engine's own of this type
  // while the level is Quiet, the element written by the caller.
  void PassOwn(Int32 type, bool text_matrix) {
    if (type == PDF::Element::e_text_begin) m_in_text = true;
    if (type == PDF::Element::e_text_end) m_in_text = false;
    if (type == PDF::Element::e_text_begin || type == PDF::Element::e_text_end) {
      m_text_marks.clear();
      m_marks_past = 0;
    }
    if (type == PDF::Element::e_text_end || type == PDF::Element::e_text_begin ||
        ((type == PDF::Element::e_text || type == PDF::Element::e_text_new_line) && text_matrix)) {
      m_displaced = false;
    }
  }

  // An element of the engine's own goes in before the level's next one:
  // one that paints or saves ends the text object the level has open after
  // a removed run, and the level's next element begins it again, at the
  // pen the removed run left.
  void WriteOwn(PDF::Element& e) {
    const Int32 type = e.GetType();
    const bool marking = type == PDF::Element::e_marked_content_begin ||
                         type == PDF::Element::e_marked_content_end || type == PDF::Element::e_marked_content_point;
    if (m_split) WriteWaitingMarks(false);
    if (!m_in_text || !m_has_pending) {
      Write(e, false);
      return;
    }
    if (!m_split && (!marking || Waiting())) {
      // Sequences begun inside the object end inside it and open again
      // around the engine's elements, which stand in them: a sequence and
      // a text object nest, neither crosses the other's end. One that says
      // what its glyphs stand for opens again only with the object: the
      // engine's text in it would read as those glyphs. Those whose begin
      // still waits open only around the engine's elements.
      PDF::ElementWriterImpl& out = m_writer.GetImpl();
      for (const TextMark& mark : m_text_marks) {
        if (mark.state == TextMark::kInside) out.WriteString("EMC\n");
      }
      out.WriteString("ET\n");
      for (TextMark& mark : m_text_marks) mark.state = TextMark::kWaiting;
      WriteWaitingMarks(false);
      m_split = true;
      ++m_split_ends;
    }
    // A "cm" a removed element carried (one set inside the text object) is
    // in force where the engine placed its elements: it goes with the first
    // that paints or saves, outside the object, and holds for what follows.
    if (!marking && !m_carried.IsIdentity()) {
      m_writer.GetImpl().WriteString(MatrixOperator(m_carried, 9, "cm"));
      m_carried = Common::Matrix2D();
    }
    // The pen the removed run left waits for the level's next element.
    m_writer.WriteElement(e);
  }

  void Write(PDF::Element& e, bool removed) {
    const Int32 type = e.GetType();
    if (m_split && !removed) {
      // Marks after the engine's elements go where those left off, outside
      // any text object, and the object is begun again only for what it
      // still draws. A sequence's begin waits for what it holds: one whose
      // text went to the engine's elements opens around them, not in an
      // object begun for it alone.
      if (type == PDF::Element::e_marked_content_begin && m_marks_past == 0 &&
          m_text_marks.size() < kMaxTextMarks && !CarriesTransform(e)) {
        m_text_marks.push_back(MarkOf(e, TextMark::kWaiting));
        return;
      }
      if (type == PDF::Element::e_marked_content_end && m_marks_past == 0 && !m_text_marks.empty() &&
          m_text_marks.back().state == TextMark::kWaiting) {
        // Ended at the split and not begun again, or begun after it with
        // nothing drawn in it since: it is left out. One the structure
        // names by its MCID and never written stays, empty, for the
        // element to point at; it says no more than its tag and MCID.
        const TextMark& mark = m_text_marks.back();
        if (!mark.written && mark.mcid >= 0) {
          m_writer.GetImpl().WriteString(EmptySequence(mark.tag, mark.mcid));
        }
        m_text_marks.pop_back();
        return;
      }
      if (type == PDF::Element::e_marked_content_begin || type == PDF::Element::e_marked_content_end ||
          type == PDF::Element::e_marked_content_point) {
        WriteWaitingMarks(true);
        NoteTextMark(e, type, TextMark::kOutside);
        m_writer.WriteElement(e);
        return;
      }
      if (type == PDF::Element::e_text_new_line && m_displaced && !e.HasTextMatrix()) {
        // A line's move from a start the pen has left only sets where the
        // next text goes (below).
      } else if (type == PDF::Element::e_text_end) {
        // Ended already: nothing of it was left to draw. Sequences it left
        // open stay open for their ends after it.
        WriteWaitingMarks(true);
        m_split = false;
        m_in_text = m_displaced = m_has_pending = false;
        m_text_marks.clear();
        m_marks_past = 0;
        return;
      } else {
        m_split = false;
        PDF::ElementWriterImpl& out = m_writer.GetImpl();
        for (const TextMark& mark : m_text_marks) {
          if (mark.state == TextMark::kOutside) out.WriteString("EMC\n");
        }
        out.WriteString("BT\n");
        for (TextMark& mark : m_text_marks) {
          OpenMark(mark);
          mark.state = TextMark::kInside;
        }
      }
    }
    if (!removed && m_in_text && !m_split) {
      // A sequence's begin inside a text object waits for what it holds to
      // be drawn: when all of that went to the engine's elements, the
      // sequence opens around them and not also, empty, in the object. A
      // line's move, which draws nothing, goes ahead of it.
      if (type == PDF::Element::e_marked_content_begin && m_marks_past == 0 &&
          m_text_marks.size() < kMaxTextMarks && !CarriesTransform(e)) {
        m_text_marks.push_back(MarkOf(e, TextMark::kWaiting));
        return;
      }
      if (type != PDF::Element::e_text_new_line) WriteWaitingMarks(true, TextMark::kInside);
    }
    if (!removed && (type == PDF::Element::e_text_begin || type == PDF::Element::e_text_end)) {
      m_in_text = type == PDF::Element::e_text_begin;
      m_text_marks.clear();
      m_marks_past = 0;
    }
    // The sequences the open text object holds, for a split to end and
    // begin again (those nested past a bound are only counted, and a split
    // leaves them open across it).
    if (!removed && m_in_text && !m_split) NoteTextMark(e, type, TextMark::kInside);
    if (removed) {
      // A "cm" read with a removed element still applies to what follows
      // it at its level.
      // (Asked of every removed string of a text array: most carry none.)
      const PDF::GState* gs = e.GetGState();
      if (gs && gs->IsChanged(PDF::GState::e_transform)) {
        const Common::Matrix2D local = gs->GetLocalTransform();
        if (!local.IsIdentity()) m_carried = m_carried * local;
      }
      // A text object's brackets go only with all of its text: the pen it
      // leaves has nothing of the object to be written for.
      if (type == PDF::Element::e_text_begin) m_dropped_text = true;
      if (type == PDF::Element::e_text_end) {
        m_dropped_text = m_has_pending = m_displaced = m_split = false;
        m_text_marks.clear();
        m_marks_past = 0;
        return;
      }
      if (type == PDF::Element::e_text && !m_dropped_text) {
        double x = 0, y = 0;
        e.GetCurrentPoint(x, y);
        m_matrix = e.GetTextMatrix();
        // Written only when something kept follows in the text object: a
        // line rewritten elsewhere leaves nothing behind. Most never are,
        // so the matrix is made when it is.
        m_pending_x = x;
        m_pending_y = y;
        m_has_pending = true;
        m_displaced = true;
      }
      return;
    }
    // A text matrix of its own places the element whatever came before; a
    // text object's end leaves no pen to keep.
    if (type == PDF::Element::e_text_end || type == PDF::Element::e_text_begin ||
        ((type == PDF::Element::e_text || type == PDF::Element::e_text_new_line) && e.HasTextMatrix())) {
      m_displaced = m_has_pending = false;
    }
    if (m_displaced && type == PDF::Element::e_text_new_line) {
      // Td and T* move from the line's start, which the pen no longer is.
      double x = 0, y = 0;
      e.GetCurrentPoint(x, y);
      m_pending_x = x;
      m_pending_y = y;
      m_has_pending = true;
      m_displaced = false;
      return;
    }
    if (m_has_pending) {
      TextMatrix(m_matrix * Common::Matrix2D(1, 0, 0, 1, m_pending_x, m_pending_y));
      m_has_pending = false;
    }
    // A restore ends the carried matrix with its level; an element that
    // paints or saves is written with it ahead of its own (marks write no
    // state and pass it on).
    const bool marking = type == PDF::Element::e_marked_content_begin ||
                         type == PDF::Element::e_marked_content_end || type == PDF::Element::e_marked_content_point;
    if (!m_carried.IsIdentity() && !marking) {
      auto* builder = dynamic_cast<PDF::ElementBuilderImpl*>(&e);
      if (builder && type != PDF::Element::e_group_end) {
        PDF::GState& gs = builder->CurrentGState();
        const Common::Matrix2D ctm = gs.GetCTM();
        gs.SetTransform(m_carried * gs.GetLocalTransform());
        gs.SetCTM(ctm);
      }
      m_carried = Common::Matrix2D();
    }
    m_writer.WriteElement(e);
  }

private:
  void TextMatrix(const Common::Matrix2D& m) {
    m_writer.GetImpl().WriteString(MatrixOperator(m, 6, "Tm"));
  }
  // A sequence's begin or end of the open text object, written in `state`.
  void NoteTextMark(const PDF::Element& e, Int32 type, uint8_t state) {
    if (type == PDF::Element::e_marked_content_begin) {
      if (m_marks_past == 0 && m_text_marks.size() < kMaxTextMarks) {
        m_text_marks.push_back(MarkOf(e, state));
        m_text_marks.back().written = true;
      } else {
        ++m_marks_past;
      }
    } else if (type == PDF::Element::e_marked_content_end) {
      if (m_marks_past > 0) {
        --m_marks_past;
      } else if (!m_text_marks.empty()) {
        m_text_marks.pop_back();
      }
    }
  }
  // The begins that wait, written where the level's writing is (`state`:
  // inside the object or outside it): those that say what their glyphs
  // stand for only with `actual` (and all after them, which nest inside).
  void WriteWaitingMarks(bool actual, uint8_t state = TextMark::kOutside) {
    for (TextMark& mark : m_text_marks) {
      if (mark.state != TextMark::kWaiting) continue;
      if (mark.actual && !actual) return;
      OpenMark(mark);
      mark.state = state;
    }
  }
  bool Waiting() const { return !m_text_marks.empty() && m_text_marks.back().state == TextMark::kWaiting; }
  struct TextMark;
  // Writes a sequence's begin. Begun again, it is a further piece of the
  // sequence, which must not open under the MCID of the first: it takes
  // one of its own, which the structure element is given after the
  // first's, or none when the structure names no element for the first.
  void OpenMark(TextMark& mark) {
    if (!mark.written || mark.mcid < 0) {
      m_writer.GetImpl().WriteString(mark.text);
      mark.written = true;
      return;
    }
    const int32_t fresh = m_ids ? m_ids->Fresh(mark.mcid) : -1;
    std::string text = NameOperand(mark.tag);
    if (fresh >= 0 || !mark.piece_entries.empty()) {
      text += " <<" + mark.piece_entries;
      if (fresh >= 0) text += "/MCID " + std::to_string(fresh);
      text += ">> BDC\n";
    } else {
      text += " BMC\n";
    }
    m_writer.GetImpl().WriteString(text);
  }
  TextMark MarkOf(const PDF::Element& e, uint8_t state) {
    TextMark mark;
    mark.text = m_writer.GetImpl().MarkedContentText(e);
    mark.state = state;
    mark.actual = SaysActualText(e);
    SDF::Obj* tag = e.GetMCTag();
    if (tag && tag->IsName()) {
      mark.mcid = e.GetStructMCID();
      mark.tag = tag->GetName();
      if (mark.mcid >= 0) mark.piece_entries = m_writer.GetImpl().MarkedContentPieceEntries(e);
    }
    return mark;
  }
  static bool SaysActualText(const PDF::Element& e) {
    SDF::Obj* props = e.GetMCPropertyDict();
    return SDF::Obj::IsDict(props) && props->FindObj("ActualText");
  }
  // A mark read with a "cm" is written as it comes, the writer keeping the
  // matrix for what paints next.
  static bool CarriesTransform(const PDF::Element& e) {
    const PDF::GState* gs = e.GetGState();
    return gs && gs->IsChanged(PDF::GState::e_transform) && !gs->GetLocalTransform().IsIdentity();
  }

  PDF::ElementWriter& m_writer;
  XQContentIds* m_ids = nullptr;
  Common::Matrix2D m_matrix;
  // The pen a removed run left, in the space of m_matrix, not yet written.
  double m_pending_x = 0, m_pending_y = 0;
  Common::Matrix2D m_carried;  // the "cm" removed elements carried, not yet written
  bool m_has_pending = false;
  bool m_displaced = false;
  bool m_in_text = false;  // a text object of the level is open
  bool m_split = false;    // and was ended for the engine's elements
  bool m_dropped_text = false;  // the open text object's brackets are left out
  uint64_t m_split_ends = 0;
  // The marked-content sequences begun inside the open text object and
  // not yet ended, outermost first, as their operators are written; and
  // those past the bound.
  // Each is written inside the object, outside it while the level's
  // object is ended for the engine's elements, or not yet (a begin read
  // then, waiting for what it holds).
  struct TextMark {
    enum : uint8_t { kInside, kOutside, kWaiting };
    std::string text;
    uint8_t state = kWaiting;
    bool actual = false;  // it gives its glyphs an ActualText
    bool written = false;  // its begin went out at least once
    int32_t mcid = -1;     // the MCID its properties give, -1 for none
    std::string tag;       // its tag's name, with an MCID
    std::string piece_entries;  // the properties a further piece carries
  };
  static constexpr size_t kMaxTextMarks = 64;
  std::vector<TextMark> m_text_marks;
  size_t m_marks_past = 0;
};

bool IsForm(const XQVisual* v) {
  return v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupForm;
}

// A form group whose matrix no longer is the one the content draws it at.
bool FormMoved(const XQGroupVisual& group) {
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(group.matrix[i] - group.placed[i]) > 1e-4f * std::max(1.0f, std::fabs(group.placed[i]))) return true;
  }
  return false;
}

// The elements a commit writes, in order, and what each stands for. The
// written content is read again and its elements' numbers go to the
// visuals, so that the next commit of the same open page finds them.
class Renumbering {
public:
  // Room for the elements of a writing of `elements` elements read and
  // `chars` characters given, made once rather than as the items grow:
  // growing moves every item, with its uid, each time. Many elements read
  // (most of which may be of kinds not listed) take room for some only;
  // the list grows past it as it must.
  void Reserve(size_t elements, size_t chars) {
    constexpr size_t kElementsAhead = size_t(1) << 16;
    m_items.reserve(std::min(elements, kElementsAhead) + chars);
    m_joined.reserve(chars);
  }
  void Original(Int32 type, int32_t old) {
    if (Kept(type) || type == PDF::Element::e_text_begin) m_items.push_back({type, old, nullptr, 0, 0, 0, false});
  }
  // `restated`: the element of the content it paints again, which takes
  // its number (-1 for none).
  void Injected(Int32 type, XQVisual* v, const std::string* uid = nullptr, int32_t restated = -1) {
    if (Kept(type) || type == PDF::Element::e_text_begin) {
      // Made in place: a galley's characters give one each, nearly all
      // with no uid.
      Item& item = m_items.emplace_back();
      item.type = type;
      item.old = restated;
      item.visual = v;
      item.injected = true;
      if (uid && !uid->empty()) {
        m_uids.push_back(*uid);
        item.uid = uint32_t(m_uids.size());
      }
      item.joined_first = m_joined.size();
      item.joined_count = 0;
    }
  }
  // A character written into the string of the one before it: one element
  // for both when read again.
  void Joined(XQVisual* v) {
    if (m_items.empty() || !m_items.back().injected || m_items.back().type != PDF::Element::e_text ||
        !m_items.back().visual) {
      Injected(PDF::Element::e_text, v);
      return;
    }
    // Only the last item takes joined characters: its own are the last
    // of the list.
    m_joined.push_back(v);
    ++m_items.back().joined_count;
  }
  // The end of a text object the level wrote ahead of the engine's
  // elements (LevelWriter::SplitEnds): it stands for no element unless the
  // object's own end then goes unwritten (SplitEndFor).
  void SplitEnd() {
    m_split_item = m_items.size();
    Item& item = m_items.emplace_back();
    item.type = PDF::Element::e_text_end;
    item.old = -1;
    item.visual = nullptr;
    item.joined_first = m_joined.size();
    item.joined_count = 0;
    item.uid = 0;
    item.injected = true;
  }
  // The text object's own end `old`, left unwritten as the level had ended
  // the object already: the last such end stands for it.
  void SplitEndFor(int32_t old) {
    if (m_split_item >= m_items.size()) {
      Original(PDF::Element::e_text_end, old);
      return;
    }
    m_items[m_split_item].old = old;
    m_items[m_split_item].injected = false;
    m_split_item = SIZE_MAX;
  }
  // What the element the injector gave last stands for, as written.
  void Written(const EngineInjector& injector, PDF::ElementWriter& writer, Int32 type) {
    if (type == PDF::Element::e_text && injector.last_joins && writer.GetImpl().LastTextJoined()) {
      Joined(injector.last_visual);
    } else {
      Injected(type, injector.last_visual, injector.last_uid, injector.last_restated);
    }
  }
  // The written content read again: each element's type and number.
  void Fresh(Int32 type, int32_t number) {
    m_last = std::max(m_last, number);
    if (Kept(type)) m_fresh.push_back({type, number});
  }
  // Gives the level's visuals their new numbers; false (nothing changed)
  // when the content read again does not hold what was written.
  bool Apply(const std::vector<XQVisual*>& visuals, yzvChain* pool) {
    std::map<Int32, std::vector<int32_t>> fresh;
    for (const auto& [type, number] : m_fresh) fresh[type].push_back(number);
    std::map<Int32, size_t> taken;
    std::unordered_map<int32_t, int32_t>& old_to_new = m_old_to_new;
    old_to_new.clear();
    m_decorations.clear();
    std::unordered_map<XQVisual*, int32_t> index, end;
    old_to_new.reserve(m_items.size());
    index.reserve(m_items.size());
    end.reserve(m_items.size());
    std::vector<XQVisual*> open;  // written text since the last BT
    for (const Item& item : m_items) {
      if (item.type == PDF::Element::e_text_begin) {
        open.clear();
        continue;
      }
      std::vector<int32_t>& numbers = fresh[item.type];
      size_t& k = taken[item.type];
      if (k >= numbers.size()) return false;
      const int32_t number = numbers[k++];
      if (item.type == PDF::Element::e_text_end) {
        if (!item.injected) old_to_new[item.old] = number;
        for (XQVisual* v : open) end[v] = number;
        open.clear();
        continue;
      }
      if (item.injected) {
        if (item.old >= 0) old_to_new[item.old] = number;
        if (item.uid) m_decorations.push_back({number, m_uids[item.uid - 1]});
        if (!item.visual) continue;
        index[item.visual] = number;
        if (item.type == PDF::Element::e_text) open.push_back(item.visual);
        for (size_t j = item.joined_first; j < item.joined_first + item.joined_count; ++j) {
          XQVisual* v = m_joined[j];
          index[v] = number;
          open.push_back(v);
        }
      } else {
        old_to_new[item.old] = number;
      }
    }
    for (const auto& [type, numbers] : fresh) {
      if (taken[type] != numbers.size()) return false;
    }
    auto renumber = [&](int32_t old) {
      auto it = old >= 0 ? old_to_new.find(old) : old_to_new.end();
      return it == old_to_new.end() ? -1 : it->second;
    };
    for (XQVisual* v : visuals) {
      auto* t = v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr;
      auto it = index.find(v);
      if (it != index.end()) {
        v->contentIndex = it->second;
        if (t) {
          auto e = end.find(v);
          t->endId = e == end.end() ? -1 : e->second;
          // Written anew, it is one string.
          t->pieceElements = nullptr;
        }
        continue;
      }
      const int32_t was = v->contentIndex;
      v->contentIndex = renumber(was);
      if (t) t->endId = renumber(t->endId);
      if (t && t->pieceElements) RenumberPieces(t, renumber, pool);
      // Hidden, its element was left out: shown again, it is written anew.
      if (v->hidden && v->contentIndex < 0 && (was >= 0 || was == kXQLeftOutHidden) &&
          (t || v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || IsForm(v))) {
        v->contentIndex = kXQLeftOutHidden;
        if (t) t->endId = -1;  // nor is it in its text object: it goes with the glyphs beside it
      }
    }
    return true;
  }
  // A joined run kept as it was: its strings' elements take their new
  // numbers, in an array of its own (copies share the old one).
  template <class Renumber>
  static void RenumberPieces(XQTextVisual* t, const Renumber& renumber, yzvChain* pool) {
    const int32_t* old = t->pieceElements;
    int32_t n = 0;
    while (t->string && n < t->string->length && old[n] != kXQPiecesEnd) ++n;
    auto* fresh = n > 0 && t->header.contentIndex >= 0
                      ? static_cast<int32_t*>(xqChainAlloc(pool, size_t(n + 1) * sizeof(int32_t), __FILE__, __LINE__))
                      : nullptr;
    if (!fresh) {
      yzvErrorClear();
      t->pieceElements = nullptr;
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t number = i > 0 && old[i] == old[i - 1] ? fresh[i - 1] : renumber(old[i]);
      // An element the writing dropped stands for none: the run's own.
      fresh[i] = number >= 0 ? number : t->header.contentIndex;
    }
    fresh[n] = kXQPiecesEnd;
    t->pieceElements = fresh;
  }
  int32_t LastFresh() const { return m_last; }
  // After Apply: the new number of an element kept from before, or -1.
  int32_t Renumbered(int32_t old) const {
    auto it = m_old_to_new.find(old);
    return it == m_old_to_new.end() ? -1 : it->second;
  }
  // After Apply: the decoration lines written, by number and uid.
  const std::vector<std::pair<int32_t, std::string>>& Decorations() const { return m_decorations; }

private:
  // An item holds no string of its own: a commit writes thousands, nearly
  // none with a uid, and most records are dropped unread with their page.
  struct Item {
    Int32 type;
    int32_t old;
    XQVisual* visual;
    // Characters that went into the same string: m_joined[joined_first, + joined_count).
    size_t joined_first;
    size_t joined_count;
    uint32_t uid;  // its uid's place in m_uids, plus one; 0 for none
    bool injected;
  };
  static_assert(std::is_trivially_destructible_v<Item>);
  std::vector<XQVisual*> m_joined;
  std::vector<std::string> m_uids;
  std::unordered_map<int32_t, int32_t> m_old_to_new;
  std::vector<std::pair<int32_t, std::string>> m_decorations;
  static bool Kept(Int32 type) {
    switch (type) {
      case PDF::Element::e_path:
      case PDF::Element::e_text:
      case PDF::Element::e_text_end:
      case PDF::Element::e_image:
      case PDF::Element::e_inline_image:
      case PDF::Element::e_shading:
      case PDF::Element::e_form: return true;
      default: return false;
    }
  }
  std::vector<Item> m_items;
  size_t m_split_item = SIZE_MAX;  // the last SplitEnd's item
  std::vector<std::pair<Int32, int32_t>> m_fresh;
  int32_t m_last = -1;
};

// An element the injector gave, written through `level` (or straight to
// the writer without one): a galley's character goes into the string of
// the character before it where nothing sets them apart, so that a line's
// text is a few strings rather than one per character.
void WriteInjected(PDF::ElementWriter& writer, LevelWriter* level, PDF::Element& e, const EngineInjector& injector,
                   Renumbering& renumbering) {
  writer.GetImpl().SetKeepTextRuns(!injector.last_joins);
  if (level) {
    const uint64_t ends = level->SplitEnds();
    level->WriteOwn(e);
    if (level->SplitEnds() != ends) renumbering.SplitEnd();
  } else {
    writer.WriteElement(e);
  }
  writer.GetImpl().SetKeepTextRuns(true);
  renumbering.Written(injector, writer, e.GetType());
}

// The visuals of one content level: the group's descendants through clip,
// select and text groups, stopping at forms (which are members themselves).
template <class Visit>
void WalkLevel(XQVisual* first, Visit visit) {
  std::vector<XQVisual*> stack;
  XQVisual* c = first;
  while (c || !stack.empty()) {
    if (!c) {
      c = stack.back()->next;
      stack.pop_back();
      continue;
    }
    visit(c);
    if (c->type == XQ_VIS_GROUP && !IsForm(c) && reinterpret_cast<XQGroupVisual*>(c)->firstChild) {
      stack.push_back(c);
      c = reinterpret_cast<XQGroupVisual*>(c)->firstChild;
      continue;
    }
    c = c->next;
  }
}

std::vector<XQVisual*> LevelFrom(XQVisual* first) {
  std::vector<XQVisual*> out;
  WalkLevel(first, [&](XQVisual* v) { out.push_back(v); });
  return out;
}

std::vector<XQVisual*> Children(XQVisual* group) {
  if (!group || group->type != XQ_VIS_GROUP) return {};
  return LevelFrom(reinterpret_cast<XQGroupVisual*>(group)->firstChild);
}

// The forms drawn inside the form, at any depth.
void FormsWithin(XQVisual* form, std::vector<XQGroupVisual*>& out, int depth) {
  if (depth > kMaxFormDepth || form->type != XQ_VIS_GROUP) return;
  WalkLevel(reinterpret_cast<XQGroupVisual*>(form)->firstChild, [&](XQVisual* c) {
    if (!IsForm(c)) return;
    out.push_back(reinterpret_cast<XQGroupVisual*>(c));
    FormsWithin(c, out, depth + 1);
  });
}

// Whether a form the page's content draws (or one drawn inside it) now
// stands elsewhere than the content draws it. A form moved that holds no
// object of its own (an inline image alone) marks nothing changed, and
// the move was lost.
bool AnyFormMoved(XQPage* page) {
  for (XQVisual* v : LevelFrom(xqPageHead(page)->next)) {
    if (!IsForm(v) || v->hidden || v->contentIndex < 0) continue;
    if (FormMoved(*reinterpret_cast<XQGroupVisual*>(v))) return true;
    std::vector<XQGroupVisual*> inner;
    FormsWithin(v, inner, 1);
    for (XQGroupVisual* f : inner) {
      if (!f->header.hidden && FormMoved(*f)) return true;
    }
  }
  return false;
}

// The innermost form among the group and the groups around it, or null.
XQVisual* FormAround(const XQVisual* group) {
  for (XQVisual* g = const_cast<XQVisual*>(group); g; g = g->group) {
    if (IsForm(g)) return g;
  }
  return nullptr;
}

XQVisual* EnclosingFormOf(const XQVisual* v) { return FormAround(v->group); }

// Where an object of the page's level shown again after a commit left its
// element out is written: before the first element the content still holds
// of what was drawn after it, outside the text object and the saves opening
// there, so that what the file drew over it still covers it. Last when
// nothing of it was, or the content's shape is not known.
int32_t ShownAgainPlace(XQVisual* v, const ContentShape* shape, int32_t last_index) {
  if (!shape) return last_index;
  const int32_t count = int32_t(shape->kinds.size());
  XQVisual* next = nullptr;
  size_t walked = 0;
  for (XQVisual* n = xqVisNextInOrder(v); n && walked < 100000; n = xqVisNextInOrder(n), ++walked) {
    if (n->contentIndex >= 0 && n->contentIndex < count && !EnclosingFormOf(n)) {
      next = n;
      break;
    }
  }
  auto kind = [&](int32_t k) { return shape->kinds[size_t(k)] & ContentShape::kKind; };
  // In a clip that what follows lies outside of: after the last element
  // the clip still draws before it, ahead of the clip's restore. Before
  // what follows, it went unclipped.
  for (XQVisual* g = v->group; g && g->type == XQ_VIS_GROUP && !IsForm(g); g = g->group) {
    const uint8_t gk = reinterpret_cast<XQGroupVisual*>(g)->kind;
    if (gk != kXQGroupClip && gk != kXQGroupSelect) continue;
    if (next && xqGroupContains(g, next)) break;
    int32_t last = -1;
    size_t seen = 0;
    for (XQVisual* p = reinterpret_cast<XQGroupVisual*>(g)->firstChild; p && p != v && seen < 100000;
         p = xqVisNextInOrder(p), ++seen) {
      if (p->type != XQ_VIS_GROUP && p->contentIndex >= 0 && p->contentIndex < count && !EnclosingFormOf(p)) {
        last = std::max(last, p->contentIndex);
      }
    }
    if (last < 0) break;
    // Past the end of the text object it stands in.
    for (int32_t k = last + 1; k < count && kind(last) != ContentShape::kTextEnd; ++k) {
      if (kind(k) == ContentShape::kTextBegin) break;
      if (kind(k) == ContentShape::kTextEnd) {
        last = k;
        break;
      }
    }
    return last;
  }
  if (!next) return last_index;
  int32_t at = next->contentIndex - 1;
  if (next->type == XQ_VIS_TEXT || (next->type == XQ_VIS_GROUP && !IsForm(next)) ||
      next->type == XQ_VIS_TEXT_GALLEY) {
    for (int32_t k = at; k >= 0; --k) {
      if (kind(k) == ContentShape::kTextEnd) break;
      if (kind(k) == ContentShape::kTextBegin) {
        at = k - 1;
        break;
      }
    }
  }
  while (at >= 0 && (kind(at) == ContentShape::kSave || kind(at) == ContentShape::kSpanBegin)) --at;
  // Nothing stands before it: no place to write at but the end.
  return at >= 0 ? at : last_index;
}

struct CommitPlan {
  std::set<XQVisual*> changed_forms;  // forms with a change anywhere below
  std::map<XQVisual*, std::vector<int32_t>> removed;  // children removed, by form
  std::vector<XQVisual*> modified;
  // Those of the modified objects that lie in a form, by their form.
  std::unordered_map<XQVisual*, std::vector<XQVisual*>> modified_in_forms;
  std::vector<std::pair<XQGroupVisual*, SDF::Obj*>> rewritten;  // forms and their copies
  std::vector<XQGroupVisual*> moved_forms;  // drawn anew at their moved places
  std::vector<XQGroupVisual*> shading_groups;  // clip groups whose shadings were written moved
  // Changed galleys read from one form, written into that form's copy.
  std::map<XQVisual*, std::vector<XQGalley*>> form_galleys;
  // The changed galleys whose text is taken from each form, written into
  // the form's copy or on the page.
  std::map<XQVisual*, std::vector<XQGalley*>> galleys_from_forms;
  // Objects shown again after a commit left them out of their form's
  // content, by form: written into its copy.
  std::map<XQVisual*, std::vector<XQVisual*>> shown_in_forms;
  // The galleys with a change, as the commit found them before planning
  // (sorted).
  std::vector<XQGalley*> changed_galleys;
  // The numbers of the galleys written again at the page's level: the
  // marks an earlier writing left for them go.
  std::vector<int32_t> written_galleys;
  bool renumbered = true;  // every written level's visuals took their new numbers
  // The "Para" dictionary the galleys' styles went into, for a page that
  // had none (ParaNames::made).
  std::unique_ptr<SDF::Dict> made_para;
  // The forms of the page's level in its order, when the planning walked
  // the level (level_read): nothing after it adds a visual to the page or
  // takes one away, so a walk of the level for them finds these.
  std::vector<XQVisual*> level_forms;
  bool level_read = false;
};

void MarkChanged(CommitPlan& plan, XQVisual* form) {
  for (XQVisual* g = form; g; g = g->group) {
    if (IsForm(g)) plan.changed_forms.insert(g);
  }
}

void AddChanges(CommitPlan& plan, EngineInjector& injector, XQVisual* owner, const std::vector<XQVisual*>& children,
                int32_t last_index, int& sequence, const ContentShape* shape = nullptr);
// The lines of changed galleys that a commit leaves as the file has them.
using KeptLines = std::unordered_set<const XQTextLine*>;
// Text objects some of whose text stays after text taken from them: by the
// number of the object's end, the numbers of the elements that stay (in
// order), and of all elements taken (shared, in order).
struct KeptAfter {
  std::unordered_map<int32_t, std::vector<int32_t>> kept;
  // What the staying text covers: a box for each of its elements, a few
  // for each object (an object with more is written after, as before).
  std::unordered_map<int32_t, std::vector<XQRect>> boxes;
  static constexpr size_t kMaxBoxes = 1024;
  std::vector<int32_t> taken;
  bool Empty() const { return kept.empty() && spans.empty(); }
  // Whether text written at its place in the object would draw under text
  // that stays after it where the file drew it over: such text is written
  // after the object, as when nothing stays.
  struct Feet;
  // An object's boxes and their order by feet, looked up once for the
  // characters of the object that ask Covers in a row.
  struct Object {
    const std::vector<XQRect>* boxes = nullptr;
    const Feet* feet = nullptr;
  };
  Object ObjectOf(int32_t end) const {
    Object o;
    auto it = boxes.find(end);
    if (it == boxes.end()) return o;
    o.boxes = &it->second;
    auto order = by_foot.find(end);
    if (order != by_foot.end()) o.feet = &order->second;
    return o;
  }
  bool Covers(int32_t end, const XQRect& r) const { return Covers(ObjectOf(end), r); }
  bool Covers(const Object& object, const XQRect& r) const {
    if (!object.boxes) return false;
    constexpr float kTouch = 0.01f;
    auto overlaps = [&](const XQRect& b) {
      return std::min(r.left, r.right) < std::max(b.left, b.right) - kTouch &&
             std::max(r.left, r.right) > std::min(b.left, b.right) + kTouch &&
             std::min(r.top, r.bottom) < std::max(b.top, b.bottom) - kTouch &&
             std::max(r.top, r.bottom) > std::min(b.top, b.bottom) + kTouch;
    };
    const std::vector<XQRect>& in = *object.boxes;
    const float low = std::min(r.top, r.bottom), high = std::max(r.top, r.bottom);
    if (!object.feet || !std::isfinite(low) || !std::isfinite(high)) {
      return std::any_of(in.begin(), in.end(), overlaps);
    }
    // Only a box whose foot lies below the character's top, and no more
    // than the tallest box's height below its foot, can reach it; the
    // margin keeps rounding from leaving one out.
    const Feet& feet = *object.feet;
    const float margin = 1.0f + 1e-5f * (std::fabs(low) + std::fabs(high) + feet.tallest);
    const auto first = std::lower_bound(feet.foot.begin(), feet.foot.end(), low - feet.tallest - margin);
    const auto last = std::upper_bound(first, feet.foot.end(), high + margin);
    for (auto at = first; at != last; ++at) {
      if (overlaps(in[size_t(at - feet.foot.begin())])) return true;
    }
    return false;
  }
  // The boxes of each object sorted by their feet (their lower edges), the
  // feet beside them and the tallest box's height, for Covers: a
  // character's look-up reads the boxes near its height, not all of them.
  // An object with a box that is not finite has none: its boxes are all read.
  struct Feet {
    std::vector<float> foot;
    float tallest = 0;
  };
  std::unordered_map<int32_t, Feet> by_foot;
  void SortBoxes() {
    for (auto& [end, list] : boxes) {
      const bool finite = std::all_of(list.begin(), list.end(), [](const XQRect& b) {
        return std::isfinite(b.top) && std::isfinite(b.bottom) && std::isfinite(b.left) && std::isfinite(b.right);
      });
      if (!finite || list.size() < 8) continue;
      auto foot = [](const XQRect& b) { return std::min(b.top, b.bottom); };
      std::sort(list.begin(), list.end(), [&](const XQRect& a, const XQRect& b) { return foot(a) < foot(b); });
      Feet& feet = by_foot[end];
      feet.foot.reserve(list.size());
      for (const XQRect& b : list) {
        feet.foot.push_back(foot(b));
        feet.tallest = std::max(feet.tallest, std::max(b.top, b.bottom) - foot(b));
      }
    }
  }
  // Where a character of element `index` in the object ending at `end` is
  // written: after the last element taken before the first that stays after
  // it, so that it goes before that one and with the characters beside it;
  // -1 (after the object) when nothing stays after it. A marked-content
  // sequence that begins or ends first bounds the place, whether or not
  // anything stays: text written past its own sequence's end was read as
  // the next element's (a heading joined to the paragraph after it), and
  // text written after the object as no element's.
  [[gnu::noinline]] int32_t PlaceOf(int32_t end, int32_t index) const {
    int32_t next = -1;
    if (auto it = kept.find(end); it != kept.end()) {
      auto after = std::upper_bound(it->second.begin(), it->second.end(), index);
      if (after != it->second.end()) next = *after;
    }
    if (!spans.empty()) {
      const int32_t span = SpanAfter(end, index);
      if (span >= 0 && (next < 0 || span < next)) {
        auto before = std::lower_bound(taken.begin(), taken.end(), span);
        if (before != taken.begin() && *(before - 1) >= index) return *(before - 1);
      }
    }
    if (next < 0) return -1;
    auto before = std::lower_bound(taken.begin(), taken.end(), next);
    return before == taken.begin() ? -1 : *(before - 1);
  }
  // Of each object text is taken from, the begins and ends of
  // marked-content sequences inside it, in order (none listed: none).
  std::unordered_map<int32_t, std::vector<int32_t>> spans;
  // The first of them after element `index`, or -1.
  int32_t SpanAfter(int32_t end, int32_t index) const {
    auto marks = spans.find(end);
    if (marks == spans.end()) return -1;
    auto at = std::upper_bound(marks->second.begin(), marks->second.end(), index);
    return at != marks->second.end() ? *at : -1;
  }
};

struct CharFacts;
struct GalleyFactsView;
// `facts`: those of the galley's characters; without them (a galley written
// into a form) they are read from its records.
void AddGalleyOps(XQPage* page, XQGalley* g, EngineInjector& injector, int& sequence, const XQVisual* level,
                  int32_t level_end, const KeptLines* kept, const KeptAfter* kept_after, GalleyFactsView facts);
void AddGalleyOps(XQPage* page, XQGalley* g, EngineInjector& injector, int& sequence, const XQVisual* level,
                  int32_t level_end);

// From a form's space to the page's: its place where it is drawn, then its
// own matrix. `as_placed`: where the page's content last drew it.
Common::Matrix2D FormToPage(const XQGroupVisual* group, bool as_placed = false) {
  const float* m = as_placed ? group->placed : group->matrix;
  Common::Matrix2D place(m[0], m[1], m[2], m[3], m[4], m[5]);
  SDF::Obj* own = group->form && group->form->IsStream() ? group->form->FindObj("Matrix") : nullptr;
  if (own && own->IsArray() && own->Size() == 6) {
    double v[6];
    for (int i = 0; i < 6; ++i) {
      SDF::Obj* n = own->GetAt(i);
      v[i] = n && n->IsNumber() ? n->GetNumber() : (i == 0 || i == 3 ? 1 : 0);
    }
    place = place * Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  return place;
}

// Where an object shown again inside a form is written among the form's
// `children`: before the next element drawn after it that is no text (whose
// text object's begin is not known here), or at the content's end.
int32_t ShownInFormPlace(const XQVisual* v, const std::vector<XQVisual*>& children) {
  const int32_t end = std::numeric_limits<int32_t>::max() / 2;
  // Text whose text object is known goes right after it.
  if (v->type == XQ_VIS_TEXT && reinterpret_cast<const XQTextVisual*>(v)->endId >= 0) {
    return reinterpret_cast<const XQTextVisual*>(v)->endId;
  }
  auto it = std::find(children.begin(), children.end(), v);
  for (it = it == children.end() ? it : it + 1; it != children.end(); ++it) {
    const XQVisual* n = *it;
    // A group's number is its first member's, which follows it here.
    if (n->contentIndex < 0 || (n->type == XQ_VIS_GROUP && !IsForm(n))) continue;
    if (n->type == XQ_VIS_TEXT || n->type == XQ_VIS_TEXT_GALLEY) return end;
    return n->contentIndex > 0 ? n->contentIndex - 1 : end;
  }
  return end;
}

// Type 3 fonts given a copy of their own, each with the font it stands for.
using Type3Copies = std::vector<std::pair<SDF::Obj*, SDF::Obj*>>;
Type3Copies GiveType3FontsPageResources(XQDoc* xq, SDF::Obj* owner, SDF::Obj* resources);
void NameType3FontCopies(SDF::Obj* written, const Type3Copies& copies);

// Names, for the command whose commit it was, a changed form drawn as the
// file has it: what was changed, moved, hidden, shown again or deleted in
// it, and the text edited in its boxes, was not saved.
void NoteFormLeftAsIs(XQPage* page, const CommitPlan& plan, XQGroupVisual* group) {
  std::string objects;
  int named = 0, more = 0;
  auto name = [&](XQVisual* v) {
    if (named < 8) {
      char oid[32] = {};
      xqVisGetOID(page, v);
      objects += (named++ ? ", " : "") + std::string(xqVisOIDString(oid, page, v));
    } else {
      ++more;
    }
  };
  const std::unordered_set<const XQVisual*> modified(plan.modified.begin(), plan.modified.end());
  std::vector<XQVisual*> stack;
  for (XQVisual* c = group->firstChild; c; c = c->next) stack.push_back(c);
  for (size_t seen = 0; !stack.empty() && seen < 1000000; ++seen) {
    XQVisual* v = stack.back();
    stack.pop_back();
    const bool form = IsForm(v);
    if (form || v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_TEXT) {
      if ((v->hidden ? v->contentIndex >= 0 : v->contentIndex == kXQLeftOutHidden) || modified.count(v) ||
          (form && !v->hidden && FormMoved(*reinterpret_cast<XQGroupVisual*>(v)))) {
        name(v);
      }
    }
    if ((v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY) && !(form && v->hidden)) {
      for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
    }
  }
  // Boxes whose text was read from this form or one inside it: their
  // edits were not saved into it, and its content still draws their text.
  for (const auto& [from, galleys] : plan.galleys_from_forms) {
    bool within = false;
    for (XQVisual* g = from; g && !within; g = g->group) within = g == &group->header;
    if (!within) continue;
    for (XQGalley* g : galleys) name(&g->group.header);
  }
  if (more) objects += " and " + std::to_string(more) + " more";
  std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": form";
  if (group->form && group->form->IsIndirect()) text += " (object " + std::to_string(group->form->GetObjNum()) + ")";
  text += " could not be written again; what was changed, hidden, shown or deleted in it was not saved";
  if (!objects.empty()) text += " (" + objects + ")";
  xqDocNoteLeftBehind(xqPageGetDoc(page), text);
}

// The shadings of one level (the page's, or the form `form` draws) whose
// clip group moved since their content was written: each goes, painted
// again in its place under the group's move, so that it shows through the
// clip where it moved to. The groups written so go into `moved`. A form's
// own content is written at the form's place: the move is the group's
// against the form's, which goes with everything in it.
void MoveShadings(XQPage* page, const XQGroupVisual* form, EngineInjector& injector, int& sequence,
                  std::vector<XQGroupVisual*>& moved) {
  std::vector<XQShadingMark>* marks = xqPageShadings(page);
  if (!marks || marks->empty()) return;
  auto matrix = [](const float* m) { return Common::Matrix2D(m[0], m[1], m[2], m[3], m[4], m[5]); };
  // From where the form's content was last written to where it is now.
  Common::Matrix2D form_back;
  if (form) {
    const Common::Matrix2D now = matrix(form->matrix);
    if (!(std::fabs(now.Determinant()) > 1e-12)) return;
    form_back = matrix(form->placed) * now.Inverse();
  }
  std::unordered_set<int32_t> gone;
  bool gone_read = false;
  for (const XQShadingMark& mark : *marks) {
    XQGroupVisual* g = mark.group;
    if (mark.form != form || !g || !mark.shading || mark.element < 0 || g->header.hidden || !g->header.prev) continue;
    const Common::Matrix2D now = matrix(g->matrix);
    const Common::Matrix2D was = matrix(g->placed);
    if (now == was && !form) continue;
    if (!(std::fabs(was.Determinant()) > 1e-12)) continue;
    const Common::Matrix2D move = now * was.Inverse() * form_back;
    bool finite = true;
    for (double x : {move.a, move.b, move.c, move.d, move.h, move.v}) finite = finite && std::isfinite(x);
    if (!finite) continue;
    // In a form, a group that went with its form stays as written.
    if (form && std::fabs(move.a - 1) < 1e-5 && std::fabs(move.b) < 1e-5 && std::fabs(move.c) < 1e-5 &&
        std::fabs(move.d - 1) < 1e-5 && std::fabs(move.h) < 1e-3 && std::fabs(move.v) < 1e-3) {
      continue;
    }
    if (!gone_read) {
      gone.insert(injector.removed.begin(), injector.removed.end());
      gone_read = true;
    }
    // Taken out already (hidden, deleted): nothing to paint again.
    if (gone.count(mark.element)) continue;
    injector.removed.push_back(mark.element);
    Injection entry{mark.element, sequence++, nullptr, nullptr, 0};
    entry.shading = mark.shading;
    entry.moved = move;
    entry.restated = mark.element;
    injector.entries.push_back(entry);
    if (std::find(moved.begin(), moved.end(), g) == moved.end()) moved.push_back(g);
  }
}

SDF::Obj* RewriteForm(XQPage* page, CommitPlan& plan, XQGroupVisual* group, int depth);

// The copy of a changed form to draw in its place; null when the form
// cannot be written again (its object is no stream, or its content cannot
// be read), and it is drawn as the file has it, named as left so.
SDF::Obj* CopyOfChangedForm(XQPage* page, CommitPlan& plan, XQGroupVisual* group, int depth) {
  const size_t rewritten = plan.rewritten.size();
  SDF::Obj* copy = nullptr;
  try {
    copy = RewriteForm(page, plan, group, depth);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception&) {
    copy = nullptr;
    // Forms inside it may have taken the numbers of copies now unused.
    plan.renumbered = false;
  }
  if (copy) return copy;
  plan.rewritten.resize(rewritten);
  NoteFormLeftAsIs(page, plan, group);
  return nullptr;
}

// A copy of the form's XObject whose content lacks what was deleted below
// it; null when the form cannot be read.
SDF::Obj* RewriteForm(XQPage* page, CommitPlan& plan, XQGroupVisual* group, int depth) {
  SDF::Obj* form = group->form;
  if (!form || !form->IsStream() || depth > kMaxFormDepth) return nullptr;
  SDF::SDFDoc* doc = form->GetDoc();
  if (!doc) return nullptr;
  SDF::Obj* copy = doc->CreateIndirectStream("", 0);
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = form->DictBegin(); it != form->DictEnd(); ++it) entries.emplace_back(it->first->GetName(), it->second);
  for (const auto& [key, value] : entries) {
    if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "Resources") continue;
    copy->PutClone(key.c_str(), value);
  }
  EngineInjector injector;
  injector.para_names.made = &plan.made_para;
  injector.level_form = form;
  int sequence = 0;
  const std::vector<XQVisual*> children = Children(&group->header);
  int32_t last = -1;
  for (XQVisual* c : children) last = std::max(last, c->contentIndex);
  // The records of its changed objects are the page's: written in the
  // form's space.
  injector.level_to_page = FormToPage(group);
  AddChanges(plan, injector, &group->header, children, last, sequence);
  // The forms inside a form that moved go with it; one moved by itself is
  // drawn anew at its place.
  const bool carried = FormMoved(*group);
  for (XQVisual* c : children) {
    if (!IsForm(c)) continue;
    auto* inner_group = reinterpret_cast<XQGroupVisual*>(c);
    const bool changed = plan.changed_forms.count(c) != 0;
    const bool moved = !carried && !c->hidden && FormMoved(*inner_group);
    if (!changed && !moved) continue;
    if (c->hidden) {
      // Not drawn, it still takes its copy: shown again, it draws what changed.
      if (SDF::Obj* inner = CopyOfChangedForm(page, plan, inner_group, depth + 1)) {
        plan.rewritten.push_back({inner_group, inner});
      }
      continue;
    }
    if (c->contentIndex < 0) {
      // Shown again, it is drawn anew below; otherwise no element of the
      // content draws it, and there is no place for its copy.
      if (c->contentIndex != kXQLeftOutHidden) NoteFormLeftAsIs(page, plan, inner_group);
      continue;
    }
    SDF::Obj* inner = changed ? CopyOfChangedForm(page, plan, inner_group, depth + 1) : nullptr;
    if (!inner && !moved) continue;
    injector.removed.push_back(c->contentIndex);
    injector.entries.push_back({c->contentIndex, sequence++, c, inner, 0});
    injector.entries.back().anew = moved;
    if (inner) plan.rewritten.push_back({inner_group, inner});
    if (moved) plan.moved_forms.push_back(inner_group);
  }
  if (auto shown = plan.shown_in_forms.find(&group->header); shown != plan.shown_in_forms.end()) {
    injector.level_to_page = FormToPage(group);
    for (XQVisual* c : shown->second) {
      // A form shown again with a change below it is drawn as its copy.
      SDF::Obj* inner = IsForm(c) && plan.changed_forms.count(c)
                            ? CopyOfChangedForm(page, plan, reinterpret_cast<XQGroupVisual*>(c), depth + 1)
                            : nullptr;
      if (inner) plan.rewritten.push_back({reinterpret_cast<XQGroupVisual*>(c), inner});
      injector.entries.push_back({ShownInFormPlace(c, children), sequence++, c, inner, 0});
      injector.entries.back().anew = true;
    }
  }
  // Galleys read from this form go back into it, at their text's place:
  // written on the page instead, they moved in the reading and painting
  // order, and a form drawn twice lost its own matrix.
  auto galleys = plan.form_galleys.find(&group->header);
  if (galleys != plan.form_galleys.end()) {
    injector.level_to_page = FormToPage(group);
    // Marks after the galley's last character go at the form's end.
    const int32_t end = std::numeric_limits<int32_t>::max() / 2;
    for (XQGalley* g : galleys->second) AddGalleyOps(page, g, injector, sequence, &group->header, end);
  }
  injector.level_to_page = FormToPage(group);
  MoveShadings(page, group, injector, sequence, plan.shading_groups);
  injector.Prepare();
  PDF::ElementReaderDynamicImpl reader;
  PDF::ElementWriter writer;
  SDF::Obj* resources = form->FindObj("Resources");
  reader.Begin(form, resources && resources->IsDict() ? resources : nullptr, nullptr, true);
  const Type3Copies type3_copies = GiveType3FontsPageResources(xqPageGetDoc(page), form, resources);
  writer.Begin(copy, true, nullptr);
  writer.GetImpl().SetKeepTextRuns(true);
  // The form's children are numbered from 0 as at the import: the reader's
  // numbers are replaced by the element's place.
  int32_t ordinal = -1;
  std::vector<int32_t> removed = injector.removed;
  std::sort(removed.begin(), removed.end());
  LevelWriter level(writer);
  Renumbering renumbering;
  while (PDF::Element* e = reader.Next()) {
    ++ordinal;
    const bool gone = std::binary_search(removed.begin(), removed.end(), ordinal);
    const bool ended = level.EndsSplit(*e, gone);
    level.Write(*e, gone);
    if (ended) {
      renumbering.SplitEndFor(ordinal);
    } else if (!gone) {
      renumbering.Original(e->GetType(), ordinal);
    }
    // What goes after the element: rewritten inner forms and galley text.
    PDF::ElementBuilder builder;
    builder.Reset(e->GetGState());
    for (int guard = 0; guard < 100000000; ++guard) {
      builder.GetImpl().NullifyCurrentElement();
      if (!injector.Inject(ordinal, builder.GetImpl()) || !builder.GetImpl().IsReady()) break;
      WriteInjected(writer, &level, builder.GetImpl(), injector, renumbering);
    }
  }
  {
    PDF::ElementBuilder rest;
    for (int guard = 0; guard < 100000000; ++guard) {
      rest.Reset();
      if (!injector.InjectRest(rest.GetImpl()) || !rest.GetImpl().IsReady()) break;
      WriteInjected(writer, &level, rest.GetImpl(), injector, renumbering);
    }
  }
  writer.End();
  reader.End();
  NameType3FontCopies(copy->FindObj("Resources"), type3_copies);
  PDF::ElementReaderDynamicImpl again;
  SDF::Obj* written = copy->FindObj("Resources");
  again.Begin(copy, written && written->IsDict() ? written : resources && resources->IsDict() ? resources : nullptr,
              nullptr, true);
  int32_t number = -1;
  while (PDF::Element* e = again.Next()) renumbering.Fresh(e->GetType(), ++number);
  again.End();
  if (!renumbering.Apply(children, xqPageGetObjectChain(page))) {
    plan.renumbered = false;
  } else if (auto* shadings = xqPageShadings(page); shadings && !shadings->empty()) {
    // The form's shadings take the numbers of its copy's content.
    std::erase_if(*shadings, [&](XQShadingMark& mark) {
      if (mark.form != group) return false;
      mark.element = renumbering.Renumbered(mark.element);
      return mark.element < 0;
    });
  }
  return copy;
}

// Where the characters of the page's text boxes standing in `r` (their
// boxes' middles there; spaces and controls show nothing) are written:
// the earliest place of the galley runs that write them. -1 when none
// stands there, -2 when one does that no run writes (it stays in the
// file's own text object).
int32_t PlaceOfTextIn(XQPage* page, const EngineInjector& injector, const XQRect& r) {
  auto* galleys = xqPageGalleyList(page);
  if (!galleys) return -1;
  int32_t place = -1;
  int walked = 0;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || box->hidden) continue;
    for (XQTextLine* l = g->firstLine; l && l->galley == box && walked < 100000; l = l->next, ++walked) {
      const XQRect& lb = l->bbox;
      if (std::max(lb.left, lb.right) < r.left || std::min(lb.left, lb.right) > r.right ||
          std::max(lb.top, lb.bottom) < r.bottom || std::min(lb.top, lb.bottom) > r.top) {
        continue;
      }
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (c->header.hidden || IsControlChar(c) || xqTLIsSpaceChar(c)) continue;
        const XQRect b = xqRectNormalised(c->header.bbox);
        const float x = (b.left + b.right) / 2, y = (b.bottom + b.top) / 2;
        if (x < r.left || x > r.right || y < r.bottom || y > r.top) continue;
        int32_t at = -2;
        for (const Injection& entry : injector.entries) {
          if (!entry.ops || (at >= 0 && entry.after >= at)) continue;
          for (const GalleyOp& op : *entry.ops) {
            if (op.kind == GalleyOp::kChar && std::find(op.chars, op.chars + op.count, c) != op.chars + op.count) {
              at = entry.after;
              break;
            }
          }
        }
        if (at < 0) return -2;
        place = place < 0 ? at : std::min(place, at);
      }
    }
  }
  return place;
}

// Where a filled path the records draw after a fill holding it, but whose
// element the content holds after what is drawn next, is written: right
// after that fill's element. So goes a panel's hole fill taken out of the
// clip group of the mark it backed, when the mark moved with its line: it
// is drawn with its panel (with the others taken out so, which stand
// beside it). Written at its own element, inside the group, it would be
// drawn under the group's clip wherever that went. Characters standing in
// the hole (the mark's own glyph, when its group went and the glyph did
// not) are drawn over it: it goes with the first run that writes them, if
// that comes before the panel; where the file's own text object draws one,
// it stays where it was, since drawn with the panel it would hide it. -1
// for any other object.
int32_t PlaceWithFillBefore(XQPage* page, const EngineInjector& injector, const ContentShape* shape, XQVisual* v) {
  constexpr float kSlack = 0.1f;
  constexpr int kMaxWalk = 4096;
  if (!page || v->type != XQ_VIS_PATH || v->contentIndex < 0 || !v->prev || v->prev->type != XQ_VIS_PATH ||
      !xqPathIsFilled(v)) {
    return -1;
  }
  const XQRect r = xqRectNormalised(v->bbox);
  const XQVisual* fill = nullptr;
  int walked = 0;
  for (const XQVisual* p = v->prev; p && p->type == XQ_VIS_PATH && walked < kMaxWalk; p = p->prev, ++walked) {
    if (xqPathIsClip(p) || !xqPathIsFilled(p)) return -1;
    const XQRect b = xqRectNormalised(p->bbox);
    if (b.left <= r.left + kSlack && b.right >= r.right - kSlack && b.bottom <= r.bottom + kSlack &&
        b.top >= r.top - kSlack) {
      fill = p;
      break;
    }
  }
  if (!fill || fill->contentIndex < 0 || fill->contentIndex >= v->contentIndex) return -1;
  // What the records draw after the paths that follow the fill.
  XQVisual* last = const_cast<XQVisual*>(fill);
  for (walked = 0; last->next && last->next->type == XQ_VIS_PATH && walked < kMaxWalk; ++walked) last = last->next;
  walked = 0;
  for (XQVisual* n = xqVisNextInOrder(last); n && walked < kMaxWalk; n = xqVisNextInOrder(n), ++walked) {
    if (n->contentIndex < 0) continue;
    if (n->contentIndex <= fill->contentIndex || n->contentIndex >= v->contentIndex) return -1;
    const int32_t text = PlaceOfTextIn(page, injector, r);
    if (text == -2) return -1;
    if (text < 0 || text >= fill->contentIndex) return fill->contentIndex;
    // A run put inside a text object the file keeps (the text after it
    // stays there) is no place for a path.
    if (!shape || size_t(text) >= shape->kinds.size()) return -1;
    for (int32_t k = text; k >= 0; --k) {
      const uint8_t kind = shape->kinds[size_t(k)] & ContentShape::kKind;
      if (kind == ContentShape::kTextEnd) return text;
      if (kind == ContentShape::kTextBegin || text - k >= kMaxWalk) return -1;
    }
    return text;
  }
  return -1;
}

// A clip group made for an object moved out from under a clip it shared
// (xqGiveOwnClips), not yet written: in a save of its own at the place it
// was given, its copies of the clips set anew and its objects written from
// their records, their old elements gone. Written at their own elements,
// its objects would be drawn under the clip they left. Those written leave
// the modified list.
void AddOwnClipBlocks(XQPage* page, CommitPlan& plan, EngineInjector& injector, int& sequence) {
  std::vector<XQGroupVisual*> blocks;
  for (XQVisual* v : plan.modified) {
    XQVisual* top = v;
    while (top->group) top = top->group;
    if (top == v || top->type != XQ_VIS_GROUP) continue;
    auto* g = reinterpret_cast<XQGroupVisual*>(top);
    const XQVisual* first = g->firstChild;
    if (!g->madeOwn || g->kind != kXQGroupClip || !first || first->contentIndex >= 0) continue;
    if (std::find(blocks.begin(), blocks.end(), g) == blocks.end()) blocks.push_back(g);
  }
  if (blocks.empty()) return;
  std::unordered_set<const XQVisual*> written;
  const int32_t last = xqPageGetLastElement(page);
  for (XQGroupVisual* g : blocks) {
    const int32_t after = std::clamp(g->madeAfter, int32_t(0), std::max(last, int32_t(0)));
    std::vector<XQVisual*> leaves;
    bool paints = false;
    WalkLevel(g->firstChild, [&](XQVisual* v) {
      if (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE) return;
      if (v->contentIndex >= 0) injector.removed.push_back(v->contentIndex);
      written.insert(v);
      if (v->hidden) return;
      leaves.push_back(v);
      paints = paints || !xqPathIsClip(v) || v->type == XQ_VIS_IMAGE;
    });
    // Its objects all gone or hidden, the copies clip nothing.
    if (!paints) continue;
    auto save = std::make_unique<std::vector<GalleyOp>>(1, GalleyOp{GalleyOp::kSave});
    auto restore = std::make_unique<std::vector<GalleyOp>>(1, GalleyOp{GalleyOp::kRestore});
    Injection open{after, sequence++};
    open.ops = save.get();
    injector.entries.push_back(open);
    for (XQVisual* v : leaves) injector.entries.push_back({after, sequence++, v, nullptr, 0});
    Injection close{after, sequence++};
    close.ops = restore.get();
    injector.entries.push_back(close);
    injector.galley_ops.push_back(std::move(save));
    injector.galley_ops.push_back(std::move(restore));
  }
  std::erase_if(plan.modified, [&](XQVisual* v) { return written.count(v) != 0; });
}

// Removals and injections for the direct children of one level.
void AddChanges(CommitPlan& plan, EngineInjector& injector, XQVisual* owner, const std::vector<XQVisual*>& children,
                int32_t last_index, int& sequence, const ContentShape* shape) {
  auto it = plan.removed.find(owner);
  if (it != plan.removed.end()) injector.removed.insert(injector.removed.end(), it->second.begin(), it->second.end());
  // A form's own changed objects go into its copy, written in its space
  // (the injector's level_to_page).
  const std::vector<XQVisual*>* modified = &plan.modified;
  if (owner) {
    auto own = plan.modified_in_forms.find(owner);
    if (own == plan.modified_in_forms.end()) return;
    modified = &own->second;
  }
  for (XQVisual* v : *modified) {
    if (!owner && EnclosingFormOf(v)) continue;
    // Shown again in a form, it is written from its record already.
    if (owner && v->contentIndex == kXQLeftOutHidden) continue;
    if (v->type == XQ_VIS_TEXT) {
      // A joined run's later strings go with it.
      xqTextForEachElement(reinterpret_cast<const XQTextVisual*>(v),
                           [&](int32_t element) { injector.removed.push_back(element); });
    } else if (v->contentIndex >= 0) {
      injector.removed.push_back(v->contentIndex);
    }
    int32_t after = v->contentIndex >= 0                 ? v->contentIndex
                    : v->contentIndex != kXQLeftOutHidden ? last_index
                    : owner                               ? ShownInFormPlace(v, children)
                                                          : ShownAgainPlace(v, shape, last_index);
    if (v->type == XQ_VIS_TEXT) {
      const auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (t->endId >= 0) after = t->endId;
    }
    // Under whatever else is written at that place (text lifted above the
    // fill before it): the text drawn over the panel goes over its holes.
    const int32_t backdrop = owner ? -1 : PlaceWithFillBefore(injector.page, injector, shape, v);
    if (backdrop >= 0) after = backdrop;
    injector.entries.push_back({after, backdrop >= 0 ? -1 : sequence++, v, nullptr, 0});
    if (!injector.column_places.empty()) {
      const auto placed = injector.column_places.find(v);
      if (placed != injector.column_places.end()) {
        injector.entries.back().after = placed->second.first;
        injector.entries.back().sequence = placed->second.second;
      }
    }
    if (!injector.held_glyphs.empty()) {
      const auto held = injector.held_glyphs.find(v);
      if (held != injector.held_glyphs.end()) {
        injector.entries.back().clip = held->second;
        injector.entries.back().unseen = injector.unseen_glyphs.count(v) > 0;
      }
    }
    if (!injector.column_decorations.empty()) {
      const auto marker = injector.column_decorations.find(v);
      if (marker != injector.column_decorations.end()) {
        injector.entries.back().decoration = marker->second.first;
        injector.entries.back().decoration_end = marker->second.second;
      }
    }
  }
}

// Galleys with a change are written whole, in the place of their text:
// the galley's mark, each paragraph's mark with its style under the page's
// "Para" resources, the characters, and a mark for every control
// character, which the next reading turns back into line ends.

// The visuals a commit has taken, looked up once for each visual of the
// page. A set of a few visuals, made for as many, is a table of a few
// cache lines that the look-ups find in the cache.
using VisualSet = XQVisualTable<>;

// The modified visuals as a set, made on first use: a galley whose lines
// say they changed needs none. Open addressing: a page's modified visuals
// may be thousands, each asked for by every character of its galleys. One
// set serves a commit's planning while the list stays as it is.
class ModifiedSet {
public:
  explicit ModifiedSet(const std::vector<XQVisual*>& list) : m_list(list) {}
  bool Empty() const { return m_list.empty(); }
  const std::vector<XQVisual*>& List() const { return m_list; }
  bool Has(const XQVisual* v) {
    if (!m_made) Make();
    return m_set.Has(v);
  }
  // Marks v written by a galley, when it is among the modified: its entry
  // holds the mark, so that a galley's characters (in a dense edit, nearly
  // all modified) fill no second table. False when v is not modified.
  bool MarkWritten(const XQVisual* v) {
    if (!m_made) Make();
    bool* written = m_set.Lookup(v);
    if (!written) return false;
    *written = true;
    m_any_written = true;
    return true;
  }
  // Whether MarkWritten marked v. Nothing marked, the list may be changing
  // (the plan's list is this one): it is not read.
  bool Written(const XQVisual* v) const {
    if (!m_any_written) return false;
    const bool* written = m_set.Lookup(v);
    return written && *written;
  }

private:
  // Made on the first asking, out of the line of the askings (one for
  // each character of a changed galley).
  [[gnu::noinline]] void Make() {
    m_set = XQVisualTable<bool>(m_list.size());
    for (const XQVisual* m : m_list) m_set.Insert(m, false);
    m_made = true;
  }
  const std::vector<XQVisual*>& m_list;
  XQVisualTable<bool> m_set;
  bool m_made = false;
  bool m_any_written = false;
};

// What the planning of a commit reads of a visual, gathered in one walk.
// A character's record spans seven cache lines and a page's records are
// more than the cache holds: every walk that read these fields from the
// records again fetched them from memory again, line by line.
struct CharFacts {
  const XQVisual* group = nullptr;
  SDF::Obj* props = nullptr;  // a text visual's attribute dictionary, as WrittenAttrs reads it
  int32_t contentIndex = -1;
  int32_t endId = -1;  // a text visual's
  uint32_t code = 0;   // a control character's, as xqTLCharCode gives it
  uint8_t type = 0;
  uint8_t bits = 0;
  enum : uint8_t {
    kControl = 1,  // as xqTLIsControlChar tells
    kClips = 2,    // its text clips (modes 4 to 7)
    // Nothing of it asks a galley's writing for more than its element: no
    // justifier's hyphen, ActualText span, decoration, bold copy, nor a
    // value other than its code's mapping. Only others are read again.
    kPlain = 4,
    // A character of a galley the commit writes (PlanGalleys marks it).
    kWritten = 8,
    // Its element is among those the galleys take (PlanGalleys marks it).
    kTaken = 16,
    kHidden = 32,  // written by no galley
  };
  bool Control() const { return bits & kControl; }
  bool Clips() const { return bits & kClips; }
  bool Plain() const { return bits & kPlain; }
  bool Written() const { return bits & kWritten; }
  bool Taken() const { return bits & kTaken; }
  bool Hidden() const { return bits & kHidden; }

  static CharFacts Of(const XQVisual* v) {
    CharFacts f;
    f.Read(v);
    return f;
  }
  // Of, into facts as they stand new (a level's facts are read into their
  // array's room, not made apart and copied there one by one).
  void Read(const XQVisual* v) {
    CharFacts& f = *this;
    f.type = v->type;
    f.contentIndex = v->contentIndex;
    f.group = v->group;
    if (v->hidden) f.bits |= kHidden;
    if (v->type != XQ_VIS_TEXT) return;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    f.endId = t->endId;
    f.props = t->props;
    // As xqTLIsControlChar, inline: asked of every character of the page.
    if (t->font && t->font->isEditControl) {
      f.bits |= kControl;
      f.code = xqTLCharCode(t);
    }
    if ((t->render & 7) >= 4) f.bits |= kClips;
    bool spanned = false;
    if (const XQString* str = t->string) {
      const int32_t length = str->length;
      // A galley's character (most of a page's) holds one glyph.
      if (length == 1) {
        spanned = str->chars[0].attributes != 0;
      } else {
        for (int32_t k = 0; k < length; ++k) {
          if (str->chars[k].attributes != 0) {
            spanned = true;
            break;
          }
        }
      }
    }
    if (!spanned && !(t->flags & kXQTextLineHyphen) && !t->actualText && !t->decoration && !t->syntheticBold &&
        !xqTLHasShadow(t)) {
      f.bits |= kPlain;
    }
  }
};

// The facts of a galley's characters, in the order of the walks over its
// lines (each line's characters in turn, up to the walks' bound): the
// `order`-th of `facts`.
struct GalleyFactsView {
  const CharFacts* facts = nullptr;
  const uint32_t* order = nullptr;
  const CharFacts& operator[](size_t n) const { return facts[order[n]]; }
};

// The facts of a galley's characters read from their records, in the
// walks' order.
struct OwnGalleyFacts {
  std::vector<CharFacts> facts;
  std::vector<uint32_t> order;
  explicit OwnGalleyFacts(const XQGalley* g) {
    int walked = 0;
    for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        order.push_back(uint32_t(facts.size()));
        facts.push_back(CharFacts::Of(&l->chars[i]->header));
      }
    }
  }
  GalleyFactsView View() const { return {facts.data(), order.data()}; }
};

// Where each text visual of a level stands in it.
using VisualIndex = XQVisualTable<uint32_t>;

// The page's level as LevelFrom gives it, with the facts of each visual
// beside it (`facts`, in the same order), read in the walk that finds them.
class LevelFacts {
public:
  std::vector<XQVisual*> visuals;
  // The level's visuals', then those of characters it does not hold.
  std::vector<CharFacts> facts;
  // Where the level's paths stand in `visuals`, in its order.
  std::vector<uint32_t> paths;
  // The level's forms, in its order.
  std::vector<XQVisual*> forms;

  // LevelFrom's walk, each visual's facts read as it is reached.
  void Read(XQVisual* first) {
    WalkLevel(first, [&](XQVisual* v) {
      if (v->type == XQ_VIS_PATH) {
        paths.push_back(uint32_t(visuals.size()));
      } else if (IsForm(v)) {
        forms.push_back(v);
      }
      visuals.push_back(v);
      facts.emplace_back().Read(v);
    });
  }

  // Where a character's facts stand in `facts`: the level's, or read from
  // its record and added for one the level does not hold (text of a form).
  // `guess` is where the walk's character before it stood, plus one: a
  // galley's characters mostly follow each other in the level, a few
  // visuals (its groups) before the first. One that stands elsewhere (the
  // first of a galley after another's) is looked for along the level, until
  // such searches have read it a few times over: hashing all its places
  // costs some twenty readings, and most pages ask only a few.
  uint32_t IndexOf(const XQTextVisual* c, size_t& guess) {
    const XQVisual* v = &c->header;
    // Mostly the very next one: asked before the search, which would find
    // it first.
    if (guess < visuals.size() && visuals[guess] == v) return uint32_t(guess++);
    constexpr size_t kNear = 16;
    for (size_t k = guess; k < visuals.size() && k < guess + kNear; ++k) {
      if (visuals[k] == v) {
        guess = k + 1;
        return uint32_t(k);
      }
    }
    return IndexOfFar(v, guess);
  }

  void Clear() {
    visuals.clear();
    facts.clear();
    paths.clear();
    forms.clear();
    m_where = VisualIndex();
    m_hashed = false;
    m_searched = 0;
  }
  // The room of a page far larger than most is given back.
  void ReleaseLarge() {
    constexpr size_t kKept = size_t(1) << 16;
    if (facts.capacity() > kKept) std::vector<CharFacts>().swap(facts);
    if (visuals.capacity() > kKept) std::vector<XQVisual*>().swap(visuals);
    if (paths.capacity() > kKept) std::vector<uint32_t>().swap(paths);
  }

private:
  // IndexOf for a character not near the walk's place, out of its line:
  // IndexOf is asked of every character written.
  [[gnu::noinline]] uint32_t IndexOfFar(const XQVisual* v, size_t& guess) {
    constexpr size_t kReadings = 4;
    if (!m_hashed && m_searched < kReadings * visuals.size()) {
      // The first found, as the hash gives it.
      const auto found = std::find(visuals.begin(), visuals.end(), v);
      const size_t at = size_t(found - visuals.begin());
      m_searched += found == visuals.end() ? visuals.size() : at + 1;
      if (found != visuals.end()) {
        guess = at + 1;
        return uint32_t(at);
      }
      facts.push_back(CharFacts::Of(v));
      return uint32_t(facts.size() - 1);
    }
    if (!m_hashed) {
      m_hashed = true;
      m_where = VisualIndex(visuals.size());
      for (size_t k = 0; k < visuals.size(); ++k) {
        if (facts[k].type == XQ_VIS_TEXT) m_where.Insert(visuals[k], uint32_t(k));
      }
    }
    if (const uint32_t* at = m_where.Lookup(v)) {
      guess = size_t(*at) + 1;
      return *at;
    }
    facts.push_back(CharFacts::Of(v));
    return uint32_t(facts.size() - 1);
  }

  VisualIndex m_where;
  bool m_hashed = false;
  size_t m_searched = 0;  // visuals read by the searches along the level since Clear
};

bool GalleyChanged(XQGalley* g, ModifiedSet& modified) {
  int walked = 0;
  bool changed = false;
  for (XQTextLine* l = g->firstLine; !changed && l && l->galley == &g->group.header && walked < 100000;
       l = l->next, ++walked) {
    if (l->changed || l->moved) changed = true;
    for (int i = 0; !changed && !modified.Empty() && i < l->count; ++i) {
      if (modified.Has(&l->chars[i]->header)) changed = true;
    }
  }
  if (!changed) return false;
  // A box with a column of vertical writing stays as the file has it,
  // written glyph by glyph (MarkColumnBoxes): a galley's lines are written
  // across. A line is a column as xqTLLineIsVertical tells, by where its
  // glyphs go: a page may set level lines glyph by glyph in a vertical
  // font, and such a box is written as lines. Only a line holding a glyph
  // of a vertical font is asked; the fonts are told by their dictionaries,
  // each dictionary in a row asked once, and the records are fetched a few
  // characters ahead.
  constexpr int kAhead = 8;
  const SDF::Obj* asked = nullptr;
  bool vertical = false;
  walked = 0;
  auto fetch = [](const XQTextVisual* c) {
    if (c) FetchLine(reinterpret_cast<const char*>(c) + offsetof(XQTextVisual, fontDict));
  };
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    bool vertical_font = false;
    const int count = l->count;
    XQTextVisual* const* chars = l->chars;
    for (int i = 0; i < count && !vertical_font; ++i) {
      if (i + kAhead < count) fetch(chars[i + kAhead]);
      const XQTextVisual* c = chars[i];
      if (!c || !c->fontDict) continue;
      if (c->fontDict != asked) {
        asked = c->fontDict;
        vertical = xqTLCharIsVertical(c);
      }
      vertical_font = vertical;
      // The characters after it in the same font tell no more: passed over
      // four at a time, each fetched as the walk would fetch it.
      while (!vertical && i + kAhead + 4 < count) {
        const XQTextVisual* const* next = chars + i + 1;
        if (!next[0] || !next[1] || !next[2] || !next[3] || next[0]->fontDict != asked ||
            next[1]->fontDict != asked || next[2]->fontDict != asked || next[3]->fontDict != asked) {
          break;
        }
        for (int k = kAhead; k < kAhead + 4; ++k) fetch(next[k]);
        i += 4;
      }
    }
    if (vertical_font && xqTLLineIsVertical(l)) return false;
  }
  return true;
}

SDF::Obj* InlineCopy(EngineInjector& injector, SDF::Obj* source) {
  injector.inline_dicts.push_back(std::make_unique<SDF::Dict>());
  SDF::Obj* copy = injector.inline_dicts.back().get();
  if (source && source->IsDict()) {
    std::vector<std::pair<std::string, SDF::Obj*>> entries;
    for (auto it = source->DictBegin(); it != source->DictEnd(); ++it) entries.emplace_back(it->first->GetName(), it->second);
    for (const auto& [key, value] : entries) {
      // A session's font handle is no value of the file.
      if (key == "Font" || key == "Parent") continue;
      if (value->IsDict() || value->IsArray() || value->IsStream()) {
        if (value->IsArray()) {
          SDF::Obj* array = copy->PutArray(key.c_str());
          for (int i = 0; i < int(value->Size()); ++i) {
            SDF::Obj* item = value->GetAt(i);
            if (item && item->IsNumber()) array->PushBackNumber(item->GetNumber());
          }
        }
        continue;  // inline marks hold plain values
      }
      copy->PutClone(key.c_str(), value);
    }
  }
  return copy;
}

// A decoration's rule, under the uid last handed out, between a save and a
// restore so that its pen is its own.
void PushDecorationRule(EngineInjector& injector, const XQDecorationPath& p, std::vector<GalleyOp>* ops) {
  ops->push_back({GalleyOp::kSave});
  GalleyOp op{GalleyOp::kRect};
  injector.rects.push_back(std::make_unique<XQDecorationPath>(p));
  op.rect = injector.rects.back().get();
  op.uid = injector.uids.back().get();
  ops->push_back(op);
  ops->push_back({GalleyOp::kRestore});
}

// A paragraph style's plain entries as one text ("Font", "Parent" and
// "Type" aside): equal texts, equal styles. Empty for a style holding an
// array or dictionary, which is never reused.
std::string StyleSignature(SDF::Obj* d) {
  if (!d || !d->IsDict()) return std::string();
  std::vector<std::string> parts;
  for (auto it = d->DictBegin(); it != d->DictEnd(); ++it) {
    const std::string key = it->first->GetName();
    if (key == "Font" || key == "Parent" || key == "Type") continue;
    SDF::Obj* v = it->second;
    std::string text = key + '\x1f';
    if (v->IsName()) {
      text += std::string("n") + v->GetName();
    } else if (v->IsNumber()) {
      char number[40];
      std::snprintf(number, sizeof number, "r%.17g", v->GetNumber());
      text += number;
    } else if (v->IsBool()) {
      text += v->GetBool() ? "b1" : "b0";
    } else if (v->IsString()) {
      text += 's';
      if (v->Size() > 0) text.append(reinterpret_cast<const char*>(v->GetBuffer()), v->Size());
    } else {
      return std::string();
    }
    parts.push_back(std::move(text));
  }
  std::sort(parts.begin(), parts.end());
  std::string out = "P";
  for (const std::string& part : parts) {
    out += '\x1e';
    out += part;
  }
  return out;
}

// The page's own resources. A page that inherits its resources from the
// page tree gets a copy of them before anything is added: a dictionary of
// its own holding only the new entries would hide the fonts and images its
// content names, and the content read back would lose them.
SDF::Obj* OwnResources(SDF::Obj* page_dict) {
  SDF::Obj* resources = page_dict->FindObj("Resources");
  if (resources && resources->IsDict()) return resources;
  SDF::Obj* inherited = PDF::IMPL_KYV_PageFindInheritedAttribute(page_dict, "Resources");
  resources = page_dict->PutDict("Resources");
  if (inherited && inherited->IsDict()) xqDictCopyAll(resources, inherited);
  return resources;
}

bool IsType3WithoutResources(SDF::Obj* font) {
  if (!font || !font->IsDict()) return false;
  SDF::Obj* subtype = font->FindObj("Subtype");
  if (!subtype || !subtype->IsName() || std::strcmp(subtype->GetName(), "Type3") != 0) return false;
  SDF::Obj* own = font->FindObj("Resources");
  return !own || xqObjIsNull(own);
}

// Whether two resource dictionaries give every name of every kind the same
// object: what draws with one draws alike with the other.
bool ResourcesAlike(SDF::Obj* a, SDF::Obj* b) {
  a = xqObjDirect(a);
  b = xqObjDirect(b);
  if (a == b) return true;
  if (!a || !b || !a->IsDict() || !b->IsDict()) return false;
  auto kinds = [](SDF::Obj* d) {
    std::map<std::string, SDF::Obj*> out;
    for (auto it = d->DictBegin(); it != d->DictEnd(); ++it) {
      // Procedure sets ask nothing of a reader; paragraph styles are the
      // engine's own, which no glyph draws with.
      const char* kind = it->first->GetName();
      if (std::strcmp(kind, "ProcSet") != 0 && std::strcmp(kind, "Para") != 0) out[kind] = xqObjDirect(it->second);
    }
    return out;
  };
  const std::map<std::string, SDF::Obj*> ka = kinds(a), kb = kinds(b);
  if (ka.size() != kb.size()) return false;
  for (auto x = ka.begin(), y = kb.begin(); x != ka.end(); ++x, ++y) {
    if (x->first != y->first) return false;
    if (x->second == y->second) continue;
    if (!x->second || !y->second || !x->second->IsDict() || !y->second->IsDict()) return false;
    if (x->second->Size() != y->second->Size()) return false;
    for (auto it = x->second->DictBegin(); it != x->second->DictEnd(); ++it) {
      SDF::Obj* other = y->second->FindObj(it->first->GetName());
      if (!other || xqObjDirect(other) != xqObjDirect(it->second)) return false;
    }
  }
  return true;
}

// A hash of what ResourcesAlike compares: resources alike have the same
// look (resources of the same look may still differ).
UInt64 ResourcesLook(SDF::Obj* resources) {
  resources = xqObjDirect(resources);
  if (!resources || !resources->IsDict()) return 0;
  auto mix = [](UInt64 x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  };
  auto named = [](const char* name) { return UInt64(std::hash<std::string_view>{}(name)); };
  auto identity = [](SDF::Obj* obj) { return UInt64(reinterpret_cast<uintptr_t>(obj)); };
  // Sums, as the entries come in no particular order.
  UInt64 look = 0;
  for (auto it = resources->DictBegin(); it != resources->DictEnd(); ++it) {
    const char* kind = it->first->GetName();
    if (std::strcmp(kind, "ProcSet") == 0 || std::strcmp(kind, "Para") == 0) continue;
    SDF::Obj* value = xqObjDirect(it->second);
    UInt64 part = 0;
    if (value && value->IsDict()) {
      for (auto e = value->DictBegin(); e != value->DictEnd(); ++e) {
        part += mix(named(e->first->GetName()) ^ mix(identity(xqObjDirect(e->second))));
      }
      part = mix(part + 1);
    } else {
      part = mix(identity(value));
    }
    look += mix(named(kind) ^ part);
  }
  return look;
}

// Where the file's Type 3 fonts are shown, kept on the document: a commit
// reads again only the objects changed since the last (the document tells
// of every change, whoever made it), not the whole file, which a file of
// many pages each with resources of its own would read once per page. A
// font is known by its object's number, or one held directly by that of
// the font dictionary holding it; a place is the object naming it, as a
// resource dictionary itself or by the one it holds directly. A font's
// places are filed by the look of their resources, so that one drawing
// otherwise is found without passing over all those drawing alike. What
// is filed only leads: a place is looked at again when asked about.
struct Type3Places {
  struct Place {
    UInt32 number;
    bool held;
  };
  using Looks = std::unordered_map<UInt64, std::vector<Place>>;
  std::unordered_map<UInt32, Looks> by_font;
  std::unordered_set<UInt64> known;  // font, number and held, to list a place once
  // The places naming each font dictionary that is an object of its own:
  // a change of the dictionary changes what they show.
  std::unordered_map<UInt32, std::vector<Place>> by_font_dict;
  std::unordered_set<UInt64> known_dict_users;
  UInt32 read_below = 1;    // the objects numbered below were read
  bool unreadable = false;  // an object that could not be read may show any font
  SDF::SDFDoc* doc = nullptr;                  // the document read
  SDF::ObjChangeRegistry* registry = nullptr;  // null: read anew each time
  SDF::ObjChangeListener changes;

  Type3Places() = default;
  Type3Places(const Type3Places&) = delete;
  Type3Places& operator=(const Type3Places&) = delete;
  ~Type3Places() {
    if (registry) registry->RemoveListener(&changes);
  }
  void Forget() {
    by_font.clear();
    known.clear();
    by_font_dict.clear();
    known_dict_users.clear();
    read_below = 1;
    unreadable = false;
  }
  static UInt64 Key(UInt32 of, const Place& place) {
    return (UInt64(of) << 33) | (UInt64(place.number) << 1) | UInt64(place.held);
  }
};

std::atomic<uint64_t> g_type3_place_reads{0};

// The resource dictionary of a place: the object, or the one it holds
// directly (one it refers to is an object of its own, a place as such).
SDF::Obj* PlaceResources(SDF::Obj* obj, bool held) {
  if (!held) return obj;
  SDF::Obj* inner = obj->FindObj(SDF::Name(SDF::NameId::Resources));
  return inner && !inner->IsIndirect() ? xqObjDirect(inner) : nullptr;
}

// The number a font named by `value` in the font dictionary `entry` (as
// found in resources) is known by; 0 for a font held directly in resources
// of their own, which no other place shows.
UInt32 Type3FontKey(SDF::Obj* entry, SDF::Obj* value) {
  if (value->IsIndirect()) return value->GetObjNum();
  return entry && entry->IsIndirect() ? entry->GetObjNum() : 0;
}

// Files `place`, of the object `obj`, under each Type 3 font it names.
void ReadType3Place(Type3Places& places, SDF::Obj* obj, Type3Places::Place place) {
  SDF::Obj* resources = PlaceResources(obj, place.held);
  if (!resources || !resources->IsDict()) return;
  SDF::Obj* entry = resources->FindObj(SDF::Name(SDF::NameId::Font));
  SDF::Obj* named = xqObjDirect(entry);
  if (!named || !named->IsDict()) return;
  if (entry->IsIndirect() && places.known_dict_users.insert(Type3Places::Key(entry->GetObjNum(), place)).second) {
    places.by_font_dict[entry->GetObjNum()].push_back(place);
  }
  bool looked = false;
  UInt64 look = 0;
  for (auto it = named->DictBegin(); it != named->DictEnd(); ++it) {
    const UInt32 key = Type3FontKey(entry, it->second);
    SDF::Obj* font = xqObjDirect(it->second);
    SDF::Obj* subtype = font && font->IsDict() ? font->FindObj("Subtype") : nullptr;
    if (!key || !subtype || !subtype->IsName() || std::strcmp(subtype->GetName(), "Type3") != 0) continue;
    if (!places.known.insert(Type3Places::Key(key, place)).second) continue;
    if (!looked) look = ResourcesLook(resources);
    looked = true;
    places.by_font[key][look].push_back(place);
  }
}

void ReadType3Places(SDF::SDFDoc* doc, Type3Places& places, UInt32 number) {
  g_type3_place_reads.fetch_add(1, std::memory_order_relaxed);
  SDF::Obj* obj = xqObjDirect(doc->GetObjOrNull(number));
  if (xqObjIsNull(obj) || !(obj->IsDict() || obj->IsStream())) return;
  // A font dictionary of its own: its users read again, and those that no
  // longer name it left.
  auto users = places.by_font_dict.find(number);
  if (users != places.by_font_dict.end()) {
    std::vector<Type3Places::Place> kept;
    for (const Type3Places::Place& user : users->second) {
      g_type3_place_reads.fetch_add(1, std::memory_order_relaxed);
      SDF::Obj* place = xqObjDirect(doc->GetObjOrNull(user.number));
      SDF::Obj* resources = xqObjIsNull(place) || !(place->IsDict() || place->IsStream())
                                ? nullptr
                                : PlaceResources(place, user.held);
      SDF::Obj* entry = resources && resources->IsDict() ? resources->FindObj(SDF::Name(SDF::NameId::Font)) : nullptr;
      if (entry && entry->IsIndirect() && entry->GetObjNum() == number) {
        kept.push_back(user);
        ReadType3Place(places, place, user);
      } else {
        places.known_dict_users.erase(Type3Places::Key(number, user));
      }
    }
    places.by_font_dict[number] = std::move(kept);
  }
  for (bool held : {false, true}) ReadType3Place(places, obj, {number, held});
}

// `places` brought up to date with what changed since they were last
// asked for.
Type3Places& RefreshType3Places(SDF::SDFDoc* doc, Type3Places& places) {
  std::vector<UInt32> changed;
  if (places.registry) {
    for (const auto& change : places.registry->TakeChanges(&places.changes)) {
      if (change.first) changed.push_back(change.first->GetObjNum());
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  }
  const UInt32 size = doc->XRefSize();
  // Read anew when no change is told, or renumbered.
  if (!places.registry || size < places.read_below) places.Forget();
  if (places.unreadable) return places;
  try {
    for (UInt32 number : changed) {
      if (number > 0 && number < places.read_below) ReadType3Places(doc, places, number);
    }
    for (; places.read_below < size; ++places.read_below) ReadType3Places(doc, places, places.read_below);
  } catch (const Common::Exception&) {
    places.unreadable = true;
  }
  return places;
}

// The places kept on the engine document for `doc`, its library document
// (null for another). They start listening for changes before the file is
// first read.
Type3Places* DocumentType3Places(XQDoc* xq, SDF::SDFDoc* doc) {
  std::shared_ptr<void>& slot = xqDocType3Places(xq);
  if (!slot) {
    auto places = std::make_shared<Type3Places>();
    places->doc = doc;
    if (SDF::DocImpl* impl = doc->GetImpl()) {
      places->registry = &impl->GetChangeRegistry();
      places->registry->Activate(&places->changes);
    }
    slot = places;
  }
  Type3Places* places = static_cast<Type3Places*>(slot.get());
  return places->doc == doc ? places : nullptr;
}

// The resources of `place` when they show `font` (or are `own`), else null.
SDF::Obj* PlaceShowing(SDF::SDFDoc* doc, const Type3Places::Place& place, SDF::Obj* font, SDF::Obj* own) {
  g_type3_place_reads.fetch_add(1, std::memory_order_relaxed);
  SDF::Obj* obj = xqObjDirect(doc->GetObjOrNull(place.number));
  if (xqObjIsNull(obj) || !(obj->IsDict() || obj->IsStream())) return nullptr;
  SDF::Obj* resources = PlaceResources(obj, place.held);
  if (!resources || resources == own) return resources;
  SDF::Obj* named = resources->IsDict() ? xqObjDirect(resources->FindObj(SDF::Name(SDF::NameId::Font))) : nullptr;
  if (!named || !named->IsDict()) return nullptr;
  for (auto it = named->DictBegin(); it != named->DictEnd(); ++it) {
    if (xqObjDirect(it->second) == font) return resources;
  }
  return nullptr;
}

// Whether a place showing `font` (known by `key`, filed in `looks`) draws
// with resources not alike `own`, of the look `own_look`. Places filed
// under other looks are asked first, so that one such answers at once; a
// place that no longer shows the font leaves, one whose look changed is
// filed anew (each place so once for each change, not once per page).
bool AnotherDrawsOtherwise(Type3Places& places, SDF::SDFDoc* doc, Type3Places::Looks& looks, UInt32 key,
                           SDF::Obj* font, SDF::Obj* own, UInt64 own_look) {
  for (;;) {
    auto group = looks.begin();
    while (group != looks.end() && (group->second.empty() || group->first == own_look)) {
      group = group->second.empty() ? looks.erase(group) : std::next(group);
    }
    if (group == looks.end()) break;
    std::vector<Type3Places::Place>& list = group->second;
    const Type3Places::Place place = list.back();
    const UInt64 filed = group->first;
    SDF::Obj* resources = PlaceShowing(doc, place, font, own);
    list.pop_back();
    if (!resources) {
      places.known.erase(Type3Places::Key(key, place));
      continue;
    }
    const UInt64 look = resources == own ? own_look : ResourcesLook(resources);
    if (look == filed && !ResourcesAlike(resources, own)) {
      list.push_back(place);
      return true;
    }
    // Alike after all (looks may meet) or changed: with its own look.
    looks[look == filed ? own_look : look].push_back(place);
  }
  // None else: those of the same look are alike unless changed.
  auto mine = looks.find(own_look);
  if (mine == looks.end()) return false;
  std::vector<Type3Places::Place>& list = mine->second;
  for (size_t i = 0; i < list.size();) {
    const Type3Places::Place place = list[i];
    SDF::Obj* resources = PlaceShowing(doc, place, font, own);
    if (!resources) {
      list[i] = list.back();
      list.pop_back();
      places.known.erase(Type3Places::Key(key, place));
      continue;
    }
    if (resources == own || ResourcesAlike(resources, own)) {
      ++i;
      continue;
    }
    // Changed since it was filed: filed under its look now, and the answer.
    const UInt64 look = ResourcesLook(resources);
    if (look != own_look) {
      list[i] = list.back();
      list.pop_back();
      looks[look].push_back(place);
    }
    return true;
  }
  return false;
}

// Of `fonts` (each with the number it is known by), those every other
// place showing them (a resource dictionary naming them: of a page or its
// page tree, a form, a pattern, an appearance) gives their glyphs what
// `own` gives them, by their places. A place missed would have its glyphs
// drawn with another's fonts.
std::vector<bool> OthersDrawFontsAlike(Type3Places& places, SDF::SDFDoc* doc, const std::vector<SDF::Obj*>& fonts,
                                       const std::vector<UInt32>& keys, SDF::Obj* own) {
  own = xqObjDirect(own);
  if (places.unreadable) return std::vector<bool>(fonts.size(), false);
  std::vector<bool> alike(fonts.size(), true);
  try {
    const UInt64 own_look = ResourcesLook(own);
    for (size_t k = 0; k < fonts.size(); ++k) {
      if (!keys[k]) continue;
      auto found = places.by_font.find(keys[k]);
      if (found == places.by_font.end()) continue;
      alike[k] = !AnotherDrawsOtherwise(places, doc, found->second, keys[k], fonts[k], own, own_look);
    }
  } catch (const Common::Exception&) {
    // An object that cannot be read may show the fonts too.
    return std::vector<bool>(fonts.size(), false);
  }
  return alike;
}

// A Type 3 font with no resources of its own draws its glyphs with those
// of the page (or form) it is shown on. The writer builds the resources
// anew from what the content names, which would leave behind the fonts and
// images the glyph procedures name (the glyphs then draw nothing): such a
// font takes `resources`, those the page or form drew with, as its own.
// A font other places draw with other resources is not changed under
// them: the fonts given back are those to be named in the written
// resources in place of the font shown, a copy of it with these resources.
bool ContentNamesIn(SDF::Obj* stream, std::set<std::string>& names);

// Whether the glyph procedures of a Type 3 font may name a resource: any
// name in them counts, and so does one that cannot be read whole. Glyphs of
// bare paths ask nothing of the resources they are drawn with, and their
// font is shown alike under any, so it need not be copied for each.
bool Type3GlyphsNameResources(SDF::Obj* font) {
  SDF::Obj* procs = xqObjDirect(font->FindObj("CharProcs"));
  if (!procs || !procs->IsDict()) return true;
  std::set<std::string> names;
  for (auto it = procs->DictBegin(); it != procs->DictEnd(); ++it) {
    SDF::Obj* glyph = xqObjDirect(it->second);
    if (!glyph || !glyph->IsStream() || !ContentNamesIn(glyph, names) || !names.empty()) return true;
  }
  return false;
}

Type3Copies GiveType3FontsPageResources(XQDoc* xq, SDF::Obj* owner, SDF::Obj* resources) {
  Type3Copies copies;
  if (!owner || !resources || !resources->IsDict()) return copies;
  SDF::Obj* entry = resources->FindObj("Font");
  SDF::Obj* named = xqObjDirect(entry);
  if (!named || !named->IsDict()) return copies;
  SDF::SDFDoc* doc = owner->GetDoc();
  if (!doc) return copies;
  std::vector<SDF::Obj*> fonts;
  std::vector<UInt32> keys;
  for (auto it = named->DictBegin(); it != named->DictEnd(); ++it) {
    SDF::Obj* font = xqObjDirect(it->second);
    if (IsType3WithoutResources(font) && std::find(fonts.begin(), fonts.end(), font) == fonts.end() &&
        Type3GlyphsNameResources(font)) {
      fonts.push_back(font);
      keys.push_back(Type3FontKey(entry, it->second));
    }
  }
  if (fonts.empty()) return copies;
  // The resources as one indirect object the fonts share.
  SDF::Obj* kept = resources;
  if (!resources->IsIndirect()) {
    kept = static_cast<SDF::Obj*>(doc->CreateIndirectDict());
    xqDictCopyAll(kept, resources);
  }
  Type3Places scratch;  // without the engine document's own, read for this page alone
  Type3Places* doc_places = xq ? DocumentType3Places(xq, doc) : nullptr;
  Type3Places& places = RefreshType3Places(doc, doc_places ? *doc_places : scratch);
  const std::vector<bool> alike = OthersDrawFontsAlike(places, doc, fonts, keys, resources);
  SDF::Obj* kept_fonts = nullptr;  // the kept resources' own font dictionary, once made
  for (size_t k = 0; k < fonts.size(); ++k) {
    if (alike[k]) {
      fonts[k]->Put("Resources", kept);
      continue;
    }
    SDF::Obj* copy = static_cast<SDF::Obj*>(doc->CreateIndirectDict());
    xqDictCopyAll(copy, fonts[k]);
    xqFontCopyDropMarks(xq, fonts[k], copy);
    copy->Put("Resources", kept);
    copies.emplace_back(fonts[k], copy);
    // The kept resources name the copy where they named the font: they are
    // then no place showing the font, which the next page writing it would
    // take for another user and copy it again. A font held directly stays.
    SDF::Obj* held = kept_fonts ? kept_fonts : kept->FindObj("Font");
    std::vector<std::string> keys;
    for (const auto& [key, value] : xqDictEntries(xqObjDirect(held))) {
      if (value->IsIndirect() && xqObjDirect(value) == fonts[k]) keys.push_back(key);
    }
    if (keys.empty()) continue;
    if (!kept_fonts) {
      SDF::Obj* source = xqObjDirect(held);
      if (held->IsIndirect()) {
        kept_fonts = kept->PutDict("Font");
        xqDictCopyAll(kept_fonts, source);
      } else {
        kept_fonts = source;
      }
    }
    for (const std::string& key : keys) kept_fonts->Put(key.c_str(), copy);
  }
  return copies;
}

// Whether two Type 3 fonts draw their glyphs with the same procedures (the
// writer names a copy of a font held directly, not the font itself).
bool SameGlyphProcedures(SDF::Obj* a, SDF::Obj* b) {
  SDF::Obj* procs_a = xqObjDirect(a->FindObj("CharProcs"));
  SDF::Obj* procs_b = xqObjDirect(b->FindObj("CharProcs"));
  if (!procs_a || !procs_b || !procs_a->IsDict() || !procs_b->IsDict()) return false;
  if (procs_a == procs_b) return true;
  if (procs_a->Size() != procs_b->Size()) return false;
  for (auto it = procs_a->DictBegin(); it != procs_a->DictEnd(); ++it) {
    SDF::Obj* other = procs_b->FindObj(*it->first);
    if (!other || xqObjDirect(other) != xqObjDirect(it->second)) return false;
  }
  return true;
}

// The written resources name each font's copy in its place.
void NameType3FontCopies(SDF::Obj* written, const Type3Copies& copies) {
  if (copies.empty() || !written || !written->IsDict()) return;
  SDF::Obj* fonts = xqObjDirect(written->FindObj("Font"));
  if (!fonts || !fonts->IsDict()) return;
  for (const auto& [key, value] : xqDictEntries(fonts)) {
    SDF::Obj* font = xqObjDirect(value);
    for (const auto& [shown, copy] : copies) {
      // The font shown may have gone with the resources written over; its
      // copy holds the same glyph procedures.
      if (font == shown ||
          (!value->IsIndirect() && IsType3WithoutResources(font) && SameGlyphProcedures(font, copy))) {
        fonts->Put(key.c_str(), copy);
        break;
      }
    }
  }
}

// Resources a page's annotation appearances name without holding them: a
// viewer looks such a name up in the page's resources, which a rewrite of
// the page builds anew from its content alone.
struct XQAppearanceResources {
  struct Entry {
    std::string category;  // Font, XObject, ExtGState...
    std::string name;
    // The appearance streams (or forms they draw) naming it innermost.
    std::vector<SDF::Obj*> users;
  };
  std::vector<Entry> entries;
  // The values, per category, as they stood in the page's resources.
  XQFreeDict values;
};

// An appearance is a small stream; one larger than this is not scanned, and
// every name the page holds counts as named by it.
constexpr size_t kMaxAppearanceBytes = size_t(8) << 20;
// Forms drawing forms: deeper nesting is not followed.
constexpr int kMaxAppearanceDepth = 16;
constexpr const char* kAppearanceCategories[] = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                                 "Pattern", "Shading", "Properties"};

bool IsDictOrStream(SDF::Obj* obj) { return obj && (obj->IsDict() || obj->IsStream()); }

// An image's data holds no names; only forms are read for them.
bool IsFormXObject(SDF::Obj* xobject) {
  SDF::Obj* subtype = xobject && xobject->IsStream() ? xobject->FindObj("Subtype") : nullptr;
  return subtype && subtype->IsName() && std::string(subtype->GetName()) == "Form";
}

bool IsContentSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsContentDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
int NameHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names a content stream mentions outside its strings, comments and
// inline image data; false when the stream could not be read whole.
bool ContentNamesIn(SDF::Obj* stream, std::set<std::string>& names) {
  std::string data;
  bool whole = false;
  try {
    whole = xqStreamReadDecoded(stream, &data, kMaxAppearanceBytes);
  } catch (...) {
    whole = false;
  }
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    const char c = data[i];
    if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '(') {
      int depth = 0;
      for (; i < n; ++i) {
        if (data[i] == '\\') {
          ++i;
        } else if (data[i] == '(') {
          ++depth;
        } else if (data[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '/') {
      std::string name;
      for (++i; i < n && !IsContentSpace(data[i]) && !IsContentDelimiter(data[i]); ++i) {
        if (data[i] == '#' && i + 2 < n && NameHexDigit(data[i + 1]) >= 0 && NameHexDigit(data[i + 2]) >= 0) {
          name.push_back(char(NameHexDigit(data[i + 1]) * 16 + NameHexDigit(data[i + 2])));
          i += 2;
        } else {
          name.push_back(data[i]);
        }
      }
      names.insert(std::move(name));
    } else if (IsContentSpace(c) || IsContentDelimiter(c)) {
      ++i;
    } else {
      const size_t start = i;
      while (i < n && !IsContentSpace(data[i]) && !IsContentDelimiter(data[i])) ++i;
      // Inline image data runs to an EI standing alone.
      if (i - start == 2 && data.compare(start, 2, "ID") == 0) {
        for (++i; i + 1 < n; ++i) {
          if (data[i] == 'E' && data[i + 1] == 'I' && IsContentSpace(data[i - 1]) &&
              (i + 2 >= n || IsContentSpace(data[i + 2]) || IsContentDelimiter(data[i + 2]))) {
            i += 2;
            break;
          }
        }
      }
    }
  }
  return whole;
}

struct AppearanceWalk {
  SDF::Obj* page_resources;
  XQAppearanceResources* out;
  std::set<SDF::Obj*> seen;
  std::map<std::pair<std::string, std::string>, size_t> index;
};

void RecordAppearanceName(AppearanceWalk& w, const std::string& category, const std::string& name, SDF::Obj* value,
                          SDF::Obj* user) {
  const auto key = std::make_pair(category, name);
  auto found = w.index.find(key);
  if (found == w.index.end()) {
    SDF::Obj* values = w.out->values.get();
    SDF::Obj* group = values->FindObj(category.c_str());
    if (!group || !group->IsDict()) group = values->PutDict(category.c_str());
    group->PutClone(name.c_str(), value);
    found = w.index.emplace(key, w.out->entries.size()).first;
    w.out->entries.push_back({category, name, {}});
  }
  auto& users = w.out->entries[found->second].users;
  if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
}

// `chain`: the resources of the forms around this one, outermost first.
void VisitAppearance(AppearanceWalk& w, SDF::Obj* form, std::vector<SDF::Obj*> chain, int depth) {
  if (!form || !form->IsStream() || depth > kMaxAppearanceDepth || !w.seen.insert(form).second) return;
  SDF::Obj* own = xqObjDirect(form->FindObj("Resources"));
  chain.push_back(IsDictOrStream(own) ? own : nullptr);
  std::set<std::string> names;
  if (!ContentNamesIn(form, names)) {
    // Not read whole: whatever the page holds may be named in the rest.
    for (const char* category : kAppearanceCategories) {
      SDF::Obj* group = xqObjDirect(xqDictFind(w.page_resources, category));
      if (!IsDictOrStream(group)) continue;
      for (const auto& entry : xqDictEntries(group)) names.insert(entry.first);
    }
  }
  for (const std::string& name : names) {
    for (const char* category : kAppearanceCategories) {
      SDF::Obj* value = nullptr;
      for (auto level = chain.rbegin(); level != chain.rend() && !value; ++level) {
        SDF::Obj* group = *level ? xqObjDirect(xqDictFind(*level, category)) : nullptr;
        if (IsDictOrStream(group)) value = group->FindObj(name.c_str());
      }
      if (!value) {
        SDF::Obj* group = xqObjDirect(xqDictFind(w.page_resources, category));
        value = IsDictOrStream(group) ? group->FindObj(name.c_str()) : nullptr;
        if (value) RecordAppearanceName(w, category, name, value, form);
      }
      if (value && category == std::string("XObject") && IsFormXObject(xqObjDirect(value))) {
        VisitAppearance(w, xqObjDirect(value), chain, depth + 1);
      }
    }
  }
}

// The entries of `page_resources` the appearances of the page's annotations
// take from it; read before the page's resources are written over.
XQAppearanceResources AppearanceResourcesOf(SDF::Obj* page_dict, SDF::Obj* page_resources) {
  XQAppearanceResources kept;
  page_resources = xqObjDirect(page_resources);
  if (!IsDictOrStream(page_dict) || !IsDictOrStream(page_resources)) return kept;
  SDF::Obj* annots = xqObjDirect(page_dict->FindObj("Annots"));
  if (!annots || !annots->IsArray()) return kept;
  kept.values = xqDictCreateFree();
  if (!kept.values) return kept;
  AppearanceWalk w{page_resources, &kept, {}, {}};
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* annot = xqObjDirect(annots->GetAt(i));
    SDF::Obj* ap = IsDictOrStream(annot) ? xqObjDirect(annot->FindObj("AP")) : nullptr;
    if (!IsDictOrStream(ap)) continue;
    for (const char* kind : {"N", "R", "D"}) {
      SDF::Obj* look = xqObjDirect(ap->FindObj(kind));
      if (!look) continue;
      if (look->IsStream()) {
        VisitAppearance(w, look, {}, 0);
      } else if (look->IsDict()) {
        // One appearance per state.
        for (const auto& entry : xqDictEntries(look)) VisitAppearance(w, xqObjDirect(entry.second), {}, 0);
      }
    }
  }
  return kept;
}

// Puts them back into the page's resources under their names; a name the
// new resources give to something else goes into its users' own resources.
void RestoreAppearanceResources(SDF::Obj* page_dict, const XQAppearanceResources& kept) {
  if (kept.entries.empty() || !kept.values || !IsDictOrStream(page_dict)) return;
  SDF::Obj* resources = xqObjDirect(page_dict->FindObj("Resources"));
  if (!IsDictOrStream(resources)) resources = page_dict->PutDict("Resources");
  for (const auto& entry : kept.entries) {
    SDF::Obj* values = kept.values->FindObj(entry.category.c_str());
    SDF::Obj* value = values ? values->FindObj(entry.name.c_str()) : nullptr;
    if (!value) continue;
    SDF::Obj* group = xqObjDirect(resources->FindObj(entry.category.c_str()));
    if (!IsDictOrStream(group)) group = resources->PutDict(entry.category.c_str());
    SDF::Obj* now = group->FindObj(entry.name.c_str());
    if (!now) {
      group->PutClone(entry.name.c_str(), value);
      continue;
    }
    if (xqObjDirect(now) == xqObjDirect(value)) continue;
    // The written content took the name for something else: the appearances
    // naming it hold it themselves.
    for (SDF::Obj* user : entry.users) {
      SDF::Obj* own = xqObjDirect(user->FindObj("Resources"));
      if (!IsDictOrStream(own)) own = user->PutDict("Resources");
      SDF::Obj* own_group = xqObjDirect(own->FindObj(entry.category.c_str()));
      if (!IsDictOrStream(own_group)) own_group = own->PutDict(entry.category.c_str());
      if (!own_group->FindObj(entry.name.c_str())) own_group->PutClone(entry.name.c_str(), value);
    }
  }
}

// The page's "Para" resources as an indirect dictionary (made so when
// direct), or null when it has none. A page with no "Para" dictionary of
// its own gets `made`, the one its galleys' styles went into (taken over
// as it stands rather than copied).
SDF::Obj* ParaResourcesToKeep(SDF::Obj* page_dict, std::unique_ptr<SDF::Dict>& made) {
  SDF::Obj* resources = page_dict ? page_dict->FindObj("Resources") : nullptr;
  SDF::Obj* para = resources && resources->IsDict() ? resources->FindObj("Para") : nullptr;
  if ((!para || !para->IsDict()) && made && resources && resources->IsDict()) {
    SDF::SDFDoc* doc = page_dict->GetDoc();
    if (!doc) return nullptr;
    SDF::Obj* kept = static_cast<SDF::Obj*>(doc->CreateIndirect(made.release()));
    resources->PutClone("Para", kept);
    return kept;
  }
  if (!para || !para->IsDict()) return nullptr;
  if (para->IsIndirect()) return para;
  SDF::SDFDoc* doc = page_dict->GetDoc();
  if (!doc) return nullptr;
  SDF::Obj* kept = static_cast<SDF::Obj*>(doc->CreateIndirectDict());
  xqDictCopyAll(kept, para);
  resources->PutClone("Para", kept);
  return kept;
}

void RestoreParaResources(SDF::Obj* page_dict, SDF::Obj* para) {
  if (!page_dict || !para) return;
  SDF::Obj* resources = OwnResources(page_dict);
  SDF::Obj* now = resources->FindObj("Para");
  if (!now || !now->IsDict()) resources->PutClone("Para", para);
}

// The page's "Para" resource name for a paragraph style: Para<page>-<n>,
// counting up from the count of the page's own names plus one to a free
// name. Pages that share their resources share the dictionary: only the
// page's own names are taken again or counted, so that its names are the
// same whichever of those pages were written before it.
std::string AddParaResource(XQPage* page, SDF::Obj* style, ParaNames& names) {
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* resources = OwnResources(dict);
  SDF::Obj* para = resources->FindObj("Para");
  if (!para || !para->IsDict()) {
    if (names.made) {
      if (!*names.made) *names.made = std::make_unique<SDF::Dict>();
      para = names.made->get();
    } else {
      para = resources->PutDict("Para");
    }
  }
  // A style an earlier writing gave in the same form is named again, each
  // entry once per writing: saving a page over and over does not add an
  // entry per paragraph each time. The entries are indexed once per writing.
  const std::string prefix = "Para" + std::to_string(xqPageGetIndex(page) + 1) + "-";
  if (!names.indexed) {
    names.indexed = true;
    std::vector<std::pair<std::string, std::string>> found;
    int own = 0;
    for (auto it = para->DictBegin(); it != para->DictEnd(); ++it) {
      const char* key = it->first->GetName();
      if (std::strncmp(key, prefix.c_str(), prefix.size()) != 0) continue;
      ++own;
      const std::string signature = StyleSignature(it->second);
      if (!signature.empty()) found.emplace_back(signature, key);
    }
    names.next = own + 1;
    // Taken from the back: the earliest name first.
    for (auto at = found.rbegin(); at != found.rend(); ++at) names.earlier[at->first].push_back(at->second);
  }
  // With no earlier entry there is nothing to match: the style's signature
  // is not worked out.
  const std::string signature = names.earlier.empty() ? std::string() : StyleSignature(style);
  if (!signature.empty()) {
    auto match = names.earlier.find(signature);
    if (match != names.earlier.end() && !match->second.empty()) {
      std::string name = match->second.back();
      match->second.pop_back();
      return name;
    }
  }
  int n = names.next;
  std::string name;
  for (;; ++n) {
    name = prefix + std::to_string(n);
    if (!para->FindObj(name.c_str())) break;
  }
  names.next = n + 1;
  SDF::Obj* copy = para->PutDict(name.c_str());
  if (style && style->IsDict()) {
    // The entries are taken before any is copied, as the style could be
    // the dictionary the copy goes into; the style's own keys serve the
    // copy, none made again from its text.
    std::vector<std::pair<const SDF::Name*, SDF::Obj*>> entries;
    entries.reserve(size_t(style->Size()));
    // The end asked once: through a reference each asking follows it again.
    for (auto it = style->DictBegin(), end = style->DictEnd(); it != end; ++it) {
      const char* key = it->first->GetName();
      if (std::strcmp(key, "Font") != 0 && std::strcmp(key, "Parent") != 0) entries.emplace_back(it->first, it->second);
    }
    for (const auto& [key, value] : entries) copy->PutClone(*key, value);
  }
  copy->PutName("Type", "Para");
  return name;
}

// The galley's elements, in runs placed where their characters' text
// objects were: each character keeps the clip and stacking of its place,
// in whatever order the content holds them. A mark goes directly before
// the run of the character after it, where the next reading gives it to
// that character; marks after the galley's last character follow the last
// run. A character of no place (typed in) takes its neighbour's.
// The uid of a galley's underlines (kind 0) or strike-throughs (kind 1) in
// the engine's decoration markers: at most nine characters.
std::string DecorationUid(const XQGalley* g, int kind) {
  char text[10];
  std::snprintf(text, sizeof(text), "%c%d", kind ? 'S' : 'U', g ? g->id : 0);
  return text;
}

// What a "YzvTDD" marker says of a character: its underline and
// strike-through, each with the offset and thickness it does not take
// from its size.
struct DecorationState {
  bool on[2] = {false, false};
  float offset[2] = {0, 0}, thickness[2] = {0, 0};
  bool own_offset[2] = {false, false}, own_thickness[2] = {false, false};

  static DecorationState Of(const XQTextVisual* c) {
    DecorationState s;
    for (int kind = 0; kind < 2; ++kind) {
      if (!xqTLCharDecorationOn(c, kind)) continue;
      const XQDecorationSlot& slot = c->decoration->slot[kind];
      s.on[kind] = true;
      s.own_offset[kind] = !slot.autoOffset;
      s.offset[kind] = slot.autoOffset ? 0 : slot.offset;
      s.own_thickness[kind] = !slot.autoThickness;
      s.thickness[kind] = slot.autoThickness ? 0 : slot.thickness;
    }
    return s;
  }
  bool Any() const { return on[0] || on[1]; }
  bool operator==(const DecorationState& o) const {
    for (int k = 0; k < 2; ++k) {
      if (on[k] != o.on[k] || own_offset[k] != o.own_offset[k] || own_thickness[k] != o.own_thickness[k] ||
          offset[k] != o.offset[k] || thickness[k] != o.thickness[k]) {
        return false;
      }
    }
    return true;
  }
};

// A character's attributes as the content keeps them: its attribute
// dictionary without "TextIsUnicode" (the codes written are the font's,
// never Unicode), or null when nothing else is left.
SDF::Obj* WrittenAttrsIn(SDF::Obj* props) {
  if (!props || !props->IsDict() || props->Size() == 0) return nullptr;
  for (auto it = props->DictBegin(); it != props->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    if (std::strcmp(key, "TextIsUnicode") != 0 && std::strcmp(key, "Type") != 0 && std::strcmp(key, "Name") != 0) {
      return props;
    }
  }
  return nullptr;
}
SDF::Obj* WrittenAttrs(const XQTextVisual* c) { return WrittenAttrsIn(c->props); }

bool SamePlainValue(SDF::Obj* a, SDF::Obj* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  a = a->GetDirect(true);
  b = b->GetDirect(true);
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->IsNumber() && b->IsNumber()) return a->GetNumber() == b->GetNumber();
  if (a->IsBool() && b->IsBool()) return a->GetBool() == b->GetBool();
  if (a->IsName() && b->IsName()) return std::strcmp(a->GetName(), b->GetName()) == 0;
  if (a->IsString() && b->IsString()) {
    return a->Size() == b->Size() && (a->Size() == 0 || std::memcmp(a->GetBuffer(), b->GetBuffer(), a->Size()) == 0);
  }
  if (a->IsArray() && b->IsArray()) {
    if (a->Size() != b->Size()) return false;
    for (int i = 0; i < int(a->Size()); ++i) {
      if (!SamePlainValue(a->GetAt(i), b->GetAt(i))) return false;
    }
    return true;
  }
  return false;
}

// Whether two characters' attributes read the same from the content: the
// characters of a field each hold a copy of their own.
bool SameAttrs(SDF::Obj* a, SDF::Obj* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  auto counted = [](SDF::Obj* d) {
    int n = 0;
    for (auto it = d->DictBegin(); it != d->DictEnd(); ++it) n += std::strcmp(it->first->GetName(), "TextIsUnicode") != 0;
    return n;
  };
  if (counted(a) != counted(b)) return false;
  for (auto it = a->DictBegin(); it != a->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    if (std::strcmp(key, "TextIsUnicode") == 0) continue;
    if (!SamePlainValue(it->second, b->FindObj(key))) return false;
  }
  return true;
}

// The form drawn at `level` (null: the page) that holds a visual of the
// group, or null when such a visual lies directly at that level.
const XQVisual* FormAtLevelOver(const XQVisual* group, const XQVisual* level) {
  const XQVisual* found = nullptr;
  for (const XQVisual* g = group; g && g != level; g = g->group) {
    if (IsForm(g)) found = g;
  }
  return found;
}

// What the page's content says of its clips, read once a commit needs it:
// where each clip ends (the number of the restore that ends it; none for
// one set outside any save, which lasts to the content's end), its box,
// the clips that draw something besides text (a path, an image, or a clip
// that paints itself) with the last such drawing of each, the text
// elements each clip is in force at with their boxes, and the clips in
// force at each text element, text end and restore of a clip (outermost
// first).
struct ContentClips {
  std::unordered_map<int32_t, int32_t> ends;
  std::unordered_map<int32_t, XQRect> boxes;
  std::unordered_map<int32_t, int32_t> drawing;
  std::unordered_map<int32_t, std::vector<int32_t>> text_in;
  std::unordered_map<int32_t, XQRect> text_boxes;
  // The size each text element under a clip was drawn at (page space): a
  // glyph set larger since may reach past a clip drawn close about it.
  std::unordered_map<int32_t, float> text_sizes;
  std::unordered_map<int32_t, std::vector<int32_t>> at;
  // What each clip paints after text it holds (number and box, up to
  // kMaxPaintedAfter of them), and the clips that paint more after it, or
  // something of no known box: text lifted out of a clip is written after
  // the restore, past that drawing, which may not meet it there.
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, XQRect>>> painted_after;
  std::unordered_set<int32_t> painted_past;
  // The opaque fills (paths that paint and clip nothing, at full opacity
  // in the normal blend) with the clips in force at each, and every text
  // element's box, in content order.
  struct Fill {
    int32_t number;
    XQRect box;
    std::vector<int32_t> clips;
    // A fill that is no rectangle (a panel with holes cut at its lines, a
    // frame), flattened in page space with its rule: its box would take
    // the holes for paint. Empty for a rectangle.
    std::vector<std::vector<XQPoint>> parts;
    bool even_odd = false;
  };
  std::vector<Fill> fills;
  std::vector<std::pair<int32_t, XQRect>> texts;
  // Text elements that show only spaces: nothing of them can be hidden.
  std::unordered_set<int32_t> blank;
  // How text elements drawn see-through were painted (an opacity below 1,
  // a blend mode, a soft mask), which a galley's text written elsewhere
  // takes along.
  std::unordered_map<int32_t, TextLook> looks;
};

// The parts of a filled path, flattened in page space, when its box is not
// what it paints: several parts, or one that is no rectangle (a frame
// drawn as one ring); false for a rectangle, or for a path too large to be
// worth it.
bool FillParts(const PDF::Element& e, std::vector<std::vector<XQPoint>>& out) {
  const UInt8* types = e.GetPathTypes();
  const Int32 ntypes = e.GetPathTypesCount();
  const double* pts = e.GetPathPoints();
  const Int32 npts = e.GetPointCount();
  if (!types || !pts || ntypes < 2) return false;
  const Common::Matrix2D& m = e.GetCTM();
  constexpr size_t kMaxPoints = 512;
  size_t points = 0;
  auto add = [&](double x, double y) {
    m.TransformPoint(x, y);
    out.back().push_back(XQPoint{float(x), float(y)});
    ++points;
  };
  out.clear();
  Int32 p = 0;
  for (Int32 i = 0; i < ntypes; ++i) {
    switch (types[i]) {
      case PDF::Element::e_rect: {
        if (p + 4 > npts) return false;
        const double x = pts[p], y = pts[p + 1], w = pts[p + 2], h = pts[p + 3];
        out.emplace_back();
        add(x, y);
        add(x + w, y);
        add(x + w, y + h);
        add(x, y + h);
        out.emplace_back();  // what follows a rectangle starts a new part
        p += 4;
        break;
      }
      case PDF::Element::e_moveto:
        if (p + 2 > npts) return false;
        out.emplace_back();
        add(pts[p], pts[p + 1]);
        p += 2;
        break;
      case PDF::Element::e_lineto:
        if (p + 2 > npts) return false;
        if (out.empty()) out.emplace_back();
        add(pts[p], pts[p + 1]);
        p += 2;
        break;
      case PDF::Element::e_cubicto: {
        if (p < 2 || p + 6 > npts || out.empty() || out.back().empty()) return false;
        // The curve's start, in user space again.
        const double x0 = pts[p - 2], y0 = pts[p - 1];
        constexpr int kSteps = 8;
        for (int k = 1; k <= kSteps; ++k) {
          const double t = double(k) / kSteps, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          add(a * x0 + b * pts[p] + c * pts[p + 2] + d * pts[p + 4], a * y0 + b * pts[p + 1] + c * pts[p + 3] + d * pts[p + 5]);
        }
        p += 6;
        break;
      }
      case PDF::Element::e_closepath: break;
      default: return false;
    }
    if (points > kMaxPoints) return false;
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::vector<XQPoint>& part) { return part.size() < 3; }),
            out.end());
  return out.size() > 1 || (out.size() == 1 && out[0].size() > 5);
}

// Whether the fill's parts paint the point, by its rule.
bool FillPaints(const ContentClips::Fill& f, float x, float y) {
  int winding = 0;
  for (const std::vector<XQPoint>& part : f.parts) {
    for (size_t i = 0; i < part.size(); ++i) {
      const XQPoint& a = part[i];
      const XQPoint& b = part[(i + 1) % part.size()];
      if ((a.y <= y) == (b.y <= y)) continue;
      const float cross = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (cross > x) winding += b.y > a.y ? 1 : -1;
    }
  }
  return f.even_odd ? (winding & 1) != 0 : winding != 0;
}

// Whether the clip's box holds the text's box: its width but for a
// glyph's side or a space's advance, and the middle of its height (a
// font's box reaches above and below the glyphs that a line's clip was
// drawn around).
bool ClipHoldsText(const XQRect& clip, const XQRect& text) {
  const float h = text.top - text.bottom;
  const float slack = std::max(1.0f, 0.35f * h);
  const float middle = 0.5f * (text.top + text.bottom);
  return clip.left <= text.left + slack && clip.right >= text.right - slack && clip.bottom <= middle - 0.25f * h &&
         clip.top >= middle + 0.25f * h;
}

// The drawings after its text a clip's record keeps the boxes of; a clip
// that paints more keeps its text.
constexpr size_t kMaxPaintedAfter = 64;

// `form`: the form whose own content is read, its elements numbered from 0
// in order as a form's children are; null for the page's.
void ReadContentClips(XQPage* page, ContentClips& out, SDF::Obj* form = nullptr) {
  PDF::ElementReaderDynamicImpl reader;
  if (form) {
    SDF::Obj* resources = form->FindObj("Resources");
    reader.Begin(form, resources && resources->IsDict() ? resources : nullptr, nullptr, true);
  } else {
    // The load's parse, as the commit's own reading replays it after this
    // one: it is shared, not taken. A tape that no longer matches the
    // content is not replayed; the content is parsed then.
    if (std::shared_ptr<void>* tape = xqPageContentTape(page); tape && *tape) {
      reader.ReplayTape(std::static_pointer_cast<PDF::ContentTape>(*tape));
    }
    reader.Begin(xqPageGetDict(page));
  }
  int32_t ordinal = -1;
  std::vector<std::vector<int32_t>> open;  // the clips set at each save level
  std::vector<int32_t> outside;            // clips set outside any save
  auto in_force = [&]() {
    std::vector<int32_t> all = outside;
    for (const auto& level : open) all.insert(all.end(), level.begin(), level.end());
    return all;
  };
  // The last text element read: the clips in force set before it hold
  // text, and what they paint next is painted after that text.
  int32_t last_text = -1;
  auto draws = [&](int32_t number, const PDF::Element& e) {
    bool boxed = false, known = false;
    XQRect box{};
    auto last = [&](int32_t clip) {
      int32_t& d = out.drawing.try_emplace(clip, number).first->second;
      d = std::max(d, number);
      if (clip >= last_text || out.painted_past.count(clip)) return;
      std::vector<std::pair<int32_t, XQRect>>& after = out.painted_after[clip];
      if (!boxed) {
        boxed = true;
        PDF::Rect r;
        known = PDF::GetElementBBox(e, r);
        if (known) box = ToRect(r);
      }
      if (!known || after.size() >= kMaxPaintedAfter) {
        out.painted_past.insert(clip);
        return;
      }
      after.emplace_back(number, box);
    };
    for (int32_t clip : outside) last(clip);
    for (const auto& level : open) {
      for (int32_t clip : level) last(clip);
    }
  };
  while (PDF::Element* e = reader.Next()) {
    ++ordinal;
    const int32_t number = form ? ordinal : e->GetSequenceNumber();
    switch (e->GetType()) {
      case PDF::Element::e_group_begin: open.emplace_back(); break;
      case PDF::Element::e_group_end: {
        if (open.empty()) break;
        for (int32_t clip : open.back()) out.ends[clip] = number;
        const bool clipped = !open.back().empty();
        open.pop_back();
        // Text lifted out of a clip is written at its restore.
        if (clipped) out.at[number] = in_force();
        break;
      }
      case PDF::Element::e_path:
        if (!e->IsClippingPath()) {
          draws(number, *e);
          const PDF::GState* gs = e->GetGState();
          PDF::Rect box;
          if (e->IsFilled() && gs && gs->GetFillOpacity() >= 1 && !gs->GetSoftMask() &&
              (gs->GetBlendMode() == PDF::GState::e_bl_normal || gs->GetBlendMode() == PDF::GState::e_bl_compatible) &&
              PDF::GetElementBBox(*e, box)) {
            out.fills.push_back({number, ToRect(box), in_force(), {}, false});
            if (!FillParts(*e, out.fills.back().parts)) {
              out.fills.back().parts.clear();
            } else {
              out.fills.back().even_odd = !e->IsWindingFill();
            }
          }
        } else {
          (open.empty() ? outside : open.back()).push_back(number);
          PDF::Rect box;
          if (e->IsFilled() || e->IsStroked() || !PDF::GetElementBBox(*e, box)) {
            // A clip that paints itself, or of no known box, is taken to
            // draw past all it holds.
            out.drawing[number] = std::numeric_limits<int32_t>::max();
          } else {
            out.boxes[number] = ToRect(box);
          }
        }
        break;
      case PDF::Element::e_text: {
        last_text = number;
        std::vector<int32_t> clips = in_force();
        for (int32_t clip : clips) out.text_in[clip].push_back(number);
        if (PDF::Rect box; PDF::GetElementBBox(*e, box)) {
          out.text_boxes[number] = ToRect(box);
          out.texts.emplace_back(number, ToRect(box));
          if (const PDF::GState* gs = clips.empty() ? nullptr : e->GetGState()) {
            const Common::Matrix2D m = e->GetCTM() * e->GetTextMatrix();
            const double em = std::fabs(gs->GetFontSize()) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
            if (std::isfinite(em) && em > 0) out.text_sizes[number] = float(em);
          }
          // Spaces of one-byte codes: codes that are all the space's.
          const UInt8* data = e->GetTextData();
          const Int32 size = e->GetTextDataSize();
          bool spaces = data && size > 0 && !e->GetCharCodeLengths();
          for (Int32 k = 0; spaces && k < size; ++k) spaces = data[k] == 0x20;
          if (spaces) out.blank.insert(number);
        }
        if (const PDF::GState* gs = e->GetGState()) {
          TextLook look;
          look.fill = float(gs->GetFillOpacity());
          look.stroke = float(gs->GetStrokeOpacity());
          const Int32 blend = gs->GetBlendMode();
          if (blend != PDF::GState::e_bl_normal && blend != PDF::GState::e_bl_compatible) look.blend = blend;
          if (gs->GetSoftMask() && !gs->GetSoftMaskTransform().IsZero()) {
            look.mask = gs->GetSoftMask();
            look.at = gs->GetSoftMaskTransform();
          }
          if (!look.Plain()) out.looks[number] = look;
        }
        out.at[number] = std::move(clips);
        break;
      }
      case PDF::Element::e_text_end: out.at[number] = in_force(); break;
      case PDF::Element::e_image:
      case PDF::Element::e_inline_image:
      case PDF::Element::e_shading:
      case PDF::Element::e_form: draws(number, *e); break;
      default: break;
    }
  }
  reader.End();
}

// The content clips of the level the injector writes, read once per
// commit when first asked for.
const ContentClips& ContentClipsOf(EngineInjector& injector, XQPage* page) {
  if (!injector.content_clips) {
    injector.content_clips = std::make_unique<ContentClips>();
    ReadContentClips(page, *injector.content_clips, injector.page ? nullptr : injector.level_form);
  }
  return *injector.content_clips;
}

std::unordered_set<int32_t> DeletedElementSet(XQPage* page) {
  const std::vector<int32_t>& deleted = xqPageDeletedElements(page);
  return std::unordered_set<int32_t>(deleted.begin(), deleted.end());
}

// The extent (x0, y0)-(x1, y1) grown to hold a line's quad; `any` says
// whether it held anything before.
void GrowByQuad(const XQPoint (&quad)[4], bool& any, float& x0, float& y0, float& x1, float& y1) {
  for (const XQPoint& q : quad) {
    x0 = any ? std::min(x0, q.x) : q.x;
    x1 = any ? std::max(x1, q.x) : q.x;
    y0 = any ? std::min(y0, q.y) : q.y;
    y1 = any ? std::max(y1, q.y) : q.y;
    any = true;
  }
}

// How far the clip path `clip` (its box as the content drew it: `drawn`)
// that a glyph is drawn under now stands from there, moved whole with
// what it clips; nothing for one that kept its place or changed its size.
XQPoint ClipMovedBy(const XQTextVisual* c, int32_t clip, const XQRect& drawn) {
  int depth = 0;
  for (const XQVisual* v = c ? c->header.group : nullptr; v && depth < 64; v = v->group, ++depth) {
    if (v->type != XQ_VIS_GROUP || reinterpret_cast<const XQGroupVisual*>(v)->kind != kXQGroupClip) continue;
    const XQVisual* path = reinterpret_cast<const XQGroupVisual*>(v)->firstChild;
    if (!path || path->contentIndex != clip) continue;
    const XQRect now = xqRectNormalised(path->bbox);
    constexpr float kSlack = 0.5f;
    const float dx = now.left - drawn.left, dy = now.bottom - drawn.bottom;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs((now.right - now.left) - (drawn.right - drawn.left)) > kSlack ||
        std::fabs((now.top - now.bottom) - (drawn.top - drawn.bottom)) > kSlack ||
        (std::fabs(dx) <= kSlack && std::fabs(dy) <= kSlack)) {
      return XQPoint{0, 0};
    }
    return XQPoint{dx, dy};
  }
  return XQPoint{0, 0};
}

// The size the text element was drawn at, 0 where not read.
float SizeDrawn(const ContentClips& clips, int32_t text) {
  auto it = clips.text_sizes.find(text);
  return it == clips.text_sizes.end() ? 0 : it->second;
}

// The places of a rewritten galley's characters, moved out of the clips
// the file drew around only part of its text. Such a clip (one per line,
// often) held its text where it was; the lines written again wrap and
// move, and would be cut away by it. A clip around the whole galley, or
// one that also holds other drawing painted after the text, stays in
// force (drawing painted before it, as a line's own backdrop, stays
// clipped as it was). Each place moved goes after the restore ending the
// outermost such clip around it. `lift`: whether clips are left at all.
// With `cut_lines`, the lines some glyph of which a clip still in force at
// its place cuts, where that clip held the glyph's text as the file drew
// it; false when that cannot be read.
template <typename ClipsOf>
bool PartClipsAt(XQPage* page, XQGalley* g, ClipsOf&& clips_of, std::vector<int32_t>* places,
                 const GalleyFactsView* facts, bool lift, std::vector<const XQTextLine*>* cut_lines,
                 std::vector<const XQTextLine*>* partly_cut = nullptr) {
  std::unordered_set<int32_t> own_places, galley_text;
  std::unordered_set<const XQVisual*> groups;
  bool lines = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the lines' extent on the page
  // The characters of one text element follow each other: the sets are
  // asked only when the element or group changes.
  const XQVisual* last_group = nullptr;
  int32_t last_text = -1, last_place = -1;
  int walked = 0;
  bool placed = false;  // some character has a place in the content
  size_t first = 0;  // the facts of the line's first character
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    const size_t line_first = first;
    first += size_t(std::max(l->count, 0));
    bool printing = false;
    for (int i = 0; i < l->count; ++i) {
      const XQVisual* group;
      int32_t end_id, content_index;
      if (facts) {
        const CharFacts& c = (*facts)[line_first + size_t(i)];
        if (c.Control()) continue;
        group = c.group;
        end_id = c.endId;
        content_index = c.contentIndex;
      } else {
        const XQTextVisual* c = l->chars[i];
        if (IsControlChar(c)) continue;
        group = c->header.group;
        end_id = c->endId;
        content_index = c->header.contentIndex;
      }
      // Text drawn through a form is placed by the form's drawing.
      if (group != last_group) {
        if (FormAtLevelOver(group, nullptr)) return !cut_lines;
        groups.insert(group);
        last_group = group;
      }
      printing = true;
      placed = placed || end_id >= 0 || content_index >= 0;
    }
    if (!printing) continue;
    GrowByQuad(l->quad, lines, x0, y0, x1, y1);
  }
  if (!placed || !lines) return true;
  // Only a clip around the galley's text that does not hold its lines as
  // they are now cuts any of them: without one, the content is not read
  // and the characters' places are not gathered.
  bool cut = false;
  for (const XQVisual* group : groups) {
    for (const XQVisual* v = group; v && !cut; v = v->group) {
      if (v->type != XQ_VIS_GROUP || reinterpret_cast<const XQGroupVisual*>(v)->kind != kXQGroupClip) continue;
      const XQRect& r = v->bbox;
      constexpr float kSlack = 0.5f;
      cut = std::min(r.left, r.right) > x0 + kSlack || std::max(r.left, r.right) < x1 - kSlack ||
            std::min(r.top, r.bottom) > y0 + kSlack || std::max(r.top, r.bottom) < y1 - kSlack;
    }
    if (cut) break;
  }
  if (!cut) return true;
  walked = 0;
  // Each character's text element with the middle of its glyph's advance
  // where it now stands.
  struct Stands {
    int32_t text;
    XQPoint middle;
  };
  std::vector<Stands> stands;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControlChar(c)) continue;
      if (c->header.contentIndex >= 0 && c->header.contentIndex != last_text) {
        galley_text.insert(c->header.contentIndex);
        last_text = c->header.contentIndex;
      }
      // A space's advance may lie past the ink its text element is boxed by.
      if (c->header.contentIndex >= 0 && xqTLCharCode(c) != 0x20) {
        const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
        stands.push_back({c->header.contentIndex, {(a.x + b.x) / 2, (a.y + b.y) / 2}});
      }
      const int32_t at = c->endId >= 0 ? c->endId : c->header.contentIndex;
      if (at >= 0 && at != last_place) {
        own_places.insert(at);
        last_place = at;
      }
    }
  }
  const ContentClips& clips = clips_of();
  const std::unordered_set<int32_t> gone = DeletedElementSet(page);
  // Text elements some glyph of which left the box the file drew them in:
  // a clip that cut them there cut them for that place alone.
  std::unordered_set<int32_t> moved;
  for (const Stands& c : stands) {
    if (moved.count(c.text)) continue;
    auto tb = clips.text_boxes.find(c.text);
    if (tb == clips.text_boxes.end()) continue;
    constexpr float kSlack = 0.5f;
    const XQRect& r = tb->second;
    const XQPoint& p = c.middle;
    if (p.x < r.left - kSlack || p.x > r.right + kSlack || p.y < r.bottom - kSlack || p.y > r.top + kSlack) {
      moved.insert(c.text);
    }
  }
  // Each printing character but spaces with the place the writer gives
  // it and the text element it was drawn in: one typed anew has neither,
  // and goes with the character before it (the first ones with the one
  // after them), as AddGalleyOps places it.
  auto each_placed = [&](auto&& each) {
    struct Waiting {
      const XQTextLine* line;
      const XQTextVisual* c;
    };
    std::vector<Waiting> waiting;
    int32_t last_at = -1, last_drawn = -1;
    int lines_walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && lines_walked < 100000;
         l = l->next, ++lines_walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (IsControlChar(c)) continue;
        int32_t at = c->endId >= 0 ? c->endId : c->header.contentIndex;
        if (c->header.contentIndex >= 0) last_drawn = c->header.contentIndex;
        if (at < 0 && last_at < 0) {
          if (xqTLCharCode(c) != 0x20) waiting.push_back({l, c});
          continue;
        }
        if (at < 0) at = last_at;
        last_at = at;
        for (const Waiting& w : waiting) each(w.line, w.c, at, last_drawn);
        waiting.clear();
        if (xqTLCharCode(c) != 0x20) each(l, c, at, last_drawn);
      }
    }
  };
  // The glyphs' boxes where they now stand, by the place they are written
  // at, with the box around them: gathered when a clip that paints after
  // a place is first asked of.
  struct PlaceInk {
    XQRect extent{};
    std::vector<XQRect> glyphs;
  };
  std::unordered_map<int32_t, PlaceInk> ink_at;
  bool ink_read = false;
  auto meets = [](const XQRect& a, const XQRect& b) {
    constexpr float kOver = 0.01f;
    return std::min(a.right, b.right) - std::max(a.left, b.left) > kOver &&
           std::min(a.top, b.top) - std::max(a.bottom, b.bottom) > kOver;
  };
  // Whether what the clip paints after the place may meet the glyphs
  // written there. Text lifted out of the clip is written after its
  // restore: drawing painted after it under the clip then lies under the
  // text, not over it, and the page shows the same only where the two do
  // not meet (within the clip, which bounds what that drawing shows).
  auto paints_over = [&](int32_t clip, int32_t at) {
    auto box = clips.boxes.find(clip);
    auto after = clips.painted_after.find(clip);
    if (box == clips.boxes.end() || clips.painted_past.count(clip) || after == clips.painted_after.end()) return true;
    if (!ink_read) {
      ink_read = true;
      each_placed([&](const XQTextLine*, const XQTextVisual* c, int32_t place, int32_t) {
        const XQRect b = xqRectNormalised(c->header.bbox);
        if (!(b.top > b.bottom) || !(b.right > b.left)) return;
        PlaceInk& ink = ink_at[place];
        ink.extent = ink.glyphs.empty() ? b : Union(ink.extent, b);
        ink.glyphs.push_back(b);
      });
    }
    auto ink = ink_at.find(at);
    if (ink == ink_at.end()) return false;
    const XQRect& r = box->second;
    for (const auto& [number, painted] : after->second) {
      // A rule read as the text's own decoration is written with it.
      if (number <= at || gone.count(number)) continue;
      const XQRect shown{std::min(r.top, painted.top), std::max(r.left, painted.left),
                         std::max(r.bottom, painted.bottom), std::min(r.right, painted.right)};
      if (!meets(shown, ink->second.extent)) continue;
      for (const XQRect& glyph : ink->second.glyphs) {
        if (meets(shown, glyph)) return true;
      }
    }
    return false;
  };
  // A clip stays that draws anything but the galley's text after a place
  // where that drawing would meet the text written after the clip's
  // restore, or that cut that text as the file drew it: a clip that hid
  // part of its text hides it on purpose (wherever the text goes, where the
  // clip also holds a backdrop drawn for it). (See-through text lifted
  // takes its opacity along: see AddGalleyOps.)
  std::unordered_map<int32_t, bool> stays;
  auto clip_stays = [&](int32_t clip, int32_t at) {
    auto d = clips.drawing.find(clip);
    if (d != clips.drawing.end() && d->second > at && paints_over(clip, at)) return true;
    auto known = stays.find(clip);
    if (known != stays.end()) return known->second;
    const bool backdrop = d != clips.drawing.end();
    bool keep = false;
    auto box = clips.boxes.find(clip);
    auto texts = clips.text_in.find(clip);
    if (texts != clips.text_in.end()) {
      for (int32_t t : texts->second) {
        if (!galley_text.count(t)) {
          keep = !gone.count(t);
        } else if (auto tb = clips.text_boxes.find(t);
                   tb != clips.text_boxes.end() && box != clips.boxes.end() && (backdrop || !moved.count(t))) {
          keep = !ClipHoldsText(box->second, tb->second);
        }
        if (keep) break;
      }
    }
    stays[clip] = keep;
    return keep;
  };
  // How many of the galley's places each clip is in force at.
  std::unordered_map<int32_t, size_t> held;
  size_t found = 0;
  for (int32_t at : own_places) {
    auto it = clips.at.find(at);
    if (it == clips.at.end()) continue;
    ++found;
    for (int32_t clip : it->second) ++held[clip];
  }
  // A box around all of the galley's text holds it only while its lines
  // still lie within the box, or stand where the file drew them.
  auto holds_lines = [&](int32_t clip) {
    auto box = clips.boxes.find(clip);
    if (box == clips.boxes.end()) return true;
    constexpr float kSlack = 0.5f;
    const XQRect& r = box->second;
    if (r.left <= x0 + kSlack && r.right >= x1 - kSlack && r.bottom <= y0 + kSlack && r.top >= y1 - kSlack) return true;
    auto texts = clips.text_in.find(clip);
    if (texts == clips.text_in.end()) return true;
    for (int32_t t : texts->second) {
      if (moved.count(t)) return false;
    }
    return true;
  };
  std::unordered_map<int32_t, int32_t> lifted;  // old place -> new
  // Of each place, how many of its clips (outermost first) stay in force.
  std::unordered_map<int32_t, size_t> kept;
  for (int32_t at : own_places) {
    auto it = clips.at.find(at);
    if (it == clips.at.end()) continue;
    kept[at] = it->second.size();
    if (!lift) continue;
    size_t outermost = it->second.size();
    for (size_t k = it->second.size(); k-- > 0;) {
      const int32_t c = it->second[k];
      if ((held[c] == found && holds_lines(c)) || clip_stays(c, at)) break;
      outermost = k;
    }
    if (outermost == it->second.size()) continue;
    // A clip never restored leaves no place outside it to write the text
    // at: it stays.
    auto end = clips.ends.find(it->second[outermost]);
    if (end != clips.ends.end() && end->second > at) {
      lifted[at] = end->second;
      kept[at] = outermost;
    }
  }
  if (places && !lifted.empty()) {
    for (int32_t& at : *places) {
      auto it = lifted.find(at);
      if (it != lifted.end()) at = it->second;
    }
  }
  if (!cut_lines) return true;
  // The boxes of the text each clip cut as the file drew it, gathered when
  // first asked for.
  std::unordered_map<int32_t, std::vector<XQRect>> cut_texts;
  auto cut_by = [&](int32_t clip, const XQRect& r) -> const std::vector<XQRect>& {
    auto [it, added] = cut_texts.try_emplace(clip);
    if (!added) return it->second;
    auto texts = clips.text_in.find(clip);
    if (texts == clips.text_in.end()) return it->second;
    for (int32_t t : texts->second) {
      auto tb = clips.text_boxes.find(t);
      if (tb != clips.text_boxes.end() && !ClipHoldsText(r, tb->second)) it->second.push_back(tb->second);
    }
    return it->second;
  };
  // A glyph is cut where the middle half of its box's height, or the
  // middle of its width, leaves a clip that held its text. A clip that cut
  // text as the file drew it hid it there on purpose, but not a glyph that
  // now stands off the boxes of all the text it cut (typed anew, or moved
  // past its old line): the file hid nothing there. A character typed anew
  // is asked of the clips of the text it is written with.
  // A glyph lost past the page's own edge is told by the off-page warning:
  // a line only its tail of which goes there is drawn, and counts as cut
  // only when (nearly) all its glyphs are off the page.
  const XQRect sheet = xqRectNormalised(xqPageGetCropBox(page));
  const bool sheet_known = sheet.right > sheet.left && sheet.top > sheet.bottom;
  struct Tally {
    int held = 0, off = 0;
  };
  std::vector<std::pair<const XQTextLine*, Tally>> off_page;  // lines some glyph of which only the sheet's edge cuts
  const XQTextLine* tally_line = nullptr;
  Tally tally;
  auto close_tally = [&]() {
    if (tally_line && tally.off > 0) off_page.emplace_back(tally_line, tally);
    tally_line = nullptr;
    tally = Tally{};
  };
  each_placed([&](const XQTextLine* l, const XQTextVisual* c, int32_t at, int32_t drawn) {
    if (l != tally_line) {
      close_tally();
      tally_line = l;
    }
    if (drawn < 0 || (!cut_lines->empty() && cut_lines->back() == l)) return;
    if (!xqTLIsSpaceChar(c) && !IsControlChar(c)) ++tally.held;
    auto in_force = clips.at.find(at);
    auto n = kept.find(at);
    auto tb = clips.text_boxes.find(drawn);
    if (in_force == clips.at.end() || n == kept.end() || tb == clips.text_boxes.end()) return;
    const XQRect b = xqRectNormalised(c->header.bbox);
    const float h = b.top - b.bottom;
    if (!(h > 0)) return;
    constexpr float kSlack = 0.5f;
    for (size_t k = 0; k < n->second; ++k) {
      const int32_t clip = in_force->second[k];
      auto box = clips.boxes.find(clip);
      if (box == clips.boxes.end()) continue;
      // A clip whose path went along with the glyph (a box pushed down
      // with the clips about its lines) is written where it now stands:
      // the glyph is read against it there.
      const XQPoint by = ClipMovedBy(c, clip, box->second);
      const float middle = 0.5f * (b.top + b.bottom) - by.y, across = 0.5f * (b.left + b.right) - by.x;
      const XQRect& r = box->second;
      if (r.bottom <= middle - 0.25f * h + kSlack && r.top >= middle + 0.25f * h - kSlack &&
          r.left <= across + kSlack && r.right >= across - kSlack) {
        // Held by its middle, a glyph set larger may still lose its top
        // or descender to a clip that held its text whole as the file drew
        // it.
        if (partly_cut && (partly_cut->empty() || partly_cut->back() != l) && ClipHoldsText(r, tb->second) &&
            xqTLGrownGlyphInkCutByClip(c, XQRect{r.top + by.y, r.left + by.x, r.bottom + by.y, r.right + by.x},
                                       SizeDrawn(clips, drawn))) {
          partly_cut->push_back(l);
        }
        continue;
      }
      if (!ClipHoldsText(r, tb->second)) {
        const std::vector<XQRect>& hid = cut_by(clip, r);
        if (std::any_of(hid.begin(), hid.end(), [&](const XQRect& t) {
              return across >= t.left - kSlack && across <= t.right + kSlack && middle >= t.bottom - kSlack &&
                     middle <= t.top + kSlack;
            })) {
          continue;
        }
      }
      // Most of its ink still within the clip, the glyph shows cut at its
      // top or foot, not hidden.
      if (partly_cut && ClipHoldsText(r, tb->second) &&
          xqTLGlyphInkShareIn(c, XQRect{r.top + by.y, r.left + by.x, r.bottom + by.y, r.right + by.x}) >= 0.5f) {
        if (partly_cut->empty() || partly_cut->back() != l) partly_cut->push_back(l);
        continue;
      }
      if (sheet_known && (across < sheet.left || across > sheet.right || middle < sheet.bottom || middle > sheet.top) &&
          (across < r.left - kSlack || across > r.right + kSlack || middle < r.bottom - kSlack ||
           middle > r.top + kSlack) &&
          r.left <= sheet.left + 1 && r.right >= sheet.right - 1 && r.bottom <= sheet.bottom + 1 &&
          r.top >= sheet.top - 1) {
        // A clip about the whole sheet, and the glyph past its edge.
        ++tally.off;
        return;
      }
      cut_lines->push_back(l);
      return;
    }
  });
  close_tally();
  for (const auto& [l, t] : off_page) {
    if (std::find(cut_lines->begin(), cut_lines->end(), l) != cut_lines->end()) continue;
    if (t.held > 0 && t.off * 10 >= t.held * 9) cut_lines->push_back(l);
  }
  return true;
}

void LiftFromPartClips(XQPage* page, XQGalley* g, EngineInjector& injector, std::vector<int32_t>& places,
                       GalleyFactsView facts) {
  PartClipsAt(page, g, [&]() -> const ContentClips& { return ContentClipsOf(injector, page); }, &places, &facts, true,
              nullptr);
}

// Whether an opaque box hides most of a text's box: the middle half of
// its height, and a part of its width a glyph's stem would show through.
bool FillHides(const XQRect& fill, const XQRect& text) {
  const float bottom = std::min(text.top, text.bottom), top = std::max(text.top, text.bottom);
  const float left = std::min(text.left, text.right), right = std::max(text.left, text.right);
  const float h = top - bottom, w = right - left;
  if (!(h > 0) || !(w > 0)) return false;
  const float middle = 0.5f * (top + bottom);
  const float f_bottom = std::min(fill.top, fill.bottom), f_top = std::max(fill.top, fill.bottom);
  const float f_left = std::min(fill.left, fill.right), f_right = std::max(fill.left, fill.right);
  if (f_bottom > middle - 0.25f * h || f_top < middle + 0.25f * h) return false;
  return std::min(right, f_right) - std::max(left, f_left) > std::max(0.01f, 0.25f * std::min(h, w));
}

// The same for a fill that is no rectangle, by what it paints: across the
// text's width, the points the fill paints at the middle half of its
// height.
bool FillHides(const ContentClips::Fill& fill, const XQRect& text) {
  if (!FillHides(fill.box, text)) return false;
  if (fill.parts.empty()) return true;
  const float bottom = std::min(text.top, text.bottom), top = std::max(text.top, text.bottom);
  const float left = std::min(text.left, text.right), right = std::max(text.left, text.right);
  const float h = top - bottom, w = right - left, middle = 0.5f * (top + bottom);
  constexpr int kColumns = 8;
  int painted = 0;
  for (int i = 0; i < kColumns; ++i) {
    const float x = left + (float(i) + 0.5f) * w / kColumns;
    painted += FillPaints(fill, x, middle) && FillPaints(fill, x, middle - 0.25f * h) &&
               FillPaints(fill, x, middle + 0.25f * h);
  }
  return float(painted) * w / kColumns > std::max(0.01f, 0.25f * std::min(h, w));
}

// Whether a fill paints over any of the band of a text's box its glyphs'
// ink takes: a backdrop drawn for a line elsewhere cuts the top or the foot
// of a line set over it. Below that band, the ink of the glyph `c` (when
// given) as far as its outline reaches down: a descender.
bool FillTouches(const ContentClips::Fill& fill, const XQRect& text, const XQTextVisual* c = nullptr) {
  const float bottom = std::min(text.top, text.bottom), top = std::max(text.top, text.bottom);
  const float left = std::min(text.left, text.right), right = std::max(text.left, text.right);
  const float h = top - bottom, w = right - left;
  if (!(h > 0) || !(w > 0)) return false;
  float low = bottom + 0.2f * h;
  const float high = top - 0.2f * h;
  const float f_bottom = std::min(fill.box.top, fill.box.bottom), f_top = std::max(fill.box.top, fill.box.bottom);
  const float f_left = std::min(fill.box.left, fill.box.right), f_right = std::max(fill.box.left, fill.box.right);
  if (f_bottom >= high || std::min(right, f_right) - std::max(left, f_left) <= 0.01f) return false;
  if (f_top <= low) {
    if (!c || f_top <= bottom) return false;
    low = xqTLGlyphInkFoot(c, XQRect{top, left, bottom, right});
    if (f_top <= low) return false;
  }
  if (fill.parts.empty()) return true;
  constexpr int kColumns = 8;
  for (int i = 0; i < kColumns; ++i) {
    const float x = left + (float(i) + 0.5f) * w / kColumns;
    if (FillPaints(fill, x, low) || FillPaints(fill, x, 0.5f * (low + high)) || FillPaints(fill, x, high)) return true;
  }
  return false;
}

// Text the file draws twice at one place: a line's copy set over a panel
// that hides the first (a knockout whose every line is drawn again on its
// own backdrop). For each text element, its earliest earlier copy and its
// latest later copy (elements of the same box).
struct TextTwins {
  std::unordered_map<int32_t, int32_t> earlier, later;

  int32_t Earliest(int32_t text) const {
    auto it = earlier.find(text);
    return it == earlier.end() ? -1 : it->second;
  }
  int32_t Latest(int32_t text) const {
    auto it = later.find(text);
    return it == later.end() ? -1 : it->second;
  }
};

TextTwins TwinsOf(const std::vector<std::pair<int32_t, XQRect>>& texts) {
  TextTwins twins;
  std::vector<size_t> by_left(texts.size());
  for (size_t i = 0; i < by_left.size(); ++i) by_left[i] = i;
  std::sort(by_left.begin(), by_left.end(),
            [&](size_t a, size_t b) { return texts[a].second.left < texts[b].second.left; });
  // Many texts starting at one left edge (a column of lines) are compared
  // pairwise: past this the page is taken as drawing nothing twice.
  constexpr int64_t kMaxComparisons = 4000000;
  int64_t compared = 0;
  for (size_t k = 0; k < by_left.size(); ++k) {
    const auto& [a_number, a] = texts[by_left[k]];
    const float h = std::fabs(a.top - a.bottom);
    const float slack = std::max(0.05f, 0.02f * h);
    if (!(h > 0)) continue;
    for (size_t m = k + 1; m < by_left.size() && texts[by_left[m]].second.left - a.left <= slack; ++m) {
      if (++compared > kMaxComparisons) return TextTwins{};
      const auto& [b_number, b] = texts[by_left[m]];
      if (std::fabs(a.right - b.right) > slack || std::fabs(a.top - b.top) > slack ||
          std::fabs(a.bottom - b.bottom) > slack || a_number == b_number) {
        continue;
      }
      const int32_t first = std::min(a_number, b_number), second = std::max(a_number, b_number);
      auto [e, fresh_e] = twins.earlier.emplace(second, first);
      if (!fresh_e) e->second = std::min(e->second, first);
      auto [l, fresh_l] = twins.later.emplace(first, second);
      if (!fresh_l) l->second = std::max(l->second, second);
    }
  }
  return twins;
}

// Into `out`: the opaque fills after the place `lowest` that lie over
// `extent`, which the lift above fills reads. False where it gives the
// galley up at its bounds: 4096 of them or more, or more work on them
// than it takes for the page's text elements and `placed` characters.
// `fills`: the content's fills where they now stand, when not as drawn.
bool FillsOverWithinBounds(const ContentClips& clips, const std::unordered_set<int32_t>& gone, const XQRect& extent,
                           int32_t lowest, size_t placed, std::vector<const ContentClips::Fill*>* out,
                           const std::vector<ContentClips::Fill>* fills = nullptr) {
  constexpr size_t kMaxBoxes = 4096;
  out->clear();
  for (const ContentClips::Fill& f : fills ? *fills : clips.fills) {
    if (f.number <= lowest || gone.count(f.number)) continue;
    const XQRect& b = f.box;
    if (!(b.left < extent.right && b.right > extent.left && b.bottom < extent.top && b.top > extent.bottom)) continue;
    if (out->size() >= kMaxBoxes) return false;
    out->push_back(&f);
  }
  // The file's text elements are walked once for each box: a page of very
  // many of both keeps its order.
  if (double(out->size()) * double(clips.texts.size()) > 4e7) return false;
  // Each placed character is tested against each box: bounded the same way.
  if (double(out->size()) * double(placed) > 4e7) return false;
  // A fill that is no rectangle is tested by what it paints, each test
  // walking its outline up to 24 times: that work is bounded too.
  double outline = 0;
  for (const ContentClips::Fill* f : *out) {
    for (const std::vector<XQPoint>& part : f->parts) outline += double(part.size());
  }
  return outline * 24 * double(clips.texts.size() + placed) <= 4e8;
}

// The content's fills where they now stand, into `out`, when an edit
// moved any whole (a panel pushed down with the box below a grown one,
// each of its lines' backdrops with it): their boxes and parts go by as
// much as the fill's path went. False, `out` untouched, when none moved.
// `now`: the page's filled paths, each with its box as it stands.
bool FillsAsTheyStand(const ContentClips& clips, const std::unordered_map<int32_t, XQRect>& now,
                      std::vector<ContentClips::Fill>* out) {
  // Within what two reads of one box differ by; a move less than a point
  // is none the lift could tell.
  constexpr float kSame = 0.1f, kMoved = 0.5f;
  std::vector<std::pair<size_t, XQPoint>> moves;
  for (size_t i = 0; i < clips.fills.size(); ++i) {
    auto it = now.find(clips.fills[i].number);
    if (it == now.end()) continue;
    const XQRect &a = clips.fills[i].box, &b = it->second;
    if (std::fabs((a.right - a.left) - (b.right - b.left)) > kSame ||
        std::fabs((a.top - a.bottom) - (b.top - b.bottom)) > kSame) {
      continue;  // stretched or redrawn: kept as drawn
    }
    const XQPoint by{b.left - a.left, b.bottom - a.bottom};
    if (!(std::fabs(by.x) > kMoved || std::fabs(by.y) > kMoved) || !std::isfinite(by.x) || !std::isfinite(by.y)) {
      continue;
    }
    moves.emplace_back(i, by);
  }
  if (moves.empty()) return false;
  *out = clips.fills;
  for (const auto& [i, by] : moves) {
    ContentClips::Fill& f = (*out)[i];
    f.box = XQRect{f.box.top + by.y, f.box.left + by.x, f.box.bottom + by.y, f.box.right + by.x};
    for (std::vector<XQPoint>& part : f.parts) {
      for (XQPoint& p : part) p = XQPoint{p.x + by.x, p.y + by.y};
    }
  }
  return true;
}

// Where a character written at a place under the clips `mine` goes to be
// painted after the fill: after it, when the fill is under no clip `mine`
// lacks; else after the restore ending the outermost clip it lacks, where
// no clip `mine` lacks is in force. Past a fill that is no backdrop (text
// the file drew again over it), every clip of `mine` must be in force
// there still: the character leaves none of its own. -1 when there is no
// such place.
int32_t PlacePastFill(const ContentClips& clips, const ContentClips::Fill& fill, const std::vector<int32_t>* mine,
                      bool backdrop) {
  const std::vector<int32_t>& theirs = fill.clips;
  const auto has = [](const std::vector<int32_t>& v, size_t n, int32_t clip) {
    return std::find(v.begin(), v.begin() + std::ptrdiff_t(n), clip) != v.begin() + std::ptrdiff_t(n);
  };
  if (theirs.empty()) return fill.number;
  if (!mine) return -1;
  for (size_t k = 0; k < theirs.size(); ++k) {
    if (has(*mine, mine->size(), theirs[k])) continue;
    if (!backdrop) {
      for (int32_t clip : *mine) {
        if (!has(theirs, k, clip)) return -1;
      }
    }
    auto end = clips.ends.find(theirs[k]);
    return end != clips.ends.end() && end->second > fill.number ? end->second : -1;
  }
  return fill.number;
}

// The places of a rewritten galley's characters, moved above the opaque
// boxes the file drew its lines on (a white box before each line, as some
// converters write). Each character goes where it was read, after its
// old text object: a character the reflow carried onto the next line
// would be painted over by that line's box. Such a character goes after
// the last box that now paints over the band of its ink (text set larger
// than the lines the boxes were drawn for is cut by each, not hidden
// whole), and the galley's later characters go no earlier, so that its
// text keeps its order. A box counts when text of the galley was drawn
// over it and none of the galley's text under it (a box over text hides
// that text on purpose; another box's text it hides stays under it); a
// character goes past no other box that hides it. A box drawn under a
// clip the character's place lacks is passed at the restore that ends
// that clip. Should the order or a clip ask for more, the galley stays as
// it was placed.
void LiftAboveFills(XQPage* page, XQGalley* g, EngineInjector& injector, std::vector<int32_t>& places,
                    GalleyFactsView facts, const KeptLines* kept) {
  if (injector.page_fills.empty() || places.empty()) return;
  auto is_kept = [&](const XQTextLine* l) { return kept && !kept->empty() && kept->count(l) != 0; };
  // The placed characters (those of the lines written again that are no
  // controls) in the order of `places`, each with its box where it now
  // stands.
  auto each_placed = [&](auto&& visit) {
    int walked = 0;
    size_t first = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
      const size_t line_first = first;
      first += size_t(std::max(l->count, 0));
      if (is_kept(l)) continue;
      for (int i = 0; i < l->count; ++i) {
        if (facts[line_first + size_t(i)].Control()) continue;
        const XQTextVisual* c = l->chars[i];
        const XQRect& b = c->header.bbox;
        visit(c, XQRect{std::max(b.top, b.bottom), std::min(b.left, b.right), std::min(b.top, b.bottom),
                        std::max(b.left, b.right)});
      }
    }
  };
  int32_t lowest = -1;
  for (int32_t at : places) lowest = lowest < 0 ? at : std::min(lowest, at);
  // Most galleys lie over no fill drawn after them. With none drawn after
  // the galley's first place at all (a page's backgrounds come first), the
  // characters are not walked for their extent.
  if (std::none_of(injector.page_fills.begin(), injector.page_fills.end(),
                   [&](const auto& fill) { return fill.first > lowest; })) {
    return;
  }
  // Otherwise their extent tells before anything is gathered of each
  // character.
  XQRect extent{};
  size_t placed = 0;
  // Union's steps, made in the walk: once for each character.
  each_placed([&](const XQTextVisual*, const XQRect& box) {
    ++placed;
    if (EmptyRect(box)) return;
    if (EmptyRect(extent)) {
      extent = box;
      return;
    }
    extent = XQRect{std::max(extent.top, box.top), std::min(extent.left, box.left), std::min(extent.bottom, box.bottom),
                    std::max(extent.right, box.right)};
  });
  if (placed != places.size()) return;
  // Without a filled path after the galley's first place over its text,
  // the content is not read.
  bool any = false;
  for (const auto& [number, box] : injector.page_fills) {
    if (number > lowest && box.left < extent.right && box.right > extent.left && box.bottom < extent.top &&
        box.top > extent.bottom) {
      any = true;
      break;
    }
  }
  if (!any) return;
  // Each placed character's box, the text element it was read from, and
  // whether it is a space, which nothing hides.
  std::vector<XQRect> boxes;
  boxes.reserve(places.size());
  std::vector<int32_t> texts_of;
  texts_of.reserve(places.size());
  std::vector<bool> spaces;
  spaces.reserve(places.size());
  std::vector<const XQTextVisual*> chars;
  chars.reserve(places.size());
  std::unordered_set<int32_t> galley_text;
  int32_t last_text = -1;
  each_placed([&](const XQTextVisual* c, const XQRect& box) {
    boxes.push_back(box);
    chars.push_back(c);
    texts_of.push_back(c->header.contentIndex);
    spaces.push_back(xqTLCharCode(c) == 0x20);
    if (c->header.contentIndex >= 0 && c->header.contentIndex != last_text) {
      last_text = c->header.contentIndex;
      galley_text.insert(last_text);
    }
  });
  const ContentClips& clips = ContentClipsOf(injector, page);
  const std::unordered_set<int32_t> gone = DeletedElementSet(page);
  // The boxes after the galley's first place that lie over its text now,
  // and which of them the galley's text may go above.
  // `fill` where it now stands, as the characters are; `read` where the
  // content drew it, as the file's text elements are.
  struct Box {
    const ContentClips::Fill* fill;
    const ContentClips::Fill* read;
    bool liftable;
    bool backdrop;  // the file draws again over it text it hides
  };
  std::vector<Box> over;
  // A galley pushed down with the panel it is drawn on finds the panel's
  // fills where they went too, not over other lines where they were.
  std::vector<ContentClips::Fill> standing;
  {
    if (injector.page_fill_boxes.empty()) {
      for (const auto& [number, box] : injector.page_fills) injector.page_fill_boxes.emplace(number, box);
    }
    // The page's paths, read for its own level only.
    const bool moved_fills = injector.page && FillsAsTheyStand(clips, injector.page_fill_boxes, &standing);
    std::vector<const ContentClips::Fill*> fills;
    if (!FillsOverWithinBounds(clips, gone, extent, lowest, places.size(), &fills, moved_fills ? &standing : nullptr))
      return;
    for (const ContentClips::Fill* f : fills) {
      over.push_back({f, moved_fills ? &clips.fills[size_t(f - standing.data())] : f, false, false});
    }
  }
  if (over.empty()) return;
  const TextTwins twins = TwinsOf(clips.texts);
  for (Box& box : over) {
    bool under = false, covers = false, backdrop = false;
    const int32_t n = box.fill->number;
    for (const auto& [number, text_box] : clips.texts) {
      if (!FillHides(box.read->box, text_box)) continue;
      // Text deleted from the page needs no hiding; nor do spaces, nor
      // text in the holes of a fill.
      if (number < n) {
        // Another box's text the box hides stays under it, whatever of
        // this galley goes above: only this galley's own keeps it here.
        if (!galley_text.count(number)) continue;
        if (gone.count(number) || clips.blank.count(number) || !FillHides(*box.read, text_box)) continue;
        // Text the file draws again over the box shows through its copy:
        // the box does not hide it.
        if (twins.Latest(number) > n) continue;
        covers = true;
        break;
      }
      if (galley_text.count(number)) {
        under = true;
      } else if (const int32_t twin = twins.Earliest(number); twin >= 0 && twin < n &&
                 (galley_text.count(twin) || gone.count(twin))) {
        // A copy of the galley's text drawn over the box: the galley's
        // text as the page shows it.
        under = backdrop = true;
      }
    }
    box.liftable = under && !covers;
    box.backdrop = backdrop;
  }
  auto clips_at = [&](int32_t at) -> const std::vector<int32_t>* {
    auto it = clips.at.find(at);
    return it == clips.at.end() ? nullptr : &it->second;
  };
  // Where a character passing the box from the place `at` goes, or -1.
  auto target_of = [&](const Box& box, int32_t at) -> int32_t {
    return PlacePastFill(clips, *box.fill, clips_at(at), box.backdrop);
  };
  // A character whose text the file drew again over the box, that copy
  // still on the page, is shown by it there: it stays where it was.
  auto shown_by_copy = [&](size_t k, const Box& box) {
    const int32_t copy = texts_of[k] >= 0 ? twins.Latest(texts_of[k]) : -1;
    return copy > box.fill->number && !gone.count(copy);
  };
  std::vector<int32_t> moved(places);
  bool lifted = false;
  int32_t floor = -1;  // no character after a lifted one goes before it
  // The box each place a character moves to was found for.
  std::unordered_map<int32_t, const Box*> by_target;
  for (size_t k = 0; k < places.size(); ++k) {
    int32_t at = places[k];
    // A box that hides the character and may not be passed pins it below.
    int32_t pinned = std::numeric_limits<int32_t>::max();
    for (const Box& box : over) {
      const int32_t n = box.fill->number;
      if (n <= places[k]) continue;
      if (!(box.liftable ? FillTouches(*box.fill, boxes[k], chars[k]) : FillHides(*box.fill, boxes[k]))) continue;
      if (spaces[k] || shown_by_copy(k, box)) continue;
      if (!box.liftable) {
        pinned = n;
        break;
      }
      const int32_t target = target_of(box, places[k]);
      at = std::max(at, target >= 0 ? target : n);
      by_target.emplace(at, &box);
    }
    if (at > places[k]) {
      lifted = true;
      floor = std::max(floor, at);
    }
    moved[k] = lifted ? std::max(at, floor) : at;
    if (moved[k] >= pinned) return;
  }
  if (!lifted) return;
  // Each character moved lands after a box whose clips its place has, or
  // past the clips of a backdrop.
  for (size_t k = 0; k < places.size(); ++k) {
    if (moved[k] == places[k]) continue;
    auto it = by_target.find(moved[k]);
    if (it == by_target.end() || target_of(*it->second, places[k]) != moved[k]) return;
  }
  places.swap(moved);
}

// A run a galley's text is written in: its place, its operations, and
// whether it holds text that clips.
struct RunStart {
  int32_t at;
  std::vector<GalleyOp>* ops;
  bool clips;
};

// The galley's decoration lines, each with the run it is drawn at the end
// of (null: the galley's last, `last`). A decorated line's lines go with
// the last run of the place its last decorated glyph went to, under the
// clip its text is drawn under, which the galley's last run (in a clip of
// another place, a cell beside it) need not be. A run holding text that
// clips is not used, that clip would hide the rule; nor is a kept line's.
// A line held past the box's foot (`held`, by line) draws no rule outside
// `shown`, the clip its glyphs are drawn under: its words are not shown,
// and their underline would run through the text below the box.
// Out of the writer's walk, which only galleys with decorations call it
// from.
[[gnu::noinline]] void DecorationRuns(XQGalley* g, GalleyFactsView facts, const std::vector<int32_t>& places,
                                      const KeptLines* kept, const std::vector<RunStart>& runs,
                                      const std::vector<GalleyOp>* last, std::vector<XQDecorationPath>& paths,
                                      std::vector<std::vector<GalleyOp>*>& drawn_in, const std::vector<bool>& held,
                                      const XQRect& shown) {
  std::unordered_map<int32_t, const RunStart*> last_at;  // the last run of each place
  for (const RunStart& r : runs) last_at[r.at] = &r;
  size_t place = 0;  // as the writer's walk counts them
  size_t line_first = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    const size_t facts_from = line_first;
    line_first += size_t(std::max(l->count, 0));
    if (kept && !kept->empty() && kept->count(l)) {
      xqTLDecorationPathsForLine(l, paths);
      drawn_in.resize(paths.size(), nullptr);
      continue;
    }
    // The place of the line's last written glyph with a decoration on.
    int32_t at = -1;
    for (int i = 0; i < l->count; ++i) {
      const CharFacts& f = facts[facts_from + size_t(i)];
      if (f.Control()) continue;
      const size_t mine = place++;
      if (!f.Hidden() && !f.Plain() && l->chars[i]->decoration && mine < places.size() &&
          DecorationState::Of(l->chars[i]).Any()) {
        at = places[mine];
      }
    }
    const size_t drawn_before = paths.size();
    xqTLDecorationPathsForLine(l, paths);
    if (size_t(walked) < held.size() && held[size_t(walked)]) {
      paths.erase(std::remove_if(paths.begin() + std::ptrdiff_t(drawn_before), paths.end(),
                                 [&](const XQDecorationPath& p) {
                                   return !(p.rect.left < shown.right && shown.left < p.rect.right &&
                                            p.rect.bottom < shown.top && shown.bottom < p.rect.top);
                                 }),
                  paths.end());
    }
    std::vector<GalleyOp>* own = nullptr;
    if (auto it = at < 0 ? last_at.end() : last_at.find(at); it != last_at.end()) {
      if (it->second->ops != last && !it->second->clips) own = it->second->ops;
    }
    drawn_in.resize(paths.size(), own);
  }
}

// The first printing character of a line, or null.
const XQTextVisual* FirstPrinting(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    if (!IsControlChar(l->chars[i])) return l->chars[i];
  }
  return nullptr;
}

void AddGalleyOps(XQPage* page, XQGalley* g, EngineInjector& injector, int& sequence, const XQVisual* level,
                  int32_t level_end) {
  const OwnGalleyFacts facts(g);
  AddGalleyOps(page, g, injector, sequence, level, level_end, nullptr, nullptr, facts.View());
}

// Where marks that go before the element `first` of a line kept as the
// file has it are put: before the save its text object opens in, where
// nothing but that object's begin and line moves lies between them, so
// that the save stays whole and goes out as the file's bytes; else right
// before the element. The place after which they are given.
int32_t KeptMarksPlace(const ContentShape* shape, int32_t first) {
  if (!shape || first <= 0 || size_t(first) > shape->kinds.size()) return first - 1;
  int32_t k = first - 1;
  bool began = false;
  while (k >= 0) {
    const uint8_t kind = shape->kinds[size_t(k)] & ContentShape::kKind;
    if (kind == ContentShape::kNewLine && !began) {
      --k;
    } else if (kind == ContentShape::kTextBegin && !began) {
      began = true;
      --k;
    } else {
      break;
    }
  }
  if (!began || k < 0 || (shape->kinds[size_t(k)] & ContentShape::kKind) != ContentShape::kSave) return first - 1;
  return k - 1;
}

void AddGalleyOps(XQPage* page, XQGalley* g, EngineInjector& injector, int& sequence, const XQVisual* level,
                  int32_t level_end, const KeptLines* kept, const KeptAfter* kept_after, GalleyFactsView facts) {
  constexpr size_t kRunOps = 8;
  const int32_t end_of_content = level ? level_end : xqPageGetLastElement(page);
  auto is_kept = [&](const XQTextLine* l) { return kept && !kept->empty() && kept->count(l) != 0; };
  // The element of the first kept line's first character: the galley's mark
  // goes before it when no rewritten character stands earlier.
  int32_t first_kept = -1;
  // Places in objects where the galley's text written there would draw
  // under staying text it overlaps: that text is written after the object
  // instead, as when nothing stays.
  std::unordered_set<int32_t> over_kept;
  if (!level && kept_after && !kept_after->Empty()) {
    int walked = 0;
    int32_t asked_object = -1, asked_index = -1, place = -1;  // the last element looked up
    int32_t boxes_of = -1;  // the object whose boxes `object` holds
    KeptAfter::Object object;
    size_t first = 0;  // the facts of the line's first character
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
      const size_t line_first = first;
      first += size_t(std::max(l->count, 0));
      if (is_kept(l)) continue;
      for (int i = 0; i < l->count; ++i) {
        const CharFacts& c = facts[line_first + size_t(i)];
        if (c.Control() || c.endId < 0 || c.contentIndex < 0) continue;
        if (c.endId != asked_object || c.contentIndex != asked_index) {
          asked_object = c.endId;
          asked_index = c.contentIndex;
          place = kept_after->PlaceOf(asked_object, asked_index);
        }
        if (place < 0 || over_kept.count(place)) continue;
        if (c.endId != boxes_of) {
          boxes_of = c.endId;
          object = kept_after->ObjectOf(boxes_of);
        }
        if (kept_after->Covers(object, l->chars[i]->header.bbox)) over_kept.insert(place);
      }
    }
  }
  // The place of each character that is no control, in the order of the
  // walk below, which goes through the same lines the same way.
  std::vector<int32_t> places;
  int32_t first_place = -1;
  {
    size_t chars = 0;
    int counted = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && counted < 100000; l = l->next, ++counted) {
      chars += size_t(std::max(l->count, 0));
    }
    places.reserve(chars);
    // A galley's characters share their group: the form above it is
    // looked up when the group changes.
    const XQVisual* asked_group = nullptr;
    const XQVisual* group_outer = nullptr;
    int32_t last = -1;
    int32_t asked_object = -1, asked_index = -1, asked_place = -1;  // the last element looked up in kept_after
    size_t waiting = 0;  // characters of no place yet at the end: the next one's
    int walked = 0;
    size_t first = 0;  // the facts of the line's first character
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
      const size_t line_first = first;
      first += size_t(std::max(l->count, 0));
      if (is_kept(l)) {
        const int32_t at = FirstPrinting(l)->header.contentIndex;
        first_kept = first_kept < 0 ? at : std::min(first_kept, at);
        continue;
      }
      for (int i = 0; i < l->count; ++i) {
        const CharFacts& c = facts[line_first + size_t(i)];
        if (c.Control()) continue;
        // Text of a form below the level is written after that form's Do.
        if (!asked_group || c.group != asked_group) {
          asked_group = c.group;
          group_outer = FormAtLevelOver(c.group, level);
        }
        const XQVisual* outer = group_outer;
        int32_t at = outer ? outer->contentIndex : c.endId >= 0 ? c.endId : c.contentIndex;
        // Text of its object that stays after it keeps its order: the
        // character is written where it stood, the object ended before it
        // and begun again after it (LevelWriter).
        if (!outer && c.endId >= 0 && c.contentIndex >= 0 && kept_after && !kept_after->Empty()) {
          if (c.endId != asked_object || c.contentIndex != asked_index) {
            asked_object = c.endId;
            asked_index = c.contentIndex;
            asked_place = kept_after->PlaceOf(asked_object, asked_index);
          }
          if (asked_place >= 0 && (over_kept.empty() || !over_kept.count(asked_place))) at = asked_place;
        }
        if (at < 0) at = last;
        if (at < 0) {
          places.push_back(-1);
          ++waiting;
          continue;
        }
        std::fill(places.end() - std::ptrdiff_t(waiting), places.end(), at);
        waiting = 0;
        places.push_back(at);
        last = at;
        first_place = first_place < 0 ? at : std::min(first_place, at);
      }
    }
    std::fill(places.end() - std::ptrdiff_t(waiting), places.end(), end_of_content);
  }
  // Taking a galley's text out of its old clips is what "DeleteTextClips"
  // asks for; with the switch off the file's clips stay in force at it.
  if (!level && xqGetDeleteTextClips()) LiftFromPartClips(page, g, injector, places, facts);
  if (!level) LiftAboveFills(page, g, injector, places, facts, kept);
  size_t place_index = 0;
  const bool mark_before_kept = first_kept >= 0 && (first_place < 0 || first_kept - 1 < first_place);
  if (first_place < 0) first_place = end_of_content;
  std::vector<GalleyOp> pending;
  // The galley's mark goes before the first of its characters the content
  // holds, so that the next reading gives its number to all of them.
  {
    SDF::Obj* mark = InlineCopy(injector, xqTLGalleyGetDict(g));
    mark->PutName("Type", "Galley");
    mark->PutName("TagType", "QestraObject");
    injector.galley_ops.push_back(std::make_unique<std::vector<GalleyOp>>());
    injector.galley_ops.back()->push_back({GalleyOp::kPoint, "QestraObject", mark, nullptr});
    Injection entry;
    entry.after = mark_before_kept ? (level ? first_kept - 1 : KeptMarksPlace(injector.shape, first_kept)) : first_place;
    entry.bare = mark_before_kept;
    entry.sequence = sequence++;
    entry.ops = injector.galley_ops.back().get();
    injector.entries.push_back(entry);
  }
  // Lines that run past the frame's foot (overset, as the line counts tell
  // them) are held, whatever the box: written, so that no text is lost, but
  // under a clip that ends above the first of them, so that none is drawn
  // over what lies below the box or off the page. A ruled cell clips at its
  // rule whatever reaches past it.
  // A box turned by its text or page, or mirrored, has its foot in its own
  // axes: the edge its next line would go past.
  const XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  // A cell's line reaching past its rule at all goes under the clip, its
  // reach taken down the box's own lines (across the page on a page its
  // /Rotate shows turned).
  auto held_line = [&](const XQTextLine* l) {
    if (!g->holdsAtFoot) return xqTBLineOversetIn(l, axes, foot);
    const XQRect& b = l->bbox;
    float lowest = axes.Up({b.left, b.bottom});
    for (const XQDisplayPoint p : {XQDisplayPoint{b.right, b.bottom}, XQDisplayPoint{b.left, b.top},
                                   XQDisplayPoint{b.right, b.top}}) {
      lowest = std::min(lowest, axes.Up(p));
    }
    if (lowest >= foot - 0.01f) return false;
    return xqTLHasInk(l);
  };
  GalleyOp hold_clip{GalleyOp::kClip};
  {
    XQDisplayRect shown = frame;
    int walked = 0;
    // A ruled cell shows its text down to the rule: a line only part in
    // it is cut there. A line the overset count holds past the rule (and
    // the warning names as not shown) shows nothing of itself: the clip
    // ends above it, as in any other box, but never below the rule. One
    // whose letters' ink stands whole above the rule (only its box's
    // descent reaches past) is drawn whole, as it was.
    const XQTextLine* last_shown = nullptr;
    auto inked_in_cell = [&](const XQTextLine* l) { return xqTBLineInkInCell(g, l, axes); };
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
         l = l->next, ++walked) {
      if (g->holdsAtFoot ? !xqTBLineOversetIn(l, axes, foot) || inked_in_cell(l) : !held_line(l)) {
        if (xqTLHasInk(l)) last_shown = l;
        continue;
      }
      shown = xqTBShownPart(frame, axes, l);
      // Upright, the clip ends between lines, not at the frame's foot: a
      // held line reaching over the foot would show the tops of its
      // letters, a shown one reaching under it lose its descenders. It ends
      // halfway between the glyphs of the two: a glyph's box reaches only
      // to the capitals' height, and a line's box may still be the one it
      // had before its text was set larger. With no line shown, a little
      // over the held line's capitals (for its ascenders).
      // A font whose descriptor reaches implausibly far (1.7 em, say, from
      // its descent to its ascent) gives every glyph a box that deep:
      // halfway between two lines of it is where neither's ink ends. Its
      // glyphs' outlines tell where they do (xqTBLineInk); lines whose ink
      // interleaves are parted at the held line's top, so that none of it
      // shows (and the overset warning says the shown line is cut).
      if (axes.Upright()) {
        bool all_read = true;  // every glyph of the line read from its outline
        auto ink = [&](const XQTextLine* x, bool top) { return xqTBLineInk(x, top, &all_read); };
        const float top = ink(l, true);
        float edge = top + 0.2f * std::max(0.0f, top - l->baseline);
        if (last_shown) {
          const float bottom = ink(last_shown, false);
          edge = all_read && bottom <= top ? top : (top + bottom) / 2;
          // A glyph's box reaches to the font's height, a parenthesis's
          // ink can rise past it: an edge outside the gap between the two
          // lines' ink moves to its middle. Ink that interleaves keeps the
          // edge as it is.
          bool outlined = true;
          const float held_ink = xqTBLineOutlineInk(l, true, &outlined);
          const float shown_ink = outlined ? xqTBLineOutlineInk(last_shown, false, &outlined) : 0;
          if (outlined && held_ink < shown_ink && !(edge > held_ink && edge < shown_ink)) {
            edge = (held_ink + shown_ink) / 2;
          }
          // Read from its glyphs' boxes alone, the held line's top is its
          // font's capital height: the tops of its figures and ascenders
          // rise past it, and an edge halfway to the shown line's descent
          // let a sliver of them show. The edge keeps over it what it keeps
          // with no line shown, up to the shown line's baseline at most: a
          // line the warning says is not shown shows no ink.
          if (!outlined && !all_read) {
            const float shown_base = last_shown->baseline;
            const float over = top + 0.2f * std::max(0.0f, top - l->baseline);
            if (shown_base > top) edge = std::max(edge, std::min(over, shown_base));
          }
        }
        shown.bottom = std::min(shown.top, g->holdsAtFoot ? std::max(frame.bottom, edge) : edge);
      } else if ((axes.ux == 0) != (axes.uy == 0)) {
        // Turned or mirrored as shown, the clip ends between the lines in
        // the box's own axes, as upright (a ruled cell's no further than
        // its rule): at the held line's box, its ascenders and accents
        // rising past it showed as a sliver over the last line shown.
        const auto reach = [&](const XQTextLine* x, bool top) {
          float v = 0;
          for (int k = 0; k < 4; ++k) {
            const float u = axes.Up(xqPageToDisplay(page, x->quad[k]));
            v = k == 0 ? u : top ? std::max(v, u) : std::min(v, u);
          }
          return v;
        };
        const float top = reach(l, true);
        const float base = axes.Up(xqPageToDisplay(page, l->origin));
        float edge = top + 0.2f * std::max(0.0f, top - base);
        if (last_shown) {
          const float bottom = reach(last_shown, false);
          edge = bottom <= top ? top : (top + bottom) / 2;
          // Up to the shown line's baseline at most: its glyphs stay whole.
          edge = std::min(edge, axes.Up(xqPageToDisplay(page, last_shown->origin)));
        }
        if (std::isfinite(edge)) {
          // Within the frame, as the held line's part is taken.
          if (axes.uy > 0) {
            shown.bottom = std::min(shown.top, std::max(frame.bottom, edge));
          } else if (axes.uy < 0) {
            shown.top = std::max(shown.bottom, std::min(frame.top, -edge));
          } else if (axes.ux > 0) {
            shown.left = std::min(shown.right, std::max(frame.left, edge));
          } else {
            shown.right = std::max(shown.left, std::min(frame.right, -edge));
          }
        }
      }
      break;
    }
    // The clip holds lines at the foot, not at the sides: a line it draws
    // that shows (a word grown past a frame made to its old width, kept
    // whole on its line) is drawn across, as the lines not held are. A
    // ruled cell's text stops at its rules.
    if (axes.Upright()) {
      const bool ruled = g->cellRight > g->cellLeft;
      walked = 0;
      for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
           l = l->next, ++walked) {
        if (!held_line(l) || l->count == 0) continue;
        const XQRect b = xqRectNormalised(l->bbox);
        if (b.top <= shown.bottom) break;  // held below the clip, and the lines after it
        shown.left = std::min(shown.left, ruled ? std::max(b.left, g->cellLeft - 2) : b.left);
        shown.right = std::max(shown.right, ruled ? std::min(b.right, g->cellRight + 2) : b.right);
      }
    }
    injector.rects.push_back(std::make_unique<XQDecorationPath>());
    injector.rects.back()->rect = xqPageRectFromDisplay(page, shown);
    hold_clip.rect = injector.rects.back().get();
  }
  bool holding = false;  // the open run draws held lines, under the clip
  std::vector<RunStart> run_starts;  // in the order begun, for the decorations (DecorationRuns)
  std::vector<GalleyOp>* run = nullptr;
  int32_t run_at = -1;
  bool open = false;
  // Text that clips (modes 4 to 7) is written with no "q" ... "Q" around
  // it: its clip holds for what the file paints after it, up to the "Q"
  // of its own. Written where the file drew it, it sets the state it found.
  bool clipping = false;
  bool saved = false;
  // How the open run sets its text to be painted, and the last
  // character's (null: as the state in force has it, as for most).
  const TextLook* run_see = nullptr;
  const TextLook* last_see = nullptr;
  // The looks of text elements painted through a mask, the mask moved
  // with the box: made once an element.
  std::unordered_map<int32_t, const TextLook*> moved_looks;
  // Where the box moved since its text was written: a soft mask its text
  // was painted through goes with it. Written into a form's copy, the move
  // is taken into the form's space, where the mask was set.
  Common::Matrix2D box_moved;
  {
    const float* m = g->group.matrix;
    const float* p = g->group.placed;
    const Common::Matrix2D now(m[0], m[1], m[2], m[3], m[4], m[5]), was(p[0], p[1], p[2], p[3], p[4], p[5]);
    if (now != was && std::fabs(was.Determinant()) > 1e-12) box_moved = now * was.Inverse();
    // The mask lies where the form was drawn when its text was written,
    // which a form moved whole took along.
    const Common::Matrix2D& to_page = injector.level_to_page;
    if (level && IsForm(level) && !box_moved.IsIdentity()) {
      const Common::Matrix2D from = FormToPage(reinterpret_cast<const XQGroupVisual*>(level), true);
      box_moved = std::fabs(to_page.Determinant()) > 1e-12 ? to_page.Inverse() * box_moved * from
                                                            : Common::Matrix2D();
    }
  }
  // Whether a character's own element lies in the level written (not in a
  // form drawn below it): only then does the level's content tell how it
  // was painted. Asked again only when the group changes.
  const XQVisual* look_group = nullptr;
  bool look_of_level = true;
  // The decoration the run's last marker gave; a run ends every decoration
  // it started, so that no other text of the content takes one.
  DecorationState run_state;
  const std::string uids[2] = {DecorationUid(g, 0), DecorationUid(g, 1)};
  auto close = [&]() {
    if (open) {
      run->push_back({GalleyOp::kEndText});
      if (saved) run->push_back({GalleyOp::kRestore});
      open = false;
    }
    if (run && run_state.Any()) {
      run->push_back({GalleyOp::kPoint, "YzvTDD", nullptr, nullptr});
      run_state = DecorationState();
    }
  };
  auto decoration_marker = [&](const DecorationState& state) {
    SDF::Obj* props = InlineCopy(injector, nullptr);
    static constexpr const char* kKeys[] = {"TDUnder", "TDStrike"};
    for (int kind = 0; kind < 2; ++kind) {
      if (!state.on[kind]) continue;
      SDF::Obj* part = props->PutDict(kKeys[kind]);
      part->PutString("uid", uids[kind].c_str());
      if (state.own_offset[kind]) part->PutNumber("o", state.offset[kind]);
      if (state.own_thickness[kind]) part->PutNumber("w", state.thickness[kind]);
    }
    run->push_back({GalleyOp::kPoint, "YzvTDD", props, nullptr});
  };
  // The text attributes the runs made current ("TextAttribs"), or null.
  // Each run ends them, so that no other text of the content takes them;
  // where the content held such marks, each run first ends what a mark
  // left at this galley's old place.
  SDF::Obj* attrs = nullptr;
  const std::string* bold_uid = nullptr;  // of the galley's bold copies
  SDF::Obj* bold_silence = nullptr;       // the copies' span: no text of their own
  // The copies of glyphs within a span of their own text, with their empty
  // span opened: written once that span ends, never inside it.
  std::vector<GalleyOp> bold_held;
  auto write_held_bold = [&]() {
    if (bold_held.empty()) return;
    run->insert(run->end(), bold_held.begin(), bold_held.end());
    run->push_back({GalleyOp::kSpanEnd});
    bold_held.clear();
  };
  const bool stale_attrs = xqPageHasTextAttribMarks(page);
  auto end_attrs = [&]() {
    if (run && attrs) {
      close();
      run->push_back({GalleyOp::kPoint, "TextAttribsEnd", nullptr, nullptr});
    }
    attrs = nullptr;
  };
  auto start = [&](int32_t at) {
    close();
    injector.galley_ops.push_back(std::make_unique<std::vector<GalleyOp>>());
    run = injector.galley_ops.back().get();
    // A run's save, text object, characters and closing come to a few
    // operations: room for them at once, not four growths of the list.
    run->reserve(kRunOps);
    run_at = at;
    run_starts.push_back({at, run, false});
    Injection entry;
    entry.after = at;
    entry.sequence = sequence++;
    entry.ops = run;
    entry.run_of = g;
    entry.run = run;
    injector.entries.push_back(entry);
    if (stale_attrs) run->push_back({GalleyOp::kPoint, "TextAttribsEnd", nullptr, nullptr});
  };
  // The glyphs of an ActualText span are written inside it again while
  // they stand as they were read: the same glyphs in order, together in
  // each line they lie in. A span a wrap put on several lines is written
  // as one span per line, each with its share of the text, where the text
  // follows the glyphs one for one and a line ends at a space or at the
  // justifier's hyphen (which reads as itself, outside); where it does not,
  // the span stays whole when its lines share one text object, and goes
  // otherwise. A span whose glyphs an edit replaced or moved apart goes:
  // the new text reads as itself.
  struct ActualPiece {
    const XQTextLine* first_line;
    int first;
    const XQTextLine* last_line;
    int last;
    int32_t text_from, text_length;
  };
  std::vector<ActualPiece> actual_pieces;
  std::vector<int32_t> actual_units;  // of each glyph, as the text follows them
  std::vector<uint8_t> actual_hyphens;
  const XQActualText* actual_open = nullptr;
  size_t actual_piece = 0;   // the piece written next, or being written
  bool actual_in = false;    // its span is open
  // Control characters (a paragraph's end) are made from a glyph beside
  // them and stand for nothing of a span; a hidden glyph is not written,
  // and a span over it goes.
  auto carries = [](const XQTextVisual* c, const XQActualText* a) {
    return c->actualText == a && !IsControlChar(c) && !c->header.hidden;
  };
  auto breaks_object = [](const XQTextVisual* c) {
    const uint32_t code = xqTLCharCode(c);
    return code == kXQCharTab || code == kXQCharParaEnd || code == kXQCharLineBreak;
  };
  // Whether the glyph written after `p` in the same span goes with it: the
  // same place in the content, attributes, clipping and decoration.
  auto goes_with = [&](const XQTextVisual* c, size_t c_place, const XQTextVisual* p, size_t p_place,
                       SDF::Obj* attrs0) {
    if (places[c_place] != places[p_place]) return false;
    if (!SameAttrs(WrittenAttrs(c), attrs0) || ((c->render & 7) >= 4) != ((p->render & 7) >= 4)) return false;
    const DecorationState dc = c->decoration ? DecorationState::Of(c) : DecorationState();
    const DecorationState dp = p->decoration ? DecorationState::Of(p) : DecorationState();
    return dc == dp;
  };
  // How many units of a span's text a glyph stands for where the text
  // follows the glyphs: as many as its own mapping has, a ligature
  // character its letters.
  auto text_units = [](const XQTextVisual* c) -> int32_t {
    static constexpr int32_t kLetters[] = {2, 2, 2, 3, 3, 2, 2};
    const uint32_t shown = xqTextUnicodeAt(c, 0);
    if (shown >= 0xFB00 && shown <= 0xFB06) return kLetters[shown - 0xFB00];
    XQString* own = xqTextUnicode(c);
    const int32_t n = own ? own->length : 0;
    xqStringFree(own);
    return std::max(n, 1);
  };
  // A letter a hyphenated word may be cut after or before: scripts whose
  // glyphs stand in the order of their letters.
  auto cut_letter = [](char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
           (u >= 0xC0 && u < 0x250 && u != 0xD7 && u != 0xF7);
  };
  auto actual_plan = [&](XQTextLine* l, int i) {
    actual_pieces.clear();
    actual_units.clear();
    const XQTextVisual* start = l->chars[i];
    const XQActualText* a = start->actualText;
    if (i > 0 && carries(l->chars[i - 1], a)) return false;  // the span began before the line's piece
    if (a->glyphs <= 0 || a->length <= 0) return false;
    // Nor may the line before hold any of its glyphs; asked first, so that
    // each glyph of a span that goes asks little.
    for (int m = 0; l->prev && l->prev != l && l->prev->galley == l->galley && m < l->prev->count; ++m) {
      if (carries(l->prev->chars[m], a)) return false;
    }
    // Its glyphs from here: each line's piece of them in a row, a piece
    // that stops short of the whole ending its line (the justifier's
    // hyphen and controls after it), the next line's beginning it.
    SDF::Obj* attrs0 = WrittenAttrs(start);
    bool one_object = true;  // every piece in one text object, written alike
    std::vector<uint8_t>& hyphen_after = actual_hyphens;  // of each piece but the last
    hyphen_after.clear();
    XQTextLine* line = l;
    int k = i;
    size_t place = place_index;
    int32_t taken = 0;
    const XQTextVisual* prev = nullptr;
    size_t prev_place = 0;
    for (int lines = 0;; ++lines) {
      ActualPiece piece{line, k, line, k - 1, 0, 0};
      for (; k < line->count && taken < a->glyphs; ++k, ++taken, ++place) {
        const XQTextVisual* c = line->chars[k];
        if (!carries(c, a) || (c->flags & kXQTextLineHyphen)) break;
        if (!c->string || c->string->length != 1 || c->string->chars[0].code != a->codes[taken]) return false;
        if (place >= places.size()) return false;
        if (prev && k > piece.first && !goes_with(c, place, prev, prev_place, WrittenAttrs(line->chars[piece.first]))) {
          return false;
        }
        if (prev && k == piece.first && !goes_with(c, place, prev, prev_place, attrs0)) one_object = false;
        prev = c;
        prev_place = place;
      }
      piece.last = k - 1;
      if (piece.last < piece.first) return false;
      actual_pieces.push_back(piece);
      if (taken == a->glyphs) break;
      bool hyphen = false;
      for (; k < line->count; ++k) {
        const XQTextVisual* c = line->chars[k];
        if (IsControlChar(c)) {
          if (breaks_object(c)) one_object = false;
          continue;
        }
        if (hyphen || !(c->flags & kXQTextLineHyphen)) return false;
        hyphen = true;
        one_object = false;
        ++place;
      }
      hyphen_after.push_back(hyphen ? 1 : 0);
      XQTextLine* next = line->next;
      if (!next || next == l || next->galley != l->galley || lines >= 64 || is_kept(next)) return false;
      if (held_line(next) != held_line(line) || xqTLEndsPara(line)) one_object = false;
      line = next;
      for (k = 0; k < line->count && IsControlChar(line->chars[k]); ++k) {
        if (breaks_object(line->chars[k])) one_object = false;
      }
    }
    for (int m = k; m < line->count; ++m) {
      if (carries(line->chars[m], a)) return false;
    }
    // Nor may the line after.
    for (int m = 0; line->next && line->next != l && line->next->galley == l->galley && m < line->next->count; ++m) {
      if (carries(line->next->chars[m], a)) return false;
    }
    ActualPiece& first = actual_pieces.front();
    if (actual_pieces.size() == 1) {
      first.text_length = a->length;
      return true;
    }
    // One span per line where the text follows the glyphs and each line's
    // share ends where a line may end.
    int32_t units = 0;
    for (const ActualPiece& piece : actual_pieces) {
      for (int m = piece.first; m <= piece.last; ++m) {
        actual_units.push_back(text_units(piece.first_line->chars[m]));
        units += actual_units.back();
      }
    }
    // Text running right to left may stand in another order than its glyphs.
    bool split = units == a->length;
    for (int32_t m = 0; split && m < a->length; ++m) {
      split = (a->text[m] < 0xD800 || a->text[m] > 0xDFFF) && !xqIsRightToLeftCode(a->text[m]);
    }
    int32_t at = 0;
    size_t glyph = 0;
    for (size_t p = 0; split && p < actual_pieces.size(); ++p) {
      ActualPiece& piece = actual_pieces[p];
      piece.text_from = at;
      const XQTextLine* pl = piece.first_line;
      for (int m = piece.first; m <= piece.last; ++m, ++glyph) {
        // A space shown stands for a space of the text.
        if (xqTextUnicodeAt(pl->chars[m], 0) == ' ' && (actual_units[glyph] != 1 || a->text[at] != u' ')) split = false;
        at += actual_units[glyph];
      }
      piece.text_length = at - piece.text_from;
      if (!split || p + 1 == actual_pieces.size()) continue;
      const char16_t before = a->text[at - 1], after = a->text[at];
      split = before == u' ' || before == u'-' || before == 0x2010 ||
              (hyphen_after[p] && cut_letter(before) && cut_letter(after));
    }
    if (split) return true;
    if (!one_object) return false;
    const ActualPiece whole{first.first_line, first.first, actual_pieces.back().last_line, actual_pieces.back().last,
                            0, a->length};
    actual_pieces.assign(1, whole);
    return true;
  };
  int walked = 0;
  size_t first = 0;  // the facts of the line's first character
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    const size_t line_first = first;
    first += size_t(std::max(l->count, 0));
    const bool held = held_line(l);
    if (open && held != holding) close();
    if (l == g->firstLine || xqTLEndsPara(l->prev)) {
      if (SDF::Obj* style = xqTLParaGetDict(l, nullptr)) {
        SDF::Obj* para = InlineCopy(injector, nullptr);
        para->PutName("Type", "Para");
        para->PutName("Name", AddParaResource(page, style, injector.para_names).c_str());
        pending.push_back({GalleyOp::kPoint, "QestraObject", para, nullptr});
      }
    }
    // The word the line before ends in goes on here (the reflow broke it
    // between letters): the next reading joins its pieces again.
    if (l != g->firstLine && l->prev && l->prev->endsInText == kXQEndsInWord && l->count > 0) {
      pending.push_back({GalleyOp::kPoint, "LineForceReflow", nullptr, nullptr});
    }
    const bool kept_line = is_kept(l);
    if (kept_line) {
      // The line stays in the file's content: what the runs made current
      // ends, and the marks that wait for its first character go just
      // before that character's element, where the next reading takes them
      // up as it would from a line written again.
      end_attrs();
      close();
      run = nullptr;
      run_at = -1;
      if (!pending.empty()) {
        injector.galley_ops.push_back(std::make_unique<std::vector<GalleyOp>>(std::move(pending)));
        pending.clear();
        Injection entry;
        const int32_t at = FirstPrinting(l)->header.contentIndex;
        entry.after = level ? at - 1 : KeptMarksPlace(injector.shape, at);
        entry.bare = true;
        entry.sequence = sequence++;
        entry.ops = injector.galley_ops.back().get();
        injector.entries.push_back(entry);
      }
    }
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      const CharFacts& f = facts[line_first + size_t(i)];
      if (kept_line && !f.Control()) continue;
      if (f.Control()) {
        const uint32_t code = f.code;
        const char* tag = code == kXQCharTab ? "Tab" : code == kXQCharParaEnd ? "ParaBreak"
                          : code == kXQCharLineBreak ? "LineBreak" : nullptr;
        if (tag) pending.push_back({GalleyOp::kPoint, tag, nullptr, nullptr});
        continue;
      }
      // A hidden glyph is not drawn: its place goes by with nothing written.
      if (f.Hidden()) {
        if (place_index < places.size()) ++place_index;
        continue;
      }
      // A plain character's record is not read again: it has no hyphen,
      // span, decoration, bold copies nor values of its own.
      const bool plain = f.Plain();
      // A hyphen the justifier added is read back as its own again.
      if (!plain && (c->flags & kXQTextLineHyphen)) {
        pending.push_back({GalleyOp::kPoint, "LineHyphen", nullptr, nullptr});
      }
      if (!plain && c->actualText && !actual_open && actual_plan(l, i)) {
        actual_open = c->actualText;
        actual_piece = 0;
      }
      const int32_t at = place_index < places.size() ? places[place_index++] : end_of_content;
      // See-through text written away from its own element (lifted out of
      // a clip's save, or above a fill) takes its opacity and blend mode
      // along: the state in force there is not the one that set them. Text
      // painted through a soft mask takes the mask wherever it is written,
      // moved as its box moved: the one in force at its own element lies
      // where the box was. A character the edit made has no element: it
      // goes as the one before it.
      const TextLook* see = nullptr;
      if (c->header.contentIndex < 0) {
        see = last_see;
      } else if (const bool masked = c->header.softMasked && (injector.page || injector.level_form);
                 masked || (injector.content_clips && !injector.content_clips->looks.empty())) {
        if (f.group != look_group) {
          look_group = f.group;
          look_of_level = !FormAtLevelOver(f.group, level);
        }
        const bool away = at != (c->endId >= 0 ? c->endId : c->header.contentIndex);
        const ContentClips* clips = !look_of_level ? nullptr
                                    : masked       ? &ContentClipsOf(injector, page)
                                                   : injector.content_clips.get();
        if (clips && (away || masked)) {
          auto it = clips->looks.find(c->header.contentIndex);
          if (it != clips->looks.end() && (away || it->second.mask)) see = &it->second;
        }
        if (see && see->mask && !box_moved.IsIdentity()) {
          const TextLook*& moved = moved_looks[c->header.contentIndex];
          if (!moved) {
            injector.looks.push_back(std::make_unique<TextLook>(*see));
            injector.looks.back()->at = box_moved * see->at;
            moved = injector.looks.back().get();
          }
          see = moved;
        }
      }
      last_see = see;
      const bool same_see = see == run_see || (see && run_see && *see == *run_see);
      // A plain character (most) in the open object of its place's run,
      // with no properties, marks, decoration nor span about it, only goes
      // on with the run's characters: what follows would add nothing else.
      if (plain && run && at == run_at && open && !f.props && !attrs && pending.empty() && !run_state.Any() &&
          f.Clips() == clipping && same_see && !actual_open && !actual_in) {
        AddCharOp(*run, l->chars + i);
        continue;
      }
      // Most characters have no decoration record: nothing to read.
      const bool decorated = !plain && c->decoration;
      const DecorationState decoration = decorated ? DecorationState::Of(c) : DecorationState();
      if (run && at != run_at) end_attrs();
      // Most characters have no properties, as the one before them.
      if (SDF::Obj* mine = f.props ? WrittenAttrsIn(f.props) : nullptr; mine != attrs && !SameAttrs(mine, attrs)) {
        if (mine) {
          SDF::Obj* marked = InlineCopy(injector, mine);
          marked->Erase("TextIsUnicode");
          marked->PutName("Type", "TextAttribs");
          marked->PutName("Name", "QestraObject");
          pending.push_back({GalleyOp::kPoint, "QestraObject", marked, nullptr});
          xqPageSetTextAttribMarks(page);
        } else {
          pending.push_back({GalleyOp::kPoint, "TextAttribsEnd", nullptr, nullptr});
        }
        attrs = mine;
      }
      // A state with nothing on is the default one, field for field.
      const bool same_decoration = decorated ? decoration == run_state : !run_state.Any();
      if (!run || at != run_at || !pending.empty() || !same_decoration) {
        if (!run || at != run_at) {
          start(at);
        } else {
          close();
        }
        run->insert(run->end(), pending.begin(), pending.end());
        pending.clear();
        if (decoration.Any()) {
          decoration_marker(decoration);
          run_state = decoration;
        }
      }
      const bool clips = f.Clips();
      if (open && (clips != clipping || !same_see)) close();
      if (!open) {
        clipping = clips;
        saved = !clips || held;
        if (saved) run->push_back({GalleyOp::kSave});
        if (clips) run_starts.back().clips = true;
        // Set only inside a save of its own: the opacity ends with the run.
        run_see = see;
        if (saved && see && !see->Plain()) {
          GalleyOp opacity{GalleyOp::kOpacity};
          opacity.shift = {see->fill, see->stroke};
          if (see->mask || see->blend != PDF::GState::e_bl_normal) opacity.look = see;
          run->push_back(opacity);
        }
        if (held) run->push_back(hold_clip);
        run->push_back({GalleyOp::kBeginText});
        open = true;
        holding = held;
      }
      // A character whose value is not its code's mapping (small capitals
      // drawn as capitals) says what it is in an ActualText span.
      bool spanned = false;
      for (int32_t k = 0; !plain && c->string && k < c->string->length && !spanned; ++k) {
        spanned = c->string->chars[k].attributes != 0;
      }
      if (actual_open && !actual_in && actual_piece < actual_pieces.size() &&
          actual_pieces[actual_piece].first_line == l && actual_pieces[actual_piece].first == i) {
        const ActualPiece& piece = actual_pieces[actual_piece];
        const char16_t* text = actual_open->text + piece.text_from;
        SDF::Obj* span = InlineCopy(injector, nullptr);
        bool ascii = true;
        for (int32_t k = 0; k < piece.text_length && ascii; ++k) ascii = text[k] < 0x80 && text[k] != 0;
        std::string bytes;
        if (ascii) {
          bytes.assign(text, text + piece.text_length);
        } else {
          bytes = "\xFE\xFF";
          for (int32_t k = 0; k < piece.text_length; ++k) {
            bytes.push_back(char(text[k] >> 8));
            bytes.push_back(char(text[k] & 0xFF));
          }
        }
        span->PutString("ActualText", bytes.data(), UInt32(bytes.size()));
        run->push_back({GalleyOp::kSpan, "Span", span, nullptr});
        actual_in = true;
        spanned = false;
      }
      // Within an open span its ActualText says what every glyph stands
      // for: a span of the glyph's own inside it would read instead.
      if (actual_in) spanned = false;
      if (spanned) {
        ichar* text = xqTextUnicodeWide(&c->header);
        SDF::Obj* span = InlineCopy(injector, nullptr);
        span->PutText("ActualText", UString(std::u16string(text ? text : u"")));
        std::free(text);
        run->push_back({GalleyOp::kSpan, "Span", span, nullptr});
      }
      // A shadowed character's shadow is drawn before it; the shadows of
      // characters one after the other go before them all, as the file
      // drew a word's shadow before the word.
      bool shadow_joined = false;
      if (!plain && xqTLHasShadow(c)) {
        if (!bold_uid) {
          injector.uids.push_back(std::make_unique<std::string>(GalleyBoldUid(g->id)));
          bold_uid = injector.uids.back().get();
        }
        const size_t n_ops = run->size();
        if (n_ops >= 2) {
          GalleyOp& shadows = (*run)[n_ops - 2];
          GalleyOp& chars = (*run)[n_ops - 1];
          if (shadows.kind == GalleyOp::kShadowCopy && chars.kind == GalleyOp::kChar && shadows.chars == chars.chars &&
              shadows.count == chars.count && chars.chars + chars.count == l->chars + i &&
              SameShadow(*chars.chars[chars.count - 1], *c)) {
            ++shadows.count;
            ++chars.count;
            shadow_joined = true;
          }
        }
        if (!shadow_joined) {
          GalleyOp shadow{GalleyOp::kShadowCopy, nullptr, nullptr, c};
          shadow.chars = l->chars + i;
          shadow.count = 1;
          shadow.uid = bold_uid;
          run->push_back(shadow);
        }
      }
      if (!shadow_joined) AddCharOp(*run, l->chars + i);
      if (!plain && c->syntheticBold) {
        if (!bold_uid) {
          injector.uids.push_back(std::make_unique<std::string>(GalleyBoldUid(g->id)));
          bold_uid = injector.uids.back().get();
        }
        if (c->syntheticBold == kXQBoldTwin) {
          // The file's own copy, as the file drew it: beside its glyph, in
          // no span of its own, so that the next reading finds the copy it
          // found in the file.
          GalleyOp copy{GalleyOp::kBoldCopy, nullptr, nullptr, c};
          copy.shift = xqTLTwinOffset(c);
          copy.uid = bold_uid;
          run->push_back(copy);
        } else {
          // The copies draw the weight and say no text of their own (an
          // empty ActualText), so that a copied or searched line reads each
          // letter once, not thrice. A glyph within a span of its own text
          // has its copies written after that span ends: an empty span
          // inside it read instead of the span's text (a flag read as
          // nothing once bold).
          const bool within = spanned || actual_in;
          if (!within || bold_held.empty()) {
            if (!bold_silence) {
              bold_silence = InlineCopy(injector, nullptr);
              bold_silence->PutText("ActualText", UString(std::u16string()));
            }
            (within ? bold_held : *run).push_back({GalleyOp::kSpan, "Span", bold_silence, nullptr});
          }
          for (int which = 0; which < 2; ++which) {
            GalleyOp copy{GalleyOp::kBoldCopy, nullptr, nullptr, c};
            copy.shift = xqTLBoldOffset(c, which);
            copy.uid = bold_uid;
            (within ? bold_held : *run).push_back(copy);
          }
          if (!within) run->push_back({GalleyOp::kSpanEnd});
        }
      }
      if (spanned) {
        run->push_back({GalleyOp::kSpanEnd});
        if (!actual_in) write_held_bold();
      }
      if (actual_in && actual_pieces[actual_piece].last_line == l && actual_pieces[actual_piece].last == i) {
        run->push_back({GalleyOp::kSpanEnd});
        actual_in = false;
        write_held_bold();
        if (++actual_piece == actual_pieces.size()) actual_open = nullptr;
      }
    }
    l->changed = 0;
    l->moved = 0;
  }
  // A span is never left open past the galley's text.
  if (actual_in && run) run->push_back({GalleyOp::kSpanEnd});
  if (run) write_held_bold();
  end_attrs();
  close();
  // Decorations are drawn again after their lines' text, each in "q" ... "Q".
  // A galley none of whose characters holds a decoration record draws
  // none: its lines are not walked again for them.
  bool decorated_chars = false;
  {
    size_t first_char = 0;
    int lines_walked = 0;
    for (XQTextLine* l = g->firstLine; !decorated_chars && l && l->galley == &g->group.header && lines_walked < 100000;
         l = l->next, ++lines_walked) {
      for (int i = 0; i < l->count && !decorated_chars; ++i) {
        decorated_chars = !facts[first_char + size_t(i)].Plain() && l->chars[i]->decoration;
      }
      first_char += size_t(std::max(l->count, 0));
    }
  }
  if (decorated_chars) {
    std::vector<XQDecorationPath> paths;
    std::vector<std::vector<GalleyOp>*> drawn_in;
    std::vector<bool> held;
    int held_walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && held_walked < 100000;
         l = l->next, ++held_walked) {
      held.push_back(held_line(l));
    }
    DecorationRuns(g, facts, places, kept, run_starts, run, paths, drawn_in, held, hold_clip.rect->rect);
    bool in_last = false;
    for (const std::vector<GalleyOp>* r : drawn_in) in_last = in_last || !r;
    if (in_last && !run) start(end_of_content);
    for (size_t k = 0; k < paths.size(); ++k) {
      const XQDecorationPath& p = paths[k];
      std::vector<GalleyOp>* ops = drawn_in[k] ? drawn_in[k] : run;
      injector.uids.push_back(std::make_unique<std::string>(uids[p.kind ? 1 : 0]));
      SDF::Obj* props = InlineCopy(injector, nullptr);
      props->PutString("uid", injector.uids.back()->c_str());
      ops->push_back({GalleyOp::kPoint, "YzvTDA", props, nullptr});
      PushDecorationRule(injector, p, ops);
    }
  }
  // Marks after the last character stand at the content's end, where no
  // other text follows them.
  if (!pending.empty()) {
    if (!run || run_at != end_of_content) start(end_of_content);
    run->insert(run->end(), pending.begin(), pending.end());
  }
}

// The form a galley was read from, when the file's own characters of it
// all lie directly in one form that is written again (every form around
// it drawn by the content and readable): the galley is written back into
// that form. Null for a galley of the page, or of text from several levels.
XQVisual* GalleyHomeForm(XQGalley* g) {
  XQVisual* home = nullptr;
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControlChar(c) || c->header.contentIndex < 0) continue;
      XQVisual* form = EnclosingFormOf(&c->header);
      if (!form || (any && form != home)) return nullptr;
      home = form;
      any = true;
    }
  }
  int depth = 0;
  for (XQVisual* f = home; f; f = f->group) {
    if (!IsForm(f)) continue;
    const auto* group = reinterpret_cast<const XQGroupVisual*>(f);
    if (f->contentIndex < 0 || !group->form || !group->form->IsStream() || !group->form->GetDoc()) return nullptr;
    if (++depth > kMaxFormDepth) return nullptr;
  }
  return home;
}

// Whether a line of a changed galley may stay as the file has it, as far
// as the line alone tells: its characters stand as read, at the page's
// level, in content order, each drawn by nothing the galley's writing
// would add (a span, attributes, a decoration, a bold copy, a justifier's
// hyphen, text that clips), its only controls at its end.
bool LineMayStay(const XQTextLine* l, ModifiedSet& modified) {
  if (!xqTLStandsAsRead(l)) return false;
  const XQTextVisual* first = FirstPrinting(l);
  if (!first) return false;
  int last_printing = -1;
  for (int i = 0; i < l->count; ++i) {
    if (!IsControlChar(l->chars[i])) last_printing = i;
  }
  int32_t before = -1;
  const XQVisual* asked_group = nullptr;
  const XQVisual* group_form = nullptr;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsControlChar(c)) {
      const uint32_t code = xqTLCharCode(c);
      if (i < last_printing || (code != kXQCharSyntheticSpace && code != kXQCharParaEnd && code != kXQCharLineBreak)) {
        return false;
      }
      continue;
    }
    if (c->header.contentIndex < before || c->endId < 0) return false;
    before = c->header.contentIndex;
    // A glyph standing for the file's own copy of it keeps that copy where
    // the file has it.
    if (c->actualText || (c->syntheticBold && c->syntheticBold != kXQBoldTwin) || xqTLHasShadow(c) || c->decoration ||
        (c->flags & kXQTextLineHyphen) || (c->render & 7) >= 4 || WrittenAttrs(c)) {
      return false;
    }
    for (int32_t k = 0; c->string && k < c->string->length; ++k) {
      if (c->string->chars[k].attributes != 0) return false;
    }
    if (!modified.Empty() && modified.Has(const_cast<XQVisual*>(&c->header))) return false;
    if (!asked_group || c->header.group != asked_group) {
      asked_group = c->header.group;
      group_form = EnclosingFormOf(&c->header);
    }
    if (group_form) return false;
  }
  // Its first character is the first its element draws: marks put before
  // the element are that character's.
  const XQVisual* p = first->header.prev;
  return !(p && p->type == XQ_VIS_TEXT && p->contentIndex == first->header.contentIndex);
}

// The lines of the changed galleys that the commit leaves as the file has
// them: lines that may stay (LineMayStay), of galleys the file did not
// get from an earlier writing, each in text objects that hold nothing but
// such lines of its own galley. Every other line is written again, and a
// text object with any of that text in it is written again whole, so that
// nothing kept and nothing rewritten share one.
KeptLines LinesKeptAsRead(XQPage* page, CommitPlan& plan, ModifiedSet& modified,
                          const std::vector<CharFacts>& level_facts, size_t level_size) {
  KeptLines kept;
  // Marks an earlier writing left in the content would stand beside the
  // kept lines' own. (A kept line stays under the clips the file drew it
  // in, which show it as the file does: only lines written again are
  // lifted from them.)
  if (plan.changed_galleys.empty() || xqPageHasTextAttribMarks(page)) return kept;
  struct Candidate {
    const XQTextLine* line;
    const XQGalley* galley;
    size_t para;  // its paragraph, numbered over all galleys
    bool out;
  };
  std::vector<Candidate> candidates;
  // A paragraph stays whole or is written again whole: its text then reads
  // as one run of styles, as it does when its galley is written whole.
  std::vector<char> para_rewritten;
  std::unordered_set<int32_t> rewritten;  // text objects, by their end, with text written again
  // Lines written again whose objects go into `rewritten` once some line
  // may stay: with none (every paragraph changed) nothing asks for them.
  std::vector<const XQTextLine*> to_rewrite;
  // The characters of one text object follow each other: each walk asks
  // only when the object changes.
  auto rewrite = [&](const XQTextLine* l) {
    int32_t last = -1;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControlChar(c) || c->endId < 0 || c->endId == last) continue;
      last = c->endId;
      rewritten.insert(last);
    }
  };
  for (XQGalley* g : plan.changed_galleys) {
    if (g->removed) continue;
    SDF::Obj* settings = xqTLGalleyGetDict(g);
    const bool fitted = g->holdsAtFoot || (settings && settings->IsDict() && settings->FindObj("fitting"));
    const bool may_keep = !g->fromDict && !fitted;
    // A line past the frame's foot is written again, under the clip that
    // holds it: left where it stood it would draw over what lies below.
    const XQTBAxes axes = xqTBBoxAxes(g);
    const float foot = xqTBBoxFoot(g, axes);
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;) {
      // A paragraph with a line its edit flagged is written again whole:
      // its other lines need no closer look.
      XQTextLine* first = l;
      bool flagged = !may_keep;
      int lines = 0;
      for (XQTextLine* q = first; q && q->galley == &g->group.header && walked + lines < 100000; q = q->next) {
        ++lines;
        flagged = flagged || q->changed || q->moved || q->edited || !q->layoutSnapshot;
        if (xqTLEndsPara(q)) break;
      }
      para_rewritten.push_back(flagged ? 1 : 0);
      for (int n = 0; n < lines; ++n, l = l->next, ++walked) {
        if (!para_rewritten.back() && LineMayStay(l, modified) && !xqTBLineOversetIn(l, axes, foot)) {
          candidates.push_back({l, g, para_rewritten.size() - 1, false});
        } else {
          para_rewritten.back() = 1;
          to_rewrite.push_back(l);
        }
      }
    }
  }
  // Lines found to stay before a later line of their paragraph was not.
  for (Candidate& k : candidates) {
    if (k.out || !para_rewritten[k.para]) continue;
    k.out = true;
    to_rewrite.push_back(k.line);
  }
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& k) { return k.out; }),
                   candidates.end());
  if (candidates.empty()) return kept;
  for (const XQTextLine* l : to_rewrite) rewrite(l);
  // A text object of a candidate that draws anything else (another
  // galley's text, loose text, a line written again) is written again:
  // the printing characters the page holds of it are more than the
  // candidates' own.
  struct Object {
    const XQGalley* galley;
    int32_t candidates;
    int32_t all;
  };
  std::unordered_map<int32_t, Object> objects;
  for (const Candidate& k : candidates) {
    Object* at = nullptr;
    int32_t last = -1;
    for (int i = 0; i < k.line->count; ++i) {
      const XQTextVisual* c = k.line->chars[i];
      if (IsControlChar(c)) continue;
      if (c->endId != last) {
        last = c->endId;
        at = &objects.try_emplace(last, Object{k.galley, 0, 0}).first->second;
        if (at->galley != k.galley) rewritten.insert(last);
      }
      ++at->candidates;
    }
  }
  {
    // The level's facts, not its records: the walk reads one small entry
    // a visual rather than the cache lines of each record and its font.
    Object* at = nullptr;
    int32_t last = -1;
    for (size_t k = 0; k < level_size && k < level_facts.size(); ++k) {
      const CharFacts& f = level_facts[k];
      if (f.type != XQ_VIS_TEXT || f.endId < 0 || f.Control()) continue;
      if (f.endId != last) {
        last = f.endId;
        auto it = objects.find(last);
        at = it == objects.end() ? nullptr : &it->second;
      }
      if (at) ++at->all;
    }
  }
  for (const auto& [end, object] : objects) {
    if (object.all != object.candidates) rewritten.insert(end);
  }
  // A line written again takes its text objects with it, and what else
  // they hold: a few rounds settle it; should they not, nothing stays.
  auto touches = [&](const XQTextLine* l) {
    int32_t last = -1;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControlChar(c) || c->endId == last) continue;
      last = c->endId;
      if (rewritten.count(last)) return true;
    }
    return false;
  };
  bool settled = false;
  for (int round = 0; round < 8 && !settled; ++round) {
    settled = true;
    for (Candidate& k : candidates) {
      if (!k.out && touches(k.line)) para_rewritten[k.para] = 1;
    }
    for (Candidate& k : candidates) {
      if (k.out || !para_rewritten[k.para]) continue;
      k.out = true;
      rewrite(k.line);
      settled = false;
    }
  }
  if (!settled) return kept;
  for (const Candidate& k : candidates) {
    if (!k.out) kept.insert(k.line);
  }
  return kept;
}

// For each text object (by the number of its end) that goes on drawing text
// after some of its text is taken out, the number of its last element that
// stays. A text object whose text clips is not among them: ended early, it
// would clip with part of its text only.
KeptAfter TextKeptAfter(const std::vector<XQVisual*>& level, const std::vector<CharFacts>& facts,
                        const std::vector<int32_t>& taken, std::vector<int32_t>& objects,
                        ModifiedSet& modified, const ContentShape* shape) {
  KeptAfter out;
  if (taken.empty() || objects.empty()) return out;
  std::sort(objects.begin(), objects.end());
  objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
  // Changed visuals of the content go from their place too (new ones, the
  // most, have none). The visuals asked about stand in the content: the
  // set of all the modified ones tells of them as of those that do.
  bool any_rewritten = false;
  for (const XQVisual* v : modified.List()) {
    if (v->contentIndex < 0) continue;
    any_rewritten = true;
    break;
  }
  std::vector<int32_t> clipping;
  int32_t last = -1;
  bool inside = false;
  // The visuals of an object follow its elements' order: the search for
  // each goes on from where the one before it stopped.
  size_t at = 0;
  // The object's entries, looked up once for its visuals (a map's
  // elements stay where they are as it grows).
  std::vector<int32_t>* object_kept = nullptr;
  std::vector<XQRect>* object_boxes = nullptr;
  for (size_t k = 0; k < level.size(); ++k) {
    const CharFacts& f = facts[k];
    // A galley's taken character (most) that clips nothing is passed by
    // before anything else is asked of it: the walk would only note its
    // object, which the next character asked of notes again as it is.
    if ((f.bits & (CharFacts::kTaken | CharFacts::kClips)) == CharFacts::kTaken) continue;
    const XQVisual* v = level[k];
    if (f.type != XQ_VIS_TEXT || f.contentIndex < 0) continue;
    if (f.endId < 0) continue;
    if (f.endId != last) {
      last = f.endId;
      inside = std::binary_search(objects.begin(), objects.end(), last);
      object_kept = nullptr;
      object_boxes = nullptr;
    }
    if (!inside || f.Control()) continue;
    if (f.Clips()) clipping.push_back(last);
    // A galley's taken character (most) is known taken: not looked up.
    if (f.Taken()) continue;
    const int32_t index = f.contentIndex;
    if (at >= taken.size() || taken[at] > index) {
      at = size_t(std::lower_bound(taken.begin(), taken.end(), index) - taken.begin());
    } else {
      // The characters known taken were passed over: the search may go on
      // from further back.
      for (int steps = 0; at < taken.size() && taken[at] < index; ++steps) {
        if (steps == 8) {
          at = size_t(std::lower_bound(taken.begin() + std::ptrdiff_t(at), taken.end(), index) - taken.begin());
          break;
        }
        ++at;
      }
    }
    if ((at < taken.size() && taken[at] == index) || (any_rewritten && modified.Has(v))) continue;
    if (!object_kept) {
      object_kept = &out.kept[last];
      object_boxes = &out.boxes[last];
    }
    std::vector<int32_t>& kept = *object_kept;
    const XQRect& bbox = v->bbox;  // of text that stays: mostly none
    const XQRect box{std::max(bbox.top, bbox.bottom), std::min(bbox.left, bbox.right), std::min(bbox.top, bbox.bottom),
                     std::max(bbox.left, bbox.right)};
    std::vector<XQRect>& boxes = *object_boxes;
    if (kept.empty() || kept.back() != index) {
      kept.push_back(index);
      if (boxes.size() <= KeptAfter::kMaxBoxes) boxes.push_back(box);
    } else if (!boxes.empty()) {
      boxes.back() = Union(boxes.back(), box);
    }
  }
  for (auto it = out.boxes.begin(); it != out.boxes.end();) {
    if (it->second.size() > KeptAfter::kMaxBoxes) {
      clipping.push_back(it->first);  // written after, as one that clips
      out.kept.erase(it->first);
      it = out.boxes.erase(it);
    } else {
      ++it;
    }
  }
  for (int32_t end : clipping) {
    out.kept.erase(end);
    out.boxes.erase(end);
  }
  for (auto& [end, kept] : out.kept) {
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  }
  // The sequences inside each object text is taken from that holds any
  // (the content's shape numbers every element and lists those objects).
  if (shape && !shape->spanned_objects.empty()) {
    const std::vector<uint8_t>& kinds = shape->kinds;
    const std::vector<int32_t>& spanned = shape->spanned_objects;
    std::sort(clipping.begin(), clipping.end());
    for (const int32_t end : objects) {
      if (end < 0 || size_t(end) >= kinds.size()) continue;
      if (!std::binary_search(spanned.begin(), spanned.end(), end)) continue;
      if (std::binary_search(clipping.begin(), clipping.end(), end)) continue;
      if ((kinds[size_t(end)] & ContentShape::kKind) != ContentShape::kTextEnd) continue;
      int32_t begin = end - 1;
      for (; begin >= 0; --begin) {
        const uint8_t kind = kinds[size_t(begin)] & ContentShape::kKind;
        if (kind == ContentShape::kTextBegin || kind == ContentShape::kTextEnd) break;
      }
      // A span that only says what its glyphs stand for bounds nothing:
      // new text written in it would read as those glyphs.
      std::vector<int32_t> marks;
      std::vector<bool> open;
      for (int32_t i = begin + 1; i < end; ++i) {
        const uint8_t k = kinds[size_t(i)];
        const uint8_t kind = k & ContentShape::kKind;
        if (kind == ContentShape::kSpanBegin) {
          open.push_back((k & ContentShape::kActualSpan) != 0);
          if (!open.back()) marks.push_back(i);
        } else if (kind == ContentShape::kSpanEnd) {
          const bool actual = !open.empty() && open.back();
          if (!open.empty()) open.pop_back();
          if (!actual) marks.push_back(i);
        }
      }
      if (!marks.empty()) out.spans.emplace(end, std::move(marks));
    }
  }
  if (!out.Empty()) out.taken = taken;
  out.SortBoxes();
  return out;
}

// Plans the changed galleys: their text leaves its old place and is
// written after the galley's last text object; text of those objects
// outside the galley is written from its records. Lines left as the file
// has them (LinesKeptAsRead) stay where they are.
void PlanGalleys(XQPage* page, CommitPlan& plan, ModifiedSet& modified, EngineInjector& injector, int& sequence,
                 const ContentShape* shape) {
  auto* list = xqPageGalleyList(page);
  if (!list) return;
  // The level's arrays are the thread's, kept from one commit to the next:
  // a page's thousands of facts are written into room already there, not
  // into arrays that grow and copy themselves as they fill.
  thread_local LevelFacts kept_read;
  LevelFacts& read = kept_read;
  read.Clear();
  if (!plan.changed_galleys.empty()) {
    read.Read(xqPageHead(page)->next);
    plan.level_forms = read.forms;
    plan.level_read = true;
  }
  struct Release {
    LevelFacts& read;
    ~Release() { read.ReleaseLarge(); }
  } release{read};
  const std::vector<XQVisual*>& level = read.visuals;
  const KeptLines kept_lines = LinesKeptAsRead(page, plan, modified, read.facts, level.size());
  // The page's filled paths, for LiftAboveFills to see whether any may lie
  // over a rewritten galley's text.
  injector.page_fills.clear();
  injector.page_fill_boxes.clear();
  for (size_t at = 0; at < read.paths.size() && !plan.changed_galleys.empty(); ++at) {
    const auto* path = reinterpret_cast<const XQPathVisual*>(level[read.paths[at]]);
    const uint16_t op = path->paintOp;
    if ((op != 1 && op != 5 && op != 6) || path->linkFlags || path->header.hidden || path->header.contentIndex < 0 ||
        FormAround(path->header.group)) {
      continue;
    }
    const XQRect& b = path->header.bbox;
    injector.page_fills.emplace_back(path->header.contentIndex,
                                     XQRect{std::max(b.top, b.bottom), std::min(b.left, b.right),
                                            std::min(b.top, b.bottom), std::max(b.left, b.right)});
  }
  // Every character of a changed galley passes here: hashed and sorted
  // arrays, not trees.
  std::vector<int32_t> taken;
  // The galleys' characters are marked written in their facts; of the
  // modified visuals, those among them are marked in the modified set.
  std::set<std::string> decoration_uids;  // of the lines the rewritten galleys draw again
  std::vector<XQGalley*> to_write;  // at the page's level, in this order
  std::vector<std::vector<uint32_t>> to_write_facts;  // their characters' places in read.facts (GalleyFactsView)
  std::vector<int32_t> taken_objects;  // the text objects (their ends) of those
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    XQGalley* g = xqTLGalleyOf(*it);
    if (!g || g->removed ||
        !std::binary_search(plan.changed_galleys.begin(), plan.changed_galleys.end(), g)) {
      continue;
    }
    XQVisual* home = GalleyHomeForm(g);
    decoration_uids.insert(DecorationUid(g, 0));
    decoration_uids.insert(DecorationUid(g, 1));
    decoration_uids.insert(GalleyBoldUid(g->id));
    int walked = 0;
    // The characters of a galley share their group: its form is looked up
    // once for them all.
    const XQVisual* asked_group = nullptr;
    XQVisual* group_form = nullptr;
    std::vector<uint32_t> facts;
    {
      size_t chars = 0;
      int counted = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && counted < 100000; l = l->next, ++counted) {
        chars += size_t(std::max(l->count, 0));
      }
      facts.reserve(chars);
    }
    size_t guess = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
      const bool stays = !kept_lines.empty() && kept_lines.count(l);
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        // Nothing below adds to the facts while this one is held.
        const uint32_t at = read.IndexOf(c, guess);
        facts.push_back(at);
        CharFacts& f = read.facts[at];
        f.bits |= CharFacts::kWritten;
        if (!plan.modified.empty()) modified.MarkWritten(&c->header);
        if (stays) continue;
        if (!asked_group || f.group != asked_group) {
          asked_group = f.group;
          group_form = FormAround(f.group);
        }
        // A galley read from a form is written at the page's level: its
        // text leaves the form (a copy of it, made when it is shared).
        if (XQVisual* form = group_form) {
          if (f.contentIndex >= 0) {
            plan.removed[form].push_back(f.contentIndex);
            MarkChanged(plan, form);
            std::vector<XQGalley*>& from = plan.galleys_from_forms[form];
            if (from.empty() || from.back() != g) from.push_back(g);
          }
          continue;
        }
        if (f.contentIndex >= 0) f.bits |= CharFacts::kTaken;
        if (f.contentIndex >= 0 && (taken.empty() || taken.back() != f.contentIndex)) {
          taken.push_back(f.contentIndex);
          if (f.endId >= 0 && (taken_objects.empty() || taken_objects.back() != f.endId)) {
            taken_objects.push_back(f.endId);
          }
        }
        if (!f.Plain() && c->decoration) {
          for (const XQDecorationSlot& slot : c->decoration->slot) {
            if (slot.uid[0]) decoration_uids.insert(std::string(slot.uid, strnlen(slot.uid, sizeof(slot.uid))));
          }
        }
      }
    }
    if (home) {
      plan.form_galleys[home].push_back(g);
    } else {
      to_write.push_back(g);
      to_write_facts.push_back(std::move(facts));
      plan.written_galleys.push_back(g->id);
    }
  }
  if (!std::is_sorted(taken.begin(), taken.end())) std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  const KeptAfter kept_after = TextKeptAfter(level, read.facts, taken, taken_objects, modified, shape);
  // Galleys whose text goes back to one place are written there in the
  // order the page drew them: a line's shadow and the line over it, read
  // into two boxes, went back with the shadow on top, the line pale.
  // Boxes of new text alone have no such order, and keep theirs.
  {
    std::vector<std::pair<int32_t, size_t>> order;  // first text element read, galley
    order.reserve(to_write.size());
    for (size_t k = 0; k < to_write.size(); ++k) {
      int32_t first = -1;
      for (uint32_t at : to_write_facts[k]) {
        if (read.facts[at].contentIndex >= 0) {
          first = read.facts[at].contentIndex;
          break;
        }
      }
      if (first < 0) {
        order.clear();
        break;
      }
      order.emplace_back(first, k);
    }
    const auto earlier = [](const std::pair<int32_t, size_t>& a, const std::pair<int32_t, size_t>& b) {
      return a.first < b.first;
    };
    if (order.size() > 1 && !std::is_sorted(order.begin(), order.end(), earlier)) {
      std::stable_sort(order.begin(), order.end(), earlier);
      std::vector<XQGalley*> galleys;
      std::vector<std::vector<uint32_t>> facts;
      galleys.reserve(order.size());
      facts.reserve(order.size());
      for (const auto& [first, k] : order) {
        galleys.push_back(to_write[k]);
        facts.push_back(std::move(to_write_facts[k]));
      }
      to_write.swap(galleys);
      to_write_facts.swap(facts);
    }
  }
  for (size_t k = 0; k < to_write.size(); ++k) {
    AddGalleyOps(page, to_write[k], injector, sequence, nullptr, -1, &kept_lines, &kept_after,
                 {read.facts.data(), to_write_facts[k].data()});
  }
  // The lines drawn for those galleys' decorations go: they are drawn again.
  if (auto* lines = xqPageDecorationElements(page)) {
    for (const auto& [number, uid] : *lines) {
      if (decoration_uids.count(uid)) injector.removed.push_back(number);
    }
  }
  if (taken.empty()) {
    // A new box's characters are in no element: the galley writes them,
    // and their records would draw them a second time, unclipped.
    std::erase_if(plan.modified, [&](XQVisual* v) { return modified.Written(v); });
    return;
  }
  injector.removed.insert(injector.removed.end(), taken.begin(), taken.end());
  std::vector<XQVisual*> kept;
  VisualSet in_kept(plan.modified.size());
  for (XQVisual* v : plan.modified) {
    // A run cut into the glyphs of a galley's line has left the page's
    // tree: the galley writes its text, and its record would draw it twice.
    if (v->type == XQ_VIS_TEXT && !v->prev && v->contentIndex >= 0 &&
        std::binary_search(taken.begin(), taken.end(), v->contentIndex)) {
      continue;
    }
    if (!modified.Written(v) && in_kept.Insert(v)) kept.push_back(v);
  }
  // The visuals of the level mostly follow their elements' order: each
  // look-up goes on from where the one before it stopped.
  size_t taken_at = 0;
  auto is_taken = [&](int32_t index) {
    int steps = 0;
    while (taken_at < taken.size() && taken[taken_at] < index && steps < 8) {
      ++taken_at;
      ++steps;
    }
    if (taken_at > 0 && taken[taken_at - 1] >= index) {
      taken_at = size_t(std::lower_bound(taken.begin(), taken.end(), index) - taken.begin());
    } else if (taken_at < taken.size() && taken[taken_at] < index) {
      taken_at = size_t(std::lower_bound(taken.begin() + std::ptrdiff_t(taken_at), taken.end(), index) - taken.begin());
    }
    return taken_at < taken.size() && taken[taken_at] == index;
  };
  // The rest of a text object whose element goes: written from its records.
  for (size_t k = 0; k < level.size(); ++k) {
    XQVisual* v = level[k];
    const CharFacts& f = read.facts[k];
    // A galley's own characters (most) are not looked up: is_taken's
    // cursor only speeds its search, whatever is asked.
    if (f.type != XQ_VIS_TEXT || f.Written() || !is_taken(f.contentIndex) || FormAround(f.group) || f.Hidden()) {
      continue;
    }
    if (in_kept.Insert(v)) kept.push_back(v);
  }
  plan.modified = kept;
}

// What a commit's numbering needs: the elements written, in order, and
// the forms rewritten with their copies.
struct PendingNumbers {
  Renumbering renumbering;
  bool renumbered = true;
  std::vector<std::pair<XQGroupVisual*, SDF::Obj*>> rewritten;
  std::vector<XQGroupVisual*> moved_forms;
  std::vector<XQGroupVisual*> shading_groups;  // clip groups whose shadings were written moved
};

// The page's visuals take the numbers of the content just written, which
// the page's next commit reads. Should the content read again not hold
// what was written, the page takes no more edits rather than write at
// stale places.
void Renumber(XQPage* page, PendingNumbers& pending) {
  Renumbering& renumbering = pending.renumbering;
  SDF::Obj* dict = xqPageGetDict(page);
  PDF::ElementReaderDynamicImpl again;
  // The written content's shape, for the page's next commit.
  std::shared_ptr<void>* slot = xqPageContentShape(page);
  if (slot) slot->reset();
  auto shape = std::make_shared<ContentShape>();
  again.Begin(dict);
  while (PDF::Element* e = again.Next()) {
    const int32_t number = e->GetSequenceNumber();
    renumbering.Fresh(e->GetType(), number);
    NoteShape(*shape, *e, number);
    if (e->GetType() == PDF::Element::e_marked_content_point) NoteWrittenMark(*shape, *e, number);
    // The clip written for a galley's held lines goes with its marks.
    if (e->GetType() == PDF::Element::e_path && IsHeldLineClip(xqPageGetDoc(page), shape->galley, *e, shape->record.get())) {
      NoteHeldClip(*shape, number, shape->galley);
    } else if (e->GetType() == PDF::Element::e_text) {
      NoteHeldGlyph(*shape, number);
    }
  }
  again.End();
  if (!pending.renumbered || !renumbering.Apply(LevelFrom(xqPageHead(page)->next), xqPageGetObjectChain(page))) {
    xqPageSetLoaded(page, true, false);
    return;
  }
  if (slot && shape->whole) *slot = std::move(shape);
  // A clip group made for a moved object, now written, stands where its
  // clip is, as a group read from the content does.
  for (XQVisual* v = xqPageHead(page)->next; v; v = v->next) {
    auto* g = v->type == XQ_VIS_GROUP ? reinterpret_cast<XQGroupVisual*>(v) : nullptr;
    if (!g || !g->madeOwn || !g->firstChild || g->firstChild->contentIndex < 0) continue;
    const auto stand = [](XQVisual* in) {
      XQVisual* clip = in->type == XQ_VIS_GROUP ? reinterpret_cast<XQGroupVisual*>(in)->firstChild : nullptr;
      if (!clip || in->contentIndex >= 0) return;
      in->contentIndex = clip->contentIndex;
      in->orderIndex = clip->orderIndex;
    };
    stand(v);
    WalkLevel(g->firstChild, stand);
    g->madeOwn = 0;
  }
  for (const auto& [group, copy] : pending.rewritten) group->form = copy;
  for (XQGroupVisual* group : pending.moved_forms) std::copy(group->matrix, group->matrix + 6, group->placed);
  for (XQGroupVisual* group : pending.shading_groups) std::copy(group->matrix, group->matrix + 6, group->placed);
  if (auto* shadings = xqPageShadings(page); shadings && !shadings->empty()) {
    // A form drawn at its new place took its shadings' groups along: they
    // stand as its content now draws them.
    std::unordered_set<const XQGroupVisual*> moved(pending.moved_forms.begin(), pending.moved_forms.end());
    std::erase_if(*shadings, [&](XQShadingMark& mark) {
      if (mark.form) {
        if (mark.group && moved.count(mark.form)) std::copy(mark.group->matrix, mark.group->matrix + 6, mark.group->placed);
        return false;
      }
      mark.element = renumbering.Renumbered(mark.element);
      return mark.element < 0;
    });
  }
  if (auto* lines = xqPageDecorationElements(page)) {
    std::vector<std::pair<int32_t, std::string>> now;
    for (const auto& [number, uid] : *lines) {
      const int32_t renumbered = renumbering.Renumbered(number);
      if (renumbered < 0) continue;
      // A bold span names its glyph's element, which moves too.
      if (const int32_t glyph = BoldSpanGlyph(uid); glyph >= 0) {
        const int32_t moved = renumbering.Renumbered(glyph);
        if (moved >= 0) now.push_back({renumbered, BoldSpanUid(moved)});
        continue;
      }
      now.push_back({renumbered, uid});
    }
    now.insert(now.end(), renumbering.Decorations().begin(), renumbering.Decorations().end());
    *lines = std::move(now);
  }
  if (auto* images = xqPageInlineImages(page)) {
    size_t kept = 0;
    for (XQInlineImageMark m : *images) {
      m.element = renumbering.Renumbered(m.element);
      if (m.element >= 0) (*images)[kept++] = m;
    }
    images->resize(kept);
  }
  // A galley stands where its first character is.
  if (auto* list = xqPageGalleyList(page)) {
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || !g->firstLine) continue;
      int walked = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000; l = l->next, ++walked) {
        if (l->count > 0) {
          g->group.header.contentIndex = l->chars[0]->header.contentIndex;
          break;
        }
      }
    }
  }
  xqPageSetLastElement(page, renumbering.LastFresh());
}

// The glyphs of vertical boxes that run past their box's foot, or stand in
// a column past its last edge, are written under a clip that ends where
// their column's shown part does: kept, so that no text is lost, but not
// drawn over what lies beyond the box. A glyph reaching past the box's
// sides is written under the clip of its column's shown part too. Only
// glyphs written again are clipped; the others stay as the file has them.
void HoldColumnGlyphs(XQPage* page, const CommitPlan& plan, EngineInjector& injector) {
  auto* galleys = xqPageGalleyList(page);
  if (!galleys || plan.modified.empty()) return;
  for (XQVisual* v : *galleys) {
    XQGalley* g = xqTLGalleyOf(v);
    XQTBColumns cols;
    if (!g || g->removed || !xqTBBoxColumns(g, &cols)) continue;
    const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      if (!xqTBColumnOverset(cols, l) && !xqTBColumnSpills(cols, l)) continue;
      const bool whole = xqTBColumnPastEnd(cols, l);
      const XQDecorationPath* clip = nullptr;
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (IsControlChar(c) || !(whole || xqTBColumnGlyphHeld(cols, c) || xqTBColumnGlyphSpills(cols, c))) {
          continue;
        }
        if (!clip) {
          injector.rects.push_back(std::make_unique<XQDecorationPath>());
          injector.rects.back()->rect = xqPageRectFromDisplay(page, xqTBColumnShownPart(frame, cols, l));
          clip = injector.rects.back().get();
        }
        injector.held_glyphs[&c->header] = clip;
        // Hidden whole, it stands over what lies past the box (the next
        // block's column down the page), which extraction would read it
        // into: it is written saying no text. One the clip cuts shows.
        const XQRect glyph = xqRectNormalised(c->header.bbox);
        const XQRect shown = xqRectNormalised(clip->rect);
        if (glyph.top <= shown.bottom + 0.01f || glyph.bottom >= shown.top - 0.01f ||
            glyph.right <= shown.left + 0.01f || glyph.left >= shown.right - 0.01f) {
          injector.unseen_glyphs.insert(&c->header);
        }
      }
    }
  }
}

// A box of vertical writing is written as no galley: its glyphs are
// written again from their records. Its mark goes before the first of
// them the content holds, that the next reading gives its number to them
// all and takes the box back with its frame and "Overset"; the mark an
// earlier writing left goes. A glyph that writing held under a clip is
// written again too, its clip going with it: held anew or, now that it
// fits, shown. Its clips and marks no longer pile up from save to save.
void MarkColumnBoxes(XQPage* page, CommitPlan& plan, EngineInjector& injector, const ContentShape* shape,
                     int32_t last_index, int& sequence) {
  auto* galleys = xqPageGalleyList(page);
  if (!galleys || plan.modified.empty()) return;
  VisualSet modified(plan.modified.size());
  for (XQVisual* v : plan.modified) modified.Insert(v);
  for (XQVisual* gv : *galleys) {
    XQGalley* g = xqTLGalleyOf(gv);
    XQTBColumns cols;
    if (!g || g->removed || g->id <= 0 || !xqTBBoxColumns(g, &cols)) continue;
    bool changed = false, in_form = false;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count && !in_form; ++i) {
        changed = changed || modified.Has(&l->chars[i]->header);
        in_form = EnclosingFormOf(&l->chars[i]->header) != nullptr;
      }
    }
    // Records are written at the page's level only; and only where the
    // content was read whole, so that the mark and clips written before
    // are found and go, not piled up save after save.
    if (changed && !in_form && !shape) {
      // Nor are its rules, which would pile up too: said, not left unseen.
      bool decorated = false;
      walked = 0;
      for (XQTextLine* l = g->firstLine; !decorated && l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
           l = l->next, ++walked) {
        for (int i = 0; i < l->count && !decorated; ++i) {
          decorated = xqTLCharDecorationOn(l->chars[i], 0) || xqTLCharDecorationOn(l->chars[i], 1);
        }
      }
      if (decorated) {
        xqDocNoteLeftBehind(xqPageGetDoc(page), "Page " + std::to_string(xqPageGetIndex(page) + 1) +
                                                    ": the underlines and strike-throughs of a text box of vertical "
                                                    "writing were not drawn: the page's content was not read in full");
      }
    }
    if (!changed || in_form || !shape) continue;
    std::unordered_set<int32_t> held;  // the glyphs under its clips, by element
    std::vector<const ContentShape::Mark*> clips;
    // The markers and rules of its decorations an earlier writing left go:
    // they are written anew with its glyphs.
    bool was_decorated = false;
    {
      for (const ContentShape::Mark& m : shape->marks) {
        if (m.galley != g->id || m.what == ContentShape::Mark::kOther) continue;
        if (m.what == ContentShape::Mark::kGalley) {
          injector.removed.push_back(m.element);
        } else if (m.what == ContentShape::Mark::kDecoration) {
          injector.removed.push_back(m.element);
          was_decorated = true;
        } else if (m.held >= 0) {
          held.insert(m.held);
          clips.push_back(&m);
        }
      }
    }
    const std::string uids[2] = {DecorationUid(g, 0), DecorationUid(g, 1)};
    // A redaction bar over a column's text is over none of its glyphs,
    // which are gone: no marker names it, and the next reading keeps it
    // as the page's own drawing. Until then the session finds it by this.
    std::string bar_uid(1, 'R');
    bar_uid += std::to_string(g->id);
    if (auto* lines = xqPageDecorationElements(page)) {
      for (const auto& [number, uid] : *lines) {
        if (uid == uids[0] || uid == uids[1] || uid == bar_uid) {
          injector.removed.push_back(number);
          was_decorated = true;
        }
      }
    }
    // A decorated glyph is written between markers that give it back its
    // decorations on the next reading. All the box's glyphs are written
    // again with its rules, so that none keeps a marker that went.
    bool decorated = false;
    walked = 0;
    for (XQTextLine* l = g->firstLine; !decorated && l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count && !decorated; ++i) {
        decorated = xqTLCharDecorationOn(l->chars[i], 0) || xqTLCharDecorationOn(l->chars[i], 1);
      }
    }
    if (decorated || was_decorated) {
      SDF::Obj* end_marker = nullptr;
      walked = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
           l = l->next, ++walked) {
        for (int i = 0; i < l->count; ++i) {
          XQTextVisual* c = l->chars[i];
          if (!c || IsControlChar(c) || c->header.hidden) continue;
          if (!modified.Has(&c->header)) {
            plan.modified.push_back(&c->header);
            modified.Insert(&c->header);
          }
          const DecorationState state = c->decoration ? DecorationState::Of(c) : DecorationState();
          if (!state.Any()) continue;
          SDF::Obj* props = InlineCopy(injector, nullptr);
          static constexpr const char* kKeys[] = {"TDUnder", "TDStrike"};
          for (int kind = 0; kind < 2; ++kind) {
            if (!state.on[kind]) continue;
            SDF::Obj* part = props->PutDict(kKeys[kind]);
            part->PutString("uid", uids[kind].c_str());
            if (state.own_offset[kind]) part->PutNumber("o", state.offset[kind]);
            if (state.own_thickness[kind]) part->PutNumber("w", state.thickness[kind]);
          }
          // Each names its box: the next writing finds the markers of the
          // box's glyphs wherever another box's mark stands before them.
          props->PutNumber("Box", g->id);
          if (!end_marker) {
            end_marker = InlineCopy(injector, nullptr);
            end_marker->PutNumber("Box", g->id);
          }
          injector.column_decorations[&c->header] = {props, end_marker};
        }
      }
    }
    std::unordered_set<int32_t> rewritten;  // of those, the ones written again or deleted
    if (!clips.empty()) {
      if (auto gone = plan.removed.find(nullptr); gone != plan.removed.end()) {
        for (int32_t e : gone->second) {
          if (held.count(e)) rewritten.insert(e);
        }
      }
    }
    // Before the first of its glyphs in the content: one written again
    // goes where AddChanges writes it, one kept stays in its text object.
    int32_t place = INT32_MAX;
    int32_t last_written = -1;  // where the last of its glyphs written again goes
    bool bare = false;
    walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (IsControlChar(c)) continue;
        XQVisual* v = &c->header;
        if (v->contentIndex >= 0 && held.count(v->contentIndex)) {
          rewritten.insert(v->contentIndex);
          if (!modified.Has(v)) {
            plan.modified.push_back(v);
            modified.Insert(v);
          }
        }
        int32_t at = 0;
        if (modified.Has(v)) {
          at = c->endId >= 0 ? c->endId : v->contentIndex >= 0 ? v->contentIndex : last_index;
          last_written = std::max(last_written, at);
        } else if (v->contentIndex > 0) {
          at = v->contentIndex - 1;
        } else {
          continue;
        }
        if (at < place) {
          place = at;
          bare = !modified.Has(v);
        }
      }
    }
    // A clip over a glyph the box no longer holds stays with its glyph.
    for (const ContentShape::Mark* m : clips) {
      if (rewritten.count(m->held)) injector.removed.push_back(m->element);
    }
    if (place == INT32_MAX) continue;
    SDF::Obj* mark = InlineCopy(injector, xqTLGalleyGetDict(g));
    mark->PutName("Type", "Galley");
    mark->PutName("TagType", "QestraObject");
    injector.galley_ops.push_back(std::make_unique<std::vector<GalleyOp>>());
    injector.galley_ops.back()->push_back({GalleyOp::kPoint, "QestraObject", mark, nullptr});
    Injection entry;
    entry.after = place;
    entry.bare = bare;
    entry.sequence = sequence++;
    entry.ops = injector.galley_ops.back().get();
    injector.entries.push_back(entry);
    if (!(decorated || was_decorated)) continue;
    // Written again whole, its glyphs follow its mark and its rules them (a
    // mark inside a kept text object, which this never is, has them at
    // their own places, its rules after the last).
    const int32_t at = bare ? last_written : place;
    walked = 0;
    for (XQTextLine* l = g->firstLine; !bare && l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (c && !IsControlChar(c) && modified.Has(&c->header)) injector.column_places[&c->header] = {at, sequence++};
      }
    }
    if (decorated && at >= 0) injector.column_rules.push_back({at, g, sequence++});
  }
}

// The rules of the boxes of columns MarkColumnBoxes wrote, drawn over their
// glyphs as a galley's are over its text, each with the uid its markers
// name, so that the next writing finds and replaces them. A column's rule
// along glyphs held past the box ends where what the column shows does.
void WriteColumnRules(EngineInjector& injector) {
  for (const EngineInjector::ColumnRules& box : injector.column_rules) {
    XQGalley* g = box.galley;
    const std::string uids[2] = {DecorationUid(g, 0), DecorationUid(g, 1)};
    std::string bar_uid(1, 'R');
    bar_uid += std::to_string(g->id);
    injector.galley_ops.push_back(std::make_unique<std::vector<GalleyOp>>());
    std::vector<GalleyOp>* rules = injector.galley_ops.back().get();
    std::vector<XQDecorationPath> paths;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      paths.clear();
      xqTLDecorationPathsForLine(l, paths);
      if (paths.empty()) continue;
      const XQDecorationPath* clip = nullptr;
      for (int i = 0; i < l->count && !clip && !injector.held_glyphs.empty(); ++i) {
        if (!l->chars[i]) continue;
        const auto held = injector.held_glyphs.find(&l->chars[i]->header);
        if (held != injector.held_glyphs.end()) clip = held->second;
      }
      for (XQDecorationPath p : paths) {
        if (clip) {
          const XQRect& c = clip->rect;
          XQRect cut{std::min(p.rect.top, c.top), std::max(p.rect.left, c.left), std::max(p.rect.bottom, c.bottom),
                     std::min(p.rect.right, c.right)};
          if (!(cut.top > cut.bottom) || !(cut.right > cut.left)) continue;
          // A rule down an upright column is its rectangle: cut to the
          // shown part, it stays one.
          bool upright = true;
          for (const XQPoint& q : p.corner) {
            upright = upright && (std::fabs(q.x - p.rect.left) < 1e-3f || std::fabs(q.x - p.rect.right) < 1e-3f) &&
                      (std::fabs(q.y - p.rect.top) < 1e-3f || std::fabs(q.y - p.rect.bottom) < 1e-3f);
          }
          if (!p.turned || upright) {
            p.rect = cut;
            p.turned = false;
          }
        }
        injector.uids.push_back(std::make_unique<std::string>(p.overGlyphs ? uids[p.kind ? 1 : 0] : bar_uid));
        if (p.overGlyphs) {
          SDF::Obj* props = InlineCopy(injector, nullptr);
          props->PutString("uid", injector.uids.back()->c_str());
          props->PutNumber("Box", g->id);
          rules->push_back({GalleyOp::kPoint, "YzvTDA", props, nullptr});
        }
        PushDecorationRule(injector, p, rules);
      }
    }
    if (rules->empty()) continue;
    Injection entry;
    entry.after = box.after;
    entry.sequence = box.sequence;
    entry.ops = rules;
    injector.entries.push_back(entry);
  }
}

}  // namespace

std::vector<uint8_t> xqPageFillsPassable(XQPage* page, const XQRect& extent, int32_t lowest, size_t placed,
                                         const std::vector<std::pair<int32_t, int32_t>>& asked, XQGalley* g) {
  std::vector<uint8_t> out;
  if (!page || asked.empty()) return out;
  ContentClips clips;
  try {
    ReadContentClips(page, clips);
  } catch (const Common::Exception&) {
    return out;  // a content the writer cannot read either
  }
  const std::unordered_set<int32_t> gone = DeletedElementSet(page);
  std::vector<const ContentClips::Fill*> over;
  if (!FillsOverWithinBounds(clips, gone, extent, lowest, placed, &over)) return out;
  std::unordered_map<int32_t, const ContentClips::Fill*> by_number;
  for (const ContentClips::Fill* f : over) by_number.emplace(f->number, f);
  // Where the writer puts each place, out of the clips about part of the
  // box's text it leaves first.
  std::vector<int32_t> at(asked.size());
  for (size_t k = 0; k < asked.size(); ++k) at[k] = asked[k].first;
  if (g && xqGetDeleteTextClips()) {
    PartClipsAt(page, g, [&]() -> const ContentClips& { return clips; }, &at, nullptr, true, nullptr);
  }
  out.reserve(asked.size());
  for (size_t k = 0; k < asked.size(); ++k) {
    const int32_t place = at[k], fill = asked[k].second;
    auto f = by_number.find(fill);
    auto mine = clips.at.find(place);
    out.push_back(f != by_number.end() &&
                  PlacePastFill(clips, *f->second, mine == clips.at.end() ? nullptr : &mine->second, false) >= 0);
  }
  return out;
}

namespace {

// Whether some clip group a character of the galley is drawn under does
// not hold the extent of its lines: what PartClipsAt asks first, at one
// read a character (a box's check asks it of every box whose lines moved,
// and most are under no such clip).
bool UnderPartClip(const XQGalley* g) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool lines = false;
  std::unordered_set<const XQVisual*> groups;
  const XQVisual* last = nullptr;
  int walked = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
       l = l->next, ++walked) {
    if (l->count <= 0) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQVisual* group = l->chars[i]->header.group;
      if (group == last) continue;
      last = group;
      groups.insert(group);
    }
    GrowByQuad(l->quad, lines, x0, y0, x1, y1);
  }
  if (!lines) return false;
  constexpr float kSlack = 0.5f;
  for (const XQVisual* group : groups) {
    for (const XQVisual* v = group; v; v = v->group) {
      if (v->type != XQ_VIS_GROUP || reinterpret_cast<const XQGroupVisual*>(v)->kind != kXQGroupClip) continue;
      const XQRect& r = v->bbox;
      if (std::min(r.left, r.right) > x0 + kSlack || std::max(r.left, r.right) < x1 - kSlack ||
          std::min(r.top, r.bottom) > y0 + kSlack || std::max(r.top, r.bottom) < y1 - kSlack) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<const XQTextLine*> xqPageLinesCutByClips(XQGalley* g, std::vector<const XQTextLine*>* partly) {
  std::vector<const XQTextLine*> out;
  if (partly) partly->clear();
  XQPage* page = g && g->firstLine ? g->firstLine->page : nullptr;
  if (!page || !UnderPartClip(g)) return out;
  std::unique_ptr<ContentClips> clips;
  try {
    const auto clips_of = [&]() -> const ContentClips& {
      if (!clips) {
        clips = std::make_unique<ContentClips>();
        ReadContentClips(page, *clips);
      }
      return *clips;
    };
    PartClipsAt(page, g, clips_of, nullptr, nullptr, xqGetDeleteTextClips(), &out, partly);
  } catch (const Common::Exception&) {
    out.clear();  // a content the writer cannot read either
    if (partly) partly->clear();
  }
  return out;
}

bool xqPageLetsTextOutOfPartClips(XQGalley* g) { return g && g->firstLine && xqGetDeleteTextClips() && UnderPartClip(g); }

std::vector<int32_t> xqPageClipEnds(XQPage* page, const std::vector<int32_t>& clips) {
  std::vector<int32_t> out(clips.size(), -1);
  if (!page || clips.empty()) return out;
  try {
    ContentClips read;
    ReadContentClips(page, read);
    for (size_t k = 0; k < clips.size(); ++k) {
      auto it = read.ends.find(clips[k]);
      if (it != read.ends.end()) out[k] = it->second;
    }
  } catch (const Common::Exception&) {
    std::fill(out.begin(), out.end(), -1);  // a content the writer cannot read either
  } catch (const std::bad_alloc&) {
    std::fill(out.begin(), out.end(), -1);
  }
  return out;
}

XQVisual* xqPageGalleyHomeForm(XQGalley* g) { return g ? GalleyHomeForm(g) : nullptr; }

namespace {

// A matrix from six numbers of an array, or the identity.
Common::Matrix2D ArrayMatrix(SDF::Obj* array) {
  if (!array || !array->IsArray() || array->Size() != 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = array->GetAt(i);
    v[i] = n && n->IsNumber() && std::isfinite(n->GetNumber()) ? n->GetNumber() : (i == 0 || i == 3 ? 1 : 0);
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The box of the four corners of `r` through `m`.
XQRect MappedRect(const Common::Matrix2D& m, const XQRect& r) {
  XQRect out{};
  bool first = true;
  for (const auto& [x0, y0] : {std::pair{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}}) {
    double x = x0, y = y0;
    m.Mult(x, y);
    const float fx = float(x), fy = float(y);
    out = first ? XQRect{fy, fx, fy, fx}
                : XQRect{std::max(out.top, fy), std::min(out.left, fx), std::min(out.bottom, fy), std::max(out.right, fx)};
    first = false;
  }
  return out;
}

// Where a soft mask lets anything be painted, in the space it was set in
// (`at` its matrix there): its group's box, cut to what the group paints
// when what it leaves unpainted hides (an alpha mask, or a luminosity one
// of the default black backdrop and no transfer). False when it cannot be
// read.
bool SoftMaskExtent(SDF::Obj* mask, const Common::Matrix2D& at, XQRect& out) {
  if (!mask || !mask->IsDict()) return false;
  SDF::Obj* group = mask->FindObj("G");
  SDF::Obj* bbox = group && group->IsStream() ? group->FindObj("BBox") : nullptr;
  if (!bbox || !bbox->IsArray() || bbox->Size() != 4) return false;
  float v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = bbox->GetAt(i);
    if (!n || !n->IsNumber() || !std::isfinite(n->GetNumber())) return false;
    v[i] = float(n->GetNumber());
  }
  XQRect extent{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
  SDF::Obj* kind = mask->FindObj("S");
  const bool alpha = kind && kind->IsName() && !std::strcmp(kind->GetName(), "Alpha");
  if (alpha || (!mask->FindObj("BC") && !mask->FindObj("TR"))) {
    constexpr int kMaxElements = 100000;
    PDF::ElementReaderDynamicImpl reader;
    SDF::Obj* resources = group->FindObj("Resources");
    bool painted = false, whole = false;
    XQRect marks{};
    try {
      reader.Begin(group, resources && resources->IsDict() ? resources : nullptr, nullptr, true);
      int read = 0;
      while (PDF::Element* e = reader.Next()) {
        if (++read > kMaxElements) {
          whole = true;
          break;
        }
        const Int32 type = e->GetType();
        const bool paints = (type == PDF::Element::e_path && (e->IsFilled() || e->IsStroked())) ||
                            type == PDF::Element::e_text || type == PDF::Element::e_image ||
                            type == PDF::Element::e_inline_image || type == PDF::Element::e_form ||
                            type == PDF::Element::e_shading;
        if (!paints) continue;
        PDF::Rect box;
        if (!PDF::GetElementBBox(*e, box)) {
          whole = true;
          break;
        }
        const XQRect r = ToRect(box);
        marks = painted ? XQRect{std::max(marks.top, r.top), std::min(marks.left, r.left),
                                 std::min(marks.bottom, r.bottom), std::max(marks.right, r.right)}
                        : r;
        painted = true;
      }
      reader.End();
    } catch (const Common::Exception&) {
      return false;
    }
    if (!whole) {
      if (!painted) return false;
      extent = XQRect{std::min(extent.top, marks.top), std::max(extent.left, marks.left),
                      std::max(extent.bottom, marks.bottom), std::min(extent.right, marks.right)};
      if (extent.top < extent.bottom || extent.right < extent.left) return false;
    }
  }
  out = MappedRect(at * ArrayMatrix(group->FindObj("Matrix")), extent);
  return true;
}

}  // namespace

int xqPageBoxMaskFit(XQPage* page, XQGalley* g) {
  if (!page || !g || !g->firstLine) return kXQBoxMaskNone;
  constexpr int kMaxLines = 100000;
  XQVisual* home = GalleyHomeForm(g);
  // The elements of the box's own level painted through a mask.
  std::vector<int32_t> elements;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsControlChar(c)) continue;
      if (c->header.softMasked && c->header.contentIndex >= 0 && EnclosingFormOf(&c->header) == home &&
          (elements.empty() || elements.back() != c->header.contentIndex)) {
        elements.push_back(c->header.contentIndex);
      }
    }
  }
  if (elements.empty()) return kXQBoxMaskNone;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const auto* form = home ? reinterpret_cast<const XQGroupVisual*>(home) : nullptr;
  ContentClips clips;
  try {
    ReadContentClips(page, clips, form ? form->form : nullptr);
  } catch (const Common::Exception&) {
    return kXQBoxMaskPart;
  }
  // From where the masks were set to the page as the box now stands.
  const float* m = g->group.matrix;
  const float* p = g->group.placed;
  const Common::Matrix2D now(m[0], m[1], m[2], m[3], m[4], m[5]), was(p[0], p[1], p[2], p[3], p[4], p[5]);
  if (!(std::fabs(was.Determinant()) > 1e-12)) return kXQBoxMaskPart;
  const Common::Matrix2D to_page = now * was.Inverse() * (form ? FormToPage(form, true) : Common::Matrix2D());
  std::vector<std::pair<SDF::Obj*, Common::Matrix2D>> seen;
  int found = kXQBoxMaskNone;
  for (int32_t element : elements) {
    auto it = clips.looks.find(element);
    if (it == clips.looks.end() || !it->second.mask) continue;
    const TextLook& look = it->second;
    if (std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == look.mask && s.second == look.at; })) {
      continue;
    }
    seen.emplace_back(look.mask, look.at);
    XQRect extent;
    constexpr float kSlack = 1;
    if (!SoftMaskExtent(look.mask, to_page * look.at, extent) || extent.left > frame.left + kSlack ||
        extent.right < frame.right - kSlack || extent.bottom > frame.bottom + kSlack ||
        extent.top < frame.top - kSlack) {
      return kXQBoxMaskPart;
    }
    found = kXQBoxMaskCovers;
  }
  return found;
}

uint64_t xqPageType3PlaceReads() { return g_type3_place_reads.load(std::memory_order_relaxed); }

namespace {

// The page's content as the load read it, decoded, where the commit keeps a
// save whole with all it holds: such a stretch is written as the file has
// it (its numbers with all their digits, its operators as they stand),
// not element by element. Each operator's end, and the resources its names
// select, come from a scan of the decoded bytes; the load's restores and
// the reader's operator count say which save is which.
struct OldContent {
  std::string bytes;
  // The saves and restores, in content order.
  struct Bracket {
    int32_t index = 0;   // the operator's number, counted from 0 as the reader counts
    uint32_t end = 0;    // the byte after it
    int32_t match = -1;  // of a save: its restore's place in `brackets` (-1: none, or not to copy)
    uint32_t names = 0;  // the name uses before it
    bool save = false;
  };
  std::vector<Bracket> brackets;
  struct NameUse {
    const char* category;
    uint32_t at, size;  // the name's text in `bytes`, its "/" left out
  };
  std::vector<NameUse> names;
  bool read = false;    // asked already
  bool usable = false;  // decoded and scanned
  bool ends_in_text = false;  // the scan ended inside a text object
  bool names_reserved = false;  // the page's names are kept from the writer's own
};

// Past this much content (decoded), no stretch is copied.
constexpr size_t kMaxCopiedContent = size_t(64) << 20;

// Bytes as the content's syntax sorts them: 1 white space, 2 a delimiter.
struct ContentBytes {
  uint8_t kind[256] = {};
  constexpr ContentBytes() {
    for (const unsigned char c : {0, 9, 10, 12, 13, 32}) kind[c] = 1;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) kind[c] = 2;
  }
};
constexpr ContentBytes kContentBytes;

// Scans content for its saves, restores and the resources its operators
// name; false where it holds what the scan does not follow (inline images,
// names with escapes, unbalanced containers, unended strings).
bool ScanOldContent(OldContent& c) {
  const char* const b = c.bytes.data();
  const size_t n = c.bytes.size();
  const uint8_t* const kind = kContentBytes.kind;
  const auto at_kind = [&](size_t i) { return kind[static_cast<unsigned char>(b[i])]; };
  // The operands an operator may take a name from: the first, the second
  // and the last.
  struct Operand {
    bool name = false;
    uint32_t at = 0, size = 0;
  };
  Operand first, second, last;
  uint32_t count = 0;
  std::vector<int32_t> saves;  // open, by their place in c.brackets (negative: inside a text object)
  bool in_text = false;
  int nesting = 0;  // arrays and dictionaries open
  int32_t operators = 0;
  const auto operand = [&](bool name, size_t at, size_t size) {
    if (nesting != 0) return;
    last = {name, uint32_t(at), uint32_t(size)};
    if (count == 0) first = last;
    if (count == 1) second = last;
    ++count;
  };
  const auto use = [&](const char* category, const Operand& o) {
    if (o.name) c.names.push_back({category, o.at, o.size});
  };
  size_t i = 0;
  while (i < n) {
    const unsigned char ch = static_cast<unsigned char>(b[i]);
    const uint8_t k = kind[ch];
    if (k == 1) {
      ++i;
      continue;
    }
    if (k == 2) {
      switch (ch) {
        case '%':
          while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
          continue;
        case '(': {
          int level = 1;
          size_t j = i + 1;
          while (j < n) {
            const char x = b[j];
            if (x == '\\') {
              j += 2;
              continue;
            }
            ++j;
            if (x == '(') {
              ++level;
            } else if (x == ')' && --level == 0) {
              break;
            }
          }
          if (level != 0 || j > n) return false;
          operand(false, i, j - i);
          i = j;
          continue;
        }
        case '<': {
          if (i + 1 < n && b[i + 1] == '<') {
            ++nesting;
            i += 2;
            continue;
          }
          const void* end = std::memchr(b + i + 1, '>', n - i - 1);
          if (!end) return false;
          const size_t j = size_t(static_cast<const char*>(end) - b) + 1;
          operand(false, i, j - i);
          i = j;
          continue;
        }
        case '>':
          if (i + 1 >= n || b[i + 1] != '>' || nesting == 0) return false;
          --nesting;
          i += 2;
          operand(false, i, 0);
          continue;
        case '[':
          ++nesting;
          ++i;
          continue;
        case ']':
          if (nesting == 0) return false;
          --nesting;
          ++i;
          operand(false, i, 0);
          continue;
        case '/': {
          size_t j = i + 1;
          while (j < n && at_kind(j) == 0) {
            if (b[j] == '#') return false;
            ++j;
          }
          operand(true, i + 1, j - i - 1);
          i = j;
          continue;
        }
        default:  // ')', '{', '}'
          return false;
      }
    }
    size_t j = i + 1;
    while (j < n && at_kind(j) == 0) ++j;
    const size_t at = i;
    const size_t size = j - i;
    i = j;
    if (nesting > 0) continue;
    if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.') {
      operand(false, at, size);
      continue;
    }
    const char* t = b + at;
    if ((size == 4 && (std::memcmp(t, "true", 4) == 0 || std::memcmp(t, "null", 4) == 0)) ||
        (size == 5 && std::memcmp(t, "false", 5) == 0)) {
      operand(false, at, size);
      continue;
    }
    const int32_t index = operators++;
    if (size == 1 && (ch == 'q' || ch == 'Q')) {
      OldContent::Bracket bracket;
      bracket.index = index;
      bracket.end = uint32_t(j);
      bracket.names = uint32_t(c.names.size());
      bracket.save = ch == 'q';
      const int32_t place = int32_t(c.brackets.size());
      if (ch == 'q') {
        // A save inside a text object is none the writer's level follows.
        saves.push_back(in_text ? -1 - place : place);
      } else if (!saves.empty()) {
        const int32_t save = saves.back();
        saves.pop_back();
        if (save >= 0 && !in_text) c.brackets[size_t(save)].match = place;
      }
      c.brackets.push_back(bracket);
    } else if (size == 2) {
      const char u = t[1];
      if (ch == 'T' && u == 'f') {
        use("Font", first);
      } else if (ch == 'D' && u == 'o') {
        use("XObject", first);
      } else if (ch == 'g' && u == 's') {
        use("ExtGState", first);
      } else if (ch == 's' && u == 'h') {
        use("Shading", first);
      } else if ((ch == 'c' && u == 's') || (ch == 'C' && u == 'S')) {
        if (first.name) {
          const std::string_view space(b + first.at, first.size);
          if (space != "DeviceGray" && space != "DeviceRGB" && space != "DeviceCMYK" && space != "Pattern") {
            use("ColorSpace", first);
          }
        }
      } else if (ch == 'D' && u == 'P') {
        if (count >= 2) use("Properties", second);
      } else if (ch == 'B' && u == 'T') {
        in_text = true;
      } else if (ch == 'E' && u == 'T') {
        in_text = false;
      } else if ((ch == 'B' && u == 'I') || (ch == 'I' && u == 'D') || (ch == 'E' && u == 'I')) {
        return false;
      }
    } else if (size == 3) {
      if (std::memcmp(t, "scn", 3) == 0 || std::memcmp(t, "SCN", 3) == 0) {
        if (count >= 1) use("Pattern", last);
      } else if (std::memcmp(t, "BDC", 3) == 0) {
        if (count >= 2) use("Properties", second);
      }
    }
    count = 0;
  }
  c.ends_in_text = in_text;
  return true;
}


// Whether the content token that ends at `end` (white space after it
// aside) is the one-letter operator `op`.
bool OperatorEndsAt(const std::string& bytes, size_t end, char op) {
  if (end > bytes.size()) return false;
  size_t at = end;
  while (at > 0 && kContentBytes.kind[static_cast<unsigned char>(bytes[at - 1])] == 1) --at;
  if (at == 0 || bytes[at - 1] != op) return false;
  return at == 1 || kContentBytes.kind[static_cast<unsigned char>(bytes[at - 2])] != 0;
}

// The page's content streams decoded one after the other (a line end
// between two, as the reader takes their join), and scanned.
void ReadOldContent(SDF::Obj* page_dict, OldContent& c) {
  c.read = true;
  SDF::Obj* contents = page_dict ? page_dict->FindObj("Contents") : nullptr;
  if (!contents) return;
  const auto read = [&](SDF::Obj* stream) {
    if (!stream || !stream->IsStream()) return false;
    if (!c.bytes.empty()) c.bytes.push_back('\n');
    return PDF::ReadDecodedStream(stream, &c.bytes, kMaxCopiedContent - c.bytes.size());
  };
  try {
    if (contents->IsArray()) {
      for (int k = 0; k < int(contents->Size()); ++k) {
        if (!read(contents->GetAt(k))) return;
      }
    } else if (!read(contents)) {
      return;
    }
    if (c.bytes.size() >= kMaxCopiedContent) return;
    c.usable = ScanOldContent(c);
  } catch (const std::exception&) {
    c.usable = false;
  }
}

// Of content bytes that end with a save's operator: whether what comes
// before that operator is one "cm" alone (white space aside) whose matrix
// is `m` exactly, and then how many bytes it takes, the save left out.
bool TransformBeforeSave(std::string_view text, const Common::Matrix2D& m, size_t& size) {
  const uint8_t* const kind = kContentBytes.kind;
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size() && tokens.size() <= 8) {
    const uint8_t k = kind[static_cast<unsigned char>(text[i])];
    if (k == 1) {
      ++i;
      continue;
    }
    if (k == 2) return false;
    size_t j = i;
    while (j < text.size() && kind[static_cast<unsigned char>(text[j])] == 0) ++j;
    tokens.emplace_back(text.substr(i, j - i));
    i = j;
  }
  if (tokens.size() != 8 || tokens[6] != "cm" || tokens[7] != "q") return false;
  const double want[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int k = 0; k < 6; ++k) {
    double value = 0;
    const std::string_view t = tokens[size_t(k)];
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size() || value != want[k]) return false;
  }
  size = size_t(tokens[7].data() - text.data());
  return true;
}

// The save `at` just read (its operator the reader's `counted`th), whose
// content the commit keeps whole up to its restore: the bytes between its
// operator and its restore's end, with the resources they name put in the
// writer's under the same names. The bytes are those the load read from a
// loan, where it noted their places, or else found by a scan of the whole
// content that pairs the save with the load's restore by their operators'
// numbers. False, with nothing written, where that cannot be shown to give
// what the file gives: the bytes are not found, do not end with the
// restore, hold a save or a text object they do not close, or name a
// resource the page's lack.
bool CopyKeptSave(OldContent& c, SDF::Obj* page_dict, SDF::Obj* old_resources, const ContentShape& shape,
                  Int32 counted, int32_t at, int32_t restore, PDF::ElementWriter& writer, LevelWriter& level,
                  PDF::Element& save, bool* substitutes) {
  *substitutes = false;
  std::string_view range;
  const auto place_of = [&](int32_t element) -> const ContentShape::BytePlace* {
    const auto it = std::lower_bound(
        shape.byte_places.begin(), shape.byte_places.end(), element,
        [](const ContentShape::BytePlace& p, int32_t e) { return p.element < e; });
    return it != shape.byte_places.end() && it->element == element ? &*it : nullptr;
  };
  // What lies between the element before the save, where it is a save or
  // a restore (or the content's start, for its first element), and the
  // save's own operator.
  std::string_view before;
  const ContentShape::BytePlace* from = place_of(at);
  const ContentShape::BytePlace* to = from ? place_of(restore) : nullptr;
  if (from && to && from->stream == to->stream && from->end < to->end) {
    const std::string* bytes = nullptr;
    for (const auto& [stream, lent] : shape.lent) {
      if (stream == from->stream) bytes = lent.get();
    }
    if (bytes && OperatorEndsAt(*bytes, size_t(from->end), 'q') && OperatorEndsAt(*bytes, size_t(to->end), 'Q')) {
      range = std::string_view(bytes->data() + from->end, size_t(to->end - from->end));
      const ContentShape::BytePlace* last = at > 0 ? place_of(at - 1) : nullptr;
      if (last && last->stream == from->stream && last->end < from->end) {
        before = std::string_view(bytes->data() + last->end, size_t(from->end - last->end));
      } else if (at == 0) {
        before = std::string_view(bytes->data(), size_t(from->end));
      }
    }
  }
  if (range.empty()) {
    if (!c.read) ReadOldContent(page_dict, c);
    if (!c.usable || counted < 1) return false;
    const auto found = std::lower_bound(
        c.brackets.begin(), c.brackets.end(), counted - 1,
        [](const OldContent::Bracket& bracket, int32_t index) { return bracket.index < index; });
    if (found == c.brackets.end() || found->index != counted - 1 || !found->save || found->match < 0) return false;
    const OldContent::Bracket& q = *found;
    const OldContent::Bracket& end = c.brackets[size_t(q.match)];
    const auto place = std::lower_bound(
        shape.restores.begin(), shape.restores.end(), restore,
        [](const ContentShape::RestorePlace& p, int32_t element) { return p.element < element; });
    if (place == shape.restores.end() || place->element != restore || place->operators_before != end.index) {
      return false;
    }
    if (end.save || end.end <= q.end) return false;
    range = std::string_view(c.bytes.data() + q.end, end.end - q.end);
    const size_t after = found != c.brackets.begin() ? (found - 1)->end : 0;
    if (found != c.brackets.begin() || at == 0) before = std::string_view(c.bytes.data() + after, q.end - after);
  }
  // The stretch closes what it opens, and ends with the save's restore.
  OldContent part;
  part.bytes.assign(range.data(), range.size());
  if (!ScanOldContent(part) || part.ends_in_text || part.brackets.empty()) return false;
  int depth = 0;
  for (size_t k = 0; k < part.brackets.size(); ++k) {
    const OldContent::Bracket& bracket = part.brackets[k];
    if (bracket.save && bracket.match < 0) return false;
    depth += bracket.save ? 1 : -1;
    if (depth < 0 && k + 1 != part.brackets.size()) return false;
  }
  if (depth != -1 || !OperatorEndsAt(part.bytes, part.bytes.size(), 'Q')) return false;
  // Every name the stretch uses, found where the file has it, and given
  // to the same object in the writer's resources. From the first stretch
  // on, the writer gives none of the file's names to objects of its own;
  // a name it gave before then to another object leaves the save to be
  // written element by element.
  struct Kept {
    const char* category;
    std::string name;
    SDF::Obj* object;
  };
  std::vector<Kept> kept;
  for (const OldContent::NameUse& use : part.names) {
    std::string name(part.bytes.data() + use.at, use.size);
    SDF::Obj* category = old_resources && old_resources->IsDict() ? old_resources->FindObj(use.category) : nullptr;
    SDF::Obj* object = category && category->IsDict() ? category->FindObj(name.c_str()) : nullptr;
    if (!object) return false;
    // The codes shown in a font the writer substitutes are noted as its
    // text is read: such a stretch is read through, and so is one that
    // sets a graphics state (which may set a font of its own).
    if ((!std::strcmp(use.category, "Font") && object->IsDict() && object->FindObj(SDF::NameId::x_Subst)) ||
        !std::strcmp(use.category, "ExtGState")) {
      *substitutes = true;
    }
    kept.push_back({use.category, std::move(name), object});
  }
  if (!c.names_reserved) {
    writer.GetImpl().ReserveResourceNames(old_resources);
    c.names_reserved = true;
  }
  for (const Kept& k : kept) {
    if (!writer.GetImpl().KeepResourceName(k.category, k.name, k.object)) return false;
  }
  // The save's own "cm", read right before it, goes as the file has it
  // too, where it is all that lies between the save and the bracket before
  // it (no soft mask placed under it).
  const PDF::GState* state = save.GetGState();
  size_t matrix_size = 0;
  auto* builder = dynamic_cast<PDF::ElementBuilderImpl*>(&save);
  if (builder && state && !state->GetSoftMask() && !before.empty() &&
      TransformBeforeSave(before, state->GetLocalTransform(), matrix_size) &&
      writer.GetImpl().WriteTransformBytes(before.data(), matrix_size, state->GetLocalTransform())) {
    PDF::GState& gs = builder->CurrentGState();
    const Common::Matrix2D ctm = gs.GetCTM();
    gs.SetTransform(Common::Matrix2D());
    gs.SetCTM(ctm);
  }
  level.Write(save, false);
  writer.GetImpl().WriteSavedBytes(part.bytes.data(), part.bytes.size());
  return true;
}

}  // namespace

// The deflate level of a page's content written again (see xqPageCommit).
constexpr Int32 kRewrittenContentCompression = 4;

int xqPageCommit(XQPage* page) {
  if (!page) return 0;
  xqPageSettle(page);
  if (!xqPageIsEditable(page)) {
    // Part of the content was never read: rewriting would lose it. Hiding
    // is no edit refused on such a page (the flag is the object's), so the
    // save names what it could not apply.
    if (xqPageHidingPending(page)) {
      xqDocNoteLeftBehind(xqPageGetDoc(page), "Page " + std::to_string(xqPageGetIndex(page) + 1) +
                                                  ": its content could not be read in full; what was hidden or "
                                                  "shown on it was not saved");
    }
    xqPageClearChanges(page);
    return 0;
  }
  // Given back by an undo as its content has it: nothing to write, but
  // what was hidden or shown since.
  if (xqPageGivenBack(page) && !xqPageHidingPending(page)) return 0;
  // A drawing over a column goes where the glyphs holding it went (or is
  // said to stay) before the page is written, for edits no command ended.
  xqPageFollowColumnMarks(page);
  CommitPlan plan;
  for (const auto& [form, indices] : xqPageFormRemovals(page)) {
    plan.removed[form] = indices;
    MarkChanged(plan, form);
  }
  plan.removed[nullptr] = xqPageDeletedElements(page);
  // Hidden objects are not drawn: the content written leaves them out.
  std::map<XQVisual*, std::vector<int32_t>> hidden_in_forms;
  std::vector<XQVisual*> write_again;
  xqPageHiddenElements(page, &plan.removed[nullptr], &hidden_in_forms, &write_again);
  for (auto& [form, indices] : hidden_in_forms) {
    plan.removed[form].insert(plan.removed[form].end(), indices.begin(), indices.end());
    MarkChanged(plan, form);
  }
  std::vector<XQVisual*> shown_forms;
  for (XQVisual* v : write_again) {
    if (XQVisual* form = EnclosingFormOf(v)) {
      plan.shown_in_forms[form].push_back(v);
      MarkChanged(plan, form);
    } else if (IsForm(v)) {
      shown_forms.push_back(v);
    } else if (const int status = xqPageMarkModified(page, v)) {
      return status;
    }
  }
  // Changed inside a form while hidden with it: nothing draws it now, and
  // the form shown again draws its content, not the records. It stays
  // marked, for the commit that draws the form again to write its copy.
  std::vector<XQVisual*> changed_while_hidden;
  // A dense edit marks nearly every character of its pages: room for them
  // at once, not a list that copies itself as it grows.
  // The page's list is read with the gaps its taken-back marks left: the
  // commit clears it after, and a sweep would number every mark again.
  const std::vector<XQVisual*>& marked = xqPageModifiedWithGaps(page);
  plan.modified.reserve(marked.size());
  for (XQVisual* v : marked) {
    if (!v) continue;
    if (v->hidden) {
      if (EnclosingFormOf(v)) changed_while_hidden.push_back(v);
      continue;
    }
    if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_TEXT) plan.modified.push_back(v);
  }
  // The planning below asks of the same list: the set is made once for it.
  ModifiedSet modified(plan.modified);
  if (auto* galleys = xqPageGalleyList(page)) {
    for (XQVisual* v : *galleys) {
      XQGalley* g = xqTLGalleyOf(v);
      if (g && !v->hidden && GalleyChanged(g, modified)) plan.changed_galleys.push_back(g);
    }
  }
  std::sort(plan.changed_galleys.begin(), plan.changed_galleys.end());
  const bool galley_changed = !plan.changed_galleys.empty();
  if (plan.removed[nullptr].empty() && plan.changed_forms.empty() && plan.modified.empty() && !galley_changed &&
      shown_forms.empty() && !AnyFormMoved(page)) {
    xqPageClearChanges(page);
    return 0;
  }
  EngineInjector injector;
  injector.page = page;
  injector.para_names.made = &plan.made_para;
  int sequence = 0;
  if (auto* galleys = xqPageGalleyList(page)) {
    XQGalleyIdList listed;
    for (XQVisual* v : *galleys) {
      if (XQGalley* g = xqTLGalleyOf(v)) xqTLGalleyWriteDict(page, g, &listed);
    }
  }
  // The content's shape as the page's load or its last commit read it,
  // while it is the content's.
  const ContentShape* shape = nullptr;
  if (std::shared_ptr<void>* slot = xqPageContentShape(page); slot && *slot) {
    const auto* read = static_cast<const ContentShape*>(slot->get());
    if (read->whole && read->kinds.size() == size_t(int64_t(xqPageGetLastElement(page)) + 1)) shape = read;
  }
  injector.shape = shape;
  PlanGalleys(page, plan, modified, injector, sequence, shape);
  // An object changed inside a form is written into the form's copy.
  for (XQVisual* v : plan.modified) {
    if (XQVisual* form = EnclosingFormOf(v)) {
      plan.modified_in_forms[form].push_back(v);
      MarkChanged(plan, form);
    }
  }
  MarkColumnBoxes(page, plan, injector, shape, xqPageGetLastElement(page), sequence);
  HoldColumnGlyphs(page, plan, injector);
  // The marks an earlier writing left for the galleys written again: they
  // write theirs anew.
  if (shape && !shape->marks.empty() && !plan.written_galleys.empty()) {
    std::vector<int32_t>& ids = plan.written_galleys;
    std::sort(ids.begin(), ids.end());
    // A clip over held text that the reading gave to another box (held
    // lines an older writing left to run over a table's rules came back as
    // boxes of their own) stays: taken away, that text showed over what it
    // had been hidden by. A clip whose text is gone with its own box's edit
    // goes with the box's marks.
    std::unordered_map<int32_t, int32_t> glyph_owner;  // element -> galley id
    bool glyphs_read = false;
    auto held_by_other = [&](int32_t element, int32_t galley) {
      if (!glyphs_read) {
        glyphs_read = true;
        if (auto* list = xqPageGalleyList(page)) {
          for (XQVisual* v : *list) {
            XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
            if (!g || g->removed) continue;
            int walked = 0;
            for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
                 l = l->next, ++walked) {
              for (int i = 0; i < l->count; ++i) {
                if (l->chars[i] && l->chars[i]->header.contentIndex >= 0) {
                  glyph_owner.emplace(l->chars[i]->header.contentIndex, g->id);
                }
              }
            }
          }
        }
      }
      const auto it = glyph_owner.find(element);
      return it != glyph_owner.end() && it->second != galley;
    };
    for (const ContentShape::Mark& m : shape->marks) {
      if (!std::binary_search(ids.begin(), ids.end(), m.galley)) continue;
      if (m.what == ContentShape::Mark::kHeldClip && m.held >= 0 && held_by_other(m.held, m.galley)) continue;
      injector.removed.push_back(m.element);
    }
  }
  AddOwnClipBlocks(page, plan, injector, sequence);
  AddChanges(plan, injector, nullptr, {}, xqPageGetLastElement(page), sequence, shape);
  // Columns' rules after their glyphs, written at the same places.
  WriteColumnRules(injector);
  for (XQVisual* v : shown_forms) {
    // A form shown again with a change below it is drawn as its copy.
    auto* group = reinterpret_cast<XQGroupVisual*>(v);
    SDF::Obj* copy = plan.changed_forms.count(v) ? CopyOfChangedForm(page, plan, group, 1) : nullptr;
    if (copy) plan.rewritten.push_back({group, copy});
    injector.entries.push_back({ShownAgainPlace(v, shape, xqPageGetLastElement(page)), sequence++, v, copy, 0});
    injector.entries.back().anew = true;
  }
  // Loose bold text written again: its old copies go.
  if (auto* lines = xqPageDecorationElements(page); lines && !lines->empty()) {
    std::set<std::string> bold;
    for (XQVisual* v : plan.modified) {
      if (v->type == XQ_VIS_TEXT && (reinterpret_cast<XQTextVisual*>(v)->syntheticBold ||
                                     xqTLHasShadow(reinterpret_cast<XQTextVisual*>(v)))) {
        bold.insert(BoldUid(*reinterpret_cast<XQTextVisual*>(v)));
      }
    }
    for (const auto& [number, uid] : *lines) {
      if (bold.count(uid)) injector.removed.push_back(number);
    }
  }
  // A bold character read with its copies: the span of its copies goes
  // with its glyph's element, the character drawing them anew.
  // So do the file's own copies of a glyph an edit deleted.
  const std::vector<int32_t>& deleted = plan.removed[nullptr];
  if (auto* lines = xqPageDecorationElements(page);
      lines && !lines->empty() && (!injector.removed.empty() || !deleted.empty())) {
    std::unordered_set<int32_t> gone;
    for (const auto& [number, uid] : *lines) {
      const int32_t glyph = BoldSpanGlyph(uid);
      if (glyph < 0) continue;
      if (gone.empty()) {
        gone.insert(injector.removed.begin(), injector.removed.end());
        gone.insert(deleted.begin(), deleted.end());
      }
      if (gone.count(glyph)) injector.removed.push_back(number);
    }
  }
  // A form moved as a whole (pushed down by a box that grew) is drawn anew
  // at its new place: its objects moved in the page's records, and the
  // file's own Do would draw them where they were.
  // Only the level's forms are asked: the walk keeps no list of the rest.
  std::vector<XQVisual*> level_forms;
  if (plan.level_read) {
    level_forms = std::move(plan.level_forms);
  } else {
    WalkLevel(xqPageHead(page)->next, [&](XQVisual* v) {
      if (IsForm(v)) level_forms.push_back(v);
    });
  }
  for (XQVisual* v : level_forms) {
    auto* group = reinterpret_cast<XQGroupVisual*>(v);
    bool changed = plan.changed_forms.count(v) != 0;
    if (v->hidden || v->contentIndex < 0) {
      if (!changed) continue;
      if (v->hidden) {
        // Not drawn, it still takes its copy: shown again, it draws what changed.
        if (SDF::Obj* copy = CopyOfChangedForm(page, plan, group, 1)) plan.rewritten.push_back({group, copy});
      } else if (v->contentIndex != kXQLeftOutHidden) {
        // No element of the content draws it: there is no place for its copy.
        NoteFormLeftAsIs(page, plan, group);
      }
      continue;
    }
    const bool moved = FormMoved(*group);
    // The forms drawn inside it move with it; one moved by itself inside a
    // form that stays is drawn anew by that form's copy.
    std::vector<XQGroupVisual*> inner;
    FormsWithin(v, inner, 1);
    bool inner_moved = false;
    for (XQGroupVisual* f : inner) {
      if (moved) {
        plan.moved_forms.push_back(f);
        continue;
      }
      XQVisual* around = EnclosingFormOf(&f->header);
      if (FormMoved(*f) && !f->header.hidden && around &&
          !FormMoved(*reinterpret_cast<XQGroupVisual*>(around))) {
        MarkChanged(plan, around);
        inner_moved = true;
      }
    }
    if (inner_moved) changed = true;
    if (!moved && !changed) continue;
    SDF::Obj* copy = changed ? CopyOfChangedForm(page, plan, group, 1) : nullptr;
    if (!copy && !moved) continue;
    injector.removed.push_back(v->contentIndex);
    injector.entries.push_back({v->contentIndex, sequence++, v, copy, 0});
    injector.entries.back().anew = moved;
    if (copy) plan.rewritten.push_back({group, copy});
    if (moved) plan.moved_forms.push_back(group);
  }
  MoveShadings(page, nullptr, injector, sequence, plan.shading_groups);
  injector.Prepare();
  // Saves that go whole may be passed over by a reading that replays the
  // tape whose places the load noted.
  std::shared_ptr<void>* tape_slot = xqPageContentTape(page);
  const bool passing =
      shape && tape_slot && *tape_slot && shape->tape == tape_slot->get() && !shape->restores.empty();
  if (shape) {
    DropEmptiedBrackets(*shape, injector, passing);
    JoinGalleyRuns(*shape, injector);
  }
  SDF::Obj* dict = xqPageGetDict(page);
  PDF::ElementReaderDynamicImpl reader;
  PDF::ElementWriter writer;
  reader.SetInjector(&injector);
  // Removed elements come back to the loop, which keeps the text position
  // they carried; text removed with nothing after it that needs that
  // position is not measured for it.
  reader.SetBypass(true);
  reader.SetRemovedTextUnmeasured(true);
  // A line rewritten elsewhere leaves its strings: the first of each text
  // operation tells the level all they would.
  reader.SetLeftOutRunsSkipped(true);
  // The load's parse, where the content is still what it read; the
  // content written here replaces it.
  const void* replayed = nullptr;
  if (std::shared_ptr<void>* tape = xqPageContentTape(page)) {
    replayed = tape->get();
    reader.ReplayTape(std::static_pointer_cast<PDF::ContentTape>(std::move(*tape)));
    tape->reset();
  }
  reader.Begin(dict);
  // The saves that go whole are passed over where the reading replays the
  // tape whose places the load noted.
  const bool may_pass = shape && replayed && shape->tape == replayed && reader.ReplaysTape() &&
                        !shape->restores.empty() && !injector.passable.empty();
  size_t pass_at = 0;
  // Saves the edit leaves whole, with all they hold, go out as the file
  // has them (see OldContent): the load's tape is replayed, so its
  // restores are those of this content.
  const bool may_copy = shape && replayed && shape->tape == replayed && reader.ReplaysTape() &&
                        !shape->restores.empty() &&
                        std::is_sorted(injector.entries.begin(), injector.entries.end(),
                                       [](const Injection& a, const Injection& b) { return a.after < b.after; });
  SDF::Obj* const old_resources =
      may_copy && dict ? PDF::IMPL_KYV_PageFindInheritedAttribute(dict, "Resources") : nullptr;
  OldContent old_content;
  // The restore of the save written last as the file has it, while its
  // elements are read (-1: none).
  int32_t copied_to = -1;
  // The restore closing the save at `at`, by the load's kinds, if it
  // comes no later than `last`; -1 if not.
  const auto restore_of = [&](int32_t at, int32_t last) -> int32_t {
    int depth = 0;
    const size_t end = std::min(shape->kinds.size(), size_t(int64_t(last) + 1));
    for (size_t k = size_t(at) + 1; k < end; ++k) {
      const uint8_t kind = shape->kinds[k] & ContentShape::kKind;
      if (kind == ContentShape::kSave) {
        ++depth;
      } else if (kind == ContentShape::kRestore) {
        if (depth == 0) return int32_t(k);
        --depth;
      }
    }
    return -1;
  };
  // The paragraph styles the galleys' marks name: the writer builds the
  // page's resources anew, so they are put back after it.
  SDF::Obj* para_styles = ParaResourcesToKeep(dict, plan.made_para);
  const Type3Copies type3_copies = GiveType3FontsPageResources(
      xqPageGetDoc(page), dict, dict ? PDF::IMPL_KYV_PageFindInheritedAttribute(dict, "Resources") : nullptr);
  // Annotation appearances naming the page's resources without holding
  // them lose those names with the resources written anew.
  const XQAppearanceResources appearance_names =
      AppearanceResourcesOf(dict, dict ? PDF::IMPL_KYV_PageFindInheritedAttribute(dict, "Resources") : nullptr);
  writer.Begin(PDF::Page(dict), PDF::ElementWriterImpl::e_replacement, false);
  // The page's content is deflated anew at every commit, most of it text
  // as it was: level 4 takes about a fifth less time than the documents'
  // own level for 2 to 7 % more bytes of content (under 4 % of a file).
  writer.GetImpl().SetCompressionLevel(kRewrittenContentCompression);
  // It is deflated beside the engine's next pages, and settled by the save.
  writer.GetImpl().SetDeflateBeside(true);
  writer.GetImpl().SetKeepTextRuns(true);
  // Until End nothing saves the document or unloads its objects: fonts
  // keep their arrays of used codes.
  writer.GetImpl().SetFontsSteady(true);
  LevelWriter level(writer);
  // Without the content's shape its highest MCID is not known: no new
  // ones are given.
  std::optional<XQContentIds> ids;
  if (shape) {
    ids.emplace(dict, shape->max_mcid);
    level.SetContentIds(&*ids);
  }
  auto pending = std::make_unique<PendingNumbers>();
  Renumbering& renumbering = pending->renumbering;
  {
    size_t chars = 0;
    for (const auto& ops : injector.galley_ops) {
      for (const GalleyOp& op : *ops) chars += op.kind == GalleyOp::kChar ? size_t(std::max(op.count, 0)) : 1;
    }
    renumbering.Reserve(size_t(int64_t(std::max(xqPageGetLastElement(page), -1)) + 1), chars);
  }
  // Whether the state the writer wrote last is that of the injector's
  // builder: an element it gives after one of its own was written, at the
  // same place, carries no state to compare but a text run's.
  bool synced = false;
  // The characters written straight to the writer, for a check that the
  // straight writing is the one taken.
  uint64_t direct_chars = 0;
  while (PDF::Element* e = reader.Next()) {
    const bool injected = reader.LastInjected();
    if (copied_to >= 0 && !injected && e->GetSequenceNumber() <= copied_to) {
      // Written with its save's bytes: only noted.
      renumbering.Original(e->GetType(), e->GetSequenceNumber());
      if (e->GetType() == PDF::Element::e_text) writer.GetImpl().RecordTextCodes(*e);
      if (e->GetSequenceNumber() == copied_to) copied_to = -1;
      continue;
    }
    copied_to = -1;
    const bool gone = !injected && injector.IsRemoved(e->GetSequenceNumber());
    if (injected) {
      const Int32 type = e->GetType();
      const bool marking = type == PDF::Element::e_marked_content_begin ||
                           type == PDF::Element::e_marked_content_end ||
                           type == PDF::Element::e_marked_content_point;
      if (synced && level.Quiet() && !injector.last_sets_mask &&
          (marking || type == PDF::Element::e_group_begin || type == PDF::Element::e_text_begin ||
           type == PDF::Element::e_text || type == PDF::Element::e_text_end ||
           type == PDF::Element::e_group_end)) {
        // The line's brackets go to the writer with no comparison of a
        // state it wrote already; its text compares the run's own.
        level.PassOwn(type, e->HasTextMatrix());
        writer.GetImpl().SetKeepTextRuns(!injector.last_joins);
        writer.GetImpl().WriteElementUnderLastState(*e);
        writer.GetImpl().SetKeepTextRuns(true);
        renumbering.Written(injector, writer, type);
      } else {
        WriteInjected(writer, &level, *e, injector, renumbering);
      }
      if (!marking) synced = true;
      // The characters that follow a galley character under its state go
      // into its text as strings only: nothing of the state is compared or
      // set again for them.
      // Nothing in the loop writes through the level: it stays idle.
      auto* builder = tl_runs_direct && e->GetType() == PDF::Element::e_text && level.Idle()
                          ? dynamic_cast<PDF::ElementBuilderImpl*>(e) : nullptr;
      // Their codes go to the writer as they are measured, with no element.
      if (builder) {
        injector.ContinueRunsDirect(*builder, writer.GetImpl(), [&] {
          renumbering.Written(injector, writer, PDF::Element::e_text);
          ++direct_chars;
        });
      }
    } else {
      synced = false;
      if (may_copy && !gone && e->GetType() == PDF::Element::e_group_begin && level.MayPassOver()) {
        const int32_t at = e->GetSequenceNumber();
        const int32_t restore = restore_of(at, injector.UntouchedTo(at));
        bool substitutes = false;
        if (restore > at &&
            CopyKeptSave(old_content, dict, old_resources, *shape, reader.GetOperatorCount(), at, restore, writer,
                         level, *e, &substitutes)) {
          renumbering.Original(e->GetType(), at);
          copied_to = restore;
          // What the save holds is noted from the load's record of it, and
          // the reading goes on at its restore: nothing read in between is
          // written. Its marked-content sequences close inside it.
          if (!substitutes && restore - at > 1) {
            const auto place = std::lower_bound(
                shape->restores.begin(), shape->restores.end(), restore,
                [](const ContentShape::RestorePlace& p, int32_t element) { return p.element < element; });
            int spans = 0;
            bool balanced = true;
            for (int32_t k = at + 1; k < restore && balanced; ++k) {
              const uint8_t kind = shape->kinds[size_t(k)] & ContentShape::kKind;
              if (kind == ContentShape::kSpanBegin) ++spans;
              if (kind == ContentShape::kSpanEnd) balanced = --spans >= 0;
            }
            if (balanced && spans == 0 && place != shape->restores.end() && place->element == restore &&
                reader.PassTo(restore, place->place, place->operators_before)) {
              auto other = std::lower_bound(
                  shape->other_types.begin(), shape->other_types.end(), at + 1,
                  [](const std::pair<int32_t, Int32>& o, int32_t element) { return o.first < element; });
              for (int32_t k = at + 1; k < restore; ++k) {
                const uint8_t kind = shape->kinds[size_t(k)] & ContentShape::kKind;
                Int32 type = PDF::Element::e_null;
                if (kind == ContentShape::kTextBegin) {
                  type = PDF::Element::e_text_begin;
                } else if (kind == ContentShape::kTextEnd) {
                  type = PDF::Element::e_text_end;
                } else if (kind == ContentShape::kOther) {
                  type = PDF::Element::e_text;
                  if (other != shape->other_types.end() && other->first == k) type = (other++)->second;
                }
                if (type != PDF::Element::e_null) renumbering.Original(type, k);
              }
            }
          }
          continue;
        }
      }
      const bool ended = level.EndsSplit(*e, gone);
      level.Write(*e, gone);
      if (ended) {
        renumbering.SplitEndFor(e->GetSequenceNumber());
      } else if (!gone) {
        renumbering.Original(e->GetType(), e->GetSequenceNumber());
      } else if (may_pass && e->GetType() == PDF::Element::e_group_begin && level.MayPassOver()) {
        // A save that goes with all it holds: its restore is read next.
        const Int32 at = e->GetSequenceNumber();
        const std::vector<std::pair<int32_t, int32_t>>& passable = injector.passable;
        while (pass_at < passable.size() && passable[pass_at].first < at) ++pass_at;
        if (pass_at < passable.size() && passable[pass_at].first == at) {
          const int32_t restore = passable[pass_at].second;
          const auto place = std::lower_bound(
              shape->restores.begin(), shape->restores.end(), restore,
              [](const ContentShape::RestorePlace& p, int32_t element) { return p.element < element; });
          if (place != shape->restores.end() && place->element == restore &&
              injector.AreRemoved(at, restore - at + 1) && injector.NextPlace(at) >= restore) {
            reader.PassTo(restore, place->place, place->operators_before);
          }
        }
      }
    }
  }
  {
    PDF::ElementBuilder rest;
    for (int guard = 0; guard < 100000000; ++guard) {
      rest.Reset();
      if (!injector.InjectRest(rest.GetImpl()) || !rest.GetImpl().IsReady()) break;
      WriteInjected(writer, nullptr, rest.GetImpl(), injector, renumbering);
    }
  }
  tl_direct_chars += direct_chars;
  writer.End();
  reader.End();
  // The pieces written under new MCIDs go to their structure elements (a
  // tree changed under the writing, which cannot take them, leaves those
  // pieces tied to no element).
  if (ids) ids->Apply();
  // The boxes written stand where their text now is, and so do those whose
  // text a form drawn at its new place took along.
  for (XQGalley* g : plan.changed_galleys) std::copy(g->group.matrix, g->group.matrix + 6, g->group.placed);
  if (auto* galleys = xqPageGalleyList(page); galleys && !plan.moved_forms.empty()) {
    std::unordered_set<const XQVisual*> moved;
    for (const XQGroupVisual* f : plan.moved_forms) moved.insert(&f->header);
    for (XQVisual* v : *galleys) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || std::binary_search(plan.changed_galleys.begin(), plan.changed_galleys.end(), g)) continue;
      if (XQVisual* home = GalleyHomeForm(g); home && moved.count(home)) {
        std::copy(g->group.matrix, g->group.matrix + 6, g->group.placed);
      }
    }
  }
  NameType3FontCopies(dict->FindObj("Resources"), type3_copies);
  // The shape read was the old content's: the new one's comes with its numbers.
  if (std::shared_ptr<void>* slot = xqPageContentShape(page)) slot->reset();
  RestoreParaResources(dict, para_styles);
  RestoreAppearanceResources(dict, appearance_names);
  // Deleted visuals have left the content; an undo brings them back as new.
  for (XQVisual* v : xqPageDeletedVisuals(page)) {
    v->contentIndex = -1;
    if (v->type == XQ_VIS_TEXT) reinterpret_cast<XQTextVisual*>(v)->endId = -1;
  }
  pending->renumbered = plan.renumbered;
  pending->rewritten = plan.rewritten;
  pending->moved_forms = plan.moved_forms;
  pending->shading_groups = plan.shading_groups;
  if (xqPageOnlyHeld(page) || xqDocSaveIsClosing(xqPageGetDoc(page))) {
    // No caller holds the page (or none uses it after this save): the
    // content written is read again for its numbers only should the page
    // be used again, which most saved pages never are.
    xqPageSetPendingSettle(
        page,
        [](XQPage* p, void* data, bool run) {
          std::unique_ptr<PendingNumbers> owned(static_cast<PendingNumbers*>(data));
          if (run && p) Renumber(p, *owned);
        },
        pending.release());
  } else {
    Renumber(page, *pending);
  }
  xqPageClearDeleted(page);
  xqPageCountContentWrite(page);
  for (XQVisual* v : changed_while_hidden) xqPageMarkModified(page, v);
  xqPageClearChanges(page);
  return 0;
}

// ---- Languages the content declares ----

namespace {

// The text elements the page's marked content gives a CJK language, read
// from the content when a face for CJK letters is to be chosen: no load
// keeps a property list for its glyphs, and most pages never need one.
struct MarkedLanguages {
  uint32_t writes = 0;  // xqPageContentWrites when read
  // Level 0 is the page's own content; each form entered gets one, placed
  // at an element of the level it was drawn from.
  struct Level {
    int32_t parent;
    int32_t at;
  };
  std::vector<Level> levels;
  // A text element inside a sequence that declares a language, by level
  // and number (as the load numbers them), with its font to tell a glyph
  // of the page's own level from a form's that took its place.
  struct Text {
    int32_t level;
    int32_t index;
    const SDF::Obj* font;
    int32_t language;
    bool operator<(const Text& o) const { return level != o.level ? level < o.level : index < o.index; }
  };
  std::vector<Text> texts;  // by level, then number
  int32_t declared = 0;     // the one language declared, -1 for several
  int8_t bopomofo = -1;     // whether the page's text shows bopomofo, -1 until asked
};

constexpr size_t kMaxMarkedTexts = 1000000;
constexpr size_t kMaxMarkedDepth = 256;
constexpr size_t kMaxMarkedLevels = 100000;

// The language a structure element declares, or the nearest of its
// parents below the root that does.
int32_t StructLanguage(SDF::Obj* element) {
  for (int up = 0; element && element->IsDict() && up < 64; ++up) {
    SDF::Obj* type = element->FindObj("Type");
    if (type && type->IsName() && !std::strcmp(type->GetName(), "StructTreeRoot")) return 0;
    if (const int32_t language = xqFontLanguageOfEntry(element->FindObj("Lang"))) return language;
    element = element->FindObj("P");
  }
  return 0;
}

struct LanguageRead {
  PDF::ElementReaderDynamicImpl reader;
  std::set<const SDF::Obj*> open_forms;
  MarkedLanguages* out = nullptr;
};

void NoteDeclared(MarkedLanguages& out, int32_t language) {
  if (out.declared == 0) out.declared = language;
  else if (out.declared != language) out.declared = -1;
}

// Reads a level as the load does (numbers, forms entered), `around` the
// language in force where it is drawn.
void ReadLanguages(LanguageRead& r, int32_t level, int depth, int32_t around) {
  MarkedLanguages& out = *r.out;
  std::vector<int32_t> open;  // the language in force inside each open sequence
  size_t deeper = 0;          // sequences opened past the depth kept
  int32_t ordinal = -1;
  while (PDF::ElementBuilderImpl* e = r.reader.NextBuilder()) {
    const int32_t index = depth == 0 ? e->GetSequenceNumber() : ++ordinal;
    const int32_t here = open.empty() ? around : open.back();
    switch (e->GetType()) {
      case PDF::Element::e_marked_content_begin: {
        SDF::Obj* props = e->GetMCPropertyDict();
        int32_t own = props && props->IsDict() ? xqFontLanguageOfEntry(props->FindObj("Lang")) : 0;
        if (!own && e->GetStructMCID() >= 0) own = StructLanguage(e->GetParentStructElement());
        if (own) NoteDeclared(out, own);
        if (open.size() < kMaxMarkedDepth) {
          open.push_back(own ? own : here);
        } else {
          ++deeper;
        }
        break;
      }
      case PDF::Element::e_marked_content_end:
        if (deeper > 0) {
          --deeper;
        } else if (!open.empty()) {
          open.pop_back();
        }
        break;
      case PDF::Element::e_text:
        if (here && out.texts.size() < kMaxMarkedTexts) {
          const PDF::GState* gs = e->GetGState();
          out.texts.push_back({level, index, gs ? gs->GetFontDict() : nullptr, here});
        }
        break;
      case PDF::Element::e_form: {
        SDF::Obj* form = e->GetXObject();
        const SDF::Obj* identity = form ? form->GetDirect(true) : nullptr;
        if (depth >= kMaxFormDepth || (identity && r.open_forms.count(identity)) || out.levels.size() >= kMaxMarkedLevels)
          break;
        try {
          r.reader.FormBegin();
        } catch (const Common::Exception&) {
          break;
        }
        const auto inner = int32_t(out.levels.size());
        out.levels.push_back({level, index});
        if (identity) r.open_forms.insert(identity);
        ReadLanguages(r, inner, depth + 1, here);
        r.reader.End();
        if (identity) r.open_forms.erase(identity);
        break;
      }
      default: break;
    }
  }
}

void KeepNoLanguages(XQPage* page) {
  if (std::shared_ptr<void>* slot = xqPageMarkedLanguages(page)) {
    auto table = std::make_shared<MarkedLanguages>();
    table->writes = xqPageContentWrites(page);
    table->levels.push_back({-1, -1});
    *slot = std::move(table);
  }
}

// The page's table, read now where the one kept is of an older content.
const MarkedLanguages* LanguagesOf(XQPage* page) {
  std::shared_ptr<void>* slot = xqPageMarkedLanguages(page);
  if (!slot) return nullptr;
  xqPageSettle(page);
  auto* kept = static_cast<MarkedLanguages*>(slot->get());
  if (kept && kept->writes == xqPageContentWrites(page)) return kept;
  auto table = std::make_shared<MarkedLanguages>();
  table->writes = xqPageContentWrites(page);
  table->levels.push_back({-1, -1});
  SDF::Obj* dict = xqPageGetDict(page);
  if (dict) {
    auto r = std::make_unique<LanguageRead>();
    r->out = table.get();
    try {
      r->reader.Begin(dict);
      ReadLanguages(*r, 0, 0, 0);
      r->reader.End();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // Content that cannot be read declares what was read before the fault.
    }
    yzvErrorClear();
  }
  std::sort(table->texts.begin(), table->texts.end());
  *slot = table;
  return table.get();
}

}  // namespace

int32_t xqTextMarkedLanguage(XQPage* page, const XQTextVisual* t) {
  if (!page || !t || t->header.contentIndex < 0) return 0;
  const MarkedLanguages* table = LanguagesOf(page);
  if (!table || table->texts.empty()) return 0;
  // The forms the text was drawn in, innermost first.
  std::vector<int32_t> forms;
  for (const XQVisual* g = t->header.group; g && forms.size() <= size_t(kMaxFormDepth); g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm)
      forms.push_back(g->contentIndex);
  }
  int32_t level = 0;
  for (auto f = forms.rbegin(); f != forms.rend(); ++f) {
    int32_t found = -1;
    for (size_t k = 1; k < table->levels.size() && found < 0; ++k) {
      if (table->levels[k].parent == level && table->levels[k].at == *f) found = int32_t(k);
    }
    if (found < 0) return 0;
    level = found;
  }
  const MarkedLanguages::Text key{level, t->header.contentIndex, nullptr, 0};
  const auto it = std::lower_bound(table->texts.begin(), table->texts.end(), key);
  if (it == table->texts.end() || it->level != level || it->index != t->header.contentIndex) return 0;
  return it->font == t->fontDict ? it->language : 0;
}

int32_t xqPageDeclaredLanguage(XQPage* page) {
  const MarkedLanguages* table = page ? LanguagesOf(page) : nullptr;
  return table && table->declared > 0 ? table->declared : 0;
}

bool xqPageShowsBopomofo(XQPage* page) {
  auto* table = page ? const_cast<MarkedLanguages*>(LanguagesOf(page)) : nullptr;
  if (!table) return false;
  if (table->bopomofo < 0) {
    table->bopomofo = 0;
    const auto bopomofo = [](uint32_t ch) { return (ch >= 0x3100 && ch <= 0x312F) || (ch >= 0x31A0 && ch <= 0x31BF); };
    // Each font's codes are mapped once (1 not bopomofo, 2 bopomofo): a
    // page shows few fonts and repeats their codes.
    constexpr size_t kFontsMemo = 64;
    std::unordered_map<const PDF::YzvFont*, std::vector<uint8_t>> seen;
    for (XQVisual* v = xqPageFirstVisual(page); v && !table->bopomofo; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_TEXT) continue;
      const auto* t = reinterpret_cast<const XQTextVisual*>(v);
      if (!t->string) continue;
      const bool unicode = (t->flags & kXQTextUnicode) || !t->font || xqFontIsEditControl(t->font);
      std::vector<uint8_t>* memo = nullptr;
      if (!unicode && (seen.size() < kFontsMemo || seen.count(t->font))) {
        memo = &seen[t->font];
        if (memo->empty()) memo->resize(size_t(1) << 16);
      }
      for (int32_t i = 0; i < t->string->length && !table->bopomofo; ++i) {
        const XQChar& c = t->string->chars[i];
        if (unicode || c.attributes) {
          table->bopomofo = bopomofo(unicode ? c.ch : c.attributes);
        } else if (memo) {
          uint8_t& known = (*memo)[c.code];
          if (!known) known = bopomofo(xqFontCodeToUnicode(t->font, c.code)) ? 2 : 1;
          table->bopomofo = known == 2;
        } else {
          table->bopomofo = bopomofo(xqFontCodeToUnicode(t->font, c.code));
        }
      }
    }
    yzvErrorClear();
  }
  return table->bopomofo > 0;
}

}  // namespace kyv::Qestra

/*
 * Turns relative drawing calls in flow units into PDF page content, structure tags, links and
 * comment annotations. The calls share one pen kept in PDF points: paths gather in a pending path
 * and glyphs in an open text object, and starting one ends the other, so paint order follows call
 * order. Clips and transform groups sit on a stack of levels whose restores are written innermost
 * first. BeginPage resets the pen, the levels and the marked-content numbers; EndPage closes what
 * is still open, adds the page to the tree and writes its tags, links and comments. EndDocument
 * comes last, because the page-count forms can get their final text only once every page has
 * begun.
 */
#include "PDF/Layout/FlowToPDFStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <tuple>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/Rect.h"
#include "Common/RecursiveSharedMutex.h"
#include "Common/UString.h"
#include "Common/Version.h"
#include "Filters/Filter.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Common/KeyValueSerializerBase.h"
#include "PDF/Annot.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Layout/FlowLinks.h"
#include "PDF/Layout/FlowPathState.h"
#include "PDF/Layout/FlowPictureWriter.h"
#include "PDF/Layout/FlowStructureWriter.h"
#include "PDF/Layout/FlowToPDFFont.h"
#include "PDF/Layout/StructNode.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDocFDF.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Shading/GradientPattern.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kyv {
namespace PDF {

using Layout::Fwips;

namespace {

// Points per flow unit, so 40 units make one point; the reverse conversions in this code multiply
// by 40. A width of 24480 units is 612 points.
constexpr double kToPoints = 0.025;

// The size is compared before the bytes, so a text shorter than the prefix is refused without
// reading past its end.
bool StartsWith(StringRef text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.Size() >= n && std::memcmp(text.Data(), prefix, n) == 0;
}

// Gives an empty string when the text has n characters or fewer, so a signal without a payload
// yields an empty value.
std::string After(StringRef text, size_t n) {
  if (text.Size() <= n) return std::string();
  return std::string(text.Data() + n, text.Size() - n);
}

}  // namespace

// ---- Clipping paths ----

// A clipping path built from recorded path elements, on its own copy of
// the pen. It writes a save before its first operation and, once finished,
// the path as a clip; Restore writes the matching restore.
class ClippingPath : public Layout::iPathContentHandler {
public:
  // The pen is copied, so building the clip leaves the stream's own pen where it was. There is no
  // destructor that restores: whoever owns the object has to call Restore before dropping it, or
  // the save stays unbalanced in the content.
  ClippingPath(ElementBuilder& builder, ElementWriterImpl& writer, double pen_x, double pen_y)
      : m_builder(builder), m_writer(writer), m_x(pen_x), m_y(pen_y) {}

  // The save is written here even if no segment follows. Each move adds its own moveto, which is
  // why Start has to supply one only for a path that begins with a segment.
  void MoveBy(Int32 dx, Int32 dy) override {
    Save();
    // Flow y grows downward and PDF y upward, so dx is added and dy subtracted. From (100, 700), a
    // move by (40, 80) leads to (101, 698).
    m_x += dx * kToPoints;
    m_y -= dy * kToPoints;
    m_ops.push_back(Element::e_moveto);
    m_pts.push_back(m_x);
    m_pts.push_back(m_y);
    m_open = true;
  }
  void LineBy(Int32 dx, Int32 dy) override {
    Start();
    m_x += dx * kToPoints;
    m_y -= dy * kToPoints;
    m_ops.push_back(Element::e_lineto);
    m_pts.push_back(m_x);
    m_pts.push_back(m_y);
    m_segments = true;
  }
  void CurveBy(const Layout::CubicSegment& s) override {
    Start();
    // Both control points and the end point are offsets from the segment's start, not from one
    // another, so the start is kept until all six numbers are written.
    const double x = m_x, y = m_y;
    m_ops.push_back(Element::e_cubicto);
    for (double v : {x + s.c1x * kToPoints, y - s.c1y * kToPoints, x + s.c2x * kToPoints, y - s.c2y * kToPoints,
                     x + s.x * kToPoints, y - s.y * kToPoints})
      m_pts.push_back(v);
    m_x = x + s.x * kToPoints;
    m_y = y - s.y * kToPoints;
    m_segments = true;
  }
  void QuadCurveBy(const Layout::QuadraticSegment& s) override {
    Start();
    const double x0 = m_x, y0 = m_y;
    // PDF has no quadratic operator, so the curve is raised to an equal cubic whose control points
    // lie two thirds of the way from each end to the quadratic's control point. With x running 0,
    // 3, 6 for start, control and end, the cubic's control points get x = 2 and x = 4.
    const double cx = x0 + s.cx * kToPoints, cy = y0 - s.cy * kToPoints;
    const double x = x0 + s.x * kToPoints, y = y0 - s.y * kToPoints;
    m_ops.push_back(Element::e_cubicto);
    for (double v : {x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y),
                     x, y})
      m_pts.push_back(v);
    m_x = x;
    m_y = y;
    m_segments = true;
  }
  void ArcBy(const Layout::ArcSegment& s) override {
    Start();
    bool large = true, sweep = true;
    if (s.curve_type == 2) sweep = false;
    if (s.curve_type == 3) large = false;
    if (s.curve_type == 4) large = sweep = false;
    // The start is saved before the pen moves, because AppendArc is given both ends. The rotation
    // is negated since flipping the y axis reverses the sense of turning. The arc comes back
    // through the two callbacks as lines and cubics, which join the same lists as the other
    // segments.
    const double x0 = m_x, y0 = m_y;
    m_x += s.dx * kToPoints;
    m_y -= s.dy * kToPoints;
    AppendArc(
        x0, y0, s.rx * kToPoints, s.ry * kToPoints, -s.rotation, large, sweep, m_x, m_y,
        [this](double px, double py) {
          m_ops.push_back(Element::e_lineto);
          m_pts.push_back(px);
          m_pts.push_back(py);
        },
        [this](double a, double b, double c, double d, double e, double f) {
          m_ops.push_back(Element::e_cubicto);
          for (double v : {a, b, c, d, e, f}) m_pts.push_back(v);
        });
    m_segments = true;
  }
  // Clipping paths close themselves.
  void ClosePath() override {}

  // Writes the path as a clip when it has segments.
  void Finish() {
    // A path made of moves alone sets no clip, but its save has already been written, so Restore
    // still has a restore to write.
    if (!m_segments) return;
    ElementBuilderImpl& b = m_builder.GetImpl();
    m_builder.CreatePath(m_pts.data(), static_cast<Int32>(m_pts.size()), m_ops.data(),
                         static_cast<Int32>(m_ops.size()));
    // The path is marked as a clip and painted with neither stroke nor fill, so that it limits
    // later drawing without leaving marks of its own.
    b.Clip(true);
    b.PaintPath(false, false, true);
    m_writer.WriteElement(b);
    b.NullifyCurrentElement();
  }
  // Clearing m_saved makes a second call harmless: one save gets one restore, however often this
  // is called.
  void Restore() {
    if (!m_saved) return;
    m_saved = false;
    m_writer.WriteElement(m_builder.CreateGroupEnd());
  }
  bool WroteSave() const noexcept { return m_saved; }
  bool HasSegments() const noexcept { return m_segments; }

private:
  void Save() {
    // m_done_save stays set after Restore, so one object writes at most one save in its life,
    // while m_saved tells whether that save is still waiting for its restore.
    if (m_saved || m_done_save) return;
    m_writer.WriteElement(m_builder.CreateGroupBegin());
    m_saved = m_done_save = true;
  }
  void Start() {
    Save();
    // A PDF path must begin with a moveto. When the recorded elements start with a line or curve,
    // the one added here puts the start at the pen.
    if (!m_open) {
      m_ops.push_back(Element::e_moveto);
      m_pts.push_back(m_x);
      m_pts.push_back(m_y);
      m_open = true;
    }
  }

  ElementBuilder& m_builder;
  ElementWriterImpl& m_writer;
  double m_x, m_y;
  bool m_open = false;
  bool m_saved = false;
  bool m_done_save = false;
  bool m_segments = false;
  std::vector<double> m_pts;
  std::vector<UInt8> m_ops;
};

// ---- Page-count forms ----

struct FlowToPDFStream::PageCountForm {
  // Null until BuildPageCountForm has run. Later builds write into this same object, so the pages
  // that refer to it show the new text without being touched.
  SDF::Obj* stream = nullptr;
  FlowFontSelection font;
  // Glyphs of the characters the form may show, taken from the face while
  // it is alive (glyph-code fonts only).
  std::map<UInt32, UInt32> glyphs;
  // The scale factors of a stand-in written in one-byte codes.
  double h = 1, v = 1;
  // Together with the font and the offset, this identifies a form; places that agree in all three
  // share one.
  double size = 0;
  // The text now in the stream. It is compared before a rebuild, so a form that already shows the
  // right text is left alone.
  std::string shown;
  // Added to the number of pages begun when EndDocument works out the final text.
  Int32 offset = 0;
  double width = 0, height = 0;
};

// ---- Construction ----

FlowToPDFStream::FlowToPDFStream(PDFDoc& doc, Layout::ConversionRunInfo* run_log)
    : mp_log(run_log), mp_pdf(&doc), mp_doc(doc.GetSDFDoc()) {
  m_own_writer = std::make_unique<ElementWriterImpl>();
  mp_writer = m_own_writer.get();
  Construct();
}

// Writes into a writer the caller owns. m_own_writer stays empty here, and other methods test that
// to skip what belongs to whole pages: creating them, adding them to the tree, image links and
// bookmarks.
FlowToPDFStream::FlowToPDFStream(PDFDoc& doc, ElementWriterImpl& writer, Int32 content_target, bool already_begun)
    : mp_writer(&writer),
      m_content_target(content_target),
      m_already_begun(already_begun),
      mp_pdf(&doc),
      mp_doc(doc.GetSDFDoc()) {
  Construct();
}

void FlowToPDFStream::Construct() {
  m_builder = std::make_unique<ElementBuilder>();
  m_struct_builder = std::make_unique<ElementBuilder>();
  m_builder->Reset();
  m_struct_builder->Reset();
  m_fonts = std::make_unique<FlowToPDFFontFactory>(mp_doc, mp_log);
  m_text = std::make_unique<FlowToPDFFontRun>(*m_builder, mp_writer);
  m_text->SetFactory(m_fonts.get());
  // The path state gets the address of the marked-content counter, so paths, text and pictures
  // draw from one sequence and no number is used twice in the same content.
  m_path = std::make_unique<FlowPathState>(*m_builder, *m_struct_builder, mp_writer, mp_doc, &m_mcid_counter);
  // The base level. Code that reads m_levels.back() relies on the list holding at least this one
  // entry between calls.
  m_levels.emplace_back();
  m_nodes = std::make_unique<Layout::StructNodeTree>();
  m_structure = std::make_unique<FlowStructureWriter>(*mp_doc);
  m_links = std::make_unique<FlowLinkSet>(*mp_doc);
  m_pictures = std::make_unique<FlowPictureWriter>(*mp_doc, mp_log);
  // The lambda captures the document pointer rather than this, so it depends on the document
  // staying alive and not on the stream object.
  PDFDoc* pdf = mp_pdf;
  m_pictures->SetMetafileDrawer([pdf](SDF::SDFDoc&, const UInt8* data, size_t size, bool, double opacity) {
    return EMF::DrawMetafileForm(*pdf, data, size, opacity);
  });
}

FlowToPDFStream::~FlowToPDFStream() {
  if (m_locked) ReleaseLock();
}

std::vector<SDF::Obj*> FlowToPDFStream::PageCountForms() const {
  std::vector<SDF::Obj*> out;
  for (const auto& f : m_forms) out.push_back(f->stream);
  return out;
}

// ---- Locking ----

bool FlowToPDFStream::TakeLock() {
  // The hold is not counted. A second call on the same stream succeeds without locking again, and
  // the first ReleaseLock gives the lock up, so two LockHold objects on one stream must not
  // overlap.
  if (m_locked) return true;
  Common::RecursiveSharedMutex& mutex = mp_doc->GetImpl()->GetSharedMutex();
  // A caller that reads the document on this thread already keeps others
  // out; its hold cannot become an exclusive one, and the writer works
  // under it.
  const Common::RecursiveSharedMutex::LockCount held = mutex.GetThreadLockCount();
  if (held.m_read_count > 0 && held.m_write_count == 0) {
    m_under_caller = true;
    return true;
  }
  if (mutex.try_lock()) {
    m_locked = true;
    return true;
  }
  // Pauses of 5, 5 and 50 ms, then 100 ms, each followed by a wait of up to
  // 10 ms, until the lock is held, the run is cancelled or the scheduled
  // waits reach the limit.
  Int64 scheduled = 0;
  for (Int32 attempt = 0;; ++attempt) {
    // Cancelling returns false without an error. Callers see Held() as false and return early, so
    // the drawing call is dropped instead of throwing.
    if (mp_cancel != nullptr && mp_cancel->load()) return false;
    const Int32 pause = attempt < 2 ? 5 : attempt == 2 ? 50 : 100;
    // The limit is checked before the pause, counting the pause and the wait after it. With a
    // limit of 100 ms, the attempts add 15, 15 and 60 to reach 90; the next would add 110, so the
    // loop ends and the error reports 90 ms.
    if (scheduled + pause + 10 > m_settings.lock_wait_ms) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    scheduled += pause + 10;
    if (mutex.timed_lock(10)) {
      m_locked = true;
      return true;
    }
  }
  Fail("The document stayed locked for " + std::to_string(scheduled) + " ms; page " +
       std::to_string(m_page_number > 0 ? m_page_number : m_pages_begun + 1) + " was not written");
  return false;
}

void FlowToPDFStream::ReleaseLock() {
  // When the work ran under the caller's own read hold, m_locked is false and nothing is unlocked
  // here; that hold remains the caller's to release.
  m_under_caller = false;
  if (!m_locked) return;
  m_locked = false;
  mp_doc->GetImpl()->GetSharedMutex().unlock();
}

// Holds the document lock for a scope and lets it go on every way out, exceptions included. If
// TakeLock throws, the object was never constructed and its destructor does not run. Code must
// test Held() before touching the document, since a cancelled wait gives an object that holds
// nothing.
class FlowToPDFStream::LockHold {
public:
  explicit LockHold(FlowToPDFStream& w) : m_w(w), m_held(w.TakeLock()) {}
  ~LockHold() {
    if (m_held) m_w.ReleaseLock();
  }
  bool Held() const noexcept { return m_held; }

private:
  FlowToPDFStream& m_w;
  bool m_held;
};

void FlowToPDFStream::Fail(const std::string& message) {
  // EnsurePage reads this flag, so content that arrives after a failed lock does not start a page
  // by itself. The message goes to the log first, because the throw leaves the method.
  m_failed = true;
  if (mp_log != nullptr) mp_log->AddError(message);
  KYV_THROW("lock", "%s", message.c_str());
}

// ---- Flushing ----

void FlowToPDFStream::FlushText() {
  if (m_text) m_text->EndText();
  // Forgetting the node makes the next MarkText begin new marked content, as the sequence it
  // belonged to ended with the text object.
  mp_text_node = nullptr;
}

// Numbers a piece of content and notes the number on the node, which is how the structure written
// at the end of the page finds it. Table and TR take no number of their own: the result is -1, and
// the callers mark such content as an artifact.
Int32 FlowToPDFStream::TakeMcid(Layout::StructNode& node) {
  if (node.Type() == "Table" || node.Type() == "TR") return -1;
  const Int32 n = m_mcid_counter++;
  node.mcids.push_back(n);
  return n;
}

// Returns null when there is no node, and then no end may be written either.
Element* FlowToPDFStream::MarkedContentBegin(Layout::StructNode* node) {
  if (node == nullptr) return nullptr;
  const Int32 n = TakeMcid(*node);
  if (n < 0) return &m_struct_builder->CreateMarkedContentBegin("Artifact", nullptr);
  SDF::Obj* props = new SDF::Dict();
  props->PutNumber("MCID", n);
  return &m_struct_builder->CreateMarkedContentBegin("Div", props);
}

// The result tells the caller whether it owes a matching end of marked content.
bool FlowToPDFStream::BeginMarkedContent() {
  Element* begin = MarkedContentBegin(Tagging() ? m_nodes->Innermost() : nullptr);
  if (begin == nullptr) return false;
  mp_writer->WriteElement(*begin);
  return true;
}

void FlowToPDFStream::MarkText() {
  Layout::StructNode* node = Tagging() ? m_nodes->Innermost() : nullptr;
  // Marked content sits inside the text object, so that consecutive runs of
  // different elements (the cells of a table row) share one BT/ET.
  if (node == nullptr) {
    m_text->EndMarked();
    mp_text_node = nullptr;
    return;
  }
  // Marks go inside BT and ET, so the text object has to be open first; if it cannot be opened,
  // nothing is marked.
  if (!m_text->OpenText()) return;
  // Runs that follow one another in the same node continue the open sequence, which saves a number
  // and a begin and end pair for each run.
  if (m_text->IsMarked() && mp_text_node == node) return;
  // The previous node's sequence is ended before the next begins; otherwise the new one would nest
  // inside it.
  m_text->EndMarked();
  mp_text_node = node;
  // Text takes its MCID through the writer directly: a sheet marks every
  // cell, and an element with its own dictionary each cost more than the
  // cell's text.
  const Int32 n = TakeMcid(*node);
  if (n < 0) {
    m_text->BeginMarked(m_struct_builder->CreateMarkedContentBegin("Artifact", nullptr));
  } else {
    m_text->BeginMarkedId(n);
  }
}

void FlowToPDFStream::UpdateWritersNode() {
  // The path state keeps a raw pointer to the innermost node, so this has to run after each
  // opening or closing of nodes; a stale pointer would give later paths to the wrong element.
  m_path->mp_structure = Tagging() ? m_nodes->Innermost() : nullptr;
  // The tree refuses tags past its depth limit. The flag keeps this to one warning, however many
  // tags are refused.
  if (m_nodes->DepthRefused() && !m_depth_warned) {
    m_depth_warned = true;
    if (mp_log != nullptr)
      mp_log->AddWarning("Structure tags nest deeper than " + std::to_string(Layout::StructNodeTree::kMaxDepth) +
                         " levels; the deeper tags were left out of the structure");
  }
}

void FlowToPDFStream::BoxTracker::Merge(Int32 bx, Int32 by, Int32 bw, Int32 bh) {
  // Worked in 64 bits, since the sum of a position and a size near the 32-bit limits would
  // overflow. The box (0, 0, 100, 50) merged with (80, -20, 40, 10) gives the edges 0, -20, 120
  // and 50, stored as (0, -20, 120, 70).
  const Int64 x1 = bx, y1 = by, x2 = Int64(bx) + bw, y2 = Int64(by) + bh;
  if (count == 0) {
    x = bx, y = by, width = bw, height = bh;
  } else {
    const Int64 nx = std::min<Int64>(x, std::min(x1, x2)), ny = std::min<Int64>(y, std::min(y1, y2));
    const Int64 mx = std::max<Int64>(Int64(x) + width, std::max(x1, x2));
    const Int64 my = std::max<Int64>(Int64(y) + height, std::max(y1, y2));
    x = static_cast<Int32>(nx);
    y = static_cast<Int32>(ny);
    width = static_cast<Int32>(std::min<Int64>(mx - nx, 0x7FFFFFFF));
    height = static_cast<Int32>(std::min<Int64>(my - ny, 0x7FFFFFFF));
  }
  // The count tells a tracker that has seen nothing from one whose box really lies at zero with no
  // size.
  ++count;
}

void FlowToPDFStream::FlushPath() {
  if (m_path) m_path->Flush();
}

void FlowToPDFStream::FlushAll() {
  FlushText();
  FlushPath();
}

void FlowToPDFStream::EnsurePage() {
  // Content that comes before any page gets one of 612 by 792 points. This applies only when the
  // stream makes its own pages; with a borrowed writer the caller has to begin the page.
  if (m_own_writer && m_page_number == 0 && !m_failed) BeginPage(24480, 31680);
}

// Starts a path at the pen unless one is already pending. The text object is ended first because
// path operators may not stand between BT and ET. The start is remembered so that ClosePath can
// tell whether the pen came back to it.
void FlowToPDFStream::OpenPathIfNeeded() {
  if (m_path->IsPending()) return;
  FlushText();
  m_path->MoveTo(m_pen_x, m_pen_y);
  m_subpath_x = m_pen_x;
  m_subpath_y = m_pen_y;
}

// ---- Paths ----

void FlowToPDFStream::MoveBy(Int32 dx, Int32 dy) {
  EnsurePage();
  // A zero move is dropped, so it does not break a pending path into a new subpath.
  if (dx == 0 && dy == 0) return;
  m_pen_x += dx * kToPoints;
  m_pen_y -= dy * kToPoints;
  // Without a pending path the pen just moves; OpenPathIfNeeded writes the moveto later, so moves
  // between drawings leave nothing in the content.
  if (m_path->IsPending()) {
    m_path->MoveTo(m_pen_x, m_pen_y);
    m_subpath_x = m_pen_x;
    m_subpath_y = m_pen_y;
  }
}

void FlowToPDFStream::LineBy(Int32 dx, Int32 dy) {
  OpenPathIfNeeded();
  // These turn the pen back into flow coordinates, measured down from the top of the page. On a
  // page 792 points high, a pen at (72, 720) gives (2880, 2880). The result is clamped so that the
  // cast to 32 bits stays defined.
  auto flow_x = [this] { return static_cast<Int32>(std::clamp(std::lround(m_pen_x * 40), -0x7FFFFFFFL, 0x7FFFFFFFL)); };
  auto flow_y = [this] {
    return static_cast<Int32>(std::clamp(std::lround((m_page_h - m_pen_y) * 40), -0x7FFFFFFFL, 0x7FFFFFFFL));
  };
  // Both ends go in as boxes without size, before and after the pen moves, so the tracked box
  // grows to contain the whole line.
  if (mp_tracker != nullptr) mp_tracker->Merge(flow_x(), flow_y(), 0, 0);
  m_pen_x += dx * kToPoints;
  m_pen_y -= dy * kToPoints;
  m_path->LineTo(m_pen_x, m_pen_y);
  if (mp_tracker != nullptr) mp_tracker->Merge(flow_x(), flow_y(), 0, 0);
}

void FlowToPDFStream::CurveBy(const Layout::CubicSegment& s) {
  OpenPathIfNeeded();
  // The start is copied because the pen is moved to the end before the control points, which are
  // offsets from the start, are worked out.
  const double x = m_pen_x, y = m_pen_y;
  m_pen_x = x + s.x * kToPoints;
  m_pen_y = y - s.y * kToPoints;
  m_path->CurveTo(x + s.c1x * kToPoints, y - s.c1y * kToPoints, x + s.c2x * kToPoints, y - s.c2y * kToPoints, m_pen_x,
                  m_pen_y);
}

void FlowToPDFStream::QuadCurveBy(const Layout::QuadraticSegment& s) {
  OpenPathIfNeeded();
  const double x0 = m_pen_x, y0 = m_pen_y;
  // Raised to a cubic by the same two-thirds rule as in ClippingPath. At the far end the distance
  // is taken from the new pen, so the pen must have moved before CurveTo is called.
  const double cx = x0 + s.cx * kToPoints, cy = y0 - s.cy * kToPoints;
  m_pen_x = x0 + s.x * kToPoints;
  m_pen_y = y0 - s.y * kToPoints;
  m_path->CurveTo(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), m_pen_x + 2.0 / 3 * (cx - m_pen_x),
                  m_pen_y + 2.0 / 3 * (cy - m_pen_y), m_pen_x, m_pen_y);
}

void FlowToPDFStream::ArcBy(const Layout::ArcSegment& s) {
  OpenPathIfNeeded();
  // Kind 1 sets both flags, 2 clears the sweep, 3 the large-arc flag, 4 both.
  bool large = true, sweep = true;
  if (s.curve_type == 2) sweep = false;
  if (s.curve_type == 3) large = false;
  if (s.curve_type == 4) large = sweep = false;
  m_pen_x += s.dx * kToPoints;
  m_pen_y -= s.dy * kToPoints;
  // ArcTo receives only the end point and takes the start from the path itself, which is why the
  // path must have been opened at the old pen. Rotation changes sign with the y flip.
  m_path->ArcTo(s.rx * kToPoints, s.ry * kToPoints, -s.rotation, large, sweep, m_pen_x, m_pen_y);
}

void FlowToPDFStream::Rect(Int32 x, Int32 y, Int32 width, Int32 height) {
  if (width == 0 || height == 0) return;
  if (!m_path->IsPending()) {
    FlushText();
    // A rectangle is a closed subpath of its own: no move to the pen.
  }
  // The offset points down from the pen to the top edge, while PDF wants the lower left corner, so
  // both y and height are subtracted. With the pen at 700, y of 40 and height of 80, the rectangle
  // runs from 697 to 699. The sum is made in double to avoid overflow, and the pen does not move.
  m_path->Rect(m_pen_x + x * kToPoints, m_pen_y - (static_cast<double>(y) + height) * kToPoints, width * kToPoints,
               height * kToPoints);
}

void FlowToPDFStream::ClosePath() {
  if (!m_path->IsPending()) return;
  // One flow unit of slack, with room for the rounding of the sums.
  const double slack = kToPoints + 1e-9;
  // The path is closed and painted only if the pen is back at the subpath's start. An end 0.02
  // points away counts as back; one 0.05 away leaves the path pending for more segments.
  if (std::fabs(m_pen_x - m_subpath_x) <= slack && std::fabs(m_pen_y - m_subpath_y) <= slack) {
    m_path->MarkClosed();
    FlushPath();
  }
}

// ---- Drawing state ----

void FlowToPDFStream::SetLineWidth(Int32 width) {
  // A negative width counts by its size.
  const double w = std::fabs(width * kToPoints);
  // A pending path is painted with the state found when it is flushed, so it has to go out before
  // the state changes, or it would be drawn with the new value. The other setters below keep the
  // same order, and those that compare first let runs of equal settings gather into one path.
  if (w != m_path->m_line_width) FlushPath();
  m_path->m_line_width = w;
}

namespace {

FlowGradient ToPdfGradient(const Layout::Gradient& g) {
  FlowGradient out;
  out.kind = g.m_type;
  // The geometry is copied in its own units; the origin it is measured from is stored beside the
  // gradient by the two setters below.
  for (int i = 0; i < 4; ++i) out.v[i] = g.m_geom[i];
  for (const Layout::GradientStop& s : g.m_stops) out.stops.push_back(GradientStop{s.position, s.argb});
  return out;
}

}  // namespace

void FlowToPDFStream::SetStrokeGradient(const Layout::Gradient& gradient) {
  FlushPath();
  m_path->m_stroke_gradient = ToPdfGradient(gradient);
  // The pen at this moment becomes the gradient's origin, so the pen moves that follow do not
  // shift the colours.
  m_path->m_stroke_origin[0] = m_pen_x;
  m_path->m_stroke_origin[1] = m_pen_y;
}

void FlowToPDFStream::SetFillGradient(const Layout::Gradient& gradient) {
  FlushPath();
  m_path->m_fill_gradient = ToPdfGradient(gradient);
  // Text uses this origin too: SetTextStyle builds its pattern from the fill gradient and the
  // place where it was set.
  m_path->m_fill_origin[0] = m_pen_x;
  m_path->m_fill_origin[1] = m_pen_y;
}

void FlowToPDFStream::SetStrokeColor(UInt32 argb) {
  // An equal colour still flushes when a gradient is active, because setting a plain colour
  // removes the gradient and so changes how the pending path would look.
  if (argb != m_path->m_stroke || m_path->m_stroke_gradient) FlushPath();
  m_path->m_stroke = argb;
  m_path->m_stroke_gradient.reset();
}

void FlowToPDFStream::SetFillColor(UInt32 argb) {
  if (argb != m_path->m_fill || m_path->m_fill_gradient) FlushPath();
  m_path->m_fill = argb;
  m_path->m_fill_gradient.reset();
}

void FlowToPDFStream::SetLineCap(Int32 cap) {
  if (cap != m_path->m_line_cap) FlushPath();
  m_path->m_line_cap = cap;
}

void FlowToPDFStream::SetLineJoin(Int32 join) {
  if (join != m_path->m_line_join) FlushPath();
  m_path->m_line_join = join;
}

void FlowToPDFStream::SetMiterLimit(double limit) {
  // Limits below 1 (and NaN) mean nothing in PDF: the default stays.
  if (!(limit >= 1) || !std::isfinite(limit)) limit = 0;
  // The value 0 stands for no limit set. The test above is written as a negation so that NaN,
  // which fails every comparison, ends up there as well.
  if (limit != m_path->m_miter_limit) FlushPath();
  m_path->m_miter_limit = limit;
}

void FlowToPDFStream::SetDashPattern(const Int32* lengths, UInt32 count) {
  FlushPath();
  m_path->m_dashes.clear();
  bool any = false, negative = false;
  // A null pointer skips the loop and leaves any false, so the method returns before the second
  // loop, which reads the array without a check.
  for (UInt32 i = 0; lengths != nullptr && i < count; ++i) {
    any = any || lengths[i] != 0;
    negative = negative || lengths[i] < 0;
  }
  // A pattern of zeros or with negative lengths draws nothing sensible:
  // the line stays solid.
  if (!any || negative) return;
  // Lengths are stored in points: 120 and 80 units become a dash of 3 and a gap of 2.
  for (UInt32 i = 0; i < count; ++i) m_path->m_dashes.push_back(lengths[i] * kToPoints);
}

void FlowToPDFStream::SetBlendMode(Int32 mode) {
  if (mode != m_path->m_blend_mode) FlushPath();
  m_path->m_blend_mode = mode;
}

// ---- Signals ----

void FlowToPDFStream::WriteProducer() {
  // Asks for the Info dictionary without creating it, so a document that has none gets no producer
  // entry.
  if (SDF::Obj* info = InfoDict(false)) {
    std::string producer = m_settings.producer + kyv::GetVersionNumber();
    if (!m_version.empty()) producer += ", layout engine V" + m_version;
    producer += "\n";
    info->PutText("Producer", UString(producer, TextEncoding::kUTF8));
  }
}

// EndPage uses this count to tell whether the page just added is the document's first, and
// WritePageComments uses it as the number of that page. The range is tested before the cast, and a
// NaN fails the test too.
Int64 FlowToPDFStream::PageTreeCount(PDFDoc& doc) {
  SDF::Obj* trailer = doc.GetTrailer();
  SDF::Obj* root = trailer != nullptr ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* pages = root != nullptr ? root->FindObj("Pages") : nullptr;
  SDF::Obj* count = pages != nullptr ? pages->FindObj("Count") : nullptr;
  // A count from the file is used only when it is a plausible page count.
  if (count != nullptr && count->IsNumber() && count->GetNumber() >= 0 && count->GetNumber() < 2147483647.0)
    return static_cast<Int64>(count->GetNumber());
  return doc.GetPageCount();  // a tree without a usable count is walked
}

// Returns null if the trailer is missing, or if Info is absent or no dictionary and create is
// false. With create set, an unusable entry is replaced by a new indirect dictionary.
SDF::Obj* FlowToPDFStream::InfoDict(bool create) {
  SDF::Obj* trailer = mp_doc->GetTrailer();
  if (trailer == nullptr) return nullptr;
  SDF::Obj* info = trailer->FindObj("Info");
  if ((info == nullptr || !info->IsDict()) && create) {
    info = mp_doc->CreateIndirectDict();
    trailer->Put(SDF::Name("Info"), info);
  }
  return info != nullptr && info->IsDict() ? info : nullptr;
}

void FlowToPDFStream::ApplyMetadata(StringRef json) {
  JsonReader reader(json);
  // Text that does not parse, or whose root is no object, is ignored as a whole, so no part of it
  // reaches the document.
  if (reader.HasParseError() || !reader.IsRootObject()) return;
  auto text_of = [&](const char* key) {
    StringRef v;
    if (!reader.GetString(StringRef(key), v)) return std::string();
    return v.ToStdString();
  };
  auto put_text = [&](const char* key, const std::string& value) {
    // An empty or absent value leaves an existing entry as it was instead of blanking it.
    if (value.empty()) return;
    if (SDF::Obj* info = InfoDict(true)) info->PutText(key, UString(value, TextEncoding::kUTF8));
  };
  const std::string title = text_of("title");
  if (!title.empty()) {
    put_text("Title", title);
    SDF::Obj* root = mp_doc->GetTrailer()->FindObj("Root");
    if (root != nullptr && root->IsDict()) {
      SDF::Obj* prefs = root->FindObj("ViewerPreferences");
      if (prefs == nullptr || !prefs->IsDict()) prefs = root->PutDict("ViewerPreferences");
      // Asks viewers to show the title in their window instead of the file name, which makes sense
      // only once a title is set.
      prefs->PutBool("DisplayDocTitle", true);
    }
  }
  put_text("Author", text_of("author"));
  put_text("Subject", text_of("subject"));
  JsonTypedValue keywords;
  if (reader.GetMember(StringRef("keywords"), keywords) == kJsonArray) {
    JsonReader list(keywords.Node());
    std::string joined;
    for (UInt32 i = 0;; ++i) {
      JsonTypedValue item;
      const JsonValueType type = list.GetAt(i, item);
      // Null comes back both for a null item and for an index past the end, so the size decides
      // which it is. From the items "a", null and "b", the null is skipped and the result is "a,
      // b".
      if (type == kJsonNull && i >= list.GetRootSize()) break;
      if (type != kJsonString || item.String().IsEmpty()) continue;
      // Keywords read as a list: one separator between them.
      if (!joined.empty()) joined += ", ";
      joined += item.String().ToStdString();
    }
    put_text("Keywords", joined);
  }
}

// Dispatches the control texts that travel with the content. In the test below, strchr would also
// find the terminating zero of its list, so a zero as third character is refused first. A new
// signal has to have its first letter in that list, or it will not get past the test.
void FlowToPDFStream::OnSignal(StringRef text) {
  // The signals acted on here, by the letter after their braces: the line
  // and fill signals every line sends pass by without a comparison each.
  if (text.Size() < 3 || !StartsWith(text, "{{") || text.Data()[2] == '\0' ||
      std::strchr("CURIvlmN", text.Data()[2]) == nullptr)
    return;
  if (StartsWith(text, "{{CommentMarkerStart}}") || StartsWith(text, "{{CommentMarkerEnd}}")) {
    const bool end = StartsWith(text, "{{CommentMarkerEnd}}");
    // 20 and 22 are the lengths of the two markers with their braces, so what remains is the id.
    // It must be a whole number to its last character; a marker with anything else is ignored.
    const std::string number = After(text, end ? 20 : 22);
    char* stop = nullptr;
    const long id = std::strtol(number.c_str(), &stop, 10);
    if (stop != number.c_str() && *stop == '\0' && id >= INT32_MIN && id <= INT32_MAX)
      OnCommentMarker(static_cast<Int32>(id), end);
  } else if (StartsWith(text, "{{URL}}") || StartsWith(text, "{{REF}}")) {
    // The link is tied to a structure element only if the innermost one is a Link; otherwise it is
    // kept without a node.
    Layout::StructNode* node = Tagging() ? m_nodes->Innermost() : nullptr;
    if (node != nullptr && node->Type() != "Link") node = nullptr;
    m_links->BeginLink(After(text, 7), m_page_number, node);
  } else if (StartsWith(text, "{{URL_END}}") || StartsWith(text, "{{REF_END}}")) {
    m_links->EndLink();
  } else if (StartsWith(text, "{{ImageURI}}")) {
    // Kept until a picture is drawn, which then gets a link to it; DrawPicture clears it after
    // use.
    m_image_uri = After(text, 12);
  } else if (StartsWith(text, "{{version}}")) {
    m_version = After(text, 11);
  } else if (StartsWith(text, "{{lang}}")) {
    m_language = After(text, 8);
    SDF::Obj* root = mp_doc->GetTrailer() ? mp_doc->GetTrailer()->FindObj("Root") : nullptr;
    if (root != nullptr && root->IsDict() && !m_language.empty()) {
      root->PutText("Lang", UString(m_language, TextEncoding::kUTF8));
    }
  } else if (StartsWith(text, "{{metadata}}")) {
    ApplyMetadata(StringRef(text.Data() + 12, text.Size() - 12));
  } else if (StartsWith(text, "{{NumberOfPages") && text.Size() >= 17 &&
             std::memcmp(text.Data() + text.Size() - 2, "}}", 2) == 0) {
    // The opening with its braces takes 15 characters and the closing braces 2. From
    // "{{NumberOfPages12,-1}}" this leaves "12,-1", so the placeholder is "12" and the offset -1.
    // Without a comma the whole text is the placeholder and the offset stays 0.
    const std::string inner(text.Data() + 15, text.Size() - 17);
    const size_t comma = inner.find(',');
    m_field_placeholder = inner.substr(0, comma);
    m_field_offset = 0;
    if (comma != std::string::npos) {
      const std::string rest = inner.substr(comma + 1);
      char* end = nullptr;
      const long v = std::strtol(rest.c_str(), &end, 10);
      if (end != rest.c_str()) m_field_offset = static_cast<Int32>(std::clamp<long>(v, -1000000, 1000000));
    }
    // The signal draws nothing itself. The next DrawGlyphs call is answered with the page-count
    // form instead of its glyphs.
    m_field_pending = true;
  }
}

// ---- Structure ----

void FlowToPDFStream::BeginStructure(StringRef text) {
  const Layout::StructTag tag = Layout::ParseStructTag(text);
  const bool non_struct = tag.kind == 4 && tag.type == "NonStruct";
  // The list is capped, so tags past the limit are not remembered; EndStructure then works out
  // their key by parsing the text again.
  if (m_open_tags.size() < kMaxOpenTags) m_open_tags.push_back({text.ToStdString(), tag.Key(), non_struct});
  if (tag.kind == 4) {
    char* end = nullptr;
    const long id = std::strtol(tag.third.c_str(), &end, 10);
    const bool number = end != tag.third.c_str() && *end == '\0' && id >= -0x7FFFFFFFL && id <= 0x7FFFFFFFL;
    // Anchors are set whether or not the document is tagged, since links need their targets in
    // both cases. An id of 0, or one that is no whole number, sets none.
    if (number && id != 0) m_links->SetAnchor(static_cast<Int32>(id), m_page_number, m_pen_x, m_pen_y, tag.type, tag.trailing);
    if (non_struct) return;
  }
  // The path drawn so far belongs to the element open until now, so it goes out before the new
  // node becomes the innermost.
  FlushPath();
  if (!Tagging()) return;
  // The new node's text starts marked content of its own; the text object
  // stays open for it.
  if (m_nodes->Open(tag) && tag.kind != 2) m_text->EndMarked();
  UpdateWritersNode();
  // Boxes are tracked for the tagging report only.
  if (mp_tag_sink == nullptr) return;
  // Boxes are kept by the tag's full text, so tags with equal text on one page share one box.
  const std::string key = text.ToStdString();
  m_tag_stack.push_back(key);
  mp_tracker = &m_tag_map[key];
}

void FlowToPDFStream::EndStructure(StringRef text) {
  std::string key;
  bool non_struct = false;
  // The innermost open tag of this text; the ones opened after it close
  // with it (as the tree closes them) and leave the list too.
  size_t at = m_open_tags.size();
  while (at > 0 && StringRef(m_open_tags[at - 1].text) != text) --at;
  if (at > 0) {
    key = std::move(m_open_tags[at - 1].key);
    non_struct = m_open_tags[at - 1].non_struct;
    // Cutting the list here drops the matched tag and all that were opened after it.
    m_open_tags.resize(at - 1);
  } else {
    // The tag is not in the list, either because it was past the cap or because it was never
    // opened, so its key comes from the text itself.
    const Layout::StructTag tag = Layout::ParseStructTag(text);
    non_struct = tag.kind == 4 && tag.type == "NonStruct";
    key = tag.Key();
  }
  if (non_struct) return;
  // Flushed while the closing node is still the innermost, so the pending path is marked as its
  // content.
  FlushPath();
  if (!Tagging()) return;
  m_nodes->CloseKey(key);
  UpdateWritersNode();
  if (mp_tag_sink == nullptr && m_tag_stack.empty()) return;
  if (m_tag_stack.size() > 1) {
    // Copied before the pop, because the closed tag's box is then merged into the enclosing tag's
    // box, which is how an outer box comes to cover its inner ones. A box that saw nothing is not
    // merged.
    const BoxTracker closed = m_tag_map[m_tag_stack.back()];
    m_tag_stack.pop_back();
    mp_tracker = &m_tag_map[m_tag_stack.back()];
    if (closed.count > 0) mp_tracker->Merge(closed.x, closed.y, closed.width, closed.height);
  } else {
    m_tag_stack.clear();
    mp_tracker = nullptr;
  }
}

void FlowToPDFStream::OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) {
  // Only boxes of kind 2 are used, and only while a tag is being tracked. Their position is
  // relative to the pen, so the pen is added in flow units.
  if (kind != 2 || mp_tracker == nullptr) return;
  const Int64 px = Int64(x) + std::clamp(std::llround(m_pen_x * 40), -0x7FFFFFFFLL, 0x7FFFFFFFLL);
  const Int64 py = Int64(y) + std::clamp(std::llround((m_page_h - m_pen_y) * 40), -0x7FFFFFFFLL, 0x7FFFFFFFLL);
  mp_tracker->Merge(static_cast<Int32>(std::clamp<Int64>(px, -0x7FFFFFFF, 0x7FFFFFFF)),
                    static_cast<Int32>(std::clamp<Int64>(py, -0x7FFFFFFF, 0x7FFFFFFF)), width, height);
}

// ---- Pictures ----

void FlowToPDFStream::DrawPicture(const Layout::ImageFill& picture) {
  std::optional<Profiler::SectionScope> timed;
  if (mp_log != nullptr) timed.emplace(mp_log->Timer(), Layout::LayoutImage);
  EnsurePage();
  FlushAll();
  // A picture needs bytes or a path. Without either nothing is drawn, though the text and path
  // before it have already been flushed.
  if ((picture.data == nullptr || picture.length == 0) && picture.path.IsEmpty()) return;
  LockHold hold(*this);
  if (!hold.Held()) return;
  const bool marked = BeginMarkedContent();
  FlowPictureWriter::Placement place;
  place.pen_x = m_pen_x;
  place.pen_y = m_pen_y;
  place.page = m_page.GetSDFObj();
  place.groups = m_levels.back().matrix;
  place.blend_mode = FlowPathState::PdfBlendMode(m_path->m_blend_mode);
  place.settings = &m_settings;
  FlowPictureWriter::Box box;
  // If drawing throws, the marked content is still ended before the exception goes on, so begins
  // and ends stay paired in the page's content.
  try {
    box = m_pictures->Draw(picture, place, *m_builder, *mp_writer);
  } catch (...) {
    if (marked) mp_writer->WriteElement(m_struct_builder->CreateMarkedContentEnd());
    throw;
  }
  if (marked) mp_writer->WriteElement(m_struct_builder->CreateMarkedContentEnd());
  // The link is added and the address cleared only if something was drawn; after a picture that
  // was not drawn, the address waits for the next one.
  if (!m_image_uri.empty() && box.drawn && m_own_writer) {
    FlowLinkSet::AddUriLink(*mp_doc, m_page.GetSDFObj(), box.x1, box.y1, box.x2, box.y2, m_image_uri, false);
    m_image_uri.clear();
  }
}

// ---- Text ----

void FlowToPDFStream::SetTextStyle(const Layout::TextStyleRecord& style) {
  const double size = style.size * kToPoints;
  // A change of size ends the text object before the new size is set.
  if (size != m_text->GetFontSize()) FlushText();
  m_text->SetFontSize(size);
  // A record without a text colour (0) leaves the text in the fill colour.
  m_text_color_from_style = style.w6 != 0;
  m_text->SetFillColor(static_cast<UInt32>(style.w6));
  m_text->SetOutline(static_cast<UInt32>(style.w7), style.w8 * kToPoints);
  m_text->SetHorizontalScale(style.h_scale);
  m_text->SetNoText((style.flags & Layout::TextStyleRecord::kNoText) != 0);
  // Glyphs filled by the gradient set last: a shading pattern over the run.
  SDF::Obj* pattern = nullptr;
  if ((style.flags & Layout::TextStyleRecord::kGradientFill) != 0 && m_path->m_fill_gradient && mp_doc != nullptr) {
    // The pattern starts where the gradient was set, not at the pen, so the runs drawn under one
    // gradient share one span of colour.
    pattern = WriteGradientPattern(mp_doc, m_path->m_fill_origin[0], m_path->m_fill_origin[1], *m_path->m_fill_gradient,
                                   false)
                  .GetSDFObj();
    // A pattern lies in the page's space: inside turned or scaled groups it
    // takes their transform, so that it stays on the glyphs.
    if (pattern != nullptr && !m_levels.back().matrix.IsIdentity()) pattern->PutMatrix("Matrix", m_levels.back().matrix);
  }
  // Passing null removes the pattern of an earlier style, so this has to be called for styles
  // without a gradient too.
  m_text->SetFillPattern(pattern);
}

// The face arrives as an untyped pointer and has to be an FT::FreeTypeFace or null. If no font is
// found, for instance because the face is not scalable, the font set before stays in use.
void FlowToPDFStream::SetFont(const FontSupport::FontDescription& font, const Layout::TextMetrics& metrics,
                              void* face_ptr) {
  auto* face = static_cast<FT::FreeTypeFace*>(face_ptr);
  // Cleared before the font is looked up, so the slant given to an earlier font does not carry
  // over.
  m_text->SetSkew(0);
  m_links->SetLinkMetrics((std::abs(static_cast<double>(metrics.v[0])) + std::abs(static_cast<double>(metrics.v[1]))) *
                             kToPoints,
                         std::abs(static_cast<double>(metrics.v[1])) * kToPoints);
  {
    // The absolute values allow for either sign. With 360 and -120 the run is 480 units or 12
    // points high, with 3 points below the baseline.
    const double height =
        (std::abs(static_cast<double>(metrics.v[0])) + std::abs(static_cast<double>(metrics.v[1]))) * kToPoints;
    const double descent = std::abs(static_cast<double>(metrics.v[1])) * kToPoints;
    // Metrics without a usable height leave the last good values, which comment rectangles are
    // built from.
    if (height > 0 && std::isfinite(height) && std::isfinite(descent)) m_run_height = height, m_run_descent = descent;
  }
  FlowFontSelection chosen;
  bool found = false;
  bool embolden = false, slant = false;
  if (face != nullptr) {
    FT_FaceRec_* ft = face->GetFTFace();
    const bool scalable = ft != nullptr && FT_IS_SCALABLE(ft);
    if (scalable && face->IsBoxFont()) {
      found = m_fonts->FontForDescription(font, StringRef("box_font"), chosen);
    } else if (scalable) {
      found = m_fonts->FontForFace(*face, chosen);
      embolden = face->NeedsSyntheticBold(font);
      slant = face->NeedsSyntheticItalic(font);
    }
  } else {
    found = m_fonts->FontForDescription(font, StringRef("no_face"), chosen);
  }
  if (found) {
    // Set once per font: putting them again at every font change made a new
    // value and a change record each time.
    // The font in use already has them: a sheet sets the same font for
    // every cell.
    SDF::Obj* dict = chosen.font.GetSDFObj();
    // A standard font is written as it is: nothing regenerates it at the
    // save, which would leave these entries in the file.
    // Against the font as set: a stand-in may be in use for it.
    SDF::Obj* current = m_text->GetSelectedFont().font.GetSDFObj();
    // A change of font ends the text object. In simple-code mode the dictionary is left as it is;
    // the other modes get their two entries first, each written only if it is missing or
    // different.
    if (dict != current && chosen.mode == kFlowSimpleCodes) {
      FlushText();
    } else if (dict != current) {
      SDF::Obj* keep_box = dict->FindObj("_kyvKeepAscentDescentBox");
      if (!keep_box || !keep_box->IsBool() || !keep_box->GetBool()) dict->PutBool("_kyvKeepAscentDescentBox", true);
      SDF::Obj* rounding = dict->FindObj("_kyvGlyphRounding");
      if (!rounding || !rounding->IsNumber() || rounding->GetNumber() != 32) dict->PutNumber("_kyvGlyphRounding", 32);
      FlushText();
    }
    m_text->SetFont(chosen, face);
    // Kept so that WritePageCountForm can look up glyphs; it is null when the font was set without
    // a face.
    mp_face = face;
    m_text->SetEmbolden(embolden);
    // A slant of one third leans the glyphs by about 18 degrees.
    if (slant) m_text->SetSkew(0.3333);
  }
}

void FlowToPDFStream::DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) {
  EnsurePage();
  if (m_field_pending) {
    m_field_pending = false;
    FlushPath();
    WritePageCountForm(StringRef(m_field_placeholder), m_field_offset);
    return;
  }
  FlushPath();
  if (count == 0 || glyphs == nullptr) return;
  // Measured from the first glyph's offset to the end of the last one's advance. With a first x of
  // 0 and a last x of 800 with an advance of 300, the width is 1100 units or 27.5 points.
  const double width = (static_cast<double>(glyphs[count - 1].x) + glyphs[count - 1].advance - glyphs[0].x) * kToPoints;
  // The run's glyphs start at their offset from the pen: a link's area
  // starts there, not at the line's start.
  if (m_links->InLink()) m_links->AddRun(m_pen_x + glyphs[0].x * kToPoints, m_pen_y, width);
  // Runs are collected only if the document has comments, since they serve only to place the
  // comments' rectangles.
  if (!m_comment_records.empty() && m_page_number != 0)
    m_page_runs.push_back({m_pen_x + glyphs[0].x * kToPoints, m_pen_y, width, m_run_height, m_run_descent});
  m_links->OnGlyphRun(m_pen_y + m_text->GetFontSize());
  LockHold hold(*this);
  if (!hold.Held()) return;
  // The text object opened for the marks is opened in the font the glyphs
  // are written in.
  m_text->UseSubstitute(glyphs, count);
  MarkText();
  // Text whose style names no colour follows the fill colour, read here because it can change
  // between the style and the glyphs.
  if (!m_text_color_from_style) m_text->SetFillColor(m_path->m_fill);
  m_text->WriteGlyphs(glyphs, count, m_pen_x, m_pen_y);
}

// Writes the form's text into its stream, either when the form is first placed or again when its
// text changes. With no font the stream stays without text.
void FlowToPDFStream::BuildPageCountForm(PageCountForm& form) {
  ElementWriterImpl writer;
  if (form.stream != nullptr) {
    writer.Begin(form.stream, true, nullptr);
  } else {
    writer.Begin(mp_doc, true);
  }
  ElementBuilder builder;
  if (form.font.font.GetSDFObj() != nullptr) {
    writer.WriteElement(builder.CreateTextBegin(form.font.font, form.size));
    const UString text(form.shown, TextEncoding::kUTF8);
    std::string codes;
    std::vector<UInt32> cps;
    const bool one_byte = form.font.mode == kFlowSimpleCodes;
    for (Int32 i = 0; i < static_cast<Int32>(text.GetLength()); ++i) {
      const UInt32 c = text.GetAt(i);
      if (one_byte) {
        // A character the code page lacks is left out.
        UInt8 byte = 0;
        if (SimpleFontCode(form.font.font, c, byte)) codes.push_back(static_cast<char>(byte));
      } else if (form.font.mode == kFlowGlyphCodes) {
        auto g = form.glyphs.find(c);
        // A character without a recorded glyph gets glyph 0. The code is two bytes, high byte
        // first, so glyph 0x0123 is written as 01 23.
        const UInt32 gid = g == form.glyphs.end() ? 0 : g->second;
        codes.push_back(static_cast<char>(gid >> 8));
        codes.push_back(static_cast<char>(gid & 0xFF));
      } else {
        // In the remaining mode the code is the character itself, and the characters are also
        // gathered so that the font can be prepared for them before the run is made.
        cps.push_back(c);
        codes.push_back(static_cast<char>(c >> 8));
        codes.push_back(static_cast<char>(c & 0xFF));
      }
    }
    if (!cps.empty()) {
      try {
        form.font.font.PrepareToRenderText(UString(cps.data(), static_cast<Int32>(cps.size())));
      } catch (const Common::Exception& e) {
        // The run is written as it is; the font may lack some of its glyphs.
        Common::ReportToSink(0, "Text could not be prepared for rendering in its font", e.GetMessage());
      }
    }
    Element& run = builder.CreateTextRun(codes.data(), static_cast<Int32>(codes.size()));
    builder.GetImpl().Tm(form.h, 0, 0, form.v, 0, 0);
    writer.WriteElement(run);
    writer.WriteElement(builder.CreateTextEnd());
  }
  form.stream = writer.End();
  SDF::Obj* bbox = form.stream->PutArray("BBox");
  for (double v : {0.0, 0.0, form.width, form.height}) bbox->PushBackNumber(v);
  form.stream->PutName("Subtype", "Form");
  form.stream->PutName("Type", "XObject");
}

void FlowToPDFStream::WritePageCountForm(StringRef placeholder, Int32 offset) {
  if (!m_text->HasFont()) return;
  const FlowFontSelection& font = m_text->GetFont();
  const double size = m_text->GetFontSize();
  PageCountForm* form = nullptr;
  for (auto& f : m_forms) {
    // Places that agree in font, size and offset share one form, so the final count is written
    // once for all of them.
    if (f->font.font.GetSDFObj() == font.font.GetSDFObj() && f->size == size && f->offset == offset) {
      form = f.get();
      break;
    }
  }
  if (form == nullptr) {
    m_forms.push_back(std::make_unique<PageCountForm>());
    form = m_forms.back().get();
    form->font = font;
    if (font.mode == kFlowSimpleCodes) std::tie(form->h, form->v) = m_text->GetSubstituteScale();
    form->size = size;
    form->offset = offset;
    form->width = m_page_w;
    form->height = m_page_h;
    if (font.mode == kFlowGlyphCodes && mp_face != nullptr) {
      // The final text is a number that an offset can make negative, so the ten digits and the
      // minus sign are looked up now, together with the placeholder's own characters.
      std::vector<UInt32> chars = {'-'};
      for (UInt32 c = '0'; c <= '9'; ++c) chars.push_back(c);
      const UString shown(placeholder.ToStdString(), TextEncoding::kUTF8);
      for (Int32 i = 0; i < static_cast<Int32>(shown.GetLength()); ++i) chars.push_back(shown.GetAt(i));
      for (UInt32 c : chars) form->glyphs[c] = mp_face->GetGlyphIndex(c);
    }
  }
  const std::string text = placeholder.ToStdString();
  if (form->stream == nullptr || form->shown != text) {
    form->shown = text;
    BuildPageCountForm(*form);
  }
  // A form cannot be placed inside a text object, so that is ended first.
  FlushText();
  LockHold hold(*this);
  if (!hold.Held()) return;
  mp_writer->WritePlacedElement(m_builder->CreateForm(form->stream, Common::Matrix2D(1, 0, 0, 1, m_pen_x, m_pen_y)));
  m_builder->GetImpl().NullifyCurrentElement();
}

// ---- Pages ----

void FlowToPDFStream::BeginPage(Int32 width, Int32 height) {
  // A page still open is finished first, so that nothing of it is lost.
  if (m_page_number != 0) EndPage();
  // Numbers need to be unique only within one page's content, so each page starts again from 0.
  m_mcid_counter = 0;
  // A page is at least one point and at most the 14,400 points viewers
  // accept on each side.
  const double asked_w = width * kToPoints, asked_h = height * kToPoints;
  // A width of 0 becomes 1 point, and 600000 units, which is 15000 points, becomes 14400. The page
  // is still made; the change is only logged.
  const double w = std::clamp(asked_w, 1.0, 14400.0), h = std::clamp(asked_h, 1.0, 14400.0);
  if ((w != asked_w || h != asked_h) && mp_log != nullptr) {
    mp_log->AddWarning("Page size " + std::to_string(asked_w) + " x " + std::to_string(asked_h) +
                       " points is out of range; the page is " + std::to_string(w) + " x " + std::to_string(h));
  }
  {
    LockHold hold(*this);
    if (!hold.Held()) return;
    if (m_own_writer) {
      // One group dictionary is made on the first page and shared by every later page.
      if (mp_group == nullptr) {
        mp_group = mp_doc->CreateIndirectDict();
        mp_group->PutName("Type", "Group");
        mp_group->PutName("S", "Transparency");
        mp_group->PutName("CS", "DeviceRGB");
        mp_group->PutBool("I", false);
        mp_group->PutBool("K", false);
      }
      m_page_number = ++m_pages_begun;
      m_page = mp_pdf->PageCreate(PDF::Rect(0, 0, w, h));
      m_page.GetSDFObj()->Put(SDF::Name("Group"), mp_group);
      m_links->SetPage(m_page_number, m_page.GetSDFObj());
      if (Tagging()) {
        // A page node is opened as the parent of the page's tags; FinishPageStructure hands that
        // node and what lies under it to the structure writer.
        const Layout::StructTag tag = Layout::ParseStructTag(StringRef("<<Page:" + std::to_string(m_page_number) + ":>>"));
        m_nodes->Open(tag);
        mp_page_node = m_nodes->Innermost();
        UpdateWritersNode();
      }
      m_own_writer->Begin(m_page, ElementWriterImpl::e_overlay, true, true);
      m_writer_open = true;
    } else {
      m_page_number = ++m_pages_begun;
      // If the caller has already begun the writer, m_writer_open stays false, and EndPage then
      // leaves ending it to the caller too.
      if (!m_already_begun) {
        mp_writer->Begin(mp_doc, true);
        m_writer_open = true;
      }
    }
  }
  m_pen_x = 0;
  // The flow starts at the top left, which in PDF coordinates is y equal to the page height.
  m_pen_y = h;
  m_page_w = w;
  m_page_h = h;
  m_builder->Reset();
  m_levels.clear();
  m_levels.emplace_back();
}

// Undoes a level in the reverse of the order in which its parts were written: the inner clip, the
// group's own clip, then the transform's save. Each part is cleared once closed, so nothing is
// restored twice.
void FlowToPDFStream::CloseLevel(GroupLevel& level) {
  if (level.clip) {
    level.clip->Restore();
    level.clip.reset();
  }
  if (level.group_clip) {
    level.group_clip->Restore();
    level.group_clip.reset();
  }
  if (level.saved) {
    mp_writer->WriteElement(m_builder->CreateGroupEnd());
    level.saved = false;
  }
}

void FlowToPDFStream::EndPage() {
  if (m_page_number == 0) return;
  FlushAll();
  // Every clip and group still open is closed, innermost first.
  while (!m_levels.empty()) {
    CloseLevel(m_levels.back());
    m_levels.pop_back();
  }
  // The base level is put back at once, since other methods read the last level without checking
  // for an empty list.
  m_levels.emplace_back();
  // One warning per character and font, on the first page it is lost on,
  // with the character's code: a private-use or unassigned one shows as
  // nothing in the text.
  for (const auto& [code, family] : m_text->Missing()) {
    // The pair of character and font family is remembered, so a later page that lacks the same
    // character does not warn again.
    if (mp_log == nullptr || !m_reported_missing.emplace(code, family).second) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", code);
    std::string shown;
    if (code >= 0x21 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
        !(code >= 0xE000 && code <= 0xF8FF)) {
      Layout::Utf8Append(shown, code);
      shown = " \"" + shown + "\"";
    }
    mp_log->AddWarning("Failed to encode " + std::string(hex) + shown + " in font \"" +
                       (family.empty() ? std::string("(none)") : family) + "\" on page " +
                       std::to_string(m_page_number));
  }
  m_text->ClearMissing();
  LockHold hold(*this);
  const bool held = hold.Held();
  if (held && m_own_writer && m_page.GetSDFObj() != nullptr) {
    // The page joins the tree before its structure and comments are written, because the comments
    // take the page's number from the tree's count.
    mp_pdf->PagePushBack(m_page);
    FinishPageStructure();
    if (m_settings.write_producer && !m_producer_decided) {
      // Decided once, on the first page finished. The producer is written only if that page is
      // alone in the tree, so a document that already had pages keeps its own entry.
      m_producer_decided = true;
      if (PageTreeCount(*mp_pdf) == 1) WriteProducer();
    }
  }
  // This runs even without the lock, so the writer is not left open for the next page.
  if (m_writer_open) {
    m_writer_open = false;
    mp_last_content = mp_writer->End();
  }
  m_page_number = 0;
  // Whatever happened, no node of this page is used after it.
  m_path->mp_structure = nullptr;
  mp_page_node = nullptr;
  m_tag_stack.clear();
  m_tag_map.clear();
  mp_tracker = nullptr;
  m_nodes->ReleaseFinished();
  // Saving comes after the content stream has ended, so the saved document includes this page
  // whole.
  if (held && m_settings.incremental_save) SaveIncrementally();
  m_page = Page();
}

void FlowToPDFStream::SaveIncrementally() {
  const UInt32 objects = mp_doc->XRefSize();
  // The first test keeps the unsigned subtraction from wrapping. With 1000 objects at the last
  // save and a threshold of 500, a total of 1500 does not save yet and 1501 does.
  if (objects <= m_objects_at_save || objects - m_objects_at_save <= m_settings.incremental_save_objects) return;
  try {
    // Only an output the caller named is written: the document's own file
    // may be the input of this very run.
    if (!m_settings.incremental_save_path.empty()) {
      mp_doc->Save(UString(m_settings.incremental_save_path, TextEncoding::kUTF8), SDF::SDFDoc::e_incremental, nullptr,
                   "%PDF-1.7");
    } else {
      const char* buffer = nullptr;
      UInt32 size = 0;
      mp_doc->Save(buffer, size, SDF::SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    }
    // Updated only after a save that worked, so it holds the number of objects at the last
    // successful save.
    m_objects_at_save = objects;
  } catch (const std::exception& e) {
    // The document stays whole in memory; only the saving stops, and the
    // caller learns that its file is not complete.
    m_settings.incremental_save = false;
    if (mp_log != nullptr) mp_log->AddWarning(std::string("Incremental save failed: ") + e.what());
  }
}

// Clears what belongs to one document: the warnings already given, the font state, the page-count
// forms and the page numbering. Forms kept from an earlier run would otherwise be rewritten with
// this run's page count.
void FlowToPDFStream::BeginDocument() {
  m_reported_missing.clear();
  m_fonts->BeginDocument(mp_doc, mp_log);
  m_text->ForgetSubstitutes();
  m_forms.clear();
  m_pages_begun = 0;
}

void FlowToPDFStream::FinishPageStructure() {
  if (Tagging() && mp_page_node != nullptr) {
    m_nodes->FinishPage(mp_page_node);
    // The page's links are passed to the structure writer before ResolvePage runs, so the writing
    // has to come first.
    m_structure->WritePage(m_page.GetSDFObj(), *mp_page_node, m_links->PageLinks());
    if (mp_tag_sink != nullptr) ReportTags();
  }
  m_links->ResolvePage(Tagging() ? m_structure.get() : nullptr);
  WritePageComments();
}

// A line's markers reach the writer after the line's glyphs, with the pen
// where each stands: a range is the page's runs from the start's line on,
// cut at the start's and the end's places on their lines.
void FlowToPDFStream::OnCommentMarker(Int32 id, bool end) {
  // Markers for ids without a comment record are ignored, as are those that arrive when no page is
  // open.
  if (m_page_number == 0 || m_comment_records.find(id) == m_comment_records.end()) return;
  const auto same_line = [](double a, double b) { return std::abs(a - b) < 0.01; };
  if (!end) {
    // A second start for a range that is already open is ignored, so the first one keeps its
    // place.
    if (m_open_ranges.count(id) != 0) return;
    // The line's runs have already been recorded, so the search goes back to the first run on the
    // pen's line, within 0.01 points. Runs before the marker are included here and cut off by x in
    // AddCommentRange.
    size_t first = m_page_runs.size();
    while (first > 0 && same_line(m_page_runs[first - 1].y, m_pen_y)) --first;
    m_open_ranges[id] = {first, m_pen_x, m_pen_y, false};
    return;
  }
  auto open = m_open_ranges.find(id);
  // An end without its start (it was on no page) anchors where it stands.
  const OpenCommentRange range = open != m_open_ranges.end() ? open->second : OpenCommentRange{m_page_runs.size(), m_pen_x, m_pen_y, false};
  if (open != m_open_ranges.end()) m_open_ranges.erase(open);
  AddCommentRange(id, range, true);
}

// Turns one range into rectangles, one for each run it touches. If the marker that ends it has
// been reached, ended is true and the pen stands at the end.
void FlowToPDFStream::AddCommentRange(Int32 id, const OpenCommentRange& range, bool ended) {
  const auto same_line = [](double a, double b) { return std::abs(a - b) < 0.01; };
  const auto units = [](double v) {
    return static_cast<Int32>(std::clamp(std::llround(v * 40), -0x7FFFFFFFLL, 0x7FFFFFFFLL));
  };
  std::vector<Layout::CommentRect>& rects = m_page_comment_anchors[id];
  const size_t before = rects.size();
  for (size_t i = std::min(range.first, m_page_runs.size()); i < m_page_runs.size(); ++i) {
    const CommentRun& run = m_page_runs[i];
    double x1 = run.x, x2 = run.x + run.width;
    // A run at x 100 and 50 points wide, with the start at 120 and the end at 140 on its line, is
    // cut to 120 through 140, giving a rectangle 800 units wide. A range carried over from an
    // earlier page has no start on this one, so its left side is not cut.
    if (!range.from_page_start && same_line(run.y, range.y)) x1 = std::max(x1, range.x);
    if (ended && same_line(run.y, m_pen_y)) x2 = std::min(x2, m_pen_x);
    // Also skips runs wholly before the start or after the end, whose width has turned negative.
    if (x2 - x1 < 0.01) continue;
    rects.push_back({units(x1), units(run.y - run.descent), units(x2 - x1), units(run.height)});
  }
  // A range without text (a bare reference) is anchored where it ends.
  if (rects.size() == before && ended) rects.push_back({units(m_pen_x), units(m_pen_y - m_run_descent), 0, units(m_run_height)});
  // Indexing the map above created an entry for the id; an empty one is removed so that
  // WritePageComments can tell a page without anchors.
  if (rects.empty()) m_page_comment_anchors.erase(id);
}

void FlowToPDFStream::WritePageComments() {
  // Ranges still open go on to the next page, from its start.
  for (auto& [id, range] : m_open_ranges) {
    AddCommentRange(id, range, false);
    // The runs are cleared for the next page, so the carried range starts at index 0 and is
    // flagged as having no start of its own there.
    range = {0, 0, 0, true};
  }
  m_page_runs.clear();
  Layout::CommentAnchors anchors;
  // Swapping empties the member before anything can throw, so a page whose comments fail does not
  // pass its anchors on to the next.
  anchors.swap(m_page_comment_anchors);
  if (anchors.empty() || m_page.GetSDFObj() == nullptr) return;
  try {
    Filters::MemoryFilter sink(4096, false);
    // The page was added just before at the end of the tree, so the tree's count is its number.
    Layout::WriteCommentAnnotations(anchors, m_comment_records, static_cast<Int32>(PageTreeCount(*mp_pdf)), sink);
    const std::string xfdf(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
    MergeXFDF(mp_doc, UString(xfdf, TextEncoding::kUTF8), nullptr, false);
  } catch (const std::exception& e) {
    if (mp_log != nullptr)
      mp_log->AddWarning("The comments of page " + std::to_string(m_page_number) + " were not written: " + e.what());
  }
}

void FlowToPDFStream::ReportTags() {
  for (const auto& [tag, box] : m_tag_map) {
    // The box is measured down from the top, so its top edge gives the larger y and the swap below
    // puts the pair in order. On a page 792 points high, a y of 400 and a height of 800 give 782
    // and 762, reported as 762 and 782.
    double x1 = box.x * kToPoints, y1 = m_page_h - box.y * kToPoints;
    double x2 = (static_cast<double>(box.x) + box.width) * kToPoints;
    double y2 = m_page_h - (static_cast<double>(box.y) + box.height) * kToPoints;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    mp_tag_sink->Put(StringRef("StructureID"), StringRef(tag));
    mp_tag_sink->StartArray(StringRef("Rect"));
    for (double v : {x1, y1, x2, y2}) mp_tag_sink->Put(StringRef(), v);
    mp_tag_sink->EndArray();
    // Table and cell boxes are outlined on the page for checking a layout.
    const bool cell = tag.compare(0, 4, "cell") == 0, table = tag.compare(0, 5, "table") == 0;
    if (box.count == 0 || !(cell || table)) continue;
    const double grow = cell ? 1 : 2;
    Annot square = Annot::Create(*mp_doc, Annot::e_Square, PDF::Rect(x1 - grow, y1 - grow, x2 + grow, y2 + grow));
    SDF::Obj* a = square.GetSDFObj();
    SDF::Obj* border = a->PutArray("Border");
    for (int i = 0; i < 3; ++i) border->PushBackNumber(0);
    SDF::Obj* colour = a->PutArray("C");
    for (double v : {cell ? 1.0 : 0.0, cell ? 0.0 : 1.0, 0.0}) colour->PushBackNumber(v);
    SDF::Obj* annots = m_page.GetSDFObj()->FindObj("Annots");
    if (annots == nullptr || !annots->IsArray()) annots = m_page.GetSDFObj()->PutArray("Annots");
    annots->PushBack(a);
  }
}

// The order matters: the last page has to be finished before missing links are reported and the
// outline is built, and the page total is needed for the forms. Deferred content still open is
// ended here as well.
void FlowToPDFStream::EndDocument() {
  if (m_page_number != 0) EndPage();
  if (m_own_writer) {
    m_links->ReportMissing(mp_log);
    // Bookmarks turned off means no outline at all, headings included.
    if (m_settings.include_bookmarks) m_links->BuildBookmarks(true);
  }
  if (m_deferred_child) EndDeferredContent(m_deferred_open);
  if (!m_deferred.empty() && mp_log != nullptr) {
    mp_log->AddWarningOnce("A linked frame on an earlier page was left empty");
  }
  for (auto& form : m_forms) {
    // The total is the number of pages begun plus the form's offset: 12 pages with an offset of -1
    // show "11". Forms that already show the right text are not rebuilt.
    const std::string text = std::to_string(static_cast<Int64>(m_pages_begun) + form->offset);
    if (text != form->shown) {
      form->shown = text;
      BuildPageCountForm(*form);
    }
  }
}

// ---- Deferred places ----

void FlowToPDFStream::OnLayoutRecord(const Layout::InternalStreamData& data) {
  if (data.m_data_type != 2) return;
  const Int32 id = static_cast<Int32>(static_cast<UInt32>(data.m_words[0] & 0xFFFFFFFFu));
  // Negative ids are refused, and -1 also serves as the mark for no open deferred content. A
  // second record with the same id is ignored, so the first place stays.
  if (id < 0 || m_deferred.count(id) != 0) return;
  EnsurePage();
  FlushAll();
  LockHold hold(*this);
  if (!hold.Held()) return;
  // The form spans the page: its content arrives in page coordinates.
  SDF::Obj* form = mp_doc->CreateIndirectStream("", 0);
  form->PutName("Type", "XObject");
  form->PutName("Subtype", "Form");
  form->PutRect("BBox", 0, 0, m_page_w, m_page_h);
  form->PutDict("Resources");
  m_deferred[id] = DeferredPlace{form, m_page_w, m_page_h};
  // The empty form is placed now, which fixes its position in the paint order; what is written
  // into it later appears beneath anything drawn after this point.
  mp_writer->WritePlacedElement(m_builder->CreateForm(form, Common::Matrix2D(1, 0, 0, 1, 0, 0)));
  m_builder->GetImpl().NullifyCurrentElement();
}

// Opens a reserved form for writing and returns a handler that this stream owns and that stays
// valid until EndDeferredContent. The result is null for an unknown id, while other deferred
// content is open, or without the lock.
Layout::iContentHandler* FlowToPDFStream::BeginDeferredContent(Int32 id) {
  auto it = m_deferred.find(id);
  if (it == m_deferred.end() || m_deferred_child) return nullptr;
  LockHold hold(*this);
  if (!hold.Held()) return nullptr;
  m_deferred_writer = std::make_unique<ElementWriterImpl>();
  m_deferred_writer->Begin(it->second.form, true, it->second.form->FindObj("Resources"));
  m_deferred_child = std::make_unique<FlowToPDFStream>(*mp_pdf, *m_deferred_writer, 1, true);
  m_deferred_child->Settings() = m_settings;
  m_deferred_child->SetCancelFlag(mp_cancel);
  // The child's page gets the size remembered from the page that holds the form, turned back into
  // flow units, so its pen starts at the same top left corner: 612 points become 24480 units.
  m_deferred_child->BeginPage(static_cast<Int32>(std::lround(it->second.width * 40)),
                              static_cast<Int32>(std::lround(it->second.height * 40)));
  m_deferred_open = id;
  return m_deferred_child.get();
}

void FlowToPDFStream::EndDeferredContent(Int32 id) {
  if (!m_deferred_child || id != m_deferred_open) return;
  // The child is finished first, because ending its page flushes text and paths and writes
  // restores into the writer that is ended next.
  m_deferred_child->EndPage();
  {
    LockHold hold(*this);
    if (hold.Held()) m_deferred_writer->End();
  }
  m_deferred_child.reset();
  m_deferred_writer.reset();
  m_deferred.erase(id);
  m_deferred_open = -1;
}

// ---- Clipping and groups ----

void FlowToPDFStream::SetClipPath(const Layout::uStreamContent* els, UInt32 count) {
  EnsurePage();
  FlushAll();
  GroupLevel& level = m_levels.back();
  if (level.clip) {
    // Clips in PDF can only narrow, so the old one is taken away by its restore before the new
    // path is set; otherwise the two would intersect. An empty path just removes the clip.
    level.clip->Restore();
    level.clip.reset();
  }
  if (count == 0 || els == nullptr) return;
  level.clip = std::make_unique<ClippingPath>(*m_builder, *mp_writer, m_pen_x, m_pen_y);
  level.clip->AddPathElements(els, count);
  level.clip->Finish();
}

void FlowToPDFStream::BeginClipGroup(StringRef name, const Layout::uStreamContent* els, UInt32 count) {
  EnsurePage();
  FlushAll();
  GroupLevel level;
  level.name = name.ToStdString();
  level.kind = GroupLevel::kClip;
  level.matrix = m_levels.back().matrix;
  if (count != 0 && els != nullptr) {
    level.group_clip = std::make_unique<ClippingPath>(*m_builder, *mp_writer, m_pen_x, m_pen_y);
    level.group_clip->AddPathElements(els, count);
    level.group_clip->Finish();
  }
  // The level is added even when the group has no path, so that its end finds a level to close.
  m_levels.push_back(std::move(level));
}

void FlowToPDFStream::CloseLevelsDownTo(size_t index) {
  // The second test keeps the base level in place whatever index is asked for.
  while (m_levels.size() > index && m_levels.size() > 1) {
    CloseLevel(m_levels.back());
    m_levels.pop_back();
  }
}

void FlowToPDFStream::EndClipGroup(StringRef name) {
  FlushAll();
  const std::string wanted = name.ToStdString();
  // The innermost clip group of the name; every group opened after it is
  // closed with it, each with its restore, so saves and restores balance.
  for (size_t i = m_levels.size(); i-- > 1;) {
    // If no open clip group has the name, nothing is closed. Index 0 is not examined, as it is the
    // base level.
    if (m_levels[i].kind == GroupLevel::kClip && m_levels[i].name == wanted) {
      CloseLevelsDownTo(i);
      return;
    }
  }
}

void FlowToPDFStream::BeginTransformGroup(StringRef name, const Common::Matrix2D& m) {
  EnsurePage();
  FlushAll();
  // The flow's y-downward matrix in points, conjugated by the y flip and
  // made to act about the pen.
  const Common::Matrix2D flip(1, 0, 0, -1, 0, 0);
  Common::Matrix2D scaled(m.a, m.b, m.c, m.d, m.h * kToPoints, m.v * kToPoints);
  // A matrix that is not finite would write numbers no reader takes.
  for (double v : {m.a, m.b, m.c, m.d, m.h, m.v})
    if (!std::isfinite(v)) scaled = Common::Matrix2D();
  // The flip on both sides negates b, c and the vertical shift, so a turn keeps its visible
  // direction once y points up. The values (0, 1, -1, 0) become (0, -1, 1, 0), and a downward
  // shift of 40 units becomes -1 point.
  const Common::Matrix2D flipped = flip * scaled * flip;
  // Moving the pen to the origin and back makes the pen the fixed point of a turn or scale.
  const Common::Matrix2D about = Common::Matrix2D(1, 0, 0, 1, m_pen_x, m_pen_y) * flipped *
                                 Common::Matrix2D(1, 0, 0, 1, -m_pen_x, -m_pen_y);
  GroupLevel level;
  level.name = name.ToStdString();
  level.kind = GroupLevel::kTransform;
  // Holds the product of all enclosing transforms, which pictures and gradient patterns need
  // because they are placed in the page's space.
  level.matrix = m_levels.back().matrix * about;
  // The save has to come before the matrix is written, so that the restore in CloseLevel undoes
  // the transform with everything set inside the group.
  mp_writer->WriteElement(m_builder->CreateGroupBegin());
  level.saved = true;
  ElementBuilderImpl& b = m_builder->GetImpl();
  b.NullifyCurrentElement();
  b.cm(about.a, about.b, about.c, about.d, about.h, about.v);
  mp_writer->WriteGStateChanges(b);
  m_levels.push_back(std::move(level));
}

void FlowToPDFStream::EndTransformGroup(StringRef name) {
  FlushAll();
  for (size_t i = m_levels.size(); i-- > 1;) {
    // The name is not compared: the innermost transform group is closed, along with any clip group
    // opened inside it.
    if (m_levels[i].kind == GroupLevel::kTransform) {
      CloseLevelsDownTo(i);
      return;
    }
  }
}

}  // namespace PDF
}  // namespace kyv

#pragma once
// The one mutable element: filled operation by operation (one operation per
// content operator), it holds the graphics-state stack of one nesting level
// and the element being built. When an operation completes an element the
// builder is ready and its type tells what it holds; NullifyCurrentElement
// then clears what belonged to it and keeps what the next one inherits.
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/GStateStack.h"
#include "SDF/TextPieces.h"

namespace kyv {
namespace Filters {
class FilterReader;
}
namespace PDF {

class TextMetrics;

// The parent-tree entry (an array of structure elements by MCID, or one
// structure element) of a page or form through its StructParents or
// StructParent; null when the document has none or it cannot be read.
SDF::Obj* FindStructParentTree(SDF::Obj* content);

// Whether structure element `element` is of the standard structure type
// `type`: by its own /S, or by the type the document's RoleMap takes its
// own to, a chain of mappings followed a bounded number of steps (a loop
// in the map reads as no mapping).
bool IsStructElementOfType(SDF::Obj* element, const char* type);

class ElementBuilderImpl final : public Element {
public:
  // Graphics states held at most by one level, the first included: deeper
  // "q" nesting is ignored. Real content stays far below it, and each
  // state is a full copy.
  static constexpr Int32 kMaxGStateDepth = 4096;
  // Marked-content sequences open deeper than this are counted, not kept:
  // what they hold reads as the deepest one kept.
  static constexpr size_t kMaxMarkedDepth = 256;

  // `metrics` (borrowed, may be null) measures text runs; without one the
  // builder keeps its own.
  explicit ElementBuilderImpl(TextMetrics* metrics = nullptr);
  ElementBuilderImpl(const ElementBuilderImpl&) = delete;
  ElementBuilderImpl& operator=(const ElementBuilderImpl&) = delete;
  ~ElementBuilderImpl() override;

  // Starts over on a copy of `state` (a default state when null); `ctm`,
  // when given, becomes the state's transformation.
  void Begin(const GState* state, const Common::Matrix2D* ctm = nullptr);
  void NullifyCurrentElement();
  bool IsReady() const noexcept { return m_ready; }
  GState& CurrentGState() noexcept { return *mp_gs; }
  Int32 GetStackDepth() const noexcept { return m_stack.Depth(); }
  void SetVisible(bool visible) noexcept { m_visible = visible; }
  void SetSequenceNumber(Int32 n) noexcept { m_sequence = n; }

  // ---- Levels of the reader ----
  Common::Matrix2D m_base_matrix;
  Int32 m_level_kind = 3;
  Int32 m_parent_level = -1;

  // ---- Graphics-state stack ----
  // q: true when nothing was pushed (the stack is at its cap); the result of
  // every operation is true when it only changed state.
  bool q();
  bool Q();
  bool cm(double a, double b, double c, double d, double h, double v);

  // ---- Paths ----
  bool MoveTo(double x, double y);
  bool LineTo(double x, double y);
  bool CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  bool CurveToV(double x2, double y2, double x3, double y3);
  bool CurveToY(double x1, double y1, double x3, double y3);
  bool Rect(double x, double y, double w, double h);
  bool ClosePath();
  // Replaces the path with copies of the points (two doubles each) and
  // operators; the element is a complete path.
  void SetPathData(const double* points, Int32 point_count, const UInt8* ops, Int32 op_count);
  // Paints the path: the element is complete.
  bool PaintPath(bool stroke, bool fill, bool winding);
  bool EndPath();
  bool Clip(bool winding);

  // ---- Colour ----
  // Sets a side's colour space (default substitution applied).
  bool SetColorSpace(bool stroke, GState::ColorSide space);
  // G, RG, K and twins: the component values are clamped to [0, 1].
  bool SetDeviceColor(bool stroke, Int32 family, const double* comps, Int32 n);
  // sc, scn without pattern: the values as given.
  bool SetColor(bool stroke, const double* comps, Int32 n);
  bool SetPatternColor(bool stroke, SDF::Obj* pattern, const double* comps, Int32 n, Int32 level);
  // The defaults that DeviceGray, DeviceRGB and DeviceCMYK content takes
  // from the level's resources.
  void SetDefaultColorSpace(Int32 family, const GState::ColorSide& space);
  // Applies an ExtGState dictionary to the current state.
  bool ApplyExtGState(SDF::Obj* dict);

  // ---- Text ----
  bool BT();
  bool ET();
  bool Td(double tx, double ty);
  bool TD(double tx, double ty);
  bool TT();
  bool Tm(double a, double b, double c, double d, double h, double v);
  bool Tf(SDF::Obj* font_dict, double size);
  // Selects a font handle: a pending position adjustment keeps the
  // displacement it stands for under the new size.
  bool Tf(const Font& font, double size);
  // The builder owns `str` from here.
  // The text operand is the builder's, unless `owned` is false: it then
  // outlives the text (a replayed display list keeps it).
  bool Tj(SDF::Obj* str, bool owned = true);
  bool TJ(SDF::Obj* array, bool owned = true);
  bool Quote(SDF::Obj* str, bool owned = true);
  // The text element of a TJ array holding `adjust` (when not 0) and one
  // string of `size` code bytes, without making the array: the element,
  // its metrics and the adjustment carried on are those of TJ.
  void ShowCodes(const UInt8* codes, Int32 size, double adjust);
  bool GetTJRun();
  // NullifyCurrentElement where it moves to the next string of a text array
  // read as pieces, the bulk of kerned text: the same state, the next run
  // measured. False, with nothing changed, where the general way is needed.
  bool NextPieceRun();
  // False where NextPieceRun is sure to be: no string of an array read as
  // pieces is left. Inline, for a caller asking after every text element.
  bool MayHavePieceRun() const noexcept { return m_from_pieces && m_array_index < m_array_count; }
  // Up to `most` calls of NextPieceRun at once, for strings of an operation
  // left unmeasured (none otherwise): the builder ends as those calls leave
  // it. How many strings it passed over.
  Int32 PassUnmeasuredPieceRuns(Int32 most);
  // The builder's text array, which the reader fills straight from the
  // content; TJPieces then shows it as TJ shows the array object of the
  // same pieces. It is filled again only once its runs are all shown.
  SDF::TextPieces& TextArrayPieces() noexcept { return m_pieces; }
  bool TJPieces();
  // Tj of the one string the pieces hold.
  bool TjPieces();
  // Counts the text-showing operations begun (Tj, TJ, ', ", ShowCodes):
  // text elements of one count come from one operation, the strings of a
  // TJ array, and share its state, text matrix and marked content.
  UInt32 GetShowSerial() const noexcept { return m_show_serial; }
  // The strings of the text-showing operation of this count are not
  // measured: the pen stays where they began, they have no glyph places.
  // For text whose place and advance the reader knows nothing asks for
  // (0: every operation is measured).
  void LeaveShowUnmeasured(UInt32 serial) noexcept { m_unmeasured_show = serial; }
  // Whether the text-showing operation begun last is one left unmeasured.
  bool ShowIsUnmeasured() const noexcept { return m_unmeasured_show != 0 && m_show_serial == m_unmeasured_show; }
  bool IsTextObject() const noexcept { return m_is_text_obj; }
  // A one-shot adjustment added to the next text-showing operation's.
  void SetNextPosAdjustment(double adjust) noexcept { m_next_adjust = adjust; }
  // The pen as ShowCodes leaves it, for text a caller measured and wrote
  // itself with no element made: the run began at (start_x, start_y) and
  // ends at (x, y).
  void MovePen(double start_x, double start_y, double x, double y) noexcept {
    m_start_x = start_x;
    m_start_y = start_y;
    m_cur_x = x;
    m_cur_y = y;
  }
  // Makes the runs of the current TJ array replacement-text runs: each
  // answers the positioning item ([dx dy] or [dx dy (text)]) before it.
  // `run_length`, when above 0, is answered as every run's length. Cleared
  // by BT, TJ and the array's end.
  void SetReplacementRuns(bool on, double run_length = 0) noexcept {
    m_replacement_runs = on;
    m_run_length = run_length;
  }

  // ---- XObjects, shadings, inline images, marked content ----
  bool Do(SDF::Obj* xobject);
  bool Shading(SDF::Obj* shading);
  struct InlineImageParams {
    Int32 m_width = -1;
    Int32 m_height = -1;
    Int32 m_bpc = -1;
    Int32 m_comps = 1;
    // Owned objects of the image dictionary; the builder takes them.
    std::unique_ptr<SDF::Obj> m_cs;
    // The ColorSpace resource a name in m_cs stands for (borrowed), or null.
    SDF::Obj* mp_cs_resource = nullptr;
    std::unique_ptr<SDF::Obj> m_decode;
    bool m_image_mask = false;
    bool m_interpolate = false;
    Int32 m_intent = GState::e_unknown_intent;
  };
  // Reads the image's data from `source`: `size` bytes at most; data the
  // source does not deliver stays zero. A source that fails part way still
  // gives the image; `read_error` (when given) receives the failure.
  bool SetInlineImage(InlineImageParams& params, Filters::FilterReader& source, UInt64 size,
                      std::string* read_error = nullptr);
  // The tag and inline property list are owned by the builder from here;
  // `resource_props` is borrowed.
  // A sequence's begin opens it: what follows reads its tag and properties
  // until its EMC gives back the enclosing sequence's. A point's are its own
  // and touch nothing after it; an EMC with nothing open ends nothing.
  bool BeginMarkedContent(SDF::Obj* tag, SDF::Obj* inline_props, SDF::Obj* resource_props);
  bool MarkedContentPoint(SDF::Obj* tag, SDF::Obj* inline_props, SDF::Obj* resource_props);
  bool EMC();
  // A sequence whose opening could not be read (no element): its EMC ends
  // it, not the sequence around it.
  void OpenUnreadSequence();
  void SetCompatibilityDepth(Int32 delta) noexcept { m_compat_depth += delta; }

  // ---- Element ----
  Int32 GetType() const override { return m_type; }
  const GState* GetGState() const override { return mp_gs; }
  const Common::Matrix2D& GetCTM() const override { return mp_gs->GetCTM(); }
  bool IsOCVisible() const override { return m_visible; }
  Int32 GetSequenceNumber() const override { return m_sequence; }
  bool IsClippingPath() const override;
  bool IsStroked() const override;
  bool IsFilled() const override;
  bool IsWindingFill() const override { return m_winding; }
  bool IsClipWindingFill() const override { return m_clip_winding; }
  const UInt8* GetPathTypes() const override { return m_ops.empty() ? nullptr : m_ops.data(); }
  Int32 GetPathTypesCount() const override { return static_cast<Int32>(m_ops.size()); }
  const double* GetPathPoints() const override { return m_pts.empty() ? nullptr : m_pts.data(); }
  Int32 GetPointCount() const override { return static_cast<Int32>(m_pts.size()); }
  SDF::Obj* GetXObject() const override;
  // Inline for the runs of lexed pieces, the bulk of shown text.
  const UInt8* GetTextData() const override {
    if (!m_text_data.empty()) return m_text_data.data();
    if (m_piece_run) {
      // As a string object answers: no buffer when it is empty.
      const SDF::TextPieces::Piece& piece = m_pieces.pieces[m_piece];
      return piece.size ? m_pieces.bytes.data() + piece.offset : nullptr;
    }
    return RunObjectData();
  }
  Int32 GetTextDataSize() const override {
    if (!m_text_data.empty()) return static_cast<Int32>(m_text_data.size());
    if (m_piece_run) return static_cast<Int32>(m_pieces.pieces[m_piece].size);
    return RunObjectSize();
  }
  const Common::Matrix2D& GetTextMatrix() const override { return m_text_matrix; }
  bool HasTextMatrix() const override { return m_has_text_matrix; }
  double GetPosAdjustment() const override { return m_pos_adjust; }
  void GetNewTextLineOffset(double& dx, double& dy) const override {
    dx = m_new_line_dx;
    dy = m_new_line_dy;
  }
  double GetTextLength() const override {
    return m_replacement_runs && m_run_length > 0 ? m_run_length : m_advance;
  }
  bool IsReplacementTextRun() const override {
    return m_type == e_text && m_ready && m_replacement_runs;
  }
  bool NextReplacementTextRun() override;
  const double* GetRunOffset() const override {
    return m_replacement_runs && m_offset_flag ? m_run_offset : nullptr;
  }
  SDF::Obj* GetReplacementText() const override {
    return m_replacement_runs ? mp_replacement_text : nullptr;
  }
  const double* GetCharPositions() const override {
    return m_char_pos.empty() ? nullptr : m_char_pos.data();
  }
  Int32 GetCharCount() const override { return static_cast<Int32>(m_char_pos.size() / 2); }
  const Int32* GetCharCodeLengths() const override {
    return m_code_lengths.empty() ? nullptr : m_code_lengths.data();
  }
  void GetStartPoint(double& x, double& y) const override {
    x = m_start_x;
    y = m_start_y;
  }
  void GetCurrentPoint(double& x, double& y) const override {
    x = m_cur_x;
    y = m_cur_y;
  }
  const UInt8* GetImageData() const override {
    return m_type == e_inline_image && !m_image_data.empty() ? m_image_data.data() : nullptr;
  }
  // Inline images answer from their parameters, image XObjects from their
  // stream's dictionary.
  Int32 GetImageDataSize() const override;
  Int32 GetImageWidth() const override;
  Int32 GetImageHeight() const override;
  Int32 GetBitsPerComponent() const override;
  Int32 GetComponentNum() const override;
  SDF::Obj* GetImageColorSpaceObj() const override;
  SDF::Obj* GetDecodeArray() const override;
  bool IsImageMask() const override;
  bool IsImageInterpolate() const override;
  Int32 GetImageRenderingIntent() const override;
  // The image's colour space with the level's default substitution; a
  // one-bit image without one (a mask) reads as the Gray default. Throws
  // "Bad cs" for a deeper image without a usable colour space.
  GState::ColorSide GetImageColorSpace() const;
  // The default space the content's resources name for the device family
  // `family` (DeviceGray, DeviceRGB or DeviceCMYK); null when none does.
  ColorSpace GetDefaultSpace(Int32 family) const;
  // A begin or point element's own tag and properties; an end's none; any
  // other element's those of the innermost open sequence.
  SDF::Obj* GetMCTag() const override {
    const MarkedSequence* m = CurrentMark();
    return m ? m->tag.get() : nullptr;
  }
  SDF::Obj* GetMCPropertyDict() const override {
    const MarkedSequence* m = CurrentMark();
    return m ? m->props : nullptr;
  }
  // A begin or point element's own MCID; any other element's the MCID of
  // the innermost open sequence that has one.
  Int32 GetStructMCID() const override;
  SDF::Obj* GetParentStructElement() const override;
  // The page or form being read, whose parent-tree entry the structure
  // element of a marked-content sequence comes from (set by the reader).
  // The entry is looked up when first asked for: rendering never asks, and
  // the parent tree of a large tagged document can be most of its objects.
  void SetStructContent(SDF::Obj* content) noexcept {
    mp_struct_content = content;
    m_struct_parent_found = false;
    mp_struct_parent = nullptr;
  }

private:
  // The text state a run of a kerned array starts from.
  void BeginPieceRunState(double adjust);
  // The bytes and size of a run shown from a string object.
  const UInt8* RunObjectData() const;
  Int32 RunObjectSize() const;
  void PushState(const GState& source);
  void CleanPathError();
  void UpdateTextMetrics();
  bool ShowWholeString();  // the shared end of Tj and TjPieces
  bool BeginArrayRun();
  void SetTextSource(SDF::Obj* source, bool owned);
  void SubstituteDefault(GState::ColorSide& space) const;
  struct MarkedSequence {
    std::unique_ptr<SDF::Obj> tag;
    std::unique_ptr<SDF::Obj> own_props;  // inline properties
    SDF::Obj* props = nullptr;            // own_props or a borrowed resource
    void Set(SDF::Obj* new_tag, SDF::Obj* inline_props, SDF::Obj* resource_props);
    void Clear() noexcept;
  };
  const MarkedSequence* CurrentMark() const noexcept {
    if (m_type == e_marked_content_end) return nullptr;
    if (m_type == e_marked_content_point || (m_type == e_marked_content_begin && m_mark_is_element)) {
      return &m_mark;
    }
    return m_marked_depth > 0 ? &m_marked[m_marked_depth - 1] : nullptr;
  }
  void ClearMarkedContent();
  // The structure element the parent-tree entry gives for `mcid`.
  SDF::Obj* GetStructElementOf(Int32 mcid) const;

  // Graphics states: popped states wait in the stack's pool for the next q.
  // mp_gs is always the stack's current state.
  GStateStack m_stack;
  GState* mp_gs = nullptr;

  Int32 m_type = e_null;
  bool m_ready = false;
  bool m_visible = true;
  Int32 m_sequence = 0;

  std::vector<UInt8> m_ops;
  std::vector<double> m_pts;
  double m_cur_x = -999, m_cur_y = -999;
  double m_start_x = -999, m_start_y = -999;
  bool m_clip = false, m_stroke = false, m_fill = false;
  bool m_winding = true, m_clip_winding = true;
  SDF::Obj* mp_xobject = nullptr;

  // Text.
  std::unique_ptr<TextMetrics> m_own_metrics;
  TextMetrics* mp_metrics;
  Common::Matrix2D m_text_matrix;
  double m_line_x = -999, m_line_y = -999;
  bool m_is_text_obj = false;
  bool m_pending_string = false;
  double m_new_line_dx = 0, m_new_line_dy = 0;
  double m_pos_adjust = 0;
  double m_carried_adjust = 0;
  double m_next_adjust = 0;
  std::unique_ptr<SDF::Obj> m_text_source;
  // The text operand, owned (m_text_source) or not.
  SDF::Obj* mp_text_source = nullptr;
  SDF::Obj* mp_run = nullptr;
  // The text array shown comes from m_pieces instead of an object, and the
  // run is its piece at m_piece (no run when m_piece_run is false).
  SDF::TextPieces m_pieces;
  bool m_from_pieces = false;
  bool m_piece_run = false;
  UInt32 m_piece = 0;
  std::vector<UInt8> m_text_data;
  UInt32 m_show_serial = 0;
  UInt32 m_unmeasured_show = 0;
  Int32 m_array_count = 0;
  Int32 m_array_index = 0;
  double m_advance = -999;
  std::vector<double> m_char_pos;
  std::vector<Int32> m_code_lengths;
  bool m_has_text_matrix = false;
  // Replacement-text runs: the positioning item before the current run.
  bool m_replacement_runs = false;
  double m_run_length = 0;
  bool m_offset_flag = false;
  double m_run_offset[2] = {0, 0};
  SDF::Obj* mp_replacement_text = nullptr;

  // Inline image.
  InlineImageParams m_image;
  std::vector<UInt8> m_image_data;

  // Marked content: the open sequences kept, innermost last (entries past
  // m_marked_depth are spare), and the count of those open past the bound.
  std::vector<MarkedSequence> m_marked;
  size_t m_marked_depth = 0;
  size_t m_marked_past = 0;
  // A point's tag and properties, or those of a begin past the bound, while
  // it is the element (m_mark_is_element for a begin).
  MarkedSequence m_mark;
  bool m_mark_is_element = false;
  SDF::Obj* mp_struct_content = nullptr;
  mutable bool m_struct_parent_found = false;
  mutable SDF::Obj* mp_struct_parent = nullptr;

  // Defaults for DeviceGray, DeviceRGB, DeviceCMYK (by family code).
  bool m_defaults_in_force = false;
  GState::ColorSide m_defaults[3];
  bool m_default_from_resources[3] = {false, false, false};

  Int32 m_compat_depth = 0;
};

}  // namespace PDF
}  // namespace kyv

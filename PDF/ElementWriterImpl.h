#pragma once
// Turns elements back into content-stream text. Only what differs from the
// graphics state written last is written; attributes only an ExtGState can
// carry are gathered into one dictionary per element and shared with equal
// ones; every resource the text names is registered under a generated name
// (Im0, F1, G2...) that an object keeps once it has one. The stream goes
// under, over or instead of a page's content, into a new stream of a
// document, or into a given stream.
//
// A writer is used by one thread at a time; the document objects it changes
// are the caller's to protect.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "PDF/GStateStack.h"
#include "PDF/TextRunRef.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace Filters {
class FilterWriter;
class MemoryFilter;
}  // namespace Filters
namespace SDF {
class Obj;
}  // namespace SDF
namespace PDF {

class Element;
class Page;

// A font's "_Subst" codes as the writer last read them, and which two-byte
// codes are among them (every text run asks again).
struct SubstKeys {
  std::vector<double> keys;
  std::vector<bool> two_byte;
};

class ElementWriterImpl {
public:
  // Where a page's new stream goes in its Contents.
  enum Placement : Int32 { e_underlay = 0, e_overlay = 1, e_replacement = 2 };

  ElementWriterImpl();
  ElementWriterImpl(const ElementWriterImpl&) = delete;
  ElementWriterImpl& operator=(const ElementWriterImpl&) = delete;
  ~ElementWriterImpl();

  // Writes onto a page. With `page_coord_sys` the content is written in the
  // page's rotated, cropped view (origin at the visible box's lower left);
  // `resources`, when given, become the page's (cloned unless they already
  // are). Throws when the page handle has no dictionary.
  void Begin(const Page& page, Int32 placement = e_overlay, bool page_coord_sys = true,
             bool compress = true, SDF::Obj* resources = nullptr);
  // Writes a new stream of `doc` with new resources; `placement` is kept but
  // has no effect.
  void Begin(SDF::SDFDoc* doc, bool compress = true, Int32 placement = e_overlay);
  // Writes into `stream`, replacing its data; without `resources` a new
  // resource dictionary is made.
  void Begin(SDF::Obj* stream, bool compress, SDF::Obj* resources);
  // Writes every text element as a string of its own (in one TJ array with
  // its neighbours) rather than joining strings that need no adjustment,
  // so that reading the content again gives back one element per element.
  void SetKeepTextRuns(bool keep) { m_keep_text_runs = keep; }
  // The deflate level of the new stream End makes (0 to 9; another value
  // keeps Filters::kDocumentStreamCompression): content written again at
  // every save may trade a little of its size for time.
  void SetCompressionLevel(Int32 level) noexcept { m_compress_level = level; }
  // Whether the new stream End makes may be deflated beside the caller's
  // work until the document is saved (SDF::StreamDataWriter::
  // CreateIndirectDeflating); off unless asked.
  void SetDeflateBeside(bool beside) noexcept { m_deflate_beside = beside; }
  // Whether the text element written last went into the string before it
  // (same state, no adjustment, runs not kept apart): reading the content
  // again then gives one element for both.
  bool LastTextJoined() const noexcept { return m_last_text_joined; }
  // Whether, until this is cleared or the writer is begun again or ended,
  // the caller promises that no font's "_Subst" entry is replaced or
  // removed (no save finishes the document's fonts, no object is unloaded):
  // each font's array is then looked up once rather than for every text
  // element.
  void SetFontsSteady(bool steady);

  // The element's graphics-state changes, then its own operators.
  void WriteElement(const Element& element);
  // WriteElement for an element whose graphics state is, as the caller
  // knows, that of the element written last, whose changes were written
  // then (a text element's own are compared as WriteElement compares
  // them): a save, a text object's bracket or a restore writes its
  // operator with no comparison. The bytes and the written state are those
  // WriteElement gives.
  void WriteElementUnderLastState(const Element& element);
  // Whether the element written last was text and the written state now
  // holds its state: the same state compared again would need nothing
  // written (a text matrix of its own aside). So it is after text whose
  // state needed nothing written, and after text whose changes were
  // written, as they were, in full.
  bool LastTextStateQuiet() const noexcept { return m_text_state_quiet; }
  // A text element whose graphics state is, as the caller knows, that of
  // the text element written last while LastTextStateQuiet holds: the
  // comparison would write nothing again, so only the string is written, as
  // WriteElement writes it. Between such calls the caller changes no font:
  // the font's substitution array is looked up once for them all.
  void WriteTextUnderLastState(const Element& element);
  // WriteTextUnderLastState for a text element of `font` that would hold
  // these codes (`chars` codes of the given byte lengths, or one byte each
  // without them) after `adjust`, with no element made. False, with nothing
  // written, unless LastTextStateQuiet holds.
  bool WriteCodesUnderLastState(SDF::Obj* font, const UInt8* data, Int32 size, const Int32* code_lengths,
                                Int32 chars, double adjust);
  // WriteCodesUnderLastState for one code of one byte, inline: a galley's
  // line gives one such call per character. Its byte goes on the last run,
  // or into a slot a flushed run left, as there; anything else goes there.
  bool WriteCodeUnderLastState(SDF::Obj* font, UInt8 code, double adjust) {
    if (!m_text_state_quiet || !m_quiet_subst_known || mp_quiet_subst || m_run_count == 0) {
      return WriteCodesUnderLastState(font, &code, 1, nullptr, 1, adjust);
    }
    if (adjust == 0 && !m_keep_text_runs && !m_runs[m_run_count - 1].m_replacement) {
      m_run_bytes.push_back(static_cast<char>(code));
      m_runs[m_run_count - 1].m_size += 1;
      m_last_text_joined = true;
      return true;
    }
    if (m_run_count >= m_runs.size()) return WriteCodesUnderLastState(font, &code, 1, nullptr, 1, adjust);
    m_last_text_joined = false;
    PendingRun& run = m_runs[m_run_count++];
    run.m_begin = m_run_bytes.size();
    run.m_replacement = false;
    run.m_has_offset = false;
    run.m_dx = run.m_dy = 0;
    run.m_actual_text.clear();
    m_run_bytes.push_back(static_cast<char>(code));
    run.m_size = 1;
    run.m_adjust = adjust;
    return true;
  }
  // One more string of the TJ array whose first string was the text element
  // written last, under the same state: what WriteElement would add for it,
  // without the state comparison. Only for fonts of two-byte identity codes;
  // false, with nothing done, when the text written last is not open for
  // more or its font reads codes otherwise.
  bool AppendTextRun(const std::string& codes, double adjust);
  // AppendTextRun for each of `count` strings in turn, with the font looked
  // at once; how many were appended (the first refused stops the rest).
  size_t AppendTextRuns(const TextRunRef* runs, size_t count);
  // The element between "q" and "Q", leaving the written state as it was.
  void WritePlacedElement(const Element& element);
  // Only the graphics-state changes; the element's own transform is reset
  // afterwards so that writing the element again does not apply it twice.
  void WriteGStateChanges(Element& element);
  // Content text of the caller's own, written as it stands after whatever
  // is pending; the written state does not follow it.
  void WriteString(const std::string& text);
  // The opening of marked content tagged `tag` (a plain name) whose inline
  // properties are only its MCID, as the element of that content writes it.
  void WriteMarkedContentId(const char* tag, Int32 mcid);
  // The operator that opens marked content as `element` (a begin) does,
  // written nowhere: for a caller that opens the same sequence again.
  std::string MarkedContentText(const Element& element);
  // The entries of a marked-content begin's properties that an inline
  // dictionary may carry as they stand, for a caller that opens a piece of
  // the same sequence under an MCID of its own: all but the MCID, what the
  // glyphs stand for (said once, by the sequence's first piece) and those
  // that hold a reference. Empty for none.
  std::string MarkedContentPieceEntries(const Element& element);
  // After content text that may change the graphics state: every attribute
  // the next element sets is written again.
  void ForgetWrittenState();
  // Finishes the stream and returns it (owned by the document).
  SDF::Obj* End();

  // Content copied as it stands from another stream. The names of
  // `resources` (every category's) are given to no object the writer names
  // from now until the next Begin: copied bytes may name them.
  void ReserveResourceNames(SDF::Obj* resources);
  // The name copied bytes use for `object` in `category`, put in the
  // resources as it is (reserved, or free), unless the name is taken by
  // another object there; false then, with nothing changed. The same name
  // kept again is taken to be the same object.
  bool KeepResourceName(const char* category, const std::string& name, SDF::Obj* object);
  // Right after a save (an e_group_begin element) was written: `size` bytes
  // of content of the caller's own that end with the save's restore and
  // hold balanced saves and text objects, written as they stand. The save
  // gives back the state it found, so the written state is that of before
  // the save.
  void WriteSavedBytes(const char* data, size_t size);
  // Copied bytes that set the transform, "m cm" alone: written as they
  // stand, and `m` concatenated to the written state. False, with nothing
  // written, while a matrix the marks left waits for the next element.
  bool WriteTransformBytes(const char* data, size_t size, const Common::Matrix2D& m);
  // A text element whose string copied bytes show: its codes are noted in
  // its font's "_Subst" array as WriteElement notes them.
  void RecordTextCodes(const Element& text);

  // Registers `object` under `category` ("XObject", "Font", ...) in the
  // resources and returns its name without the "/". With `reuse`, an
  // indirect object that already has a name in the category keeps it.
  std::string AddResource(const char* category, const char* prefix, SDF::Obj* object,
                          bool reuse = true);

  // Content text written by the caller that shows `codes` (each
  // `code_length` bytes) in `font`: the codes are recorded for the font's
  // subset, as written text elements record theirs.
  void RecordUsedCodes(SDF::Obj* font, const UInt8* codes, Int32 bytes, Int32 code_length);

  // The resources the written names go into (null before Begin).
  SDF::Obj* GetResources() const noexcept { return mp_resources; }
  // The bytes written since Begin, pending text runs included (they are
  // written out first); tests and callers that embed the text read them
  // here.
  std::string GetWrittenText();

private:
  void CommonStart(SDF::SDFDoc* doc, bool compress);
  void IndexResources(SDF::Obj* resources);
  // Whether, after it, comparing `state` with the written state again would
  // write nothing (the text matrix aside).
  bool WriteGStateChanges(const Element& element, const GState& state, bool reset_matrix,
                          GState* mutable_state);
  // After a comparison that wrote changes of `ns` into `last`: whether a
  // second one would find nothing to write (see the definition).
  static bool WrittenAsItStands(const GState& ns, const GState& last);
  void EnsureExtGState();
  SDF::Obj* ShareExtGState(SDF::Obj* dict);
  void RegisterExtGState(SDF::Obj* dict);
  void WriteColor(const GState& ns, bool stroke);
  bool WriteDeviceColor(const GState::ColorSide& side, bool stroke);
  void WritePath(const Element& element);
  // With `under_last_state`, see WriteElementUnderLastState.
  void WriteOneElement(const Element& element, bool under_last_state = false);
  void WriteText(const Element& element);
  // The element's string as a pending run (WriteText after the codes are
  // recorded).
  void AddTextRun(const Element& element);
  // A run of plain codes (no replacement text) added as AddTextRun adds it.
  [[gnu::always_inline]] inline void AddTextCodes(const char* bytes, size_t length, double adjust);
  void WriteInlineImage(const Element& element);
  void WriteMarkedContent(const Element& element, bool begin);
  void FlushText();
  SDF::Obj* NewStream();

  // Output primitives: one space before an operator that follows operands,
  // a carriage return after every operator.
  void Num(double v);
  // Num's text of v put at `out` (room for 64 bytes) with the library's
  // own formatter: where it ends.
  char* PutNum(char* out, double v);
  void Space();
  void Op(const char* op);
  void Raw(const char* text);
  void Name(const std::string& name);
  void Matrix(const Common::Matrix2D& m);

  SDF::Obj* mp_pending_gs = nullptr;
  std::string m_last_gs_name;
  GStateStack m_stack;
  Common::Matrix2D m_text_matrix;
  // A "cm" read just before a marked-content operator, written ahead of
  // the next element that paints.
  Common::Matrix2D m_marks_transform;
  // m_marks_transform may be other than the identity.
  bool m_marks_moved = false;
  std::unique_ptr<Filters::MemoryFilter> m_buffer;
  std::unique_ptr<Filters::FilterWriter> m_out;
  // The texts of numbers written before, by their bits (a slot each): a
  // page's coordinates, sizes and colours come again and again, and the
  // shared formatter gives a value the same text every time.
  struct NumberText {
    UInt64 bits = 0;
    UInt8 size = 0;  // 0: empty
    char text[23];   // its first `size` bytes
  };
  static constexpr size_t kNumberSlots = 16384;
  static std::unique_ptr<NumberText[]> NewNumberSlots();
  // The slot holding v's text, made there if it is not yet; null when the
  // text does not fit a slot: `*text` (in `buf` or the formatter's own) and
  // `*size` then give it.
  const NumberText* NumberSlot(double v, char (&buf)[64], const char** text, size_t* size);
  // The slot holding v's text already, or null: a TJ array's adjustments
  // are mostly held, and are looked up with no formatter's buffer made.
  static const NumberText* HeldNumber(double v);
  static size_t SlotOf(UInt64 bits);
  // The thread's slots once NumberSlot made them, else null.
  static thread_local NumberText* t_number_slots;
  // PutNum for a number not yet held.
  char* PutNewNum(char* out, double v);
  // A TJ array's text as FlushText makes it, written in one piece.
  std::string m_group_text;

  // Pending text: the runs of one Tj or TJ (runs without an adjustment are
  // joined to the run before), and the element builder's replacement-text
  // runs with their start offsets and the text they stand for.
  struct PendingRun {
    // The run's codes: m_run_bytes[m_begin, m_begin + m_size).
    size_t m_begin = 0;
    size_t m_size = 0;
    double m_adjust = 0;
    bool m_replacement = false;
    bool m_has_offset = false;
    double m_dx = 0, m_dy = 0;
    // UTF-16BE code units of the replacement text, no byte-order mark.
    std::string m_actual_text;
    // Written on its own: moved to its offset or inside an ActualText span.
    bool Separate() const { return m_has_offset || !m_actual_text.empty(); }
  };
  // The pending runs are m_runs[0, m_run_count); the slots after them are
  // kept, with their strings' buffers, for the runs to come.
  std::vector<PendingRun> m_runs;
  size_t m_run_count = 0;
  // The codes of the pending runs, one after the other in their order: a
  // galley's line gives a run per character, none with a string of its own.
  // A vector: a character's byte is added with no call.
  std::vector<char> m_run_bytes;
  PendingRun& NewRun();
  // Code lengths of a run appended without an element (all 2), and the
  // last font found to take such runs (forgotten at each Begin).
  std::vector<Int32> m_code_lengths;
  SDF::Obj* mp_append_font = nullptr;
  bool m_keep_text_runs = false;
  bool m_last_text_joined = false;
  // Operators and text flushes written so far: a state comparison that
  // adds none took no branch.
  UInt64 m_state_marks = 0;
  bool m_text_state_quiet = false;
  // The stamps of an element's state and of the written state that a
  // comparison found needing nothing written (0: none yet; no state has
  // stamp 0), for the two pairs found last: a rewritten line's save finds
  // its pair again after the line's text wrote its own.
  struct QuietPair {
    UInt64 state = 0;
    UInt64 written = 0;
  };
  QuietPair m_quiet[2];
  // The slot of m_quiet found or filled last.
  UInt8 m_quiet_last = 0;
  // Remembers the pair in the slot not found or filled last, unless it is
  // held already.
  void NoteQuiet(UInt64 state, UInt64 written) noexcept;
  // The last comparison made first after a save that wrote changes, with
  // nothing else pending: a rewritten line's text writes the same state
  // under the same save, line after line, in a state made anew for each.
  // `before` is the written state's stamp then (0: none); the bytes are
  // those written before and after the text matrix, which is the
  // element's own.
  struct StateWriting {
    UInt64 before = 0;
    bool text_matrix = false;
    bool settled = false;
    GState state;
    GState after;
    std::string head, tail;
  };
  std::unique_ptr<StateWriting> mp_writing;
  // The written state's stamp after the save written last.
  UInt64 m_save_stamp = 0;
  // A few values lines differ in most (spacings, size, fill, font), of the
  // last text compared first after its save: a writing is remembered when
  // the next looks the same.
  using LineLook = std::array<UInt64, 7>;
  static LineLook LookOf(const GState& state);
  LineLook m_line_look{};
  // Resource names made and ExtGState operators written since Begin: a
  // writing that made or wrote one is not given again.
  UInt64 m_names_made = 0;
  UInt64 m_gs_written = 0;
  // Whether comparing `a` with a written state gives what comparing `b`
  // with it gives: every value the comparison reads, bit for bit.
  static bool SameForWriting(const GState& a, const GState& b);
  // The bytes written since Begin, the text's runs aside.
  UInt64 WrittenSize();
  // The "_Subst" array of the font of the text written under the last
  // state, while the state stays quiet (null: the font has none).
  bool m_quiet_subst_known = false;
  SDF::Obj* mp_quiet_subst = nullptr;
  // Fonts' "_Subst" arrays (null: none) as found while fonts are steady;
  // a line's text comes in very few fonts.
  struct FontSubst {
    const SDF::Obj* font = nullptr;
    SDF::Obj* subst = nullptr;
  };
  static constexpr size_t kFontSubstSlots = 4;
  FontSubst m_font_subst[kFontSubstSlots];
  size_t m_font_subst_next = 0;
  bool m_fonts_steady = false;
  // The font's "_Subst" array, or null when it has none (or is no dictionary).
  SDF::Obj* SubstOf(SDF::Obj* font);
  void WriteRunString(const PendingRun& run);

  Int32 m_placement = e_overlay;
  bool m_compress = true;
  Int32 m_compress_level = -1;
  bool m_deflate_beside = false;
  SDF::Obj* mp_page = nullptr;
  RefPtr<SDF::SDFDoc> m_doc;
  SDF::Obj* mp_target = nullptr;
  SDF::Obj* mp_resources = nullptr;
  // Replacement resources made at Begin reach the page at End.
  bool m_resources_held = false;
  Int32 m_name_counter = 0;
  // Content hash -> ExtGState dictionaries already used in this document.
  std::map<UInt32, std::vector<SDF::Obj*>> m_extgstates;
  // (object, category) -> resource name given to it since Begin.
  std::map<std::pair<const SDF::Obj*, std::string>, std::string> m_names;
  // The object whose name was last found in m_names, as asked for, with
  // its category: a rewritten line names its font again for each state.
  const SDF::Obj* mp_named_last = nullptr;
  const char* mp_named_category = nullptr;
  std::string m_named_last;
  SDF::Obj* mp_spare_gs = nullptr;
  // Names copied content may use (ReserveResourceNames), by category.
  std::map<std::string, std::vector<std::string>> m_reserved;
  // The names KeepResourceName put in, by category.
  std::vector<std::pair<std::string, std::string>> m_kept;
  bool IsReserved(const char* category, const char* name) const;
  // The sorted subset codes of each font's "_Subst" array, as last read.
  std::map<const SDF::Obj*, SubstKeys> m_subst_keys;
};

}  // namespace PDF
}  // namespace kyv

#pragma once
// The content-stream interpreter: reads a page's content streams (or any one
// content stream) operator by operator and turns them into elements, each
// with its full graphics state. It descends into forms, patterns, soft masks
// and Type 3 glyphs only when the caller asks, and refuses content that
// reaches itself. Errors in the content are reported and skipped: one bad
// operator never loses the page.
//
// A reader serves one thread at a time and refers to its document's objects
// without owning them: it must not outlive the document. Elements and their
// graphics states stay valid until the next Next, begin or End.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/ContentResources.h"
#include "PDF/DispCache/DispViewIterator.h"
#include "PDF/IElementReader.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/TextMetrics.h"
#include "SDF/Parser.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {
class SDFDoc;
}
namespace PDF {
namespace OCG {
class VisibilityContext;
}

class CacheWriter;
class Disp;
class DispCache;
class DispList;
class DispView;

// A page's content as one reading parsed it: its operators with their
// operands, for a later reading of the same content to replay instead of
// tokenising the stream again (see ElementReaderImpl::RecordTape). It
// holds no document object and may outlive its reader and the document.
class ContentTape;

class ElementReaderImpl : public IPDFElementReader, private SDF::Parser {
public:
  // Nesting deeper than this is refused: an acyclic chain of forms can be
  // arbitrarily deep, and each level holds a builder.
  static constexpr Int32 kMaxDepth = 64;
  // More operands than this before one operator are dropped.
  static constexpr Int32 kMaxOperands = 8192;
  // Arrays and dictionaries in content hold at most this many operands all
  // told: an unterminated array in a decompressed stream must not take
  // memory without bound.
  static constexpr Int32 kMaxContainerOperands = 1 << 20;
  // The first reports are kept for the caller; later ones are only counted.
  static constexpr size_t kMaxKeptReports = 64;

  // Level kinds of nested content.
  enum LevelKind : Int32 { e_pattern_level = 0, e_softmask_level, e_group_level, e_form_level };

  ElementReaderImpl();
  ElementReaderImpl(const ElementReaderImpl&) = delete;
  ElementReaderImpl& operator=(const ElementReaderImpl&) = delete;
  ~ElementReaderImpl() override;

  // Begins a page (its Contents, a stream or an array of streams split
  // anywhere). Throws "The page is not valid" or "Bad page".
  void Begin(SDF::Obj* page, OCG::VisibilityContext* oc = nullptr) override;
  // Begins a single content stream with `resources` under its own Resources.
  void Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
             bool ignore_matrix = false) override;
  // Begins content given as a filter (owned) in a document, with
  // `resources` (may be null): content made in memory and fuzz input.
  void BeginContent(std::unique_ptr<Filters::Filter> content, SDF::Obj* resources,
                    SDF::SDFDoc* doc, OCG::VisibilityContext* oc = nullptr) override;

  // The next element of the innermost level, or null at its end.
  Element* Next() override;
  // Next where it is the next string of the text array read last, which
  // needs nothing parsed; null, with nothing read, where it is not.
  Element* NextArrayString();
  Element* Current() override;
  // Closes the innermost level; true when it was the outermost.
  bool End() override;

  // Nested content, opened on the element just returned.
  void FormBegin() override;
  void GroupFormBegin() override;
  void SoftMaskBegin(bool no_ctm) override;
  void PatternBegin(const GState& gs, bool fill, bool reset_ctm) override;
  // A Type 3 glyph of the current text element: `code` is its character
  // code, (x, y) its origin in the text matrix's space.
  void Type3FontBegin(UInt32 code, double x, double y, SDF::Obj* resources) override;
  bool IsFormEmpty() override;

  // The base matrix of the level in which the given state's pattern was
  // selected; identity when that level is not open.
  Common::Matrix2D GetPatternBaseMatrix(const GState& gs, bool fill) const override;
  Int32 GetOperatorCount() const noexcept { return m_operator_count; }
  // The innermost level's count of text-showing operations (see
  // ElementBuilderImpl::GetShowSerial); 0 before Begin.
  UInt32 GetShowSerial() const noexcept { return mp_element ? mp_element->GetShowSerial() : 0; }
  SDF::Obj* GetCurrentResources() const override { return m_resources.GetTop(); }
  Int32 GetDepth() const noexcept override { return m_depth; }
  void SetReplacementFont(bool on) noexcept { m_replace_fonts = on; }

  // With `on`, set before Begin(page), the reading keeps the page's own
  // operators as it parses them (nested content aside), taken by TakeTape
  // once the content was read to its end. Content that cannot be kept
  // whole (inline images, any report of damage, a reading left early, a
  // tape past the size allowed) gives none.
  void RecordTape(bool on) noexcept { m_tape_wanted = on; }
  std::shared_ptr<ContentTape> TakeTape();
  // Set before Begin(page): the page's operators come from `tape` where it
  // holds the page's content as it stands now, byte for byte; otherwise
  // the content is parsed. Used by one reading.
  void ReplayTape(std::shared_ptr<ContentTape> tape) noexcept { m_replay_tape = std::move(tape); }
  // Whether the reading begun last replays a tape.
  bool ReplaysTape() const noexcept { return m_replaying_tape; }
  // The tape this reading records (as TakeTape will give it), or null.
  const void* TapeRecorded() const noexcept { return m_tape.get(); }
  // Right after a restore ("Q") of the outermost level was read: where its
  // operator begins on the tape being recorded, and the operators counted
  // before it, for a replay of the tape to go on from there (ReplayFrom).
  // False when the tape does not end with it.
  bool TapedRestoreAt(UInt64& place, Int32& operators_before) const noexcept;
  // Replaying a tape at the outermost level, its operators from `place`
  // (a place TapedRestoreAt gave for this tape, ahead of the replay) come
  // next, counted from `operators_before`; those in between are not read.
  // Only right after a save ("q") element. False, with nothing changed,
  // where that cannot be.
  bool ReplayFrom(UInt64 place, Int32 operators_before) noexcept;

  // Right after an operator of the page's own content was parsed: the
  // content stream it came from and where the reading stands in that
  // stream's decoded bytes, just past the operator. False where the input
  // does not tell its place without being moved (a stream decoded as it is
  // read), in nested content, and while a tape or list is replayed.
  bool ParsedPlace(SDF::Obj*& stream, UInt64& place);
  // The decoded bytes the content stream read now comes from, where it is
  // read from a loan of them (see LentContent.h); null otherwise.
  std::shared_ptr<const std::string> ParsedBytes() const;

  // Reports of skipped operators and repaired content, as "operator: why".
  Int64 GetErrorCount() const noexcept override { return m_error_count; }
  const std::vector<std::string>& GetErrors() const noexcept override { return m_errors; }

protected:
  // The builder of the innermost level: the element just returned, or the
  // one a derived reader fills in its place. Null before Begin.
  ElementBuilderImpl* CurrentBuilder() noexcept { return mp_element; }
  // Whether the next `runs` elements of the outermost level, the strings
  // of the text-showing operation about to be replayed, are text its
  // caller leaves out with nothing to learn from their places: a replay
  // then measures none of them where nothing it reads after them asks
  // where they leave the pen. None is, unless a derived reader says so.
  virtual bool ShowIsLeftOut(Int32 /*runs*/) { return false; }
  // Whether ShowIsLeftOut is asked at all.
  bool m_left_out_unmeasured = false;

  // Content read through a display-list cache: each content object with a
  // list replays it, every other one is parsed and recorded as it is read
  // (null: parse everything). Set before Begin.
  void SetDispCache(std::shared_ptr<DispCache> cache);
  // With `on`, a page whose background recording is still going is parsed
  // on this thread instead of replayed as the job writes it: a drawing
  // thread should not wait on a job that a loaded machine may run late.
  // The job goes on, and a later reading replays what it recorded.
  void SetReplayOnlyFinished(bool on) noexcept { m_replay_finished_only = on; }
  DispCache* GetDispCache() const noexcept { return m_cache.get(); }
  // The reader records for a background job into `disp`: a page begun
  // records into `root`, each form opened into a view of its own (unless
  // the display list has one already). Set before Begin.
  void SetRecordingJob(Disp* disp, DispView* root);
  // For a job, after Begin: records the whole content. Only inline images
  // are read as elements; what a renderer may open on an operator (the
  // form of "Do", the tiling pattern of "scn", the soft mask's group of
  // "gs", the glyph procedures of a Type 3 font: those of its code range
  // when "Tf" selects it, any other when text shows its code) is recorded
  // right after that operator, each into a view of its own.
  void RecordForJob();

private:
  // Content a job records nested: the stream, the resources it is read
  // with (pushed on the level's), and its view, made before the operator
  // that selects it is published so that a replaying reader finds it.
  struct JobNested {
    SDF::Obj* content = nullptr;
    SDF::Obj* resources = nullptr;
    DispView* view = nullptr;
  };
  // Where a level's operators come from: the parser, possibly recording
  // them, or a display list being replayed.
  struct Source {
    Source();
    Source(Source&&) noexcept;
    Source& operator=(Source&&) noexcept;
    ~Source();
    std::shared_ptr<const DispList> replay;
    size_t pos = 0;
    std::shared_ptr<DispList> record;
    UInt64 charged = 0;
    // Replaying a view that a background job records: the range of it
    // read last (whole records), and this frame's reader identifier.
    DispView* view = nullptr;
    bool root_view = false;
    DispViewIterator view_it;
    const UInt8* range = nullptr;
    size_t range_size = 0;
    // Recording into a view, for a background job.
    std::unique_ptr<CacheWriter> writer;
    DispView* record_view = nullptr;
    DispView* previous_view = nullptr;
    // A job's nested content still to record after the operator just
    // recorded, before this level's content goes on.
    std::vector<JobNested> nested;
    size_t nested_next = 0;
    // A job's text font at this point of the level when it is a Type 3
    // font (null for any other), and those "q" saved. A nested level
    // starts with its parent's.
    SDF::Obj* job_font = nullptr;
    std::vector<SDF::Obj*> job_saved_fonts;
  };
  // The glyph procedures of the Type 3 fonts a job met, by code.
  struct JobType3Font;
  struct JobType3Fonts;
  // Whether a source records, into a list or a view.
  static bool IsRecording(const Source& source) noexcept {
    return source.record != nullptr || source.writer != nullptr;
  }
  // The view of this page recorded by a background job, when the document
  // allows one (see DispListBuilder) and the page has a job already or its
  // recording is due (WillRecord, whose answer goes to `due`: asking again
  // would count the reading twice); null to read it on this thread.
  DispView* RootView(SDF::Obj* page, const SDF::Obj* key, std::optional<bool>& due);
  // RootView, unless the view is known to have failed already (the page is
  // then parsed as without it).
  bool RootViewServes(SDF::Obj* page, const SDF::Obj* key, std::optional<bool>& due);
  // Records the input just pushed into `view` of the job's display list.
  void StartViewRecording(DispView* view);
  // The reader identifier of nested frames at `level` of `disp`'s views:
  // one per level, kept until the page's view is let go, so that the
  // segment a frame read stays mapped for the next frame at that level.
  UInt64 NestedReaderId(Disp* disp, size_t level);
  void ReleaseNestedReaders();
  // Lets go of what a source holds of a display list.
  void ReleaseSource(Source& source);
  void ReleaseSources();
  // The next range of a replayed view; false at its end.
  bool ReadViewRange(Source& source);
  void EndRecord(Source& source);
  // A job's operator: recorded, and the nested content it selects
  // recorded after it.
  void JobDispatch(Source& source);
  // The nested content the operator in m_token may have a renderer open,
  // each given a new view; content that has a view already is left out,
  // which also ends cycles (a pattern drawing itself, a glyph selecting its
  // own font).
  void CollectJobNested(std::vector<JobNested>& out);
  void QueueJobNested(std::vector<JobNested>& out, SDF::Obj* content, SDF::Obj* resources);
  // Follows the text font through "Tf", "q" and "Q" for a job.
  void TrackJobFont(Source& source);
  // The glyph procedures of `font` the job has not queued yet: the codes
  // of its range from FirstChar to LastChar (within 0 to 255, none when
  // they run backwards), or the codes of the strings `text` holds.
  void QueueJobGlyphRange(std::vector<JobNested>& out, SDF::Obj* font);
  void QueueJobGlyphsShown(std::vector<JobNested>& out, SDF::Obj* font, SDF::Obj* text);
  void QueueJobGlyph(std::vector<JobNested>& out, SDF::Obj* font, JobType3Font& glyphs, UInt32 code);
  JobType3Font& JobGlyphsOf(SDF::Obj* font);
  // Starts recording the next nested content of the innermost level;
  // false when none is left.
  bool StartJobNested();
  // The key of `root`'s display list; null when its content is not cached.
  const SDF::Obj* CacheKey(SDF::Obj* root);
  // Whether the content of `key`, read now and not replayed, is recorded.
  bool WillRecord(const SDF::Obj* key);
  void StartRecording(Source& source, const SDF::Obj* key, SDF::Obj* root, const SDF::Obj* resources = nullptr);
  void DropRecording(Source& source);
  void FinishRecording(Source& source);
  // The operands and the operator about to run, as a record. For a job's
  // view, `take_objects` moves object operands to the display list instead
  // of copying them (the operator then cannot run).
  bool EncodeOperator(Source& source, std::vector<UInt8>& out, bool take_objects = false);
  void RecordReport(Source& source, const char* text);
  // Appends to a recording, charging the cache; drops the recording when
  // the cache refuses.
  void RecordBytes(Source& source, const UInt8* data, size_t n);
  // Whether the operands of "ID" name a colour space the resources hold.
  bool InlineImageNamesResource();
  // Runs the operator in m_token with a recording: inline image data
  // consumed from the input goes into the record before it.
  bool DispatchRecorded(Source& source);
  // ParseNext from a display list.
  bool ReplayNext();
  // Whether nothing the records from `pos` on give asks where the
  // text-showing operator before them leaves the pen (see ShowIsLeftOut).
  static bool PenUnaskedAfter(const UInt8* data, size_t size, size_t pos);
  // Before the text-showing operator in m_token is replayed: its strings
  // are left unmeasured where ShowIsLeftOut and PenUnaskedAfter allow.
  // Whether they are.
  bool LeaveShowUnmeasured(const UInt8* data, size_t size, size_t pos);
  // Whether the operator in m_token is `op`: lengths first, the cheap test.
  bool TokenIs(std::string_view op) const noexcept { return std::string_view(m_token) == op; }

  bool ParseNext();
  // At an operator's first operand: reads "[...] TJ" or "(...) Tj"
  // straight into the level's builder, with no object per piece, when the
  // fast lexer can; m_token then holds the operator and m_text_pieces_read
  // is set.
  bool ReadShownText();
  bool OprDispatch(const char* op);
  bool DispatchChecked(const char* op);
  bool ReportErrorAndSkip(const char* text);
  bool ContainerOperator(const char* token) override;
  bool IsLenientNumber() const override { return true; }
  // Counts the document's shared nulls handed out (see TapeOperator).
  SDF::Obj* CreateNull() override;
  void PushNumber(double value) override;
  void OnString(std::vector<UInt8>& bytes) override;
  void CheckOperandRoom();

  // Operands.
  Int32 Count() { return m_operand_stack.size(); }
  double Num(Int32 i);
  bool IsNameAt(Int32 i);
  const char* NameAt(Int32 i);
  SDF::Obj* ObjAt(Int32 i) { return m_operand_stack.MakeObjAt(i); }
  // Takes operand i off the stack's ownership (a copy of an operand the
  // stack only borrows).
  SDF::Obj* TakeAt(Int32 i);
  // Operand i off the stack, without a copy: `owned` tells whether the
  // caller now owns it or it stays its display list's.
  SDF::Obj* LendAt(Int32 i, bool& owned);

  // Operators that need more than a line.
  bool DoColorSpace(bool stroke);
  bool DoSetColor(bool stroke, bool named);
  bool DoExtGState();
  bool DoFont();
  // The font of text whose font the resources lack.
  SDF::Obj* FallbackFont();
  bool DoXObject();
  bool DoShading();
  bool DoMarkedContent(const char* op, bool begin, bool point);
  bool DoInlineImage();
  bool DoDash();
  GState::ColorSide MakeColorSide(SDF::Obj* cs, std::shared_ptr<SDF::Obj> holder);
  Int32 ConvertResourceId2DisplistId(Int32 index) const;

  // Levels and input.
  void Reset();
  void ResetInputs();
  // `resources` are those a top level is read with when they are not the
  // stream's own (a page's): its display list is kept apart for them.
  void OpenInput(SDF::Obj* stream, SDF::Obj* resources = nullptr);
  void PushInput(std::unique_ptr<Filters::Filter> filter, SDF::Obj* stream);
  bool OpenNextContentsEntry();
  void EndLevelInput();
  ElementBuilderImpl* BeginLevel(const GState* state, SDF::Obj* content);
  bool IsOpen(SDF::Obj* content) const;
  void FinishNestedBegin(SDF::Obj* stream);
  Int32 FindPatternAncestor(Int32 level, bool& through_softmask, Int32& softmask_level) const;
  void CheckSetup(SDF::SDFDoc* doc);

  SDF::SDFDoc* mp_sdfdoc = nullptr;
  std::vector<std::unique_ptr<Filters::Filter>> m_inputs;
  std::vector<SDF::Obj*> m_input_objs;
  bool m_content_end = true;
  bool m_replay_finished_only = false;
  // The page being read is recorded by its background job meanwhile.
  bool m_job_records_page = false;
  SDF::Obj* mp_contents = nullptr;
  Int32 m_contents_count = 0;
  Int32 m_contents_index = 0;

  std::vector<std::unique_ptr<ElementBuilderImpl>> m_levels;
  Int32 m_depth = 0;
  ElementBuilderImpl* mp_element = nullptr;
  ContentResources m_resources;
  std::vector<SDF::Obj*> m_content_objs;
  // The content objects of the open levels; a handful, so a vector.
  std::vector<SDF::Obj*> m_open;
  OCG::VisibilityContext* mp_oc = nullptr;
  // The optional-content stack's height when each level began.
  std::vector<size_t> m_oc_depths;
  Int32 m_operator_count = 0;
  bool m_replace_fonts = false;
  // The operator in m_token is a TJ or Tj whose text is in the builder's
  // pieces (see ReadShownText), not on the operand stack.
  bool m_text_pieces_read = false;
  TextMetrics m_metrics;
  // The Helvetica dictionary that stands in for fonts missing from the
  // resources when the content has no document (or its default font cannot
  // be had).
  std::unique_ptr<SDF::Obj> m_fallback_font;

  Int64 m_error_count = 0;
  std::vector<std::string> m_errors;
  const char* mp_current_op = "";

  std::shared_ptr<DispCache> m_cache;
  Disp* mp_job = nullptr;
  DispView* mp_job_root = nullptr;
  // One per input, in step with m_inputs.
  std::vector<Source> m_sources;
  Disp* mp_nested_disp = nullptr;
  std::vector<UInt64> m_nested_readers;
  // Reports raised while an operator runs, or while nested content opens,
  // come again on replay; only the tokenizer's are recorded.
  bool m_lexing = false;
  std::vector<UInt8> m_record_scratch;
  std::vector<UInt8> m_op_scratch;
  std::vector<Int32> m_taken;
  std::unique_ptr<JobType3Fonts> m_job_fonts;
  // The glyph procedures of the Type 3 fonts drawn since the last Begin,
  // by font and code: a glyph is looked up once, not at every show.
  struct Type3Glyphs;
  std::unique_ptr<Type3Glyphs> m_type3_glyphs;
  SDF::Obj* Type3Glyph(SDF::Obj* font, UInt32 code);

  // Tape recording and replay (see RecordTape).
  void StartTape(SDF::Obj* page, SDF::Obj* contents);
  // Puts the operator in m_token with its operands on the tape; the
  // operands the tape takes stay on the stack, lent.
  void TapeOperator();
  // Puts the TJ or Tj in m_token on the tape with the pieces ReadShownText
  // read for it, as they are: a replay gives the builder the very pieces.
  void TapeShownText(const SDF::TextPieces& pieces);
  // Replays the pieces taped at `pos` into the level's builder, as
  // ReadShownText fills it; the position after them.
  size_t ReadTapedText(const UInt8* data, size_t pos);
  void DropTape();
  bool StartReplay(SDF::Obj* page, SDF::Obj* contents);
  bool m_tape_wanted = false;
  // Shared nulls made in all, and before the operands on the stack: the
  // only document objects parsed content can hold.
  UInt64 m_nulls_made = 0;
  UInt64 m_nulls_before_operands = 0;
  std::shared_ptr<ContentTape> m_tape;  // being recorded
  Int32 m_taped_count = -1;             // the operators counted when the last went on it
  bool m_tape_done = false;             // the recorded content was read to its end
  std::shared_ptr<ContentTape> m_replay_tape;
  bool m_replaying_tape = false;
};

}  // namespace PDF
}  // namespace kyv

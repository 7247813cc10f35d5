#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// The document's undo and redo stacks. An edit records the state of what
// it is about to change (whole chains of text lines with their characters,
// and single visuals) before it changes anything; undoing puts that state
// back and keeps the state it replaced, so that redoing can put it back in
// turn. One public edit, or every edit between xqUndoGroupBegin and
// xqTLUndoClose, is one step.
namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQTextLine;
struct XQVisual;
struct XQUndoEditState;

// The most steps a document keeps; the oldest go first, and go sooner
// when the steps hold many characters together.
constexpr int kXQMaxUndoSteps = 200;

// What xqDocUndo answers when the step it reached is a change that kept
// nothing to undo, one that would bring back after a save what the saved
// page cannot have written back in its place (a clip, a text box, the
// page's first object), or one of a page that can no longer be written:
// the message names the page and what stays changed, and nothing is
// undone.
constexpr int kXQUndoNotGivenBack = 28;

// Undoes the last step: 0, or 15 ("Does not exist") when there is none, or
// kXQUndoNotGivenBack for a change noted with xqDocUndoNoteUnkept or one
// that cannot be written back (the step goes, with the earlier steps of
// its pages; xqDocRedo answers the same for a redo, and the redo steps go).
int xqDocUndo(XQDoc* doc);
int xqDocRedo(XQDoc* doc);
int xqDocUndoCount(XQDoc* doc);
int xqDocRedoCount(XQDoc* doc);
// The characters, lines and visuals the undo steps hold: a measure of
// their memory, for tests.
int64_t xqDocUndoHeld(XQDoc* doc);
// The name of the step that xqDocUndo would undo, or null.
const char* xqDocUndoName(XQDoc* doc);
// A change of the page made without undo records (`what` names it, "the
// deleted objects"): the page's earlier steps go, since putting them back
// would undo the change in part, and a step is pushed that undoing reaches
// and answers kXQUndoNotGivenBack for. The redo steps go as for any edit.
int xqDocUndoNoteUnkept(XQDoc* doc, const XQPage* page, const char* what);
// The steps made after the mark become one under the name, as the edits of
// one command: undoing it puts back all they hold and names what stays.
// Until they are joined, a box an earlier of them holds is not held again
// by a later one, and they are kept whole up to a bound of their own.
uint64_t xqDocUndoMark(XQDoc* doc);
void xqDocUndoJoinSince(XQDoc* doc, uint64_t mark, const char* name);
// Opens a bracket: every edit until the matching xqTLUndoClose is one step
// under the name. Brackets nest; the outermost names the step.
int xqUndoGroupBegin(XQDoc* doc, const char* name);
int xqTLUndoClose(XQDoc* doc);
// Characters captured for undo in this process: a measure of work for
// tests, which must stay linear in the text edited.
int64_t xqUndoCapturedChars();

// A change an edit makes beyond the text and visuals it captures (an
// annotation put on a page): undoing the edit calls Undo, redoing it Redo,
// and an edit that fails calls Undo before it ends.
struct XQUndoAction {
  virtual ~XQUndoAction() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
};

// The characters the edits of this thread have captured with their lines
// so far (a measure of their work).
int64_t xqUndoCharsCaptured();

// How often, in this process, memory running out during a capture made
// the oldest undo steps give way so that the edit could go on.
int64_t xqUndoStepsGivenWay();

// A seam for tests of failure paths: after `kept` more records of this
// thread (XQUndoEdit::RecordAction) succeed, the next one fails as when
// memory runs out (code 4, the change not kept); negative switches it off.
void xqUndoFailRecordAfter(int kept);
// The same for captures (XQUndoEdit::CaptureChain and CaptureVisual), even
// of what the edit holds already: the edit that asked changes nothing.
void xqUndoFailCaptureAfter(int kept);
// The same, but as an allocation of the capture failing, which the oldest
// undo steps may give way to (xqUndoStepsGivenWay).
void xqUndoThrowInCaptureAfter(int kept);
// A seam for tests of a command too large to keep whole: the weight (as
// xqDocUndoHeld measures it) up to which a command's steps are kept until
// they are joined; negative restores the default.
void xqUndoSetCommandHeldBound(int64_t held);

// One edit of the engine's code. Capture what will change before changing
// it; a capture that fails has reported code 4 and the edit must change
// nothing. Commit when the edit succeeded; an edit that is not committed
// puts back what it captured when it ends, so that a failing edit leaves
// no half-made change. Edits made inside another edit belong to it.
class XQUndoEdit {
public:
  // joinAfterEdit: a reflow or fit that follows a text edit joins that
  // edit's step, as its consequence.
  XQUndoEdit(XQDoc* doc, const char* name, bool joinAfterEdit = false);
  ~XQUndoEdit();
  XQUndoEdit(const XQUndoEdit&) = delete;
  XQUndoEdit& operator=(const XQUndoEdit&) = delete;

  // The whole chain of the line: its lines, their characters and galleys.
  bool CaptureChain(XQTextLine* line);
  // A path, image or text visual of the page.
  bool CaptureVisual(XQPage* page, XQVisual* v);
  // A change of the page already made, which the edit now owns. False
  // (code 4 reported) when it could not be kept: the caller takes it back.
  bool RecordAction(XQPage* page, std::unique_ptr<XQUndoAction> action);
  // Text steps may be joined by the reflow that follows them.
  void MarkTextEdit() { m_text = true; }
  // For a batch whose document is saved and dropped, never undone: this
  // outermost edit and the edits nested in it capture nothing, so nothing
  // is put back should one of them fail (the batch then reports the
  // failure and writes nothing). Nested edits keep their own trial states.
  void KeepNothing();
  void Commit();
  // Puts back what was captured now, whatever happens later.
  void Cancel();
  // Inside another edit, which captured for both: this edit's Cancel puts
  // nothing back, the outer edit decides.
  bool Nested() const { return m_doc && !m_outermost; }

private:
  XQDoc* m_doc = nullptr;
  XQUndoEditState* m_edit = nullptr;  // owned while not committed, when outermost
  bool m_outermost = false;
  bool m_join = false;
  bool m_text = false;
  bool m_done = false;
  const char* m_name = nullptr;
};

// Text typed into the line's chain and taken out again by the last step:
// when the steps before it, back to one that found the chain holding just
// the characters it holds now (the same ones, with the same codes, fonts,
// sizes, colours and marks), each typed into or deleted from that chain,
// the chain is put back as that step found it: its lines broken,
// hyphenated and placed as they were, not set anew. What those steps moved
// besides (boxes the text pushed down the page as it grew, the links over
// their words) goes back with it while it stands as they left it. The
// last step takes the change, so that undoing it brings the typing back.
// False, with nothing changed, when no such step is held.
bool xqUndoPutBackTypedOut(XQTextLine* line);

// A chain as it stood before typing the undo steps hold, apart from the
// document: its inked characters line by line, each with its value, its
// font (by a hash of its name) and size as shown, and the origin of its
// first glyph (content space). A save that opens the file
// it wrote in the document's place loses the steps; with these, an edit
// of the page read again that takes the typing out can set its lines back
// where they stood (xqUndoSetLinesAsBefore).
struct XQLinesBefore {
  struct Char {
    uint16_t ch = 0;
    float x = 0, y = 0;
    float size = 0;
    uint32_t font = 0;
  };
  // How each line ended and how far it reached: a page read again from
  // the typed file reads the ends and limits of the typed lines, which the
  // text set back breaks by otherwise.
  struct End {
    uint16_t closing = 0;  // kXQCharParaEnd, kXQCharLineBreak or kXQCharPlaceholder; 0 runs on
    bool own = false;      // its limits its own (XQTextLine::ownLimits)
    float startX = 0;      // as XQTextLine::startX
    float baseline = 0;    // as XQTextLine::baseline
    float endX = 0;        // as XQTextLine::endX
    float sideLength = 0;  // as XQTextLine::sideLength
  };
  uint32_t galley = 0;  // the box's number on its page (XQVisual::oid)
  std::vector<std::vector<Char>> lines;
  std::vector<End> ends;  // one a line, as `lines`
};
// For each chain of the page that the last steps (typing, back to the
// first step that was not) changed, its states before each of them, the
// latest first.
std::vector<XQLinesBefore> xqUndoLinesBeforeTyping(XQDoc* doc, const XQPage* page);
// Whether every step the document holds that changed the page is typing
// (text typed in or deleted), none undone: the lines of its boxes stand as
// typing left them, not as a change of their style or layout set them.
bool xqUndoOnlyTypingOnPage(XQDoc* doc, const XQPage* page);
// Of the states (those of its box), the first whose text the chain from
// `line` holds, as xqUndoSetLinesAsBefore matches it: before the reflow
// that breaks the chain's lines again, its lines end as that state's did
// (a paragraph end read where the state's line ran on goes, a line the
// state closed a paragraph with closes one) and take that state's limits,
// so that the reflow breaks them where they stood. False, with nothing
// changed, when no state's text is the chain's; a change that could not be
// made is put back, and the reflow breaks the lines as read.
// Where the page read again joined the typed box to the paragraphs after
// it, `past` (when given) gets the first line past the state's lines and
// where it stands: the typing did not move it (the state knew no line of
// it), and the reflow that gives the state's lines back would draw it up
// by the lines the typing took.
struct XQLinesPastRun {
  XQTextLine* line = nullptr;
  float baseline = 0;
};
bool xqUndoSetLineEndsAsBefore(XQTextLine* line, const std::vector<const XQLinesBefore*>& states,
                               XQLinesPastRun* past = nullptr);
// After that reflow: the line `past` names, while still one of the chain
// from `line`, goes back where it stood with the lines after it in its box,
// within a step joined to the edit before. 0 or the code reported.
int xqUndoKeepLinesPastRun(XQTextLine* line, const XQLinesPastRun& past);
// What xqUndoSetLinesAsBefore found of the chain from `line`.
enum class XQLinesAsBefore {
  kOtherText,  // its text is not that of any of the states: nothing done
  kStand,      // its lines stood as the state's already
  kPlaced,     // the same lines, its characters set back where they stood
  kSetAnew,    // the text's but broken into other lines: left as they are
};
// Of the states (those of its box), the first whose text the chain from
// `line` holds, in the same fonts and sizes (spaces, hyphens a
// justification set and gaps aside): when
// the chain holds it in the same lines, every character goes back where
// that state had it, within a step joined to the edit before. `differ`
// (when given) gets how many lines stand otherwise, and `from` the first
// of them.
XQLinesAsBefore xqUndoSetLinesAsBefore(XQTextLine* line, const std::vector<const XQLinesBefore*>& states,
                                       int* differ = nullptr, XQTextLine** from = nullptr);

// The state of a chain kept aside, to try something and go back to it
// (outside the undo stack). lineOnly: that one line alone, for a change
// that stays within it.
class XQChainSnapshot {
public:
  explicit XQChainSnapshot(XQTextLine* line, bool lineOnly = false);
  ~XQChainSnapshot();
  XQChainSnapshot(const XQChainSnapshot&) = delete;
  XQChainSnapshot& operator=(const XQChainSnapshot&) = delete;
  bool Valid() const { return m_state != nullptr; }
  // Puts the chain back as it was when the snapshot was taken.
  void Restore();

private:
  XQUndoEditState* m_state = nullptr;
};

}  // namespace kyv::Qestra

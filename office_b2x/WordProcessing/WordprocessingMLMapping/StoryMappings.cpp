/*
 * Writes the text stories of a Word binary document as WordprocessingML: body, headers, footers,
 * notes, comments, text boxes and glossary entries. The stories of a document lie one after
 * another in a single character sequence, so an Apply either adds up the lengths of the stories
 * before its own or uses positions handed to it. It sets _doc and _storyEndCp before any text is
 * written, then passes character ranges to the paragraph writers inherited from DocumentMapping.
 * The paragraph loops here move cp forward by at least one in each round, so they end even when no
 * progress is reported.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StoryMappings.h"

#include <algorithm>
#include <climits>

#include "Common/UString.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SectionPropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {
// Opens a part's root and declares the prefixes its content may use. The element stays open, so
// each call needs a matching EndRoot.
void StartRoot(b2x_XmlWriter& w, const char* root) {
  w.WriteStartElement("w", root, kWordNs);
  w.WriteAttribute("xmlns", "w", "", kWordNs);
  w.WriteAttribute("xmlns", "r", "", kRelNs);
  // Pictures and drawn objects of every story are VML.
  w.WriteAttribute("xmlns", "v", "", kVmlNs);
  w.WriteAttribute("xmlns", "o", "", kOfficeNs);
  w.WriteAttribute("xmlns", "w10", "", kWord10Ns);
}
// Closes exactly one element: callers must have closed everything inside the root before this.
void EndRoot(b2x_XmlWriter& w) {
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}
}  // namespace

// The type serves twice, as the w:type of the note and as the name of the empty element in its
// run, so it has to be a valid name for both, such as separator.
void writeSeparator(b2x_XmlWriter& w, const char* element, const char* id, const char* type) {
  w.WriteStartElement("w", element, kWordNs);
  w.WriteAttribute("w", "id", kWordNs, id);
  w.WriteAttribute("w", "type", kWordNs, type);
  w.WriteStartElement("w", "p", kWordNs);
  w.WriteStartElement("w", "pPr", kWordNs);
  w.WriteStartElement("w", "spacing", kWordNs);
  w.WriteAttribute("w", "after", kWordNs, "0");
  // With lineRule auto the value counts in 240ths of a line, so 240 is single spacing.
  w.WriteAttribute("w", "line", kWordNs, "240");
  w.WriteAttribute("w", "lineRule", kWordNs, "auto");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement("w", "r", kWordNs);
  w.WriteStartElement("w", type, kWordNs);
  // The four closing calls from here end the mark, the run, the paragraph and the note.
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
}

MainDocumentMapping::MainDocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : DocumentMapping(ctx, part, Story::Main) {}

// The body is the first story, so it needs no offset: it starts at CP 0 and is ccpText characters
// long. The root is opened here rather than by StartRoot, but EndRoot still closes it once w:body
// is closed.
void MainDocumentMapping::Apply(const WordDocument& doc) {
  _doc = &doc;
  B2X_CHECK_NOT_NULL(doc.FIB, "doc.FIB");
  _storyEndCp = doc.FIB->ccpText;
  b2x_XmlWriter& w = *m_writer;
  w.WriteStartElement("w", "document", kWordNs);
  w.WriteAttribute("xmlns", "w", "", kWordNs);
  w.WriteAttribute("xmlns", "v", "", kVmlNs);
  w.WriteAttribute("xmlns", "o", "", kOfficeNs);
  w.WriteAttribute("xmlns", "w10", "", kWord10Ns);
  w.WriteAttribute("xmlns", "r", "", kRelNs);
  w.WriteStartElement("w", "body", kWordNs);
  // The length in the FIB may exceed the characters present. With ccpText 500 and 480 characters
  // in AllChars, the story stops at 480.
  writeStory(0, std::min<Int32>(doc.FIB->ccpText, static_cast<Int32>(doc.AllChars.size())), false);
  // The last section's properties belong directly in w:body, after all its content, so this has to
  // follow writeStory. A document without sections gets none.
  if (!doc.SepxByCp.empty()) {
    SectionPropertiesMapping(m_writer, _ctx, _sectionNr).Apply(doc.SepxByCp.rbegin()->second);
  }
  w.WriteEndElement();
  EndRoot(w);
}

HeaderMapping::HeaderMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, const CharacterRange* range)
    : DocumentMapping(ctx, part, Story::Header), _range(range) {}

namespace {
// The last CP of a header or footer story that is written: its final
// paragraph mark is a guard, not a paragraph.
Int32 StoryBound(const CharacterRange& range) {
  // A range at CP 50 with 10 characters gives 59, which leaves out the mark at CP 59. With 0 or 1
  // characters the bound is not above the start, and the callers write no text. The sum is made in
  // 64 bits so that extreme values clamp instead of overflowing.
  return static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(range.cp) + range.cch - 1, INT32_MIN, INT32_MAX));
}
}  // namespace

// _storyEndCp counts the guard mark while the range passed to writeStory does not, so the two ends
// differ by one.
void HeaderMapping::Apply(const WordDocument& doc) {
  _doc = &doc;
  _storyEndCp = _range->cp + _range->cch;
  StartRoot(*m_writer, "hdr");
  if (_range->cp < StoryBound(*_range)) writeStory(_range->cp, StoryBound(*_range), true);
  // A header holds at least one paragraph.
  ensureParagraphSince(0);
  EndRoot(*m_writer);
}

FooterMapping::FooterMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, const CharacterRange* range)
    : DocumentMapping(ctx, part, Story::Footer), _range(range) {}

// Follows the same steps as the header with w:ftr as root; an empty range still yields one
// paragraph.
void FooterMapping::Apply(const WordDocument& doc) {
  _doc = &doc;
  _storyEndCp = _range->cp + _range->cch;
  StartRoot(*m_writer, "ftr");
  if (_range->cp < StoryBound(*_range)) writeStory(_range->cp, StoryBound(*_range), false);
  ensureParagraphSince(0);
  EndRoot(*m_writer);
}

FootnotesMapping::FootnotesMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : DocumentMapping(ctx, part, Story::Footnotes) {}

// Footnote text directly follows the body, so cp starts at ccpText. It is carried from one note to
// the next and never reset: a note begins where the paragraphs of the one before it stopped.
void FootnotesMapping::Apply(const WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.FIB, "doc.FIB");
  _doc = &doc;
  resetLastValidPapx();
  const Int32 text = doc.FIB->ccpText;
  Int32 cp = text;
  // Stops two characters before the end of the footnote story: with ccpText 100 and ccpFtn 20 the
  // bound is 118.
  const Int32 end =
      static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(text) + doc.FIB->ccpFtn - 2, INT32_MIN, INT32_MAX));
  _storyEndCp = end;
  b2x_XmlWriter& w = *m_writer;
  StartRoot(w, "footnotes");
  // The separators take ids -1 and 0, which is why the numbering of the real notes starts at 1.
  writeSeparator(w, "footnote", "-1", "separator");
  writeSeparator(w, "footnote", "0", "continuationSeparator");
  const Int32 last = static_cast<Int32>(doc.AllChars.size()) - 1;
  const auto& T = doc.FootnoteTextPlex->Positions;
  // Writes paragraphs from cp up to the bound, the end of the story or the last character,
  // whichever comes first. A paragraph that starts before the bound is written whole, so cp may
  // end up beyond it.
  auto paragraphsUntil = [&](Int32 bound) {
    while (cp < bound && cp < end && cp <= last) {
      bool sectionEnd = false;
      const Int32 pe = findParagraphEnd(cp, last, sectionEnd);
      cp = std::max(writeParagraph(cp, pe, sectionEnd), cp + 1);
    }
  };
  // Without positions there is nothing to tell where a note ends, so each paragraph becomes a
  // footnote of its own.
  if (T.empty()) {
    Int32 id = 1;
    while (cp < end && cp <= last) {
      w.WriteStartElement("w", "footnote", kWordNs);
      w.WriteAttribute("w", "id", kWordNs, std::to_string(id++));
      const Int32 before = _paragraphsWritten;
      bool sectionEnd = false;
      const Int32 pe = findParagraphEnd(cp, last, sectionEnd);
      cp = std::max(writeParagraph(cp, pe, sectionEnd), cp + 1);
      ensureParagraphSince(before);
      w.WriteEndElement();
    }
  } else {
    for (size_t id = 1; id < T.size(); ++id) {
      w.WriteStartElement("w", "footnote", kWordNs);
      w.WriteAttribute("w", "id", kWordNs, std::to_string(id));
      // Position T[id] is the end of note id, relative to the start of the footnote story. With
      // ccpText 100 and positions 0, 10, 17, note 1 runs to 110 and note 2 to 117.
      const Int64 bound = static_cast<Int64>(T[id]) + text;
      const Int32 before = _paragraphsWritten;
      paragraphsUntil(static_cast<Int32>(std::clamp<Int64>(bound, INT32_MIN, INT32_MAX)));
      // A note whose range held no paragraph still needs one; the count taken before it shows
      // whether any was written.
      ensureParagraphSince(before);
      w.WriteEndElement();
    }
  }
  EndRoot(w);
}

EndnotesMapping::EndnotesMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : DocumentMapping(ctx, part, Story::Endnotes) {}

// Unlike the footnotes, an endnote takes its start from its own position in the plex, so a
// paragraph that overruns does not shift the notes after it.
void EndnotesMapping::Apply(const WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.FIB, "doc.FIB");
  _doc = &doc;
  resetLastValidPapx();
  const FileInformationBlock& fib = *doc.FIB;
  // Endnotes come after the body, footnotes, headers and comments. With lengths 100, 20, 30 and 10
  // the base is 160, and a plex position of 5 means CP 165.
  const Int64 base = static_cast<Int64>(fib.ccpText) + fib.ccpFtn + fib.ccpHdd + fib.ccpAtn;
  _storyEndCp = static_cast<Int32>(std::clamp<Int64>(base + fib.ccpEdn - 2, INT32_MIN, INT32_MAX));
  b2x_XmlWriter& w = *m_writer;
  StartRoot(w, "endnotes");
  writeSeparator(w, "endnote", "-1", "separator");
  writeSeparator(w, "endnote", "0", "continuationSeparator");
  const auto& T = doc.EndnoteTextPlex->Positions;
  const Int32 last = static_cast<Int32>(doc.AllChars.size()) - 1;
  Int32 id = 1;
  // The last two positions start no note: four positions give two endnotes. Adding 2 to i, not
  // subtracting it from the unsigned size, keeps short lists from wrapping around.
  for (size_t i = 0; i + 2 < T.size(); ++i) {
    w.WriteStartElement("w", "endnote", kWordNs);
    w.WriteAttribute("w", "id", kWordNs, std::to_string(id++));
    const Int32 before = _paragraphsWritten;
    Int64 cp = T[i] + base;
    const Int64 e = std::min<Int64>(T[i + 1] + base, last);
    while (cp < e) {
      bool sectionEnd = false;
      const Int32 pe = findParagraphEnd(static_cast<Int32>(cp), static_cast<Int32>(e), sectionEnd);
      writeParagraph(static_cast<Int32>(cp), pe, sectionEnd);
      // Continues at the paragraph end found, or one character on if that end did not advance.
      cp = std::max<Int64>(pe, cp + 1);
    }
    ensureParagraphSince(before);
    w.WriteEndElement();
  }
  EndRoot(w);
}

GlossaryMapping::GlossaryMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : DocumentMapping(ctx, part, Story::Glossary) {}

// The document passed in is the glossary's own, so its positions are used as they are, with no
// offset for earlier stories.
void GlossaryMapping::Apply(const WordDocument& g) {
  _doc = &g;
  resetLastValidPapx();
  b2x_XmlWriter& w = *m_writer;
  StartRoot(w, "glossaryDocument");
  w.WriteStartElement("w", "docParts", kWordNs);
  B2X_CHECK_NOT_NULL(g.AutoTextPlex, "doc.AutoTextPlex");
  const auto& C = g.AutoTextPlex->Positions;
  // Fewer than three positions hold no entry.
  for (size_t i = 0; i + 2 < C.size(); ++i) {
    // The end moves with each entry and must be set before the entry's text is written.
    _storyEndCp = C[i + 1];
    writeAutoTextDocPart(C[i], C[i + 1], i);
  }
  w.WriteEndElement();
  EndRoot(w);
}

// Entry and name are paired by index alone. The name is looked up before the first element is
// opened, so a missing one throws before any of this w:docPart is written.
void GlossaryMapping::writeAutoTextDocPart(Int32 cp, Int32 cpEnd, size_t index) {
  b2x_XmlWriter& w = *m_writer;
  B2X_CHECK_NOT_NULL(_doc->AutoTextNames, "GetDocument()->AutoTextNames");
  const auto& names = _doc->AutoTextNames->Strings;
  if (index >= names.size()) B2X_THROW("index < AutoTextNames.size()", kInvalidVectorSubscript);
  std::u16string name = names[index];
  // A trailing U+0001 is not part of the visible name, and XML 1.0 does not allow that character.
  if (!name.empty() && name.back() == u'\x0001') name.pop_back();
  w.WriteStartElement("w", "docPart", kWordNs);
  w.WriteStartElement("w", "docPartPr", kWordNs);
  w.WriteStartElement("w", "name", kWordNs);
  w.WriteAttribute("w", "val", kWordNs, UString(name).ConvertToUtf8());
  w.WriteEndElement();
  w.WriteStartElement("w", "category", kWordNs);
  w.WriteStartElement("w", "name", kWordNs);
  w.WriteAttribute("w", "val", kWordNs, "General");
  w.WriteEndElement();
  w.WriteStartElement("w", "gallery", kWordNs);
  w.WriteAttribute("w", "val", kWordNs, "autoTxt");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement("w", "behaviors", kWordNs);
  w.WriteStartElement("w", "behavior", kWordNs);
  w.WriteAttribute("w", "val", kWordNs, "content");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement("w", "docPartBody", kWordNs);
  writeParagraph(cp, cpEnd, false);
  w.WriteEndElement();
  w.WriteEndElement();
}

TextboxMapping::TextboxMapping(ConversionContext* ctx, Int32 index, OpenXmlLib::OpenXmlPart* part,
                               std::shared_ptr<b2x_XmlWriter> writer, Insets insets, std::string layoutFlow,
                               std::string nextTextbox)
    : DocumentMapping(ctx, part, std::move(writer), Story::Textbox), _textboxIndex(index), _insets(insets),
      _layoutFlow(std::move(layoutFlow)), _nextTextbox(std::move(nextTextbox)) {}

// Writes a fragment into the writer it was given, not a part of its own, so it has no root and
// leaves the document open. The type of the target part decides which plex and which text story
// are read.
void TextboxMapping::Apply(const WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.FIB, "doc.FIB");
  const bool header = dynamic_cast<OpenXmlLib::WordprocessingML::HeaderPart*>(_targetPart) ||
                      dynamic_cast<OpenXmlLib::WordprocessingML::FooterPart*>(_targetPart);
  const bool main = dynamic_cast<OpenXmlLib::WordprocessingML::MainDocumentPart*>(_targetPart) != nullptr;
  const auto* plex = header ? doc.TextboxBreakPlexHeader.get() : doc.TextboxBreakPlex.get();
  B2X_CHECK_NOT_NULL(plex, header ? "doc.TextboxBreakPlexHeader" : "doc.TextboxBreakPlex");
  // A box needs its own position and the next one as its end. Otherwise nothing at all is written,
  // not even an empty v:textbox.
  if ((!header && !main) || _textboxIndex < 0 ||
      static_cast<size_t>(_textboxIndex) + 1 >= plex->Positions.size())
    return;
  b2x_XmlWriter& w = *m_writer;
  w.WriteStartElement("v", "textbox", kVmlNs);
  if (_insets.left != -1 || _insets.top != -1 || _insets.right != -1) {
    // Turns EMU into points, 12700 to the point. An unset side leaves its place empty but keeps
    // its comma, as sides are told apart by position: a left inset of 12700 alone gives "1pt,,,".
    auto part = [](Int32 emu, bool last) {
      if (emu == -1) return std::string(last ? "" : ",");
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17gpt%s", emu / 12700.0, last ? "" : ",");
      return std::string(buf);
    };
    w.WriteAttribute("", "inset", "", part(_insets.left, false) + part(_insets.top, false) +
                                          part(_insets.right, false) + part(_insets.bottom, true));
  }
  if (!_layoutFlow.empty() || !_nextTextbox.empty()) {
    std::string style;
    if (!_layoutFlow.empty()) style += "layout-flow:" + _layoutFlow;
    // The semicolon is needed just between two entries, so a single one stands without it.
    if (!_layoutFlow.empty() && !_nextTextbox.empty()) style += ";";
    if (!_nextTextbox.empty()) style += "mso-next-textbox:" + _nextTextbox;
    w.WriteAttribute("", "style", "", style);
  }
  w.WriteStartElement("w", "txbxContent", kWordNs);
  const FileInformationBlock& fib = *doc.FIB;
  // Text box text follows the five stories summed here. Boxes in headers and footers come after
  // those of the body: with a sum of 150 and ccpTxbx 40, position 5 is CP 155 in the body and 195
  // in a header.
  Int64 start = static_cast<Int64>(fib.ccpText) + fib.ccpFtn + fib.ccpHdd + fib.ccpAtn + fib.ccpEdn;
  if (header) start += fib.ccpTxbx;
  const auto at = [&](size_t i) {
    return static_cast<Int32>(std::clamp<Int64>(start + plex->Positions[i], 0, INT32_MAX));
  };
  const Int32 cp = at(static_cast<size_t>(_textboxIndex));
  const Int32 end = at(static_cast<size_t>(_textboxIndex) + 1);
  _doc = &doc;
  _storyEndCp = std::min<Int32>(end, static_cast<Int32>(doc.AllChars.size()));
  const Int32 before = _paragraphsWritten;
  // The box's last paragraph mark ends its story: the marks inside it end
  // its paragraphs.
  writeStory(cp, _storyEndCp, header);
  ensureParagraphSince(before);
  w.WriteEndElement();
  w.WriteEndElement();
}

CommentsMapping::CommentsMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : DocumentMapping(ctx, part, Story::Comments) {}

// Comments are written in the order of their references while cp runs on through the comment
// story. Each one has to consume its own paragraphs, or the text of those after it would shift.
void CommentsMapping::Apply(const WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.FIB, "doc.FIB");
  _doc = &doc;
  resetLastValidPapx();
  const FileInformationBlock& fib = *doc.FIB;
  Int32 cp = static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(fib.ccpText) + fib.ccpFtn + fib.ccpHdd, 0, INT32_MAX));
  _storyEndCp = static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(cp) + fib.ccpAtn, 0, INT32_MAX));
  b2x_XmlWriter& w = *m_writer;
  StartRoot(w, "comments");
  B2X_CHECK_NOT_NULL(doc.AnnotationsReferencePlex, "doc.AnnotationsReferencePlex");
  const auto& atrds = doc.AnnotationsReferencePlex->Descriptors;
  const Int32 last = static_cast<Int32>(doc.AllChars.size()) - 1;
  for (size_t i = 0; i < atrds.size(); ++i) {
    w.WriteStartElement("w", "comment", kWordNs);
    const auto& atrd = atrds[i];
    B2X_CHECK_NOT_NULL(atrd, "atrdPre10");
    w.WriteAttribute("w", "id", kWordNs, std::to_string(i));
    // ibst is an index from the file into the list of authors; one beyond the list throws rather
    // than reading past it.
    if (atrd->ibst >= doc.mAnnotationOwners.size()) B2X_THROW("ibst < mAnnotationOwners.size()", kInvalidVectorSubscript);
    w.WriteAttribute("w", "author", kWordNs, UString(doc.mAnnotationOwners[atrd->ibst]).ConvertToUtf8());
    w.WriteAttribute("w", "initials", kWordNs, UString(atrd->xstUsrInitl).ConvertToUtf8());
    // The date comes from a separate table that may be shorter than the list of references.
    // Comments beyond its end get no date, but an entry without a date fails the check.
    if (i < doc.mAnnotationReferenceExtraTable.size()) {
      const auto& extra = doc.mAnnotationReferenceExtraTable[i];
      B2X_CHECK_NOT_NULL(extra && extra->dttm ? extra->dttm.get() : nullptr, "atrdPost10->Date");
      DateMapping(m_writer).Apply(*extra->dttm);
    }
    // A comment's text runs up to the next comment's reference mark, which
    // opens every comment's text, so that a comment of several paragraphs
    // keeps them all and the comments after it keep their own.
    const Int32 before = _paragraphsWritten;
    bool first = true;
    // The first paragraph is taken untested, because the mark (character 5) at its start is the
    // comment's own. At a later paragraph the same mark means the next comment begins. The story's
    // final character is left out of the further paragraphs.
    while (cp <= last && (first || (cp < _storyEndCp - 1 && charAt(cp) != 5))) {
      bool sectionEnd = false;
      const Int32 end = findParagraphEnd(cp, last, sectionEnd);
      cp = std::max(writeParagraph(cp, end, sectionEnd), cp + 1);
      first = false;
    }
    ensureParagraphSince(before);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Walks the characters of a story and writes them as paragraphs, runs and nested tables.
 * writeStory looks up the table state at each position and hands over to writeParagraph or
 * writeTable; a table cell may in turn hold paragraphs and further tables. Steps take a character
 * position (cp) and return the next one, while the piece table turns positions into the file
 * offsets (fc) by which properties are found. The last paragraph properties, the field state, the
 * note counters and the open table levels are members that carry over between calls. _doc and
 * _storyEndCp must be set before the walk begins.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/DocumentMapping.h"

#include <algorithm>
#include <set>

#include "Common/DiagnosticHooks.h"
#include "Common/UString.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ParagraphPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SectionPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/TablePropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlPictureMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeMapping.h"
#include "office_b2x/WordProcessing/DocFileFormat/OfficeArtContent.h"
#include "office_b2x/WordProcessing/DocFileFormat/FormFieldData.h"
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/FormFieldDataMapping.h"
#include "Common/UnicodeUtils.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

std::string Utf8(const std::u16string& s) { return UString(s).ConvertToUtf8(); }

// The UTF-8 form of one character; a lone surrogate becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  // Values beyond the Unicode range are replaced too, so what follows needs four bytes at most,
  // the size of the buffer.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  char buf[4];
  UInt32 written = 0;
  Uni::CodePoint_to_UTF8_Multi(static_cast<UInt32>(c), buf, 4, &written);
  out.append(buf, written);
}

// Tells whether a character code such as 1, 2, 8 or 40 stands for something other than itself. The
// first listed opcode in the run's properties decides: the three in the first group mean yes,
// while 0x0855 means yes for an argument of 1 and no otherwise, without looking at later
// properties.
bool IsSpecial(const std::optional<CharacterPropertyExceptions>& chpx) {
  if (!chpx) return false;
  for (const auto& sprm : chpx->grpprl) {
    switch (sprm.OpCode) {
      case 0x6A03:
      case 0x6A12:
      case 0x6A09: return true;
      case 0x0855:
        if (sprm.Arguments.empty()) B2X_THROW("!sprm->Arguments.empty()", kInvalidVectorSubscript);
        return sprm.Arguments[0] == 1;
      default: break;
    }
  }
  return false;
}


}  // namespace

// Sorts pairs of position and original index, so lookups can use binary search and equal positions
// keep their original order. Positions {5, 9, 5} become (5,0), (5,2), (9,1).
PositionIndex::PositionIndex(const std::vector<Int32>& positions) {
  m_sorted.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) m_sorted.emplace_back(positions[i], i);
  std::sort(m_sorted.begin(), m_sorted.end());
}

bool PositionIndex::Has(Int32 cp) const {
  // Index 0 makes this the smallest pair with that position, so the search lands on the first
  // entry for cp, if there is one.
  const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::make_pair(cp, size_t(0)));
  return it != m_sorted.end() && it->first == cp;
}

// Returns the original indexes of every entry at cp, in ascending order: with {5, 9, 5}, position
// 5 gives {0, 2}. An absent position gives an empty list.
std::vector<size_t> PositionIndex::At(Int32 cp) const {
  std::vector<size_t> out;
  for (auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::make_pair(cp, size_t(0)));
       it != m_sorted.end() && it->first == cp; ++it)
    out.push_back(it->second);
  return out;
}

// Builds the index for a position list on first use and keeps it under the list's address. The
// list must therefore neither move nor change while this mapping lives, or the old index would go
// on being used. Callers hold two returned references at once, so adding an entry must not
// invalidate earlier ones.
const PositionIndex& DocumentMapping::indexOf(const std::vector<Int32>& positions) {
  auto it = _positionIndexes.find(&positions);
  if (it == _positionIndexes.end()) it = _positionIndexes.emplace(&positions, PositionIndex(positions)).first;
  return it->second;
}

// Merges the cell edges of all rows into one set of grid columns. Rows {0, 100, 300} and {0, 200,
// 300} give edges 0, 100, 200, 300 and three widths of 100, with left 0 and right 300. Widths are
// appended, so a second call on the same grid would double the columns. Without edges the grid
// stays as it was.
void TableGrid::computeWidths() {
  std::set<Int16> all;
  for (const auto& row : rowBoundaries) all.insert(row.begin(), row.end());
  if (all.empty()) return;
  left = *all.begin();
  right = *all.rbegin();
  Int16 previous = left;
  for (auto it = std::next(all.begin()); it != all.end(); ++it) {
    columnWidths.push_back(static_cast<Int16>(*it - previous));
    previous = *it;
  }
}

// Opens a new writer on the part's own stream, for a mapping that starts the part's XML.
DocumentMapping::DocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, Story story)
    : AbstractOpenXmlMapping(std::make_shared<b2x_XmlWriter>(part->GetStream())), _ctx(ctx), _targetPart(part),
      _story(story) {}

// Shares a writer that is already in use, so the output continues at the point the other mapping
// has reached.
DocumentMapping::DocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part,
                                 std::shared_ptr<b2x_XmlWriter> writer, Story story)
    : AbstractOpenXmlMapping(std::move(writer)), _ctx(ctx), _targetPart(part), _story(story) {}

DocumentMapping::~DocumentMapping() = default;

char16_t DocumentMapping::charAt(Int32 cp) const {
  // The sign is tested before the cast, since a negative position would turn into a huge index.
  if (cp < 0 || static_cast<size_t>(cp) >= _doc->AllChars.size())
    B2X_THROW("cp < AllChars.size()", kInvalidVectorSubscript);
  return _doc->AllChars[static_cast<size_t>(cp)];
}

// Takes the first paragraph properties of the first page as the starting value. They serve for
// offsets that lie before every known run, and keep the properties of an earlier story from
// leaking in. Clearing the source forces the next successful lookup to copy afresh.
void DocumentMapping::resetLastValidPapx() {
  _lastValidPapx.reset();
  _lastValidPapxSource = nullptr;
  if (!_doc->AllPapxFkps.empty() && _doc->AllPapxFkps[0] && !_doc->AllPapxFkps[0]->grppapx.empty())
    _lastValidPapx = _doc->AllPapxFkps[0]->grppapx[0];
}

// Returns a copy, so the caller's properties stay as they are when later lookups move
// _lastValidPapx on.
std::optional<ParagraphPropertyExceptions> DocumentMapping::findValidPapx(Int32 fc) {
  updateLastValidPapx(fc);
  return _lastValidPapx;
}

// PapxByFc is keyed by where each run starts, so the entry before the first later start is the
// wanted one. With starts 100 and 200, offset 150 finds the run at 100 and offset 200 the one at
// 200; offset 50 finds none and leaves the previous properties in force.
void DocumentMapping::updateLastValidPapx(Int32 fc) {
  // The run that holds fc.
  auto it = _doc->PapxByFc.upper_bound(fc);
  if (it == _doc->PapxByFc.begin()) return;
  --it;
  // Neighbouring characters mostly share a run, and comparing the pointer spares a copy of the
  // whole property list for each of them.
  if (it->second == _lastValidPapxSource) return;
  _lastValidPapx = *it->second;
  _lastValidPapxSource = it->second;
}

// Besides returning the table state, this moves _lastValidPapx, which writeRun later hands to the
// character properties. A lookup elsewhere in the text must be followed by one for the current
// paragraph before its runs are written.
TableInfo DocumentMapping::tableInfoAt(Int32 fc) {
  // The same lookup as findValidPapx, without a copy of the properties.
  updateLastValidPapx(fc);
  return TableInfo(_lastValidPapx);
}

// Tries an exact entry first, then the entry whose span holds cp. With entries at 10 and 20 and
// Positions[1] equal to 10, cp 15 gets the properties at 10. Beyond the last entry, or before the
// first, there is no result.
std::optional<SectionPropertyExceptions> DocumentMapping::findValidSepx(Int32 cp) {
  const auto exact = _doc->SepxByCp.find(cp);
  if (exact != _doc->SepxByCp.end()) return exact->second;
  B2X_CHECK_NOT_NULL(_doc->SectionPlex, "_doc->SectionPlex");
  // Fewer than two positions: no section boundary to fall back on, so the
  // default section properties apply.
  if (_doc->SectionPlex->Positions.size() < 2) return std::nullopt;
  Int32 last = _doc->SectionPlex->Positions[1];
  for (const auto& [k, sepx] : _doc->SepxByCp) {
    (void)sepx;
    if (last < cp && cp < k) {
      const auto at = _doc->SepxByCp.find(last);
      if (at != _doc->SepxByCp.end()) return at->second;
      return std::nullopt;
    }
    last = k;
  }
  return std::nullopt;
}

bool DocumentMapping::isSectionEnd(Int32 cp) {
  B2X_CHECK_NOT_NULL(_doc->SectionPlex, "_doc->SectionPlex");
  // Section positions mark where a section begins or the last one ends, so the final character
  // lies one before: with positions {0, 50, 80}, cp 49 and cp 79 end a section.
  return indexOf(_doc->SectionPlex->Positions).Has(cp + 1);
}

// Returns the position just after the mark that ends the paragraph. Codes 7 and 13 end it, and 12
// does so just where a section ends; elsewhere 12 is a page break inside the paragraph and is
// passed over. The character at limit is still read, so limit must be a valid index. sectionEnd is
// set only when the walk stops on a 12, so the caller must start it as false.
Int32 DocumentMapping::findParagraphEnd(Int32 cp, Int32 limit, bool& sectionEnd) {
  while (cp < limit) {
    const char16_t c = charAt(cp);
    if (c == 7 || c == 13 || (c == 12 && isSectionEnd(cp))) break;
    ++cp;
  }
  if (charAt(cp) == 12) sectionEnd = isSectionEnd(cp);
  return cp + 1;
}

// Writes the characters from cp up to cpEnd, mark included, as one w:p and returns cpEnd. The
// paragraph properties go out first, then the text, piece by piece.
Int32 DocumentMapping::writeParagraph(Int32 cp, Int32 cpEnd, bool sectionEnd) {
  B2X_CHECK_NOT_NULL(_doc->mPieceTable, "_doc->mPieceTable");
  const PieceTable& pt = *_doc->mPieceTable;
  const Int32 fc = pt.GetFcOfCp(cp, false);
  const Int32 fcEnd = pt.GetFcOfCp(cpEnd, true);
  // A range without a file offset is left out, yet cpEnd is returned so that the caller's walk
  // still moves on.
  if (fc == -1 || fcEnd == -1) return cpEnd;
  // fcOfCp gives the offset of the paragraph's mark, which may lie far from fc, the offset of its
  // first character.
  const auto papx = findValidPapx(fcOfCp(cp));
  std::vector<std::optional<CharacterPropertyExceptions>> chpxs;
  _doc->GetChpxsInRange(fc, fcEnd, chpxs);
  m_writer->WriteStartElement("w", "p", kWordNs);
  ++_paragraphsWritten;
  std::optional<CharacterPropertyExceptions> markChpx;
  // The last run of the range covers the paragraph mark, so its properties are passed on as those
  // of the mark.
  if (!chpxs.empty()) markChpx = chpxs.back();
  if (sectionEnd) {
    if (papx) {
      std::optional<SectionPropertyExceptions> sepx;
      // cpEnd is the position after the section's last character, that is, the boundary itself.
      // The footnote story gets no section properties.
      if (_story != Story::Footnotes) sepx = findValidSepx(cpEnd);
      ParagraphPropertiesMapping(m_writer, _ctx, _doc, markChpx, sepx, _sectionNr).Apply(*papx);
    }
    // Counted even when no paragraph properties were found, so that later sections keep their
    // numbers.
    ++_sectionNr;
  } else if (papx) {
    ParagraphPropertiesMapping(m_writer, _ctx, _doc, markChpx, false).Apply(*papx);
  }
  const PieceDescriptor* first = pt.GetPieceAtCp(cp);
  const PieceDescriptor* last = pt.GetPieceAtCp(cpEnd);
  // Offsets are contiguous only inside one piece. A paragraph from 40 to 70 over pieces ending at
  // 60 and 100 is written as 40 to 60 and 60 to 70, each slice with its own offsets and runs.
  if (first == last) {
    writeParagraphContent(cp, cpEnd, fc, fcEnd, chpxs);
  } else {
    while (cp < cpEnd) {
      const Int32 a = pt.GetFcOfCp(cp, false);
      const PieceDescriptor* piece = pt.GetPieceAtCp(cp);
      if (!piece || a == -1) break;
      const Int32 b = std::min(cpEnd, piece->cpEnd);
      if (b <= cp) break;  // a piece that does not move the position on
      const Int32 bFc = pt.GetFcOfCp(b, true);
      std::vector<std::optional<CharacterPropertyExceptions>> part;
      _doc->GetChpxsInRange(a, bFc, part);
      writeParagraphContent(cp, b, a, bFc, part);
      cp = b;
    }
  }
  m_writer->WriteEndElement();
  return cpEnd;
}

// Writes the runs of one slice that lies within a single piece. chpxs must have been fetched for
// the same fc and fcEnd, because the run starts fetched here are matched to it by index.
void DocumentMapping::writeParagraphContent(Int32 cp, Int32 cpEnd, Int32 fc, Int32 fcEnd,
                                            const std::vector<std::optional<CharacterPropertyExceptions>>& chpxs) {
  (void)cpEnd;
  B2X_CHECK_NOT_NULL(_doc->mPieceTable, "_doc->mPieceTable");
  std::vector<Int32> fcs;
  _doc->GetChpxFcsInRange(fc, fcEnd, fcs);
  // The runs come grouped by the page of properties that holds them, and
  // pages saved out of order (or run starts repeated across pages) do not
  // follow the text: the runs are put in text order, a start given twice
  // keeps its last properties, and each run ends where the next begins.
  // Taking them as they came cut a paragraph short at the first run that
  // seemed to end before it began.
  std::vector<size_t> order;
  for (size_t i = 0; i < chpxs.size() && i < fcs.size(); ++i) order.push_back(i);
  // The sort must be stable: runs with equal starts stay in the order they came, which lets the
  // loop below keep the last one.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fcs[a] < fcs[b]; });
  std::vector<size_t> runs;
  for (size_t k : order) {
    // Starts before the slice count as fc itself. With fc at 100, runs starting at 60, 80 and 100
    // all begin at 100, and the last of them is kept.
    if (!runs.empty() && std::max(fcs[runs.back()], fc) == std::max(fcs[k], fc)) runs.back() = k;
    else runs.push_back(k);
  }
  // A run boundary between the bytes of one character (a damaged page of
  // properties) would read the rest of the text shifted by a byte.
  const PieceDescriptor* piece = _doc->mPieceTable->GetPieceAtCp(cp);
  const Int32 unit = piece ? piece->BytesPerCp() : 1;
  // Rounds an offset down to the start of its character, counted from fc: with two bytes per
  // character and fc 100, offset 105 becomes 104.
  auto onCharacter = [&](Int32 at) { return at - (at - fc) % unit; };
  for (size_t r = 0; r < runs.size(); ++r) {
    const size_t i = runs[r];
    const Int32 start = onCharacter(std::max(fcs[i], fc));
    // The last run reaches to fcEnd whatever its own page says, so no text at the end of the slice
    // is lost.
    const Int32 end = r + 1 < runs.size() ? onCharacter(std::min(fcs[runs[r + 1]], fcEnd)) : fcEnd;
    if (end <= start) continue;
    std::vector<char16_t> chars;
    _doc->mPieceTable->GetChars(start, end, _doc->WordBytes(), chars);
    // The result holds offsets into chars, not document positions, so it can be used directly to
    // cut the run.
    const std::vector<size_t> marks = searchBookmarks(chars, cp);
    if (marks.empty()) {
      cp = writeRun(chars, chpxs[i], cp);
      continue;
    }
    size_t prev = 0;
    std::vector<std::vector<char16_t>> parts;
    // Cuts the run in front of every bookmark position. Ten characters with marks at 0 and 4 give
    // the parts 0 to 4 and 4 to 10; the mark at 0 adds no empty part.
    for (size_t d : marks) {
      if (d > prev) {
        parts.emplace_back(chars.begin() + static_cast<std::ptrdiff_t>(prev), chars.begin() + static_cast<std::ptrdiff_t>(d));
        prev = d;
      }
    }
    parts.emplace_back(chars.begin() + static_cast<std::ptrdiff_t>(prev), chars.end());
    for (const auto& part : parts) {
      B2X_CHECK_NOT_NULL(_doc->BookmarkStartPlex, "_doc->BookmarkStartPlex");
      B2X_CHECK_NOT_NULL(_doc->BookmarkEndPlex, "_doc->BookmarkEndPlex");
      // cp moves with each part, so it stands exactly on a bookmark position here; at a first part
      // without a mark nothing is written.
      writeBookmarksAt(cp);
      cp = writeRun(part, chpxs[i], cp);
    }
  }
}

// Writes the bookmark starts and ends that fall on cp. Starts and ends pair up by index. Where
// both occur, a bookmark that is empty at cp gets its start directly before its end, bookmarks
// opened earlier are closed, and the remaining new ones are opened last.
void DocumentMapping::writeBookmarksAt(Int32 cp) {
  const auto& S = _doc->BookmarkStartPlex->Positions;
  const auto& B = _doc->BookmarkStartPlex->Descriptors;
  const std::vector<size_t> starts = indexOf(S).At(cp);
  const std::vector<size_t> ends = indexOf(_doc->BookmarkEndPlex->Positions).At(cp);
  if (!starts.empty() && !ends.empty()) {
    std::vector<size_t> written;
    for (size_t i : ends) {
      if (i < S.size() && S[i] == cp) {
        if (i < B.size()) {
          writeBookmarkStart(*B[i]);
          writeBookmarkEnd(*B[i]);
          // Remembered so that writeBookmarkStarts does not open the same bookmark a second time.
          written.push_back(i);
        }
      } else {
        if (i >= B.size()) B2X_THROW("i < B.size()", kInvalidVectorSubscript);
        writeBookmarkEnd(*B[i]);
      }
    }
    writeBookmarkStarts(cp, written);
  } else if (!starts.empty()) {
    writeBookmarkStarts(cp);
  } else if (!ends.empty()) {
    writeBookmarkEnds(cp);
  }
}

std::vector<size_t> DocumentMapping::searchBookmarks(const std::vector<char16_t>& chars, Int32 cp) {
  B2X_CHECK_NOT_NULL(_doc->BookmarkStartPlex, "_doc->BookmarkStartPlex");
  B2X_CHECK_NOT_NULL(_doc->BookmarkEndPlex, "_doc->BookmarkEndPlex");
  std::vector<size_t> out;
  const auto& S = _doc->BookmarkStartPlex->Positions;
  const auto& E = _doc->BookmarkEndPlex->Positions;
  // Most of the cost is the test for each character below, which a document without bookmarks need
  // not pay.
  if (S.empty() && E.empty()) return out;
  const PositionIndex& starts = indexOf(S);
  const PositionIndex& ends = indexOf(E);
  for (size_t k = 0; k < chars.size(); ++k) {
    const Int32 at = cp + static_cast<Int32>(k);
    if (starts.Has(at) || ends.Has(at)) out.push_back(k);
  }
  return out;
}

// The indexes in skip have already been written by the caller. Position lists can be longer than
// the descriptor list, so an index without a descriptor is passed over.
void DocumentMapping::writeBookmarkStarts(Int32 cp, const std::vector<size_t>& skip) {
  B2X_CHECK_NOT_NULL(_doc->BookmarkStartPlex, "_doc->BookmarkStartPlex");
  const auto& S = _doc->BookmarkStartPlex->Positions;
  if (S.size() < 2) return;
  for (size_t j : indexOf(S).At(cp)) {
    if (j >= _doc->BookmarkStartPlex->Descriptors.size()) continue;
    if (std::find(skip.begin(), skip.end(), j) != skip.end()) continue;
    writeBookmarkStart(*_doc->BookmarkStartPlex->Descriptors[j]);
  }
}

void DocumentMapping::writeBookmarkEnds(Int32 cp) {
  B2X_CHECK_NOT_NULL(_doc->BookmarkStartPlex, "_doc->BookmarkStartPlex");
  const auto& E = _doc->BookmarkEndPlex->Positions;
  // The end positions have no descriptors of their own here; the entry with the same index on the
  // start side identifies the bookmark.
  const auto& B = _doc->BookmarkStartPlex->Descriptors;
  if (E.size() < 2) return;
  for (size_t i : indexOf(E).At(cp))
    if (i < B.size()) writeBookmarkEnd(*B[i]);
}

void DocumentMapping::writeBookmarkStart(const BookmarkFirst& bkf) {
  B2X_CHECK_NOT_NULL(_doc->BookmarkNames, "_doc->BookmarkNames");
  const auto& names = _doc->BookmarkNames->Strings;
  // ibkl picks the name and also serves as the id, which is how the start and end elements match.
  // A value outside the name list raises an exception before the element is opened.
  if (bkf.ibkl < 0 || static_cast<size_t>(bkf.ibkl) >= names.size())
    B2X_THROW("ibkl < BookmarkNames.size()", kInvalidVectorSubscript);
  m_writer->WriteStartElement("w", "bookmarkStart", kWordNs);
  m_writer->WriteAttribute("w", "id", kWordNs, std::to_string(bkf.ibkl));
  m_writer->WriteAttribute("w", "name", kWordNs, Utf8(names[static_cast<size_t>(bkf.ibkl)]));
  m_writer->WriteEndElement();
}

void DocumentMapping::writeBookmarkEnd(const BookmarkFirst& bkf) {
  m_writer->WriteStartElement("w", "bookmarkEnd", kWordNs);
  m_writer->WriteAttribute("w", "id", kWordNs, std::to_string(bkf.ibkl));
  m_writer->WriteEndElement();
}

// Writes one run of equally formatted characters and returns the position after it. The position
// moves on even when nothing is written, as for a skipped run, so later bookmark and note lookups
// stay aligned with the text.
Int32 DocumentMapping::writeRun(const std::vector<char16_t>& chars,
                                const std::optional<CharacterPropertyExceptions>& chpx, Int32 cp) {
  // A run that starts after the CP the runs were skipped to has passed it:
  // the skip ends, so the rest of the story is not lost.
  if (_skipRunsUntilCp != 0 && cp > _skipRunsUntilCp) _skipRunsUntilCp = 0;
  // A run of just the paragraph mark needs no w:r, as its properties already went out with the
  // paragraph's.
  const bool onlyMark = chars.size() == 1 && chars[0] == 13;
  if (_skipRunsUntilCp == 0 && !chars.empty() && !onlyMark) {
    const RevisionData rev = chpx ? RevisionData(chpx) : RevisionData();
    const char* wrapper = rev.kind == RevisionKind::inserted ? "ins"
                          : rev.kind == RevisionKind::deleted ? "del"
                                                              : nullptr;
    if (wrapper) {
      m_writer->WriteStartElement("w", wrapper, kWordNs);
      RevisionMapping(m_writer, _doc).Apply(rev);
    }
    m_writer->WriteStartElement("w", "r", kWordNs);
    const std::pair<Int32, const char*> rsids[] = {
        {rev.rsidText, "rsidR"}, {rev.rsidDeleted, "rsidDel"}, {rev.rsidProperties, "rsidRPr"}};
    for (const auto& [value, name] : rsids) {
      // Zero means no id. Others are written as eight hex digits, 0xA1B2C3 as "00a1b2c3", and
      // recorded in the shared context.
      if (value == 0) continue;
      char buf[12];
      std::snprintf(buf, sizeof buf, "%08x", static_cast<UInt32>(value));
      m_writer->WriteAttribute("w", name, kWordNs, buf);
      _ctx->AddRsid(buf);
    }
    // WordprocessingML wants the run properties ahead of the run's content, so this must precede
    // writeText.
    if (chpx) CharacterPropertiesMapping(m_writer, _doc, &rev, _lastValidPapx, false).Apply(*chpx);
    writeText(chars, cp, chpx, rev.kind == RevisionKind::deleted);
    m_writer->WriteEndElement();
    if (wrapper) m_writer->WriteEndElement();
  }
  // A run that starts exactly at the target is itself still skipped; writing resumes with the one
  // after it.
  if (_skipRunsUntilCp == cp) _skipRunsUntilCp = 0;
  return cp + static_cast<Int32>(chars.size());
}

// Makes sure that the text element fitting the two flags is open. If it already is, nothing
// happens, so neighbouring characters share an element; otherwise the old one is closed first.
// current names the open element and is empty when there is none.
void DocumentMapping::openTextElement(bool deleted, std::string& current) {
  const char* name = deleted && _writeInstrText ? "delInstrText" : deleted ? "delText" : _writeInstrText ? "instrText" : "t";
  if (current == name) return;
  closeTextElement(current);
  m_writer->WriteStartElement("w", name, kWordNs);
  // Without this attribute a reader may drop blanks at the edges of the text.
  m_writer->WriteAttribute("xml", "space", "", "preserve");
  current = name;
}

void DocumentMapping::closeTextElement(std::string& current) {
  if (current == "delInstrText" || current == "instrText" || current == "delText" || current == "t")
    m_writer->WriteEndElement();
  current.clear();
}

// Finds the shape anchored at cp and writes it as w:pict. Stories other than main, header and
// footer draw nothing, and a missing anchor or shape ends the call quietly.
void DocumentMapping::writeDrawnObject(Int32 cp, const std::function<void()>& closeText) {
  const Plex<FileShapeAddress>* plex = nullptr;
  Int32 at = cp;
  if (_story == Story::Main) {
    B2X_CHECK_NOT_NULL(_doc->OfficeDrawingPlex, "_doc->OfficeDrawingPlex");
    plex = _doc->OfficeDrawingPlex.get();
  } else if (_story == Story::Header || _story == Story::Footer) {
    B2X_CHECK_NOT_NULL(_doc->FIB, "_doc->FIB");
    B2X_CHECK_NOT_NULL(_doc->OfficeDrawingPlexHeader, "_doc->OfficeDrawingPlexHeader");
    plex = _doc->OfficeDrawingPlexHeader.get();
    // Header anchors count from the start of the header text, which follows the main and footnote
    // text. With ccpText 1000 and ccpFtn 200, cp 1250 becomes 50. The 64-bit step keeps the
    // subtraction from overflowing.
    at = static_cast<Int32>(static_cast<Int64>(cp) - _doc->FIB->ccpText - _doc->FIB->ccpFtn);
  } else {
    return;
  }
  const FileShapeAddress* anchor = nullptr;
  for (size_t i = 0; i < plex->Positions.size(); ++i) {
    if (plex->Positions[i] != at) continue;
    if (i < plex->Descriptors.size()) anchor = plex->Descriptors[i].get();
    break;
  }
  if (!anchor || !_doc->mOfficeArtContent) return;
  const auto container = _doc->mOfficeArtContent->GetShapeContainer(anchor->spid);
  if (!container) return;
  // Called only now that there is a shape to write, so a failed search leaves the current text
  // element open.
  closeText();
  m_writer->WriteStartElement("w", "pict", kWordNs);
  VMLShapeMapping(m_writer, _targetPart, anchor, nullptr, _ctx).Apply(*container);
  m_writer->WriteEndElement();
}

// Adds the stored data of a form field inside the fldChar element that the caller has just opened
// at f. The instruction must begin with " FORM" right after the begin mark, and a picture
// character (1) must come before the field's end mark (21); otherwise nothing is written.
void DocumentMapping::writeFormFieldData(Int32 f) {
  const auto& all = _doc->AllChars;
  const Int32 e = searchNextTextMark(all, f, 21);
  static const char16_t kForm[] = u" FORM";
  for (Int32 i = 0; i < 5; ++i) {
    const Int32 at = f + 1 + i;
    if (at >= static_cast<Int32>(all.size()) || all[static_cast<size_t>(at)] != kForm[i]) return;
  }
  const Int32 p = searchNextTextMark(all, f, 1);
  // A failed search returns its starting point, so p equal to f means no picture character and e
  // equal to f means no end mark. Both are turned away here.
  if (p <= f || p >= e) return;
  B2X_CHECK_NOT_NULL(_doc->mPieceTable, "_doc->mPieceTable");
  const Int32 pfc = _doc->mPieceTable->GetFcOfCp(p, true);
  B2X_CHECK(pfc != -1, "fcPic != -1", kInvalidAccessMapMember);
  std::vector<std::optional<CharacterPropertyExceptions>> chpxs;
  // A range of one byte is enough to fetch the properties of the run that holds the picture
  // character.
  _doc->GetChpxsInRange(pfc, pfc + 1, chpxs);
  if (chpxs.empty()) B2X_THROW("!chpxs.empty()", kInvalidVectorSubscript);
  if (!chpxs.front() || !_doc->DataBytes()) return;
  const Int32 offset = PictureDescriptor::GetFcPic(chpxs.front());
  if (offset < 0) return;
  const Bytes binData = ReadNilPicfBinData(*_doc->DataBytes(), offset);
  if (!binData.empty()) FormFieldDataMapping(m_writer).Apply(FormFieldData(binData, _doc->FIB->isWord97));
}

// Returns from itself when the mark is not found, so callers have to compare the result with the
// position they passed. A match at from looks the same as no match.
Int32 DocumentMapping::searchNextTextMark(const std::vector<char16_t>& chars, Int32 from, char16_t mark) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < chars.size(); ++i)
    if (chars[i] == mark) return static_cast<Int32>(i);
  return from;
}

// Reads the font name and character code of a symbol from property 0x6A09. Returns false when the
// run has no such property, and fails when chpx is empty.
bool DocumentMapping::getSymbol(const std::optional<CharacterPropertyExceptions>& chpx, std::string& font,
                                std::string& hex) {
  B2X_CHECK_NOT_NULL(chpx.has_value(), "chpx");
  const SinglePropertyModifier* sprm = chpx->Find(0x6A09);
  if (!sprm) return false;
  const Int16 ftc = ReadS16(sprm->Arguments, 0);
  UInt32 code = 0;
  // The first two bytes are the font index. Three bytes in all leave a single byte for the
  // character, which has to be decoded; otherwise the code is read as a 16-bit value.
  if (sprm->Arguments.size() == 3) {
    const std::u16string c = Tools::Utils::DecodeBytesRange(sprm->Arguments, 2, 1, 2, true);
    code = c.empty() ? 0 : c[0];
  } else {
    code = ReadU16(sprm->Arguments, 2);
  }
  B2X_CHECK_NOT_NULL(_doc->FontTable, "_doc->FontTable");
  if (ftc < 0 || static_cast<size_t>(ftc) >= _doc->FontTable->Data.size())
    B2X_THROW("ftc < FontTable->Data.size()", kInvalidVectorSubscript);
  const auto& ffn = _doc->FontTable->Data[static_cast<size_t>(ftc)];
  B2X_CHECK_NOT_NULL(ffn, "ffn");
  font = Utf8(ffn->xszFfn);
  char buf[8];
  // The mask keeps the code to four hex digits, so 0xF0B7 gives "f0b7".
  std::snprintf(buf, sizeof buf, "%04x", code & 0xFFFF);
  hex = buf;
  return true;
}

// Writes the content of one run inside the w:r that writeRun has opened. Ordinary characters
// gather in pending; control codes become elements of their own, and each of these first closes
// the open text element. cp runs along with k, because notes, section ends and drawings are found
// by position.
void DocumentMapping::writeText(const std::vector<char16_t>& chars, Int32 cp,
                                const std::optional<CharacterPropertyExceptions>& chpx, bool deleted) {
  const bool fSpec = IsSpecial(chpx);
  std::string current;
  if (chars.empty()) {
    closeTextElement(current);
    return;
  }
  std::string pending;
  // Gathered text must reach the writer before any element is closed or opened, or it would land
  // in the wrong place.
  auto flushText = [&]() {
    if (!pending.empty()) {
      m_writer->WriteString(pending);
      pending.clear();
    }
  };
  auto close = [&]() {
    flushText();
    closeTextElement(current);
  };
  auto openT = [&]() {
    const char* name = deleted && _writeInstrText ? "delInstrText" : deleted ? "delText" : _writeInstrText ? "instrText" : "t";
    // When the kind of text changes, the text gathered so far still belongs to the element that is
    // about to be closed.
    if (current != name) flushText();
    openTextElement(deleted, current);
  };
  auto empty = [&](const char* name) {
    m_writer->WriteStartElement("w", name, kWordNs);
    m_writer->WriteEndElement();
  };
  const PositionIndex& fnRefs = indexOf(_doc->FootnoteReferencePlex->Positions);
  const PositionIndex& enRefs = indexOf(_doc->EndnoteReferencePlex->Positions);
  for (size_t k = 0; k < chars.size(); ++k, ++cp) {
    const char16_t c = chars[k];
    const bool isFootnote = fnRefs.Has(cp);
    const bool isEndnote = !isFootnote && enRefs.Has(cp);
    // Notes are references only in the story that refers to them.
    if ((isFootnote || isEndnote) && _story != Story::Footnotes && _story != Story::Endnotes) {
      close();
      m_writer->WriteStartElement("w", isFootnote ? "footnoteReference" : "endnoteReference", kWordNs);
      // Code 2 stands for an automatic number. Another character is a mark chosen by the author:
      // it is announced here and then written as text by the code below.
      if (c != 2) m_writer->WriteAttribute("w", "customMarkFollows", kWordNs, "1");
      Int32& counter = isFootnote ? _footnoteNr : _endnoteNr;
      m_writer->WriteAttribute("w", "id", kWordNs, std::to_string(counter++));
      m_writer->WriteEndElement();
    }
    switch (c) {
      case 9:
        close();
        empty("tab");
        continue;
      case 11:
        close();
        m_writer->WriteStartElement("w", "br", kWordNs);
        m_writer->WriteAttribute("w", "type", kWordNs, "textWrapping");
        m_writer->WriteAttribute("w", "clear", kWordNs, "all");
        m_writer->WriteEndElement();
        continue;
      // The w:p element itself stands for the paragraph mark.
      case 13: continue;
      case 12:
        // At the end of a section the break is expressed by the section properties of the
        // paragraph, so a page break here would add a second one.
        if (!isSectionEnd(cp)) {
          close();
          m_writer->WriteStartElement("w", "br", kWordNs);
          m_writer->WriteAttribute("w", "type", kWordNs, "page");
          m_writer->WriteEndElement();
        }
        continue;
      case 14:
        close();
        m_writer->WriteStartElement("w", "br", kWordNs);
        m_writer->WriteAttribute("w", "type", kWordNs, "column");
        m_writer->WriteEndElement();
        continue;
      case 19:
        close();
        m_writer->WriteStartElement("w", "fldChar", kWordNs);
        m_writer->WriteAttribute("w", "fldCharType", kWordNs, "begin");
        writeFormFieldData(cp);
        m_writer->WriteEndElement();
        // From here on text is a field instruction, until the separator (20) or the end mark (21).
        // The flag is a member because an instruction can stretch over several runs.
        _writeInstrText = true;
        continue;
      case 20:
        close();
        m_writer->WriteStartElement("w", "fldChar", kWordNs);
        m_writer->WriteAttribute("w", "fldCharType", kWordNs, "separate");
        m_writer->WriteEndElement();
        _writeInstrText = false;
        continue;
      case 21:
        close();
        if (chars.size() > 1) {
          // Ends the w:r opened by writeRun and starts another, so the end mark is not in the same
          // run as the text before it. The new run carries no properties, and writeRun's closing
          // call then ends it, which keeps the elements balanced.
          m_writer->WriteEndElement();
          m_writer->WriteStartElement("w", "r", kWordNs);
        }
        m_writer->WriteStartElement("w", "fldChar", kWordNs);
        m_writer->WriteAttribute("w", "fldCharType", kWordNs, "end");
        m_writer->WriteEndElement();
        // A field may have no separator, so the end mark must switch instruction text off too.
        _writeInstrText = false;
        continue;
      case 2:
        // In the note stories this is the note's own number at the start of its text. Elsewhere
        // the reference was already written above, and nothing is added.
        if (fSpec) {
          if (_story == Story::Footnotes) {
            close();
            empty("footnoteRef");
          } else if (_story == Story::Endnotes) {
            close();
            empty("endnoteRef");
          }
        }
        continue;
      case 5:
        close();
        if (_story == Story::Comments) {
          empty("annotationRef");
        } else {
          m_writer->WriteStartElement("w", "commentReference", kWordNs);
          m_writer->WriteAttribute("w", "id", kWordNs, std::to_string(_commentNr));
          m_writer->WriteEndElement();
        }
        // The counter moves on in both cases, so comments are numbered in the order of their
        // marks.
        ++_commentNr;
        continue;
      case 1:
        if (fSpec && chpx) {
          const PictureDescriptor pic(chpx, _doc->DataBytes(), _doc->FIB->isWord97);
          // A picture character whose data holds no picture (the one of a
          // form field) writes no empty picture.
          if (pic.isValid && (pic.blipStoreEntry || !pic.metafileData.empty())) {
            close();
            m_writer->WriteStartElement("w", "pict", kWordNs);
            VMLPictureMapping(m_writer, _targetPart, false, _ctx).Apply(pic);
            m_writer->WriteEndElement();
          }
        }
        continue;
      case 8:
        if (fSpec) writeDrawnObject(cp, close);
        continue;
      case 0x1E:
        close();
        empty("noBreakHyphen");
        continue;
      case 0x1F:
        close();
        empty("softHyphen");
        continue;
      // This high surrogate is caught before the general handling and written as U+2610, the empty
      // ballot box. The low half that follows it is dropped further down as a lone one.
      case 0xDBC0:
        openT();
        AppendUtf8(pending, 0x2610);
        continue;
      default: break;
    }
    // In a special run the opening bracket is a placeholder for a symbol whose font and code are
    // in the properties. If these hold no symbol, the bracket is dropped.
    if (c == 40 && fSpec) {
      close();
      std::string font, hex;
      if (getSymbol(chpx, font, hex)) {
        m_writer->WriteStartElement("w", "sym", kWordNs);
        m_writer->WriteAttribute("w", "font", kWordNs, font);
        m_writer->WriteAttribute("w", "char", kWordNs, hex);
        m_writer->WriteEndElement();
      }
      continue;
    }
    // XML 1.0 does not allow the remaining control codes, nor U+FFFE and U+FFFF; U+FFFC and U+FFFD
    // are dropped along with them.
    if (c < 0x20 || c >= 0xFFFC) continue;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (k + 1 < chars.size() && chars[k + 1] >= 0xDC00 && chars[k + 1] <= 0xDFFF) {
        openT();
        // Joins the two halves into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200,
        // which is 0x1F600. A high half without its partner writes nothing.
        const char32_t cpValue = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (chars[k + 1] - 0xDC00);
        AppendUtf8(pending, cpValue);
      }
      continue;
    }
    // A low surrogate was written with its high half, or stands alone.
    if (c >= 0xDC00 && c <= 0xDFFF) continue;
    openT();
    AppendUtf8(pending, c);
  }
  close();
}

// ---------------------------------------------------------------------------
// Tables

Int32 DocumentMapping::fcOfCp(Int32 cp) {
  B2X_CHECK_NOT_NULL(_doc->mPieceTable, "_doc->mPieceTable");
  // A paragraph's properties are those of its mark: the file position of
  // the mark that ends the paragraph holding cp. In an edited document the
  // paragraph's first character can sit next to another paragraph's text.
  // The last mark found is kept, so that walking a paragraph character by
  // character stays linear.
  const Int32 length = std::min(_storyEndCp, static_cast<Int32>(_doc->AllChars.size()));
  Int32 mark = cp;
  // All positions from the last search's start up to its mark share that mark. After a search from
  // 10 that found 25, positions 10 to 25 are answered without another walk.
  if (cp >= _markFrom && cp <= _markAt && _markAt < length) {
    mark = _markAt;
  } else {
    while (mark < length && charAt(mark) != 13 && charAt(mark) != 7 && !(charAt(mark) == 12 && isSectionEnd(mark)))
      ++mark;
    if (mark < length) {
      _markFrom = cp;
      _markAt = mark;
    }
  }
  const Int32 fc = mark < length ? _doc->mPieceTable->GetFcOfCp(mark, false) : -1;
  // With no mark before the end of the story, or no offset for it, cp's own offset is used. That
  // can still be -1, which callers must test.
  return fc != -1 ? fc : _doc->mPieceTable->GetFcOfCp(cp, true);
}

// Limits the total effort spent on tables, since broken row marks can make the searches repeat.
// The allowance grows with the text: 30000 characters allow 50 * 40000, or two million steps. The
// sum is kept in a member, so tables draw on it together.
void DocumentMapping::spendTableWork(Int64 steps) {
  _tableWork += steps;
  const Int64 budget = 50 * (static_cast<Int64>(_doc->AllChars.size()) + 10000);
  B2X_CHECK(_tableWork <= budget, "tableWork <= budget", "The table structure is too damaged to be converted.");
}

namespace {
// For places that cannot go on without an offset; loops that can simply end test for -1
// themselves.
Int32 CheckedFc(Int32 fc) {
  B2X_CHECK(fc != -1, "fc != -1", kInvalidAccessMapMember);
  return fc;
}
}  // namespace

// Writes the table of level n that starts at cp and returns the position after it. The grid and
// the first row's properties are gathered by looking ahead, because w:tblPr and w:tblGrid must
// precede the rows. The rows then follow until the text leaves the table or this level.
Int32 DocumentMapping::writeTable(Int32 cp, Int32 n, bool inHeader) {
  // Each level is one more call deep: a depth from a damaged file must not
  // exhaust the stack.
  B2X_CHECK(_tableDepth < kMaxTableNesting && n <= kMaxTableNesting, "tableDepth < kMaxTableNesting",
            "The tables are nested too deeply to be converted.");
  // A nested table met before its outer table starts the outer one first.
  auto isOpen = [this](Int32 level) {
    // A missing entry counts as closed. With n at 3 and no level open, the loop below lowers n to
    // 1; the deeper levels are then opened from within the cells.
    const auto it = openTables.find(static_cast<UInt32>(level));
    return it != openTables.end() && it->second;
  };
  while (n > 1 && !isOpen(n - 1)) --n;
  // The destructor lowers the depth on every way out, exceptions included.
  struct DepthGuard {
    explicit DepthGuard(Int32& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    Int32& depth;
  } guard(_tableDepth);
  openTables[static_cast<UInt32>(n)] = true;
  Int32 fc = CheckedFc(fcOfCp(cp));
  TableInfo tai = tableInfoAt(fc);
  TableGrid grid = buildTableGrid(cp, n);
  Int32 rowEnd = cp, rowEndFc = 0;
  findRowEndLogic(n, rowEnd, rowEndFc);
  // A row keeps its properties at its end mark, so the first row's end has to be found before the
  // table can be described.
  const auto firstRowPapx = findValidPapx(rowEndFc);
  const TablePropertyExceptions firstTapx =
      firstRowPapx ? TablePropertyExceptions(firstRowPapx, _doc->DataBytes(), _doc->FIB->isWord97, _doc->FIB->wIdent)
                   : TablePropertyExceptions();
  m_writer->WriteStartElement("w", "tbl", kWordNs);
  TablePropertiesMapping tableMapping(m_writer, _doc, _doc->FIB->isWord97, inHeader);
  tableMapping.Apply(firstTapx);
  TableRowContext context;
  context.grid = &grid;
  context.nestingLevel = n;
  context.tableHasBorders = tableMapping.HasBorders();
  // Must come after buildTableGrid, which supplies the row edges, and before the columns are
  // written.
  grid.computeWidths();
  m_writer->WriteStartElement("w", "tblGrid", kWordNs);
  for (Int16 w : grid.columnWidths) {
    m_writer->WriteStartElement("w", "gridCol", kWordNs);
    m_writer->WriteAttribute("w", "w", kWordNs, std::to_string(w));
    m_writer->WriteEndElement();
  }
  m_writer->WriteEndElement();
  if (n <= 1) {
    while (tai.fInTable) {
      const Int32 next = writeTableRow(cp, context);
      // A row that does not move the position would repeat for ever, so it ends the table.
      if (next <= cp) break;
      cp = next;
      ++context.rowIndex;
      fc = fcOfCp(cp);
      if (fc == -1 || cp >= _storyEndCp) break;
      tai = tableInfoAt((fc));
    }
  } else if (tai.iTap >= n) {
    Int32 depth = 0;
    do {
      const Int32 next = writeTableRow(cp, context);
      if (next <= cp) break;
      cp = next;
      ++context.rowIndex;
      fc = fcOfCp(cp);
      if (fc == -1 || cp >= _storyEndCp) break;
      tai = tableInfoAt((fc));
      Int32 probe = cp, ignored = 0;
      findRowEndLogic(n, probe, ignored);
      depth = tai.iTap;
      // If the search does not move, there is no further row of this level to look for. The
      // position steps on by one and the depth drops: iTap 2 at level 2 gives 1, which ends the
      // loop.
      if (probe == cp) {
        depth -= 1;
        cp += 1;
      }
    } while (depth >= n);
  }
  m_writer->WriteEndElement();
  // Closing the level makes a later, deeper paragraph open its outer table anew.
  openTables[static_cast<UInt32>(n)] = false;
  return cp;
}

// Walks the rows of the table without writing anything and collects the cell edges of each. The
// step cap and the shared work budget bound the walk; a walk cut short is reported and the edges
// found so far are used.
TableGrid DocumentMapping::buildTableGrid(Int32 cp, Int32 n) {
  const auto saved = _lastValidPapx;
  TableGrid grid;
  auto papx = findValidPapx(CheckedFc(fcOfCp(cp)));
  TableInfo tai(papx);
  Int32 rowEnd = cp, rowEndFc = 0;
  findRowEndLogic(n, rowEnd, rowEndFc);
  if (tai.fInTable) {
    int steps = 0;
    bool stuck = false;
    for (; steps < kMaxTableGridSteps; ++steps) {
      spendTableWork(1);
      if (tai.iTap == n && papx) {
        for (const auto& sprm : papx->grpprl) {
          if (sprm.OpCode != 0xD608) continue;
          // Only the cell boundaries count here: itcMac, then itcMac + 1
          // positions.
          if (sprm.Arguments.empty()) ThrowStructLength("SprmTDefTable");
          const UInt8 itcMac = sprm.Arguments[0];
          if (itcMac == 0) continue;
          std::vector<Int16> centers;
          // Edges follow the count byte as 16-bit values: an itcMac of 2 gives three edges, at
          // bytes 1, 3 and 5.
          for (int i = 0; i <= itcMac; ++i) centers.push_back(ReadS16(sprm.Arguments, 1 + 2 * i));
          grid.rowBoundaries.push_back(std::move(centers));
        }
      }
      // Moves to the properties at the row end found before, then searches for the next one, so
      // each round examines the row that the previous round located.
      papx = findValidPapx(rowEndFc);
      tai = TableInfo(papx);
      const Int32 before = rowEnd;
      const Int32 beforeFc = rowEndFc;
      findRowEndLogic(n, rowEnd, rowEndFc);
      if (!tai.fInTable) break;
      // A search that neither moves nor looks elsewhere would give the same
      // row on every step up to the cap.
      if (rowEnd == before && rowEndFc == beforeFc) {
        stuck = true;
        break;
      }
    }
    if (steps >= kMaxTableGridSteps || stuck)
      Common::ReportToSink(2, "The table grid was cut short: the rows of the table could not all be looked at.");
  }
  _lastValidPapx = saved;
  // The restored properties no longer match the remembered source. Clearing it forces a fresh
  // copy; otherwise the next lookup could take them for those of the last row visited.
  _lastValidPapxSource = nullptr;
  return grid;
}

// Moves cp just past the end mark of the current row and sets fc to the offset of that mark.
// Nested rows end at a 13 with fInnerTtp at level n, top-level rows at a 7 with fTtp. When cp
// already belongs to such an end mark, or lies outside a table, cp stays where it is.
void DocumentMapping::findRowEndLogic(Int32 n, Int32& cp, Int32& fc) {
  fc = CheckedFc(fcOfCp(cp));
  TableInfo tai = tableInfoAt(fc);
  const Int32 length = static_cast<Int32>(_doc->AllChars.size());
  if (n > 1) {
    while (!(tai.fInnerTtp && tai.iTap == n) && tai.fInTable) {
      const Int32 from = cp;
      while (cp < length && _doc->AllChars[static_cast<size_t>(cp)] != 13) ++cp;
      // The extra one charges even a search that finds its mark at once, so endless short searches
      // use up the budget too.
      spendTableWork(cp - from + 1);
      if (cp >= length) {
        // The text ran out before a row end; fc keeps the offset of the last mark looked at.
        cp = length;
        return;
      }
      fc = fcOfCp(cp);
      if (fc == -1) return;
      tai = tableInfoAt((fc));
      ++cp;
    }
    return;
  }
  if (tai.fTtp) return;
  while (tai.fInTable) {
    const Int32 from = cp;
    while (cp < length && _doc->AllChars[static_cast<size_t>(cp)] != 7) ++cp;
    spendTableWork(cp - from + 1);
    if (cp >= length) {
      cp = length;
      return;
    }
    fc = fcOfCp(cp);
    if (fc == -1) return;
    tai = tableInfoAt((fc));
    ++cp;
    if (tai.fTtp) return;
  }
}

// Returns the position after the cell's end mark, so a top-level cell of two characters and its
// mark at 20 gives 23. A top-level cell ends at the next 7, a nested one at a 13 flagged as a cell
// end of level n. With no mark, the result lies beyond the end of the story, which the cell loop
// checks separately.
Int32 DocumentMapping::findCellEndCp(Int32 cp, Int32 n) {
  spendTableWork(1);
  if (n < 2) {
    if (cp >= _storyEndCp) return cp + 1;
    const Int32 from = cp;
    while (cp < _storyEndCp) {
      if (charAt(cp) == 7) {
        spendTableWork(cp - from);
        return cp + 1;
      }
      ++cp;
    }
    spendTableWork(cp - from);
    return _storyEndCp + 1;
  }
  Int32 fc = CheckedFc(fcOfCp(cp));
  TableInfo tai = tableInfoAt(fc);
  while (cp < _storyEndCp) {
    if (tai.fInnerTableCell && charAt(cp) == 13 && tai.iTap == n) break;
    spendTableWork(1);
    ++cp;
    if (cp < _storyEndCp) {
      fc = fcOfCp(cp);
      if (fc == -1) break;
      tai = tableInfoAt((fc));
    }
  }
  return cp + 1;
}

// Writes the row that starts at cp and returns the position after its end mark. The end mark is
// found first, because it holds the row's properties and these must be written ahead of the cells.
Int32 DocumentMapping::writeTableRow(Int32 cp, TableRowContext& context) {
  spendTableWork(1);
  Int32 fc = CheckedFc(fcOfCp(cp));
  TableInfo tai = tableInfoAt(fc);
  Int32 rowEnd = cp, rowEndFc = 0;
  findRowEndLogic(context.nestingLevel, rowEnd, rowEndFc);
  const auto rowPapx = findValidPapx(rowEndFc);
  const TablePropertyExceptions tapx =
      rowPapx ? TablePropertyExceptions(rowPapx, _doc->DataBytes(), _doc->FIB->isWord97, _doc->FIB->wIdent)
              : TablePropertyExceptions();
  std::vector<std::optional<CharacterPropertyExceptions>> chpxs;
  _doc->GetChpxsInRange(rowEndFc, rowEndFc + 1, chpxs);
  // Without character properties at the row end no row is written; the position still moves by one
  // so that the caller does not stall.
  if (chpxs.empty()) return cp + 1;
  m_writer->WriteStartElement("w", "tr", kWordNs);
  TableRowPropertiesMapping rowMapping(m_writer, chpxs.front(), context, _doc->FIB->nFib);
  rowMapping.Apply(tapx);
  // Read after Apply, which works out how many grid columns lie before the first cell.
  Int32 gridIndex = rowMapping.gridBefore;
  Int32 cellIndex = 0;
  // Cells merged across (a first cell and the cells merged into it) become
  // one cell spanning their columns, as the author sees them: written
  // apart, each took a sliver of the row and its text broke letter by
  // letter.
  std::vector<UInt8> merges;
  std::vector<Int16> centers;
  for (const auto& sprm : tapx.grpprl) {
    if (sprm.OpCode != 0xD608 || sprm.Arguments.empty()) continue;
    try {
      // Built before the old values are cleared, so a definition that cannot be read leaves those
      // of an earlier one in place.
      const SprmTDefTable def(sprm.Arguments, _doc->FIB->isWord97);
      merges.clear();
      for (const auto& tc : def.rgTc80) merges.push_back(tc.horzMerge);
      centers = def.rgdxaCenter;
    } catch (const Common::Exception&) {
      // A cut definition merges nothing.
    }
  }
  while (cp < _storyEndCp) {
    const char16_t c = charAt(cp);
    if (context.nestingLevel <= 1) {
      if (c == 7 && tai.fTtp) break;
    } else if (c == 13 && tai.fInnerTtp) {
      break;
    }
    // A paragraph outside the table ends the row even though no end mark was met.
    if (!tai.fInTable) break;
    Int32 span = 1;
    const auto ci = static_cast<size_t>(cellIndex);
    // A 1 starts a merged group and each 2 continues it: {1, 2, 2, 0} gives the first cell a span
    // of 3, and the next cell written has index 3.
    if (ci < merges.size() && merges[ci] == 1)
      while (ci + span < merges.size() && merges[ci + span] == 2) ++span;
    Int16 mergedWidth = 0;
    // Adds up the width of the cells merged in after the first. With edges {0, 100, 250, 400} and
    // a span of 3 from cell 0 this is 400 - 100 = 300. Too few edges leave it at 0.
    if (span > 1 && ci + span < centers.size())
      mergedWidth = static_cast<Int16>(centers[ci + span] - centers[ci + 1]);
    const Int32 next = writeTableCell(cp, tapx, context, gridIndex, cellIndex, span, mergedWidth);
    cellIndex += span;
    if (next <= cp) break;
    cp = next;
    if (cp >= _storyEndCp) break;
    fc = fcOfCp(cp);
    if (fc == -1) break;
    tai = tableInfoAt((fc));
  }
  m_writer->WriteEndElement();
  return cp + 1;
}

// Writes one cell with its paragraphs and nested tables, and returns the position after it.
// gridIndex is advanced by the columns the cell covers, so the next cell starts at the right one.
// mergedCells is the number of source cells whose text goes into this one.
Int32 DocumentMapping::writeTableCell(Int32 cp, const TablePropertyExceptions& tapx, TableRowContext& context,
                                      Int32& gridIndex, Int32 cellIndex, Int32 mergedCells, Int16 mergedWidth) {
  m_writer->WriteStartElement("w", "tc", kWordNs);
  B2X_CHECK_NOT_NULL(_doc->FIB, "_doc->FIB");
  TableCellPropertiesMapping cellMapping(m_writer, context.grid, gridIndex, cellIndex, _doc->FIB->isWord97);
  cellMapping.mergedWidth = mergedWidth;
  cellMapping.Apply(tapx);
  // The span is known only once Apply has compared the cell with the grid.
  gridIndex += cellMapping.gridSpan;
  Int32 cellEnd = findCellEndCp(cp, context.nestingLevel);
  bool wroteParagraph = false;
  for (Int32 merged = 1;; ++merged) {
    while (cp < _storyEndCp && cp < cellEnd) {
      B2X_CHECK_NOT_NULL(_doc->FIB, "_doc->FIB");
      const Int32 fc = CheckedFc(fcOfCp(cp));
      TableInfo tai = tableInfoAt(fc);
      Int32 next;
      // A paragraph of a deeper level starts a nested table, which takes the walk over until it
      // returns the position behind it.
      if (tai.iTap > context.nestingLevel) {
        next = writeTable(cp, tai.iTap, false);
        // A table must be followed by a paragraph inside its cell.
        wroteParagraph = false;
      } else {
        bool sectionEnd = false;
        const Int32 end = findParagraphEnd(cp, static_cast<Int32>(_doc->AllChars.size()) - 1, sectionEnd);
        next = writeParagraph(cp, end, sectionEnd);
        wroteParagraph = true;
      }
      if (next <= cp) break;
      cp = next;
    }
    // The text of a cell merged into this one joins it; one holding only
    // its cell mark adds nothing, and the row's own end is never taken.
    if (merged >= mergedCells || cp >= _storyEndCp) break;
    const Int32 fc = fcOfCp(cp);
    if (fc == -1) break;
    const TableInfo tai = tableInfoAt(fc);
    if (!tai.fInTable) break;
    if (context.nestingLevel <= 1 ? (charAt(cp) == 7 && tai.fTtp) : (charAt(cp) == 13 && tai.fInnerTtp)) break;
    cellEnd = findCellEndCp(cp, context.nestingLevel);
    // A merged cell holding nothing but its mark is stepped over here, so the inner loop finds
    // nothing to write for it.
    if (cellEnd == cp + 1) cp = cellEnd;
  }
  // WordprocessingML requires a cell to end with a paragraph, so an empty one is added after a
  // nested table or when the cell had no content.
  if (!wroteParagraph) {
    m_writer->WriteStartElement("w", "p", kWordNs);
    m_writer->WriteEndElement();
  }
  m_writer->WriteEndElement();
  return cp;
}

// ---------------------------------------------------------------------------
// The story loop

void DocumentMapping::ensureParagraphSince(Int32 count) {
  // The caller notes _paragraphsWritten before writing some content and passes it here. An
  // unchanged count means the content gave no paragraph, so an empty one is added and counted.
  if (_paragraphsWritten != count) return;
  m_writer->WriteStartElement("w", "p", kWordNs);
  m_writer->WriteEndElement();
  ++_paragraphsWritten;
}

// Writes the text from cp up to bound, which may lie beyond the characters there are. Each round
// handles one paragraph or one whole table, chosen by the properties at the paragraph's mark. A
// table may run past bound, as it ends by its own marks or at _storyEndCp.
void DocumentMapping::writeStory(Int32 cp, Int32 bound, bool inHeader) {
  resetLastValidPapx();
  B2X_CHECK_NOT_NULL(_doc->mPieceTable, "doc.mPieceTable");
  const Int32 length = static_cast<Int32>(_doc->AllChars.size());
  while (cp < bound && cp < length) {
    TableInfo tai = tableInfoAt(fcOfCp(cp));
    Int32 next;
    if (tai.fInTable) {
      next = writeTable(cp, tai.iTap, inHeader);
    } else {
      bool sectionEnd = false;
      // The limit is the last valid index, because findParagraphEnd still reads the character
      // there.
      const Int32 end = findParagraphEnd(cp, length - 1, sectionEnd);
      next = writeParagraph(cp, end, sectionEnd);
    }
    // Every step moves on, whatever the marks say.
    cp = std::max(next, cp + 1);
  }
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/DocFileFormat/Plex.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// The positions of a plex sorted with their indexes, for lookups by CP.
class PositionIndex {
public:
  explicit PositionIndex(const std::vector<Int32>& positions);
  bool Has(Int32 cp) const;
  // The indexes whose position is cp, ascending.
  std::vector<size_t> At(Int32 cp) const;

private:
  std::vector<std::pair<Int32, size_t>> m_sorted;
};

// The grid of one table: the cell boundaries of its rows and the column
// widths they make.
struct TableGrid {
  std::vector<std::vector<Int16>> rowBoundaries;
  std::vector<Int16> columnWidths;
  Int16 left = 0;
  Int16 right = 0;
  void computeWidths();
};

struct TableRowContext {
  TableGrid* grid = nullptr;
  Int32 rowIndex = 0;
  Int32 nestingLevel = 0;
  bool tableHasBorders = false;
};

// The base of every mapping that writes running text: paragraphs, runs,
// fields, bookmarks, symbols, note references and tables.
class DocumentMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  // Which story a mapping writes; some characters are written per story.
  enum class Story { Main, Header, Footer, Footnotes, Endnotes, Comments, Textbox, Glossary };

  DocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, Story story);
  DocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, std::shared_ptr<b2x_XmlWriter> writer,
                  Story story);
  ~DocumentMapping() override;

  virtual void Apply(const DocFileFormat::WordDocument& doc) = 0;
  const DocFileFormat::WordDocument* GetDocument() const { return _doc; }

  // The cap on the look-ahead of one table's grid.
  static constexpr int kMaxTableGridSteps = 10000;
  // The deepest nesting of tables converted.
  static constexpr Int32 kMaxTableNesting = 64;

protected:
  std::optional<DocFileFormat::ParagraphPropertyExceptions> findValidPapx(Int32 fc);
  std::optional<DocFileFormat::SectionPropertyExceptions> findValidSepx(Int32 cp);
  void updateLastValidPapx(Int32 fc);
  DocFileFormat::TableInfo tableInfoAt(Int32 fc);
  bool isSectionEnd(Int32 cp);
  Int32 findParagraphEnd(Int32 cp, Int32 limit, bool& sectionEnd);
  Int32 writeParagraph(Int32 cp, Int32 cpEnd, bool sectionEnd);
  void writeParagraphContent(Int32 cp, Int32 cpEnd, Int32 fc, Int32 fcEnd,
                             const std::vector<std::optional<DocFileFormat::CharacterPropertyExceptions>>& chpxs);
  Int32 writeRun(const std::vector<char16_t>& chars,
                 const std::optional<DocFileFormat::CharacterPropertyExceptions>& chpx, Int32 cp);
  void writeText(const std::vector<char16_t>& chars, Int32 cp,
                 const std::optional<DocFileFormat::CharacterPropertyExceptions>& chpx, bool deleted);
  std::vector<size_t> searchBookmarks(const std::vector<char16_t>& chars, Int32 cp);
  void writeBookmarksAt(Int32 cp);
  void writeBookmarkStarts(Int32 cp, const std::vector<size_t>& skip = {});
  void writeBookmarkEnds(Int32 cp);
  void writeBookmarkStart(const DocFileFormat::BookmarkFirst& bkf);
  void writeBookmarkEnd(const DocFileFormat::BookmarkFirst& bkf);
  bool getSymbol(const std::optional<DocFileFormat::CharacterPropertyExceptions>& chpx, std::string& font,
                 std::string& hex);
  // The drawn object anchored at cp, as a picture of VML shapes.
  void writeDrawnObject(Int32 cp, const std::function<void()>& closeText);
  // The w:ffData of a legacy form field whose begin mark is at f.
  void writeFormFieldData(Int32 f);
  static Int32 searchNextTextMark(const std::vector<char16_t>& chars, Int32 from, char16_t mark);
  void openTextElement(bool deleted, std::string& current);
  void closeTextElement(std::string& current);

  // Tables.
  Int32 writeTable(Int32 cp, Int32 nestingLevel, bool inHeader);
  Int32 writeTableRow(Int32 cp, TableRowContext& context);
  Int32 writeTableCell(Int32 cp, const DocFileFormat::TablePropertyExceptions& tapx, TableRowContext& context,
                       Int32& gridIndex, Int32 cellIndex, Int32 mergedCells = 1, Int16 mergedWidth = 0);
  TableGrid buildTableGrid(Int32 cp, Int32 nestingLevel);
  void findRowEndLogic(Int32 nestingLevel, Int32& cp, Int32& fc);
  Int32 findCellEndCp(Int32 cp, Int32 nestingLevel);
  Int32 fcOfCp(Int32 cp);

  // The story loop of the main text, headers, footers and text boxes.
  void writeStory(Int32 cp, Int32 bound, bool inHeader);
  // The first PAPX of the first paragraph page, or none.
  void resetLastValidPapx();

  char16_t charAt(Int32 cp) const;

  const DocFileFormat::WordDocument* _doc = nullptr;
  Int32 _storyEndCp = 0;
  Int32 _markFrom = -1;
  Int32 _markAt = -1;
  Int32 _skipRunsUntilCp = 0;
  ConversionContext* _ctx;
  std::optional<DocFileFormat::ParagraphPropertyExceptions> _lastValidPapx;
  // Where _lastValidPapx was copied from, so that the same one is not copied again.
  const DocFileFormat::ParagraphPropertyExceptions* _lastValidPapxSource = nullptr;
  std::map<UInt32, bool> openTables;
  Int32 _sectionNr = 0;
  Int32 _footnoteNr = 1;
  Int32 _endnoteNr = 1;
  Int32 _commentNr = 0;
  bool _writeInstrText = false;
  OpenXmlLib::OpenXmlPart* _targetPart;
  Story _story;
  // Paragraphs written so far: a part or note that got none gets an empty one.
  Int32 _paragraphsWritten = 0;
  Int32 _tableDepth = 0;
  // The table searches of a damaged file could scan the text again for
  // every character; their work is bounded in proportion to the text.
  Int64 _tableWork = 0;
  void spendTableWork(Int64 steps);
  // The index of a plex's positions, built on first use.
  const PositionIndex& indexOf(const std::vector<Int32>& positions);
  std::map<const std::vector<Int32>*, PositionIndex> _positionIndexes;
  void ensureParagraphSince(Int32 count);
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

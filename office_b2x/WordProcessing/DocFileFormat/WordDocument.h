#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/DocumentProperties.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"
#include "office_b2x/WordProcessing/DocFileFormat/FormattedDiskPage.h"
#include "office_b2x/WordProcessing/DocFileFormat/HeaderAndFooterTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/PieceTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/Plex.h"
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/StyleSheet.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class OfficeArtContent;

// One character run as seen from an elementary interval of the run
// boundaries. The properties are shared with the run's page, not copied.
struct ChpxRunCover {
  Int32 start = 0;
  Int32 end = 0;
  Int32 fkp = 0;
  const CharacterPropertyExceptions* chpx = nullptr;
};

struct ChpxRunStart {
  Int32 start = 0;
  Int32 fkp = 0;
  const CharacterPropertyExceptions* chpx = nullptr;
};

// The elementary intervals between consecutive run boundaries of all
// character pages, each with the runs that cover it.
struct ChpxIntervalIndex {
  std::vector<Int32> boundaries;               // sorted, distinct
  std::vector<std::vector<ChpxRunCover>> covers;  // one per interval [b[i], b[i+1])
  bool empty() const { return covers.empty(); }
};

// A binary Word document read completely at construction.
class WordDocument : public CommonTranslatorLib::IVisitable {
public:
  WordDocument(StructuredStorage::Reader::StructuredStorageReader* reader, const UString& password);
  WordDocument(StructuredStorage::Reader::StructuredStorageReader* reader, int fibOffset, const UString& password);
  ~WordDocument() override;
  WordDocument(const WordDocument&) = delete;
  WordDocument& operator=(const WordDocument&) = delete;

  void BuildHeaderAndFooterTable();
  Int32 DetectTextEncoding() const;
  void GetChpxsInRange(Int32 fcStart, Int32 fcEnd, std::vector<std::optional<CharacterPropertyExceptions>>& out) const;
  void GetChpxFcsInRange(Int32 fcStart, Int32 fcEnd, std::vector<Int32>& out) const;

  // The entries that overlapping character runs may give the interval index
  // at most: four per run, and never fewer than this.
  static constexpr size_t kMaxChpxIntervalEntries = 1024u * 1024u;

  std::map<Int32, SectionPropertyExceptions> SepxByCp;
  std::map<Int32, const ParagraphPropertyExceptions*> PapxByFc;
  std::unique_ptr<PieceTable> mPieceTable;
  std::unique_ptr<CommandTable> mCommandTable;
  std::unique_ptr<Plex<SectionDescriptor>> SectionPlex;
  std::unique_ptr<StringTable> RevisionAuthorNames;
  std::shared_ptr<b2x_stream> WordDocumentStream;
  std::shared_ptr<b2x_stream> TableStream;
  std::shared_ptr<b2x_stream> DataStream;
  StructuredStorage::Reader::StructuredStorageReader* Storage = nullptr;
  std::shared_ptr<FileInformationBlock> FIB;
  std::vector<char16_t> AllChars;
  std::unique_ptr<StyleSheet> mStyles;
  std::unique_ptr<StringTable> FontTable;
  std::unique_ptr<StringTable> BookmarkNames;
  std::unique_ptr<StringTable> AutoTextNames;
  std::unique_ptr<Plex<AnnotationReferenceDescriptor>> AnnotationsReferencePlex;
  std::vector<std::u16string> mAnnotationOwners;
  std::unique_ptr<EmbeddedFontTable> mEmbeddedFonts;
  std::vector<std::shared_ptr<AnnotationReferenceDescriptorExtra>> mAnnotationReferenceExtraTable;
  std::unique_ptr<ListTable> mListTable;
  std::unique_ptr<OfficeArtContent> mOfficeArtContent;
  std::unique_ptr<Plex<FileShapeAddress>> OfficeDrawingPlex;
  std::unique_ptr<Plex<FileShapeAddress>> OfficeDrawingPlexHeader;
  std::unique_ptr<Plex<NoElement>> AutoTextPlex;
  std::unique_ptr<Plex<NoElement>> FootnoteTextPlex;
  std::unique_ptr<Plex<NoElement>> EndnoteTextPlex;
  std::unique_ptr<Plex<ShortElement>> EndnoteReferencePlex;
  std::unique_ptr<Plex<ShortElement>> FootnoteReferencePlex;
  std::unique_ptr<Plex<BreakDescriptor>> TextboxBreakPlex;
  std::unique_ptr<Plex<BreakDescriptor>> TextboxBreakPlexHeader;
  std::unique_ptr<Plex<BookmarkFirst>> BookmarkStartPlex;
  std::unique_ptr<Plex<NoElement>> BookmarkEndPlex;
  std::unique_ptr<DocumentProperties> mDocumentProperties;
  std::unique_ptr<ListFormatOverrideTable> mListFormatOverrideTable;
  std::vector<std::unique_ptr<FormattedDiskPagePAPX>> AllPapxFkps;
  std::vector<std::unique_ptr<FormattedDiskPageCHPX>> AllChpxFkps;
  ChpxIntervalIndex ChpxIntervals;
  std::vector<ChpxRunStart> ChpxRuns;
  std::unique_ptr<HeaderAndFooterTable> mHeaderAndFooterTable;
  std::unique_ptr<WordDocument> Glossary;

  // The stream contents every reader and mapping parses.
  const Bytes& WordBytes() const { return *FIB->WordDocumentBytes; }
  const Bytes& TableBytes() const { return *FIB->TableBytes; }
  const Bytes* DataBytes() const { return FIB->DataBytes.get(); }

private:
  // The paragraph properties of text whose page is damaged: none.
  ParagraphPropertyExceptions mNoParagraphProperties;

  void parse(StructuredStorage::Reader::StructuredStorageReader* reader, int fibOffset, const UString& password,
             bool readGlossary);
  void BuildCharacterRunIndex();
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

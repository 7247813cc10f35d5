#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"

#include <algorithm>
#include <set>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/WordProcessing/DocFileFormat/OfficeArtContent.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

// A paragraph page whose runs do not start at the text its bin table gives
// it, or run backwards or past it (a page overwritten or with a wrong run
// count).
bool DamagedPapxPage(const FormattedDiskPagePAPX& fkp) {
  if (!fkp.binRange) return false;
  const auto [first, end] = *fkp.binRange;
  if (first >= end) return false;
  const size_t runs = std::min(fkp.grppapx.size(), fkp.rgfc.size());
  if (runs == 0 || fkp.rgfc[0] != first) return true;
  for (size_t j = 0; j < runs; ++j) {
    if (fkp.rgfc[j] >= end) return true;
    if (j + 1 < fkp.rgfc.size() && fkp.rgfc[j + 1] < fkp.rgfc[j]) return true;
  }
  return false;
}

}  // namespace

WordDocument::WordDocument(StructuredStorage::Reader::StructuredStorageReader* reader, const UString& password) {
  parse(reader, 0, password, true);
}

WordDocument::WordDocument(StructuredStorage::Reader::StructuredStorageReader* reader, int fibOffset,
                           const UString& password) {
  // A glossary is read as a document of its own, whose own glossary pointer
  // is not followed: a chain of them could lead back into itself.
  parse(reader, fibOffset, password, fibOffset == 0);
}

WordDocument::~WordDocument() = default;

void WordDocument::parse(StructuredStorage::Reader::StructuredStorageReader* reader, int fibOffset,
                         const UString& password, bool readGlossary) {
  Storage = reader;
  FIB = std::make_shared<FileInformationBlock>(reader, fibOffset, password);
  B2X_CHECK_NOT_NULL(FIB, "FIB");
  WordDocumentStream = FIB->WordDocumentStream;
  TableStream = FIB->TableStream;
  DataStream = FIB->DataStream;
  B2X_CHECK_NOT_NULL(FIB, "FIB");
  const FileInformationBlock& fib = *FIB;
  const Bytes& table = TableBytes();
  const Bytes& word = WordBytes();
  const Bytes* data = DataBytes();
  const bool w97 = fib.isWord97;

  RevisionAuthorNames = std::make_unique<StringTable>(&table, fib.fcSttbfRMark, fib.lcbSttbfRMark, true, false, w97, false);
  FontTable = std::make_unique<StringTable>(&table, fib.fcSttbfFfn, fib.lcbSttbfFfn, false, true, w97, false);
  BookmarkNames = std::make_unique<StringTable>(&table, fib.fcSttbfBkmk, fib.lcbSttbfBkmk, true, false, w97, true);
  AutoTextNames = std::make_unique<StringTable>(&table, fib.fcSttbfGlsy, fib.lcbSttbfGlsy, true, false, w97, false);

  AnnotationsReferencePlex = w97 ? std::make_unique<Plex<AnnotationReferenceDescriptor>>(30, table, fib.fcPlcfandRef,
                                                                                         fib.lcbPlcfandRef)
                                 : std::make_unique<Plex<AnnotationReferenceDescriptor>>(20, table, 0, 0);
  TextboxBreakPlex = std::make_unique<Plex<BreakDescriptor>>(6, table, fib.fcPlcfTxbxBkd, fib.lcbPlcfTxbxBkd);
  TextboxBreakPlexHeader =
      std::make_unique<Plex<BreakDescriptor>>(6, table, fib.fcPlcfTxbxHdrBkd, fib.lcbPlcfTxbxHdrBkd);
  OfficeDrawingPlex = std::make_unique<Plex<FileShapeAddress>>(26, table, fib.fcPlcSpaMom, fib.lcbPlcSpaMom);
  OfficeDrawingPlexHeader = std::make_unique<Plex<FileShapeAddress>>(26, table, fib.fcPlcSpaHdr, fib.lcbPlcSpaHdr);
  SectionPlex = std::make_unique<Plex<SectionDescriptor>>(12, table, fib.fcPlcfSed, fib.lcbPlcfSed);
  BookmarkStartPlex = std::make_unique<Plex<BookmarkFirst>>(4, table, fib.fcPlcfBkf, fib.lcbPlcfBkf);
  EndnoteReferencePlex = std::make_unique<Plex<ShortElement>>(2, table, fib.fcPlcfendRef, fib.lcbPlcfendRef);
  FootnoteReferencePlex = std::make_unique<Plex<ShortElement>>(2, table, fib.fcPlcffndRef, fib.lcbPlcffndRef);
  BookmarkEndPlex = std::make_unique<Plex<NoElement>>(0, table, fib.fcPlcfBkl, fib.lcbPlcfBkl);
  AutoTextPlex = std::make_unique<Plex<NoElement>>(0, table, fib.fcPlcfGlsy, fib.lcbPlcfGlsy);
  FootnoteTextPlex = std::make_unique<Plex<NoElement>>(0, table, fib.fcPlcffndTxt, fib.lcbPlcffndTxt);
  EndnoteTextPlex = std::make_unique<Plex<NoElement>>(0, table, fib.fcPlcfendTxt, fib.lcbPlcfendTxt);

  FormattedDiskPagePAPX::GetAllPAPXFKPs(FIB.get(), word, table, data, AllPapxFkps);
  FormattedDiskPageCHPX::GetAllCHPXFKPs(fib, word, table, AllChpxFkps);
  BuildCharacterRunIndex();

  mDocumentProperties = std::make_unique<DocumentProperties>(fib, table);
  mStyles = std::make_unique<StyleSheet>(fib, table, data);
  mListTable = std::make_unique<ListTable>(fib, table);
  mListFormatOverrideTable = std::make_unique<ListFormatOverrideTable>(fib, table);
  // Damaged drawings cost the drawings, not the text.
  try {
    mOfficeArtContent = std::make_unique<OfficeArtContent>(fib, table);
  } catch (const Common::Exception& e) {
    mOfficeArtContent.reset();
    Common::ReportToSink(2, "The drawings of the document could not be read.", e.GetMessage());
  }
  if (fib.nFib >= 0x0101 && fib.lcbAtrdExtra != 0) {
    const Int64 count = static_cast<Int32>(fib.lcbAtrdExtra) / 18;
    B2X_CHECK(static_cast<Int64>(fib.fcAtrdExtra) + 18 * count <= static_cast<Int64>(table.size()),
              "fcAtrdExtra + lcbAtrdExtra <= stream length", b2x_msg::kEndOfStream);
    ByteCursor r(table, fib.fcAtrdExtra);
    for (Int64 i = 0; i < count; ++i) {
      const Int64 at = r.Position();
      mAnnotationReferenceExtraTable.push_back(std::make_shared<AnnotationReferenceDescriptorExtra>(r, 18));
      r.Seek(at + 18);
    }
  }
  // A damaged command table costs the customisations, not the text.
  try {
    mCommandTable = std::make_unique<CommandTable>(fib, table);
  } catch (const Common::Exception& e) {
    mCommandTable = std::make_unique<CommandTable>();
    Common::ReportToSink(2, "The command table of the document could not be read.", e.GetMessage());
  }
  if (fib.lcbGrpXstAtnOwners != 0) {
    ByteCursor r(table, fib.fcGrpXstAtnOwners);
    const Int64 end = static_cast<Int64>(fib.fcGrpXstAtnOwners) + fib.lcbGrpXstAtnOwners;
    while (r.Position() < end) {
      B2X_CHECK(r.Remaining() > 0, "position < stream length", b2x_msg::kEndOfStream);
      mAnnotationOwners.push_back(ReadXst(r, w97));
    }
  }

  if (fib.lcbSttbTtmbd != 0) mEmbeddedFonts = std::make_unique<EmbeddedFontTable>(fib, table, word);

  mPieceTable = std::make_unique<PieceTable>(fib, table, DetectTextEncoding());
  mPieceTable->GetAllChars(word, AllChars);

  for (size_t i = 0; i < AllPapxFkps.size(); ++i) {
    const auto& fkp = AllPapxFkps[i];
    B2X_CHECK_NOT_NULL(fkp, "AllPapxFkps[i]");
    const size_t runs = std::min(fkp->grppapx.size(), fkp->rgfc.size());
    if (!DamagedPapxPage(*fkp)) {
      for (size_t j = 0; j < runs; ++j) PapxByFc.emplace(fkp->rgfc[j], &fkp->grppapx[j]);
      continue;
    }
    // A damaged page keeps the runs that start, in order, inside the text
    // the bin table gives it; the rest of that text has no paragraph
    // properties rather than those of the run before the page.
    const auto [first, end] = *fkp->binRange;
    Int32 last = first - 1;
    for (size_t j = 0; j < runs; ++j) {
      const Int32 fc = fkp->rgfc[j];
      if (fc <= last || fc >= end) continue;
      PapxByFc.emplace(fc, &fkp->grppapx[j]);
      last = fc;
    }
    PapxByFc.emplace(first, &mNoParagraphProperties);
  }

  B2X_CHECK_NOT_NULL(SectionPlex, "SectionPlex");
  B2X_CHECK_NOT_NULL(WordDocumentStream, "WordDocumentStream");
  for (size_t i = 0; i < SectionPlex->Descriptors.size(); ++i) {
    const auto& sed = SectionPlex->Descriptors[i];
    B2X_CHECK_NOT_NULL(sed, "sed");
    const Int32 key = SectionPlex->Positions[i + 1];
    if (sed->fcSepx < 0) continue;  // no properties stored for this section
    const Int16 cb = ReadS16(word, sed->fcSepx);
    if (cb <= 0) continue;
    SepxByCp.emplace(key, SectionPropertyExceptions(SliceChecked(word, static_cast<Int64>(sed->fcSepx) + 2, cb),
                                                    w97, fib.wIdent));
  }

  if (readGlossary && fib.pnNext > 0)
    Glossary = std::make_unique<WordDocument>(Storage, static_cast<int>(fib.pnNext) * 512, password);
}

void WordDocument::BuildCharacterRunIndex() {
  std::set<Int32> bounds;
  for (size_t k = 0; k < AllChpxFkps.size(); ++k) {
    const auto& fkp = *AllChpxFkps[k];
    if (fkp.rgfc.size() < 2) continue;
    for (size_t i = 0; i + 1 < fkp.rgfc.size() && i < fkp.grpchpx.size(); ++i) {
      ChpxRuns.push_back({fkp.rgfc[i], static_cast<Int32>(k), &fkp.grpchpx[i]});
      bounds.insert(fkp.rgfc[i]);
      bounds.insert(fkp.rgfc[i + 1]);
    }
  }
  ChpxIntervals.boundaries.assign(bounds.begin(), bounds.end());
  const auto& b = ChpxIntervals.boundaries;
  if (b.size() >= 2) ChpxIntervals.covers.resize(b.size() - 1);
  size_t entries = 0;
  // Runs of a sound file cover about one interval each.
  const size_t cap = std::max(kMaxChpxIntervalEntries, 4 * ChpxRuns.size());
  for (size_t k = 0; k < AllChpxFkps.size(); ++k) {
    const auto& fkp = *AllChpxFkps[k];
    for (size_t i = 0; i + 1 < fkp.rgfc.size() && i < fkp.grpchpx.size(); ++i) {
      const Int32 s = fkp.rgfc[i];
      const Int32 e = fkp.rgfc[i + 1];
      const size_t from = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), s) - b.begin());
      const size_t to = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), e) - b.begin());
      for (size_t j = from; j < to && j < ChpxIntervals.covers.size(); ++j) {
        // Runs of a sound file do not overlap; pages whose runs all cover
        // each other would make the index quadratic.
        B2X_CHECK(++entries <= cap, "entries <= kMaxChpxIntervalEntries",
                  "The character runs overlap too much to be indexed.");
        ChpxIntervals.covers[j].push_back({s, e, static_cast<Int32>(k), &fkp.grpchpx[i]});
      }
    }
  }
  std::stable_sort(ChpxRuns.begin(), ChpxRuns.end(), [](const ChpxRunStart& x, const ChpxRunStart& y) {
    return x.start != y.start ? x.start < y.start : x.fkp < y.fkp;
  });
}

namespace {
struct RunKey {
  Int32 fkp;
  Int32 start;
  const CharacterPropertyExceptions* chpx;
  bool operator<(const RunKey& o) const { return fkp != o.fkp ? fkp < o.fkp : start < o.start; }
  bool SameKey(const RunKey& o) const { return fkp == o.fkp && start == o.start; }
};

std::vector<RunKey> RunsInRange(const WordDocument& doc, Int32 fcStart, Int32 fcEnd) {
  std::vector<RunKey> merged;
  if (fcStart > fcEnd) return merged;
  std::vector<RunKey> a, bList;
  const auto& idx = doc.ChpxIntervals;
  if (!idx.empty()) {
    const auto& b = idx.boundaries;
    const size_t lb = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), fcStart) - b.begin());
    if (lb > 0 && lb - 1 < idx.covers.size()) {
      for (const auto& cover : idx.covers[lb - 1])
        if (cover.end > fcStart) a.push_back({cover.fkp, cover.start, cover.chpx});
    }
  }
  const auto& runs = doc.ChpxRuns;
  auto byStart = [](const ChpxRunStart& r, Int32 fc) { return r.start < fc; };
  auto first = std::lower_bound(runs.begin(), runs.end(), fcStart, byStart);
  auto last = std::lower_bound(runs.begin(), runs.end(), fcEnd, byStart);
  for (auto it = first; it < last; ++it) bList.push_back({it->fkp, it->start, it->chpx});
  std::stable_sort(a.begin(), a.end());
  std::stable_sort(bList.begin(), bList.end());
  size_t i = 0, j = 0;
  auto take = [&](const RunKey& k) {
    if (merged.empty() || !merged.back().SameKey(k)) merged.push_back(k);
  };
  while (i < a.size() || j < bList.size()) {
    if (j >= bList.size() || (i < a.size() && !(bList[j] < a[i]))) take(a[i++]);
    else take(bList[j++]);
  }
  return merged;
}
}  // namespace

void WordDocument::GetChpxsInRange(Int32 fcStart, Int32 fcEnd,
                                   std::vector<std::optional<CharacterPropertyExceptions>>& out) const {
  for (const auto& k : RunsInRange(*this, fcStart, fcEnd)) out.emplace_back(*k.chpx);
}

void WordDocument::GetChpxFcsInRange(Int32 fcStart, Int32 fcEnd, std::vector<Int32>& out) const {
  for (const auto& k : RunsInRange(*this, fcStart, fcEnd)) out.push_back(k.start);
}

void WordDocument::BuildHeaderAndFooterTable() { mHeaderAndFooterTable = std::make_unique<HeaderAndFooterTable>(this); }

Int32 WordDocument::DetectTextEncoding() const {
  const FileInformationBlock& fib = *FIB;
  const bool roomForTwoBytes =
      static_cast<Int64>(fib.reserved6) - fib.reserved5 >= 2 * static_cast<Int64>(fib.ccpText);
  auto twoByte = [](Int32 id) { return id == 0 || (id >= 5 && id <= 9); };
  if (FontTable) {
    for (const auto& ffn : FontTable->Data) {
      if (!ffn) continue;
      Int32 id = -1;
      switch (ffn->chs) {
        case 77: id = 4; break;
        case 128: id = 5; break;
        case 129: id = 6; break;
        case 130: id = 7; break;
        case 134: id = 8; break;
        case 136: id = 9; break;
        case 161: id = 10; break;
        case 162: id = 11; break;
        case 163: id = 12; break;
        case 177: id = 13; break;
        case 178: id = 14; break;
        case 186: id = 15; break;
        case 204: id = 16; break;
        case 222: id = 17; break;
        case 238: id = 18; break;
        case 255: id = 19; break;
        default: break;
      }
      if (id < 0) continue;
      if (!twoByte(id)) return id;
      if (roomForTwoBytes) return id;
    }
  }
  UInt16 lid = 0;
  if (mStyles) {
    for (const auto& style : mStyles->Styles) {
      if (!style || !style->chpx) continue;
      const auto* sprm = style->chpx->Find(0x4A41);
      if (!sprm || sprm->Arguments.size() < 2) continue;
      const UInt16 v = ReadU16(sprm->Arguments, 0);
      if (v == 0) continue;
      lid = v;
      break;
    }
  }
  Int32 id = 2;
  switch (lid) {
    case 1: case 1025: case 1065: case 2049: case 3073: case 4097: case 5121: case 6145: case 7169: case 8193:
    case 9217: case 10241: case 11265: case 12289: case 13313: case 14337: case 15361: case 16385: id = 14; break;
    case 4: case 1028: case 2052: case 3076: case 4100: case 5124: case 30724: case 31748: id = 9; break;
    case 1029: case 1038: case 1045: id = 18; break;
    case 1032: id = 10; break;
    case 1037: case 1085: id = 13; break;
    case 1041: id = 5; break;
    case 1042: id = 6; break;
    case 1049: case 1058: case 1059: case 2073: case 2115: case 3098: case 7194: case 10266: case 12314:
    case 27674: id = 16; break;
    case 1054: id = 17; break;
    case 1055: id = 11; break;
    case 1061: case 1062: case 1063: id = 15; break;
    case 1066: id = 12; break;
    default: break;
  }
  if (twoByte(id) && !roomForTwoBytes) return 2;
  return id;
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

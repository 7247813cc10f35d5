#include <gtest/gtest.h>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/WordProcessing/DocFileFormat/FormattedDiskPage.h"
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/PieceTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/DocTestKit.h"

namespace kyv::b2xtranslator::DocFileFormat {
namespace {

using doc_testing::DocBuilder;
using doc_testing::Put16;
using doc_testing::Put32;
using StructuredStorage::Reader::StructuredStorageReader;

// A parsed document kept with the compound file it was read from.
struct Parsed {
  explicit Parsed(const Bytes& file, const UString& password = UString())
      : source(Bytes(file)), reader(source), doc(&reader, password) {}
  b2x_streamreader source;
  StructuredStorageReader reader;
  WordDocument doc;
};

std::u16string Text(const WordDocument& doc) { return std::u16string(doc.AllChars.begin(), doc.AllChars.end()); }

TEST(DocFileFormatTest, BuiltDocumentReadsTextRunsAndSections) {
  DocBuilder b;
  b.text = "One two\rThree\r";
  b.chpxRuns = {{4, {}}, {7, {0x35, 0x08, 0x01}}, {14, {}}};
  b.papxRuns = {{8, {}}, {14, {}}};
  b.sections = {{14, {0x09, 0x30, 0x00}}};
  Parsed p(b.Build());
  EXPECT_EQ(Text(p.doc), u"One two\rThree\r");
  EXPECT_TRUE(p.doc.FIB->isWord97);
  ASSERT_EQ(p.doc.AllChpxFkps.size(), 1u);
  EXPECT_EQ(p.doc.ChpxRuns.size(), 3u);
  ASSERT_EQ(p.doc.SepxByCp.count(14), 1u);
  EXPECT_EQ(p.doc.SepxByCp.at(14).grpprl[0].OpCode, 0x3009);
  EXPECT_EQ(p.doc.FontTable->Data.at(0)->xszFfn, u"Times New Roman");
  EXPECT_EQ(p.doc.mStyles->Styles.at(0)->xstzName, u"Normal");
  std::vector<std::optional<CharacterPropertyExceptions>> chpxs;
  const Int32 fc = p.doc.mPieceTable->GetFcOfCp(4, false);
  p.doc.GetChpxsInRange(fc, fc + 1, chpxs);
  ASSERT_EQ(chpxs.size(), 1u);
  EXPECT_EQ(chpxs[0]->grpprl.at(0).OpCode, 0x0835);
}

// The FIB's version thresholds: 0 and 0xC1 read the Word 97 layout; 0xC0
// reads the older one.
TEST(DocFileFormatTest, FibVersionThresholds) {
  for (const auto& [nFib, word97] : std::vector<std::pair<UInt16, bool>>{{0xC1, true}, {0, true}, {0x10C, true}}) {
    DocBuilder b;
    b.nFib = nFib;
    Parsed p(b.Build());
    EXPECT_EQ(p.doc.FIB->isWord97, word97) << nFib;
    EXPECT_EQ(Text(p.doc), u"Hello world\r") << nFib;
  }
  // 0xC1 reads the first three parts only: a pair of the 2000 block stays 0
  // even where the block size says more are stored.
  DocBuilder b;
  b.tweak = [](Bytes& word, Bytes&) { Put32(word, 154 + 8 * 93, 0x1234); };
  Parsed p(b.Build());
  EXPECT_EQ(p.doc.FIB->fcPlcfTch, 0u);
}

TEST(DocFileFormatTest, MissingDataStreamLeavesItNull) {
  Parsed p(DocBuilder().Build());
  EXPECT_EQ(p.doc.DataStream, nullptr);
  EXPECT_EQ(p.doc.DataBytes(), nullptr);
}

// Pieces and their lookups, over CLX bytes of the test's own.
struct ClxDoc {
  explicit ClxDoc(const Bytes& clx) {
    DocBuilder d;
    d.tweak = [clx](Bytes& w, Bytes& t) {
      const size_t at = t.size();
      t.insert(t.end(), clx.begin(), clx.end());
      Put32(w, doc_testing::FcOffset(doc_testing::kClx), static_cast<UInt32>(at));
      Put32(w, doc_testing::FcOffset(doc_testing::kClx) + 4, static_cast<UInt32>(clx.size()));
    };
    parsed = std::make_unique<Parsed>(d.Build());
  }
  const PieceTable& pt() const { return *parsed->doc.mPieceTable; }
  std::unique_ptr<Parsed> parsed;
};

Bytes Pcdt(const std::vector<std::pair<Int32, UInt32>>& pieces, Int32 lastCp) {
  Bytes plc;
  for (const auto& pc : pieces) doc_testing::Append32(plc, static_cast<UInt32>(pc.first));
  doc_testing::Append32(plc, static_cast<UInt32>(lastCp));
  for (const auto& pc : pieces) {
    doc_testing::Append16(plc, 0);
    doc_testing::Append32(plc, pc.second);
    doc_testing::Append16(plc, 0);
  }
  Bytes clx = {2};
  doc_testing::Append32(clx, static_cast<UInt32>(plc.size()));
  doc_testing::Append(clx, plc);
  return clx;
}

TEST(DocFileFormatTest, PieceCompressionBit) {
  const struct {
    UInt32 fcWord;
    Int32 encoding;
    UInt32 fc;
  } cases[] = {{0x40000800u, 2, 0x400}, {0x00000800u, 0, 0x800}};
  for (const auto& c : cases) {
    ClxDoc d(Pcdt({{0, c.fcWord}}, 10));
    ASSERT_EQ(d.pt().Pieces.size(), 1u);
    EXPECT_EQ(d.pt().Pieces[0].encoding, c.encoding);
    EXPECT_EQ(d.pt().Pieces[0].fc, c.fc);
  }
}

TEST(DocFileFormatTest, ClxScanEdgeCases) {
  // Prc entries only: no piece, no text.
  EXPECT_TRUE(ClxDoc({1, 2, 0, 0x35, 0x08, 1, 1, 0, 0}).pt().Pieces.empty());
  // A Pcdt of lcb 4 to 15: no piece.
  for (UInt8 lcb : {4, 15}) {
    Bytes clx = {2, lcb, 0, 0, 0};
    clx.resize(5 + lcb, 0);
    EXPECT_TRUE(ClxDoc(clx).pt().Pieces.empty()) << int(lcb);
  }
  // A negative cbGrpprl ends the scan instead of moving it backwards.
  Bytes back = {1, 0xFB, 0xFF};
  doc_testing::Append(back, Pcdt({{0, 0x40000000u | (1024 * 2)}}, 5));
  EXPECT_TRUE(ClxDoc(back).pt().Pieces.empty());
  // A Pcdt whose size runs past the CLX keeps what was read: nothing.
  Bytes cut = Pcdt({{0, 0x40000000u | (1024 * 2)}}, 5);
  Put32(cut, 1, 1000);
  EXPECT_TRUE(ClxDoc(cut).pt().Pieces.empty());
}

TEST(DocFileFormatTest, FcOfCpAtPieceBoundaries) {
  // Two compressed pieces: CP 0-5 at FC 1024, CP 5-11 at FC 1029.
  ClxDoc d(Pcdt({{0, 0x40000000u | (1024 * 2)}, {5, 0x40000000u | (1029 * 2)}}, 11));
  const PieceTable& pt = d.pt();
  ASSERT_EQ(pt.Pieces.size(), 2u);
  EXPECT_EQ(pt.GetFcOfCp(0, true), 1024);
  EXPECT_EQ(pt.GetFcOfCp(5, true), 1029);  // end of the first piece
  EXPECT_EQ(pt.GetFcOfCp(5, false), 1029);
  EXPECT_EQ(pt.GetFcOfCp(11, false), -1);
  EXPECT_EQ(pt.GetFcOfCp(11, true), 1035);
  EXPECT_EQ(pt.GetPieceAtCp(7), &pt.Pieces[1]);
  EXPECT_EQ(pt.GetPieceAtCp(11), nullptr);
  std::vector<char16_t> out = {u'x'};
  pt.GetChars(1025, 1027, d.parsed->doc.WordBytes(), out);  // inside one piece: replaces
  EXPECT_EQ(std::u16string(out.begin(), out.end()), u"el");
  out.clear();
  pt.GetChars(1027, 1031, d.parsed->doc.WordBytes(), out);  // across pieces: appends
  EXPECT_EQ(std::u16string(out.begin(), out.end()), u"lo w");
}

TEST(DocFileFormatTest, OversizedPiecesAreRefusedNotAllocated) {
  // A piece of 2^30 characters in a file of a few kilobytes.
  EXPECT_THROW(ClxDoc(Pcdt({{0, 0x40000000u | (1024 * 2)}}, 0x40000000)), b2x_exception);
}

TEST(DocFileFormatTest, PropertyModifierParsing) {
  struct Case {
    bool word97;
    UInt16 wIdent;
    Bytes grpprl;
    std::vector<std::pair<Int32, Bytes>> want;
  } cases[] = {
      {true, 0, {0x35, 0x08, 0x01, 0x43, 0x4A, 0x18, 0x00}, {{0x0835, {0x01}}, {0x4A43, {0x18, 0x00}}}},
      {true, 0, {0x35, 0x08, 0x01, 0x35, 0x08}, {{0x0835, {0x01}}}},
      {true, 0, {0x0D, 0xC6, 0x03, 0x01, 0x02}, {}},
      {false, 0, {0x00, 0x00, 0x5A, 0x01}, {{0x083A, {0x01}}}},
      {false, 0, {0x53, 0x55, 0x01}, {{0x2A33, {}}, {0x0835, {0x01}}}},
      {false, 0, {0x55, 0x01, 0x53}, {{0x0835, {0x01}}}},
      {false, 0, {0xA1, 0x01, 0x02, 0x55, 0x01}, {{0x7044, {0x01, 0x02}}, {0x0835, {0x01}}}},
      {false, 0xA698, {0x6F, 0x01, 0x02}, {{0x4000, {0x01, 0x02}}}},
      {false, 0xA5DC, {0x6F, 0x01, 0x02}, {{0xC000, {0x02}}}},
  };
  for (const auto& c : cases) {
    const PropertyExceptions px(c.grpprl, c.word97, c.wIdent);
    ASSERT_EQ(px.grpprl.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(px.grpprl[i].OpCode, c.want[i].first);
      EXPECT_EQ(px.grpprl[i].Arguments, c.want[i].second);
    }
  }
  // sprmTDefTable with the 16-bit size 21: 20 operand bytes, 4 bytes in.
  Bytes def = {0x08, 0xD6, 21, 0};
  for (int i = 0; i < 20; ++i) def.push_back(static_cast<UInt8>(i));
  const PropertyExceptions t(def, true, 0);
  ASSERT_EQ(t.grpprl.size(), 1u);
  EXPECT_EQ(t.grpprl[0].Arguments.size(), 20u);
  EXPECT_EQ(t.grpprl[0].Arguments[0], 0);
  EXPECT_EQ(t.grpprl[0].fSpec, true);
  EXPECT_EQ(t.grpprl[0].sgc, 5);
}

// The operand sizes of every spra class, and the older sizes that differ.
TEST(DocFileFormatTest, OperandSizes) {
  const std::pair<UInt16, UInt8> word97[] = {{0x0835, 1}, {0x2416, 1}, {0x4A43, 2}, {0x6870, 4},
                                             {0x8840, 2}, {0xA413, 2}, {0xC60D, 255}, {0xE000, 3}};
  for (const auto& [op, size] : word97) EXPECT_EQ(SinglePropertyModifier::GetOperandSize(op, true), size) << op;
  const std::pair<UInt16, UInt8> older[] = {{0x2A32, 255}, {0x2A33, 0},  {0x6A03, 255}, {0x7044, 2},
                                            {0xC632, 0},   {0xC64D, 2},  {0xCE0B, 2},   {0xD613, 12},
                                            {0xD626, 5},   {0xD62D, 4},  {0xFFFD, 2},   {0xFFFE, 255},
                                            {0xFFFF, 1},   {0x0835, 1}};
  for (const auto& [op, size] : older) EXPECT_EQ(SinglePropertyModifier::GetOperandSize(op, false), size) << op;
  EXPECT_EQ(SinglePropertyModifier::ConvertOldSprm(90, 0), 0x083A);
  EXPECT_EQ(SinglePropertyModifier::ConvertOldSprm(53, 0), 0);
  EXPECT_EQ(SinglePropertyModifier::ConvertOldSprm(190, 0), 0xD608);
}

TEST(DocFileFormatTest, LongTabChangeOperandIsSizedByItsLists) {
  // sprmPChgTabs with length 255: 1 deleted tab (4 bytes), 2 added (6 bytes).
  Bytes g = {0x15, 0xC6, 0xFF, 1, 0x10, 0x00, 0x20, 0x00, 2, 0x30, 0x00, 0x40, 0x00, 0x01, 0x02, 0x35, 0x08, 0x01};
  const PropertyExceptions px(g, true, 0);
  ASSERT_EQ(px.grpprl.size(), 2u);
  EXPECT_EQ(px.grpprl[0].OpCode, 0xC615);
  EXPECT_EQ(px.grpprl[0].Arguments.size(), 12u);
  EXPECT_EQ(px.grpprl[1].OpCode, 0x0835);
  // Cut inside its lists: the grpprl ends, nothing is read beyond it.
  EXPECT_TRUE(PropertyExceptions(Bytes(g.begin(), g.begin() + 9), true, 0).grpprl.empty());
}

TEST(DocFileFormatTest, EmptyTableDefinitionEndsTheList) {
  // Older grpprl: number 190 (sprmTDefTable) with a size of 1, i.e. no body.
  EXPECT_TRUE(PropertyExceptions({190, 1, 0, 0x55, 0x01}, false, 0).grpprl.empty());
  EXPECT_TRUE(PropertyExceptions({0x08, 0xD6, 0, 0, 0x35, 0x08, 0x01}, true, 0).grpprl.empty());
  try {
    SprmTDefTable({}, true);
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Cannot parse the struct SprmTDefTable, the length of the struct doesn't match");
  }
  // itcMac 2 with one TC present: the second is all zero with null borders.
  Bytes op = {2, 0, 0, 0xD0, 0x07, 0xA0, 0x0F};
  Bytes tc(20, 0);
  tc[0] = 1;
  doc_testing::Append(op, tc);
  const SprmTDefTable def(op, true);
  ASSERT_EQ(def.rgTc80.size(), 2u);
  EXPECT_EQ(def.rgdxaCenter, (std::vector<Int16>{0, 2000, 4000}));
  EXPECT_EQ(def.rgTc80[0].horzMerge, 1);
  EXPECT_NE(def.rgTc80[0].brcTop, nullptr);
  EXPECT_EQ(def.rgTc80[1].brcTop, nullptr);
}

TEST(DocFileFormatTest, OperandStructures) {
  EXPECT_TRUE(BorderCode({0xFF, 0xFF, 0xFF, 0xFF}).fNil);
  EXPECT_TRUE(BorderCode(Bytes{}).fNil);
  const BorderCode b80({0x08, 0x01, 0x06, 0x00});
  EXPECT_EQ(b80.dptLineWidth, 8);
  EXPECT_EQ(b80.brcType, 1);
  EXPECT_EQ(b80.ico, 6);
  const BorderCode b8({0x00, 0x00, 0x00, 0xFF, 0x04, 0x03, 0x22, 0x00});
  EXPECT_EQ(b8.ico, 0);
  EXPECT_EQ(b8.dptLineWidth, 4);
  EXPECT_EQ(b8.brcType, 3);
  EXPECT_EQ(b8.dptSpace, 2);
  EXPECT_TRUE(b8.fShadow);
  EXPECT_EQ(BorderCode({0x10, 0x20, 0x30, 0x00, 1, 1, 0, 0}).cv, 0x102030);
  const BorderCode old({0x06, 0x00});
  EXPECT_EQ(old.brcType, 6);
  EXPECT_EQ(old.dptLineWidth, 6);
  const ShadingDescriptor s80({0x01, 0x05});
  EXPECT_EQ(s80.icoFore, 1);
  EXPECT_EQ(s80.icoBack, 8);
  EXPECT_EQ(s80.ipat, 1);
  EXPECT_TRUE(s80.fFromArray);
  EXPECT_TRUE(ShadingDescriptor({0, 0, 0xFF, 0xFF}, 2).fNil);
  EXPECT_EQ(ShadingDescriptor({0x12, 0x34, 0x56, 0x00, 0, 0, 0, 0xFF, 0, 0}).cvFore, 0x123456);
  const LineSpacingDescriptor l({0xF0, 0x00, 0x01, 0x00});
  EXPECT_EQ(l.dyaLine, 240);
  EXPECT_TRUE(l.fMultLinespace);
  const DateAndTime d({0x9E, 0x72, 0x93, 0x26});
  EXPECT_EQ(d.mint, 30);
  EXPECT_EQ(d.hr, 10);
  EXPECT_EQ(d.dom, 14);
  EXPECT_EQ(d.mon, 3);
  EXPECT_EQ(d.yr, 2005);
  EXPECT_EQ(d.wdy, 1);
  EXPECT_TRUE(d.IsValid());
  EXPECT_FALSE(DateAndTime({0, 0, 0, 0}).IsValid());
  const std::pair<const char*, std::function<void()>> refusals[] = {
      {"BRC", [] { BorderCode({1, 2, 3}); }},
      {"SHD", [] { ShadingDescriptor({1, 2, 3}); }},
      {"LSPD", [] { LineSpacingDescriptor({1}); }},
      {"DTTM", [] { DateAndTime({1, 2}); }}};
  for (const auto& [name, f] : refusals) {
    try {
      f();
      ADD_FAILURE() << name;
    } catch (const b2x_exception& e) {
      EXPECT_EQ(std::string(e.GetMessage()),
                std::string("Cannot parse the struct ") + name + ", the length of the struct doesn't match");
    }
  }
}

// Character pages: boundary repair, empty pages, and a run count beyond
// what 512 bytes hold.
TEST(DocFileFormatTest, CharacterPageBoundaryRepairAndRunCap) {
  auto page = [](std::vector<Int32> fcs, UInt8 crun) {
    Bytes p(512, 0);
    for (size_t i = 0; i < fcs.size(); ++i) Put32(p, 4 * i, static_cast<UInt32>(fcs[i]));
    p[511] = crun;
    return p;
  };
  const FormattedDiskPageCHPX a(page({100, 50, 60}, 2), 0, true, 0);
  EXPECT_EQ(a.rgfc, (std::vector<Int32>{36, 50, 60}));
  const FormattedDiskPageCHPX b(page({5, 1}, 1), 0, true, 0);
  EXPECT_EQ(b.rgfc, (std::vector<Int32>{0, 1}));
  // A successor of 0 or less (the lowest value included) leaves it alone.
  const FormattedDiskPageCHPX low(page({5, INT32_MIN}, 1), 0, true, 0);
  EXPECT_EQ(low.rgfc, (std::vector<Int32>{5, INT32_MIN}));
  const FormattedDiskPageCHPX empty(page({7}, 0), 0, true, 0);
  EXPECT_EQ(empty.rgfc.size(), 1u);
  EXPECT_TRUE(empty.grpchpx.empty());
  const FormattedDiskPageCHPX big(page({}, 200), 0, true, 0);
  EXPECT_EQ(big.crun, 101);
  EXPECT_EQ(big.grpchpx.size(), 101u);
  // A word offset of 255 leaves room for one byte.
  Bytes p = page({0, 10}, 1);
  p[8] = 255;
  p[510] = 5;
  p[511] = 1;
  const FormattedDiskPageCHPX last(p, 0, true, 0);
  EXPECT_EQ(last.grpchpx.size(), 1u);
}

TEST(DocFileFormatTest, ParagraphPageCountsAndCuts) {
  Bytes p(512, 0);
  Put32(p, 0, 0);
  Put32(p, 4, 10);
  p[8] = 100;       // word offset of the PAPX
  p[200] = 0;       // pad byte form
  p[201] = 3;       // 3 words
  p[202] = 0x01;    // istd 1
  p[203] = 0x00;
  p[204] = 0x16;    // sprmPFInTable 1
  p[205] = 0x24;
  p[206] = 0x01;
  p[511] = 1;
  const FormattedDiskPagePAPX pap(p, 0, nullptr, true, 0);
  ASSERT_EQ(pap.grppapx.size(), 1u);
  EXPECT_EQ(pap.grppapx[0].istd, 1);
  ASSERT_EQ(pap.grppapx[0].grpprl.size(), 1u);
  EXPECT_TRUE(TableInfo(pap.grppapx[0]).fInTable);
  // Older pages (6-byte heights) with 80 runs: only the heights that fit.
  Bytes q(512, 0);
  q[511] = 80;
  const FormattedDiskPagePAPX old(q, 0, nullptr, false, 0);
  EXPECT_LT(old.crun, 80);
  EXPECT_EQ(old.rgfc.size(), old.crun + 1u);
  EXPECT_LE(4 * (old.crun + 1) + 7 * old.crun, 512);
}

TEST(DocFileFormatTest, HugeParagraphPropertiesResolveEachPositionOnce) {
  // Data stream: at 0 a grpprl naming position 10, at 10 one naming 0 again.
  Bytes data(32, 0);
  const Bytes first = {0x45, 0x66, 10, 0, 0, 0};
  const Bytes second = {0x46, 0x66, 0, 0, 0, 0, 0x16, 0x24, 0x01};
  Put16(data, 0, static_cast<UInt16>(first.size()));
  std::copy(first.begin(), first.end(), data.begin() + 2);
  Put16(data, 10, static_cast<UInt16>(second.size()));
  std::copy(second.begin(), second.end(), data.begin() + 12);
  const ParagraphPropertyExceptions papx({0, 0, 0x45, 0x66, 0, 0, 0, 0}, &data, true, 0);
  // Position 0, then 10; 10 names 0 again, which was resolved already.
  ASSERT_EQ(papx.grpprl.size(), 2u);
  EXPECT_EQ(papx.grpprl[0].OpCode, 0x6646);
  EXPECT_EQ(papx.grpprl[1].OpCode, 0x2416);
}

TEST(DocFileFormatTest, PlexLengths) {
  Bytes t(64, 0);
  for (int i = 0; i < 16; ++i) Put32(t, 4 * i, static_cast<UInt32>(i * 10));
  EXPECT_TRUE(Plex<NoElement>(0, t, 0, 0).Positions.empty());
  EXPECT_EQ(Plex<NoElement>(0, t, 0, 4).Positions.size(), 1u);
  EXPECT_EQ(Plex<NoElement>(0, t, 0, 2).Positions.size(), 1u);
  const Plex<ShortElement> s(2, t, 0, 4 + 6 + 3);  // n = 1, bytes left over
  EXPECT_EQ(s.Positions.size(), 2u);
  EXPECT_EQ(s.Descriptors.size(), 1u);
  const Plex<BreakDescriptor> bkd(6, t, 0, 4 + 10);
  ASSERT_EQ(bkd.Descriptors.size(), 1u);
  EXPECT_EQ(bkd.Descriptors[0]->ipgd, bkd.Descriptors[0]->itxbxs);
  // A length from the file that the stream cannot hold is refused first.
  EXPECT_THROW(Plex<NoElement>(0, t, 0, 0x7FFFFFF0u), b2x_exception);
}

TEST(DocFileFormatTest, StringTables) {
  Bytes t = {0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0, 3, 0, 'x', 0, 'y', 0, 'z', 0};
  const StringTable ext(&t, 0, static_cast<UInt32>(t.size()), true, false, true, true);
  EXPECT_EQ(ext.Strings, (std::vector<std::u16string>{u"abc", u"xyz"}));
  Bytes plain = {1, 0, 0, 0, 2, 'h', 'i'};
  EXPECT_EQ(StringTable(&plain, 0, 7, true, false, true, false).Strings, (std::vector<std::u16string>{u"hi"}));
  // A count far beyond the bytes is refused before anything is kept.
  Bytes hostile = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
  EXPECT_THROW(StringTable(&hostile, 0, 10, true, false, true, false), b2x_exception);
  Bytes xst = {0x00, 0x80};
  ByteCursor r(xst);
  EXPECT_THROW(ReadXst(r, true), b2x_exception);
  // An FFN whose first name is empty takes the alternate name.
  Bytes ffn = {0x26, 0, 0, 0, 0};
  ffn.resize(5 + 34, 0);
  doc_testing::Append16(ffn, 0);
  for (char16_t c : std::u16string(u"Alt")) doc_testing::Append16(ffn, c);
  doc_testing::Append16(ffn, 0);
  ByteCursor f(ffn);
  const FontFamilyName name(f, static_cast<Int32>(ffn.size()), true);
  EXPECT_EQ(name.xszFfn, u"Alt");
  EXPECT_TRUE(name.xszAlt.empty());
  EXPECT_EQ(name.prq, 2);
  EXPECT_TRUE(name.fTrueType);
  EXPECT_EQ(name.ff, 2);
}

TEST(DocFileFormatTest, StyleSheetNamesAreMadeUnique) {
  DocBuilder b;
  b.styles = {{u"Normal", 0, 1, 0xFFF, {}, {}}, {u"Mine", 0xFFE, 1, 0, {}, {}}, {u"Mine", 0xFFE, 1, 0, {}, {}},
              {u"Mine_2", 0xFFE, 2, 0xFFF, {}, {0x35, 0x08, 0x01}}};
  Parsed p(b.Build());
  const auto& s = p.doc.mStyles->Styles;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[1]->xstzName, u"Mine");
  EXPECT_EQ(s[2]->xstzName, u"Mine_2");
  EXPECT_EQ(s[3]->xstzName, u"Mine_2_3");
  ASSERT_TRUE(s[3]->chpx.has_value());
  EXPECT_EQ(s[3]->chpx->grpprl.at(0).OpCode, 0x0835);
  EXPECT_EQ(s[1]->istdBase, 0u);
}

TEST(DocFileFormatTest, GlossaryChainIsReadOnce) {
  // The document's glossary pointer names its own FIB: the glossary is read
  // as a document, and its own pointer (the same FIB) is not followed.
  DocBuilder b;
  b.pnNext = 0;
  b.tweak = [](Bytes& word, Bytes&) {
    // A copy of the FIB on a page of its own whose glossary pointer names
    // that page itself.
    Bytes fib(word.begin(), word.begin() + 900);
    word.resize((word.size() + 511) / 512 * 512, 0);
    const UInt16 page = static_cast<UInt16>(word.size() / 512);
    Put16(fib, 8, page);
    word.insert(word.end(), fib.begin(), fib.end());
    Put16(word, 8, page);
  };
  Parsed p(b.Build());
  ASSERT_NE(p.doc.Glossary, nullptr);
  EXPECT_EQ(p.doc.Glossary->Glossary, nullptr);
}

// Character pages whose runs all cover each other: the index of elementary
// intervals would grow with the product of runs and boundaries, so it is
// refused with a located error instead of exhausting memory.
TEST(DocFileFormatTest, OverlappingCharacterRunsAreCapped) {
  DocBuilder b;
  b.tweak = [](Bytes& word, Bytes& table) {
    std::vector<UInt32> pages;
    for (int p = 0; p < 250; ++p) {
      word.resize((word.size() + 511) / 512 * 512, 0);
      pages.push_back(static_cast<UInt32>(word.size() / 512));
      Bytes page(512, 0);
      // 101 runs over the same range on every page, each page's bounds
      // shifted by one: every run covers a boundary of every other page.
      for (int i = 0; i <= 101; ++i)
        Put32(page, 4 * static_cast<size_t>(i), static_cast<UInt32>(i * 1000000 + p));
      page[511] = 101;
      word.insert(word.end(), page.begin(), page.end());
    }
    const size_t at = table.size();
    for (size_t i = 0; i <= pages.size(); ++i) doc_testing::Append32(table, static_cast<UInt32>(i));
    for (UInt32 pn : pages) doc_testing::Append32(table, pn);
    Put32(word, doc_testing::FcOffset(doc_testing::kPlcfBteChpx), static_cast<UInt32>(at));
    Put32(word, doc_testing::FcOffset(doc_testing::kPlcfBteChpx) + 4, static_cast<UInt32>(table.size() - at));
  };
  try {
    Parsed p(b.Build());
    ADD_FAILURE() << "not refused";
  } catch (const b2x_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The character runs overlap too much to be indexed.");
  }
}

// One simple list with one level, and one override of it.
TEST(DocFileFormatTest, ListTablesAndOverrides) {
  auto level = [](UInt32 start, UInt8 nfc, const std::u16string& text) {
    Bytes lvl;
    doc_testing::Append32(lvl, start);
    lvl.push_back(nfc);
    lvl.push_back(0x01);  // centred
    lvl.resize(lvl.size() + 9, 0);
    lvl.push_back(1);     // a space follows
    doc_testing::Append32(lvl, 0);
    doc_testing::Append32(lvl, 360);
    lvl.push_back(3);     // character grpprl: sprmCFBold 1
    lvl.push_back(0);
    lvl.push_back(0);
    lvl.push_back(0);
    lvl.insert(lvl.end(), {0x35, 0x08, 0x01});
    doc_testing::Append16(lvl, static_cast<UInt16>(text.size()));
    for (char16_t c : text) doc_testing::Append16(lvl, c);
    return lvl;
  };
  DocBuilder b;
  b.tweak = [&](Bytes& w, Bytes& t) {
    const size_t lst = t.size();
    doc_testing::Append16(t, 1);
    Bytes lstf(28, 0);
    Put32(lstf, 0, 4711);
    lstf[26] = 0x01;  // simple list
    doc_testing::Append(t, lstf);
    doc_testing::Append(t, level(1, 0, std::u16string(1, u'\0') + u"."));
    Put32(w, 154 + 8 * 73, static_cast<UInt32>(lst));
    Put32(w, 154 + 8 * 73 + 4, static_cast<UInt32>(t.size() - lst));
    const size_t lfo = t.size();
    doc_testing::Append32(t, 1);
    Bytes lfoRec(16, 0);
    Put32(lfoRec, 0, 4711);
    lfoRec[12] = 1;
    doc_testing::Append(t, lfoRec);
    doc_testing::Append32(t, 0);  // the LFOData's CP
    doc_testing::Append32(t, 5);
    doc_testing::Append16(t, 0x30);  // level 0, start at, formatting
    doc_testing::Append16(t, 0);
    doc_testing::Append(t, level(5, 4, u"(\x01)"));
    Put32(w, 154 + 8 * 74, static_cast<UInt32>(lfo));
    Put32(w, 154 + 8 * 74 + 4, static_cast<UInt32>(t.size() - lfo));
  };
  Parsed p(b.Build());
  ASSERT_EQ(p.doc.mListTable->lists.size(), 1u);
  const auto& list = *p.doc.mListTable->lists[0];
  EXPECT_EQ(list.lsid, 4711);
  ASSERT_EQ(list.rglvl.size(), 1u);
  ASSERT_NE(list.rglvl[0], nullptr);
  EXPECT_EQ(list.rglvl[0]->xst, u"%1.");
  EXPECT_EQ(list.rglvl[0]->jc, 1);
  EXPECT_EQ(list.rglvl[0]->dxaIndent, 360);
  EXPECT_EQ(list.rglvl[0]->grpprlChpx->grpprl.at(0).OpCode, 0x0835);
  ASSERT_EQ(p.doc.mListFormatOverrideTable->overrides.size(), 1u);
  const auto& lfo = *p.doc.mListFormatOverrideTable->overrides[0];
  ASSERT_EQ(lfo.rgLfoLvl.size(), 1u);
  EXPECT_TRUE(lfo.rgLfoLvl[0]->fStartAt);
  ASSERT_NE(lfo.rgLfoLvl[0]->lvl, nullptr);
  EXPECT_EQ(lfo.rgLfoLvl[0]->lvl->xst, u"(%2)");
  EXPECT_EQ(lfo.rgLfoLvl[0]->lvl->nfc, 4);
  // An invalid level (an nfc of 8) ends the table; the list stays, its slot
  // empty.
  DocBuilder bad = b;
  bad.tweak = [&](Bytes& w, Bytes& t) {
    const size_t lst = t.size();
    doc_testing::Append16(t, 1);
    Bytes lstf(28, 0);
    lstf[26] = 0x01;
    doc_testing::Append(t, lstf);
    doc_testing::Append(t, level(1, 8, u"x"));
    Put32(w, 154 + 8 * 73, static_cast<UInt32>(lst));
    Put32(w, 154 + 8 * 73 + 4, static_cast<UInt32>(t.size() - lst));
  };
  Parsed q(bad.Build());
  ASSERT_EQ(q.doc.mListTable->lists.size(), 1u);
  EXPECT_EQ(q.doc.mListTable->lists[0]->rglvl[0], nullptr);
  EXPECT_THROW(AutoNumberedListDataDescriptor(Bytes(51, 0)), b2x_exception);
  EXPECT_EQ(AutoNumberedListDataDescriptor(Bytes(52, 1)).fNumber1, true);
}

// An embedded font whose data does not decode keeps its entry, empty.
TEST(DocFileFormatTest, EmbeddedFontThatDoesNotDecodeStaysEmpty) {
  DocBuilder b;
  b.tweak = [](Bytes& w, Bytes& t) {
    const size_t at = t.size();
    for (UInt16 v : {0, 1, 0, 0, 0}) doc_testing::Append16(t, v);
    doc_testing::Append32(t, 100);  // font data in the WordDocument stream
    doc_testing::Append16(t, 0);
    doc_testing::Append16(t, 0x3);
    doc_testing::Append32(t, 0);
    Put32(w, 100, 40);  // an EOT size, then no valid header
    Put32(w, 154 + 8 * 61, static_cast<UInt32>(at));
    Put32(w, 154 + 8 * 61 + 4, static_cast<UInt32>(t.size() - at));
  };
  Parsed p(b.Build());
  ASSERT_NE(p.doc.mEmbeddedFonts, nullptr);
  ASSERT_EQ(p.doc.mEmbeddedFonts->fonts.size(), 1u);
  EXPECT_TRUE(p.doc.mEmbeddedFonts->fonts[0].fBold);
  EXPECT_TRUE(p.doc.mEmbeddedFonts->fonts[0].fItalic);
  EXPECT_TRUE(p.doc.mEmbeddedFonts->fonts[0].fontData.empty());
}

TEST(DocFileFormatTest, TableInfoReadsTheTableFlags) {
  ParagraphPropertyExceptions papx;
  papx.grpprl = PropertyExceptions({0x16, 0x24, 0x01, 0x17, 0x24, 0x01, 0x49, 0x66, 2, 0, 0, 0}, true, 0).grpprl;
  const TableInfo t(papx);
  EXPECT_TRUE(t.fInTable);
  EXPECT_TRUE(t.fTtp);
  EXPECT_EQ(t.iTap, 2);
  const TableInfo none{std::optional<ParagraphPropertyExceptions>()};
  EXPECT_FALSE(none.fInTable);
}

}  // namespace
}  // namespace kyv::b2xtranslator::DocFileFormat

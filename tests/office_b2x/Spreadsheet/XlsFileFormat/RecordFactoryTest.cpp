// The record layer: the factory's type table, the record classes of the
// sheet settings, formats, conditional formats and tables, and the record
// sequences, over hand-made record bytes.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecordSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FilterRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/RecordFactory.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"

namespace kyv::xls_testing {
namespace {

namespace X = b2xtranslator::Spreadsheet::XlsFileFormat;
namespace R = X::Records;

// The record that a stream of the given bytes starts with.
std::unique_ptr<X::BiffRecord> First(X::BiffStream& s) { return X::ReadNextRecordObject(s); }

// A copy of the record as its class (the record object itself is gone
// when the statement ends).
template <typename T>
T As(const std::unique_ptr<X::BiffRecord>& r) {
  const T* p = dynamic_cast<const T*>(r.get());
  if (!p) throw std::runtime_error("record of another class");
  return *p;
}

// Types the factory does not build: the header and footer pictures, and
// the formula, name, link, encryption and substream-header records the
// extractors read field by field themselves.
const std::set<std::string> kNotYetWired = {
    "Formula", "ExternSheet", "Lbl", "ExternName", "FilePass", "XCT", "CRN", "MsoDrawingSelection", "SupBook",
    "HLink", "XLXLSSTRING", "ARRAY", "ShrFmla", "BOF", "HFPicture", "XFExt"};

TEST(RecordFactoryTest, EveryTypeGivesItsClassOrIsListedAsNotYetWired) {
  const auto& types = R::FactoryTypes();
  EXPECT_EQ(types.size(), 308u);
  std::set<UInt16> seen;
  std::set<std::string> unwired;
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(seen.insert(t.type).second) << "twice: " << t.type;
    if (!t.wired) unwired.insert(t.name);
    // A zero body long enough for any class; the wrapper gets a record of
    // its own to wrap.
    Bytes body = t.type == 0x0851 ? Bytes{0x51, 0x08, 0, 0, 0x34, 0x10, 0, 0} : Zeros(600);
    if (X::IsFutureMarker(t.type)) continue;  // the walk never hands these out
    X::BiffStream s(Rec(t.type, body));
    const auto r = First(s);
    ASSERT_TRUE(r);
    const bool unknown = dynamic_cast<const X::UnknownBiffRecord*>(r.get()) != nullptr;
    EXPECT_EQ(unknown, !t.wired);
    if (unknown) {
      EXPECT_EQ(static_cast<const X::UnknownBiffRecord&>(*r).Data.size(), body.size());
    }
    // Whatever the class read, the next header is read after the body.
    EXPECT_EQ(s.Position(), static_cast<Int64>(body.size() + 4));
  }
  EXPECT_EQ(unwired, kNotYetWired);
}

TEST(RecordFactoryTest, FactoryEdges) {
  {
    // The SST is not the factory's: its bytes are kept.
    X::BiffStream s(Rec(0x00FC, Zeros(10)));
    EXPECT_EQ(As<X::UnknownBiffRecord>(First(s)).Data.size(), 10u);
  }
  {
    Bytes b = Rec(0x000C, {1, 0});
    Append(b, Rec(0x003C, Zeros(100)));
    Append(b, Rec(0x0022, {2, 0}));
    X::BiffStream s(b);
    EXPECT_EQ(First(s)->Id, 0x000C);
    EXPECT_EQ(First(s)->Id, 0x003C);
    // Only the value 1 means the 1904 date system.
    EXPECT_FALSE(As<R::Date1904>(First(s)).f1904DateSystem);
  }
  {
    X::BiffStream s(Rec(0x013D, {1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(As<R::RRTabId>(First(s)).sheetIds, (std::vector<UInt16>{1, 2, 3}));
    X::BiffStream odd(Rec(0x013D, {1, 0, 2, 0, 3}));
    try {
      First(odd);
      ADD_FAILURE() << "an odd body was read";
    } catch (const X::RecordParseException& e) {
      const Common::Exception& common = e;
      EXPECT_STREQ(common.GetMessage(), "Error parsing BIFF record with id 317 at stream offset 4");
    }
  }
  {
    // A wrapper gives the record it wraps and stands after its own body.
    Bytes b = Rec(0x0851, {0x51, 0x08, 0, 0, 0x34, 0x10, 0, 0});
    Append(b, Rec(0x0022, {1, 0}));
    X::BiffStream s(b);
    EXPECT_EQ(X::PeekRecordType(s), 0x1034);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(First(s)->Id, 0x1034);
    EXPECT_EQ(s.Position(), 12);
    EXPECT_TRUE(As<R::Date1904>(First(s)).f1904DateSystem);
  }
}

TEST(RecordFactoryTest, PeekAndReadPassFutureMarkers) {
  X::BiffStream empty(Bytes{});
  EXPECT_EQ(X::PeekRecordType(empty), 0);
  EXPECT_FALSE(X::ReadNextRecordObject(empty));

  Bytes b = Rec(0x0852, Zeros(12));
  Append(b, Rec(0x0031, Zeros(20)));
  X::BiffStream s(b);
  EXPECT_EQ(X::PeekRecordType(s), 0x0031);
  EXPECT_EQ(s.Position(), 16);  // the marker is gone for good
  EXPECT_EQ(First(s)->Id, 0x0031);

  // A forced type replaces the header's, unless a marker comes first.
  X::BiffStream forced(Rec(0x003C, {0, 0}));
  EXPECT_EQ(X::ReadNextRecordObject(forced, 0x0013)->Id, 0x0013);
  Bytes m = Rec(0x0850, Zeros(4));
  Append(m, Rec(0x003C, {0, 0}));
  X::BiffStream dropped(m);
  EXPECT_EQ(X::ReadNextRecordObject(dropped, 0x0013)->Id, 0x003C);
}

TEST(RecordFactoryTest, PageSetupRecords) {
  {
    X::BiffStream s(Rec(0x00A1, SetupBody(0x0A80)));
    const auto& setup = As<R::Setup>(First(s));
    EXPECT_TRUE(setup.fUsePage);
    EXPECT_TRUE(setup.fEndNotes);
    EXPECT_EQ(setup.iErrors, 2);
    X::BiffStream s2(Rec(0x00A1, SetupBody(0x0C44)));
    const auto& setup2 = As<R::Setup>(First(s2));
    EXPECT_TRUE(setup2.fNoPls);
    EXPECT_TRUE(setup2.fNoOrient);
    EXPECT_EQ(setup2.iErrors, 3);
  }
  for (const auto& [word, want] : std::vector<std::pair<UInt16, bool>>{{1, true}, {0, false}, {3, false}}) {
    Bytes b;
    Add16(b, word);
    X::BiffStream s(Rec(0x0083, b));
    EXPECT_EQ(As<R::HCenter>(First(s)).hcenter, want) << word;
  }
  {
    X::BiffStream s(Rec(0x0014, {}));
    EXPECT_EQ(As<R::Header>(First(s)).text, "");
  }
  {
    // Printer settings continued in a Pls and two Continue records.
    Bytes b = Rec(0x004D, {1, 2});
    Append(b, Rec(0x004D, {3}));
    Append(b, Rec(0x003C, {4, 5}));
    Append(b, Rec(0x003C, {6}));
    Append(b, Rec(0x0022, {1, 0}));
    X::BiffStream s(b);
    EXPECT_EQ(As<R::Pls>(First(s)).rgb, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(First(s)->Id, 0x0022);
  }
  {
    Bytes b = FrtHead(0x089C);
    Append(b, Zeros(16));
    Add16(b, 0x0001);
    Add16(b, 5);
    for (int i = 0; i < 3; ++i) Add16(b, 0);
    Append(b, XLString("&CEven"));
    Append(b, Zeros(3));  // trailing bytes: dropped
    X::BiffStream s(Rec(0x089C, b));
    const auto& hf = As<R::HeaderFooter>(First(s));
    EXPECT_TRUE(hf.fHFDiffOddEven);
    EXPECT_TRUE(hf.ForSheet());
    EXPECT_EQ(hf.strHeaderEven, "&CEven");
    EXPECT_EQ(hf.strFooterFirst, "");
    EXPECT_EQ(s.Position(), static_cast<Int64>(b.size() + 4));
  }
  {
    Bytes b;
    Add16(b, 9);
    Add16(b, 1);
    Add32(b, 1000);  // more than the body holds
    Append(b, {1, 2, 3});
    X::BiffStream s(Rec(0x00E9, b));
    EXPECT_EQ(As<R::BkHim>(First(s)).imageBlob, (Bytes{1, 2, 3}));
  }
}

TEST(RecordFactoryTest, WindowAndProtectionRecords) {
  {
    Bytes b;
    Add16(b, 0x06B6);
    Append(b, Zeros(8));
    X::BiffStream s(Rec(0x023E, b));
    const auto& w = As<R::Window2>(First(s));
    EXPECT_TRUE(w.fDspGridRt && w.fDspRwColRt && w.fDspZerosRt && w.fDefaultHdr && w.fDspGuts && w.fSelected &&
                w.fPaged);
    EXPECT_FALSE(w.fDspFmlaRt || w.fFrozenRt || w.fRightToLeft);
    EXPECT_EQ(w.rwTop, 0);
    EXPECT_EQ(s.Position(), 14);
  }
  {
    Bytes b;
    Add16(b, 0);
    Add16(b, 7);  // rwTop
    Add16(b, 3);  // colLeft
    Append(b, Zeros(12));
    X::BiffStream s(Rec(0x023E, b));
    const auto& w = As<R::Window2>(First(s));
    EXPECT_EQ(w.rwTop, 7);
    EXPECT_EQ(w.colLeft, 3);
  }
  {
    X::BiffStream s(Rec(0x001D, Zeros(9)));
    EXPECT_TRUE(As<R::Selection>(First(s)).rgref.empty());
    X::BiffStream scl(Rec(0x00A0, {0xFF, 0xFF, 1, 0}));
    EXPECT_EQ(As<R::Scl>(First(scl)).nscl, -1);
  }
  {
    Bytes b = FrtHead(0x0862);
    Add32(b, 40);
    Add32(b, 0x0A);
    X::BiffStream short20(Rec(0x0862, b));
    EXPECT_TRUE(As<R::SheetExt>(First(short20)).color.empty());
    Add32(b, 0x85);  // icvPlain12 5, fCondFmtCalc
    Append(b, Bytes(16, 7));
    X::BiffStream long40(Rec(0x0862, b));
    const auto& ext = As<R::SheetExt>(First(long40));
    EXPECT_EQ(ext.icvPlain12, 5);
    EXPECT_TRUE(ext.fCondFmtCalc);
    EXPECT_EQ(ext.color, Bytes(16, 7));
  }
  {
    X::BiffStream s(Rec(0x0063, {2, 0}));
    EXPECT_FALSE(As<R::ObjProtect>(First(s)).fLockObj);
    X::BiffStream p(Rec(0x0012, {2, 0}));
    EXPECT_EQ(As<R::Protect>(First(p)).fLock, 2);
  }
}

TEST(RecordFactoryTest, SequencesTakeFixedPlacesOnlyForTheirType) {
  {
    Bytes b = Rec(0x0014, {});
    Append(b, Rec(0x0015, {}));
    Append(b, Rec(0x0083, {0, 0}));
    Append(b, Rec(0x0084, {0, 0}));
    Bytes top;
    AddDouble(top, 1.5);
    Append(b, Rec(0x0028, top));
    Append(b, Rec(0x00A1, SetupBody(0)));
    X::BiffStream s(b);
    const X::PageSetupSequence seq(&s);
    EXPECT_TRUE(seq.Header && seq.Footer && seq.HCenter && seq.VCenter && seq.Setup);
    EXPECT_FALSE(seq.LeftMargin || seq.RightMargin || seq.BottomMargin || seq.Pls);
    ASSERT_TRUE(seq.TopMargin);
    EXPECT_EQ(seq.TopMargin->num, 1.5);
  }
  {
    // No Window2 first: its place stays empty and the record is the caller's.
    Bytes b = Rec(0x0022, {1, 0});
    Append(b, Rec(0x001D, Zeros(9)));
    X::BiffStream s(b);
    const X::WindowSequence seq(&s);
    EXPECT_FALSE(seq.Window2);
    EXPECT_TRUE(seq.Selections.empty());
    EXPECT_EQ(s.Position(), 0);
  }
  {
    X::BiffStream s(Rec(0x0013, {0x34, 0x12}));
    const X::ProtectionSequence seq(&s);
    EXPECT_FALSE(seq.Protect || seq.ScenarioProtect || seq.ObjProtect);
    ASSERT_TRUE(seq.Password);
    EXPECT_EQ(seq.Password->wPassword, 0x1234);
  }
  {
    Bytes b = Rec(0x01AA, Zeros(64));
    Append(b, Rec(0x00A1, SetupBody(0)));
    Append(b, Rec(0x01AB, {0, 0}));
    X::BiffStream s(b);
    const X::CustomViewSequence seq(&s);
    EXPECT_TRUE(seq.UserSViewBegin && seq.Setup && seq.UserSViewEnd);
    EXPECT_FALSE(seq.Header || seq.Footer || seq.Pls || seq.AutoFilter || !seq.Selections.empty());
    EXPECT_EQ(s.Position(), static_cast<Int64>(b.size()));
  }
  {
    Bytes b = Rec(0x009D, {2, 0});
    Append(b, Rec(0x087E, Zeros(20)));
    Append(b, Rec(0x087F, Zeros(14)));
    Append(b, Rec(0x087F, Zeros(14)));
    Append(b, Rec(0x009E, Zeros(24)));
    X::BiffStream s(b);
    const X::AutoFilterSequence seq(&s);
    ASSERT_TRUE(seq.AutoFilterInfo);
    ASSERT_EQ(seq.Groups.size(), 2u);
    EXPECT_TRUE(seq.Groups[0]->AutoFilter12);
    EXPECT_EQ(seq.Groups[0]->ContinueFrt12s.size(), 2u);
    EXPECT_TRUE(seq.Groups[1]->AutoFilter);
  }
}

Bytes XFPropColorBytes(UInt8 first, UInt8 icv, UInt32 rgba) {
  Bytes b = {first, icv, 0, 0};
  Add32(b, rgba);
  return b;
}

TEST(RecordFactoryTest, DifferentialFormatsAndThemes) {
  {
    Bytes b = FrtHead(0x088D);
    Add16(b, 0);
    Add16(b, 0);
    Add16(b, 3);
    Append(b, {0, 0, 5, 0, 1});  // pattern solid
    Append(b, {1, 0, 12, 0});
    Append(b, XFPropColorBytes(0x05, 0, 0xFF0000FF));  // RGB
    Append(b, {2, 0, 12, 0});
    Append(b, XFPropColorBytes(0x07, 4, 0));  // theme 4, valid
    X::BiffStream s(Rec(0x088D, b));
    const R::DXF record = As<R::DXF>(First(s));
    const auto& dxf = record.format;
    EXPECT_TRUE(dxf.hasFill);
    EXPECT_EQ(dxf.fls, 1);
    EXPECT_EQ(dxf.foreFull.type, 2);
    EXPECT_EQ(dxf.foreFull.value, 0xFF0000FFu);
    EXPECT_EQ(dxf.backFull.type, 3);
    EXPECT_EQ(dxf.backFull.value, 4u);
  }
  {
    // A DXFN12 without a format reads its count and two reserved bytes.
    Bytes b = Zeros(6);
    Append(b, {9, 9});
    X::BiffRecord body(b.data(), static_cast<UInt32>(b.size()), 0x087A, 0);
    bool present = true;
    R::ReadDXFN12(body, &present);
    EXPECT_FALSE(present);
    EXPECT_EQ(body.Position(), 6u);
  }
  {
    Bytes b = FrtHead(0x0896);
    Add32(b, 124226);
    Bytes s1 = Rec(0x0896, b);
    Append(s1, EOFRec());
    X::BiffStream s(s1);
    const auto& theme = As<R::Theme>(First(s));
    EXPECT_TRUE(theme.IsTheme());
    EXPECT_TRUE(theme.themePackage.empty());
    EXPECT_EQ(First(s)->Id, 0x000A);  // left for the extractor
  }
  {
    Bytes b = FrtHead(0x0896);
    Add32(b, 1);
    Append(b, Bytes(100, 1));
    Bytes stream = Rec(0x0896, b);
    for (int i = 0; i < 2; ++i) {
      Bytes more = FrtHead(0x087F);
      Append(more, Bytes(8212, 2));
      Append(stream, Rec(0x087F, more));
    }
    Append(stream, EOFRec());
    X::BiffStream s(stream);
    EXPECT_EQ(As<R::Theme>(First(s)).themePackage.size(), 100u + 2 * 8212u);
    EXPECT_EQ(First(s)->Id, 0x000A);
  }
}

// A PtgInt of the value: 3 bytes of formula.
Bytes PtgInt(UInt16 v) {
  Bytes b = {0x1E};
  Add16(b, v);
  return b;
}

TEST(RecordFactoryTest, ConditionalFormatRecords) {
  {
    Bytes b = {1, 5};
    Add16(b, 3);
    Add16(b, 0);
    Add32(b, 0);  // DXFN flags: no block
    Add16(b, 0);
    Append(b, PtgInt(10));
    X::BiffStream s(Rec(0x01B1, b));
    const auto& cf = As<R::CF>(First(s));
    EXPECT_EQ(cf.rgce1.size(), 1u);
    EXPECT_TRUE(cf.rgce2.empty());
  }
  {
    // A token the parser rejects: the rule stays, the second formula is
    // still read from its own place.
    Bytes b = {1, 1};
    Add16(b, 3);
    Add16(b, 3);
    Add32(b, 0);
    Add16(b, 0);
    Append(b, {0xFF, 0xFF, 0xFF});
    Append(b, PtgInt(30));
    X::BiffStream s(Rec(0x01B1, b));
    const auto& cf = As<R::CF>(First(s));
    EXPECT_FALSE(cf.parsed1);
    EXPECT_TRUE(cf.rgce1.empty());
    ASSERT_EQ(cf.rgce2.size(), 1u);
  }
  {
    Bytes b;
    Add16(b, 0x087B);
    Add16(b, 1);
    Append(b, Zeros(8));
    Add32(b, 1);  // fIsCF12
    Add16(b, 7);
    X::BiffStream s(Rec(0x087B, b));
    const auto& ex = As<R::CFEx>(First(s));
    EXPECT_TRUE(ex.fIsCF12);
    EXPECT_EQ(ex.nID, 7);
  }
  {
    Bytes b;
    Add16(b, 0x087B);
    Add16(b, 1);
    Append(b, Zeros(8));
    Add32(b, 0);
    Add16(b, 7);
    Add16(b, 1);  // icf
    Append(b, {0, 25});
    Add16(b, 4);           // priority
    Append(b, {0x02, 0});  // stop if true, no format
    b.push_back(16);
    Add16(b, 2);  // the averages parameter
    Append(b, Zeros(14));
    X::BiffStream s(Rec(0x087B, b));
    const auto& ex = As<R::CFEx>(First(s));
    EXPECT_EQ(ex.icf, 1);
    EXPECT_EQ(ex.ipriority, 4);
    EXPECT_TRUE(ex.fStopIfTrue);
    EXPECT_EQ(ex.rgbTemplateParms.iParam, 2);
    EXPECT_EQ(ex.rgbTemplateParms.ctp, 0);
    EXPECT_EQ(s.Position(), static_cast<Int64>(b.size() + 4));
  }
  EXPECT_STREQ(R::ThemeColorName(11), "Followed hyperlink");
  EXPECT_STREQ(R::ThemeColorName(12), "");
}

// A CF12 of the rule type with the given bytes after its template
// parameters.
Bytes CF12Body(UInt8 ct, const Bytes& rest) {
  Bytes b = FrtHead(0x087A);  // with an empty range
  b.push_back(ct);
  b.push_back(0);
  Add16(b, 0);
  Add16(b, 0);
  Add32(b, 0);  // no format
  Add16(b, 0);
  Add16(b, 0);  // active formula
  b.push_back(0);
  Add16(b, 3);  // priority
  Add16(b, ct == 5 ? 5 : 0);
  b.push_back(16);
  Append(b, Zeros(16));
  Append(b, rest);
  return b;
}

TEST(RecordFactoryTest, TopNAndIconSetRules) {
  {
    Bytes rest;
    Add16(rest, 4);
    rest.push_back(0);
    rest.push_back(0x02);  // bottom, percent
    Add16(rest, 15);
    X::BiffStream s(Rec(0x087A, CF12Body(5, rest)));
    const auto& cf = As<R::CF12>(First(s));
    EXPECT_FALSE(cf.fTop);
    EXPECT_TRUE(cf.fPercent);
    EXPECT_EQ(cf.iParam, 15);
    EXPECT_EQ(cf.ipriority, 3);
  }
  {
    Bytes rest = Zeros(3);
    Append(rest, {3, 5, 0x04});  // three states, set 5, reversed
    for (double v : {0.0, 33.0, 67.0}) {
      rest.push_back(4);  // percent
      Add16(rest, 0);
      AddDouble(rest, v);
      rest.push_back(v == 33.0 ? 0 : 1);
      Append(rest, Zeros(4));
    }
    Append(rest, Zeros(5));  // whatever follows: skipped to the body's end
    const Bytes body = CF12Body(6, rest);
    X::BiffStream s(Rec(0x087A, body));
    const auto& cf = As<R::CF12>(First(s));
    EXPECT_EQ(cf.iIconSet, 5);
    EXPECT_TRUE(cf.fReverse);
    ASSERT_EQ(cf.cfvos.size(), 3u);
    EXPECT_EQ(cf.cfvos[2].value, 67.0);
    EXPECT_EQ(cf.fEqual, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(s.Position(), static_cast<Int64>(body.size() + 4));
  }
}

Bytes AutoFilterBody(UInt8 sign) {
  Bytes b;
  Add16(b, 1);
  Add16(b, 0);
  Append(b, {6, sign, 0, 0, 0, 0, 3, 0, 0, 0});  // a string of 3 characters
  Append(b, Zeros(10));
  b.push_back(0);
  Append(b, {'a', 'b', 'c'});
  return b;
}

TEST(RecordFactoryTest, FilterAndTableRecords) {
  {
    const Bytes body = AutoFilterBody(2);
    EXPECT_EQ(body.size(), 28u);
    X::BiffStream s(Rec(0x009E, body));
    const auto& f = As<R::AutoFilter>(First(s));
    EXPECT_TRUE(f.hasStr1);
    EXPECT_FALSE(f.hasStr2);
    EXPECT_EQ(f.str1, "abc");
    X::BiffStream bad(Rec(0x009E, AutoFilterBody(7)));
    try {
      First(bad);
      ADD_FAILURE() << "a comparison outside the list was read";
    } catch (const b2x_exception& e) {
      const Common::Exception& common = e;
      EXPECT_STREQ(common.GetMessage(), "No such value for comparison operation!");
    }
  }
  {
    Bytes b = FrtHead(0x0877);
    Add16(b, 2);
    Add32(b, 7);
    Append(b, Zeros(12));
    X::BiffStream s(Rec(0x0877, b));
    EXPECT_EQ(As<R::List12>(First(s)).lsd, 2);
    EXPECT_EQ(s.Position(), 34);
  }
  {
    // The table area runs to the body's end when its size is 0.
    const Bytes area = TableArea(0, {Column(1, "Name"), Column(2, "Value")}, 2);
    X::BiffStream s(Rec(0x0872, Feature11Body(area, false)));
    const auto& f = As<R::Feature11>(First(s));
    ASSERT_EQ(f.refs2.size(), 1u);
    EXPECT_EQ(f.rgbFeat.rgbName, "Table1");
    ASSERT_EQ(f.rgbFeat.fieldData.size(), 2u);
    EXPECT_EQ(f.rgbFeat.fieldData[1].strFieldName, "Value");
    EXPECT_FALSE(f.rgbFeat.columnsCut);
  }
  {
    X::BiffStream s(Rec(0x0872, Feature11Body(TableArea(1, {}, 0), true)));
    const auto& f = As<R::Feature11>(First(s));
    EXPECT_EQ(f.rgbFeat.lt, 1u);
    EXPECT_TRUE(f.rgbFeat.fieldData.empty());
  }
  {
    // A column that ends the reading: one whole column, one with its
    // identifiers only.
    const Bytes area = TableArea(0, {Column(1, "Name"), Column(2, "", 3), Column(3, "Never")}, 3);
    X::BiffStream s(Rec(0x0872, Feature11Body(area, true)));
    const auto& f = As<R::Feature11>(First(s));
    ASSERT_EQ(f.rgbFeat.fieldData.size(), 2u);
    EXPECT_FALSE(f.rgbFeat.fieldData[1].readable);
    EXPECT_TRUE(f.rgbFeat.columnsCut);
  }
}

}  // namespace
}  // namespace kyv::xls_testing

// Visual objects: identifiers and their text form, linking and unlinking,
// colours, the graphics-state stack, groups and path queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtable.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class PageTest : public XqdTest {
protected:
  void Open(const std::string& content) {
    path = WriteTemp("xqd_tree.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                                              Stream(content),
                                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::vector<XQVisual*> All() {
    std::vector<XQVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) out.push_back(v);
    return out;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

// ---- Identifiers ----

TEST_F(XqdTest, OidStringsUseBase62) {
  char buffer[16];
  XQVisual v{};
  v.type = XQ_VIS_PATH;
  v.oid = 1;
  EXPECT_STREQ(xqVisOIDString(buffer, nullptr, &v), "A-B");
  v.oid = 0;
  EXPECT_STREQ(xqVisOIDString(buffer, nullptr, &v), "|");
  EXPECT_STREQ(xqVisOIDString(buffer, nullptr, nullptr), "");
  v.oid = 0xFFFFFFFFu;
  xqVisOIDString(buffer, nullptr, &v);
  int page = -1;
  uint32_t oid = 0;
  ASSERT_EQ(xqVisParseOIDString(buffer, &page, &oid), 0);
  EXPECT_EQ(oid, 0xFFFFFFFFu);
}

TEST_F(PageTest, OidStringOfAPageIndex) {
  Open("0 0 m 10 10 l S\n");
  XQVisual* path_v = xqPageFirstVisual(page);
  ASSERT_NE(path_v, nullptr);
  path_v->oid = 62;
  char buffer[16];
  EXPECT_STREQ(xqVisOIDString(buffer, page, path_v), "A-BA");
}

TEST_F(XqdTest, OidParsing) {
  struct Case {
    const char* text;
    int status;
    int page;
    uint32_t oid;
  };
  const Case cases[] = {
      {"A-B", 0, 0, 1},
      {"9-BA", 0, 61, 62},
      {"AB", 36, -1, 0},         // no dash
      {"A-?", 36, -1, 0},        // outside the alphabet: no longer read as 0
      {"A-BAAAAAA", 36, -1, 0},  // seven digits
      {"A-999999", 36, -1, 0},   // six digits past 32 bits
      {"BAAAAA-B", 0, 916132832, 1},
      {"", 36, -1, 0},
  };
  for (const Case& c : cases) {
    int page = -1;
    uint32_t oid = 0;
    yzvErrorClear();
    EXPECT_EQ(xqVisParseOIDString(c.text, &page, &oid), c.status) << c.text;
    EXPECT_EQ(page, c.page) << c.text;
    EXPECT_EQ(oid, c.oid) << c.text;
    if (c.status) {
      EXPECT_EQ(yzvErrorGet(), 36) << c.text;
    }
  }
  // A long text is cut at 99 characters, not read into a wrapped number.
  const std::string long_text = "A-" + std::string(120, 'B');
  EXPECT_EQ(xqVisParseOIDString(long_text.c_str(), nullptr, nullptr), 36);
}

TEST_F(PageTest, TextIsNumberedWithThePageAndPathsKeepTheirOid) {
  Open("BT /F1 12 Tf 10 10 Td (Hi) Tj ET\n0 0 m 10 10 l S\n");
  std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 2u);
  XQVisual* text = all[0];
  XQVisual* path_v = all[1];
  EXPECT_EQ(text->oid, 0u);
  const uint32_t text_oid = xqVisGetOID(page, text);
  EXPECT_NE(text_oid, 0u);
  EXPECT_EQ(xqVisGetOID(page, text), text_oid);
  const uint32_t path_oid = xqVisGetOID(page, path_v);
  xqPageNumberVisuals(page);
  EXPECT_NE(text->oid, text_oid);
  EXPECT_EQ(path_v->oid, path_oid);
  EXPECT_EQ(xqPageFindVisualByOID(page, path_oid), path_v);
  EXPECT_EQ(xqPageFindVisualByOID(page, text->oid), text);
  EXPECT_EQ(xqPageFindVisualByOID(page, 999999), nullptr);
}

// Marks on many visuals, taken off and put on again in a scrambled order,
// leave the modified list as the marking made it: each visual once, in the
// order it was last marked since its mark was taken off, and none that was
// taken off. (Hundreds of marks grow the page's table of them and make
// its entries run into each other.)
TEST_F(PageTest, ModifiedMarksTakenOffAndPutBackKeepTheirOrder) {
  std::string content;
  for (int i = 0; i < 900; ++i) {
    content += std::to_string(i % 30 * 6) + " " + std::to_string(i / 30 * 6) + " 4 4 re f\n";
  }
  Open(content);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQVisual*> all = All();
  ASSERT_EQ(all.size(), 900u);
  std::vector<XQVisual*> expected;
  for (XQVisual* v : all) {
    ASSERT_EQ(xqPageMarkModified(page, v), 0);
    ASSERT_EQ(xqPageMarkModified(page, v), 0);  // marked once only
    expected.push_back(v);
  }
  // Taken off in a stride that wraps round the list, then a few put back.
  std::vector<XQVisual*> off;
  for (size_t k = 0, at = 7; k < 500; ++k, at = (at + 389) % all.size()) off.push_back(all[at]);
  for (XQVisual* v : off) xqPageUnmarkModified(page, v);
  for (XQVisual* v : off) xqPageUnmarkModified(page, v);  // not marked: nothing happens
  std::erase_if(expected, [&](XQVisual* v) { return std::find(off.begin(), off.end(), v) != off.end(); });
  for (size_t k = 0; k < off.size(); k += 3) {
    ASSERT_EQ(xqPageMarkModified(page, off[k]), 0);
    expected.push_back(off[k]);
  }
  EXPECT_EQ(xqPageModified(page), expected);
  // Once read, the list stays as it is for more marks and takings off.
  xqPageUnmarkModified(page, expected.front());
  expected.erase(expected.begin());
  EXPECT_EQ(xqPageModified(page), expected);
}

// The flat table of visuals against a plain set, through insertions,
// takings out in a scrambled order (runs that wrap round the table's end
// close up over their holes) and a clearing, on addresses that share their
// low bits as allocations do.
TEST_F(XqdTest, AVisualTableAnswersAsASetThroughTakingsOutAndAClearing) {
  XQVisualTable<size_t> table;
  std::set<const XQVisual*> want;
  const auto at = [](size_t k) { return reinterpret_cast<const XQVisual*>(uintptr_t(0x10000) + k * 64); };
  const auto agrees = [&](size_t upto) {
    for (size_t k = 0; k < upto; ++k) {
      const size_t* slot = table.Lookup(at(k));
      if ((slot != nullptr) != (want.count(at(k)) != 0)) return false;
      if (slot && *slot != k) return false;
    }
    return table.empty() == want.empty();
  };
  constexpr size_t kMany = 3000;
  for (size_t k = 0; k < kMany; ++k) {
    ASSERT_TRUE(table.Insert(at(k), k));
    ASSERT_FALSE(table.Insert(at(k), k + 1));  // there already: left as it was
    want.insert(at(k));
  }
  ASSERT_TRUE(agrees(kMany + 100));
  for (size_t n = 0, k = 11; n < 2000; ++n, k = (k + 1777) % kMany) {
    table.Erase(at(k));
    table.Erase(at(k));  // not there: nothing happens
    want.erase(at(k));
    if (n % 97 == 0) {
      ASSERT_TRUE(agrees(kMany)) << n;
    }
  }
  ASSERT_TRUE(agrees(kMany + 100));
  for (size_t k = 0; k < kMany; k += 5) {
    if (table.Insert(at(k), k)) want.insert(at(k));
  }
  ASSERT_TRUE(agrees(kMany + 100));
  table.Clear();
  want.clear();
  ASSERT_TRUE(agrees(kMany + 100));
  ASSERT_TRUE(table.Insert(at(7), 7));
  want.insert(at(7));
  EXPECT_TRUE(agrees(kMany));
}

// The place last told for each entry, by a table that tells them.
std::map<const XQVisual*, size_t>& ToldPlaces() {
  static std::map<const XQVisual*, size_t> told;
  return told;
}
struct TellPlace {
  void operator()(const XQVisual* v, size_t at) const { ToldPlaces()[v] = at; }
};

// Each entry stands where it was last told it stands, through the growths
// from the first slots to thousands and the entries moved back over holes.
TEST_F(XqdTest, AVisualTableTellsEachEntryWhereItStandsThroughGrowths) {
  ToldPlaces().clear();
  XQVisualTable<size_t, TellPlace> table;
  const auto at = [](size_t k) { return reinterpret_cast<const XQVisual*>(uintptr_t(0x20000) + k * 48); };
  const auto held = [&](size_t upto, size_t gone_step) {
    for (size_t k = 0; k < upto; ++k) {
      if (gone_step && k % gone_step == 0) continue;
      auto told = ToldPlaces().find(at(k));
      if (told == ToldPlaces().end() || !table.HeldAt(told->second, at(k))) return false;
      if (const size_t* value = table.Lookup(at(k)); !value || *value != k) return false;
    }
    return true;
  };
  constexpr size_t kMany = 5000;
  for (size_t k = 0; k < kMany; ++k) {
    ASSERT_TRUE(table.Insert(at(k), k));
    if ((k & (k + 1)) == 0) {
      ASSERT_TRUE(held(k + 1, 0)) << k;  // just past each growth
    }
  }
  for (size_t k = 0; k < kMany; k += 3) table.Erase(at(k));
  EXPECT_TRUE(held(kMany, 3));
}

// Places told by a table, counted: one a new entry, more once it grows.
size_t& PlacesTold() {
  static size_t told = 0;
  return told;
}
struct CountPlace {
  void operator()(const XQVisual*, size_t) const { ++PlacesTold(); }
};

// Told how many entries to expect, a table takes them with no growth (each
// entry placed once), grows past them as any table does, and a table in use
// keeps its room whatever it is told.
TEST_F(XqdTest, AVisualTableToldWhatToExpectTakesItWithoutGrowing) {
  const auto at = [](size_t k) { return reinterpret_cast<const XQVisual*>(uintptr_t(0x40000) + k * 48); };
  struct Case {
    size_t expected, inserted;
    bool grows;
  };
  for (const Case& c : {Case{3000, 3000, false}, Case{3000, 2000, false}, Case{10, 31, false}, Case{0, 31, false},
                        Case{3000, 4200, true}, Case{size_t(1) << 30, 200, false}, Case{0, 40, true}}) {
    PlacesTold() = 0;
    XQVisualTable<size_t, CountPlace> table;
    table.Expect(c.expected);
    for (size_t k = 0; k < c.inserted; ++k) ASSERT_TRUE(table.Insert(at(k), k));
    EXPECT_EQ(PlacesTold() > c.inserted, c.grows) << c.expected << " " << c.inserted;
    EXPECT_EQ(table.size(), c.inserted);
    for (size_t k = 0; k < c.inserted; ++k) {
      const size_t* value = table.Lookup(at(k));
      ASSERT_TRUE(value && *value == k) << k;
    }
    EXPECT_FALSE(table.Has(at(c.inserted)));
    // In use, told to expect far more, it grows when its own room ends.
    const size_t before = PlacesTold();
    table.Expect(c.inserted * 8);
    if (!c.grows && c.inserted < c.expected) {
      ASSERT_TRUE(table.Insert(at(c.inserted), c.inserted));
      EXPECT_EQ(PlacesTold(), before + 1) << c.expected;
    }
  }
}

// ---- Linking ----

TEST_F(PageTest, InsertionAndUnlinkingAtTheTailAndInGroups) {
  Open("0 0 m 10 10 l S\n");
  yzvChain* pool = xqPageGetObjectChain(page);
  XQVisual* first = xqPageFirstVisual(page);
  ASSERT_EQ(xqPageGetTail(page), first);
  XQVisual* a = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqVisInsertAfter(page, first, a);
  EXPECT_EQ(xqPageGetTail(page), a);
  XQVisual* b = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqVisInsertAfter(page, first, b);  // not after the tail: the tail stays
  EXPECT_EQ(xqPageGetTail(page), a);
  EXPECT_EQ(first->next, b);
  EXPECT_EQ(b->next, a);

  // A group with two children: unlinking its first child hands the group
  // the next child's indices; unlinking the only child empties it.
  XQGroupVisual* g = xqGroupCreate(pool, kXQGroupClip, nullptr, nullptr);
  xqVisInsertAfter(page, a, &g->header);
  XQVisual* c1 = xqVisCreate(pool, XQ_VIS_PATH, 0);
  XQVisual* c2 = xqVisCreate(pool, XQ_VIS_PATH, 0);
  c2->contentIndex = c2->orderIndex = 7;
  xqVisAppendChild(g, c1);
  xqVisAppendChild(g, c2);
  xqVisUnlink(page, c1);
  EXPECT_EQ(g->firstChild, c2);
  EXPECT_EQ(g->header.contentIndex, 7);
  EXPECT_EQ(c1->next, nullptr);
  EXPECT_EQ(c1->prev, nullptr);
  EXPECT_EQ(c1->group, nullptr);  // no stale link to its group
  xqVisUnlink(page, c2);
  EXPECT_EQ(g->firstChild, nullptr);
  EXPECT_EQ(c2->group, nullptr);

  // Unlinking the tail makes its predecessor the tail.
  xqVisUnlink(page, &g->header);
  EXPECT_EQ(xqPageGetTail(page), a);
  xqVisUnlink(page, a);
  EXPECT_EQ(xqPageGetTail(page), b);
  // Inserting nothing cuts the chain.
  xqVisInsertAfter(page, first, nullptr);
  EXPECT_EQ(first->next, nullptr);
}

TEST_F(PageTest, PreviousSiblingsSequenceNumbersAndEnclosingGroups) {
  Open("0 0 m 10 10 l S\n");
  yzvChain* pool = xqPageGetObjectChain(page);
  XQVisual* first = xqPageFirstVisual(page);
  // first, select group [c1, clip group [d]], e
  XQGroupVisual* g = xqGroupCreate(pool, kXQGroupSelect, nullptr, nullptr);
  xqVisInsertAfter(page, first, &g->header);
  XQVisual* c1 = xqVisCreate(pool, XQ_VIS_PATH, 0);
  XQGroupVisual* clip = xqGroupCreate(pool, kXQGroupClip, nullptr, nullptr);
  XQVisual* d = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqVisAppendChild(g, c1);
  xqVisAppendChild(g, &clip->header);
  xqVisAppendChild(clip, d);
  XQVisual* e = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqVisInsertAfter(page, &g->header, e);

  // Drawn just before e is the last leaf of the group before it; before the
  // first child is the group that holds it.
  EXPECT_EQ(xqVisPrevSibling(e), d);
  EXPECT_EQ(xqVisPrevSibling(c1), &g->header);
  EXPECT_EQ(xqVisPrevSibling(&clip->header), c1);
  EXPECT_EQ(xqVisPrevSibling(&g->header), first);
  EXPECT_EQ(xqVisPrevSibling(nullptr), nullptr);

  // Head 1, first 2, group 3, c1 4, clip 5, d 6, e 7.
  EXPECT_EQ(xqPageNumberSeq(page), 8);
  EXPECT_EQ(xqVisGetSeq(xqPageHead(page)), 1);
  EXPECT_EQ(xqVisGetSeq(d), 6);
  EXPECT_EQ(xqVisGetSeq(e), 7);
  xqPageClearSeq(page);
  EXPECT_EQ(xqVisGetSeq(d), -1);
  xqVisSetSeq(d, 3);
  EXPECT_EQ(xqVisGetSeq(d), 3);

  // The clip group is open, the select group closed.
  EXPECT_EQ(xqGroupEnclosing(d), &clip->header);
  EXPECT_EQ(xqGroupEnclosingClosed(d), &g->header);
  EXPECT_EQ(xqGroupOutermostClosed(d), &g->header);
  EXPECT_EQ(xqGroupEnclosingClosed(e), nullptr);
  EXPECT_TRUE(xqGroupIsClosedKind(&g->header));
  EXPECT_FALSE(xqGroupIsClosedKind(&clip->header));
  EXPECT_FALSE(xqGroupIsClosedKind(d));
  EXPECT_FALSE(xqGroupIsForm(&g->header));
  EXPECT_FALSE(xqGroupIsShade(nullptr));

  XQPoint quad[4];
  xqVisGetQuad(nullptr, quad);
  EXPECT_EQ(quad[2].x, 1);
  EXPECT_EQ(quad[2].y, 1);
  EXPECT_EQ(xqVisGetDict(nullptr), nullptr);
}

// ---- Colours ----

TEST_F(XqdTest, Rgb24PacksAndUnpacks) {
  XQColour c{};
  xqColourSetRGB24(&c, 16744448);
  EXPECT_EQ(c.type, kXQColourRGB);
  EXPECT_NEAR(c.c[1], 0.50196f, 1e-4);
  uint32_t packed = 0;
  xqColourToRGB24(nullptr, &packed, &c);
  EXPECT_EQ(packed, 16744448u);
  xqColourSetRGB24(nullptr, 1);  // ignored
}

TEST_F(XqdTest, IndexedColoursStayInsideTheirTable) {
  const uint8_t table[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  XQColour base{};
  base.type = kXQColourRGB;
  base.count = 3;
  base.table = table;
  base.tableSize = sizeof(table);
  base.entries = 4;
  XQColour indexed{};
  indexed.type = kXQColourIndexed;
  indexed.count = 1;
  indexed.alternate = &base;
  struct Case {
    float index;
    float r, g, b;
  };
  const Case cases[] = {{7.9f, 0, 0, 1}, {-3, 0, 0, 0}, {1.5f, 1, 0, 0}, {NAN, 0, 0, 0}};
  for (const Case& k : cases) {
    indexed.c[0] = k.index;
    XQColour out{};
    ASSERT_EQ(xqColourResolve(nullptr, &out, &indexed, nullptr), 0);
    EXPECT_EQ(out.type, kXQColourRGB) << k.index;
    EXPECT_FLOAT_EQ(out.c[0], k.r) << k.index;
    EXPECT_FLOAT_EQ(out.c[1], k.g) << k.index;
    EXPECT_FLOAT_EQ(out.c[2], k.b) << k.index;
  }
  // A table shorter than its entries say, a table that is its own base,
  // and no table at all give black.
  XQColour out{};
  base.tableSize = 6;
  indexed.c[0] = 3;
  xqColourResolve(nullptr, &out, &indexed, nullptr);
  EXPECT_EQ(out.type, kXQColourGray);
  EXPECT_EQ(out.c[0], 0);
  base.tableSize = sizeof(table);
  XQColour loop{};
  loop.type = kXQColourIndexed;
  loop.count = 1;
  loop.alternate = &loop;
  loop.table = table;
  loop.tableSize = sizeof(table);
  loop.entries = 4;
  xqColourResolve(nullptr, &out, &loop, nullptr);
  EXPECT_EQ(out.type, kXQColourGray);
  XQColour bare{};
  bare.type = kXQColourIndexed;
  bare.count = 1;
  xqColourResolve(nullptr, &out, &bare, nullptr);
  EXPECT_EQ(out.type, kXQColourGray);
}

TEST_F(XqdTest, ColourKindsResolveToDeviceColours) {
  XQColour out{};
  XQColour icc{};
  icc.type = kXQColourICC;
  icc.count = 3;
  icc.c[0] = 0.2f;
  icc.c[1] = 0.4f;
  icc.c[2] = 0.6f;
  xqColourResolve(nullptr, &out, &icc, nullptr);
  EXPECT_EQ(out.type, kXQColourRGB);
  EXPECT_FLOAT_EQ(out.c[2], 0.6f);
  XQColour sep{};
  sep.type = kXQColourSeparation;
  sep.count = 1;
  std::strcpy(sep.colorant, "None");
  int visible = 1;
  XQColour untouched{};
  untouched.type = 9;
  xqColourResolve(nullptr, &untouched, &sep, &visible);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(untouched.type, 9);
  xqColourResolve(nullptr, &out, &sep, nullptr);
  EXPECT_EQ(out.type, kXQColourGray);  // no base: black
  XQColour pattern{};
  pattern.type = kXQColourPattern;
  xqColourResolve(nullptr, &out, &pattern, nullptr);
  EXPECT_EQ(out.type, kXQColourGray);
  XQColour gray{};
  gray.type = kXQColourGray;
  gray.count = 1;
  gray.c[0] = 0.25f;
  xqColourToCMYK(&out, &gray);
  EXPECT_FLOAT_EQ(out.c[3], 0.75f);
  xqColourToRGB(&out, &gray);
  EXPECT_FLOAT_EQ(out.c[1], 0.25f);
}

TEST_F(XqdTest, NearBlackCmykAndTheDefaultColour) {
  struct Case {
    float c, m, y, k;
    bool black;
  };
  const Case cases[] = {{0, 0, 0, 0, false}, {0, 0, 0, 1, true},       {1, 1, 1, 0, true},
                        {0, 0, 0, 0.99f, true}, {0.5f, 0, 0, 0.5f, false}, {0.99f, 0.99f, 0.99f, 0, true}};
  for (const Case& k : cases) {
    XQColour c{};
    c.type = kXQColourCMYK;
    c.count = 4;
    c.c[0] = k.c;
    c.c[1] = k.m;
    c.c[2] = k.y;
    c.c[3] = k.k;
    EXPECT_EQ(xqColourIsNearBlack(&c), k.black) << k.c << " " << k.m << " " << k.y << " " << k.k;
  }
  XQColour rgb{};
  rgb.type = kXQColourRGB;
  rgb.count = 3;
  rgb.c[0] = rgb.c[1] = 1;
  rgb.c[2] = 0.999f;
  EXPECT_TRUE(xqColourIsDefault(nullptr, &rgb));
  rgb.c[2] = 0.998f;
  EXPECT_FALSE(xqColourIsDefault(nullptr, &rgb));
  XQColour cmyk{};
  cmyk.type = kXQColourCMYK;
  cmyk.count = 4;
  cmyk.c[3] = 0.001f;
  EXPECT_FALSE(xqColourIsDefault(nullptr, &cmyk));
}

TEST_F(PageTest, FillAndStrokeEditsChangeThePaintingCode) {
  Open("0 0 m 10 10 l S\n");
  XQVisual* v = xqPageFirstVisual(page);
  auto* path_v = reinterpret_cast<XQPathVisual*>(v);
  ASSERT_EQ(path_v->paintOp, 15);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqVisSetFillColour(page, v, &red, 2, 0), 0);
  EXPECT_EQ(path_v->paintOp, 3);
  EXPECT_FLOAT_EQ(path_v->fillColour.c[0], 1);
  xqVisRemoveStroke(v);
  EXPECT_EQ(path_v->paintOp, 6);
  xqVisRemoveFill(v);
  EXPECT_EQ(path_v->paintOp, 10);
  ASSERT_EQ(xqVisSetStrokeColour(page, v, &red, 0), 0);
  EXPECT_EQ(path_v->paintOp, 15);
  // keepFamily converts into the path's own family.
  path_v->fillColour = XQColour{};
  path_v->fillColour.type = kXQColourCMYK;
  path_v->fillColour.count = 4;
  ASSERT_EQ(xqVisSetFillColour(page, v, &red, 0, 1), 0);
  EXPECT_EQ(path_v->fillColour.type, kXQColourCMYK);
  EXPECT_FALSE(xqVisHasDefaultColours(page, v));
}

// A text's clip (render modes 4 to 7) bounds what is drawn after it: the
// fill and stroke edits change its painting and keep the clip.
TEST_F(PageTest, TextColourEditsChangeThePaintingAndKeepTheClip) {
  Open("BT /F1 12 Tf 10 10 Td (Hi) Tj ET\n");
  XQVisual* v = xqPageFirstVisual(page);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->type, XQ_VIS_TEXT);
  auto* t = reinterpret_cast<XQTextVisual*>(v);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  enum Edit { kFill, kFillKept, kStroke, kNoFill, kNoStroke };
  struct Case {
    int from;
    Edit edit;
    int to;
  };
  const Case cases[] = {
      // A fill set as the user sets it paints the fill (the invisible
      // text too); with the painting kept, only stroke-only text gains it.
      {3, kFill, 0}, {1, kFill, 2}, {7, kFill, 4}, {5, kFill, 6}, {4, kFill, 4},
      {3, kFillKept, 3}, {7, kFillKept, 7}, {1, kFillKept, 2}, {5, kFillKept, 5},
      {0, kStroke, 2}, {3, kStroke, 1}, {4, kStroke, 6}, {7, kStroke, 5},
      {0, kNoFill, 3}, {2, kNoFill, 1}, {4, kNoFill, 7}, {6, kNoFill, 5},
      {1, kNoStroke, 0}, {6, kNoStroke, 4}, {5, kNoStroke, 4}, {3, kNoStroke, 3}, {7, kNoStroke, 7},
  };
  for (const Case& k : cases) {
    t->render = uint8_t((t->render & ~7) | k.from);
    switch (k.edit) {
      case kFill: ASSERT_EQ(xqVisSetFillColour(page, v, &red, 2, 0), 0); break;
      case kFillKept: ASSERT_EQ(xqVisSetFillColour(page, v, &red, 0, 0), 0); break;
      case kStroke: ASSERT_EQ(xqVisSetStrokeColour(page, v, &red, 0), 0); break;
      case kNoFill: xqVisRemoveFill(v); break;
      case kNoStroke: xqVisRemoveStroke(v); break;
    }
    EXPECT_EQ(t->render & 7, k.to) << "mode " << k.from << " edit " << int(k.edit);
  }
}

// ---- Graphics state ----

TEST_F(XqdTest, TheGraphicsStateStackHolds256Saves) {
  auto stack = std::make_unique<XQGStateStack>();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(xqGStateSave(stack.get()), 0) << i;
  EXPECT_EQ(xqGStateSave(stack.get()), 20);
  EXPECT_EQ(yzvErrorGet(), 20);
  EXPECT_EQ(stack->depth, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(xqGStateRestore(stack.get()), 0);
  EXPECT_EQ(xqGStateRestore(stack.get()), 20);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(xqGStatePushExtGState(stack.get(), nullptr), 0);
  EXPECT_EQ(xqGStatePushExtGState(stack.get(), nullptr), 19);
}

TEST_F(XqdTest, BlendModeNames) {
  EXPECT_EQ(xqBlendModeFromName("ColorBurn"), 1);
  EXPECT_EQ(xqBlendModeFromName("Difference"), 0);
  EXPECT_EQ(xqBlendModeFromName("Luminosity"), 14);
  XQVisual v{};
  v.type = XQ_VIS_PATH;
  v.opacitySet = 1;
  v.opacity = 0.25f;
  EXPECT_FLOAT_EQ(xqVisComputeOpacity(&v), 0.25f);
}

// ---- Groups ----

TEST_F(PageTest, ClipGroupsCloseAtTheirRestore) {
  Open("q 0 0 100 100 re W n 10 10 m 20 20 l S Q 30 30 m 40 40 l S\n");
  XQVisual* first = xqPageFirstVisual(page);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(xqGroupIsClip(first));
  XQVisual* clip = xqGroupFirstChild(first);
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(xqPathIsClip(clip));
  ASSERT_NE(clip->next, nullptr);
  EXPECT_EQ(clip->next->type, XQ_VIS_PATH);
  ASSERT_NE(first->next, nullptr);  // the stroke after Q is outside
  EXPECT_EQ(first->next->type, XQ_VIS_PATH);
  EXPECT_EQ(first->next->group, nullptr);
}

TEST_F(PageTest, UngroupPutsTheChildrenInTheGroupsPlace) {
  // Outer clip group holding a path and an inner clip group of two paths,
  // then a path outside both.
  Open("q 0 0 100 100 re W n 1 1 m 2 2 l S q 0 0 50 50 re W n 3 3 m 4 4 l S Q 5 5 m 6 6 l S Q "
       "7 7 m 8 8 l S\n");
  XQVisual* outer = xqPageFirstVisual(page);
  ASSERT_TRUE(xqGroupIsClip(outer));
  XQVisual* outside = outer->next;
  ASSERT_NE(outside, nullptr);
  std::vector<XQVisual*> children;
  for (XQVisual* c = xqGroupFirstChild(outer); c; c = c->next) children.push_back(c);
  XQVisual* inner = nullptr;
  for (XQVisual* c : children) {
    if (xqGroupIsClip(c)) inner = c;
  }
  ASSERT_NE(inner, nullptr);
  std::vector<XQVisual*> innerKids;
  for (XQVisual* c = xqGroupFirstChild(inner); c; c = c->next) innerKids.push_back(c);
  ASSERT_EQ(innerKids.size(), 2u);
  XQVisual* innerNext = inner->next;

  // The inner group, in the middle of its chain, opens into the outer one.
  const uint32_t serial = xqStructureSerial();
  EXPECT_EQ(xqGroupUngroup(page, reinterpret_cast<XQGroupVisual*>(inner)), innerNext);
  EXPECT_NE(xqStructureSerial(), serial);
  EXPECT_EQ(inner->prev, nullptr);
  EXPECT_EQ(inner->next, nullptr);
  EXPECT_EQ(inner->group, nullptr);
  EXPECT_EQ(xqGroupFirstChild(inner), nullptr);
  std::vector<XQVisual*> expected;
  for (XQVisual* c : children) {
    if (c == inner) {
      expected.insert(expected.end(), innerKids.begin(), innerKids.end());
    } else {
      expected.push_back(c);
    }
  }
  std::vector<XQVisual*> now;
  for (XQVisual* c = xqGroupFirstChild(outer); c; c = c->next) {
    now.push_back(c);
    EXPECT_EQ(c->group, outer);
    if (c->next) {
      EXPECT_EQ(c->next->prev, c);
    }
  }
  EXPECT_EQ(now, expected);

  // The outer group, first on the page: its children start the page and
  // the path that followed it follows the last of them.
  EXPECT_EQ(xqGroupUngroup(page, reinterpret_cast<XQGroupVisual*>(outer)), outside);
  now.clear();
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
    now.push_back(v);
    EXPECT_EQ(v->group, nullptr);
  }
  expected.push_back(outside);
  EXPECT_EQ(now, expected);
  EXPECT_EQ(xqPageGetTail(page), outside);
  // Walking in order meets every path once.
  EXPECT_EQ(All().size(), expected.size());
}

TEST_F(PageTest, UngroupingTheLastOrAnEmptyGroup) {
  Open("1 1 m 2 2 l S q 0 0 100 100 re W n 3 3 m 4 4 l S Q\n");
  XQVisual* path = xqPageFirstVisual(page);
  XQVisual* group = path->next;
  ASSERT_TRUE(xqGroupIsClip(group));
  ASSERT_EQ(xqPageGetTail(page), group);
  XQVisual* firstChild = xqGroupFirstChild(group);
  XQVisual* lastChild = xqGroupLastChild(group);
  ASSERT_NE(lastChild, nullptr);
  // The page's tail moves to the group's last child.
  EXPECT_EQ(xqGroupUngroup(page, reinterpret_cast<XQGroupVisual*>(group)), nullptr);
  EXPECT_EQ(xqPageGetTail(page), lastChild);
  EXPECT_EQ(lastChild->next, nullptr);
  // An empty group leaves the page and answers null; a detached one or
  // none is left alone.
  XQGroupVisual* empty = xqGroupCreate(xqPageGetObjectChain(page), kXQGroupSelect, nullptr, nullptr);
  xqVisInsertAfter(page, path, &empty->header);
  EXPECT_EQ(xqGroupUngroup(page, empty), nullptr);
  EXPECT_EQ(path->next, firstChild);
  EXPECT_EQ(firstChild->prev, path);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) EXPECT_NE(v, &empty->header);
  EXPECT_EQ(xqGroupUngroup(page, empty), nullptr);
  EXPECT_EQ(xqGroupUngroup(page, nullptr), nullptr);
}

TEST_F(PageTest, StackingNeighboursPassClipsAndUnpaintedPaths) {
  Open("1 0 0 rg 10 10 20 20 re f\n"
       "q 0 0 100 100 re W n 0 G 30 30 m 40 40 l S 0 0 1 rg 50 50 10 10 re f Q\n"
       "10 80 m 60 80 l n\n"
       "0 1 0 rg 70 70 10 10 re f\n");
  XQVisual* red = xqPageFirstVisual(page);
  XQVisual* clipGroup = red->next;
  ASSERT_TRUE(xqGroupIsClip(clipGroup));
  XQVisual* clip = xqGroupFirstChild(clipGroup);
  XQVisual* stroke = clip->next;
  ASSERT_NE(stroke, nullptr);
  XQVisual* blue = stroke->next;
  ASSERT_NE(blue, nullptr);
  XQVisual* unpainted = clipGroup->next;
  ASSERT_NE(unpainted, nullptr);
  XQVisual* green = unpainted->next;
  ASSERT_NE(green, nullptr);
  struct Case {
    const char* what;
    XQVisual* v;
    XQVisual* prev;
    XQVisual* next;
  };
  for (const Case& c : {Case{"first object", red, nullptr, clipGroup},
                        Case{"after the clipping path", stroke, clipGroup, blue},
                        Case{"last in its group", blue, stroke, clipGroup},
                        Case{"the clip group", clipGroup, red, green},
                        Case{"after an unpainted path", green, clipGroup, nullptr}}) {
    EXPECT_EQ(xqVisPrevPaintable(c.v), c.prev) << c.what;
    EXPECT_EQ(xqVisNextPaintable(c.v), c.next) << c.what;
    EXPECT_EQ(xqVisIsBackmost(page, c.v), c.prev == nullptr) << c.what;
    EXPECT_EQ(xqVisIsFrontmost(page, c.v), c.next == nullptr) << c.what;
  }
  EXPECT_TRUE(xqVisIsPaintable(red));
  EXPECT_FALSE(xqVisIsPaintable(unpainted));  // ended by n: it paints nothing
  EXPECT_FALSE(xqVisIsPaintable(clipGroup));
  EXPECT_FALSE(xqVisIsPaintable(nullptr));
  EXPECT_EQ(xqVisPrevPaintable(nullptr), nullptr);
  EXPECT_EQ(xqVisNextPaintable(nullptr), nullptr);
}

TEST_F(PageTest, ARangeTransformMovesTheUnlockedSiblingsBeforeItsStop) {
  Open("0 0 m 10 0 l S 20 0 m 30 0 l S 40 0 m 50 0 l S 60 0 m 70 0 l S\n");
  std::vector<XQPathVisual*> paths;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) paths.push_back(reinterpret_cast<XQPathVisual*>(v));
  ASSERT_EQ(paths.size(), 4u);
  paths[1]->header.locked = 1;
  std::vector<float> x0;
  for (XQPathVisual* p : paths) x0.push_back(p->points[0].x);
  XQMatrix shift;
  shift.e = 10;
  shift.f = 5;
  ASSERT_EQ(xqVisTransformRange(page, &paths[0]->header, &paths[3]->header, shift, 1), 0);
  const bool moved[4] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(paths[i]->points[0].x, x0[i] + (moved[i] ? 10 : 0)) << i;
    EXPECT_FLOAT_EQ(paths[i]->points[0].y, moved[i] ? 5 : 0) << i;
  }
  // A singular matrix stops the walk at once with nothing moved.
  XQMatrix flat;
  flat.d = 0;
  EXPECT_EQ(xqVisTransformRange(page, &paths[2]->header, nullptr, flat, 1), 24);
  EXPECT_FLOAT_EQ(paths[2]->points[0].y, 5);
  EXPECT_FLOAT_EQ(paths[3]->points[0].y, 0);
  yzvErrorClear();
  EXPECT_EQ(xqVisTransformRange(page, nullptr, nullptr, shift, 1), 0);
  XQMatrix m;
  m.c = 3;
  m.d = 4;
  const XQPoint column = xqMatrixGetColumn2(&m);
  EXPECT_FLOAT_EQ(column.x, 3);
  EXPECT_FLOAT_EQ(column.y, 4);
  EXPECT_FLOAT_EQ(xqMatrixGetColumn2(nullptr).x, 0);
}

// A thin stroked frame (a quarter point wide, as round a figure) moved
// down a step at a time, as longer text above pushes it: its box keeps the
// reach past its points it was read with, the stroke's own. Measured again
// at each step it took half a point at every side, and the room kept above
// the page's foot shrank the text that pushed it. A thick rule's box keeps
// its stroke across the rule, not past its ends.
TEST_F(PageTest, AStrokedPathMovedStepByStepKeepsItsBoxReach) {
  Open("0.25 w 20 60 100 80 re S 6 w 20 20 m 180 20 l S\n");
  std::vector<XQVisual*> paths;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
    if (v->type == XQ_VIS_PATH) paths.push_back(v);
  }
  ASSERT_EQ(paths.size(), 2u);
  const XQRect frame = xqRectNormalised(paths[0]->bbox);
  ASSERT_NEAR(frame.bottom, 60 - 0.125f, 0.01f);
  XQMatrix down;
  down.f = -0.5f;
  const struct {
    XQVisual* path;
    XQRect expect;  // after the first step; each later one moves it alike
  } cases[] = {
      {paths[0], XQRect{frame.top - 0.5f, frame.left, frame.bottom - 0.5f, frame.right}},
      {paths[1], XQRect{23 - 0.5f, 20, 17 - 0.5f, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path == paths[0] ? "thin frame" : "thick rule");
    for (int step = 0; step < 4; ++step) {
      ASSERT_EQ(xqVisTransform(page, c.path, down, 1), 0);
      const XQRect box = xqRectNormalised(c.path->bbox);
      const float by = 0.5f * float(step);
      EXPECT_NEAR(box.top, c.expect.top - by, 0.01f) << step;
      EXPECT_NEAR(box.bottom, c.expect.bottom - by, 0.01f) << step;
      EXPECT_NEAR(box.left, c.expect.left, 0.01f) << step;
      EXPECT_NEAR(box.right, c.expect.right, 0.01f) << step;
    }
  }
}

TEST_F(PageTest, NestingBeyond1024GroupsIsFlattenedIntoTheLast) {
  std::string content;
  for (int i = 0; i < 1100; ++i) content += "q 0 0 100 100 re W n\n";
  content += "10 10 m 20 20 l S\n";
  for (int i = 0; i < 1100; ++i) content += "Q\n";
  content += "30 30 m 40 40 l S\n";
  Open(content);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  int depth = 0;
  XQVisual* v = xqPageFirstVisual(page);
  while (v && xqGroupIsClip(v)) {
    ++depth;
    XQVisual* inner = xqGroupFirstChild(v)->next;
    // the 1,024th holds the clips of the deeper levels and the stroke
    if (!inner || !xqGroupIsClip(inner)) break;
    v = inner;
  }
  EXPECT_EQ(depth, kXQMaxOpenGroups);
  // The last stroke is at the top level, after the outermost group.
  XQVisual* top = xqPageFirstVisual(page);
  ASSERT_NE(top->next, nullptr);
  EXPECT_EQ(top->next->type, XQ_VIS_PATH);
  EXPECT_EQ(top->next->group, nullptr);
  int paths = 0;
  for (XQVisual* w = xqPageFirstVisual(page); w; w = xqVisNextInOrder(w)) paths += w->type == XQ_VIS_PATH;
  EXPECT_EQ(paths, 1100 + 2);
}

TEST_F(XqdTest, TheGroupStackRefusesTheGroupBeyondItsLimit) {
  yzvChain* pool = yzvChainBlockCreate(65536);
  auto stack = std::make_unique<XQGroupStack>();
  XQGroupVisual* parent = nullptr;
  for (int i = 0; i < kXQMaxOpenGroups; ++i) {
    parent = xqGroupBegin(nullptr, pool, stack.get(), parent, kXQGroupClip, i);
    ASSERT_NE(parent, nullptr);
  }
  yzvErrorClear();
  EXPECT_EQ(xqGroupBegin(nullptr, pool, stack.get(), parent, kXQGroupClip, 2000), nullptr);
  EXPECT_EQ(yzvErrorGet(), 28);
  EXPECT_EQ(xqGroupCurrent(stack.get(), 0), parent);
  xqGroupCloseAtDepth(stack.get(), 1000);
  EXPECT_EQ(stack->top, 999);
  yzvChainFreeAll(pool, __FILE__, __LINE__);
}

// ---- Paths ----

TEST_F(XqdTest, PaintingOperationNames) {
  const std::pair<int, const char*> cases[] = {{1, "FS"},      {3, "EoS"},     {5, "F"},          {6, "EoF"},
                                               {10, "End"},    {15, "S"},      {17, "ShadeF"},    {18, "Clip"},
                                               {19, "EoClip"}, {20, "FSClip"}, {21, "EoSClip"},   {22, "FillClip"},
                                               {23, "EoFillClip"}, {2, "Unknown"}, {0, "Unknown"}};
  for (const auto& [op, name] : cases) EXPECT_STREQ(xqPathPaintOpName(op), name) << op;
  XQPathVisual p{};
  p.header.type = XQ_VIS_PATH;
  p.paintOp = 20;
  EXPECT_TRUE(xqPathIsStroked(&p.header, 1));
  EXPECT_FALSE(xqPathIsStroked(&p.header, 0));
  EXPECT_TRUE(xqPathIsFilled(&p.header));
  EXPECT_TRUE(xqPathIsClip(&p.header));
}

TEST_F(XqdTest, EveryClipBoxWithoutSizeIsEmpty) {
  EXPECT_TRUE(xqPathClipBoxIsEmpty(XQRect{0, 0, 0, 0}));
  EXPECT_TRUE(xqPathClipBoxIsEmpty(XQRect{50, 20, 50, 20}));  // top differs from right
  EXPECT_TRUE(xqPathClipBoxIsEmpty(XQRect{50.0002f, 20, 50, 20.0003f}));
  EXPECT_FALSE(xqPathClipBoxIsEmpty(XQRect{50, 20, 40, 20}));
}

TEST_F(XqdTest, RectangleSegmentsAreReadByTheirCorners) {
  yzvChain* pool = yzvChainBlockCreate(4096);
  // Corners (100, 100) and (110, 110): read as width and height it would
  // reach (210, 210).
  XQPathSeg* rect = xqPathSegRect(pool, {100, 100}, {110, 110});
  ASSERT_NE(rect, nullptr);
  XQRect box{};
  ASSERT_TRUE(xqPathSegBounds(rect, &box));
  EXPECT_EQ(box.right, 110);
  EXPECT_EQ(box.top, 110);
  EXPECT_TRUE(xqPathSegsMeetRect(rect, XQRect{108, 105, 105, 108}));
  EXPECT_FALSE(xqPathSegsMeetRect(rect, XQRect{200, 150, 150, 200}));
  yzvChainFreeAll(pool, __FILE__, __LINE__);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST_F(PageTest, ARunSetFirstInAGroupKeepsTheOldChildrenAfterIt) {
  Open("0 0 m 10 10 l S\n");
  yzvChain* pool = xqPageGetObjectChain(page);
  XQGroupVisual* g = xqGroupCreate(pool, kXQGroupSelect, nullptr, nullptr);
  XQVisual* old = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqVisAppendChild(g, old);
  XQVisual* a = xqVisCreate(pool, XQ_VIS_PATH, 0);
  XQVisual* b = xqVisCreate(pool, XQ_VIS_PATH, 0);
  a->next = b;
  b->prev = a;
  xqGroupSetFirstChild(g, a, b);
  EXPECT_EQ(g->firstChild, a);
  EXPECT_EQ(a->prev, &g->header);
  EXPECT_EQ(a->group, &g->header);
  EXPECT_EQ(b->group, &g->header);
  EXPECT_EQ(b->next, old);
  EXPECT_EQ(old->prev, b);
  EXPECT_EQ(old->next, nullptr);
  // Without a tail the child alone goes first.
  XQVisual* c = xqVisCreate(pool, XQ_VIS_PATH, 0);
  xqGroupSetFirstChild(g, c, nullptr);
  EXPECT_EQ(g->firstChild, c);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(a->prev, c);
  xqGroupSetFirstChild(nullptr, c, nullptr);  // nothing to do
}

// A run put in an object's place in one step leaves the tree, the groups'
// first children and indices and the page's tail as splicing the run in
// after the object and unlinking the object leave them.
TEST_F(PageTest, ARunPutInAnObjectsPlaceLinksAsASpliceAndAnUnlink) {
  Open("0 0 m 10 10 l S\n");
  struct Case {
    const char* name;
    int group_kind;  // 0: at the top level
    bool child_before, child_after, run_of_one;
  };
  const Case cases[] = {
      {"top level, with an object after", 0, false, true, false},
      {"top level, the page's tail", 0, false, false, false},
      {"a clip group's first child", kXQGroupClip, false, true, false},
      {"a form's first child", kXQGroupForm, false, true, false},
      {"a group's only child, a run of one", kXQGroupSelect, false, false, true},
      {"a group's later child", kXQGroupClip, true, true, false},
  };
  XQDoc* other_doc = xqDocOpen(path.c_str());
  ASSERT_NE(other_doc, nullptr);
  XQPage* other = xqDocGetPage(other_doc, 0);
  ASSERT_NE(other, nullptr);
  // The tree of a case on a page, and its links as indices into its objects.
  struct Tree {
    std::vector<XQVisual*> all;  // the page's first, the group, before, v, after, the run
    XQVisual* v = nullptr;
    XQVisual* first = nullptr;
    XQVisual* last = nullptr;
  };
  auto build = [](XQPage* on, const Case& c) {
    yzvChain* pool = xqPageGetObjectChain(on);
    Tree t;
    XQVisual* head = xqPageFirstVisual(on);
    while (head->next) xqVisUnlink(on, head->next);
    t.all.push_back(head);
    auto make = [&](int index) {
      XQVisual* v = xqVisCreate(pool, XQ_VIS_PATH, 0);
      v->contentIndex = v->orderIndex = index;
      t.all.push_back(v);
      return v;
    };
    XQGroupVisual* g = nullptr;
    if (c.group_kind) {
      g = xqGroupCreate(pool, c.group_kind, nullptr, nullptr);
      g->header.contentIndex = g->header.orderIndex = 1;
      t.all.push_back(&g->header);
      xqVisInsertAfter(on, head, &g->header);
    }
    auto place = [&](XQVisual* v, XQVisual* after) {
      if (g) xqVisAppendChild(g, v);
      else xqVisInsertAfter(on, after, v);
    };
    if (c.child_before) place(make(2), nullptr);
    t.v = make(3);
    place(t.v, head);
    if (c.child_after) place(make(4), t.v);
    t.first = make(5);
    t.last = t.first;
    if (!c.run_of_one) {
      t.last = make(6);
      t.first->next = t.last;
    }
    return t;
  };
  auto shape = [](XQPage* on, const Tree& t) {
    auto at = [&t](const XQVisual* v) {
      const auto it = std::find(t.all.begin(), t.all.end(), v);
      return v ? (it == t.all.end() ? 99 : int(it - t.all.begin())) : -1;
    };
    std::string out;
    for (const XQVisual* v : t.all) {
      out += std::to_string(at(v->next)) + "/" + std::to_string(at(v->prev)) + "/" + std::to_string(at(v->group)) +
             "/" + std::to_string(v->contentIndex) + "/" + std::to_string(v->orderIndex);
      if (v->type == XQ_VIS_GROUP) {
        out += "/first " + std::to_string(at(reinterpret_cast<const XQGroupVisual*>(v)->firstChild));
      }
      out += " ";
    }
    return out + "tail " + std::to_string(at(xqPageGetTail(on)));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree two_steps = build(page, c);
    xqVisSpliceAfter(page, two_steps.v, two_steps.first, two_steps.last);
    xqVisUnlink(page, two_steps.v);
    const Tree one_step = build(other, c);
    const uint32_t serial = xqStructureSerial();
    xqVisReplaceByRun(other, one_step.v, one_step.first, one_step.last);
    EXPECT_NE(xqStructureSerial(), serial);
    EXPECT_EQ(shape(other, one_step), shape(page, two_steps));
    EXPECT_EQ(one_step.v->next, nullptr);
    EXPECT_EQ(one_step.v->prev, nullptr);
    EXPECT_EQ(one_step.v->group, nullptr);
  }
  // An object in no chain stays out of one, and its run is not linked.
  const Tree loose = build(other, cases[0]);
  xqVisUnlink(other, loose.v);
  xqVisReplaceByRun(other, loose.v, loose.first, loose.last);
  EXPECT_EQ(loose.first->prev, nullptr);
  xqPageRelease(other);
  xqDocFree(other_doc);
}

}  // namespace
}  // namespace kyv::Qestra

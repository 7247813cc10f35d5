// The output engine's named steps: macro expansion, events under section
// output, the run and fragment cursor, fragment writing, glyph conversion
// through input maps, and the toolkit's names and macro flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/vadrel2/GalleyOutput.h"

namespace kyv::Qestra {
namespace {

std::u16string Collected(Nozzle* n) {
  int32_t length = 0;
  ichar* text = yzvMemNozzleGetText(n, &length);
  std::u16string out(text ? text : u"", size_t(text ? length : 0));
  std::free(text);
  return out;
}

// A toolkit writing into one memory nozzle.
struct Capture {
  Toolkit* tk = toolkitCreate(nullptr);
  Nozzle* memory = yzvMemNozzleCreate(0);
  Capture() { toolkitPushNozzle(tk, memory); }
  ~Capture() { toolkitFree(tk); }
  std::u16string Take() {
    std::u16string s = Collected(memory);
    toolkitPopNozzle(tk);
    memory = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, memory);
    return s;
  }
};

TEST(OutputSteps, ToolkitNamesStyleAndMacroFlags) {
  Capture c;
  EXPECT_EQ(toolkitAddName(c.tk, "first.png"), 0);
  EXPECT_EQ(toolkitAddName(c.tk, "second.png"), 0);
  EXPECT_EQ(toolkitAddName(c.tk, nullptr), 24);
  EXPECT_EQ(toolkitAddName(nullptr, "x"), 24);
  EXPECT_EQ(c.tk->names, (std::vector<std::string>{"first.png", "second.png"}));
  EXPECT_EQ(toolkitGetCurrentStyle(nullptr), nullptr);
  toolkitSetMacroFlags(c.tk, 0x55);
  EXPECT_EQ(c.tk->macros->options, 0x55u);
  // Writing a macro text makes its style current and clears the flags.
  YZVStyle* plain = c.tk->plainStyle.get();
  ASSERT_EQ(outputMacroText(c.tk, plain, u"x"), 0);
  EXPECT_EQ(toolkitGetCurrentStyle(c.tk), plain);
  EXPECT_EQ(c.tk->macros->options, 0u);
  toolkitSetMacroFlags(nullptr, 1);  // nothing to set
}

TEST(OutputSteps, ExpandMacrosGrowsItsBufferAndReportsBadMacros) {
  Capture c;
  toolkitSetParam(c.tk, kMinBuffSize, 4096);
  std::u16string out;
  const std::u16string big(10000, u'y');  // 4096, 8192, then 16384 units
  ASSERT_EQ(expandMacros(c.tk, c.tk->plainMap, big, &out), 0);
  EXPECT_EQ(out, big);
  EXPECT_EQ(c.Take(), u"");  // expansion writes nothing itself
  EXPECT_NE(expandMacros(c.tk, nullptr, u"[TODAY", &out), 0);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Macro "), std::string::npos) << yzvErrorMessage();
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(expandMacros(nullptr, nullptr, u"x", &out), 27);
}

TEST(OutputSteps, EventsHonourSectionOutputAndTheResetMask) {
  Capture c;
  YZVStyle style = *c.tk->plainStyle;
  style.events[6] = EventPair{u"<p>", u"</p>", 0};
  style.events[5] = EventPair{u"<div>", u"</div>", 1};  // has an item
  style.markups[kMarkupBold] = MarkupPair{u"<b>", u"</b>", 1};
  const struct {
    uint8_t section;
    int event, begin;
    std::u16string written;
  } cases[] = {
      {1, 6, 1, u"<p>"}, {1, 6, 0, u"</p>"},  {0, 6, 1, u""},      {0, 6, 0, u""},
      {0, 5, 1, u"<div>"}, {0, 5, 0, u"</div>"}, {1, 12, 1, u""},  // an empty pair writes nothing
      {1, 99, 1, u""},     // no such event
  };
  for (const auto& k : cases) {
    style.sectionOutput = k.section;
    EXPECT_EQ(outputEvent(c.tk, &style, k.event, k.begin), 0);
    EXPECT_EQ(c.Take(), k.written) << int(k.section) << " " << k.event << " " << k.begin;
  }
  // An end text whose bit is in the reset mask first closes the open
  // character markup; a begin text never does.
  style.sectionOutput = 1;
  style.writeMarkup = 1;
  style.resetMask = outputEventBit(6);
  EXPECT_EQ(outputEventBit(6), 0x1u);
  EXPECT_EQ(outputEventBit(5), 0x20u);
  EXPECT_EQ(outputEventBit(12), 0u);
  style.openBits = 0x1;
  style.openFont = 3;
  EXPECT_EQ(outputEvent(c.tk, &style, 6, 1), 0);
  EXPECT_EQ(c.Take(), u"<p>");
  EXPECT_EQ(style.openBits, 0x1u);
  EXPECT_EQ(outputEvent(c.tk, &style, 6, 0), 0);
  EXPECT_EQ(c.Take(), u"</b></p>");
  EXPECT_EQ(style.openBits, 0u);
  EXPECT_EQ(style.openFont, -1);
  // Outside the mask the markup stays open.
  style.openBits = 0x1;
  style.resetMask = 0;
  EXPECT_EQ(outputEvent(c.tk, &style, 6, 0), 0);
  EXPECT_EQ(c.Take(), u"</p>");
  EXPECT_EQ(style.openBits, 0x1u);
  // Section output off drops the text and leaves the stack as it was.
  style.sectionOutput = 0;
  const int32_t top = c.tk->nozzleTop;
  EXPECT_EQ(outputMacro(c.tk, &style, u"dropped", false, 0), 0);
  EXPECT_EQ(c.tk->nozzleTop, top);
  EXPECT_EQ(c.Take(), u"");
}

// Runs built by hand: a run of two fragments, a removed run, a run of one;
// a second paragraph slot; a chain successor on another page.
struct CursorPage {
  test::FakePage fake;
  YZVPage other;
  std::vector<std::unique_ptr<WordRun>> runs;
  std::unique_ptr<Galley> g1 = std::make_unique<Galley>(), g2 = std::make_unique<Galley>();

  WordRun* Run(YZVPage* page, std::vector<std::u16string> pieces, uint32_t flags = 0) {
    runs.push_back(std::make_unique<WordRun>());
    WordRun* r = runs.back().get();
    r->page = page;
    r->flags = flags;
    float x = 72;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i) r->text += kFragmentSeparator;
      r->text += pieces[i];
      r->fragments.push_back(fake.Add(pieces[i], x, 700, 10));
      r->kinds.push_back(uint8_t(i));
      x += 40;
    }
    return r;
  }

  CursorPage() {
    other.doc = &fake.doc;
    other.number = 1;
    fake.doc.pageCount = 2;
    WordRun* r1 = Run(&fake.page, {u"one", u"two"}, kRunParaStart);
    WordRun* r2 = Run(&fake.page, {u"gone"}, kRunRemoved);
    WordRun* r3 = Run(&fake.page, {u"three"}, kRunLineBreak);
    r1->next = r2;
    r2->next = r3;
    // Marked content: its run bit is no cursor bit.
    WordRun* r4 = Run(&fake.page, {u"four"}, kRunParaStart | kRunMarkedContent);
    WordRun* r5 = Run(&other, {u"five"}, kRunParaStart);
    for (Galley* g : {g1.get(), g2.get()}) g->item.kind = kItemGalley;
    g1->item.page = &fake.page;
    g2->item.page = &other;
    g1->paras[0] = r1;
    g1->paras[1] = r4;
    g1->paraCount = 2;
    g2->paras[0] = r5;
    g2->paraCount = 1;
    g1->chainNext = g2.get();
    g2->chainPrev = g1.get();
    fake.page.info.galleys = {g1.get()};
    other.info.galleys = {g2.get()};
  }
};

TEST(OutputSteps, TheCursorWalksRunsSlotsAndTheChain) {
  CursorPage p;
  OutputCursor c;
  cursorStartGalley(&c, p.g1.get());
  p.g1->item.written = 1;
  struct Step {
    std::u16string text;
    uint32_t bits;  // run start, next galley, other page
    uint8_t kind;
  };
  std::vector<Step> steps;
  for (int guard = 0; guard < 20 && cursorNext(&c); ++guard) {
    steps.push_back({c.text, c.flags & (kCursorRunStart | kCursorNextGalley | kCursorOtherPage), c.kind});
  }
  const std::vector<std::pair<std::u16string, uint32_t>> want = {
      {u"one", kCursorRunStart}, {u"two", 0},  // the second fragment starts no run
      {u"three", kCursorRunStart},             // the removed run is passed over
      {u"four", kCursorRunStart},
      {u"five", kCursorRunStart | kCursorNextGalley | kCursorOtherPage},
  };
  ASSERT_EQ(steps.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(steps[i].text, want[i].first) << i;
    EXPECT_EQ(steps[i].bits, want[i].second) << i;
  }
  EXPECT_EQ(steps[1].kind, 1);
  EXPECT_EQ(c.end, 1);
  EXPECT_EQ(p.g2->item.written, 1);  // taken along the chain
  EXPECT_EQ(p.fake.doc.currentPage, 1);
  EXPECT_EQ(cursorNext(&c), 0);  // stays at the end

  // A successor already written ends the walk: a chain back to its start
  // is walked once.
  p.g2->chainNext = p.g1.get();
  p.g1->item.written = 1;
  p.g2->item.written = 0;
  cursorStartGalley(&c, p.g1.get());
  int fragments = 0;
  while (cursorNext(&c) && fragments < 50) ++fragments;
  EXPECT_EQ(fragments, 5);

  // A cursor started on a run chain ends with the chain.
  cursorStartRun(&c, p.g1->paras[0]);
  std::u16string seen;
  while (cursorNext(&c)) seen += c.text + u"|";
  EXPECT_EQ(seen, u"one|two|three|");
  OutputCursor removed;
  cursorStartRun(&removed, p.runs[1].get());  // removed, then "three"
  ASSERT_EQ(cursorNext(&removed), 1);
  EXPECT_EQ(removed.text, u"three");
}

TEST(OutputSteps, StepsWriteLineEndsJoinsAndParagraphStarts) {
  const struct {
    uint32_t features, secondFlags;
    std::u16string written;
  } cases[] = {
      {kFeatDehyphenate, 0, u"international</p><p>next"},  // the hyphen joined: no line end
      {0, 0, u"inter-|national</p><p>next"},
      {0, kRunLineBreak, u"inter-\nnational</p><p>next"},  // a forced break
      {kFeatLineBreaks, 0, u"inter-\nnational</p><p>next"},
  };
  for (const auto& k : cases) {
    CursorPage p;
    p.fake.doc.features = k.features;
    Toolkit* tk = p.fake.toolkit;
    YZVStyle style = *tk->plainStyle;
    style.events[6] = EventPair{u"<p>", u"</p>", 0};
    style.lineEnd.assign(1, u'|');
    WordRun* a = p.Run(&p.fake.page, {u"inter-"});
    WordRun* b = p.Run(&p.fake.page, {u"national "}, k.secondFlags);
    WordRun* gone = p.Run(&p.fake.page, {u"x"}, kRunRemoved);
    WordRun* c = p.Run(&p.fake.page, {u"next"}, kRunParaStart);
    a->next = b;
    b->next = gone;
    gone->next = c;
    Nozzle* m = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, m);
    OutputCursor cursor;
    for (WordRun* r : {a, b, gone, c}) {
      cursor.run = r;
      ASSERT_EQ(outputStep(&cursor, &style), 0);
    }
    EXPECT_EQ(Collected(m), k.written) << k.features << " " << k.secondFlags;
    toolkitPopNozzle(tk);
  }
  EXPECT_EQ(outputStep(nullptr, nullptr), 0);
}

TEST(OutputSteps, GalleyOfRunFindsTheHoldingGalley) {
  CursorPage p;
  EXPECT_EQ(galleyOfRun(p.runs[2].get()), p.g1.get());  // second run of slot 0
  EXPECT_EQ(galleyOfRun(p.runs[3].get()), p.g1.get());  // slot 1
  EXPECT_EQ(galleyOfRun(p.runs[4].get()), p.g2.get());  // on the other page
  WordRun loose;
  loose.page = &p.fake.page;
  EXPECT_EQ(galleyOfRun(&loose), nullptr);
  EXPECT_EQ(galleyOfRun(nullptr), nullptr);
}

TEST(OutputSteps, ResetClearsTheWrittenMarksOfListedChains) {
  CursorPage p;
  Toolkit* tk = p.fake.toolkit;
  p.g1->item.written = p.g2->item.written = 1;
  p.g2->chainNext = p.g1.get();  // a cycle is cleared once round
  tk->outputGalleys = {p.g1.get()};
  ASSERT_GE(toolkitAddProforma(tk, "page", {"Text"}), 0);
  tk->currentProforma = 0;
  std::vector<ProformaItem>* items = proformaItems(tk, 0);
  ASSERT_NE(items, nullptr);
  ASSERT_FALSE(items->empty());
  items->front().active = 1;
  toolkitResetOutputGalleys(tk);
  EXPECT_EQ(p.g1->item.written, 0);
  EXPECT_EQ(p.g2->item.written, 0);
  EXPECT_EQ(items->front().active, 0);
  // A cycle that does not come back to the listed galley ends too.
  Galley g3;
  p.g2->chainNext = &g3;
  g3.chainNext = p.g2.get();
  g3.item.written = 1;
  toolkitResetOutputGalleys(tk);
  EXPECT_EQ(g3.item.written, 0);
  // Writing the list then goes round the cycle once.
  Nozzle* m = yzvMemNozzleCreate(0);
  toolkitPushNozzle(tk, m);
  EXPECT_EQ(toolkitOutputGalleys(tk, tk->plainStyle.get()), 0);
  EXPECT_EQ(Collected(m), u"onetwo\nthree\nfour\n\nfive\n\n\n");  // each galley once
  toolkitPopNozzle(tk);
  tk->outputGalleys.clear();
  toolkitResetOutputGalleys(nullptr);
}

TEST(OutputSteps, FragmentsGoThroughTheWordMapAndCountDownHighlights) {
  CursorPage p;
  Toolkit* tk = p.fake.toolkit;
  Nozzle* m = yzvMemNozzleCreate(0);
  toolkitPushNozzle(tk, m);
  const ichar* entries[] = {u"colour:color"};
  for (auto& map : tk->maps) {
    if (map.first == "WordMap") {
      keywordMapFree(map.second);
      map.second = keywordMapCreate(entries, 1);
    }
  }
  tk->currentDoc = &p.fake.doc;
  YZVStyle* style = tk->plainStyle.get();
  const TextFragment* f = p.runs[0]->fragments[0];
  const struct {
    std::u16string text, written;
    int32_t highlightsLeft;
  } cases[] = {
      {u"Colour here", u"Color here", 1},
      {u"  ", u"  ", 1},  // blanks use up no highlight
      {u"plain", u"plain", 0},
  };
  tk->highlightCount = 2;
  for (const auto& k : cases) {
    OutputCursor c;
    ASSERT_EQ(outputFragment(&c, &p.fake.page, style, f, k.text), 0);
    EXPECT_EQ(Collected(m), k.written);
    EXPECT_EQ(tk->highlightCount, k.highlightsLeft) << std::string(k.text.begin(), k.text.end());
    toolkitPopNozzle(tk);
    m = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, m);
  }
}

// Whether a mapped word expands macros is the fragment's page's document's
// choice, whatever document the toolkit last made current.
TEST(OutputSteps, MappedWordsFollowThePagesDocument) {
  CursorPage p;
  Toolkit* tk = p.fake.toolkit;
  const ichar* entries[] = {u"colour:[TODAY"};
  for (auto& map : tk->maps) {
    if (map.first == "WordMap") {
      keywordMapFree(map.second);
      map.second = keywordMapCreate(entries, 1);
    }
  }
  YZVDoc other;
  tk->currentDoc = &other;
  const TextFragment* f = p.runs[0]->fragments[0];
  for (bool raw : {false, true}) {
    p.fake.doc.features = raw ? (p.fake.doc.features | kFeatRawMapWords) : (p.fake.doc.features & ~kFeatRawMapWords);
    other.features = raw ? 0u : uint32_t(kFeatRawMapWords);
    Nozzle* m = yzvMemNozzleCreate(0);
    toolkitPushNozzle(tk, m);
    OutputCursor c;
    const int status = outputFragment(&c, &p.fake.page, tk->plainStyle.get(), f, u"colour");
    if (raw) {
      EXPECT_NE(status, 0);  // the replacement went through the macro expander
    } else {
      EXPECT_EQ(status, 0) << yzvErrorMessage();
      EXPECT_EQ(Collected(m), u"[TODAY");
    }
    toolkitPopNozzle(tk);
  }
  tk->currentDoc = nullptr;
}

TEST(OutputSteps, GlyphsBecomeTextThroughTheInputMap) {
  Capture c;
  YzvInputMap entry{};
  std::u16string prefix = u"<", suffix = u">";
  entry.texts[0] = prefix.data();
  entry.texts[1] = suffix.data();
  char pattern[] = "*";
  entry.pattern = pattern;
  YzvInputMapList maps{};
  maps.first = &entry;
  const std::vector<GlyphCode> glyphs = {
      {65, 65, "A"},             // a standard name: its character
      {7, 0, "g17"},             // a name of the font's own: prefix, name, suffix
      {32, 32, "uni_space"},     // a space glyph: its code
      {300, 0x3B1, "g300"},      // above 255 without a glyph macro: its character
  };
  std::u16string out;
  const long written = glyphsToText(c.tk, &maps, "F1", glyphs, false, &out, 100);
  EXPECT_EQ(out, u"A<g17> \u03b1");
  EXPECT_EQ(written, long(out.size()));
  // A code above 255 without a character writes nothing, never a NUL.
  EXPECT_EQ(glyphsToText(c.tk, &maps, "F1", {{65, 65, "A"}, {400, 0, "g400"}, {66, 66, "B"}}, false, &out, 100), 2);
  EXPECT_EQ(out, u"AB");
  // A glyph-keyed map writes the standard name through prefix and suffix.
  EXPECT_GT(glyphsToText(c.tk, &maps, "F1", {{65, 65, "A"}}, true, &out, 100), 0);
  EXPECT_EQ(out, u"<A>");
  // Too little room, then a glyph macro and a broken one.
  EXPECT_EQ(glyphsToText(c.tk, &maps, "F1", glyphs, false, &out, 3), -1);
  std::u16string macro = u"(g)";
  entry.texts[2] = macro.data();
  EXPECT_GT(glyphsToText(c.tk, &maps, "F1", {{7, 0, "g17"}, {8, 0, "g18"}}, false, &out, 100), 0);
  EXPECT_EQ(out, u"(g)(g)");  // the macro's expansion for each glyph
  std::u16string broken = u"[TODAY";
  entry.texts[2] = broken.data();
  EXPECT_EQ(glyphsToText(c.tk, &maps, "F1", {{7, 0, "g17"}}, false, &out, 100), -2);
}

TEST(OutputSteps, SizeBandsAreCheckedWhenSet) {
  const struct {
    int32_t count, normal;
    int status;
  } cases[] = {{19, 19, 0}, {5, 3, 0}, {20, 1, 19}, {3, 4, 19}, {3, 0, 19}, {0, 0, 19}};
  for (const auto& k : cases) {
    YZVStyle style;
    style.bands.resize(2);
    EXPECT_EQ(yzvStyleSetBands(&style, k.count, k.normal), k.status) << k.count << " " << k.normal;
    EXPECT_EQ(style.bands.size(), k.status ? 0u : size_t(k.count));
    EXPECT_EQ(style.normalBand, k.status ? 0 : k.normal);
  }
  YZVStyle s;
  yzvStyleSetBands(&s, 20, 1);
  EXPECT_STREQ(yzvErrorMessage(), "Too many font bands - max 19\n");
  yzvStyleSetBands(&s, 3, 4);
  EXPECT_STREQ(yzvErrorMessage(), "Invalid normal band - 4");
}

TEST(OutputSteps, EntityTextsSurroundGalleysUnlessPlain) {
  Capture c;
  const int text = toolkitFindEntity(c.tk, "Text");
  ASSERT_GE(text, 0);
  Entity& e = *c.tk->entities[size_t(text)];
  e.begin = u"<text>";
  e.end = u"</text>";
  YZVStyle* style = c.tk->plainStyle.get();
  EXPECT_EQ(outputEntityText(c.tk, style, text, 1), 0);
  EXPECT_EQ(outputEntityText(c.tk, style, text, 0), 0);
  EXPECT_EQ(outputEntityText(c.tk, style, kNoEntity, 1), 0);
  EXPECT_EQ(c.Take(), u"<text></text>");
  EXPECT_EQ(outputEntityText(c.tk, style, 999, 1), 19);
}

TEST(OutputSteps, DocumentAndToolkitAccessors) {
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc doc;
  doc.features = 0x11;
  doc.features2 = 0x2;
  doc.pageMap.assign(2, nullptr);
  uint32_t f = 0, f2 = 0;
  yzvDocGetFeatures(&doc, &f, nullptr);
  yzvDocGetFeatures(&doc, nullptr, &f2);
  EXPECT_EQ(f, 0x11u);
  EXPECT_EQ(f2, 0x2u);
  EXPECT_TRUE(yzvDocTestFeatures2(&doc, 0x3));
  EXPECT_FALSE(yzvDocTestFeatures2(&doc, 0x1));
  YZVPage page;
  doc.pageMap[1] = &page;
  EXPECT_FALSE(yzvDocPageLoaded(&doc, 0));
  EXPECT_TRUE(yzvDocPageLoaded(&doc, 1));
  EXPECT_FALSE(yzvDocPageLoaded(&doc, 2));
  EXPECT_FALSE(yzvDocPageLoaded(&doc, -1));
  yzvDocSetCurrentPage(&doc, 1);
  EXPECT_EQ(doc.currentPage, 1);
  yzvDocSetFileName(&doc, "a.pdf");
  yzvDocSetFileName(&doc, nullptr);
  EXPECT_EQ(doc.fileName, "a.pdf");
  yzvDocSetZoneAssignment(&doc, 0);
  EXPECT_EQ(doc.zoneAssignment, 0);
  toolkitSetCurrentDoc(tk, &doc);
  EXPECT_EQ(tk->currentDoc, &doc);
  EXPECT_EQ(toolkitGetProgress(nullptr), nullptr);
  toolkitSetCurrentDoc(tk, nullptr);
  toolkitFree(tk);
}

}  // namespace
}  // namespace kyv::Qestra

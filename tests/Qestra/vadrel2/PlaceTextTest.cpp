// Text placed in a named font, font samples, font previews and extracted
// pictures written to a caller's stream.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

class PlaceText : public test::GalleyTest {
protected:
  void TearDown() override {
    test::GalleyTest::TearDown();
    for (const std::string& path : written) std::remove(path.c_str());
  }
  std::vector<std::string> written;
  XQDoc* OpenBlank(const char* name, float width, float height) {
    const std::string box = "[0 0 " + std::to_string(int(width)) + " " + std::to_string(int(height)) + "]";
    const std::string path = test::WriteTemp(name, test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                                  "<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                                                                      " /Contents 4 0 R >>",
                                                                  test::Stream("")}));
    written.push_back(path);
    XQDoc* doc = xqDocOpen(path.c_str());
    EXPECT_NE(doc, nullptr);
    return doc;
  }
  // Everything written to the stream.
  static std::string Drain(std::FILE* f) {
    std::string out;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    return out;
  }
  static uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
  }
};

// The sample starts at the middle of the font's list and goes round to its
// start, leaving out what the font cannot show, the first repeated.
TEST(FontSample, SixCharactersFromTheMiddleOfTheListOn) {
  auto all = [](uint16_t) { return true; };
  EXPECT_EQ(fontSampleFrom({'A', 'B', 'C'}, all), u"BCABBB");
  std::vector<uint16_t> many;
  for (uint16_t c = 32; c < 200; ++c) many.push_back(c);
  // 168 values: the sample starts at position 64.
  EXPECT_EQ(fontSampleFrom(many, all), u"`abcde");
  EXPECT_EQ(fontSampleFrom(many, [](uint16_t c) { return c % 2 == 0; }), u"`bdfhj");
  EXPECT_EQ(fontSampleFrom({' ', 0x2003, 'x'}, all), u"xxxxxx");
  EXPECT_EQ(fontSampleFrom({}, all), u"");
  EXPECT_EQ(fontSampleFrom({'A'}, [](uint16_t) { return false; }), u"");
}

TEST_F(PlaceText, TextGoesOnThePageInItsFontAndAlignment) {
  XQDoc* doc = OpenBlank("place_text.pdf", 400, 300);
  ASSERT_NE(doc, nullptr);
  for (const char align : {'L', 'C'}) {
    PlaceTextRequest req;
    req.text = u"Placed words";
    req.fontName = "Helvetica";
    req.fontSize = 14;
    req.align = align;
    req.anchor = YzvRect{250, 50, 150, 350};
    ASSERT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
    ASSERT_NE(req.line, nullptr);
    ichar* text = xqTLGetStr(req.line);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Placed words\n");
    std::free(text);
    EXPECT_FALSE(req.missing);
    // Left-aligned text starts at the box's left; centred text does not.
    const float start = req.line->bbox.left;
    if (align == 'L') {
      EXPECT_NEAR(start, 50, 2);
    } else {
      EXPECT_GT(start, 100);
    }
  }
  // A font sample takes the text's place: six characters the font shows.
  PlaceTextRequest sample;
  sample.text = u"gone";
  sample.fontName = "Helvetica";
  sample.fontSize = 12;
  sample.fontSample = true;
  sample.anchor = YzvRect{100, 50, 50, 350};
  ASSERT_EQ(yzvPagePlaceText(doc, &sample), 0) << yzvErrorMessage();
  ichar* text = xqTLGetStr(sample.line);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text).size(), 7u);  // and the paragraph end
  EXPECT_EQ(std::u16string(text).find(u"gone"), std::u16string::npos);
  std::free(text);
  // Moved to its baseline, the first line's baseline sits at the anchor's
  // top.
  PlaceTextRequest base;
  base.text = u"On the line";
  base.fontName = "Helvetica";
  base.fontSize = 12;
  base.moveToBaseline = true;
  base.anchor = YzvRect{200, 50, 100, 350};
  ASSERT_EQ(yzvPagePlaceText(doc, &base), 0) << yzvErrorMessage();
  XQPage* page = xqDocGetPage(doc, 0);
  const XQDisplayRect anchor = xqPageRectToDisplay(page, XQRect{200, 50, 100, 350});
  EXPECT_NEAR(base.line->baseline, anchor.top, 0.5f);
  xqPageRelease(page);
  // Without a font nothing is placed.
  PlaceTextRequest bad;
  bad.text = u"x";
  EXPECT_EQ(yzvPagePlaceText(doc, &bad), 26);
  EXPECT_STREQ(yzvErrorMessage(), "Font  not available");
  xqDocFree(doc);
}

// Text in a Latin font with letters it lacks: Greek goes in in a fallback
// font where the machine has one, and each character no font has is left
// out and named, once; nothing is dropped unnamed.
TEST_F(PlaceText, CharactersTheFontLacksTakeAFallbackOrAreNamed) {
  XQDoc* doc = OpenBlank("place_fallback.pdf", 400, 300);
  ASSERT_NE(doc, nullptr);
  PlaceTextRequest req;
  req.text = u"Latin \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u4e2d\u6587 and \u4e2d again";
  req.fontName = "Helvetica";
  req.fontSize = 12;
  req.anchor = YzvRect{250, 20, 150, 380};
  ASSERT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
  ASSERT_NE(req.line, nullptr);
  std::u16string placed;
  for (XQTextLine* l = req.line; l && xqTLGalleyHasLine(xqTLGalleyOf(req.line->galley), l); l = l->next) {
    ichar* text = xqTLGetStr(l);
    if (text) placed += text;
    std::free(text);
  }
  for (const char16_t c : req.text) {
    const bool named = std::find(req.missingChars.begin(), req.missingChars.end(), uint32_t(c)) != req.missingChars.end();
    EXPECT_NE(placed.find(c) != std::u16string::npos, named) << std::hex << unsigned(c);
  }
  std::vector<uint32_t> unique = req.missingChars;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(req.missing, !req.missingChars.empty());
  EXPECT_NE(placed.find(u"Latin "), std::u16string::npos);
  xqDocFree(doc);
}

TEST(PlaceTextWarning, NamesTheFontAndEachCharacterLeftOut) {
  const struct {
    std::vector<uint32_t> missing;
    const char* want;
  } cases[] = {
      {{}, "Some characters not available in the font F"},
      {{0x4E2D, 0x6587}, "Some characters not available in the font F: U+4E2D U+6587"},
      {{0x1F600}, "Some characters not available in the font F: U+1F600"},
      {std::vector<uint32_t>(20, 0x41), "Some characters not available in the font F: U+0041 U+0041 U+0041 U+0041 "
                                        "U+0041 U+0041 U+0041 U+0041 U+0041 U+0041 U+0041 U+0041 U+0041 U+0041 "
                                        "U+0041 U+0041 and 4 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(placeTextMissingWarning("F", c.missing), c.want);
}

// A box asked to fit scales its text: an overflowing text is set smaller. Barred from fitting, the box keeps the text as set and stays
// where its rectangle puts it, even when the baseline move is asked for.
TEST_F(PlaceText, TheFitBoxShrinksTheTextUnlessFittingIsBarred) {
  XQDoc* doc = OpenBlank("place_fit.pdf", 400, 300);
  ASSERT_NE(doc, nullptr);
  auto place = [&](bool fit, bool barred, PlaceTextRequest* req) {
    req->text = u"Far too many words for so small a box, set large enough to overflow it twice over";
    req->fontName = "Helvetica";
    req->fontSize = 24;
    req->anchor = YzvRect{250, 50, 200, 250};
    req->fitBox = fit;
    req->noFitting = barred;
    req->moveToBaseline = true;
    ASSERT_EQ(yzvPagePlaceText(doc, req), 0) << yzvErrorMessage();
    ASSERT_NE(req->line, nullptr);
  };
  PlaceTextRequest plain, fitted, barred;
  place(false, false, &plain);
  place(true, false, &fitted);
  place(true, true, &barred);
  // The fitted text is set smaller and reaches less far below the box.
  XQGalley* fittedBox = xqTLGalleyOfLine(fitted.line);
  XQGalley* barredBox = xqTLGalleyOfLine(barred.line);
  ASSERT_NE(fittedBox, nullptr);
  ASSERT_NE(barredBox, nullptr);
  EXPECT_GT(fittedBox->textScale, 0);
  EXPECT_LT(fittedBox->textScale, 0.95);
  EXPECT_TRUE(barredBox->textScale == 0 || barredBox->textScale == 1) << barredBox->textScale;
  EXPECT_EQ(xqTLGalleyOfLine(plain.line)->textScale, barredBox->textScale);
  EXPECT_GT(xqTLAutoFitOverset(barredBox), xqTLAutoFitOverset(fittedBox) + 5);
  XQPage* page = xqDocGetPage(doc, 0);
  const XQDisplayRect anchor = xqPageRectToDisplay(page, XQRect{250, 50, 200, 250});
  xqPageRelease(page);
  EXPECT_NEAR(plain.line->baseline, anchor.top, 0.5f);
  // Not moved: the first baseline lies one line's ascent inside the box.
  EXPECT_GT(std::abs(barred.line->baseline - anchor.top), 5);
  EXPECT_GT(std::abs(fitted.line->baseline - anchor.top), 1);
  xqDocFree(doc);
}

// A long text goes in with work in proportion to its length: four times
// the text, at most six times the work (the undo captures, the line boxes
// walked and the reflow's own), and every character
// on the page once, in order.
TEST_F(PlaceText, LongTextCostsWorkInProportionToItsLength) {
  auto text_of = [](size_t chars) {
    const char16_t* words[] = {u"lorem", u"ipsum", u"dolor", u"sit", u"amet", u"consectetur", u"adipiscing"};
    std::u16string out;
    for (size_t w = 0; out.size() < chars; ++w) {
      out += words[w % 7];
      out += w % 60 == 59 ? u'\n' : u' ';
    }
    out.resize(chars);
    return out;
  };
  auto work = [&](size_t chars) {
    XQDoc* doc = OpenBlank(("place_long_" + std::to_string(chars) + ".pdf").c_str(), 612, 792);
    EXPECT_NE(doc, nullptr);
    if (!doc) return int64_t(0);
    PlaceTextRequest req;
    req.text = text_of(chars);
    req.fontName = "Helvetica";
    req.fontSize = 10;
    req.anchor = YzvRect{740, 72, 72, 540};
    const int64_t before = xqUndoCapturedChars() + xqTLBoxCharsWalked() + xqTLReflowWork();
    EXPECT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
    const int64_t spent = xqUndoCapturedChars() + xqTLBoxCharsWalked() + xqTLReflowWork() - before;
    // Every character is there, in order, and the box's lines step down.
    std::u16string placed;
    float last_baseline = 1e9f;
    bool descending = true;
    XQGalley* box = req.line ? xqTLGalleyOfLine(req.line) : nullptr;
    for (XQTextLine* l = req.line; l && xqTLGalleyOfLine(l) == box; l = l->next) {
      ichar* s = xqTLGetStr(l);
      if (s) placed += std::u16string(s);
      std::free(s);
      if (l->count > 0) {
        descending = descending && l->baseline < last_baseline;
        last_baseline = l->baseline;
      }
    }
    std::u16string want;
    for (char16_t c : req.text) {
      if (c != u' ' && c != u'\n') want.push_back(c);
    }
    std::u16string got;
    for (char16_t c : placed) {
      if (c != u' ' && c != u'\n' && c != 13) got.push_back(c);
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(descending);
    xqDocFree(doc);
    return spent;
  };
  const int64_t short_work = work(4000);
  const int64_t long_work = work(16000);
  ASSERT_GT(short_work, 0);
  EXPECT_LE(long_work, 6 * short_work) << short_work << " against " << long_work;
}

// Placed text of many paragraphs and words is one undo step: undoing it
// once takes every paragraph out again, not one character.
TEST_F(PlaceText, PlacedTextIsOneUndoStep) {
  XQDoc* doc = OpenBlank("place_undo.pdf", 612, 792);
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQTextLine* line = xqTLGalleyCreateInRect(page, xqPageRectToDisplay(page, XQRect{740, 72, 72, 540}),
                                            xqFontLoad(doc, "Helvetica", -1), 10, nullptr);
  ASSERT_NE(line, nullptr);
  std::u16string text;
  for (int p = 0; p < 5; ++p) text += u"first words of a paragraph that runs on past a line or two of the box here\n";
  auto chars = [&]() {
    size_t n = 0;
    for (XQTextLine* l = line; l && xqTLGalleyHasLine(xqTLGalleyOf(line->galley), l); l = l->next) {
      for (int i = 0; i < l->count; ++i) n += xqTLIsControlChar(l->chars[i]) ? 0 : 1;
    }
    return n;
  };
  const size_t empty = chars();
  const int steps = xqDocUndoCount(doc);
  bool missing = false;
  ASSERT_EQ(placeTextInsert(line, text, xqFontLoad(doc, "Helvetica", -1), 10, nullptr, nullptr, &missing), 0);
  EXPECT_FALSE(missing);
  EXPECT_GT(chars(), empty + 300);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(chars(), empty);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A placed text is one step that holds the box as it was before the text:
// undone, the box is empty again; redone, every line is back as placed;
// and the step holds a few characters, not the whole text a second time
// for the reflow after the insertion.
TEST_F(PlaceText, PlacedBoxUndoesAndRedoesHoldingItsEmptyBox) {
  XQDoc* doc = OpenBlank("place_undo_redo.pdf", 612, 792);
  ASSERT_NE(doc, nullptr);
  PlaceTextRequest req;
  for (size_t w = 0; req.text.size() < 12000; ++w) {
    req.text += w % 5 == 4 ? u"stone" : w % 3 ? u"harbour" : u"a";
    req.text += w % 60 == 59 ? u'\n' : u' ';
  }
  req.fontName = "Helvetica";
  req.fontSize = 6;
  req.anchor = YzvRect{740, 72, 72, 540};
  const int steps = xqDocUndoCount(doc);
  const int64_t captured = xqUndoCapturedChars();
  ASSERT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
  EXPECT_LT(xqUndoCapturedChars() - captured, int64_t(req.text.size() / 16));
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_NE(req.line, nullptr);
  XQGalley* box = xqTLGalleyOfLine(req.line);
  struct Line {
    std::u16string text;
    float baseline;
    bool operator==(const Line& o) const { return text == o.text && baseline == o.baseline; }
  };
  auto lines = [&] {
    std::vector<Line> out;
    for (XQTextLine* l = box->firstLine; l && xqTLGalleyHasLine(box, l); l = l->next) {
      ichar* s = xqTLGetStr(l);
      out.push_back({s ? std::u16string(s) : std::u16string(), l->baseline});
      std::free(s);
    }
    return out;
  };
  auto letters = [&] {
    size_t n = 0;
    for (const Line& l : lines()) n += size_t(std::count_if(l.text.begin(), l.text.end(), [](char16_t c) { return c > 32; }));
    return n;
  };
  const std::vector<Line> placed = lines();
  ASSERT_GT(placed.size(), 20u);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(letters(), 0u);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_TRUE(lines() == placed);
  xqDocFree(doc);
}

// Text put into a full box and the reflow after it are one step that holds
// the box once, as it was before the text: undone, the box reads as
// before; redone, as after the reflow.
TEST_F(PlaceText, TextAndItsReflowHoldTheBoxOnce) {
  XQDoc* doc = OpenBlank("place_more.pdf", 612, 792);
  ASSERT_NE(doc, nullptr);
  PlaceTextRequest req;
  for (size_t w = 0; req.text.size() < 8000; ++w) {
    req.text += w % 5 == 4 ? u"stone" : w % 3 ? u"harbour" : u"a";
    req.text += w % 60 == 59 ? u'\n' : u' ';
  }
  req.fontName = "Helvetica";
  req.fontSize = 6;
  req.anchor = YzvRect{740, 72, 72, 540};
  ASSERT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
  ASSERT_NE(req.line, nullptr);
  XQGalley* box = xqTLGalleyOfLine(req.line);
  auto text = [&] {
    std::u16string out;
    for (XQTextLine* l = box->firstLine; l && xqTLGalleyHasLine(box, l); l = l->next) {
      ichar* s = xqTLGetStr(l);
      if (s) out += std::u16string(s) + u'|';
      std::free(s);
    }
    return out;
  };
  const std::u16string before = text();
  XQTextLine* last = box->firstLine;
  while (last->next && xqTLGalleyHasLine(box, last->next) && last->next->count > 0) last = last->next;
  const int steps = xqDocUndoCount(doc);
  const int64_t held = xqDocUndoHeld(doc);
  bool missing = false;
  ASSERT_EQ(placeTextInsert(last, u"a closing word or two\n", req.font, 6, nullptr, nullptr, &missing), 0);
  ASSERT_EQ(xqTLReflow(last), 0);
  const std::u16string after = text();
  ASSERT_NE(after, before);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  // Once the box's characters and lines, not twice.
  EXPECT_LT(xqDocUndoHeld(doc) - held, int64_t(req.text.size() * 3 / 2)) << held << " then " << xqDocUndoHeld(doc);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(text(), before);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(text(), after);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(text(), before);
  xqDocFree(doc);
}

// Past 64,000 characters the work stays in proportion: each character's
// capture for undo finds its box held already without walking back to the
// box's first line (the walk back counted with the captures, the line
// boxes and the reflow's own work).
TEST_F(PlaceText, TextPastSixtyFourThousandCharactersCostsWorkInProportion) {
  auto work = [&](size_t chars) {
    XQDoc* doc = OpenBlank(("place_longer_" + std::to_string(chars) + ".pdf").c_str(), 612, 792);
    EXPECT_NE(doc, nullptr);
    if (!doc) return int64_t(0);
    PlaceTextRequest req;
    for (size_t w = 0; req.text.size() < chars; ++w) {
      req.text += w % 5 == 4 ? u"stone" : w % 3 ? u"harbour" : u"a";
      req.text += w % 60 == 59 ? u'\n' : u' ';
    }
    req.text.resize(chars);
    req.fontName = "Helvetica";
    req.fontSize = 6;
    req.anchor = YzvRect{740, 72, 72, 540};
    auto spent = [] { return xqUndoCapturedChars() + xqTLBoxCharsWalked() + xqTLReflowWork() + xqTLHeadLinesWalked(); };
    const int64_t before = spent();
    EXPECT_EQ(yzvPagePlaceText(doc, &req), 0) << yzvErrorMessage();
    const int64_t after = spent();
    xqDocFree(doc);
    return after - before;
  };
  const int64_t short_work = work(16000);
  const int64_t long_work = work(64000);
  ASSERT_GT(short_work, 0);
  EXPECT_LT(long_work, 6 * short_work) << short_work << " against " << long_work;
}

// A long text of many paragraphs put into a box that holds text already,
// at a line past the box's first, is undone exactly: the box's lines come
// back with their text and places, and redoing puts the long text back.
TEST_F(PlaceText, UndoAfterALongInsertRestoresTheBox) {
  XQDoc* doc = OpenBlank("place_long_undo.pdf", 612, 792);
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  PDF::YzvFont* font = xqFontLoad(doc, "Helvetica", -1);
  XQTextLine* line =
      xqTLGalleyCreateInRect(page, xqPageRectToDisplay(page, XQRect{740, 72, 72, 540}), font, 8, nullptr);
  ASSERT_NE(line, nullptr);
  XQGalley* box = xqTLGalleyOf(line->galley);
  bool missing = false;
  ASSERT_EQ(placeTextInsert(line, u"alpha beta gamma\ndelta epsilon\nzeta eta theta iota\n", font, 8, nullptr, nullptr,
                            &missing),
            0);
  struct Line {
    const XQTextLine* line;
    std::u16string text;
    float baseline;
  };
  auto lines = [&] {
    std::vector<Line> out;
    for (XQTextLine* l = box->firstLine; l && xqTLGalleyHasLine(box, l); l = l->next) {
      ichar* s = xqTLGetStr(l);
      out.push_back({l, s ? std::u16string(s) : std::u16string(), l->baseline});
      std::free(s);
    }
    return out;
  };
  const std::vector<Line> kept = lines();
  ASSERT_GE(kept.size(), 3u);
  XQTextLine* last = box->firstLine;
  while (last->next && xqTLGalleyHasLine(box, last->next) && last->next->count > 0) last = last->next;
  ASSERT_NE(last, box->firstLine);
  std::u16string text;
  for (int p = 0; text.size() < 20000; ++p) {
    text += u"paragraph " + std::u16string(1, char16_t(u'a' + p % 26)) +
            u" of words that run on past one line of the box and into the next lines of it\n";
  }
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(placeTextInsert(last, text, font, 8, nullptr, nullptr, &missing), 0);
  EXPECT_FALSE(missing);
  const std::vector<Line> placed = lines();
  EXPECT_GT(placed.size(), kept.size() + 100);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  const std::vector<Line> undone = lines();
  ASSERT_EQ(undone.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(undone[i].line, kept[i].line) << i;
    EXPECT_EQ(undone[i].text, kept[i].text) << i;
    EXPECT_FLOAT_EQ(undone[i].baseline, kept[i].baseline) << i;
  }
  ASSERT_EQ(xqDocRedo(doc), 0);
  const std::vector<Line> redone = lines();
  ASSERT_EQ(redone.size(), placed.size());
  for (size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(redone[i].text, placed[i].text) << i;
  xqPageRelease(page);
  xqDocFree(doc);
}

// Text objects come in drawing order, group members in their group's
// place, however deep the nesting; a nonzero step ends the walk with its
// result.
TEST_F(PlaceText, TheTextObjectWalkEntersGroupsInDrawingOrder) {
  XQDoc* doc = OpenBlank("walk_text.pdf", 400, 300);
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  yzvChain* pool = xqPageGetObjectChain(page);
  auto text = [&](int id) {
    XQVisual* v = xqVisCreate(pool, XQ_VIS_TEXT, 0);
    v->oid = uint32_t(id);
    return v;
  };
  // t1, [path, t2, [[[ ... t3 ... ]]], t4], path, t5
  XQVisual* t1 = text(1);
  XQGroupVisual* outer = xqGroupCreate(pool, kXQGroupClip, nullptr, nullptr);
  t1->next = &outer->header;
  xqVisAppendChild(outer, xqVisCreate(pool, XQ_VIS_PATH, 0));
  xqVisAppendChild(outer, text(2));
  XQGroupVisual* deep = outer;
  XQGroupVisual* nest = nullptr;
  for (int i = 0; i < 20000; ++i) {
    XQGroupVisual* g = xqGroupCreate(pool, kXQGroupSelect, nullptr, nullptr);
    xqVisAppendChild(deep, &g->header);
    if (!nest) nest = g;
    deep = g;
  }
  xqVisAppendChild(deep, text(3));
  xqVisAppendChild(outer, text(4));
  XQVisual* path = xqVisCreate(pool, XQ_VIS_PATH, 0);
  outer->header.next = path;
  path->next = text(5);
  std::vector<uint32_t> seen;
  EXPECT_EQ(walkTextObjects(doc, t1,
                            [&](XQDoc* d, XQVisual* v) {
                              EXPECT_EQ(d, doc);
                              seen.push_back(v->oid);
                              return 0;
                            }),
            0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  seen.clear();
  EXPECT_EQ(walkTextObjects(doc, t1,
                            [&](XQDoc*, XQVisual* v) {
                              seen.push_back(v->oid);
                              return v->oid == 3 ? 19 : 0;
                            }),
            19);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(walkTextObjects(doc, nullptr, [](XQDoc*, XQVisual*) { return 1; }), 0);
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST(ImageName, TheSuffixIsAddedUnlessTheNameEndsInIt) {
  const struct {
    const char* name;
    const char* suffix;
    const char* out;
  } cases[] = {
      {"Photo.PNG", ".png", "Photo.PNG"}, {"photo", ".png", "photo.png"},   {"photo.jpg", ".png", "photo.jpg.png"},
      {"", ".png", ".png"},               {"png", ".png", "png.png"},       {"a/../b", ".tif", "a/../b.tif"},
      {"x.Tif", ".TIF", "x.Tif"},         {"name", "", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(addSuffixToImageName(c.name, c.suffix), c.out) << c.name << " " << c.suffix;
}

// A preview is a PNG of the preview's size in the caller's stream; the
// sample is drawn (the image differs from a blank one) and what the font
// cannot show is collected. Each preview stands alone.
TEST_F(PlaceText, AFontPreviewIsAPngInTheCallersStream) {
  auto preview = [&](const std::u16string& sample, FontPreviewJob* job) {
    job->fontName = "Helvetica";
    job->width = 300;
    job->height = 50;
    job->sample = sample;
    job->collectMissing = true;
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(yzvFontPreview(job, f), 0) << yzvErrorMessage();
    const std::string png = Drain(f);
    std::fclose(f);
    return png;
  };
  FontPreviewJob job;
  const std::string text = preview(u"Quick brown \u4E2D", &job);
  ASSERT_GT(text.size(), 24u);
  EXPECT_EQ(text.substr(1, 3), "PNG");
  EXPECT_EQ(Be32(text, 16), 300u);
  EXPECT_EQ(Be32(text, 20), 50u);
  EXPECT_EQ(job.missing, u"\u4E2D");
  FontPreviewJob blank_job;
  const std::string blank = preview(u"   ", &blank_job);
  EXPECT_EQ(blank.substr(1, 3), "PNG");
  EXPECT_TRUE(blank_job.missing.empty());
  EXPECT_GT(text.size(), blank.size());
  // The same preview again draws the same image: nothing is left behind.
  FontPreviewJob again;
  EXPECT_EQ(preview(u"Quick brown \u4E2D", &again), text);
  // A size past any page is refused.
  FontPreviewJob huge;
  huge.fontName = "Helvetica";
  huge.width = 1e9f;
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(yzvFontPreview(&huge, f), 19);
  EXPECT_EQ(Drain(f), "");
  std::fclose(f);
}

// A picture comes out at its own pixel size in the kind asked for.
TEST_F(PlaceText, APictureIsExtractedToTheCallersStream) {
  Toolkit* tk = toolkitCreate(nullptr);
  ASSERT_NE(tk, nullptr);
  YZVDoc* doc = yzvDocCreate(tk, test::GalleyData("picture_caption.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  XQVisual* image = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v && !image; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) image = v;
  }
  ASSERT_NE(image, nullptr);
  const auto picture = pictureFromImageElement(page, image, false);
  struct Kind {
    int kind;
    std::string magic;
  } kinds[] = {{0, "\xFF\xD8"}, {1, "II"}, {3, "BM"}, {2, "\x89PNG"}};
  for (const Kind& k : kinds) {
    std::FILE* f = std::tmpfile();
    ASSERT_EQ(yzvImageExtract(page, image, k.kind, f), 0) << yzvErrorMessage();
    const std::string bytes = Drain(f);
    std::fclose(f);
    ASSERT_GE(bytes.size(), 24u) << k.kind;
    EXPECT_EQ(bytes.substr(0, k.magic.size()), k.magic) << k.kind;
    if (k.kind == 2 && picture->pixelWidth > 0) {
      EXPECT_EQ(Be32(bytes, 16), uint32_t(picture->pixelWidth));
      EXPECT_EQ(Be32(bytes, 20), uint32_t(picture->pixelHeight));
    }
  }
  // No element (or no page, or no file) is a bad argument, reported as
  // such, with nothing written.
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(yzvImageExtract(page, nullptr, 2, f), 24);
  EXPECT_STREQ(yzvErrorMessage(), "Invalid argument: yzvImageExtract");
  EXPECT_EQ(Drain(f), "");
  EXPECT_EQ(yzvImageExtract(nullptr, image, 2, f), 24);
  EXPECT_EQ(yzvImageExtract(page, image, 2, nullptr), 24);
  PlaceTextRequest req;
  EXPECT_EQ(yzvPagePlaceText(nullptr, &req), 24);
  EXPECT_STREQ(yzvErrorMessage(), "Invalid argument: yzvPagePlaceText");
  EXPECT_EQ(yzvPagePlaceText(xqPageGetDoc(page->engine), nullptr), 24);
  FontPreviewJob job;
  EXPECT_EQ(yzvFontPreview(nullptr, f), 24);
  EXPECT_EQ(yzvFontPreview(&job, nullptr), 24);
  EXPECT_STREQ(yzvErrorMessage(), "Invalid argument: yzvFontPreview");
  std::fclose(f);
  yzvPageRelease(page);
  toolkitFree(tk);
}

// The fallback warning over two font objects of one name (a file's two
// subsets of a face, one holding the letter the other lacks) names each by
// its object too: "not available in font X: set with font X" said nothing.
// Fonts of different names are named as they are.
TEST_F(PlaceText, TheFallbackWarningTellsTwoFontsOfOneNameByTheirObjects) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Fixtura /Encoding /WinAnsiEncoding >>";
  const std::string path = test::WriteTemp(
      "same_name_fonts.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 << /Type /Font /Subtype /Type1 "
                     "/BaseFont /GHIJKL+Other /Encoding /WinAnsiEncoding >> >> >> >>",
                     test::Stream("BT /F1 10 Tf 72 700 Td (a) Tj /F2 10 Tf (K) Tj /F3 10 Tf (b) Tj /F4 10 Tf (c) Tj ET"), font, font,
                     "<< /Type /Font /Subtype /Type1 /BaseFont /GHIJKL+Other /Encoding /WinAnsiEncoding >>"}));
  written.push_back(path);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  SDF::Obj* fonts = xqPageGetResources(page)->FindObj("Font");
  PDF::YzvFont* lacking = xqFontFromDict(doc, fonts->FindObj("F1"));
  PDF::YzvFont* holding = xqFontFromDict(doc, fonts->FindObj("F2"));
  PDF::YzvFont* other = xqFontFromDict(doc, fonts->FindObj("F3"));
  // Written inside the page's resources: no object of its own to name.
  PDF::YzvFont* inner = xqFontFromDict(doc, fonts->FindObj("F4"));
  ASSERT_TRUE(lacking && holding && other && inner);
  ASSERT_NE(lacking, holding);
  struct Case {
    std::vector<uint32_t> chars;
    PDF::YzvFont *face, *fallback;
    const char* said;
  };
  const Case cases[] = {
      {{'K'}, lacking, holding,
       "Character U+004B is not available in font ABCDEF+Fixtura (object 5): set with font ABCDEF+Fixtura (object 6)"},
      {{'K', 'Q'}, holding, lacking,
       "Characters U+004B U+0051 are not available in font ABCDEF+Fixtura (object 6): set with font ABCDEF+Fixtura "
       "(object 5)"},
      {{'K'}, lacking, other, "Character U+004B is not available in font ABCDEF+Fixtura: set with font GHIJKL+Other"},
      {{'c'}, other, inner,
       "Character U+0063 is not available in font GHIJKL+Other (object 7): set with font GHIJKL+Other (an unnumbered "
       "object)"},
  };
  for (const Case& c : cases) EXPECT_EQ(fallbackFontWarning(c.chars, c.face, c.fallback), c.said);
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra

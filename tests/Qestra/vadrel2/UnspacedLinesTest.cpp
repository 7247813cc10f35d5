// Paragraphs of Chinese, Japanese and Korean text read from a page and set
// again by a Replace: lines joined with no space where the script sets
// none, and broken between letters as those scripts break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"

namespace kyv::Qestra {
namespace {

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t v = c;
    int more = 0;
    if (c >= 0xF0) {
      v = c & 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      v = c & 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      v = c & 0x1F;
      more = 1;
    }
    ++i;
    for (int k = 0; k < more && i < s.size(); ++k, ++i) v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out += char16_t(v);  // the fixtures hold no character beyond the basic plane
  }
  return out;
}

// One paragraph of lines (UTF-8), set from x 72 at `size` (12 pt unless
// told), `pitch` pt apart
// (16 unless told), on a page 384 pt wide (a 240 pt measure between
// margins of 72 pt), in an Identity-H font over a CJK face whose codes are
// the characters' Unicode values: ideographs, kana and Hangul a full em
// wide, the printable ASCII half an em. The lines hold no space glyph at
// their ends. An empty line draws nothing and sets the next line half a
// pitch further down: a paragraph's gap. A line that opens with '>' is set
// an em in (from x 84 at 12 pt), the '>' not drawn. A `look` draws the page so that
// it shows as upright all the same: its content turned back on a page its
// /Rotate turns, or mirrored.
enum class Look { kUpright, kTurnedBack, kMirroredAcross, kMirroredDown };
std::string ParagraphPdf(const std::vector<std::string>& lines, int pitch = 16, Look look = Look::kUpright,
                         int size = 12) {
  std::string content;
  std::vector<char16_t> codes;
  int y = 700;
  for (const std::string& line : lines) {
    if (line.empty()) {
      y -= pitch / 2;
      continue;
    }
    const bool in = line[0] == '>';
    content += "BT /F1 " + std::to_string(size) + " Tf " + (in ? std::to_string(72 + size) : "72") + " " +
               std::to_string(y) + " Td <";
    for (char16_t c : Utf16(in ? line.substr(1) : line)) {
      char four[8];
      std::snprintf(four, sizeof four, "%04X", unsigned(c));
      content += four;
      if (c > 0x7E && std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    }
    content += "> Tj ET\n";
    y -= pitch;
  }
  std::string media = "/MediaBox [0 0 384 792]";
  if (look == Look::kTurnedBack) {
    content = "q 0 1 -1 0 792 0 cm\n" + content + "Q\n";
    media = "/MediaBox [0 0 792 384] /Rotate 90";
  } else if (look == Look::kMirroredAcross) {
    content = "q -1 0 0 1 384 0 cm\n" + content + "Q\n";
  } else if (look == Look::kMirroredDown) {
    content = "q 1 0 0 -1 0 792 cm\n" + content + "Q\n";
  }
  std::string chars;
  for (size_t k = 0; k < codes.size(); k += 100) {
    const size_t n = std::min<size_t>(100, codes.size() - k);
    chars += std::to_string(n) + " beginbfchar ";
    for (size_t j = k; j < k + n; ++j) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "<%04X> <%04X> ", unsigned(codes[j]), unsigned(codes[j]));
      chars += entry;
    }
    chars += "endbfchar ";
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange " +
      chars + "endcmap CMapName currentdict /CMap defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + media + " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKsc-Regular /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSansCJKsc-Regular /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [32 126 500] /CIDToGIDMap /Identity >>",
      stream(cmap),
  });
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_unspaced_" + name + ".pdf";
}

// The page's lines as pdftotext reads them, top to bottom, each with
// where its text ends (points from the page's left).
struct ReadLine {
  std::string text;
  double right = 0;
};
std::vector<ReadLine> ReadLines(const std::string& pdf) {
  std::vector<ReadLine> lines;
  double at = -1;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    if (lines.empty() || w.yMin > at + 6) {
      lines.push_back({});
      at = w.yMin;
    } else {
      lines.back().text += ' ';
    }
    lines.back().text += w.text;
    lines.back().right = std::max(lines.back().right, w.xMax);
  }
  return lines;
}

std::string Joined(const std::vector<ReadLine>& lines, const char* between) {
  std::string out;
  for (const ReadLine& l : lines) out += (out.empty() ? "" : between) + l.text;
  return out;
}

// Whether the UTF-8 text starts with one of the characters.
bool StartsWithAny(const std::string& text, std::initializer_list<const char*> any) {
  for (const char* c : any) {
    if (text.rfind(c, 0) == 0) return true;
  }
  return false;
}

int Replace(const std::string& in, const std::string& out, const std::string& from, const std::string& to,
            ReplaceCounts* counts) {
  return ReplaceTextInPdf(in, out, {ReplacePair{from, to, true, false, false}}, ReplaceSettings{}, counts);
}

// A Chinese paragraph of three lines, 20 ideographs (240 pt) to a full
// line. The Replace grows its second line by two; the ideograph and the
// comma after its old end would open the third line, and a comma opens no
// line. No space stands where the lines ended: the text reads on across
// each old line end as one run, and the lines wrap between ideographs
// within the measure.
TEST(UnspacedLinesTest, ChineseParagraphGrownByAReplaceWrapsBetweenIdeographsWithNoSpaces) {
  const std::vector<std::string> lines = {
      "我们的产品介绍说明书里包含了很多重要的内",
      "容请在使用之前仔细阅读全部的说明以便，正",
      "确地使用本产品。",
  };
  const std::string in = TempPath("zh_in"), out = TempPath("zh_out");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines);
  ReplaceCounts counts;
  ASSERT_EQ(Replace(in, out, "仔细", "非常仔细", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  const std::string text = Joined(read, "|");
  ASSERT_GE(read.size(), 3u) << text;
  // One run of text, the lines' ends only where a line now ends.
  std::string whole;
  for (const ReadLine& l : read) whole += l.text;
  EXPECT_EQ(whole,
            "我们的产品介绍说明书里包含了很多重要的内容请在使用之前非常仔细阅读全部的说明以便，正确地使用本产品。")
      << text;
  EXPECT_EQ(whole.find(' '), std::string::npos) << text;
  for (const ReadLine& l : read) {
    EXPECT_LE(l.right, 72 + 240 + 0.5) << text;
    EXPECT_FALSE(StartsWithAny(l.text, {"，", "。"})) << text;
  }
  // The first line stays as it was; the second ends before the ideograph
  // the comma follows, the rest of the text on the third.
  EXPECT_EQ(read[0].text, lines[0]) << text;
  EXPECT_EQ(read[1].text, "容请在使用之前非常仔细阅读全部的说明以") << text;
  EXPECT_EQ(read[2].text, "便，正确地使用本产品。") << text;

  // Three replaces in the paragraph set it three times, each from the
  // lines the one before left, their ends now the reflow's own: the same
  // places to break and no gaps.
  const std::string out2 = TempPath("zh_out2");
  ASSERT_EQ(ReplaceTextInPdf(in, out2,
                             {ReplacePair{"仔细", "非常仔细", true, false, false},
                              ReplacePair{"产品。", "新产品。", true, false, false},
                              ReplacePair{"阅读", "地阅读", true, false, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 3);
  const std::vector<ReadLine> twice = ReadLines(out2);
  const std::string text2 = Joined(twice, "|");
  std::string whole2;
  for (const ReadLine& l : twice) {
    whole2 += l.text;
    EXPECT_LE(l.right, 72 + 240 + 0.5) << text2;
    EXPECT_FALSE(StartsWithAny(l.text, {"，", "。"})) << text2;
  }
  EXPECT_EQ(whole2,
            "我们的产品介绍说明书里包含了很多重要的内容请在使用之前非常仔细地阅读全部的说明以便，正确地使用本新产品。")
      << text2;
  for (const std::string& p : {in, out, out2}) std::remove(p.c_str());
}

// Japanese kana: the breaker ends no line before a small kana or the
// prolonged sound mark, nor after an opening bracket, and closes no gap
// at the old line ends either.
TEST(UnspacedLinesTest, JapaneseLinesWrapBetweenKanaButNotBeforeSmallKanaOrAfterABracket) {
  const std::vector<std::string> lines = {
      "わたくしといふ現象はかりそめのひとつの青",
      "い照明ですせはしくせはしく明滅しなラーメ",
      "ンをたべた。",
  };
  const std::string in = TempPath("ja_in"), out = TempPath("ja_out");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines);
  ReplaceCounts counts;
  // Two kana more on the second line: "ー" would open the third.
  ASSERT_EQ(Replace(in, out, "照明", "照明灯火", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  const std::string text = Joined(read, "|");
  ASSERT_GE(read.size(), 3u) << text;
  std::string whole;
  for (const ReadLine& l : read) whole += l.text;
  EXPECT_EQ(whole, "わたくしといふ現象はかりそめのひとつの青い照明灯火ですせはしくせはしく明滅しなラーメンをたべた。")
      << text;
  for (const ReadLine& l : read) {
    EXPECT_LE(l.right, 72 + 240 + 0.5) << text;
    EXPECT_FALSE(StartsWithAny(l.text, {"ー", "ゃ", "ゅ", "ょ", "っ", "。"})) << text;
  }
  EXPECT_EQ(read[1].text, "い照明灯火ですせはしくせはしく明滅しな") << text;
  EXPECT_EQ(read[2].text, "ラーメンをたべた。") << text;

  // An opening bracket stays with what it opens: "「" would end the line.
  const std::vector<std::string> quoted = {
      "わたくしといふ現象はかりそめのひとつの青",
      "い照明ですせはしくせはしく明滅しなが「ら",
      "」とたべた。",
  };
  const std::string in2 = TempPath("ja2_in"), out2 = TempPath("ja2_out");
  std::ofstream(in2, std::ios::binary) << ParagraphPdf(quoted);
  ASSERT_EQ(Replace(in2, out2, "照明", "照明灯", &counts), 0) << yzvErrorMessage();
  const std::vector<ReadLine> read2 = ReadLines(out2);
  const std::string text2 = Joined(read2, "|");
  ASSERT_GE(read2.size(), 3u) << text2;
  EXPECT_EQ(read2[1].text, "い照明灯ですせはしくせはしく明滅しなが") << text2;
  EXPECT_EQ(read2[2].text, "「ら」とたべた。") << text2;
  for (const std::string& p : {in, out, in2, out2}) std::remove(p.c_str());
}

// Korean sets spaces between its words: a line's end between two words is
// a space when they meet again, and lines still end only at spaces.
TEST(UnspacedLinesTest, KoreanParagraphKeepsItsSpacesAndWrapsAtThem) {
  const std::vector<std::string> lines = {
      "한국어를 배우는 학생들이 매일 열심히",
      "공부합니다 선생님은 친절하게 가르쳐",
      "주십니다.",
  };
  const std::string in = TempPath("ko_in"), out = TempPath("ko_out");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines);
  ReplaceCounts counts;
  ASSERT_EQ(Replace(in, out, "배우는", "배우고 있는", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  const std::string text = Joined(read, "|");
  ASSERT_GE(read.size(), 2u) << text;
  // Every word whole, and the words of the old line ends apart.
  EXPECT_EQ(Joined(read, " "), "한국어를 배우고 있는 학생들이 매일 열심히 공부합니다 선생님은 친절하게 가르쳐 주십니다.")
      << text;
  for (const ReadLine& l : read) EXPECT_LE(l.right, 72 + 240 + 0.5) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Japanese set 20 pt apart at 12 pt, as Japanese text is set 1.5 to 2
// sizes apart, wider than Latin leading. A line that ends at the measure
// (within one character of it) with no sentence's end goes on in the next
// line; a short line (a heading) and a full line ending in "。" end their
// paragraphs. Read so, the export gives each paragraph one unit, and a
// Replace reflows its paragraph whole: no short line in mid-sentence where
// the old line ended.
TEST(UnspacedLinesTest, WidelySpacedJapaneseLinesWrappedAtTheMeasureReadAsOneParagraph) {
  const std::vector<std::string> lines = {
      "新しい図書館は来週の日曜日午前十時に開館",
      "します。皆様のご来館を心よりお待ちしてお",
      "ります。",
      "",
      "ご案内",
      "駐車場は地下二階にあり、どなたでもご利用",
      "いただけます。受付は一階正面入口にある。",
      "開館時間は午前十時から午後六時までです。",
  };
  const std::string in = TempPath("ja_wide_in"), out = TempPath("ja_wide_out");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines, 20);
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  std::vector<std::string> sources;
  for (size_t at = xliff.find("<source>"); at != std::string::npos; at = xliff.find("<source>", at + 1)) {
    const size_t end = xliff.find("</source>", at);
    ASSERT_NE(end, std::string::npos) << xliff;
    sources.push_back(xliff.substr(at + 8, end - at - 8));
  }
  const std::vector<std::string> expected = {
      "新しい図書館は来週の日曜日午前十時に開館します。皆様のご来館を心よりお待ちしております。",
      "ご案内",
      "駐車場は地下二階にあり、どなたでもご利用いただけます。受付は一階正面入口にある。",
      "開館時間は午前十時から午後六時までです。",
  };
  EXPECT_EQ(sources, expected) << xliff;

  ReplaceCounts counts;
  ASSERT_EQ(Replace(in, out, "図書館", "市立図書館", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  const std::string text = Joined(read, "|");
  ASSERT_GE(read.size(), 3u) << text;
  // The first paragraph's lines up to its last fill the measure; the text
  // after it stands as it was.
  std::string whole;
  size_t k = 0;
  for (; k < read.size() && whole.size() < expected[0].size() + 6; ++k) {
    whole += read[k].text;
    EXPECT_LE(read[k].right, 72 + 240 + 0.5) << text;
    EXPECT_FALSE(StartsWithAny(read[k].text, {"、", "。", "」"})) << text;
    if (whole.size() < expected[0].size() + 6) {
      EXPECT_GE(read[k].right, 72 + 240 - 12 - 0.5) << text;
    }
  }
  EXPECT_EQ(whole, "新しい市立図書館は来週の日曜日午前十時に開館します。皆様のご来館を心よりお待ちしております。") << text;
  ASSERT_EQ(read.size(), k + 4) << text;
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(read[k + i].text, lines[4 + i]) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Paragraphs whose first lines are set an em in, as Japanese paragraphs
// open: a first line goes on in the line under it, set out at the margin;
// a full line that ends a quotation ("」") with no full stop, over a line
// set in, ends its paragraph.
TEST(UnspacedLinesTest, WidelySpacedJapaneseParagraphsOpenedAnEmInReadApart) {
  const std::vector<std::string> lines = {
      ">新しい図書館は来週の日曜日午前十時に開",
      "館します。入口に「本日は開館記念日です」",
      ">皆様のご来館を心からお待ちしています。",
  };
  const std::string in = TempPath("ja_indent");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines, 20);
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  std::vector<std::string> sources;
  for (size_t at = xliff.find("<source>"); at != std::string::npos; at = xliff.find("<source>", at + 1)) {
    const size_t end = xliff.find("</source>", at);
    ASSERT_NE(end, std::string::npos) << xliff;
    sources.push_back(xliff.substr(at + 8, end - at - 8));
  }
  const std::vector<std::string> expected = {
      "新しい図書館は来週の日曜日午前十時に開館します。入口に「本日は開館記念日です」",
      "皆様のご来館を心からお待ちしています。",
  };
  EXPECT_EQ(sources, expected) << xliff;
  std::remove(in.c_str());
}

// The items of a list and the lines of a table of contents, each filling
// the measure with no sentence's end, set as widely apart: an item's label
// (a bullet, a mark, a number with its stop or comma, or in parentheses)
// opens each next line, and a contents line ends in its page number. Each
// stays a paragraph of its own.
TEST(UnspacedLinesTest, WidelySpacedJapaneseListItemsAndContentsLinesStayApart) {
  const std::vector<std::string> lines = {
      "・市立図書館の開館時間は午前十時から午後六",
      "・駐車場は地下二階にあり、どなたでも使え",
      "１．受付は一階の正面入口の右側にございま",
      "（２）貸出は一人につき十冊まで、二週間の",
      "二、图书馆的开放时间为每天上午十点到晚上",
      "①返却は閉館後でも返却ポストをご利用いた",
      "",
      "第一章　総則……………………………………１",
      "第二章　図書の貸出……………………………３",
  };
  const std::string in = TempPath("ja_items");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines, 20);
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  std::vector<std::string> sources;
  for (size_t at = xliff.find("<source>"); at != std::string::npos; at = xliff.find("<source>", at + 1)) {
    const size_t end = xliff.find("</source>", at);
    ASSERT_NE(end, std::string::npos) << xliff;
    sources.push_back(xliff.substr(at + 8, end - at - 8));
  }
  std::vector<std::string> expected;
  for (const std::string& l : lines) {
    if (!l.empty()) expected.push_back(l);
  }
  EXPECT_EQ(sources, expected) << xliff;
  std::remove(in.c_str());
}

// A line ended well short of the measure in Japanese text, which wraps
// between any two characters, was ended by its author: its next line's
// first character would have fitted. A Replace above it wraps the line
// before and keeps that end (read as wrapped, "い照明です" ran on into the
// next line, whose whole text was taken for one word that did not fit).
TEST(UnspacedLinesTest, JapaneseLineItsAuthorEndedShortKeepsItsEndThroughAReplace) {
  const std::vector<std::string> lines = {
      "わたくしといふ現象はかりそめのひとつの青",
      "い照明です",
      "せはしくせはしく明滅しながらいかにもたし",
      "かにともりつづける。",
  };
  const std::string in = TempPath("ja_short_in"), out = TempPath("ja_short_out");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines);
  ReplaceCounts counts;
  ASSERT_EQ(Replace(in, out, "現象", "現象は", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  const std::string text = Joined(read, "|");
  EXPECT_EQ(text, "わたくしといふ現象ははかりそめのひとつの|青い照明です|" + lines[2] + "|" + lines[3]);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The page's lines (UTF-8) read as they show: mirrored left to right each
// line reads backwards, a glyph to a word, and is read without its spaces;
// mirrored top to bottom the lines read bottom up.
std::vector<std::string> ShownLineTexts(const std::string& pdf, Look look) {
  std::vector<std::string> out;
  for (const ReadLine& l : ReadLines(pdf)) {
    std::string text = l.text;
    if (look == Look::kMirroredAcross) {
      text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
      // Backwards by characters, not bytes.
      std::vector<std::string> chars;
      for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        chars.push_back(text.substr(i, n));
        i += n;
      }
      text.clear();
      for (auto c = chars.rbegin(); c != chars.rend(); ++c) text += *c;
    }
    out.push_back(text);
  }
  if (look == Look::kMirroredDown) std::reverse(out.begin(), out.end());
  return out;
}

// Lines of Chinese and Japanese text ended short by their author keep
// their ends through a Replace on a page that shows them upright with its
// content turned back or mirrored, as on the upright page: read in their
// own frame, each next line's first word was its whole text, too long to
// have gone on the line before, and the lines ran on into one paragraph
// wrapped anew ("byte複数の|文字カタカ").
TEST(UnspacedLinesTest, ShortLinesOfJapaneseShownUprightFromATurnedOrMirroredPageKeepTheirEnds) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int pitch, size;
    const char *from, *to;
    std::vector<std::string> expected;
  } kCases[] = {
      {"one-line paragraphs at ordinary leading",
       {"Single byte", "複数の文字", "カタカナ", "ﾊﾝｶｸ", "表十ソ", "表 Mix パピプペ"},
       22,
       18,
       "Single",
       "Singleness and singlely",
       {"Singleness and singlely", "byte", "複数の文字", "カタカナ", "ﾊﾝｶｸ", "表十ソ", "表 Mix パピプペ"}},
  };
  const struct {
    const char* what;
    Look look;
  } kLooks[] = {{"upright", Look::kUpright},
                {"/Rotate 90 turned back", Look::kTurnedBack},
                {"mirrored left to right", Look::kMirroredAcross},
                {"mirrored top to bottom", Look::kMirroredDown}};
  for (const auto& c : kCases) {
    for (const auto& l : kLooks) {
      SCOPED_TRACE(std::string(c.what) + ", " + l.what);
      const std::string in = TempPath("ja_looks_in"), out = TempPath("ja_looks_out");
      std::ofstream(in, std::ios::binary) << ParagraphPdf(c.lines, c.pitch, l.look, c.size);
      ReplaceCounts counts;
      ASSERT_EQ(Replace(in, out, c.from, c.to, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      std::vector<std::string> expected = c.expected;
      if (l.look == Look::kMirroredAcross) {
        for (std::string& e : expected) e.erase(std::remove(e.begin(), e.end(), ' '), e.end());
      }
      EXPECT_EQ(ShownLineTexts(out, l.look), expected);
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// Read with no edit, a paragraph's text goes on across its line ends with
// no space where Chinese text meets Chinese or Latin text ("3.1中的" over
// "part3的"), and keeps one between two Latin words: the export reads it
// so, and a Find matches across a line's end. A Replace that moves the
// text on sets it so.
TEST(UnspacedLinesTest, ExportFindAndReplaceReadChineseAcrossLineEndsWithNoSpace) {
  const std::vector<std::string> lines = {
      "XML Forms Architecture Version 3.1中的",
      "part3的第三部分中的第三节的全部介绍",
      "说明 and the next words follow on",
      "here.",
  };
  const std::string whole =
      "XML Forms Architecture Version 3.1中的part3的第三部分中的第三节的全部介绍说明 and the next words follow on "
      "here.";
  const std::string in = TempPath("mixed");
  std::ofstream(in, std::ios::binary) << ParagraphPdf(lines);
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(in, 0, -1, &xliff), 0) << yzvErrorMessage();
  EXPECT_NE(xliff.find("<source>" + whole + "</source>"), std::string::npos) << xliff;
  struct Case {
    const char* pattern;
    bool whole;
    size_t found;
  } cases[] = {
      {"中的part3", false, 1},
      {"介绍说明", false, 1},
      {"介绍说明", true, 1},
      {"follow on here", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FindOptions o{};
    o.whole_words = c.whole;
    o.match_case = true;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(in, c.pattern, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), c.found);
  }
  const std::string out = TempPath("mixed_out");
  ReplaceCounts counts;
  ASSERT_EQ(Replace(in, out, "Architecture", "Architecture (XFA)", &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadLine> read = ReadLines(out);
  // The lines read as one text: a space between two Latin words only.
  std::string text;
  for (const ReadLine& l : read) {
    const bool latin_across = !text.empty() && static_cast<unsigned char>(text.back()) < 0x80 &&
                              static_cast<unsigned char>(l.text.front()) < 0x80;
    text += (latin_across ? " " : "") + l.text;
  }
  std::string grown = whole;
  grown.replace(grown.find("Architecture"), 12, "Architecture (XFA)");
  EXPECT_EQ(text, grown) << Joined(read, "|");
  for (const ReadLine& l : read) EXPECT_LE(l.right, 72 + 240 + 0.5) << Joined(read, "|");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

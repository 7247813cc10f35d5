// A whole-word Replace Text looks in three places: the page's text, the
// values of its form fields (named, left as they are) and the document's
// properties. Each takes the same words as whole: a word ends before a
// possessive "'s" and at a hyphen, an elided "d'" stands apart from its
// word, and other letters after an apostrophe keep one word.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::MakePdf;
using test::ServerTest;
using test::ShellOutput;
using test::ShellQuote;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

bool PlacesTools() {
  return std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0;
}

// The text's UTF-16 units (it holds letters of the basic plane only).
std::u16string Units(const std::string& utf8) {
  std::u16string out;
  for (size_t k = 0; k < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[k]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    char32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : (c & 0x0F);
    for (int j = 1; j < n && k + size_t(j) < utf8.size(); ++j) u = (u << 6) | (utf8[k + size_t(j)] & 0x3F);
    out += char16_t(u);
    k += size_t(n);
  }
  return out;
}

std::string Hex(const std::u16string& units, bool mark) {
  std::string out = mark ? "<FEFF" : "<";
  char digits[8];
  for (char16_t u : units) {
    std::snprintf(digits, sizeof digits, "%04X", unsigned(u));
    out += digits;
  }
  return out + ">";
}

// A page that shows `text` (in Helvetica where it is Latin, else in a
// Japanese font read by its Unicode codes), a text field holding it, and a
// title that is it.
std::string PlacesPdf(const std::string& text) {
  const std::u16string units = Units(text);
  bool latin = true;
  std::string win = "(";
  for (char16_t u : units) {
    if (u == 0x2019) {
      win += "\\222";
    } else if (u < 0x80) {
      win += u == '(' || u == ')' || u == '\\' ? "\\" + std::string(1, char(u)) : std::string(1, char(u));
    } else {
      latin = false;
    }
  }
  win += ")";
  const std::string shown = latin ? "/F1 12 Tf 36 300 Td " + win : "/F2 12 Tf 36 300 Td " + Hex(units, false);
  std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 7 0 R >> >> /Annots [6 0 R] >>",
                  Stream("BT " + shown + " Tj ET"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Annot /Subtype /Widget /Rect [36 100 300 120] /FT /Tx /T (Field) "
                  "/V " + Hex(units, true) + " >>",
                  "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-H "
                  "/DescendantFonts [8 0 R] >>",
                  "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 9 0 R /DW 1000 >>",
                  "<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [-123 -257 1001 910] "
                  "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
                  "<< /Title " + Hex(units, true) + " >>"});
  // The trailer lies past the offsets the table gives: the title goes in.
  const size_t root = pdf.rfind("/Root 1 0 R");
  if (root != std::string::npos) pdf.insert(root, "/Info 10 0 R ");
  return pdf;
}

// The words of a text joined by single blanks.
std::string JoinedWords(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string PageWords(const std::string& pdf) { return JoinedWords(ShellOutput("pdftotext -q " + ShellQuote(pdf) + " -")); }

std::string Title(const std::string& pdf) {
  const std::string info = ShellOutput("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null");
  const size_t at = info.find("Title:");
  if (at == std::string::npos) return "";
  const size_t end = info.find('\n', at);
  return JoinedWords(info.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6));
}

TEST_F(ServerTest, AWholeWordReplaceTakesTheSameWordsInPageTextFieldValuesAndProperties) {
  if (!PlacesTools()) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* text;
    const char* word;
    const char* replaced;  // the text with the word as whole replaced by "#"; null: none is
  } cases[] = {
      {"I don't know", "don", nullptr},
      {"I don\xE2\x80\x99t know", "don", nullptr},
      {"I don't know", "t", nullptr},
      {"It's here", "s", nullptr},
      {"The taxpayer's form", "taxpayer", "The #'s form"},
      {"The taxpayer\xE2\x80\x99s form", "taxpayer", "The #\xE2\x80\x99s form"},
      {"The TAXPAYER'S form", "taxpayer", "The #'S form"},
      {"The taxpayers' forms", "taxpayers", "The #' forms"},
      {"The taxpayers' forms", "taxpayer", nullptr},
      {"A taxpayer'sx form", "taxpayer", nullptr},
      {"rock'n'roll music", "rock", nullptr},
      {"rock'n'roll music", "n", nullptr},
      {"rock'n'roll music", "roll", nullptr},
      {"rock'n'roll music", "music", "rock'n'roll #"},
      {"de l'acidose", "acidose", "de l'#"},
      {"de l'acidose", "l", nullptr},
      {"at five o'clock", "clock", nullptr},
      {"a well-known name", "well", "a #-known name"},
      {"a well-known name", "known", "a well-# name"},
      {"A4 paper, 4th row", "4", nullptr},
      {"on page 4, row 2", "4", "on page #, row 2"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE3\x81\xAB", "\xE6\x9D\xB1\xE4\xBA\xAC",
       "#\xE9\x83\xBD\xE3\x81\xAB"},
  };
  const std::string out = TempPath("whole_word_places_out.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.word);
    const std::string in = WriteTemp("whole_word_places.pdf", PlacesPdf(c.text));
    ASSERT_EQ(PageWords(in), c.text);
    ASSERT_EQ(Title(in), c.text);
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(
        std::string("<Command Name=\"Replace Text\"><ReplaceProperties/><Replace><WholeWords>1</WholeWords>"
                    "<From><Text>") + c.word + "</Text></From><To><Text>#</Text></To></Replace></Command>"
                    "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string want = c.replaced ? c.replaced : c.text;
    EXPECT_EQ(PageWords(out), want) << run.results;
    EXPECT_EQ(Title(out), want) << run.results;
    EXPECT_EQ(run.results.find("also stands in the value of the form field \xE2\x80\x9C" "Field") != std::string::npos,
              c.replaced != nullptr)
        << run.results;
    std::remove(in.c_str());
  }
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

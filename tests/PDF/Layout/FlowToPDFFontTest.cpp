// The flow writer's fonts for layout fonts that no font can be made for:
// the standard font chosen from the family, its one-byte codes, the
// embedded stand-in from the font providers with its scale factors, and the
// text of such runs reaching the saved file.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SingleByteCodePage.h"
#include "FontSupport/iFontProvider.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontMetricOps.h"
#include "PDF/Font/StandardFamily.h"
#include "PDF/Font/XFANotice.h"
#include "PDF/Layout/FlowToPDFFont.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

namespace st = SDF::savetest;
using Layout::ConversionRunInfo;

FontSupport::FontDescription Describe(const char* family, UInt16 style = 0) {
  FontSupport::FontDescription desc;
  desc.SetName(StringRef(family));
  if (style != 0) desc.SetStyleFlags(style);
  return desc;
}

// A font maker that fails as it does when no face serves a description.
void CannotMake(Font&, SDF::SDFDoc&, const FontSupport::FontDescription&) {
  throw Common::Exception("face", 0, "test", "CannotMake", "no face for the description");
}

// The bytes of the literal and hexadecimal strings of a content stream.
std::string StringBytes(const std::string& content) {
  std::string out;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '(') {
      for (++i; i < content.size() && content[i] != ')'; ++i) {
        if (content[i] != '\\') {
          out += content[i];
          continue;
        }
        const char e = content[++i];
        if (e >= '0' && e <= '7') {
          int v = 0, n = 0;
          while (n < 3 && content[i] >= '0' && content[i] <= '7') v = v * 8 + (content[i++] - '0'), ++n;
          --i;
          out += static_cast<char>(v);
        } else {
          out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
      }
    } else if (content[i] == '<' && i + 1 < content.size() && content[i + 1] != '<') {
      std::string hex;
      for (++i; i < content.size() && content[i] != '>'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(content[i]))) hex += content[i];
      for (size_t k = 0; k + 1 < hex.size(); k += 2) out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    }
  }
  return out;
}

// The operands of a content stream's first Tm.
std::vector<double> FirstMatrix(const std::string& content) {
  std::vector<double> numbers;
  std::string token;
  for (size_t i = 0; i <= content.size(); ++i) {
    if (i < content.size() && !std::isspace(static_cast<unsigned char>(content[i]))) {
      token += content[i];
      continue;
    }
    if (token == "Tm") return numbers.size() >= 6 ? std::vector<double>(numbers.end() - 6, numbers.end()) : numbers;
    char* end = nullptr;
    const double v = token.empty() ? 0 : std::strtod(token.c_str(), &end);
    if (!token.empty() && end != nullptr && *end == 0)
      numbers.push_back(v);
    else if (!token.empty())
      numbers.clear();
    token.clear();
  }
  return {};
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The private entries (keys that begin with "_") of the first page's fonts,
// their descendants and their descriptors, in a saved file.
std::string PrivateFontKeys(const std::string& saved) {
  PDFDoc doc(saved.data(), saved.size());
  std::string keys;
  std::function<void(SDF::Obj*, int)> walk = [&](SDF::Obj* o, int depth) {
    if (o == nullptr || depth > 4) return;
    if (o->IsArray()) {
      for (Int32 i = 0; i < o->Size(); ++i) walk(o->GetAt(i), depth + 1);
      return;
    }
    if (!o->IsDict()) return;
    for (auto it = o->DictBegin(); it != o->DictEnd(); ++it) {
      const std::string key = it->first->GetName();
      if (!key.empty() && key[0] == '_') keys += key + " ";
      if (key == "FontDescriptor" || key == "DescendantFonts") walk(it->second, depth + 1);
    }
  };
  SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj("Font");
  if (fonts == nullptr || !fonts->IsDict()) return "no fonts";
  for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) walk(it->second, 0);
  return keys;
}

bool Warned(const ConversionRunInfo& log, const std::string& what) {
  for (const std::string& w : log.Warnings())
    if (w.find(what) != std::string::npos) return true;
  return false;
}

// Serves one face for every request.
class OneFaceProvider : public FontSupport::iFontProvider {
public:
  explicit OneFaceProvider(std::shared_ptr<FT::FreeTypeFace> face) : m_face(std::move(face)) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontDescription&, UInt32, UInt32) override {
    ++asked;
    return m_face;
  }
  StringRef GetName() const override { return StringRef("OneFaceProvider"); }
  int asked = 0;

private:
  std::shared_ptr<FT::FreeTypeFace> m_face;
};

using FlowFontTest = LibraryCycleTest;

TEST(StandardFamily, FamiliesResembleTheirStandardFonts) {
  const UInt16 bold = FontSupport::kWeightBold, italic = FontSupport::kStyleItalic;
  struct Case {
    const char* family;
    UInt16 style;
    Int32 expected;
  } cases[] = {
      {"Georgia", 0, 0},
      {"GEORGIA", italic, 2},
      {"Georgia Pro", 0, 14},  // the whole name is compared
      {"Times New Roman", bold | italic, 3},
      {"Palatino Linotype", 0, 0},
      {"DejaVu Serif", bold, 1},
      {"Book Antiqua Sans", 0, 4},
      {"Noto Sans Serif", 0, 4},
      {"sans-serif", 0, 4},
      {"SansSerif", bold, 5},
      {"Microsoft Sans Serif", 0, 4},
      {"PT Serif Caption", 0, 0},
      {"Arial", bold, 5},
      {"Calibri", italic, 6},
      {"Akzidenz-Grotesk", bold | italic, 7},
      {"Helvetica", FontSupport::kWeightBlack, 4},  // 900 has not the bits of bold
      {"Courier New", bold | italic, 11},
      {"courier", 0, 8},
      {"Courier Prime", 0, 14},
      {"Foo", 0, 14},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Base14TypeFromFamily(Describe(c.family, c.style)), c.expected) << c.family << " " << c.style;
}

TEST_F(FlowFontTest, ADescriptionWithoutAFontGetsAStandardFont) {
  struct Case {
    const char* family;
    UInt16 style;
    const char* base_font;
  } cases[] = {
      {"Georgia", 0, "Times-Roman"},
      {"Book Antiqua Sans", FontSupport::kStyleItalic, "Helvetica-Oblique"},
      {"Symbol", 0, "Symbol"},
      {"Arial", FontSupport::kWeightBold, "Helvetica-Bold"},
      {"Unheard Of", FontSupport::kStyleMonospace, "Courier"},
      {"Unheard Of", FontSupport::kStyleSerif, "Times-Roman"},
      {"Unheard Of", 0, "Helvetica"},
  };
  for (const Case& c : cases) {
    PDFDoc doc;
    ConversionRunInfo log;
    FlowToPDFFontFactory factory(doc.GetSDFDoc(), &log);
    factory.SetIdentityFontMaker(CannotMake);
    FlowFontSelection sel;
    ASSERT_TRUE(factory.FontForDescription(Describe(c.family, c.style), StringRef("no_face"), sel)) << c.family;
    EXPECT_EQ(sel.mode, kFlowSimpleCodes) << c.family;
    EXPECT_EQ(sel.font.GetName(), c.base_font) << c.family;
    EXPECT_FALSE(sel.font.IsEmbedded()) << c.family;
    ASSERT_NE(sel.desc, nullptr);
    EXPECT_EQ(sel.desc->GetName().ToStdString(), c.family);
    EXPECT_TRUE(Warned(log, std::string("its text is written in ") + c.base_font)) << c.family;
    // Asked again, the same font.
    FlowFontSelection again;
    ASSERT_TRUE(factory.FontForDescription(Describe(c.family, c.style), StringRef("no_face"), again));
    EXPECT_EQ(again.font.GetSDFObj(), sel.font.GetSDFObj());
  }
}

// The sum of the numbers in a content stream's TJ arrays.
double AdjustmentSum(const std::string& content) {
  double sum = 0;
  bool in_array = false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '(') {
      for (++i; i < content.size() && content[i] != ')'; ++i)
        if (content[i] == '\\') ++i;
    } else if (c == '[') {
      in_array = true;
    } else if (c == ']') {
      in_array = false;
    } else if (in_array && (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))) {
      char* end = nullptr;
      sum += std::strtod(content.c_str() + i, &end);
      i = static_cast<size_t>(end - content.c_str()) - 1;
    }
  }
  return sum;
}

// One byte per character from the code page of the font: the Symbol font's
// own for Symbol, Windows Latin 1 for the others. A character neither has is
// counted and left out, and its advance goes into the next glyph's kerning;
// at the start of a run the text starts at the next glyph, at the end
// nothing follows. Advances off the widths by a fraction of a thousandth
// add up through the rounding carry instead of being lost.
TEST_F(FlowFontTest, SimpleCodesWriteOneBytePerCharacter) {
  const std::vector<UInt32> many_a(20, 'A');
  struct Case {
    const char* label;
    const char* standard;
    std::vector<UInt32> text;
    std::string bytes;
    UInt32 unwritten;
    bool carried;  // a left-out glyph's 250 thousandths go into a kerning
    Int32 extra;   // layout units each advance has over the width (1 = 0.25 thousandths)
  } cases[] = {
      {"latin", "Helvetica", {'A', 0xE9, 0x20AC, 'z'}, "A\xE9\x80z", 0, false, 0},
      {"latin with Cyrillic", "Times-Roman", {'A', 0x416, 'B'}, "AB", 1, true, 0},
      {"Cyrillic at both ends", "Times-Roman", {0x416, 'A', 'B', 0x416}, "AB", 2, false, 0},
      {"symbol", "Symbol", {0x3B1, 0x3B2, 0x2211}, "ab\xE5", 0, false, 0},
      {"symbol with Latin letters it lacks", "Symbol", {0x3B1, 0xE9, 0x3B2}, "ab", 1, true, 0},
      {"quarter thousandths", "Helvetica", many_a, std::string(20, 'A'), 0, false, 1},
  };
  for (const Case& c : cases) {
    PDFDoc doc;
    FlowFontSelection sel;
    sel.font = CreateStandardFont(*doc.GetSDFDoc(), Fnt::FindStandardFont(c.standard));
    ASSERT_EQ(sel.font.GetName(), c.standard);
    const FontSupport::SingleByteCodePage page(std::string(c.standard) == "Symbol" ? FontSupport::kCodePageSymbol
                                                                                    : FontSupport::kCodePage1252);
    sel.mode = kFlowSimpleCodes;
    ElementBuilder builder;
    ElementWriterImpl writer;
    writer.Begin(doc.GetSDFDoc());
    FlowToPDFFontRun run(builder, &writer);
    run.SetFont(sel, nullptr);
    run.SetFontSize(100);  // a width of w thousandths is 4w layout units
    std::vector<FT::cGlyphPos> glyphs;
    Int32 x = 0;
    double first_written_x = -1;
    for (UInt32 cp : c.text) {
      FT::cGlyphPos g{};
      g.x = x;
      g.code = static_cast<Int32>(cp);
      UInt8 byte = 0;
      // What the code page has is as wide as the font says; what it lacks 250.
      const bool has = page.UnicodeToByte(cp, &byte);
      const double width = has ? sel.font.GetWidth(byte) : 250;
      if (has && first_written_x < 0) first_written_x = x;
      g.advance = static_cast<Int32>(width * 4) + c.extra;
      x += g.advance;
      glyphs.push_back(g);
    }
    run.WriteGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()), 72, 700);
    run.EndText();
    const std::string content = st::Decoded(writer.End());
    EXPECT_EQ(StringBytes(content), c.bytes) << c.label << "\n" << content;
    EXPECT_EQ(run.Unwritten(), c.unwritten) << c.label;
    // Only a left-out glyph between written ones moves the pen: by its 250
    // thousandths.
    const bool carried = content.find("-250") != std::string::npos;
    EXPECT_EQ(carried, c.carried) << c.label << "\n" << content;
    EXPECT_EQ(content.find("-249"), std::string::npos) << content;
    EXPECT_EQ(content.find("-251"), std::string::npos) << content;
    // The text starts at the first glyph written.
    const std::vector<double> m = FirstMatrix(content);
    ASSERT_EQ(m.size(), 6u) << c.label << "\n" << content;
    EXPECT_NEAR(m[4], 72 + first_written_x / 40, 1e-3) << c.label << "\n" << content;
    // The kernings add up to what the advances have over the widths, to
    // within the last rounding.
    const double expected =
        -static_cast<double>(c.extra) * 0.25 * (c.text.size() - 1) - (c.carried ? 250.0 * c.unwritten : 0);
    EXPECT_NEAR(AdjustmentSum(content), expected, 0.5 + 1e-9) << c.label << "\n" << content;
  }
}

// A simple font dictionary with a descriptor, whose letters are `width`
// wide; ink widths and descriptor entries only when given (not 0).
SDF::Obj* HandMadeFont(SDF::SDFDoc& doc, const char* name, double width, double ink, double cap, double ascent) {
  SDF::Obj* font = doc.CreateIndirectDict();
  font->PutName("Type", "Font");
  font->PutName("Subtype", "TrueType");
  font->PutName("BaseFont", name);
  font->PutNumber("FirstChar", 0);
  font->PutNumber("LastChar", 255);
  SDF::Obj* widths = font->PutArray("Widths");
  for (int i = 0; i < 256; ++i) widths->PushBackNumber(std::isalpha(i) ? width : 0);
  if (ink != 0) {
    SDF::Obj* inks = font->PutArray("__kyvGlyphWidths");
    for (int i = 0; i < 256; ++i) inks->PushBackNumber(std::isalpha(i) ? ink : 0);
  }
  SDF::Obj* fd = doc.CreateIndirectDict();
  fd->PutName("Type", "FontDescriptor");
  fd->PutName("FontName", name);
  fd->PutNumber("Flags", 32);
  if (cap >= 0) fd->PutNumber("CapHeight", cap);
  if (ascent >= 0) fd->PutNumber("Ascent", ascent);
  font->Put(SDF::Name("FontDescriptor"), fd);
  return font;
}

TEST_F(FlowFontTest, ScalingComesFromWidthsAndCapHeights) {
  struct Side {
    double width, ink, cap, ascent;
  };
  // What is recorded, and what is read back: factors beyond [0.5, 2] read
  // as 1 (a messy stand-in's tiny letters or cap height).
  struct Case {
    const char* label;
    Side replaced, substitute;
    double h, v;
    double read_h, read_v;
  } cases[] = {
      {"cap heights", {600, 0, 700, 800}, {300, 0, 350, 900}, 2, 2, 2, 2},
      {"one cap height: ascents", {600, 0, 700, 800}, {400, 0, -1, 400}, 1.5, 2, 1.5, 2},
      {"ink widths on both sides", {600, 800, 700, 800}, {300, 200, 700, 800}, 4, 1, 1, 1},
      {"ink widths on one side only", {600, 800, 700, 800}, {300, 0, 700, 800}, 2, 1, 2, 1},
      {"zero divisors count as 500", {600, 0, 700, 800}, {0, 0, 0, 800}, 1.2, 1.4, 1.2, 1.4},
      {"a tiny cap height", {600, 0, 718, 800}, {600, 0, 2, 800}, 1, 359, 1, 1},
      {"tiny letters", {600, 0, 700, 800}, {0.02, 0, 700, 800}, 30000, 1, 1, 1},
      {"narrow just inside", {600, 0, 700, 800}, {1200, 0, 1400, 800}, 0.5, 0.5, 0.5, 0.5},
      {"narrow just outside", {600, 0, 700, 800}, {1250, 0, 1500, 800}, 0.48, 700 / 1500.0, 1, 1},
  };
  for (const Case& c : cases) {
    PDFDoc doc;
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    const Font replaced(HandMadeFont(sdf, "Replaced-Font", c.replaced.width, c.replaced.ink, c.replaced.cap,
                                     c.replaced.ascent));
    const Font substitute(HandMadeFont(sdf, "Stand-In", c.substitute.width, c.substitute.ink, c.substitute.cap,
                                       c.substitute.ascent));
    FlowToPDFFontFactory::RecordScaling(replaced, substitute);
    SDF::Obj* recorded =
        substitute.GetSDFObj()->FindObj("FontDescriptor")->FindObj("__kyvScaling")->FindObj("Replaced-Font");
    ASSERT_NE(recorded, nullptr) << c.label;
    ASSERT_EQ(recorded->Size(), 2) << c.label;
    EXPECT_NEAR(recorded->GetAt(0)->GetNumber(), c.h, 1e-9) << c.label;
    EXPECT_NEAR(recorded->GetAt(1)->GetNumber(), c.v, 1e-9) << c.label;
    const auto read = FlowToPDFFontRun::GetSubstituteScaling(replaced, substitute);
    EXPECT_NEAR(read.first, c.read_h, 1e-9) << c.label;
    EXPECT_NEAR(read.second, c.read_v, 1e-9) << c.label;
    // Nothing recorded for another font, or the other way round.
    const auto other = FlowToPDFFontRun::GetSubstituteScaling(substitute, replaced);
    EXPECT_EQ(other.first, 1);
    EXPECT_EQ(other.second, 1);
  }
  // Factors that would flip or flatten the glyphs read as 1.
  PDFDoc doc;
  const Font replaced(HandMadeFont(*doc.GetSDFDoc(), "Replaced-Font", 600, 0, 700, 800));
  const Font substitute(HandMadeFont(*doc.GetSDFDoc(), "Stand-In", 300, 0, 350, 900));
  SDF::Obj* fd = substitute.GetSDFObj()->FindObj("FontDescriptor");
  SDF::Obj* pair = fd->PutDict("__kyvScaling")->PutArray("Replaced-Font");
  pair->PushBackNumber(-2);
  pair->PushBackNumber(0);
  const auto read = FlowToPDFFontRun::GetSubstituteScaling(replaced, substitute);
  EXPECT_EQ(read.first, 1);
  EXPECT_EQ(read.second, 1);
}

TEST(FlowFontWidths, AveragesSkipZeroWidths) {
  PDFDoc doc;
  SDF::Obj* widths = doc.GetSDFDoc()->CreateIndirectArray();
  for (int i = 0; i < 256; ++i) widths->PushBackNumber(0);
  EXPECT_TRUE(std::isnan(AverageGlyphWidth(widths)));
  // No letter has a width: every non-zero entry counts.
  widths->GetAt(0x20)->SetNumber(200);
  widths->GetAt(0x31)->SetNumber(400);
  EXPECT_DOUBLE_EQ(AverageGlyphWidth(widths), 300);
  // Letters with widths: only they count, each as often as listed (A and S
  // twice among the 28).
  widths->GetAt('A')->SetNumber(1000);
  widths->GetAt('z')->SetNumber(500);
  EXPECT_DOUBLE_EQ(AverageGlyphWidth(widths), (2 * 1000 + 500) / 3.0);
}

// Text in a layout font that no font could be made for used to be dropped:
// it now goes out in the standard font of its family, or in the embedded
// stand-in that a provider has for it, scaled to the standard font's
// measure, and reads back from the saved file where the layout put it.
TEST_F(FlowFontTest, RunsWithoutAFontKeepTheirText) {
  const char kLiberation[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  struct Case {
    const char* label;
    const char* face;  // the provider's one face; null for no provider
    const char* family;
    double h_min, h_max;  // the horizontal factor recorded
  } cases[] = {
      {"no stand-in", nullptr, nullptr, 1, 1},
      // Liberation Sans has Helvetica's widths; DejaVu Sans is wider.
      {"metric twin", kLiberation, "Liberation Sans", 0.98, 1.02},
      {"wider stand-in", kDejaVu, "DejaVu Sans", 0.5, 0.95},
  };
  // The glyphs advance by Helvetica's widths.
  PDFDoc scratch;
  const Font helvetica = CreateStandardFont(*scratch.GetSDFDoc(), Fnt::FindStandardFont("Helvetica"));
  const FontSupport::SingleByteCodePage latin(FontSupport::kCodePage1252);
  auto width_of = [&](const char* text) {
    double w = 0;
    for (const char* p = text; *p != 0; ++p) w += helvetica.GetWidth(static_cast<UInt8>(*p));
    return w;
  };
  FT::FreeTypeLibrary library;
  bool tools_missing = false;
  for (const Case& c : cases) {
    std::shared_ptr<FT::FreeTypeFace> face;
    if (c.face != nullptr) {
      if (st::ReadFile(c.face).empty()) {
        ADD_FAILURE() << c.face << " is not installed";
        continue;
      }
      face = library.OpenFaceFromFile(c.face, "", 12 * 64, 72);
      ASSERT_TRUE(face) << c.face;
    }
    PDFDoc doc;
    ConversionRunInfo log;
    auto provider = std::make_shared<OneFaceProvider>(face);
    // Where each letter lies on the page: left and right edge, baseline (pt
    // from the top).
    struct Cell {
      double x0, x1, baseline;
    };
    std::vector<Cell> letters;
    {
      FlowToPDFStream w(doc, &log);
      w.FontFactory().SetIdentityFontMaker(CannotMake);
      if (face != nullptr)
        w.FontFactory().SetFontProviders({provider});
      else
        w.FontFactory().SetFontProviders({});
      w.BeginDocument();
      w.BeginPage(24480, 31680);
      Layout::TextStyleRecord style;
      style.size = 24 * 40;
      style.w6 = static_cast<Int32>(0xFF000000);
      w.SetTextStyle(style);
      for (const char* line : {"Hello W\xC3\xB6rld", "Second line"}) {
        w.SetFont(Describe("Helvetica"), Layout::TextMetrics{}, nullptr);
        std::vector<FT::cGlyphPos> glyphs;
        Int32 x = 0;
        for (const char* p = line; *p != 0;) {
          UInt32 cp = static_cast<unsigned char>(*p++);
          if (cp >= 0xC0) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
          FT::cGlyphPos g{};
          g.x = x;
          g.code = static_cast<Int32>(cp);
          g.glyph = -1;  // no face: the glyph is unknown
          UInt8 byte = 0;
          ASSERT_TRUE(latin.UnicodeToByte(cp, &byte));
          g.advance = static_cast<Int32>(std::lround(helvetica.GetWidth(byte) * 24 * 40 / 1000));
          const Int32 y = line[0] == 'H' ? 2880 : 5760;
          if (cp != ' ') letters.push_back({72 + x / 40.0, 72 + (x + g.advance) / 40.0, y / 40.0});
          x += g.advance;
          glyphs.push_back(g);
        }
        const Int32 y = line[0] == 'H' ? 2880 : 5760;
        w.MoveBy(2880, y);
        w.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
        w.MoveBy(-2880, -y);
      }
      w.EndPage();
      w.EndDocument();
    }
    SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj("Font");
    ASSERT_NE(fonts, nullptr) << c.label;
    ASSERT_EQ(fonts->Size(), 1) << c.label;
    const Font used(fonts->DictBegin()->second);
    if (face != nullptr) {
      // One request for the first run; the second line's run writes in the
      // same stand-in.
      EXPECT_EQ(provider->asked, 1) << c.label;
      EXPECT_EQ(used.GetType(), Font::e_TrueType) << c.label;
      EXPECT_TRUE(used.IsEmbedded()) << c.label;
      SDF::Obj* scaling = used.GetSDFObj()->FindObj("FontDescriptor")->FindObj("__kyvScaling");
      ASSERT_NE(scaling, nullptr) << c.label;
      SDF::Obj* pair = scaling->FindObj("Helvetica");
      ASSERT_NE(pair, nullptr) << c.label;
      const double h = pair->GetAt(0)->GetNumber(), v = pair->GetAt(1)->GetNumber();
      EXPECT_GE(h, c.h_min) << c.label;
      EXPECT_LE(h, c.h_max) << c.label;
      EXPECT_GT(v, 0.9) << c.label;
      EXPECT_LT(v, 1.1) << c.label;
      // The text matrix carries the factors.
      const std::string content = st::Decoded(doc.GetPage(1).GetSDFObj()->FindObj("Contents"));
      // The six numbers before the first Tm.
      const size_t at = content.find(" Tm");
      ASSERT_NE(at, std::string::npos) << content;
      std::vector<double> m;
      size_t end = at;
      for (int k = 0; k < 6 && end > 0; ++k) {
        size_t begin = end;
        while (begin > 0 && (std::isdigit(static_cast<unsigned char>(content[begin - 1])) ||
                             content[begin - 1] == '.' || content[begin - 1] == '-'))
          --begin;
        m.insert(m.begin(), std::atof(content.substr(begin, end - begin).c_str()));
        end = begin > 0 && content[begin - 1] == ' ' ? begin - 1 : begin;
      }
      ASSERT_EQ(m.size(), 6u) << content;
      const double a = m[0], d = m[3];
      EXPECT_NEAR(a, h, 1e-3) << content;
      EXPECT_NEAR(d, v, 1e-3) << content;
      const std::string reported = std::string("Substituted \"") + c.family + "\" in place of unavailable font";
      EXPECT_TRUE(Warned(log, reported + " \"Helvetica\"")) << c.label;
    } else {
      EXPECT_EQ(used.GetName(), "Helvetica");
      EXPECT_FALSE(used.IsEmbedded());
      EXPECT_EQ(used.GetSDFObj()->FindObj("_kyvGlyphRounding"), nullptr);
    }
    const std::string saved = st::SaveToString(*doc.GetSDFDoc(), 0);
    EXPECT_EQ(PrivateFontKeys(saved), "") << c.label;
    if (st::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(st::QpdfCheck(saved, &report), 0) << report;
    }
    // Every letter is drawn: ink in its cell above the baseline.
    const testing::RenderedPage rendered = testing::RenderFirstPage(saved);
    ASSERT_GT(rendered.height, 200) << rendered.errors;
    for (const Cell& cell : letters) {
      int ink = 0;
      for (int y = static_cast<int>(cell.baseline) - 16; y <= static_cast<int>(cell.baseline); ++y)
        for (int x = static_cast<int>(cell.x0); x < static_cast<int>(cell.x1); ++x)
          ink += rendered.Inside(x, y) && rendered.At(x, y)[0] < 128;
      EXPECT_GT(ink, 5) << c.label << " at " << cell.x0 << "," << cell.baseline;
    }
    if (!Have("pdftotext") || !Have("pdffonts")) {
      tools_missing = true;
      continue;
    }
    const std::string path = st::TempPath("flow-standin.pdf");
    st::WriteFile(path, saved);
    const std::string fonts_report = Shell("pdffonts '" + path + "'");
    // The save makes the flagged stand-in an embedded subset of its own.
    const std::string font_line = fonts_report.substr(fonts_report.rfind("---") + 4);
    EXPECT_EQ(font_line.find(face != nullptr ? "LiberationSans" : "Helvetica") == 0 ||
                  font_line.find(face != nullptr ? "DejaVuSans" : "Helvetica") == 0,
              true)
        << fonts_report;
    EXPECT_NE(font_line.find(face != nullptr ? " yes " : " no "), std::string::npos) << fonts_report;
    const std::string text = Shell("pdftotext '" + path + "' -");
    EXPECT_NE(text.find("Hello W\xC3\xB6rld"), std::string::npos) << c.label << "\n" << text;
    EXPECT_NE(text.find("Second line"), std::string::npos) << c.label << "\n" << text;
    // Each word starts where the layout put it.
    const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
    std::vector<double> xs;
    for (size_t at = bbox.find("<word xMin=\""); at != std::string::npos; at = bbox.find("<word xMin=\"", at + 1))
      xs.push_back(std::atof(bbox.c_str() + at + 12));
    ASSERT_EQ(xs.size(), 4u) << bbox;
    EXPECT_NEAR(xs[0], 72, 1.5) << bbox;
    EXPECT_NEAR(xs[1], 72 + width_of("Hello ") * 24 / 1000, 1.5) << bbox;
    EXPECT_NEAR(xs[3], 72 + width_of("Second ") * 24 / 1000, 1.5) << bbox;
    std::remove(path.c_str());
  }
  if (tools_missing)
    GTEST_SKIP() << "pdftotext or pdffonts is not installed: the saved text, its places and the fonts' embedding "
                    "were not checked";
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Of the providers' faces, the first that has the run's characters stands
// in; when none has them, or there is nothing to cover, none does (the
// standard font is kept).
TEST_F(FlowFontTest, TheStandInHasTheRunsCharacters) {
  const char kSymbols[] = "/usr/share/fonts/truetype/libreoffice/opens___.ttf";
  const char kLiberation[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (st::ReadFile(kSymbols).empty() || st::ReadFile(kLiberation).empty()) GTEST_SKIP() << "fonts not installed";
  FT::FreeTypeLibrary library;
  auto symbols = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kSymbols, "", 12 * 64, 72));
  auto latin = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kLiberation, "", 12 * 64, 72));
  ASSERT_TRUE(symbols->GetFace(Describe("x"), 0, 0) && latin->GetFace(Describe("x"), 0, 0));
  if (symbols->GetFace(Describe("x"), 0, 0)->HasCharacter('q')) GTEST_SKIP() << "the symbol font has letters";
  struct Case {
    const char* label;
    std::vector<std::shared_ptr<FontSupport::iFontProvider>> providers;
    const char* text;
    const char* chosen;  // null: no stand-in
  } cases[] = {
      {"the second covers the letters", {symbols, latin}, "quick", "LiberationSans"},
      {"the first covers the digits", {symbols, latin}, "12", "OpenSymbol"},
      {"only a face without them", {symbols}, "quick", nullptr},
      {"no letters to cover", {symbols, latin}, " ", nullptr},
  };
  for (const Case& c : cases) {
    PDFDoc doc;
    FlowToPDFFontFactory factory(doc.GetSDFDoc(), nullptr);
    factory.SetFontProviders(c.providers);
    const Font standard = CreateStandardFont(*doc.GetSDFDoc(), Fnt::FindStandardFont("Helvetica"));
    FontSupport::FontDescription desc = Describe("Helvetica");
    desc.AddText(c.text);
    Font found;
    EXPECT_EQ(factory.FindOrEmbedSubstitute(desc, standard, found), c.chosen != nullptr) << c.label;
    if (c.chosen == nullptr) continue;
    EXPECT_EQ(found.GetName(), c.chosen) << c.label;
    // Kept under the description: asked again, no provider is asked.
    const int asked = symbols->asked + latin->asked;
    Font again;
    ASSERT_TRUE(factory.FindOrEmbedSubstitute(desc, standard, again));
    EXPECT_EQ(again.GetSDFObj(), found.GetSDFObj());
    EXPECT_EQ(symbols->asked + latin->asked, asked);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

const char kLiberationSans[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A run of one-byte text at (x, y) layout units, each glyph 400 wide.
void DrawRun(FlowToPDFStream& w, const char* family, const char* text, Int32 x, Int32 y) {
  w.SetFont(Describe(family), Layout::TextMetrics{}, nullptr);
  std::vector<FT::cGlyphPos> glyphs;
  Int32 at = 0;
  for (const char* p = text; *p != 0; ++p) {
    FT::cGlyphPos g{};
    g.x = at;
    g.code = static_cast<unsigned char>(*p);
    g.glyph = -1;
    g.advance = 400;
    at += 400;
    glyphs.push_back(g);
  }
  w.MoveBy(x, y);
  w.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
  w.MoveBy(-x, -y);
}

// How often an operator stands as a token of a content stream.
size_t CountOf(const std::string& content, const std::string& op) {
  size_t n = 0;
  for (size_t at = content.find(op); at != std::string::npos; at = content.find(op, at + 1)) {
    const size_t end = at + op.size();
    n += (at == 0 || std::isspace(static_cast<unsigned char>(content[at - 1]))) &&
         (end == content.size() || std::isspace(static_cast<unsigned char>(content[end])));
  }
  return n;
}

// Runs in one standard font through the writer: the fonts of the page and
// its content.
struct StandInPage {
  std::set<std::string> fonts;
  std::string content;
};
StandInPage WriteRuns(const std::vector<std::shared_ptr<FontSupport::iFontProvider>>& providers,
                      const std::vector<const char*>& runs) {
  PDFDoc doc;
  {
    FlowToPDFStream w(doc, nullptr);
    w.FontFactory().SetIdentityFontMaker(CannotMake);
    w.FontFactory().SetFontProviders(providers);
    w.BeginDocument();
    w.BeginPage(24480, 31680);
    Layout::TextStyleRecord style;
    style.size = 12 * 40;
    style.w6 = static_cast<Int32>(0xFF000000);
    w.SetTextStyle(style);
    Int32 x = 2880;
    for (const char* run : runs) {
      DrawRun(w, "Helvetica", run, x, 2880);
      x += 400 * static_cast<Int32>(std::strlen(run));
    }
    w.EndPage();
    w.EndDocument();
  }
  StandInPage page;
  SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj("Font");
  if (fonts != nullptr && fonts->IsDict())
    for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) page.fonts.insert(Font(it->second).GetName());
  page.content = st::Decoded(doc.GetPage(1).GetSDFObj()->FindObj("Contents"));
  return page;
}

std::string Names(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

// Every run is checked against the stand-in: the first run does not choose
// it for the rest, and a run it cannot show goes out in the standard font.
// Cells of one standard font share one text object, stand-in or not.
TEST_F(FlowFontTest, EachRunIsWrittenInAFontThatHasItsCharacters) {
  const char kSymbols[] = "/usr/share/fonts/truetype/libreoffice/opens___.ttf";
  if (st::ReadFile(kSymbols).empty() || st::ReadFile(kLiberationSans).empty()) GTEST_SKIP() << "fonts not installed";
  FT::FreeTypeLibrary library;
  auto symbols = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kSymbols, "", 12 * 64, 72));
  auto latin = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kLiberationSans, "", 12 * 64, 72));
  if (symbols->GetFace(Describe("x"), 0, 0)->HasCharacter('q') ||
      !symbols->GetFace(Describe("x"), 0, 0)->HasCharacter('1'))
    GTEST_SKIP() << "the symbol font has letters or lacks digits";
  struct Case {
    const char* label;
    std::vector<std::shared_ptr<FontSupport::iFontProvider>> providers;
    std::vector<const char*> runs;
    std::set<std::string> fonts;
    size_t text_objects;
  } cases[] = {
      // The spaces choose nothing; the letters then choose the face that has them.
      {"spaces first", {symbols, latin}, {" ", "quick brown"}, {"Helvetica", "LiberationSans"}, 2},
      // The digits choose the symbol face; the letters it lacks stay in Helvetica.
      {"letters the stand-in lacks", {symbols}, {"12", "quick", "34"}, {"Helvetica", "OpenSymbol"}, 3},
      {"three cells", {latin}, {"Cell", "Cell", "Cell"}, {"LiberationSans"}, 1},
      {"no stand-in", {}, {"Cell", "Cell", "Cell"}, {"Helvetica"}, 1},
  };
  for (const Case& c : cases) {
    const StandInPage page = WriteRuns(c.providers, c.runs);
    EXPECT_EQ(page.fonts, c.fonts) << c.label << ": " << Names(page.fonts);
    EXPECT_EQ(CountOf(page.content, "BT"), c.text_objects) << c.label << "\n" << page.content;
    EXPECT_EQ(CountOf(page.content, "ET"), c.text_objects) << c.label << "\n" << page.content;
  }
}

// A page-number field in a font of one-byte codes shows one byte per digit,
// in the stand-in's measure when one is in use.
TEST_F(FlowFontTest, PageNumberFieldsInOneByteFonts) {
  const bool have_liberation = !st::ReadFile(kLiberationSans).empty();
  FT::FreeTypeLibrary library;
  std::shared_ptr<FontSupport::iFontProvider> latin;
  if (have_liberation)
    latin = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kLiberationSans, "", 12 * 64, 72));
  for (const bool stand_in : {false, true}) {
    if (stand_in && !have_liberation) {
      ADD_FAILURE() << kLiberationSans << " is not installed";
      continue;
    }
    PDFDoc doc;
    FlowToPDFStream w(doc, nullptr);
    w.FontFactory().SetIdentityFontMaker(CannotMake);
    if (stand_in)
      w.FontFactory().SetFontProviders({latin});
    else
      w.FontFactory().SetFontProviders({});
    w.BeginDocument();
    w.BeginPage(24480, 31680);
    Layout::TextStyleRecord style;
    style.size = 12 * 40;
    style.w6 = static_cast<Int32>(0xFF000000);
    w.SetTextStyle(style);
    DrawRun(w, "Helvetica", "Page", 2880, 2880);
    const std::pair<double, double> scale = w.TextRun().GetSubstituteScale();
    w.MoveBy(2880, 3600);
    w.OnSignal(StringRef("{{NumberOfPages,24}}"));
    DrawRun(w, "Helvetica", "99", 0, 0);
    w.MoveBy(-2880, -3600);
    w.EndPage();
    w.EndDocument();
    const std::vector<SDF::Obj*> forms = w.PageCountForms();
    ASSERT_EQ(forms.size(), 1u) << stand_in;
    const std::string content = st::Decoded(forms[0]);
    EXPECT_EQ(StringBytes(content), "25") << stand_in << "\n" << content;
    // Liberation Sans has Helvetica's widths but a taller cap height.
    if (stand_in) {
      EXPECT_GT(scale.second, 1.01);
    }
    const std::vector<double> m = FirstMatrix(content);
    ASSERT_EQ(m.size(), 6u) << content;
    EXPECT_NEAR(m[0], scale.first, 1e-3) << stand_in << "\n" << content;
    EXPECT_NEAR(m[3], scale.second, 1e-3) << stand_in << "\n" << content;
  }
}

// A copy of a TrueType file whose character maps all claim one platform
// and encoding, and without glyph names (from which FreeType would make a
// Windows Unicode map of its own).
std::string WithCharacterMaps(std::string font, UInt16 platform, UInt16 encoding) {
  auto u16 = [&](size_t at) {
    return static_cast<UInt32>((static_cast<UInt8>(font[at]) << 8) | static_cast<UInt8>(font[at + 1]));
  };
  auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
  const UInt32 tables = u16(4);
  for (UInt32 t = 0; t < tables; ++t) {
    const size_t record = 12 + 16 * t;
    if (font.compare(record, 4, "post") == 0) {
      const size_t post = u32(record + 8);
      font.replace(post, 4, std::string("\x00\x03\x00\x00", 4));
    }
    if (font.compare(record, 4, "cmap") != 0) continue;
    const size_t cmap = u32(record + 8);
    for (UInt32 k = 0; k < u16(cmap + 2); ++k) {
      const size_t entry = cmap + 4 + 8 * k;
      font[entry] = static_cast<char>(platform >> 8);
      font[entry + 1] = static_cast<char>(platform & 0xFF);
      font[entry + 2] = static_cast<char>(encoding >> 8);
      font[entry + 3] = static_cast<char>(encoding & 0xFF);
    }
  }
  return font;
}

// A face whose maps do not give Windows Latin 1 bytes their characters is
// no stand-in: the one-byte codes would show other glyphs.
TEST_F(FlowFontTest, StandInsMapWindowsLatinBytes) {
  const std::string original = st::ReadFile(kLiberationSans);
  if (original.empty()) GTEST_SKIP() << kLiberationSans << " is not installed";
  struct Case {
    const char* label;
    UInt16 platform, encoding;
    const char* font;
  } cases[] = {
      {"Windows Unicode", 3, 1, "LiberationSans"},
      {"Mac Roman only", 1, 0, "Helvetica"},
      {"Windows symbol only", 3, 0, "Helvetica"},
  };
  FT::FreeTypeLibrary library;
  for (const Case& c : cases) {
    const std::string path = st::TempPath("cmap-" + std::to_string(c.platform) + std::to_string(c.encoding) + ".ttf");
    st::WriteFile(path, WithCharacterMaps(original, c.platform, c.encoding));
    auto face = library.OpenFaceFromFile(path.c_str(), "", 12 * 64, 72);
    ASSERT_TRUE(face) << c.label;
    const StandInPage page = WriteRuns({std::make_shared<OneFaceProvider>(face)}, {"Cell"});
    EXPECT_EQ(Names(page.fonts), std::string(c.font) + " ") << c.label;
    std::remove(path.c_str());
  }
}

// A new document asks for its own stand-ins: the previous one's save
// replaces its stand-ins by their subsets and frees them.
TEST_F(FlowFontTest, AStandInIsMadeAgainForTheNextDocument) {
  if (st::ReadFile(kLiberationSans).empty()) GTEST_SKIP() << kLiberationSans << " is not installed";
  FT::FreeTypeLibrary library;
  auto provider = std::make_shared<OneFaceProvider>(library.OpenFaceFromFile(kLiberationSans, "", 12 * 64, 72));
  {
    PDFDoc first, second;
    FlowToPDFFontFactory factory(first.GetSDFDoc(), nullptr);
    factory.SetFontProviders({provider});
    FontSupport::FontDescription desc = Describe("Helvetica");
    desc.AddText("Cell");
    const Font standard1 = CreateStandardFont(*first.GetSDFDoc(), Fnt::FindStandardFont("Helvetica"));
    Font a;
    ASSERT_TRUE(factory.FindOrEmbedSubstitute(desc, standard1, a));
    factory.BeginDocument(second.GetSDFDoc(), nullptr);
    const Font standard2 = CreateStandardFont(*second.GetSDFDoc(), Fnt::FindStandardFont("Helvetica"));
    Font b;
    ASSERT_TRUE(factory.FindOrEmbedSubstitute(desc, standard2, b));
    EXPECT_NE(b.GetSDFObj(), a.GetSDFObj());
    EXPECT_EQ(b.GetSDFObj()->GetDoc(), second.GetSDFDoc());
  }
  // Through the writer: a save between two documents in one file.
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.FontFactory().SetIdentityFontMaker(CannotMake);
  w.FontFactory().SetFontProviders({provider});
  for (int d = 0; d < 2; ++d) {
    w.BeginDocument();
    w.BeginPage(24480, 31680);
    Layout::TextStyleRecord style;
    style.size = 12 * 40;
    style.w6 = static_cast<Int32>(0xFF000000);
    w.SetTextStyle(style);
    DrawRun(w, "Helvetica", "Cell", 2880, 2880);
    w.EndPage();
    w.EndDocument();
    if (d == 0) {
      const char* buffer = nullptr;
      UInt32 size = 0;
      doc.GetSDFDoc()->Save(buffer, size, SDF::SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    }
  }
  ASSERT_EQ(doc.GetPageCount(), 2);
  SDF::Obj* fonts = doc.GetPage(2).GetResourceDict()->FindObj("Font");
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(fonts->Size(), 1);
  const Font used(fonts->DictBegin()->second);
  EXPECT_EQ(used.GetType(), Font::e_TrueType);
  EXPECT_TRUE(used.IsEmbedded());
  const std::string saved = st::SaveToString(*doc.GetSDFDoc(), 0);
  PDFDoc back(saved.data(), saved.size());
  EXPECT_EQ(back.GetPageCount(), 2);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

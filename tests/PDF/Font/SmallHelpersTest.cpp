#include "PDF/Font/SmallHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Filters/FlateEncode.h"
#include "FontSupport/FontData.h"
#include "PDF/Font/FontStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

TEST(QuadPoint, UprightRectangles) {
  EXPECT_TRUE(QuadPoint(0, 0, 10, 0, 10, 5, 0, 5).IsUprightRect());
  EXPECT_TRUE(QuadPoint(0, 0, 0, 5, 10, 5, 10, 0).IsUprightRect());
  EXPECT_TRUE(QuadPoint(3, 3, 3, 3, 3, 3, 3, 3).IsUprightRect());
  QuadPoint q(0, 0, 10, 0, 10, 5, 0, 5);
  const double a = 30 * 3.14159265358979 / 180;
  q.Transform(Common::Matrix2D(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0));
  EXPECT_FALSE(q.IsUprightRect());
  QuadPoint moved(0, 0, 10, 0, 10, 5, 0, 5);
  moved.Transform(Common::Matrix2D(2, 0, 0, 1, 5, 7));
  EXPECT_EQ(moved.x2, 25);
  EXPECT_EQ(moved.y3, 12);
  EXPECT_TRUE(moved.IsUprightRect());
  EXPECT_FALSE(QuadPoint(NAN, 0, 10, 0, 10, 5, NAN, 5).IsUprightRect());
}

TEST(RichText, WhiteSpaceRules) {
  EXPECT_TRUE(SameRichText("<p>Hello</p>", "<p >  Hello</p>"));
  EXPECT_FALSE(SameRichText("<p>Hello </p>", "<p>Hello</p>"));
  EXPECT_TRUE(SameRichText(" \n\t", ""));
  EXPECT_FALSE(SameRichText(" \n\t", "<p/>"));
  EXPECT_FALSE(SameRichText("", " "));
  EXPECT_FALSE(SameRichText("<p>a</p><p>b</p>", "<p>a</p>"));
  EXPECT_TRUE(SameTag("span style = \"x\"", "spanstyle=\"x\""));
}

TEST(RichText, NodePaths) {
  auto path = [](std::initializer_list<const char*> parts) {
    std::vector<UString> out;
    for (const char* p : parts) out.emplace_back(StringRef(p));
    return out;
  };
  const std::vector<UString> node = path({"form1", "sub", "field[0]"});
  EXPECT_EQ(MatchNodePath(node, path({"form1", "field[1]"}), 0), 1);
  EXPECT_EQ(MatchNodePath(node, path({"form1", "field[0]"}), 0), 2);
  EXPECT_EQ(MatchNodePath(node, path({"form1", "other", "field[0]"}), 0), 0);
  EXPECT_EQ(MatchNodePath(node, path({"form1", "sub", "field[0]"}), 0), 2);
  EXPECT_EQ(MatchNodePath(node, path({"form2", "field[0]"}), 0), 0);
  EXPECT_EQ(MatchNodePath(node, path({"form1", "box[0]"}), 0), 0);
  EXPECT_EQ(MatchNodePath(path({"form1"}), node, 0), 0);
}

TEST(SmallConversions, SortedUniqueMetafilesAndNumbers) {
  EXPECT_TRUE(Fnt::SortedUnique({}).empty());
  EXPECT_EQ(Fnt::SortedUnique({5, 3, 5, 1, 3}), (std::vector<UInt32>{1, 3, 5}));
  EXPECT_EQ(Fnt::SortedUnique({0x80000000u, 7}), (std::vector<UInt32>{7, 0x80000000u}));
  const UInt8 short_buf[] = {1, 0, 9};
  EXPECT_FALSE(Fnt::IsWMF(short_buf, 3));
  const UInt8 wmf[] = {1, 0, 9, 0, 0, 3};
  EXPECT_TRUE(Fnt::IsWMF(wmf, sizeof wmf));
  const UInt8 not_wmf[] = {1, 0, 10, 0, 0, 3};
  EXPECT_FALSE(Fnt::IsWMF(not_wmf, sizeof not_wmf));
  UInt8 placeable[26] = {0xD7, 0xCD, 0xC6, 0x9A};
  placeable[22] = 1;
  placeable[24] = 9;
  EXPECT_TRUE(Fnt::IsWMF(placeable, sizeof placeable));
  EXPECT_FALSE(Fnt::IsWMF(placeable, 24));
  EXPECT_EQ(Fnt::FormatDouble(0.5), "0.500000");
  EXPECT_EQ(Fnt::FormatDouble(-2), "-2.000000");
}


// A program's stated length lets it inflate in one step; a length that is
// wrong either way, or a stream beyond the cap, still reads as before.
TEST(FontStream, FlateProgramsReadWhateverTheirStatedLength) {
  std::string program;
  for (int i = 0; program.size() < 300000; ++i) program += "glyph " + std::to_string(i * 7919 % 100003) + " ";
  PDFDoc doc;
  struct Case {
    double length1, length2;  // 0: no entry
  };
  const double size = static_cast<double>(program.size());
  const Case cases[] = {{size, 0}, {size / 3, 0}, {size * 4, 0}, {size / 2, size / 2}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length1);
    SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(
        program.data(), program.size(), std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    if (c.length1 != 0) stream->PutNumber("Length1", c.length1);
    if (c.length2 != 0) stream->PutNumber("Length2", c.length2);
    std::vector<UInt8> out;
    ASSERT_TRUE(ReadFontStream(stream, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), program);
  }
  SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(
      program.data(), program.size(), std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
  stream->PutNumber("Length1", size);
  std::vector<UInt8> out;
  EXPECT_FALSE(ReadFontStream(stream, out, static_cast<UInt32>(program.size() - 1)));
  EXPECT_TRUE(out.empty());
}

// A program read for a font goes straight into its buffer when its
// dictionary gives the size; a size too small, too large, split over the
// three Type 1 lengths or missing still gives the program's own bytes, and a
// cap below the program's size gives none.
TEST(FontStream, SharedProgramsReadWhateverTheirStatedLength) {
  std::string base;
  for (int i = 0; base.size() < 300000; ++i) base += "stem " + std::to_string(i * 7919 % 100003) + " ";
  PDFDoc doc;
  const double size = static_cast<double>(base.size());
  struct Case {
    double length1, length2, dl;  // 0: no entry
  };
  const Case cases[] = {{size, 0, 0},         {size / 3, 0, 0}, {size * 4, 0, 0}, {size / 2, size / 2, 0},
                        {0, 0, 0},            {-5, 0, 0},       {0, 0, size},     {0, 0, size - 1},
                        {size + 1, 0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A program of its own per case, so that none is served from another.
    const std::string program = std::to_string(n++) + base;
    SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(
        program.data(), program.size(), std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    if (c.length1 != 0) stream->PutNumber("Length1", c.length1 + 1);
    if (c.length2 != 0) stream->PutNumber("Length2", c.length2);
    if (c.dl != 0) stream->PutNumber("DL", c.dl + 1);
    const auto data = ReadSharedFontProgram(stream);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->Data()), data->Capacity()), program);
  }
  const std::string program = "capped" + base;
  SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(
      program.data(), program.size(), std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
  stream->PutNumber("Length1", static_cast<double>(program.size()));
  EXPECT_FALSE(ReadSharedFontProgram(stream, static_cast<UInt32>(program.size() - 1)));
}

// Copies of one program (as each scratch document of an appearance imports
// the field's font) are decoded twice, then served from the second copy; a
// program with other bytes or decode parameters is its own.
TEST(FontStream, AProgramReadAgainIsShared) {
  std::string program;
  for (int i = 0; program.size() < 60000; ++i) program += "outline " + std::to_string(i * 104729 % 65537) + " ";
  PDFDoc doc;
  auto copy = [&](const std::string& bytes) {
    SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(
        bytes.data(), bytes.size(), std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    return stream;
  };
  auto text = [](const std::shared_ptr<FontSupport::FontData>& data) {
    return data ? std::string(reinterpret_cast<const char*>(data->Data()), data->Capacity()) : std::string();
  };
  const auto first = ReadSharedFontProgram(copy(program));
  const auto second = ReadSharedFontProgram(copy(program));
  const auto third = ReadSharedFontProgram(copy(program));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(text(first), program);
  EXPECT_EQ(text(third), program);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second.get(), third.get());
  const std::string other = program.substr(1) + "x";
  const auto different = ReadSharedFontProgram(copy(other));
  ASSERT_TRUE(different);
  EXPECT_EQ(text(different), other);
  SDF::Indirect* with_parms = copy(program);
  with_parms->PutDict("DecodeParms");
  const auto own = ReadSharedFontProgram(with_parms);
  ASSERT_TRUE(own);
  EXPECT_NE(own.get(), third.get());
  EXPECT_EQ(text(own), program);
}

// An unfiltered program (a created font's before subsetting) is not kept:
// reading it costs no more than comparing it, and a kept copy would hold
// its bytes twice past its document. Each read gives the program's bytes.
TEST(FontStream, AnUnfilteredProgramIsNotKept) {
  std::string program;
  for (int i = 0; program.size() < 60000; ++i) program += "contour " + std::to_string(i * 7907 % 65521) + " ";
  PDFDoc doc;
  std::shared_ptr<FontSupport::FontData> reads[3];
  for (auto& read : reads) {
    SDF::Indirect* stream = doc.GetSDFDoc()->CreateIndirectStream(program.data(), program.size());
    stream->PutNumber("Length1", static_cast<double>(program.size()));
    read = ReadSharedFontProgram(stream);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->Data()), read->Capacity()), program);
  }
  EXPECT_NE(reads[1].get(), reads[2].get());
  EXPECT_EQ(reads[2].use_count(), 1);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

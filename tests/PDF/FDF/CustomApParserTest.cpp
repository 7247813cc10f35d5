/*
 * Checks that appearance dictionaries sent as Base64-encoded XML turn into the right PDF objects.
 * Read encodes the XML and passes it to ReadCustomAppearance with a fresh FDF document, and the
 * direct tests then look up entries in the returned dictionary. One test sends the Base64 through
 * a whole XFDF parse, where a failure must cost no more than the appearance itself, and the last
 * one starts from real objects, writes them as XML with XmlOf and compares what Read builds from
 * that. The document is declared before the pointer that owns the result, so it is destroyed after
 * it.
 */
#include "FDF/CustomApParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Common/Exception.h"
#include "FDF/XFDFParser.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "Filters/XMLWriter.h"
#include "PDF/FDF/XFDFKit.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"

namespace kyv {
namespace FDF {
namespace {

using testkit::Base64Of;
using testkit::Numbers;
using testkit::StreamBytes;
using testkit::Text;

// The caller owns the returned dictionary. The document goes in as a raw pointer, so the caller's
// RefPtr has to stay alive for as long as the result is used.
SDF::Obj* Read(const std::string& xml, RefPtr<SDF::SDFDoc>& doc) {
  return ReadCustomAppearance(Base64Of(xml), doc.Get());
}

TEST(CustomAp, StreamWithHexData) {
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  SDF::Obj* ap = Read(
      "<DICT KEY=\"AP\"><STREAM KEY=\"N\"><NAME KEY=\"Type\" VAL=\"XObject\"/>"
      "<NAME KEY=\"Subtype\" VAL=\"Form\"/><DATA MODE=\"RAW\" ENCODING=\"HEX\">3020</DATA></STREAM></DICT>",
      doc);
  std::unique_ptr<SDF::Obj> owner(ap);
  SDF::Obj* n = ap->FindObj("N");
  ASSERT_TRUE(n && n->IsStream());
  // Looks at the stored entry, not at the stream it leads to: PDF allows streams only as indirect
  // objects, so the dictionary must hold a reference.
  EXPECT_TRUE(ap->Get("N")->second->IsIndirect());
  EXPECT_STREQ(n->FindObj("Type")->GetName(), "XObject");
  EXPECT_STREQ(n->FindObj("Subtype")->GetName(), "Form");
  EXPECT_EQ(StreamBytes(n), std::string("\x30\x20", 2));
}

TEST(CustomAp, AsciiDataIsCompressedAndLabelledFlateFirst) {
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  std::unique_ptr<SDF::Obj> plain(Read(
      "<DICT><STREAM KEY=\"N\"><DATA ENCODING=\"ASCII\">hello</DATA></STREAM></DICT>", doc));
  SDF::Obj* n = plain->FindObj("N");
  EXPECT_EQ(StreamBytes(n), "hello");
  // The text arrives uncompressed, yet the stream is stored compressed and labelled so; the check
  // above reads the five bytes back through the decoder.
  EXPECT_STREQ(n->FindObj("Filter")->GetName(), "FlateDecode");
  std::unique_ptr<SDF::Obj> labelled(Read(
      "<DICT><STREAM KEY=\"N\"><NAME KEY=\"Filter\" VAL=\"AHx\"/><DATA ENCODING=\"ASCII\">3>"
      "</DATA></STREAM></DICT>",
      doc));
  // Decoders run in array order, so Flate must come first. Undoing it gives "3>", and the hex
  // decoder pads the lone digit 3 with 0 to make 0x30, the character "0".
  EXPECT_EQ(Numbers(labelled->FindObj("N")->FindObj("Filter")), "/FlateDecode /AHx");
  EXPECT_EQ(StreamBytes(labelled->FindObj("N")), "0");
}

TEST(CustomAp, ScalarsStringsAndLines) {
  RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
  std::unique_ptr<SDF::Obj> d(Read(
      "<DICT><BOOL KEY=\"b\" VAL=\"TRUE\"/><INT KEY=\"i\" VAL=\" 42abc\"/><FIXED KEY=\"f\" VAL=\"1.5\"/>"
      "<STRING KEY=\"s\">line one\nline two</STRING><STRING KEY=\"e\"></STRING>"
      "<NAME KEY=\"k\" VAL=\"first\"/><NAME KEY=\"k\" VAL=\"second\"/><NULL KEY=\"n\"/>"
      "<ARRAY KEY=\"a\"><INT VAL=\"1\"/><NAME VAL=\"x\"/></ARRAY>"
      "<STREAM KEY=\"h\"><DATA>\n    30\n    20\n  </DATA></STREAM></DICT>",
      doc));
  // Upper-case TRUE does not count as true.
  EXPECT_FALSE(d->FindObj("b")->GetBool());
  // Leading blanks are skipped and reading stops at the first character that is not a digit, so "
  // 42abc" gives 42.
  EXPECT_EQ(d->FindObj("i")->GetNumber(), 42);
  EXPECT_EQ(d->FindObj("f")->GetNumber(), 1.5);
  EXPECT_EQ(Text(d->FindObj("s")), "line one\nline two");
  EXPECT_EQ(Text(d->FindObj("e")), "");
  // When a key repeats, the later entry wins.
  EXPECT_STREQ(d->FindObj("k")->GetName(), "second");
  EXPECT_EQ(Numbers(d->FindObj("a")), "1 /x");
  // DATA without attributes is read as hex, and the line breaks and indentation around the digits
  // are skipped.
  EXPECT_EQ(StreamBytes(d->FindObj("h")), std::string("\x30\x20", 2));
}

TEST(CustomAp, FailuresAreOfTheCommonFamily) {
  struct Case {
    const char* xml;
    const char* message;
  } cases[] = {
      {"<DICT><FOO/></DICT>", "Unknown SDF element or corrupt custom AP object"},
      {"<DICT><ARRAY><DATA>00</DATA></ARRAY></DICT>", "Invalid custom AP: no dict inside the stream"},
      {"<DICT><INT KEY=\"a\" VAL=\"x\"/></DICT>", "invalid stoi argument"},
      {"<DICT><INT KEY=\"a\" VAL=\"99999999999\"/></DICT>", "stoi argument out of range"},
      {"<DICT><FIXED KEY=\"a\" VAL=\"1e999\"/></DICT>", "stod argument out of range"},
      {"<DICT><FIXED KEY=\"a\" VAL=\"\"/></DICT>", "invalid stod argument"},
      {"<DICT><NAME KEY=\"a\" VAL=\"x\"><INT VAL=\"1\"/></NAME></DICT>", nullptr},
      {"<DICT>", "XML Parsing error"},
  };
  for (const Case& c : cases) {
    RefPtr<SDF::SDFDoc> doc = CreateEmptyFDFDocument();
    try {
      std::unique_ptr<SDF::Obj> o(Read(c.xml, doc));
      ADD_FAILURE() << c.xml;
    } catch (const Common::Exception& e) {
      // A null message accepts any text, as long as the exception is of the common type.
      if (c.message) {
        EXPECT_STREQ(e.GetMessage(), c.message) << c.xml;
      }
    }
  }
}

TEST(CustomAp, BrokenAppearanceDropsOnlyTheAppearance) {
  const std::string bad = Base64Of("<DICT><FOO/></DICT>");
  const std::string good = Base64Of("<DICT><STREAM KEY=\"N\"><DATA>3020</DATA></STREAM></DICT>");
  // The good Base64 is broken by a line end and blanks after ten characters, as a formatted file
  // would have it, and must still decode.
  auto p = testkit::ParseXFDF(testkit::InAnnots(
      "<square name=\"a\"><appearance>" + bad + "</appearance></square>"
      "<square name=\"b\"><appearance>" + good.substr(0, 10) + "\n  " + good.substr(10) +
      "</appearance></square>"
      "<square name=\"c\"><appearance>" + Base64Of("<DICT><INT KEY=\"a\" VAL=\"z\"/></DICT>") +
      "</appearance></square>"));
  EXPECT_EQ(p->Annot(0)->FindObj("AP"), nullptr);
  SDF::Obj* ap = p->Annot(1)->FindObj("AP");
  ASSERT_TRUE(ap);
  EXPECT_EQ(StreamBytes(ap->FindObj("N")), std::string("\x30\x20", 2));
  EXPECT_EQ(p->Annot(2)->FindObj("AP"), nullptr);
}

std::string XmlOf(const SDF::Obj& obj) {
  Filters::MemoryFilter sink(64, false);
  {
    // The scopes fix the order: the XML writer ends first, then the filter writer is flushed, and
    // only then is the buffer read.
    Filters::FilterWriter out(sink);
    {
      Filters::XMLWriter xml(out, true, false);
      std::set<const SDF::Obj*> visited;
      obj.WriteXFDF(xml, nullptr, visited);
    }
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The object model's XML writer, Base64, then this reader: deep-equal objects.
TEST(CustomAp, RoundTripThroughTheObjectWriter) {
  RefPtr<SDF::SDFDoc> src = CreateEmptyFDFDocument();
  SDF::Obj* ap = src->CreateIndirectDict();
  const char content[] = "q\n1 0 0 RG\n0 0 10 10 re S\nQ\n";
  auto enc = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
  // The length leaves out the terminating zero of the string literal; the binary array below has
  // none, so its full size is used.
  SDF::Obj* n = src->CreateIndirectStream(content, sizeof content - 1, std::move(enc));
  n->PutName("Type", "XObject");
  n->PutName("Subtype", "Form");
  n->PutRect("BBox", 0, 0, 10, 10);
  SDF::Obj* res = n->PutDict("Resources");
  res->PutArray("ProcSet")->PushBackName("PDF");
  res->PutString("Label", "a (b) \xC3\xA9");
  res->PutNumber("Half", 0.5);
  res->PutBool("On", true);
  ap->Put("N", n);
  // A zero byte and bytes above 0x7F show that the data is carried by length and not as text.
  const char binary[] = {'\x00', '\xff', '\x10', '\x80'};
  SDF::Obj* d = src->CreateIndirectStream(binary, sizeof binary);
  ap->PutDict("D")->Put("Off", d);

  const std::string xml = XmlOf(*ap);
  RefPtr<SDF::SDFDoc> dst = CreateEmptyFDFDocument();
  std::unique_ptr<SDF::Obj> back(Read(xml, dst));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsEqual(ap, true, nullptr)) << xml;
  EXPECT_EQ(StreamBytes(back->FindObj("N")), content);
  EXPECT_EQ(StreamBytes(back->FindObj("D")->FindObj("Off")), std::string(binary, sizeof binary));
}

}  // namespace
}  // namespace FDF
}  // namespace kyv

#include "SDF/Str.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/ObjParser.h"
#include "SDF/SecurityHandler.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;
using objtest::WriteToString;

std::vector<UInt8> BytesOf(const Obj& s) {
  const UChar* data = s.GetBuffer();
  return data ? std::vector<UInt8>(data, data + s.Size()) : std::vector<UInt8>();
}

TEST(StrTest, TextIsStoredInItsPDFTextForm) {
  EXPECT_EQ(BytesOf(Str(UString(u"Hello"))), (std::vector<UInt8>{'H', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(BytesOf(Str(UString(u"\u4E2D"))), (std::vector<UInt8>{0xFE, 0xFF, 0x4E, 0x2D}));
}

TEST(StrTest, PDFTextDecodesByteOrderMarks) {
  const UChar utf16[] = {0xFE, 0xFF, 0x00, 0x41};
  Str s(utf16, 4);
  EXPECT_EQ(s.GetAsPDFText(), "A");
  UString text;
  Str().GetAsPDFText(text);
  EXPECT_TRUE(text.Empty());
}

TEST(StrTest, EmptyStringHasNoBuffer) {
  Str empty;
  EXPECT_EQ(empty.GetBuffer(), nullptr);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(StrTest, ZeroBytesSurviveEveryCopy) {
  const char data[] = {'a', '\0', 'b'};
  Str s(data, 3);
  std::unique_ptr<Obj> copy(s.Clone());
  EXPECT_EQ(copy->Size(), 3);
  s.SetString(data, 3);
  EXPECT_EQ(BytesOf(s), (std::vector<UInt8>{'a', 0, 'b'}));
}

TEST(StrTest, SetStringAlwaysMarksTheOwner) {
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* s = dict->PutString("T", "same");
  dict->ClearDirty();
  s->SetString("same", 4);
  EXPECT_TRUE(dict->IsDirty());
  dict->ClearDirty();
  s->SetString(UString(u"same"));
  EXPECT_TRUE(dict->IsDirty());
}

TEST(StrTest, RawBufferNeedsAnIndirectOwnerInTheFile) {
  Str s("abc");
  EXPECT_EQ(MessageOf([&] { s.GetRawBuffer(); }), "The parent object is not indirect");
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* made_in_memory = dict->PutString("T", "abc");
  EXPECT_EQ(MessageOf([&] { made_in_memory->GetRawBuffer(); }),
            "The string is not stored in the document's file");
}

// Flips the low bit of every byte, per object, for strings and streams alike.
class FlipBitsHandler : public SecurityHandler {
public:
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    return input;
  }
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    return input;
  }
  void EncryptString(std::vector<UInt8>& bytes, Int32, UInt16) override { Flip(bytes); }
  void DecryptString(std::vector<UInt8>& bytes, Int32, UInt16) override { Flip(bytes); }

private:
  static void Flip(std::vector<UInt8>& bytes) {
    for (UInt8& b : bytes) b ^= 1;
  }
};

TEST(StrTest, RawBufferGivesTheStoredBytesOfAnEncryptedFile) {
  const std::string file =
      "%PDF-1.7\n"
      "4 0 obj\n<< /Kids [ 1 << /T (`cb) >> ] /U (abc) >>\nendobj\n";
  RefPtr<SDFDoc> doc(new SDFDoc());
  DocImpl* impl = doc->GetImpl();
  impl->SetInputFilter(std::make_unique<Filters::ExtBufInputFilter>(
      file.data(), static_cast<UInt32>(file.size())));
  impl->SetObjParser(std::make_unique<ObjParser>(impl, impl->GetInputFilter()));
  impl->SetInputSecurityHandler(std::make_unique<FlipBitsHandler>());
  impl->m_xref.GrowToInclude(4);
  impl->m_xref[4] = new Indirect(impl, nullptr, file.find("4 0 obj"), 4, 0,
                                 Indirect::kEntryInUse, false);

  Obj* nested = doc->GetObj(4)->FindObj("Kids")->GetAt(1)->FindObj("T");
  EXPECT_EQ(nested->GetAsPDFText(), "abc");
  EXPECT_EQ(nested->GetRawBuffer(), (std::vector<UInt8>{'`', 'c', 'b'}));
  Obj* top = doc->GetObj(4)->FindObj("U");
  EXPECT_EQ(top->GetRawBuffer(), (std::vector<UInt8>{'a', 'b', 'c'}));
  EXPECT_EQ(top->GetAsPDFText(), "`cb");

  // Once the object no longer holds a string there, the stored bytes are
  // not found.
  doc->GetObj(4)->FindObj("Kids")->GetAt(1)->Rename("T", "X");
  EXPECT_EQ(MessageOf([&] { nested->GetRawBuffer(); }),
            "The string is no longer where the stored object holds it");
}

TEST(StrTest, WritesLiteralEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("\x01" "2"), "(\\0012)"},
      {std::string("\x01" "a"), "(\\1a)"},
      {"\x0B", "(\\13)"},
      {"\xFF", "(\\377)"},
      {"(a)", "(\\(a\\))"},
      {"\t\n\r\b\f\\", "(\\t\\n\\r\\b\\f\\\\)"},
      {"", "()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteToString(Str(c.first.data(), static_cast<UInt32>(c.first.size()))), c.second);
  }
  // A long string is written in blocks: escapes that end at any place in a
  // block, and a digit after an escape in the next, come out as in a short one.
  const std::string piece("\x01" "2ab(" "\x0B" "\xFF" "\\");
  const std::string escaped = "\\0012ab\\(\\13\\377\\\\";
  for (int count : {1, 28, 29, 100}) {
    std::string text, expected = "(";
    for (int i = 0; i < count; ++i) {
      text += piece;
      expected += escaped;
    }
    expected += ")";
    EXPECT_EQ(WriteToString(Str(text.data(), static_cast<UInt32>(text.size()))), expected) << count;
  }
}

TEST(StrTest, DocumentsHexSettingWritesHexadecimal) {
  LazyDoc doc;
  doc.Impl()->m_hex_strings = true;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  EXPECT_EQ(WriteToString(*dict->PutString("T", "\x01\xAB")), "<01AB>");
  EXPECT_EQ(WriteToString(*dict->PutString("E", "")), "<>");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

// The library's own encryption scheme: written, enabled through the registry
// and read back with a password.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "DocTestSupport.h"
#include "ObjTestSupport.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/DocSecurity.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/TovalisCustomSecurityHandler.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::MessageOf;
using savetest::Decoded;
using savetest::PlainFile;
using savetest::StringOf;

// Each test starts and ends with the registry holding "Standard" alone.
class TovalisCustomTest : public testing::Test {
protected:
  void SetUp() override { SecurityManager::Destroy(); }
  void TearDown() override { SecurityManager::Destroy(); }

  // Maps one exact filter name to the default factory. Each custom number has its own name, so a
  // test must enable the number it reads.
  static void Enable(const std::string& name) {
    SecurityManager::Instance().RegisterHandler(name, {"custom", &CreateDefaultSecurityHandler});
  }

  // Returns the bytes of a file encrypted under the given number with the password "user". Writing
  // does not go through the registry: the handler is built directly, so this works before Enable
  // is called.
  static std::string Encrypted(UInt32 number) {
    RefPtr<SDFDoc> doc = savetest::Open(PlainFile());
    auto handler = std::make_unique<TovalisCustomSecurityHandler>(number, UString("user"));
    handler->InitPassword(UString("user"));
    // The document takes over the handler, so the password has to be set before this move.
    doc->GetImpl()->SetSecurityHandler(std::move(handler));
    return savetest::SaveToString(*doc, SDFDoc::e_classic_xref);
  }

  // A wrong password gives false, while a filter that is not registered throws; callers check the
  // two cases differently.
  static bool OpenWith(SDFDoc& doc, const char* password) {
    return doc.GetImpl()->InitStdSecurityHandler(UString(password));
  }
};

TEST_F(TovalisCustomTest, WrittenFileOpensOnlyWhenTheSchemeIsEnabled) {
  const std::string file = Encrypted(7);
  // The number shows up twice in the saved bytes, in the filter name and as V, and neither the
  // string nor the stream text may be readable there.
  EXPECT_NE(file.find("/Filter/KYV_Custom7"), std::string::npos);
  EXPECT_NE(file.find("/V 7"), std::string::npos);
  EXPECT_EQ(file.find("/CFM"), std::string::npos);
  EXPECT_EQ(file.find("secret text"), std::string::npos);
  EXPECT_EQ(file.find("hello world"), std::string::npos);

  // One document serves all the attempts below, so a failed one must leave it able to open later.
  RefPtr<SDFDoc> doc = savetest::Open(file);
  EXPECT_EQ(MessageOf([&] { OpenWith(*doc, "user"); }), "Requested security handler was not found.");
  // Another number's entry does not enable this one.
  Enable("KYV_Custom8");
  EXPECT_EQ(MessageOf([&] { OpenWith(*doc, "user"); }), "Requested security handler was not found.");
  // The overload taking bytes and a length reports the unregistered filter with a message of its
  // own.
  EXPECT_EQ(MessageOf([&] { doc->GetImpl()->InitStdSecurityHandler("user", 4); }),
            "Not a standard security handler. The custom filter needs to be registered.");

  Enable("KYV_Custom7");
  EXPECT_FALSE(OpenWith(*doc, "wrong"));
  ASSERT_TRUE(OpenWith(*doc, "user"));
  // The cast gives null for a handler of another class, and the assertion then stops the test
  // before the pointer is used.
  auto* input = dynamic_cast<TovalisCustomSecurityHandler*>(doc->GetImpl()->GetInputSecurityHandler());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->GetCustomNumber(), 7u);
  EXPECT_EQ(std::string(input->HandlerName()), "KYV_Custom7");
  EXPECT_EQ(StringOf(doc->GetObj(4)->FindObj("S")), "secret text");
  EXPECT_EQ(Decoded(doc->GetObj(5)), "hello world");

  // Saved again with the same handler, incrementally and in full.
  doc->GetObj(4)->PutString("S", "changed text");
  for (UInt32 flags : {UInt32(SDFDoc::e_incremental), UInt32(SDFDoc::e_classic_xref)}) {
    SCOPED_TRACE(flags);
    // The saved file is opened as a new document and needs the password again; KYV_Custom7 is
    // still registered from above.
    RefPtr<SDFDoc> again = savetest::Open(savetest::SaveToString(*doc, flags));
    ASSERT_TRUE(OpenWith(*again, "user"));
    EXPECT_EQ(StringOf(again->GetObj(4)->FindObj("S")), "changed text");
    EXPECT_EQ(Decoded(again->GetObj(5)), "hello world");
  }
}

// A custom number that is also a standard V (1 to 4) still opens.
TEST_F(TovalisCustomTest, SmallCustomNumbersOpen) {
  Enable("KYV_Custom3");
  RefPtr<SDFDoc> doc = savetest::Open(Encrypted(3));
  ASSERT_TRUE(OpenWith(*doc, "user"));
  EXPECT_EQ(Decoded(doc->GetObj(5)), "hello world");
}

TEST_F(TovalisCustomTest, CustomFilterNeedsANumberInV) {
  // Saved once, but opened afresh in each round, since every case damages the Encrypt dictionary
  // of its own document.
  const std::string file = Encrypted(3);
  Enable("KYV_Custom3");
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // deduce.
  for (const char* v : {static_cast<const char*>(nullptr), "/Name", "free"}) {
    SCOPED_TRACE(v ? v : "missing");
    RefPtr<SDFDoc> doc = savetest::Open(file);
    Obj* encrypt = doc->GetImpl()->GetTrailer()->FindObj("Encrypt");
    ASSERT_NE(encrypt, nullptr);
    if (!v) {
      encrypt->Erase("V");
    } else if (v[0] == '/') {
      // Skips the slash, so V becomes the name "Name" instead of a number.
      encrypt->PutName("V", v + 1);
    } else {
      // V refers to an object holding a valid 3 that is then freed. The reference has to be stored
      // first, so that it is left pointing at a free entry.
      Indirect* freed = doc->GetImpl()->AddObj(new Number(3));
      encrypt->Put("V", freed);
      doc->GetImpl()->FreeObject(*freed);
    }
    // The filter is registered and the password is right, so V alone causes this error.
    EXPECT_EQ(MessageOf([&] { OpenWith(*doc, "user"); }), "Invalid Tovalis Custom security handler.");
  }
}

TEST_F(TovalisCustomTest, StringsTakeThreeLayersAndDependOnTheObject) {
  std::vector<UInt8> key(32);
  // Gives 32 different key bytes, 1, 8, 15 and so on up to 31 * 7 + 1 = 218, which still fits in a
  // byte.
  for (size_t i = 0; i < key.size(); ++i) key[i] = UInt8(i * 7 + 1);
  TovalisCustomCryptHandler handler(key.data(), 6, 7);
  const std::vector<UInt8> plain = {'h', 'e', 'l', 'l', 'o'};
  std::vector<UInt8> cipher = plain;
  // Works in place and makes the vector longer: five bytes are padded to a block of 16, with 16
  // bytes of IV added, 32 in all.
  handler.EncryptString(cipher, 12, 0);
  EXPECT_EQ(cipher.size(), 32u);  // IV and one block
  std::vector<UInt8> back = cipher;
  // The object number must be the one used to encrypt, here 12, because it feeds into the XOR
  // layer.
  handler.DecryptString(back, 12, 0);
  EXPECT_EQ(back, plain);
  // Read as another object, the XOR layer differs.
  std::vector<UInt8> other = cipher;
  handler.DecryptString(other, 13, 0);
  EXPECT_NE(other, plain);
  // What cannot be ciphertext is left alone.
  std::vector<UInt8> short_bytes(31, 'x');
  handler.DecryptString(short_bytes, 12, 0);
  EXPECT_EQ(short_bytes, std::vector<UInt8>(31, 'x'));
  EXPECT_EQ(MakeCustomFilterName(7), "KYV_Custom7");
  // The largest UInt32 must be written as unsigned; through a signed 32-bit value it would come
  // out as -1.
  EXPECT_EQ(MakeCustomFilterName(4294967295u), "KYV_Custom4294967295");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

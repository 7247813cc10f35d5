/*
 * Checks content hashes against byte sequences spelled out by hand with Seq, so a change in what
 * is fed to the hash, or in its order, shows up as a mismatch. GetHash covers an object's content,
 * while GetBaseHash covers a cheaper part of it, such as the type number alone for a container.
 */
#include "SDF/ContentHash.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <string>
#include <vector>

#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "ObjTestSupport.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

// The byte sequence a hash is taken over, built by hand.
class Seq {
public:
  Seq& Int(UInt32 v) {
    // Appends the low byte first whatever the machine's byte order: 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Seq& Text(const std::string& s) {
    m_bytes += s;
    return *this;
  }
  // The seed has to equal the one used by the code under test, or no expected value would match.
  UInt32 Hash() const { return XXH32(m_bytes.data(), m_bytes.size(), 0x0B3F21C0u); }

private:
  std::string m_bytes;
};

TEST(ContentHashTest, ScalarsAndContainersFeedTheirBytes) {
  Dict dict;
  dict.PutNumber("B", 1.5);
  dict.PutString("A", "x");
  Obj* array = dict.PutArray("C");
  array->PushBackBool(true);
  array->PushBack(new Null());
  dict.PutName("D", "Name");
  // Keys are fed in sorted order, so A comes before B although B was put first. A type number
  // precedes each value, and true is fed as 1 for its type and 1 for its value.
  EXPECT_EQ(GetHash(dict), Seq()
                               .Int(5)
                               .Int(3).Text("A").Int(4).Text("x")
                               .Int(3).Text("B").Int(2).Text("1.5")
                               .Int(3).Text("C").Int(6).Int(1).Int(1).Int(0)
                               .Int(3).Text("D").Int(3).Text("Name")
                               .Hash());
  EXPECT_EQ(GetBaseHash(dict), Seq().Int(5).Hash());
  EXPECT_EQ(GetBaseHash(*array), Seq().Int(6).Hash());
  Str empty("", 0);
  EXPECT_EQ(GetHash(empty), Seq().Int(4).Hash());
}

TEST(ContentHashTest, EqualContentHashesEqual) {
  Dict a, b;
  a.PutNumber("X", 1);
  a.PutNumber("Y", 2);
  b.PutNumber("Y", 2);
  b.PutNumber("X", 1);
  EXPECT_EQ(GetHash(a), GetHash(b));
  EXPECT_EQ(GetHash(Number(0.0)), GetHash(Number(-0.0)));
  // Both are written as the text 1; the type number in front, 2 or 4, keeps them apart.
  EXPECT_NE(GetHash(Number(1)), GetHash(Str("1", 1)));
  EXPECT_EQ(GetHash(Number(1)), Seq().Int(2).Text("1").Hash());
}

TEST(ContentHashTest, IndirectObjectsHashByNumberAndValue) {
  objtest::LazyDoc doc;
  Indirect* self = doc.Impl()->AddObj(new Dict());
  self->GetDirect(true)->Put("Me", self);
  UInt32 num = self->GetObjNum();
  // The reference inside is fed by number and not followed.
  Seq value = Seq().Int(5).Int(3).Text("Me").Int(num);
  EXPECT_EQ(GetHash(*self->GetDirect(true)), value.Hash());
  // The outer object gives 8 and then its value, but the reference within gives only its number,
  // which is why a dictionary that refers to itself can be hashed.
  EXPECT_EQ(GetHash(*self), Seq().Int(8).Int(5).Int(3).Text("Me").Int(num).Hash());
  EXPECT_EQ(GetBaseHash(*self), Seq().Int(num).Hash());

  Indirect* twin = doc.Impl()->AddObj(new Dict());
  EXPECT_NE(GetBaseHash(*twin), GetBaseHash(*self));
  Indirect* free_entry = doc.AddFreeObject(40);
  // A free entry has no value to add, so 8 stands alone.
  EXPECT_EQ(GetHash(*free_entry), Seq().Int(8).Hash());
}

TEST(ContentHashTest, StreamsHashTheirDictionaryThenRawData) {
  objtest::LazyDoc doc;
  Dict* dict = new Dict();
  dict->PutNumber("Length", 5);
  Indirect* stream = streamkit::AddFileStream(*doc.Impl(), streamkit::ToBytes("hello"), dict);
  const Obj& s = *stream->GetDirect(true);
  // The base hash leaves the dictionary out and takes 7 and the raw data.
  EXPECT_EQ(GetBaseHash(s), Seq().Int(7).Text("hello").Hash());
  EXPECT_EQ(GetHash(s),
            Seq().Int(5).Int(3).Text("Length").Int(2).Text("5").Int(7).Text("hello").Hash());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

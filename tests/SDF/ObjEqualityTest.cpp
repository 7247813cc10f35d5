/*
 * Compares object trees through IsEqual and checks which differences count: number tolerance,
 * references followed or not, cycles, stream bytes, skipped objects and nesting depth. Indirect
 * objects come from the fixture's document, and arrays and dictionaries on the stack refer to
 * them. Tests that need a skip set, a lasting memo or no options call IsEqual directly; the others
 * go through Deep. Several tests change an operand between two comparisons, so the order of their
 * lines matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ObjEquality.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {
namespace {

class ObjEqualityTest : public ::testing::Test {
protected:
  ObjEqualityTest() : m_doc(new SDFDoc()) {}
  Indirect* Num(double v) { return m_doc->GetImpl()->AddObj(new Number(v)); }
  // The options are built anew for each call, so pairs proven in one comparison cannot answer the
  // next. Tests rely on this when they change an object and compare again.
  bool Deep(const Obj* a, const Obj* b, bool through = true, double tol = 0.006) {
    EqualityOptions o;
    o.m_tolerance = tol;
    return a->IsEqual(b, through, &o);
  }
  RefPtr<SDFDoc> m_doc;
};

TEST_F(ObjEqualityTest, ScalarTable) {
  // The length is passed because the text holds zero bytes; without it the string would end after
  // the byte order mark.
  const std::string ab_utf16("\xFE\xFF\x00\x41\x00\x42", 6);
  struct Case {
    Obj* a;
    Obj* b;
    bool equal;
    const char* what;
  } cases[] = {
      {new Number(1.0), new Number(1.005), true, "within the tolerance"},
      {new Number(1.0), new Number(1.006), false, "the test is strict"},
      {new Number(-0.0), new Number(0.0), true, "signed zero"},
      {new Str("AB"), new Str(ab_utf16.data(), 6), true, "PDFDocEncoding and UTF-16BE"},
      {new Str("AB"), new Str("AC"), false, "same length, other bytes"},
      {new Str("AB"), new Str("ABC"), false, "other text"},
      {new Name("A"), new Name("A"), true, "names"},
      {new Name("A"), new Name("B"), false, "other names"},
      {new Name("A"), new Str("A"), false, "other kinds"},
      {new Null(), new Null(), true, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Deep(c.a, c.b), c.equal) << c.what;
    // The swapped order must give the same answer.
    EXPECT_EQ(Deep(c.b, c.a), c.equal) << c.what;
    delete c.a;
    delete c.b;
  }
  Number one(1);
  EXPECT_FALSE(one.IsEqual(nullptr, true, nullptr));
  EXPECT_TRUE(one.IsEqual(&one, false, nullptr));
}

TEST_F(ObjEqualityTest, ReferencesCompareByNumberUnlessFollowed) {
  Indirect* one = Num(1);
  Indirect* two = Num(2);
  Array a, b;
  a.PushBack(one);
  b.PushBack(one);
  EXPECT_TRUE(Deep(&a, &b, false));
  // Now the numbers differ and so do the values, 1 and 2, so following the references does not
  // help.
  b.Replace(0, two);
  EXPECT_FALSE(Deep(&a, &b, false));
  EXPECT_FALSE(Deep(&a, &b, true));

  // A direct dictionary against a reference to an equal one.
  Indirect* dict = m_doc->CreateIndirectDict();
  dict->PutNumber("A", 1);
  Dict direct;
  direct.PutNumber("A", 1);
  EXPECT_FALSE(direct.IsEqual(dict, false, nullptr));
  EXPECT_TRUE(direct.IsEqual(dict, true, nullptr));
}

TEST_F(ObjEqualityTest, PairsUnderComparisonNotObjectsSeenBefore) {
  // 5 and 6 hold 1, 7 holds 2: [6 0 R 7 0 R] must not equal [5 0 R 5 0 R].
  Indirect* five = Num(1);
  Indirect* six = Num(1);
  Indirect* seven = Num(2);
  Array a, b;
  a.PushBack(six);
  a.PushBack(seven);
  b.PushBack(five);
  b.PushBack(five);
  // By the second element 5 has already been met, against 6. Taking it as settled would pass 7
  // against 5; only the pair (7, 5) shows 2 against 1.
  EXPECT_FALSE(Deep(&a, &b));
  EXPECT_FALSE(Deep(&b, &a));
  a.Replace(1, six);
  EXPECT_TRUE(Deep(&a, &b));
}

TEST_F(ObjEqualityTest, CyclesAndParentLinks) {
  // Two trees whose kids point back to their parents.
  auto tree = [&](double v) {
    Indirect* root = m_doc->CreateIndirectDict();
    Indirect* kid = m_doc->CreateIndirectDict();
    root->PutArray("Kids")->PushBack(kid);
    // This closes a loop from root to kid and back. Comparing two trees meets the pair of roots
    // again under Parent, and the walk ends only if that pair is not entered a second time.
    kid->Put("Parent", root);
    kid->PutNumber("V", v);
    return root;
  };
  Indirect* r1 = tree(1);
  Indirect* r2 = tree(1);
  Indirect* r3 = tree(3);
  EXPECT_TRUE(Deep(r1, r2));
  EXPECT_FALSE(Deep(r1, r3));

  // <</A 1>> against <</A 1 /P x>> where x is already under comparison.
  Indirect* outer1 = m_doc->CreateIndirectDict();
  Indirect* outer2 = m_doc->CreateIndirectDict();
  Obj* in1 = outer1->PutDict("K");
  Obj* in2 = outer2->PutDict("K");
  in1->PutNumber("A", 1);
  in2->PutNumber("A", 1);
  in2->Put("P", outer2);
  EXPECT_TRUE(Deep(outer1, outer2));
  // The value of Q is not under comparison, so unlike P this extra key counts.
  in2->Put("Q", Num(5));
  EXPECT_FALSE(Deep(outer1, outer2));
}

TEST_F(ObjEqualityTest, ArraysAndStreams) {
  Array a, b;
  a.PushBackNumber(1);
  EXPECT_FALSE(Deep(&a, &b));
  b.PushBackNumber(1);
  EXPECT_TRUE(Deep(&a, &b));

  Indirect* s1 = StreamDataWriter::CreateIndirect(*m_doc, "stream data!", 12, nullptr);
  Indirect* s2 = StreamDataWriter::CreateIndirect(*m_doc, "stream data!", 12, nullptr);
  Indirect* s3 = StreamDataWriter::CreateIndirect(*m_doc, "stream data?", 12, nullptr);
  EXPECT_TRUE(Deep(s1, s2));
  EXPECT_FALSE(Deep(s1, s3));
  // The bytes still match; the dictionary alone makes the streams differ.
  s2->PutName("Type", "XObject");
  EXPECT_FALSE(Deep(s1, s2));
  // 5,000 bytes: several chunks.
  std::string big(5000, 'x');
  Indirect* b1 = StreamDataWriter::CreateIndirect(*m_doc, big.data(), 5000, nullptr);
  // Only the last byte changes, so a comparison that stopped after the first chunk would miss it.
  big.back() = 'y';
  Indirect* b2 = StreamDataWriter::CreateIndirect(*m_doc, big.data(), 5000, nullptr);
  EXPECT_FALSE(Deep(b1, b2));
}

TEST_F(ObjEqualityTest, SkipSetsFreeReferencesAndTheMemo) {
  Indirect* skipped_ref = Num(9);
  Array a, b;
  a.PushBackNumber(1);
  a.PushBack(skipped_ref);
  a.PushBackNumber(2);
  b.PushBackNumber(1);
  b.PushBackNumber(2);
  EqualitySkipSet skip;
  skip.m_objects.insert(skipped_ref);
  // With the reference skipped, [1 ref 2] is compared as [1 2].
  EXPECT_TRUE(a.IsEqual(&b, skip, true, nullptr));
  // With the flag, the skipped reference must meet one on the other side.
  skip.m_stop_at_references = true;
  EXPECT_FALSE(a.IsEqual(&b, skip, true, nullptr));
  b.Insert(1, skipped_ref);
  EXPECT_TRUE(a.IsEqual(&b, skip, true, nullptr));

  Dict da, db;
  da.PutNumber("A", 1);
  da.Put("S", skipped_ref);
  db.PutNumber("A", 1);
  skip.m_stop_at_references = false;
  EXPECT_TRUE(da.IsEqual(&db, skip, true, nullptr));
  // With an empty skip set the extra key S counts again.
  EXPECT_FALSE(da.IsEqual(&db, EqualitySkipSet(), true, nullptr));

  // The memo: a pair proven once is taken as proven.
  EqualityOptions options;
  Indirect* x = Num(1);
  Indirect* y = Num(1);
  EXPECT_TRUE(x->IsEqual(y, EqualitySkipSet(), true, &options));
  EXPECT_FALSE(options.m_proven.empty());
  const auto proven = options.m_proven;
  y->SetNumber(3);  // the memo wins over the changed value
  EXPECT_TRUE(x->IsEqual(y, EqualitySkipSet(), true, &options));
  // Without options there is no memo, so 1 is compared with 3.
  EXPECT_FALSE(x->IsEqual(y, EqualitySkipSet(), true, nullptr));
  options.m_tolerance = 5;
  // The old proof has to go, or it would answer in place of the tolerance. Now 1 and 3 differ by
  // 2, which is within 5.
  options.m_proven.clear();
  EXPECT_TRUE(x->IsEqual(y, EqualitySkipSet(), true, &options));
}

TEST_F(ObjEqualityTest, DeepNestingThrowsInsteadOfOverflowing) {
  Array a, b;
  Obj* pa = &a;
  Obj* pb = &b;
  // PushBackArray returns the new inner array, so each turn goes one level deeper and both sides
  // stay the same shape. With no difference to stop at, only the nesting cap can end the
  // comparison.
  for (int i = 0; i < 100000; ++i) {
    pa = pa->PushBackArray();
    pb = pb->PushBackArray();
  }
  try {
    a.IsEqual(&b, true, nullptr);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Exceeds maximum nesting level");
  }
  // Within the cap the comparison runs to the end.
  Array c, d;
  pa = &c;
  pb = &d;
  for (int i = 0; i < 900; ++i) {
    pa = pa->PushBackArray();
    pb = pb->PushBackArray();
  }
  EXPECT_TRUE(c.IsEqual(&d, true, nullptr));
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

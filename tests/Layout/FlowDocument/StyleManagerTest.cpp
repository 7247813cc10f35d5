#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/StyleManager.h"

namespace kyv {
namespace Layout {
namespace {

TEST(StyleManagerTest, EqualStylesShareValuesUntilEdited) {
  FrugalStyleManager m;
  SimpleTextStyle bold;
  bold.SetFontFace("Times").SetBold(true);
  StyleRef<iTextStyle> a = m.CreateTextStyle(bold);
  StyleRef<iTextStyle> b = m.CreateTextStyle(bold);
  EXPECT_NE(a.GetId(), b.GetId());
  auto* ha = m.ResolveTextStyle(a.GetId());
  auto* hb = m.ResolveTextStyle(b.GetId());
  EXPECT_EQ(ha->Values(), hb->Values());
  EXPECT_EQ(m.TextStore().InternedCount(), 1u);

  EXPECT_EQ(&a->SetItalic(true), a.Resolve());
  EXPECT_NE(ha->Values(), hb->Values());
  EXPECT_TRUE(a->GetItalic());
  EXPECT_FALSE(b->GetItalic());
  EXPECT_TRUE(b->GetBold());

  // Two writes to one handle copy once: it stays the current handle.
  const auto values = ha->Values();
  a->SetKerning(true);
  EXPECT_EQ(ha->Values(), values);
}

TEST(StyleManagerTest, InterningAnInheritableStyleTakesItsResolvedValues) {
  FrugalStyleManager m;
  InheritableTextStyle parent(&m);
  parent.SetFontFace("Georgia").SetItalic(true);
  InheritableTextStyle child(&m);
  child.AddParent(&parent, false, 0);
  child.SetFontSize(9);
  StyleRef<iTextStyle> ref = m.CreateTextStyle(child);
  EXPECT_EQ(ref->GetFontFace().ToStdString(), "Georgia");
  EXPECT_TRUE(ref->GetItalic());
  EXPECT_EQ(ref->GetFontSize(), 9.0);

  // A plain style without a face interns as it is.
  const SimpleTextStyle faceless;
  StyleRef<iTextStyle> plain = m.CreateTextStyle(faceless);
  EXPECT_EQ(plain->GetFontFace().Size(), 0u);
  InheritableParagraphStyle paragraph(&m);
  paragraph.SetKeepWithNext(true);
  StyleRef<iParagraphStyle> p = m.CreateParagraphStyle(paragraph);
  EXPECT_TRUE(p->GetKeepWithNext());
  EXPECT_EQ(p->GetFontFace().ToStdString(), "Arial");
}

TEST(StyleManagerTest, CommittingSharesEqualValues) {
  FrugalStyleManager m;
  SimpleTextStyle plain;
  plain.SetFontFace("Arial");
  StyleRef<iTextStyle> interned = m.CreateTextStyle(plain);
  StyleRef<iTextStyle> fresh = m.CreateTextStyle();
  fresh->SetFontFace("Arial");
  auto* hf = m.ResolveTextStyle(fresh.GetId());
  EXPECT_NE(hf->Values(), m.ResolveTextStyle(interned.GetId())->Values());
  // Editing another style commits the fresh one, which then shares the
  // table's equal values.
  StyleRef<iTextStyle> other = m.CreateTextStyle();
  other->SetFontFace("Courier");
  EXPECT_EQ(hf->Values(), m.ResolveTextStyle(interned.GetId())->Values());
  EXPECT_EQ(fresh->GetFontFace().ToStdString(), "Arial");
}

TEST(StyleManagerTest, NamesHashApartAndNamedStylesAreFound) {
  FrugalStyleManager m;
  SimpleParagraphStyle p;
  p.SetFontFace("Arial");
  p.SetName("One");
  StyleRef<iParagraphStyle> one = m.CreateParagraphStyle(p);
  p.SetName("Two");
  StyleRef<iParagraphStyle> two = m.CreateParagraphStyle(p);
  EXPECT_NE(m.ResolveParagraphStyle(one.GetId())->Values(), m.ResolveParagraphStyle(two.GetId())->Values());
  EXPECT_EQ(m.ParagraphStore().InternedCount(), 2u);
  EXPECT_EQ(one->GetName().ToStdString(), "One");

  StyleRef<iTextStyle> n1 = m.GetNamedTextStyle("Emphasis");
  StyleRef<iTextStyle> n2 = m.GetNamedTextStyle("Emphasis");
  EXPECT_EQ(n1.GetId(), n2.GetId());
  EXPECT_EQ(n1->GetName().ToStdString(), "Emphasis");
  EXPECT_EQ(m.LookupTextStyle("Emphasis").GetId(), n1.GetId());
  const StyleRef<iParagraphStyle> missing = m.LookupParagraphStyle("Nope");
  EXPECT_EQ(missing.GetManager(), nullptr);
  EXPECT_EQ(missing.GetId(), -1);
}

TEST(StyleManagerTest, FindParagraphStyleByName) {
  FrugalStyleManager m;
  StyleRef<iParagraphStyle> first = m.CreateParagraphStyle();
  StyleRef<iParagraphStyle> second = m.CreateParagraphStyle();
  struct Case {
    const char* name;
    iParagraphStyle* expected;
  };
  const Case cases[] = {
      {"Default", m.GetDefaultParagraphStyle()},
      {"Style 1", first.Resolve()},
      {"Style 0x2", second.Resolve()},
      {"Style 0", nullptr},
      {"Style -1", nullptr},
      {"Style 3", nullptr},
      {"Style 1a", nullptr},
      {"style 1", nullptr},
      {"Style ", nullptr},
      {"default", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(m.FindParagraphStyle(c.name), c.expected) << c.name;
}

TEST(StyleManagerTest, DefaultParagraphStyle) {
  FrugalStyleManager m;
  iParagraphStyle* d = m.GetDefaultParagraphStyle();
  EXPECT_EQ(d->GetFontFace().ToStdString(), "Arial");
  EXPECT_EQ(d->GetFontSize(), 11.0);
  EXPECT_EQ(static_cast<iTextStyle*>(d), m.GetDefaultTextStyle());
  for (UInt32 id = 0; id < 53; ++id) EXPECT_TRUE(d->IsPropertySet(id)) << id;
}

TEST(StyleManagerTest, ListStyleReferencesAreBoundsChecked) {
  FrugalStyleManager m;
  StyleRef<iListStyle> list = m.CreateListStyle();
  const Int32 bad[] = {-1, 1};
  for (Int32 id : bad) {
    try {
      m.ResolveListStyle(id);
      ADD_FAILURE() << id;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Out of bounds access in FlexVector");
    }
    EXPECT_THROW(m.AddListStyleRef(id), std::runtime_error);
  }
  EXPECT_EQ(m.ResolveListStyle(0), list.Resolve());
}

TEST(StyleManagerTest, FontUsePerVariantKey) {
  FrugalStyleManager m;
  SimpleTextStyle s;
  s.SetFontFace("Cambria").SetBold(true).SetItalic(true).SetTextClass(4);
  EXPECT_EQ(FrugalStyleManager::FontVariantKey(s), "Cambria_B_I_MATH");
  m.RegisterFontUse(s, "abc");
  const FontUseRecord* record = m.GetFontUse(s);
  const auto before = record->characters.Ranges();
  m.RegisterFontUse(s, "cab");
  EXPECT_EQ(record->characters.Ranges(), before);
  EXPECT_TRUE(record->characters.CoversText("bca"));
  s.SetBold(false);
  EXPECT_FALSE(m.GetFontUse(s)->characters.CoversText("a"));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(StyleManagerTest, IteratorVisitsEachDistinctTextStyleOnce) {
  FrugalStyleManager m;
  auto empty = m.IterateTextStyles();
  EXPECT_FALSE(empty->IsValid());
  EXPECT_EQ(empty->Get(), nullptr);
  empty->Next();  // harmless at the end
  EXPECT_FALSE(empty->IsValid());

  SimpleTextStyle a, b;
  a.SetFontFace("Georgia");
  b.SetFontFace("Courier");
  StyleRef<iTextStyle> r1 = m.CreateTextStyle(a);
  StyleRef<iTextStyle> r2 = m.CreateTextStyle(a);
  StyleRef<iTextStyle> r3 = m.CreateTextStyle(b);
  std::multiset<std::string> faces;
  for (auto it = m.IterateTextStyles(); it->IsValid(); it->Next()) faces.insert(it->Get()->GetFontFace().ToStdString());
  EXPECT_EQ(faces, (std::multiset<std::string>{"Courier", "Georgia"}));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

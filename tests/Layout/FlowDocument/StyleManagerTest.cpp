#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

TEST(StyleManagerTest, ParagraphsGivenValuesMetShortlyBeforeShareThem) {
  FrugalStyleManager m;
  // Styles made and edited one after another as a converter does, taking
  // turns among three values.
  const double indents[] = {20, 10, 5};
  std::vector<StyleRef<iParagraphStyle>> styles;
  for (int i = 0; i < 9; ++i) {
    StyleRef<iParagraphStyle> s = m.CreateParagraphStyle();
    s->SetStartIndent(indents[i % 3]);
    s->SetJustification(static_cast<UInt8>(i % 3));
    styles.push_back(s);
  }
  m.CreateParagraphStyle()->SetKeepWithNext(true);  // settles the last one
  auto values = [&](size_t i) { return m.ResolveParagraphStyle(styles[i].GetId())->Values(); };
  for (size_t i = 3; i < styles.size(); ++i) EXPECT_EQ(values(i), values(i % 3)) << i;
  EXPECT_NE(values(0), values(1));
  EXPECT_NE(values(1), values(2));
  // Values that differ only in their name stay apart.
  StyleRef<iParagraphStyle> named = m.CreateParagraphStyle(*styles[0].Resolve());
  named->SetName("Heading");
  m.CreateParagraphStyle();
  EXPECT_NE(m.ResolveParagraphStyle(named.GetId())->Values(), values(0));
  // Editing one of the sharing styles leaves the others as they were.
  styles[3]->SetStartIndent(30);
  EXPECT_EQ(styles[3]->GetStartIndent(), 30.0);
  EXPECT_EQ(styles[0]->GetStartIndent(), 20.0);
  EXPECT_EQ(styles[6]->GetStartIndent(), 20.0);
  EXPECT_EQ(named->GetName().ToStdString(), "Heading");
}

TEST(StyleManagerTest, AStyleMadeFromAHandleSharesItsSettledValuesAndCopiesOnesBeingEdited) {
  FrugalStyleManager m;
  // Settled: the copy shares the values and an edit of either leaves the other.
  StyleRef<iParagraphStyle> named = m.GetNamedParagraphStyle("Body");
  named->SetKeepWithNext(true);
  StyleRef<iParagraphStyle> other = m.CreateParagraphStyle();
  other->SetKeepLinesTogether(true);
  StyleRef<iParagraphStyle> own = m.CreateParagraphStyle(*named.Resolve());
  EXPECT_EQ(m.ResolveParagraphStyle(own.GetId())->Values(), m.ResolveParagraphStyle(named.GetId())->Values());
  own->SetStartIndent(12);
  EXPECT_EQ(named->GetStartIndent(), 0.0);
  EXPECT_EQ(own->GetName().ToStdString(), "Body");
  EXPECT_TRUE(own->GetKeepWithNext());
  EXPECT_FALSE(own->GetKeepLinesTogether());

  // Being edited: the copy takes the values as they are now, later edits of
  // the source stay the source's.
  StyleRef<iTextStyle> editing = m.CreateTextStyle();
  editing->SetBold(true);
  StyleRef<iTextStyle> copy = m.CreateTextStyle(*editing.Resolve());
  editing->SetItalic(true);
  EXPECT_TRUE(copy->GetBold());
  EXPECT_FALSE(copy->GetItalic());
  EXPECT_TRUE(editing->GetItalic());

  // A handle of another manager is copied by value.
  FrugalStyleManager elsewhere;
  StyleRef<iTextStyle> foreign = elsewhere.CreateTextStyle();
  foreign->SetFontSize(7);
  StyleRef<iTextStyle> mine = m.CreateTextStyle(*foreign.Resolve());
  foreign->SetFontSize(8);
  EXPECT_EQ(mine->GetFontSize(), 7.0);
  EXPECT_NE(m.ResolveTextStyle(mine.GetId())->Values(), elsewhere.ResolveTextStyle(foreign.GetId())->Values());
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

// ---- Inheritable styles interned with their parents ----

TEST(InheritableStoreTest, EqualStylesUnderOneParentInternToOneValue) {
  FrugalStyleManager m;
  InheritableStyleStore& store = m.InheritableStore();
  InheritableTextStyle parent(&m);
  parent.SetFontFace("Times");
  InheritableTextStyle a(&m), b(&m);
  a.SetBold(true);
  a.AddParent(&parent, true, 0);
  b.SetBold(true);
  b.AddParent(&parent, true, 0);
  const Int32 ia = store.Intern(a);
  const Int32 ib = store.Intern(b);
  ASSERT_GE(ia, 0);
  ASSERT_GE(ib, 0);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(store.GetNode(ia), store.GetNode(ib));
  EXPECT_EQ(store.InternedCount(), 2u);  // the parent and the one child
  EXPECT_EQ(store.Resolve(ia)->GetFontFace().ToStdString(), "Times");
  EXPECT_TRUE(store.Resolve(ia)->GetBold());
  // An equal parent from another object is the same parent.
  InheritableTextStyle parent2(&m);
  parent2.SetFontFace("Times");
  InheritableTextStyle c(&m);
  c.SetBold(true);
  c.AddParent(&parent2, true, 0);
  EXPECT_EQ(store.GetNode(store.Intern(c)), store.GetNode(ia));
  // Paragraph styles intern apart from text styles with the same settings.
  InheritableParagraphStyle p(&m), q(&m);
  p.SetBold(true);
  q.SetBold(true);
  EXPECT_EQ(store.GetNode(store.Intern(p)), store.GetNode(store.Intern(q)));
  EXPECT_NE(store.GetNode(store.Intern(p)), store.GetNode(ia));
}

TEST(InheritableStoreTest, DifferingParentsKeepEqualValuesApart) {
  FrugalStyleManager m;
  InheritableStyleStore& store = m.InheritableStore();
  InheritableTextStyle times(&m), courier(&m);
  times.SetFontFace("Times");
  courier.SetFontFace("Courier");
  InheritableTextStyle a(&m), b(&m), orphan(&m);
  for (InheritableTextStyle* s : {&a, &b, &orphan}) s->SetFontSize(14);
  a.AddParent(&times, true, 0);
  b.AddParent(&courier, true, 0);
  const Int32 ia = store.Intern(a), ib = store.Intern(b), io = store.Intern(orphan);
  EXPECT_NE(store.GetNode(ia), store.GetNode(ib));
  EXPECT_NE(store.GetNode(ia), store.GetNode(io));
  EXPECT_EQ(store.Resolve(ia)->GetFontFace().ToStdString(), "Times");
  EXPECT_EQ(store.Resolve(ib)->GetFontFace().ToStdString(), "Courier");
  EXPECT_EQ(store.Resolve(io)->GetFontFace().ToStdString(), "Arial");
  // The same parents in another order differ too: the first one wins.
  InheritableTextStyle ab(&m), ba(&m);
  ab.AddParent(&times, true, 0);
  ab.AddParent(&courier, true, 1);
  ba.AddParent(&courier, true, 0);
  ba.AddParent(&times, true, 1);
  const Int32 iab = store.Intern(ab), iba = store.Intern(ba);
  EXPECT_NE(store.GetNode(iab), store.GetNode(iba));
  EXPECT_EQ(store.Resolve(iab)->GetFontFace().ToStdString(), "Times");
  EXPECT_EQ(store.Resolve(iba)->GetFontFace().ToStdString(), "Courier");
}

TEST(InheritableStoreTest, ParentsReleasedByTheCallerStayValidWhileUsed) {
  FrugalStyleManager m;
  InheritableStyleStore& store = m.InheritableStore();
  Int32 child = -1;
  {
    auto grand = std::make_unique<InheritableParagraphStyle>(&m);
    grand->SetStartIndent(36).SetFontFace("Grand");
    auto parent = std::make_unique<InheritableTextStyle>(&m);
    parent->SetItalic(true);
    parent->AddParent(grand.get(), true, 0);
    InheritableParagraphStyle style(&m);
    style.SetFontSize(9);
    style.AddParent(parent.get(), true, 0);
    child = store.Intern(style);
    grand.reset();
    parent.reset();
  }
  // Only the store's copies remain, and the child keeps its ancestors.
  const iTextStyle* s = store.Resolve(child);
  EXPECT_EQ(s->GetFontSize(), 9.0);
  EXPECT_TRUE(s->GetItalic());
  EXPECT_EQ(s->GetFontFace().ToStdString(), "Grand");
  EXPECT_EQ(s->AsParagraphStyle()->GetStartIndent(), 36.0);
  std::shared_ptr<const InternedInheritableStyle> node = store.GetNode(child);
  ASSERT_EQ(node->GetParentRefs().size(), 1u);
  EXPECT_EQ(node->GetParentRefs()[0]->GetParentRefs().size(), 1u);
  EXPECT_EQ(node->GetDepth(), 3);

  // A parent the caller adds later is copied in as well.
  InheritableTextStyle plain(&m);
  const Int32 other = store.Intern(plain);
  {
    InheritableTextStyle temp(&m);
    temp.SetUnderline(1);
    EXPECT_TRUE(store.AddParent(other, temp, true, 0));
  }
  EXPECT_EQ(store.Resolve(other)->GetUnderline(), 1);

  // Parents a free-form change adds that are not interned are dropped
  // unread, never kept as pointers into the caller's objects.
  {
    InheritableTextStyle temp(&m);
    temp.SetStrikeout(true);
    store.Edit(other, [&temp](iTextStyle& v) { v.AddParent(&temp, true, 0); });
  }
  EXPECT_FALSE(store.Resolve(other)->GetStrikeout());
  EXPECT_EQ(store.Resolve(other)->GetUnderline(), 1);
}

TEST(InheritableStoreTest, ChangingAParentIsCopyOnWrite) {
  FrugalStyleManager m;
  InheritableStyleStore& store = m.InheritableStore();
  InheritableTextStyle base(&m);
  base.SetFontFace("Times");
  const Int32 parent = store.Intern(base);
  const Int32 sibling = store.Intern(base);
  InheritableTextStyle plain(&m);
  const Int32 child = store.Intern(plain);
  ASSERT_TRUE(store.AddParent(child, parent, true, 0));
  EXPECT_EQ(store.Resolve(child)->GetFontFace().ToStdString(), "Times");
  const std::shared_ptr<const InternedInheritableStyle> before = store.GetNode(parent);
  EXPECT_EQ(before, store.GetNode(sibling));

  store.Edit(parent, [](iTextStyle& v) { v.SetFontFace("Courier"); });
  EXPECT_EQ(store.Resolve(parent)->GetFontFace().ToStdString(), "Courier");
  // The shared values were not written: the sibling and the child that
  // inherit them keep what they had.
  EXPECT_EQ(store.GetNode(sibling), before);
  EXPECT_EQ(store.Resolve(sibling)->GetFontFace().ToStdString(), "Times");
  EXPECT_EQ(store.Resolve(child)->GetFontFace().ToStdString(), "Times");
  // Changing it back shares the old values again.
  store.Edit(parent, [](iTextStyle& v) { v.SetFontFace("Times"); });
  EXPECT_EQ(store.GetNode(parent), before);

  // Removing the parent: the child's new values hold no reference to it.
  EXPECT_TRUE(store.RemoveParent(child, parent));
  EXPECT_EQ(store.Resolve(child)->GetFontFace().ToStdString(), "Arial");
  EXPECT_TRUE(store.GetNode(child)->GetParentRefs().empty());
  // No style inherits from itself, through present values or past ones.
  EXPECT_FALSE(store.AddParent(parent, parent, true, 0));
  ASSERT_TRUE(store.AddParent(child, parent, true, 0));
  EXPECT_FALSE(store.AddParent(parent, child, true, 0));
}

TEST(InheritableStoreTest, ChainsAreCappedInDepthAndCount) {
  FrugalStyleManager m;
  InheritableStyleStore& store = m.InheritableStore();
  // A based-on chain far longer than lookups climb: only the levels a
  // lookup reaches are interned, and the copy is as deep as the cap.
  constexpr int kChain = 3000;
  std::vector<std::unique_ptr<InheritableTextStyle>> chain;
  for (int i = 0; i < kChain; ++i) {
    chain.push_back(std::make_unique<InheritableTextStyle>(&m));
    if (i > 0) chain.back()->AddParent(chain[static_cast<size_t>(i - 1)].get(), true, 0);
  }
  chain.front()->SetFontFace("Root");
  const Int32 leaf = store.Intern(*chain.back());
  EXPECT_EQ(store.GetNode(leaf)->GetDepth(), InheritableStyleBase::kMaxDepth);
  EXPECT_LE(store.InternedCount(), static_cast<size_t>(InheritableStyleBase::kMaxDepth));
  EXPECT_EQ(store.Resolve(leaf)->GetFontFace().ToStdString(), "Arial");

  // Growing a chain through handles stops at the cap as well.
  InheritableTextStyle plain(&m);
  Int32 top = store.Intern(plain);
  int refused = 0;
  for (int i = 0; i < 100; ++i) {
    InheritableTextStyle next(&m);
    next.SetFontSize(10 + i);
    const Int32 id = store.Intern(next);
    if (!store.AddParent(id, top, true, 0)) ++refused;
    top = id;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(store.GetNode(top)->GetDepth(), InheritableStyleBase::kMaxDepth);

  // A wide graph: one style with 2,000 distinct parents interns at most
  // as many styles as one lookup asks.
  FrugalStyleManager wide;
  std::vector<std::unique_ptr<InheritableTextStyle>> parents;
  InheritableTextStyle many(&wide);
  for (int i = 0; i < 2000; ++i) {
    parents.push_back(std::make_unique<InheritableTextStyle>(&wide));
    parents.back()->SetFontSize(1 + i);
    many.AddParent(parents.back().get(), true, static_cast<UInt32>(i));
  }
  const Int32 id = wide.InheritableStore().Intern(many);
  EXPECT_LE(wide.InheritableStore().InternedCount(), static_cast<size_t>(InheritableStyleBase::kMaxVisited));
  EXPECT_EQ(wide.InheritableStore().Resolve(id)->GetFontSize(), 1.0);
  parents.clear();
  EXPECT_EQ(wide.InheritableStore().Resolve(id)->GetFontSize(), 1.0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

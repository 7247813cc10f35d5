/*
 * Checks how text and paragraph styles resolve a property: the style's own value wins, then the
 * parents are searched depth first, then the default paragraph style answers. Each test creates
 * its FrugalStyleManager before the styles that take its address, so the manager is destroyed
 * after them. Parents are linked by address through AddParent, whose last argument is the position
 * in the parent list. The Json helper turns a style into text, so that tests can compare exactly
 * what is written.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/StyleManager.h"

namespace kyv {
namespace Layout {
namespace {

TEST(InheritableStyleTest, UnsetPropertiesComeFromTheDefaultParagraphStyle) {
  FrugalStyleManager m;
  InheritableTextStyle s(&m);
  EXPECT_EQ(s.GetFontFace().ToStdString(), "Arial");
  EXPECT_EQ(s.GetFontSize(), 11.0);
  // Reading the inherited size must not make it the style's own, so the set mask still leaves it
  // out after the reads above.
  EXPECT_FALSE(s.IsPropertySet(TextProp::kFontSize));
  s.SetFontSize(14);
  EXPECT_TRUE(s.IsPropertySet(TextProp::kFontSize));
  EXPECT_EQ(s.GetFontSize(), 14.0);
  // A null value clears the property: it is inherited again.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kFontSize, PropertyValue::Null()));
  EXPECT_EQ(s.GetFontSize(), 11.0);
}

TEST(InheritableStyleTest, ParentsAreSearchedDepthFirstInListOrder) {
  FrugalStyleManager m;
  InheritableTextStyle grandA(&m), a(&m), b(&m), child(&m);
  grandA.SetFontFace("GrandA");
  b.SetFontFace("B").SetFontSize(20);
  a.SetFontSize(30);
  a.AddParent(&grandA, true, 0);
  child.AddParent(&a, true, 0);
  child.AddParent(&b, true, 1);
  // The face: A does not set it, but A's own parent does, before B.
  EXPECT_EQ(child.GetFontFace().ToStdString(), "GrandA");
  // A's own 30 hides B's 20 because A stands at position 0.
  EXPECT_EQ(child.GetFontSize(), 30.0);
  // Inserting B first changes the winner.
  child.RemoveParent(&b);
  // Position 0 puts B ahead of A. B sets both properties, so neither A's size nor GrandA's face is
  // reached.
  child.AddParent(&b, true, 0);
  EXPECT_EQ(child.GetFontFace().ToStdString(), "B");
  EXPECT_EQ(child.GetFontSize(), 20.0);
  // With true the mask gathers the whole ancestry. The child sets nothing itself, so the result is
  // exactly the union of the three ancestors' own masks.
  EXPECT_EQ(child.GetSetMask(true), grandA.GetSetMask(false) | a.GetSetMask(false) | b.GetSetMask(false));
}

TEST(InheritableStyleTest, SuperscriptAndSubscriptShareOneProperty) {
  FrugalStyleManager m;
  InheritableTextStyle parent(&m), child(&m);
  parent.SetSubscript(true);
  child.AddParent(&parent, false, 0);
  EXPECT_TRUE(child.GetSubscript());
  EXPECT_TRUE(child.GetFlags() & TextFlag::kSubscript);
  child.SetSuperscript(true);
  // Setting one of the pair takes both from this style.
  EXPECT_TRUE(child.GetSuperscript());
  EXPECT_FALSE(child.GetSubscript());
  // Both bits are masked in, so a subscript bit leaking through from the parent would fail the
  // comparison.
  EXPECT_EQ(child.GetFlags() & (TextFlag::kSuperscript | TextFlag::kSubscript), TextFlag::kSuperscript);
  // Clearing the shared property removes the child's statement about both, which lets the parent's
  // subscript show again.
  child.ClearProperty(TextProp::kScript);
  EXPECT_FALSE(child.GetSuperscript());
  EXPECT_TRUE(child.GetSubscript());
}

TEST(InheritableStyleTest, CyclesAreRefused) {
  FrugalStyleManager m;
  InheritableTextStyle a(&m), b(&m), c(&m);
  b.AddParent(&a, true, 0);
  c.AddParent(&b, true, 0);
  // C already reaches A through B, so this link would close the loop A, C, B, A. The next call
  // tries the shortest loop, a style as its own parent.
  a.AddParent(&c, true, 0);
  a.AddParent(&a, true, 0);
  UInt32 count = 0;
  a.GetParents(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(c.InheritsFrom(&a));
  EXPECT_FALSE(a.InheritsFrom(&c));
}

TEST(InheritableStyleTest, LongChainsDoNotExhaustTheStack) {
  FrugalStyleManager m;
  // Children refer to their parent by address. Holding each style through a unique_ptr keeps those
  // addresses fixed while the vector grows.
  std::vector<std::unique_ptr<InheritableTextStyle>> chain;
  chain.push_back(std::make_unique<InheritableTextStyle>(&m));
  chain.back()->SetFontFace("Root");
  for (int i = 0; i < 20000; ++i) {
    auto next = std::make_unique<InheritableTextStyle>(&m);
    next->AddParent(chain.back().get(), false, 0);
    chain.push_back(std::move(next));
  }
  // Beyond the depth cap the root is not reached; the default answers.
  EXPECT_EQ(chain.back()->GetFontFace().ToStdString(), "Arial");
  // This style is 40 links from the root and still within the cap, while the last one is 20000
  // links away.
  EXPECT_EQ(chain[40]->GetFontFace().ToStdString(), "Root");
  (void)chain.back()->GetFlags();
  (void)chain.back()->GetSetMask(true);
}

TEST(InheritableStyleTest, BasesByName) {
  FrugalStyleManager m;
  InheritableTextStyle s(&m);
  PropertyValue name = PropertyValue::Text("Heading");
  // The call reports success even though the name resolves to no style, so the return value says
  // nothing about whether a parent was added.
  EXPECT_TRUE(s.SetProperty(PropertyKey::kBases, name));
  UInt32 count = 0;
  s.GetParents(&count);
  EXPECT_EQ(count, 0u);  // no style of that name: the list stays truncated
  EXPECT_TRUE(s.SetProperty(PropertyKey::kBases, MakeNumberValue(3)));
}

TEST(InheritableParagraphStyleTest, DefaultsBordersAndTabStops) {
  FrugalStyleManager m;
  InheritableParagraphStyle fresh(&m);
  EXPECT_EQ(fresh.GetFontFace().ToStdString(), "Arial");
  EXPECT_EQ(fresh.GetFontSize(), 11.0);
  EXPECT_EQ(fresh.GetDefaultTabStop(), 36.0);
  EXPECT_EQ(fresh.GetOutlineLevel(), -1);
  // The values read above are inherited defaults. None of them is recorded as set on the new
  // style.
  EXPECT_EQ(fresh.GetSetMask(false), 0u);

  InheritableParagraphStyle parent(&m);
  parent.GetBordersForEdit()->SetThickness(20);
  // Stating an empty list first gives the parent a list of its own, so the three stops added next
  // are its whole content.
  parent.SetTabStops(nullptr, 0);
  parent.AddTabStop(Tab(1, 100));
  parent.AddTabStop(Tab(1, 200));
  parent.AddTabStop(Tab(1, 300));
  parent.SetKeepWithNext(true);
  InheritableParagraphStyle child(&m);
  child.AddParent(&parent, false, 0);
  EXPECT_TRUE(child.HasBorders());
  EXPECT_EQ(child.GetBorders()->GetBorder(0).GetThickness(), 20);
  EXPECT_TRUE(child.GetKeepWithNext());
  // Editing gives the child borders of its own. Its side 0 becomes 5 while the parent keeps 20.
  child.GetBordersForEdit()->GetBorder(0).SetThickness(5);
  EXPECT_EQ(child.GetBorders()->GetBorder(0).GetThickness(), 5);
  EXPECT_EQ(parent.GetBorders()->GetBorder(0).GetThickness(), 20);

  EXPECT_EQ(child.GetTabStops().Size(), 3u);
  // The first stop added to a style without its own list starts from the inherited ones: 3 + 1 = 4
  // here, and the parent keeps its 3. The new style below inherits none and ends with 1.
  child.AddTabStop(Tab(1, 400));
  EXPECT_EQ(child.GetTabStops().Size(), 4u);
  EXPECT_EQ(parent.GetTabStops().Size(), 3u);
  fresh.AddTabStop(Tab(1, 50));
  EXPECT_EQ(fresh.GetTabStops().Size(), 1u);

  // Paragraph properties come only from paragraph parents.
  InheritableTextStyle textParent(&m);
  textParent.SetFontSize(30);
  InheritableParagraphStyle mixed(&m);
  mixed.AddParent(&textParent, true, 0);
  // A text parent still supplies text properties to a paragraph style. The orphan limit of 2 comes
  // from the defaults.
  EXPECT_EQ(mixed.GetFontSize(), 30.0);
  EXPECT_EQ(mixed.GetOrphanLineLimit(), 2u);
}

// With flags 0 only the properties set on the style are written; with 1 the unset ones appear as
// null too.
std::string Json(const iTextStyle& style, UInt32 flags) {
  JsonSerializer json(false, false, true);
  style.Serialize(json, flags);
  return json.Flush().ToStdString();
}

TEST(InheritableStyleTest, SerialisesParentsAndOnlySetProperties) {
  FrugalStyleManager m;
  InheritableTextStyle named(&m), unnamed(&m), child(&m);
  named.SetName("Base");
  unnamed.SetBold(true);
  child.SetFontSize(9);
  child.AddParent(&named, true, 0);
  child.AddParent(&unnamed, true, 1);
  // A named parent is written as its name alone. An unnamed one cannot be referred to that way, so
  // it is embedded as an object with its type.
  EXPECT_EQ(Json(child, 0),
            "{\"Bases\":[\"Base\",{\"Type\":\"TStyle\",\"Bold\":true}],\"FontSize\":9.0}");
  InheritableTextStyle empty(&m);
  const std::string all = Json(empty, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the output open.
  EXPECT_EQ(all.rfind("{\"Bases\":[],\"FontSize\":null,", 0), 0u) << all;

  InheritableParagraphStyle paragraph(&m);
  paragraph.SetKeepWithNext(true);
  InheritableParagraphStyle paragraphChild(&m);
  paragraphChild.AddParent(&paragraph, false, 0);
  // The inherited KeepWithNext appears only inside the embedded parent and is not repeated as a
  // property of the child.
  EXPECT_EQ(Json(paragraphChild, 0), "{\"Bases\":[{\"Type\":\"PStyle\",\"KeepWithNext\":true}]}");

  // The name is part of the hashed form; equal content hashes alike.
  InheritableTextStyle a(&m), b(&m);
  a.SetFontSize(9);
  b.SetFontSize(9);
  EXPECT_EQ(a.GetHash(), b.GetHash());
  EXPECT_TRUE(a.IsIdentical(b));
  b.SetName("Other");
  EXPECT_NE(a.GetHash(), b.GetHash());
  EXPECT_FALSE(a.IsIdentical(b));
  InheritableTextStyle c(&m);
  c.SetFontSize(9);
  c.AddParent(&named, true, 0);
  // The parent of C sets no property, so C still counts as equal to A. IsIdentical is stricter and
  // tells them apart by the parent list.
  EXPECT_TRUE(a.IsEqual(c));
  EXPECT_FALSE(a.IsIdentical(c));
}

// Effects are one property: the nearest style that states any takes all of
// them, and stating none (an empty list) hides the parents' effects.
TEST(InheritableStyleTest, EffectsComeFromTheNearestStyleThatStatesThem) {
  FrugalStyleManager m;
  TextEffects shadow, glow;
  shadow.shadow_color = 0xFFFF0000u;
  shadow.shadow_dx = shadow.shadow_dy = 12;
  glow.glow_color = 0x8000C000u;
  glow.glow_radius = 8;
  InheritableTextStyle master(&m), layout(&m), shape(&m), run(&m);
  master.SetTextEffects(shadow);
  layout.AddParent(&master, false, 0);
  shape.AddParent(&layout, false, 0);
  run.AddParent(&shape, false, 0);
  EXPECT_EQ(run.GetTextEffects(), shadow);
  layout.SetTextEffects(glow);
  EXPECT_EQ(run.GetTextEffects(), glow) << "the nearer level replaces the whole list";
  EXPECT_EQ(run.GetTextEffects().shadow_color, 0u);
  run.SetTextEffects(TextEffects());
  EXPECT_FALSE(run.GetTextEffects().Any());
  // Stating an empty list and stating nothing differ: once the statement is cleared, the glow set
  // on the layout two levels up is found again.
  run.ClearProperty(TextProp::kTextEffects);
  EXPECT_EQ(run.GetTextEffects(), glow);
  // Paragraph styles carry them too, and a text style's chain ends in none.
  InheritableParagraphStyle body(&m), level(&m);
  body.SetTextEffects(shadow);
  level.AddParent(&body, false, 0);
  EXPECT_EQ(level.GetTextEffects(), shadow);
  EXPECT_FALSE(InheritableTextStyle(&m).GetTextEffects().Any());
  // Effects written by a style are part of its hash and its record.
  InheritableTextStyle a(&m), b(&m);
  a.SetTextEffects(shadow);
  b.SetTextEffects(glow);
  EXPECT_NE(a.GetHash(), b.GetHash());
  // Colours are written as decimal numbers: 0xFFFF0000 is 4294901760.
  EXPECT_NE(Json(a, 0).find("\"TextEffects\":{\"ShadowColor\":4294901760"), std::string::npos) << Json(a, 0);
  InheritableTextStyle plain(&m);
  plain.SetBold(true);
  EXPECT_EQ(Json(plain, 0).find("TextEffects"), std::string::npos) << "an unset list is not written";
}

TEST(InheritableStyleTest, DeepUnnamedChainsSerialiseWithinBounds) {
  FrugalStyleManager m;
  std::vector<std::unique_ptr<InheritableTextStyle>> chain;
  chain.push_back(std::make_unique<InheritableTextStyle>(&m));
  for (int i = 0; i < 5000; ++i) {
    auto next = std::make_unique<InheritableTextStyle>(&m);
    next->AddParent(chain.back().get(), false, 0);
    chain.push_back(std::move(next));
  }
  const std::string json = Json(*chain.back(), 0);
  // Unnamed parents are embedded in one another at about 28 characters a level, so writing all
  // 5000 would take some 140000. Staying below 100000 shows that the nesting is cut off.
  EXPECT_LT(json.size(), 100000u);
  (void)chain.back()->GetHash();
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

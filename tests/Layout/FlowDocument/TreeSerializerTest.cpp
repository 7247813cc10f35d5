/*
 * Feeds small inputs to the tree serializers and compares the exact JSON text or the hash that
 * comes out. Content between BeginResource and EndResource is a resource: TreeSerializer leaves a
 * generated name such as PStyle1 in its place and writes the body under "Resources" when
 * WriteResources runs, so that call comes last, before the text is read. InliningTreeSerializer
 * writes the body where it is used, and HashingTreeSerializer reduces the calls to a hash. The
 * closing test dumps a document's content tree through the same writers.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TreeSerializer.h"

namespace kyv {
namespace Layout {
namespace {

// Copies the flushed characters, so the result does not depend on the serializer's buffer.
std::string Text(JsonSerializer& json) { return std::string(json.Flush().Data()); }

// One element with a style under "Style" (property 3).
void WriteElement(iTreeSerializer& w, const char* type, double size) {
  w.StartObject(StringRef(""));
  w.Put(StringRef("Type"), 14);
  // The numeric key 3 comes out as "Style" through TreeSerializer but as "3" through
  // InliningTreeSerializer, so the expected texts differ.
  w.BeginResource(StringRef(type), UInt16{3});
  // The size is a double, hence 12.0 in the expected text; tests that pass an int directly expect
  // 6 or 8 without a fraction.
  w.Put(StringRef("FontSize"), size);
  w.EndResource();
  w.EndObject();
}

TEST(TreeSerializer, EqualResourcesShareOneNameInOrderOfFirstUse) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  w.StartArray(StringRef("Children"));
  WriteElement(w, "PStyle", 12);
  WriteElement(w, "PStyle", 9);
  // Same content as the first element, so it gets PStyle1 again: three uses, two resources.
  WriteElement(w, "PStyle", 12);
  w.EndArray();
  w.WriteResources();
  EXPECT_EQ(w.GetResourceCount(), 2u);
  EXPECT_EQ(Text(json),
            "{\"Children\":[{\"Type\":14,\"Style\":\"PStyle1\"},{\"Type\":14,\"Style\":\"PStyle2\"},"
            "{\"Type\":14,\"Style\":\"PStyle1\"}],"
            "\"Resources\":{\"PStyle1\":{\"FontSize\":12.0},\"PStyle2\":{\"FontSize\":9.0}}}");
}

TEST(TreeSerializer, TypesAppearInAscendingOrderEachCountingFromOne) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  w.StartArray(StringRef("Children"));
  // TStyle is used first on purpose: the order checked below then cannot come from the order of
  // use.
  WriteElement(w, "TStyle", 10);
  WriteElement(w, "PStyle", 10);
  w.EndArray();
  w.WriteResources();
  const std::string text = Text(json);
  // The trailing colon and brace match only the definition, since a reference has the name as a
  // value, as in "Style":"PStyle1".
  const size_t p = text.find("\"PStyle1\":{"), t = text.find("\"TStyle1\":{");
  ASSERT_NE(p, std::string::npos) << text;
  // Must stop the test here: npos is the largest size_t, so a missing TStyle1 would still satisfy
  // p < t.
  ASSERT_NE(t, std::string::npos) << text;
  EXPECT_LT(p, t);
  // Equal content under two types is two resources.
  EXPECT_EQ(w.GetResourceCount(), 2u);
}

TEST(TreeSerializer, NoResourceWritesNoResourcesObject) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  w.Put(StringRef("Type"), StringRef("TextRun"));
  w.WriteResources();
  EXPECT_EQ(Text(json), "{\"Type\":\"TextRun\"}");
}

TEST(TreeSerializer, NestedBracketIsItsOwnResource) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  w.BeginResource(StringRef("PStyle"), StringRef("Style"));
  w.Put(StringRef("SpaceAfter"), 6);
  // Opened while PStyle is still open. Only the name TStyle1 lands in PStyle's body, under "Text";
  // the two bodies end up side by side in "Resources".
  w.BeginResource(StringRef("TStyle"), StringRef("Text"));
  w.Put(StringRef("FontSize"), 8);
  w.EndResource();
  w.EndResource();
  w.WriteResources();
  EXPECT_EQ(Text(json),
            "{\"Style\":\"PStyle1\",\"Resources\":{\"PStyle1\":{\"SpaceAfter\":6,\"Text\":\"TStyle1\"},"
            "\"TStyle1\":{\"FontSize\":8}}}");
}

TEST(TreeSerializer, UnbalancedEndIsRefusedAndTheWriterStaysUsable) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  EXPECT_THROW(w.EndResource(), LayoutAssertException);
  // The name is still PStyle1 afterwards, so the refused call used up no number and left no
  // output.
  w.BeginResource(StringRef("PStyle"), UInt16{3});
  w.Put(StringRef("FontSize"), 5);
  w.EndResource();
  w.WriteResources();
  EXPECT_EQ(Text(json), "{\"Style\":\"PStyle1\",\"Resources\":{\"PStyle1\":{\"FontSize\":5}}}");
}

TEST(TreeSerializer, StackWritersAreReusedAcrossBrackets) {
  JsonSerializer json(false, false, true);
  TreeSerializer w(json);
  // Many brackets at one depth: the recordings must not bleed into each
  // other through the reused writer.
  for (int i = 0; i < 50; ++i) {
    std::string key = std::to_string(i);
    key.insert(key.begin(), 'S');
    w.BeginResource(StringRef("TStyle"), StringRef(key));
    // Five distinct bodies, 0 to 4, repeat over 50 different keys. The last key, S49, has 49 % 5 =
    // 4, the fifth body seen, hence TStyle5.
    w.Put(StringRef("FontSize"), i % 5);
    w.EndResource();
  }
  w.WriteResources();
  EXPECT_EQ(w.GetResourceCount(), 5u);
  const std::string text = Text(json);
  EXPECT_NE(text.find("\"S49\":\"TStyle5\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"TStyle5\":{\"FontSize\":4}"), std::string::npos) << text;
}

TEST(InliningTreeSerializer, WritesTheSubObjectInPlace) {
  JsonSerializer json(false, false, true);
  InliningTreeSerializer w(json);
  w.StartArray(StringRef("Children"));
  WriteElement(w, "PStyle", 12);
  w.EndArray();
  w.BeginResource(StringRef("TStyle"), StringRef("Named"));
  w.Put(StringRef("Bold"), true);
  w.EndResource();
  // Adds nothing here, as the bodies are already written in place.
  w.WriteResources();
  EXPECT_EQ(Text(json),
            "{\"Children\":[{\"Type\":14,\"3\":{\"FontSize\":12.0}}],\"Named\":{\"Bold\":true}}");
}

TEST(HashingTreeSerializer, EqualStylesHashAlikeWhereverTheyAreUsed) {
  SimpleParagraphStyle a, b;
  a.SetSpaceAfter(6).SetFontSize(13);
  b.SetSpaceAfter(6).SetFontSize(13);
  auto hash = [](const iParagraphStyle& s, bool nested) {
    // A hasher built with 1 ignores the bracket, while one built with 0 counts it; both modes are
    // checked below.
    HashingTreeSerializer h(1);
    if (nested) h.BeginResource(StringRef("PStyle"), UInt16{3});
    s.Serialize(h, 0);
    if (nested) h.EndResource();
    h.WriteResources();
    return h.GetHash();
  };
  EXPECT_EQ(hash(a, false), hash(b, false));
  // Values only: the bracket around the style changes nothing.
  EXPECT_EQ(hash(a, false), hash(a, true));
  b.SetSpaceAfter(7);
  EXPECT_NE(hash(a, false), hash(b, false));
  // With keys and structure counted, the bracket's object is part of it.
  HashingTreeSerializer keyed(0), plain(0);
  keyed.BeginResource(StringRef("PStyle"), UInt16{3});
  keyed.Put(StringRef("FontSize"), 3);
  keyed.EndResource();
  plain.Put(StringRef("FontSize"), 3);
  EXPECT_NE(keyed.GetHash(), plain.GetHash());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {
namespace {

TEST(ElementDump, TextRunsStandInPlaceOfTheirNodes) {
  SimpleFlowDocument doc;
  DocumentSection* s = doc.GetCurrentSection();
  // The tab splits the text into two runs, "a" and "b", and does not itself appear in the dump.
  s->AddParagraph()->AppendText("a\tb");
  // The box and group leave no level of their own: "c" is listed directly beside "a" and "b".
  s->AddBox()->AddGroup()->AddParagraph()->AppendText("c");
  s->AddParagraph();  // no runs: nothing of it appears
  JsonSerializer json(false, false, true);
  TreeSerializer tree(json);
  s->DumpTree("Section", 7, tree);
  // No shared sub-object: no "Resources".
  EXPECT_EQ(Text(json),
            "{\"Type\":\"Section\",\"Children\":[{\"Type\":\"TextRun\",\"Text\":\"a\"},"
            "{\"Type\":\"TextRun\",\"Text\":\"b\"},{\"Type\":\"TextRun\",\"Text\":\"c\"}]}");
  // Deep nesting is walked without recursion.
  iContentNode* n = s;
  // Each new group becomes the parent of the next, giving a chain 5000 levels deep rather than
  // 5000 siblings.
  for (int i = 0; i < 5000; ++i) n = n->AddGroup();
  JsonSerializer deep(false, false, true);
  EXPECT_NO_THROW(s->DumpTree("Section", 7, deep));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

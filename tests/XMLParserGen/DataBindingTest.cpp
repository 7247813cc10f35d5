#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringStream.h"
#include "TestSchema.h"

namespace kyv {
namespace XML {
namespace {

using namespace testschema;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

std::string Wrap(const std::string& body_content, const std::string& extra_decls = "") {
  return "<w:document xmlns:w=\"" + std::string(kW) + "\"" + extra_decls + "><w:body>" + body_content +
         "</w:body></w:document>";
}

// Every element reachable from the document node has a consistent place:
// depth one more than its parent, found again by GetParent, and every level
// entry belongs to exactly one run.
void ExpectConsistent(ParserRootBase& root) {
  size_t reached = 0;
  std::vector<ParserBranchBase*> todo = {root.GetRootElement()};
  while (!todo.empty()) {
    ParserBranchBase* e = todo.back();
    todo.pop_back();
    for (ParserBranchBase* c : e->GetChildren()) {
      ++reached;
      ASSERT_EQ(c->m_depth, e->m_depth + 1);
      if (c->m_depth >= 2) {
        ASSERT_EQ(c->GetParent(), e);
      }
      todo.push_back(c);
    }
  }
  size_t stored = 0;
  for (UInt32 level = 0; root.LevelSize(level) != 0 || level < 3; ++level) stored += root.LevelSize(level);
  EXPECT_EQ(reached, stored);
}

TEST(DataBindingTest, ReadsAndWritesBackADocument) {
  const std::string xml = Wrap(
      "<w:p w:rsidR=\"00AB12CD\"><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "<w:r><w:t xml:space=\"preserve\"> a &lt;b&gt; &amp; c </w:t></w:r></w:p>");
  Root root(xml);
  ASSERT_TRUE(root.Parse(-1));
  ParserBranchBase* doc = root.GetDocumentElement();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTypeID(), T_DOCUMENT);
  ParserBranchBase* body = doc->GetChildren()[0];
  ParserBranchBase* p = body->GetChildren()[0];
  EXPECT_EQ(static_cast<Paragraph*>(p)->m_rsid.Get(), 0x00AB12CDu);
  ParserBranchBase* t = p->GetChildren()[1]->GetChildren()[0];
  EXPECT_EQ(t->GetText().ToStdString(), " a <b> & c ");
  EXPECT_EQ(root.Write(),
            kDecl + "<w:document xmlns:w=\"" + kW + "\"><w:body><w:p w:rsidR=\"00AB12CD\"><w:pPr>"
                    "<w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\"> a &lt;b&gt; &amp; c "
                    "</w:t></w:r></w:p></w:body></w:document>");
  ExpectConsistent(root);
}

TEST(DataBindingTest, WordprocessingTextIsNormalisedUnlessPreserved) {
  Root root(Wrap("<w:p><w:r><w:t>  one\ntwo\tthree  </w:t><w:t xml:space=\"preserve\"> x\ty\n</w:t></w:r></w:p>"));
  root.Parse(-1);
  ParserBranchBase* r = root.GetDocumentElement()->GetChildren()[0]->GetChildren()[0]->GetChildren()[0];
  EXPECT_EQ(r->GetChildren()[0]->GetText().ToStdString(), "one two three");
  EXPECT_EQ(r->GetChildren()[1]->GetText().ToStdString(), " x\ty ");
}

TEST(DataBindingTest, ForeignContentIsKeptAndWrittenBack) {
  const std::string xml = Wrap(
      "<w:p><v:shape xmlns:v=\"urn:vendor\" v:id=\"s1\" plain=\"x&quot;y\">text<v:inner/>more</v:shape>"
      "<w:r><w:t>ok</w:t></w:r></w:p><w:unknownName/><w:r><w:t>misplaced</w:t></w:r>");
  Root root(xml);
  root.Parse(-1);
  ParserBranchBase* p = root.GetDocumentElement()->GetChildren()[0]->GetChildren()[0];
  UnknownXML* shape = p->FindUnknownChild("shape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetNamespace().prefix.ToStdString(), "v");
  ASSERT_EQ(shape->m_child_count, 3u);
  EXPECT_EQ(shape->GetChildren()[0]->GetTypeID(), kInnerTextType);
  EXPECT_EQ(shape->GetChildren()[1]->GetTypeID(), kForeignType);
  ASSERT_NE(shape->FindAttribute("plain"), nullptr);
  EXPECT_EQ(shape->FindAttribute("plain")->value.ToStdString(), "x\"y");
  // A known name where the schema does not allow it is foreign too.
  ParserBranchBase* body = root.GetDocumentElement()->GetChildren()[0];
  EXPECT_EQ(body->GetChildren()[2]->GetTypeID(), kForeignType);
  EXPECT_EQ(body->GetChildren()[2]->m_element_id, E_R);

  const std::string out = root.Write();
  EXPECT_NE(out.find("<v:shape v:id=\"s1\" plain=\"x&quot;y\">text<v:inner/>more</v:shape>"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" xmlns:v=\"urn:vendor\""), std::string::npos);
  EXPECT_NE(out.find(" mc:Ignorable=\"v\""), std::string::npos);
  EXPECT_NE(out.find("<w:r><w:t>misplaced</w:t></w:r>"), std::string::npos);

  // What was written reads back to the same text.
  Root again(out.substr(kDecl.size()));
  again.Parse(-1);
  EXPECT_EQ(again.Write(), out);
}

TEST(DataBindingTest, UnknownDocumentElementBecomesForeign) {
  Root root("<other xmlns='urn:x'><a>1</a></other>");
  root.Parse(-1);
  ParserBranchBase* doc = root.GetDocumentElement();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTypeID(), kForeignType);
  EXPECT_EQ(doc->GetChildren()[0]->GetInnerText().ToStdString(), "1");
}

TEST(DataBindingTest, DeclaredNamespacesGetUniquePrefixes) {
  Root root(Wrap("<w:p xmlns:v='urn:one'><w:r xmlns:v='urn:two'><w:t xmlns='urn:three' "
                 "xmlns:w14='" + std::string(kW14) + "'>x</w:t></w:r></w:p>"));
  root.Parse(-1);
  EXPECT_EQ(root.NamespaceIndexForURI("urn:one"), 6u);
  EXPECT_EQ(root.GetNamespace(root.NamespaceIndexForURI("urn:two")).prefix.ToStdString(), "v_");
  EXPECT_EQ(root.GetNamespace(root.NamespaceIndexForURI("urn:three")).prefix.ToStdString(), "u_");
  EXPECT_EQ(root.NamespaceIndexForURI(kW14), NS_W14);
  EXPECT_EQ(root.NamespaceCount(), 9u);
}

// Found by fuzzing: a document that binds a schema prefix to another URI, or
// carries its own Ignorable list, must still be written as well-formed XML.
TEST(DataBindingTest, WrittenXmlStaysWellFormedWithCollidingPrefixes) {
  const std::string cases[] = {
      "<a xmlns:mc=\"urn:not-mc\" mc:Ignorable=\"x\"><b c=\"&amp;\"/>t</a>",
      "<a xmlns:mc=\"" + std::string(kMc) + "\" xmlns:x=\"urn:x\" mc:Ignorable=\"x\" x:k=\"1\"/>",
      "<a xml:space=\"preserve\" space=\"plain\" xmlns:w=\"urn:w-elsewhere\" w:k=\"2\"/>",
      "<a xmlns:w=\"urn:w-elsewhere\"><w:t xml:space=\"preserve\"> x </w:t></a>",
      "<a xmlns:v=\"urn:a&amp;b&lt;&quot;\"><v:x/></a>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    Root root(xml);
    root.Parse(-1);
    const std::string out = root.Write();
    Root again(out.substr(kDecl.size()));
    EXPECT_NO_THROW(again.Parse(-1)) << out;
    // The Ignorable list we wrote is read back as the document's own, so the
    // text settles after one round.
    const std::string settled = again.Write();
    Root third(settled.substr(kDecl.size()));
    EXPECT_NO_THROW(third.Parse(-1)) << settled;
    EXPECT_EQ(third.Write(), settled);
  }
}

TEST(DataBindingTest, OrderedChildrenAreWrittenInSchemaOrder) {
  Root root(Wrap("<w:p><w:r><w:t>a</w:t></w:r><w:pPr><w:jc w:val='right'/></w:pPr></w:p>"));
  root.Parse(-1);
  ParserBranchBase* p = root.GetDocumentElement()->GetChildren()[0]->GetChildren()[0];
  EXPECT_EQ(p->GetChildren()[0]->m_element_id, E_R);  // the tree keeps the read order
  const std::string out = root.Write();
  EXPECT_LT(out.find("<w:pPr>"), out.find("<w:r>"));
}

TEST(DataBindingTest, IgnorableExtensionNamespaceIsListed) {
  Root root(Wrap("<w:p w14:paraId='1A2B3C4D' xmlns:w14='" + std::string(kW14) + "'/>"));
  root.Parse(-1);
  const std::string out = root.Write();
  EXPECT_NE(out.find(" xmlns:mc=\"" + std::string(kMc) + "\""), std::string::npos);
  EXPECT_NE(out.find(" xmlns:w14=\"" + std::string(kW14) + "\""), std::string::npos);
  EXPECT_NE(out.find(" mc:Ignorable=\"w14\""), std::string::npos);
  EXPECT_NE(out.find("<w:p w14:paraId=\"1A2B3C4D\"/>"), std::string::npos);
}

TEST(DataBindingTest, DefaultNamespaceWritesUnprefixedElements) {
  Root root(Wrap("<w:p/>"));
  root.Parse(-1);
  EXPECT_EQ(root.Write(NS_W), kDecl + "<document xmlns=\"" + kW + "\"><body><p/></body></document>");
  Root empty;
  EXPECT_EQ(empty.Write(), "");
}

TEST(DataBindingTest, MixedContentKeepsTextRuns) {
  Root root(Wrap("<w:note>before<w:r><w:t>in</w:t></w:r>after</w:note>"));
  root.Parse(-1);
  ParserBranchBase* note = root.GetDocumentElement()->GetChildren()[0]->GetChildren()[0];
  ASSERT_EQ(note->m_child_count, 3u);
  EXPECT_EQ(note->GetChildren()[0]->GetText().ToStdString(), "before");
  EXPECT_EQ(note->GetChildren()[2]->GetText().ToStdString(), "after");
  note->OnCharacters(" more");
  EXPECT_EQ(note->m_child_count, 3u);
  EXPECT_EQ(note->GetChildren()[2]->GetText().ToStdString(), "after more");
  // Reverse iteration over text children yields the last one first.
  ChildIterator it(kInnerTextType, note, kAnyElement);
  it.Reverse();
  EXPECT_EQ(it.Current(), note->GetChildren()[2]);
  EXPECT_EQ(it.Count(), 2u);
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Current(), note->GetChildren()[0]);
  EXPECT_FALSE(it.Next());
}

TEST(DataBindingTest, BuildsTreesByAddingChildren) {
  Root root;
  ParserBranchBase* docnode = root.GetRootElement();
  EXPECT_EQ(docnode->AddChild(E_BODY, kAnyType), nullptr);  // not allowed at the top
  ParserBranchBase* doc = docnode->AddChild(E_DOCUMENT, kAnyType);
  ASSERT_NE(doc, nullptr);
  ParserBranchBase* body = doc->AddChild(E_BODY, kAnyType);
  ParserBranchBase* p = body->AddChild(E_P, kAnyType);
  ParserBranchBase* r = p->AddChild(E_R, kAnyType);
  ParserBranchBase* t = r->AddChild(E_T, kAnyType);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m_depth, 5u);
  t->SetText(" spaced ");
  // An earlier paragraph gets a second run after later ones exist.
  ParserBranchBase* p2 = body->AddChild(E_P, kAnyType);
  p2->AddChild(E_R, kAnyType)->AddChild(E_T, kAnyType)->SetText("second");
  p->AddChild(E_R, kAnyType)->AddChild(E_T, kAnyType)->SetText("first-b");
  ParserBranchBase* p0 = body->InsertChildAt(E_P, NS_W, 0);
  p0->AddChild(E_R, kAnyType)->AddChild(E_T, kAnyType)->SetText("zero");
  ExpectConsistent(root);
  EXPECT_EQ(root.Write(), kDecl + "<w:document xmlns:w=\"" + kW +
                              "\"><w:body><w:p><w:r><w:t>zero</w:t></w:r></w:p><w:p><w:r>"
                              "<w:t xml:space=\"preserve\"> spaced </w:t></w:r><w:r><w:t>first-b</w:t></w:r>"
                              "</w:p><w:p><w:r><w:t>second</w:t></w:r></w:p></w:body></w:document>");
}

TEST(DataBindingTest, DeepCopyIntoAnotherRootCarriesValuesAndNamespaces) {
  Root source(Wrap("<w:p w:rsidR='0000000F'><v:x xmlns:v='urn:vendor' v:a='1'/><w:r><w:b>On</w:b>"
                   "<w:t>copied</w:t></w:r></w:p>"));
  source.Parse(-1);
  ParserBranchBase* src_p = source.GetDocumentElement()->GetChildren()[0]->GetChildren()[0];
  Root target(Wrap(""));
  target.Parse(-1);
  ParserBranchBase* body = target.GetDocumentElement()->GetChildren()[0];
  ParserBranchBase* copy = body->DeepCopy(*src_p);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<Paragraph*>(copy)->m_rsid.Get(), 15u);
  EXPECT_NE(target.NamespaceIndexForURI("urn:vendor"), 0u);
  const std::string out = target.Write();
  EXPECT_NE(out.find("<w:p w:rsidR=\"0000000F\"><v:x v:a=\"1\"/><w:r><w:b>true</w:b><w:t>copied</w:t></w:r></w:p>"),
            std::string::npos)
      << out;
  ExpectConsistent(target);
}

TEST(DataBindingTest, RequiresNamespacesFollowACopy) {
  Root source("<w:document xmlns:w='" + std::string(kW) + "' xmlns:mc='" + kMc +
              "' xmlns:x='urn:extra' mc:Requires='x'/>");
  source.Parse(-1);
  Root target;
  ParserBranchBase* copy = target.GetRootElement()->CopyChild(*source.GetDocumentElement());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(target.NamespaceIndexForURI("urn:extra"), 0u);
  EXPECT_NE(target.Write().find(" xmlns:x=\"urn:extra\""), std::string::npos);
  EXPECT_FALSE(AllPrefixesKnown("w x", &target));
  EXPECT_TRUE(AllPrefixesKnown("", &target));
  EXPECT_TRUE(AllPrefixesKnown("  w   w14 ", &target));
}

TEST(DataBindingTest, RemovesRangesAndDetachesChildren) {
  Root root(Wrap("<w:p w:rsidR='1'/><w:p w:rsidR='2'><w:r><w:t>x</w:t></w:r></w:p><w:p w:rsidR='3'/>"
                 "<w:p w:rsidR='4'/><w:p w:rsidR='5'/>"));
  root.Parse(-1);
  ParserBranchBase* body = root.GetDocumentElement()->GetChildren()[0];
  auto rsid = [](ParserBranchBase* p) { return static_cast<Paragraph*>(p)->m_rsid.Get(); };
  ParserBranchBase* a = body->GetChildren()[0];
  ParserBranchBase* b = body->GetChildren()[3];
  EXPECT_TRUE(body->RemoveRange(a, b, nullptr, false, true));
  ASSERT_EQ(body->m_child_count, 2u);
  EXPECT_EQ(rsid(body->GetChildren()[0]), 1u);
  EXPECT_EQ(rsid(body->GetChildren()[1]), 5u);
  ExpectConsistent(root);

  ParserBranchBase* first = body->GetChildren()[0];
  first->AddChild(E_R, kAnyType)->AddChild(E_T, kAnyType)->SetText("kept");
  body->DetachChildren();
  EXPECT_EQ(body->m_child_count, 0u);
  ParserBranchBase* fresh = body->AddChild(E_P, kAnyType);
  ASSERT_NE(fresh, nullptr);
  fresh->AddChild(E_R, kAnyType);
  EXPECT_EQ(body->m_child_count, 1u);
  EXPECT_EQ(body->GetChildren()[0], fresh);
}

int g_runs_destroyed = 0;

struct DestructionCounter {
  ~DestructionCounter() { ++g_runs_destroyed; }
};

// A run whose destructor must run; the plain classes name themselves.
class CountedRun : public Run {
public:
  using Run::Run;
  DestructionCounter m_counter;
};

class PlainButDerived : public InnerText {
public:
  using InnerText::InnerText;
  std::string m_extra;  // inherits InnerText's claim, which does not name it
};

static_assert(!NeedsTeardown<ParserBranchBase>() && !NeedsTeardown<InnerText>() && !NeedsTeardown<DocumentNode>());
static_assert(NeedsTeardown<UnknownXML>() && NeedsTeardown<CountedRun>() && NeedsTeardown<PlainButDerived>());
static_assert(NeedsTeardown<LeafParserBranch<ST::BinaryBase, &kHexBinaryType>>());
static_assert(!NeedsTeardown<LeafParserBranch<ST::StringBase, &kStringType>>());

TEST(DataBindingTest, ElementsNeedingTheirDestructorGetItOnceWhereverTheyEnd) {
  ElementFactory factories[14];
  std::copy(std::begin(kFactories), std::end(kFactories), factories);
  factories[T_R] = &CreateElementOf<CountedRun>;
  SchemaTables tables = kTables;
  tables.factories = factories;
  g_runs_destroyed = 0;
  {
    const std::string xml = Wrap("<w:p><w:r/><w:r/></w:p><w:p><w:r/><w:zz a='1'/></w:p><w:p><w:r/><w:r/></w:p>");
    ParserRootBase root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                        "test", &tables);
    root.Parse(-1);
    ParserBranchBase* body = root.GetDocumentElement()->GetChildren()[0];
    ASSERT_EQ(body->m_child_count, 3u);
    ParserBranchBase* p0 = body->GetChildren()[0];
    p0->RemoveChild(p0->GetChildren()[0]);          // removed: 1
    body->GetChildren()[2]->DetachChildren();       // detached: 2
    ASSERT_NE(body->GetChildren()[1]->AddChild(E_R, kAnyType), nullptr);  // added: 1
    body->RemoveChild(body->GetChildren()[1]);      // with its two runs and the foreign element
    // Removal destroys what it removes; detached runs wait for the root,
    // which calls each of the others once.
    EXPECT_EQ(g_runs_destroyed, 3);
    ParserBranchBase* p2 = body->GetChildren()[1];
    EXPECT_EQ(p2->m_child_count, 0u);
  }
  EXPECT_EQ(g_runs_destroyed, 6);
}

// Without a caller's string allocator, texts share the element blocks:
// elements after texts of every length, and after one larger than a block,
// stay aligned and the texts intact.
TEST(DataBindingTest, TextsBetweenElementsLeaveThemAligned) {
  std::string body;
  std::vector<std::string> texts;
  for (int n = 1; n <= 40; ++n) texts.push_back(std::string(static_cast<size_t>(n), static_cast<char>('a' + n % 26)));
  texts.push_back(std::string(20000, 'z'));
  texts.push_back("after");
  for (const std::string& t : texts) body += "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>";
  Root root(Wrap(body));
  ASSERT_TRUE(root.Parse(-1));
  ParserBranchBase* b = root.GetDocumentElement()->GetChildren()[0];
  ASSERT_EQ(b->m_child_count, texts.size());
  for (UInt32 i = 0; i < texts.size(); ++i) {
    ParserBranchBase* p = b->GetChildren()[i];
    ParserBranchBase* r = p->GetChildren()[0];
    ParserBranchBase* t = r->GetChildren()[0];
    for (const ParserBranchBase* e : {p, r, t}) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u) << i;
    }
    EXPECT_EQ(t->GetText().ToStdString(), texts[i]);
  }
}

// Bigger than an element chunk: it gets memory of its own.
class Oversized : public ParserBranchBase {
public:
  using ParserBranchBase::ParserBranchBase;
  char m_bytes[3 * kElementChunk] = {};
};

TEST(DataBindingTest, EveryElementFindsItsOwnRootWithoutStoringIt) {
  // Nodes keep no pointer to their root: the vtable and the child run only.
  static_assert(sizeof(ParserBranchBase) == 24);
  // Texts of every length between elements, some longer than a chunk, and
  // foreign elements with attributes, across many chunks and blocks.
  std::string body;
  for (int n = 0; n < 3000; ++n) {
    const size_t length = static_cast<size_t>(n % 7 == 0 ? (n * 37) % 9000 : n % 50);
    body += "<w:p><w:r><w:t>" + std::string(length, static_cast<char>('a' + n % 26)) + "</w:t></w:r>";
    if (n % 11 == 0) body += "<w:x a=\"" + std::string(static_cast<size_t>(n % 300), 'q') + "\"/>";
    body += "</w:p>";
  }
  Root first(Wrap(body));
  Root second(Wrap("<w:p><w:r><w:t>other</w:t></w:r></w:p>"));
  ASSERT_TRUE(first.Parse(-1));
  ASSERT_TRUE(second.Parse(-1));
  size_t seen = 0;
  for (Root* root : {&first, &second}) {
    EXPECT_EQ(root->GetRootElement()->Root(), root);
    for (DescendantIterator it(root->GetRootElement()); !it.AtEnd(); it.Next(), ++seen) {
      ASSERT_EQ(it.Current()->Root(), root) << seen;
    }
  }
  EXPECT_GT(seen, 9000u);
  // One element larger than a chunk, made between ordinary ones.
  ParserBranchBase* before = first.GetDocumentElement()->GetChildren()[0]->AppendChild(E_P, NS_W);
  ParserBranchBase* big = CreateElementOf<Oversized>(&first);
  ParserBranchBase* after = first.GetDocumentElement()->GetChildren()[0]->AppendChild(E_P, NS_W);
  for (ParserBranchBase* e : {before, big, after}) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Root(), &first);
  }
  // Writing reaches every node's root: the output is the input.
  const std::string written = first.Write();
  // Paragraph 140's text is 5,180 letters k, longer than a chunk.
  EXPECT_NE(written.find("<w:t>" + std::string(5180, 'k') + "</w:t>"), std::string::npos);
  EXPECT_NE(written.find("<w:x a=\"" + std::string(286, 'q') + "\"/>"), std::string::npos);
  EXPECT_NE(second.Write().find("<w:t>other</w:t>"), std::string::npos);
}

// Trees large enough for the biggest element blocks, which a root hands on
// to the next one: each tree reads its own texts, and writes back exactly
// its input, whether the one before it is gone or still alive.
TEST(DataBindingTest, LargeTreesOneAfterAnotherKeepTheirOwnContent) {
  auto body = [](char tag) {
    std::string text;
    for (int n = 0; n < 120000; ++n) {
      text += "<w:p><w:r><w:t>";
      text += tag;
      text += std::to_string(n);
      text += "</w:t></w:r></w:p>";
    }
    return Wrap(text);
  };
  auto expect_own = [](Root& root, const std::string& input) {
    ASSERT_TRUE(root.Parse(-1));
    EXPECT_GT(root.MappedElementBytes(), 0u);
    const std::string written = root.Write();
    EXPECT_EQ(written.substr(written.find("<w:body>")), input.substr(input.find("<w:body>")));
    for (DescendantIterator it(root.GetRootElement()); !it.AtEnd(); it.Next()) {
      ASSERT_EQ(it.Current()->Root(), &root);
    }
  };
  const std::string a = body('a'), b = body('b'), c = body('c');
  {
    Root first(a);
    expect_own(first, a);
  }
  Root second(b);
  expect_own(second, b);
  Root third(c);
  expect_own(third, c);
  EXPECT_NE(second.Write().find("<w:t>b119999</w:t>"), std::string::npos);
}

TEST(DataBindingTest, PrunesLeavesAndBareElements) {
  Root root(Wrap("<w:p><w:r><w:t>a</w:t></w:r><w:r/></w:p><w:p w:rsidR='7'/><w:p/>"));
  root.Parse(-1);
  ParserBranchBase* body = root.GetDocumentElement()->GetChildren()[0];
  ParserBranchBase* p0 = body->GetChildren()[0];
  p0->RemoveChildIfLeaf(p0->GetChildren()[0]);  // has a child: kept
  EXPECT_EQ(p0->m_child_count, 2u);
  p0->RemoveChildIfLeaf(p0->GetChildren()[1]);
  EXPECT_EQ(p0->m_child_count, 1u);
  body->RemoveLastChildIfBare(body->GetChildren()[1]);  // not the last: kept
  body->RemoveLastChildIfBare(body->GetChildren()[2]);
  EXPECT_EQ(body->m_child_count, 2u);
  body->RemoveLastChildIfBare(body->GetChildren()[1]);  // has rsidR: kept
  EXPECT_EQ(body->m_child_count, 2u);

  ChildIterator runs(kAnyType, p0, E_R);
  EXPECT_EQ(runs.GetOrAdd(), p0->GetChildren()[0]);
  ChildIterator none(kAnyType, body->GetChildren()[1], E_R);
  ASSERT_TRUE(none.AtEnd());
  ParserBranchBase* added = none.GetOrAdd();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetTypeID(), T_R);
  ExpectConsistent(root);
}

// A root may retry a refused child in another namespace, as the Office reader
// does for math inside paragraphs.
TEST(DataBindingTest, AlternateNamespaceRetriesARefusedChild) {
  class Retrying : public Root {
  public:
    using Root::Root;
    UInt8 AlternateNamespace(ParserBranchBase*, UInt16, UInt8 ns_id) override {
      return ns_id == kUnknownNamespace ? NS_W : 0;
    }
  };
  const std::string xml = Wrap("<w:p><o:r xmlns:o='urn:other'><o:t>x</o:t></o:r></w:p>");
  Root plain(xml);
  plain.Parse(-1);
  Retrying retrying(xml);
  std::vector<std::string> seen;
  retrying.SetStartElementObserver(
      [&](StringRef, StringRef local, ConstArrayRef<AttributePair>) { seen.push_back(local.ToStdString()); });
  retrying.Parse(-1);
  auto first_in_p = [](Root& r) {
    return r.GetDocumentElement()->GetChildren()[0]->GetChildren()[0]->GetChildren()[0];
  };
  EXPECT_EQ(first_in_p(plain)->GetTypeID(), kForeignType);
  EXPECT_EQ(first_in_p(retrying)->GetTypeID(), T_R);
  EXPECT_EQ(seen, (std::vector<std::string>{"document", "body", "p", "r", "t"}));
}

TEST(DataBindingTest, RandomEditsKeepTheStorageConsistent) {
  std::mt19937 rng(12345);
  Root root(Wrap("<w:p/>"));
  root.Parse(-1);
  std::vector<ParserBranchBase*> all;
  auto collect = [&] {
    all.clear();
    for (DescendantIterator it(root.GetRootElement()); !it.AtEnd(); it.Next()) all.push_back(it.Current());
  };
  for (int step = 0; step < 1500; ++step) {
    collect();
    ParserBranchBase* e = all[rng() % all.size()];
    switch (rng() % 5) {
      case 0: e->AddChild(E_P, kAnyType); break;
      case 1: e->AddChild(E_R, kAnyType); break;
      case 2: e->AddChild(E_T, kAnyType); break;
      case 3: e->InsertChildAt(E_P, NS_W, rng() % 3); break;
      case 4:
        if (e->m_depth >= 3 && rng() % 3 == 0) e->GetParent()->RemoveChild(e);
        break;
    }
    if (step % 100 == 0) ExpectConsistent(root);
  }
  ExpectConsistent(root);
  collect();
  EXPECT_GT(all.size(), 20u);
}

// Parents are found from any order of asking, also after an insertion in
// the middle of a level has moved the runs behind it.
TEST(DataBindingTest, ParentsAreFoundInAnyOrder) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>";
  Root root(Wrap(content));
  ASSERT_TRUE(root.Parse(-1));
  ParserBranchBase* body = root.GetDocumentElement()->GetChildren()[0];
  body->GetChildren()[10]->InsertChildAt(E_R, NS_W, 0);
  std::vector<std::pair<ParserBranchBase*, ParserBranchBase*>> pairs;  // child, parent
  for (DescendantIterator it(root.GetRootElement()); !it.AtEnd(); it.Next()) {
    for (ParserBranchBase* c : it.Current()->GetChildren()) {
      if (c->m_depth >= 2) pairs.emplace_back(c, it.Current());
    }
  }
  ASSERT_GT(pairs.size(), 1500u);
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    for (const auto& [child, parent] : pairs) ASSERT_EQ(child->GetParent(), parent);
    std::shuffle(pairs.begin(), pairs.end(), rng);
  }
  std::reverse(pairs.begin(), pairs.end());
  for (const auto& [child, parent] : pairs) ASSERT_EQ(child->GetParent(), parent);
}

TEST(DataBindingTest, LimitedParsesContinue) {
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "<w:p w:rsidR='" + std::to_string(i) + "'/>";
  Root root(Wrap(content));
  EXPECT_FALSE(root.Parse(100));
  EXPECT_TRUE(root.Parse(-1));
  EXPECT_EQ(root.GetDocumentElement()->GetChildren()[0]->m_child_count, 2000u);
}

TEST(DataBindingTest, HostileDocumentsFailCleanly) {
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "<w:note>";
  Root too_deep(Wrap(deep));
  EXPECT_THROW(too_deep.Parse(-1), Common::Exception);
  Root doctype("<!DOCTYPE d [<!ENTITY a 'aaaa'>]>" + Wrap("&a;"));
  EXPECT_THROW(doctype.Parse(-1), Common::Exception);
}

// ---------------------------------------------------------------- values

TEST(SimpleTypesTest, ParsesTextsByKind) {
  struct Case {
    SimpleKind kind;
    const char* text;
    bool present;
    double value;
  };
  const Case cases[] = {
      {kKindBool, "TRUE", false, 0},  {kKindBool, "On", true, 1},      {kKindBool, "off", true, 0},
      {kKindUInt8, "300", false, 0},  {kKindUInt8, "255", true, 255},  {kKindUInt8, "", false, 0},
      {kKindInt8, "-129", false, 0},  {kKindInt16, "40000", false, 0},  {kKindUInt16, "65536", false, 0},      {kKindInt32, "0x1F", true, 31},
      {kKindInt32, "010", true, 8},   {kKindInt32, "12abc", false, 0}, {kKindInt16, "-5", true, -5},
      {kKindInt32, "-1440", true, -1440}, {kKindInt32, "123456789", true, 123456789},
      {kKindInt32, "9999999999", true, 2147483647}, {kKindInt32, "-", false, 0}, {kKindInt32, "-0", true, 0},
      {kKindInt32, " 5", true, 5},    {kKindInt32, "-012", true, -10}, {kKindInt32, "1-2", false, 0},
      {kKindHex3, "#FF8000", true, 0xFF8000}, {kKindHex1, "1FF", false, 0},
      {kKindHex3, "1000000", false, 0},
      {kKindDouble, "2.5", true, 2.5}, {kKindDouble, "2.5x", false, 0}, {kKindInt64, "1e3", true, 1000},
      {kKindInt64, "NaN", false, 0},  {kKindInt64, "inf", false, 0},   {kKindInt64, "1e30", false, 0},
      {kKindInt64, "-9.3e18", false, 0}, {kKindUInt64, "-1", false, 0}, {kKindUInt64, "1e30", false, 0},
      {kKindUInt64, "-0.5", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    alignas(8) unsigned char holder[32] = {};
    const SimpleTypeInfo* type = PlainType(c.kind);
    switch (c.kind) {
      case kKindBool: new (holder) ST::BoolBase(); break;
      default: break;
    }
    Parse(type, holder, c.text, nullptr);
    EXPECT_EQ(IsSet(type, holder), c.present);
    if (!c.present) continue;
    double v = 0;
    switch (c.kind) {
      case kKindBool: v = reinterpret_cast<ST::BoolBase*>(holder)->Get(); break;
      case kKindUInt8: case kKindHex1: v = reinterpret_cast<ST::NumberBase<UInt8>*>(holder)->Get(); break;
      case kKindInt8: v = reinterpret_cast<ST::NumberBase<Int8>*>(holder)->Get(); break;
      case kKindInt16: v = reinterpret_cast<ST::NumberBase<Int16>*>(holder)->Get(); break;
      case kKindUInt16: v = reinterpret_cast<ST::NumberBase<UInt16>*>(holder)->Get(); break;
      case kKindUInt64: v = static_cast<double>(reinterpret_cast<ST::NumberBase<UInt64>*>(holder)->Get()); break;
      case kKindInt32: v = reinterpret_cast<ST::NumberBase<Int32>*>(holder)->Get(); break;
      case kKindInt64: v = static_cast<double>(reinterpret_cast<ST::NumberBase<Int64>*>(holder)->Get()); break;
      case kKindHex3: v = reinterpret_cast<ST::NumberBase<UInt32>*>(holder)->Get(); break;
      case kKindDouble: v = reinterpret_cast<ST::NumberBase<double>*>(holder)->Get(); break;
      default: break;
    }
    EXPECT_EQ(v, c.value);
  }
}

TEST(SimpleTypesTest, WideIntegersAreExact) {
  ST::NumberBase<Int64> s;
  Parse(PlainType(kKindInt64), &s, " 9223372036854775807 ", nullptr);
  EXPECT_TRUE(s.IsSet());
  EXPECT_EQ(s.Get(), 9223372036854775807LL);
  Parse(PlainType(kKindInt64), &s, "-9223372036854775808", nullptr);
  EXPECT_EQ(s.Get(), -9223372036854775807LL - 1);
  Parse(PlainType(kKindInt64), &s, "9223372036854775808", nullptr);
  EXPECT_FALSE(s.IsSet());
  ST::NumberBase<UInt64> u;
  Parse(PlainType(kKindUInt64), &u, "18446744073709551615", nullptr);
  EXPECT_EQ(u.Get(), 18446744073709551615ULL);
  Parse(PlainType(kKindUInt64), &u, "2.9", nullptr);
  EXPECT_EQ(u.Get(), 2u);
}

std::string Written(const SimpleTypeInfo* type, const void* holder, bool in_attribute) {
  Filters::MemoryFilter sink(64, false);
  {
    Filters::FilterWriter out(sink);
    WriteValue(type, holder, out, in_attribute);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

TEST(SimpleTypesTest, WritesValuesBack) {
  ST::BoolBase on;
  Parse(&kBoolType, &on, "On", nullptr);
  EXPECT_EQ(Written(&kBoolType, &on, true), "1");
  EXPECT_EQ(Written(&kBoolType, &on, false), "true");
  ST::NumberBase<UInt32> colour;
  Parse(PlainType(kKindHex3), &colour, "#FF8000", nullptr);
  EXPECT_EQ(Written(PlainType(kKindHex3), &colour, true), "FF8000");
  ST::StringBase text("a\tb\nc<d>&\"e'\r", 13);
  EXPECT_EQ(Written(&kStringType, &text, true), "a&#x9;b&#xA;c&lt;d>&amp;&quot;e'\r");
  EXPECT_EQ(Written(&kStringType, &text, false), "a\tb\nc&lt;d&gt;&amp;\"e'\r");
}

TEST(SimpleTypesTest, BinaryValues) {
  ST::BinaryBase hex;
  Parse(PlainType(kKindHexBinary), &hex, "ABCD", nullptr);
  EXPECT_TRUE(hex.IsSet());
  ASSERT_EQ(hex.m_bytes.Size(), 2u);
  EXPECT_EQ(hex.m_bytes[0], 0xAB);
  EXPECT_EQ(hex.m_bytes[1], 0xCD);
  // A text that is not whole hexadecimal pairs leaves nothing behind.
  for (const char* bad : {"ABC", "0G12", "12 4"}) {
    Parse(PlainType(kKindHexBinary), &hex, bad, nullptr);
    EXPECT_FALSE(hex.IsSet()) << bad;
    EXPECT_EQ(hex.m_bytes.Size(), 0u) << bad;
  }
  ST::BinaryBase b64;
  Parse(PlainType(kKindBase64Binary), &b64, "YWJj", nullptr);
  EXPECT_TRUE(b64.IsSet());
  EXPECT_EQ(Written(PlainType(kKindBase64Binary), &b64, true), "YWJj");
  ST::BinaryBase copy;
  Assign(PlainType(kKindBase64Binary), &copy, &b64, nullptr);
  EXPECT_EQ(Written(PlainType(kKindBase64Binary), &copy, false), "YWJj");
}

TEST(SimpleTypesTest, UnionSelectsTheFirstMemberThatParses) {
  struct JcOrString {
    UInt8 m_selector = 255;
    ST::EnumBase jc;
    ST::StringBase text;
  };
  static const UnionMember kMembers[] = {{&kJcType, offsetof(JcOrString, jc)},
                                         {&kStringType, offsetof(JcOrString, text)}};
  static const UnionTypeInfo kUnion{{kKindUnion}, kMembers, 2};
  JcOrString a, b;
  Parse(&kUnion, &a, "center", nullptr);
  Parse(&kUnion, &b, "justify", nullptr);
  EXPECT_EQ(a.m_selector, 0);
  EXPECT_EQ(b.m_selector, 1);
  EXPECT_EQ(Written(&kUnion, &a, true), "center");
  EXPECT_EQ(Written(&kUnion, &b, true), "justify");
  JcOrString c;
  Assign(&kUnion, &c, &b, nullptr);
  EXPECT_EQ(Written(&kUnion, &c, true), "justify");
  EXPECT_TRUE(SameType(&kStringType, PlainType(kKindString)));
  EXPECT_FALSE(SameType(&kUnion, PlainType(kKindUnion)));
}

TEST(SimpleTypesTest, EmptyStringIsPresentAbsentIsNot) {
  ST::StringBase absent;
  EXPECT_FALSE(absent.IsSet());
  ST::StringBase empty;
  Parse(&kStringType, &empty, StringRef(), nullptr);
  EXPECT_TRUE(empty.IsSet());
}

int g_transforms = 0;

// Turns each '~' into '-'; a text without one stands as it is.
StringRef CountingTildeToDash(StringRef text, iStringStream& scratch) {
  ++g_transforms;
  if (!text.Contains('~')) return text;
  std::string out = text.ToStdString();
  std::replace(out.begin(), out.end(), '~', '-');
  scratch.Write(StringRef(out.data(), static_cast<UInt32>(out.size())));
  return scratch.GetString();
}

// A string kind whose transform only changes texts with its trigger byte is
// not called for the others (a spreadsheet's numbers skip the decoder of
// escapes this way); texts with the byte are transformed as before.
TEST(DataBindingTest, TheDecodeTriggerSkipsTheTransformForTextsWithoutIt) {
  static const StringTypeInfo kTriggered{{kKindString}, &CountingTildeToDash, nullptr, '~'};
  static const StringTypeInfo kAlways{{kKindString}, &CountingTildeToDash, nullptr};
  struct Case {
    const StringTypeInfo* type;
    const char* text;
    const char* value;
    int calls;
  } cases[] = {
      {&kTriggered, "12.5", "12.5", 0}, {&kTriggered, "a~b", "a-b", 1}, {&kTriggered, "", "", 0},
      {&kAlways, "12.5", "12.5", 1},    {&kAlways, "a~b", "a-b", 1},
  };
  Root root(Wrap("<w:p/>"));  // keeps the transformed copies
  for (const Case& c : cases) {
    g_transforms = 0;
    ST::StringBase holder;
    Parse(c.type, &holder, StringRef(c.text), &root);
    EXPECT_TRUE(holder.IsSet()) << c.text;
    EXPECT_EQ(holder.Get().ToStdString(), c.value) << c.text;
    EXPECT_EQ(g_transforms, c.calls) << c.text;
  }
}

}  // namespace
}  // namespace XML
}  // namespace kyv

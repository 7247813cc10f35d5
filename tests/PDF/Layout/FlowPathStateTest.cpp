// The flow writer's pending path: what one flush writes, its marked-content
// wrapping when tagged, and the structure element handles.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Common/Exception.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Layout/FlowPathState.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace PDF {
namespace {

class FlowPathStateTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    m_doc = std::make_unique<PDFDoc>();
    m_writer.Begin(m_doc->GetSDFDoc(), false);
    m_state = std::make_unique<FlowPathState>(m_builder, m_mc, &m_writer, m_doc->GetSDFDoc(), &m_counter);
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp: the state was built on the document and goes
    // first, and both go before the base class cleans up.
    m_state.reset();
    m_doc.reset();
    LibraryCycleTest::TearDown();
  }
  // Returns everything written since Begin, not just the last flush. Carriage returns become
  // newlines so that searches can rely on "\n".
  std::string Written() {
    std::string text = m_writer.GetWrittenText();
    for (char& c : text)
      if (c == '\r') c = '\n';
    return text;
  }
  // Adds two segments and flushes without closing: x = 20 gives (20,0), (30,0), (30,10).
  void Square(double x) {
    m_state->MoveTo(x, 0);
    m_state->LineTo(x + 10, 0);
    m_state->LineTo(x + 10, 10);
    m_state->Flush();
  }
  std::unique_ptr<PDFDoc> m_doc;
  ElementWriterImpl m_writer;
  ElementBuilder m_builder, m_mc;
  Int32 m_counter = 0;
  std::unique_ptr<FlowPathState> m_state;
};

TEST_F(FlowPathStateTest, NothingPendingWritesNothing) {
  m_state->Flush();
  m_state->MoveTo(1, 1);
  m_state->Flush();  // moves alone draw nothing
  EXPECT_EQ(Written(), "");
}

TEST_F(FlowPathStateTest, ColoursOpacityJoinAndClose) {
  m_state->m_stroke = 0;  // no stroke
  // Alpha comes first: 0x80 is 128, giving an opacity of 128 / 255, about 0.502. It goes into the
  // graphics state as "ca", while the colour is written as "1 0 0 rg".
  m_state->m_fill = 0x80FF0000;
  m_state->m_line_join = 0;  // leaves the join unset
  Square(0);
  std::string text = Written();
  EXPECT_NE(text.find("1 0 0 rg"), std::string::npos) << text;
  EXPECT_NE(text.find("\nf\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" j\n"), std::string::npos) << text;
  SDF::Obj* gs = m_writer.GetResources()->FindObj("ExtGState");
  ASSERT_NE(gs, nullptr);
  EXPECT_NEAR(gs->DictBegin()->second->FindObj("ca")->GetNumber(), 128 / 255.0, 1e-4);

  m_state->m_fill = 0x00FF0000;  // opacity 0: not filled, and nothing else paints
  Square(20);
  // Compares the whole text, so even a stray colour or state operator from the unpainted path
  // would fail.
  EXPECT_EQ(Written(), text);

  m_state->m_stroke = 0xFF000000;
  // The field is not the PDF operand itself: 2 is written as "0 j", while 0 above wrote no join.
  m_state->m_line_join = 2;
  m_state->MoveTo(0, 0);
  m_state->LineTo(5, 0);
  m_state->LineTo(5, 5);
  m_state->MoveTo(9, 9);
  // The close belongs to the subpath that has segments, so "h" comes out before "9 9 m" although
  // the move was made first. The fill still has opacity 0, so the path ends in "S" alone.
  m_state->MarkClosed();
  m_state->Flush();
  text = Written();
  EXPECT_NE(text.find("0 j"), std::string::npos) << text;
  EXPECT_NE(text.find("0 0 m\n5 0 l\n5 5 l\nh\n9 9 m\nS"), std::string::npos) << text;
}

TEST_F(FlowPathStateTest, TaggedPathsAreMarkedAndNumbered) {
  // A path directly under a row is written as an artifact. It uses up no id, so the counter stays
  // at 0.
  FlowStructureContext row{"TR", {}};
  m_state->mp_structure = &row;
  Square(0);
  EXPECT_NE(Written().find("/Artifact BMC"), std::string::npos) << Written();
  EXPECT_TRUE(row.mcids.empty());
  EXPECT_EQ(m_counter, 0);

  FlowStructureContext para{"P", {}};
  // The state is handed only an address, and flushing records ids in that context, so it must
  // outlive the flushes.
  m_state->mp_structure = &para;
  Square(20);
  // Each flush gets its own marked sequence and id, even under the same context.
  Square(40);
  const std::string text = Written();
  EXPECT_NE(text.find("/Div <</MCID 0>> BDC"), std::string::npos) << text;
  EXPECT_NE(text.find("/Div <</MCID 1>> BDC"), std::string::npos) << text;
  std::istringstream in(text);
  std::string token;
  int emc = 0;
  while (in >> token) emc += token == "EMC";
  // One artifact and two numbered sequences, each closed once.
  EXPECT_EQ(emc, 3);
  ASSERT_EQ(para.mcids.size(), 2u);

  FlowStructureElement e = FlowStructureElement::Create(*m_doc->GetSDFDoc(), "P");
  EXPECT_STREQ(e.dict->FindObj("S")->GetName(), "P");
  // The new element has no K yet, so appending creates the array and stores the ids 0 and 1 as
  // plain numbers.
  FlowStructureElement::AppendMarkedContentIds(para, e);
  ASSERT_NE(e.dict->FindObj("K"), nullptr);
  EXPECT_EQ(e.dict->FindObj("K")->Size(), 2);
  EXPECT_EQ(e.dict->FindObj("K")->GetAt(1)->GetNumber(), 1);
  EXPECT_EQ(FlowStructureElement::GetKid(e, 1).dict->GetNumber(), 1);
  // An index past the end gives a handle with a null dict instead of throwing.
  EXPECT_EQ(FlowStructureElement::GetKid(e, 2).dict, nullptr);
  // A K that is a single kid answers for index 0 only.
  FlowStructureElement single = FlowStructureElement::Create(*m_doc->GetSDFDoc(), "Span");
  single.dict->PutNumber("K", 7);
  // K was put straight into the dictionary, so the handle's own k is set to match by hand.
  single.k = single.dict->FindObj("K");
  EXPECT_EQ(FlowStructureElement::GetKid(single, 0).dict->GetNumber(), 7);
  EXPECT_EQ(FlowStructureElement::GetKid(single, 1).dict, nullptr);
  // Appending to a K that is set but not an array fails as the object model does.
  EXPECT_THROW(FlowStructureElement::AppendMarkedContentIds(para, single), Common::Exception);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

// Tracked changes: the manager's three places per element, moves, property
// changes with their saved records, listening to the document, reading a
// change back from its record, and replaying change records on the tree
// forwards and backwards.
#include <gtest/gtest.h>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/ElementModifier.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/TrackedChangeDeserializer.h"
#include "Layout/FlowDocument/TrackedChangeRecord.h"

namespace kyv {
namespace Layout {
namespace {

// Each run is written as its text and a bar, and each node's content stands in brackets. A section
// with paragraphs "a" and "b" gives "[a|][b|]", so run boundaries and empty paragraphs both show
// in comparisons.
std::string Texts(iContentNode& node) {
  std::string out;
  for (iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(c, ElementKind::kSimpleTextRun)) out += static_cast<SimpleTextRun*>(c)->GetText().ToStdString() + "|";
    if (iContentNode* n = c->AsContentNode()) out += "[" + Texts(*n) + "]";
  }
  return out;
}

TEST(TrackChangesManagerTest, PlacesHoldInsertionDeletionAndPropertyChange) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  EXPECT_EQ(&doc.GetTrackChangesManager(), &m);
  SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef("x"));
  const iAuthor* ann = m.GetOrAddAuthor(StringRef("Ann"));
  const iAuthor* bob = m.GetOrAddAuthor(StringRef("Bob"));
  // Without an author the question is simply whether the element is unchanged. Once Ann has
  // inserted it, the answer is true for her and false for Bob and for null.
  EXPECT_TRUE(m.IsUnchangedOrInsertedBy(p, nullptr));
  EXPECT_FALSE(m.HasChanges());

  iTrackedChange* ins = m.AddChange(kChangeInsertion, p, ann, 100);
  EXPECT_NE(p->GetFlags() & ElementFlag::kChanged, 0);
  EXPECT_TRUE(m.IsUnchangedOrInsertedBy(p, ann));
  EXPECT_FALSE(m.IsUnchangedOrInsertedBy(p, bob));
  EXPECT_FALSE(m.IsUnchangedOrInsertedBy(p, nullptr));
  // An insertion and a deletion both stay; GetChange gives the deletion.
  iTrackedChange* del = m.AddChange(kChangeDeletion, p, bob, 200);
  EXPECT_EQ(m.GetChange(p), del);
  EXPECT_EQ(m.GetInsertion(p), ins);
  // Once a deletion is recorded, even the author of the insertion no longer counts as its sole
  // editor.
  EXPECT_FALSE(m.IsUnchangedOrInsertedBy(p, ann));
  // A second insertion replaces the first.
  iTrackedChange* ins2 = m.AddChange(kChangeInsertion, p, bob, 300);
  EXPECT_EQ(m.GetInsertion(p), ins2);
  EXPECT_EQ(ins2->GetDate(), 300);
  ModifiedProps* props = m.AddPropertyChange(p, ann, 400);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->GetType(), kChangeProperties);
  EXPECT_EQ(props->GetChangedElement(), p);
  // The order is fixed: deletion, insertion, property change. It does not follow the order in
  // which the changes were added.
  const std::vector<iTrackedChange*> all = m.GetChanges(p);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], del);
  EXPECT_EQ(all[1], ins2);
  EXPECT_EQ(all[2], props);
  // Storing the change already in its place keeps it.
  EXPECT_EQ(m.StoreChange(p, std::unique_ptr<iTrackedChange>(del)), del);
  EXPECT_EQ(m.GetDeletion(p), del);

  // Removing the insertion keeps the record; removing the rest drops it.
  m.RemoveChange(p, kChangeInsertion);
  EXPECT_EQ(m.GetInsertion(p), nullptr);
  EXPECT_EQ(m.GetChange(p), del);
  m.RemoveChange(p, kChangeProperties);
  // The count is of elements with at least one change, not of changes. It therefore stays at 1
  // until the last of the three places is emptied.
  EXPECT_EQ(m.ChangedElementCount(), 1u);
  m.RemoveChange(p, kChangeDeletion);
  EXPECT_EQ(m.ChangedElementCount(), 0u);
  EXPECT_TRUE(m.IsUnchangedOrInsertedBy(p, nullptr));

  // Setting a change's property on the element takes that change away.
  m.AddChange(kChangeInsertion, p, ann, 1);
  m.AddChange(kChangeDeletion, p, bob, 2);
  // Key 166 clears the deletion and key 165 the insertion. The value plays no part: null works for
  // one and a number for the other. With both places empty the element's entry goes too.
  EXPECT_TRUE(p->SetProperty(166, PropertyValue::Null()));
  EXPECT_EQ(m.GetDeletion(p), nullptr);
  EXPECT_NE(m.GetInsertion(p), nullptr);
  EXPECT_TRUE(p->SetProperty(165, PropertyValue::Number(1)));
  EXPECT_EQ(m.ChangedElementCount(), 0u);
}

TEST(TrackChangesManagerTest, ChangesHideInTheirViewAndMarkTheirText) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef("x"));
  const iAuthor* ann = m.GetOrAddAuthor(StringRef("Ann"));
  struct Case {
    UInt8 kind;
    bool hidden_before, hidden_after;
  };
  // Insertions and arrivals are hidden in the view before the changes (0), deletions and
  // departures in the view after them (1). The loop uses one paragraph, so each move replaces the
  // plain change already in its place.
  for (const Case c : {Case{kChangeInsertion, true, false}, Case{kChangeDeletion, false, true},
                       Case{kChangeMovedAway, false, true}, Case{kChangeMovedHere, true, false}}) {
    iTrackedChange* change = m.AddChange(c.kind, p, ann, 1);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->IsHidden(0), c.hidden_before) << int(c.kind);
    EXPECT_EQ(change->IsHidden(1), c.hidden_after) << int(c.kind);
    // Every case starts from a new style, so decoration applied for one kind cannot satisfy the
    // checks of the next.
    StyleRef<iTextStyle> style = doc.GetStyleManager().CreateTextStyle();
    change->ApplyStyle(*style.Resolve());
    switch (c.kind) {
      case kChangeInsertion:
        EXPECT_EQ(style->GetColor().argb, ann->GetColor());
        EXPECT_EQ(style->GetUnderline(), 2);
        EXPECT_EQ(style->GetDecorationColor(), ann->GetColor());
        break;
      case kChangeDeletion:
        EXPECT_EQ(style->GetColor().argb, ann->GetColor());
        EXPECT_TRUE(style->GetStrikeout());
        break;
      // Moves use one shared colour instead of the author's, and a double strikeout instead of a
      // single one, which sets them apart from plain deletions.
      case kChangeMovedAway:
        EXPECT_EQ(style->GetColor().argb, Moved::kMoveColor);
        EXPECT_TRUE(style->GetDoubleStrikeout());
        EXPECT_FALSE(style->GetStrikeout());
        break;
      default:
        EXPECT_EQ(style->GetColor().argb, Moved::kMoveColor);
        EXPECT_EQ(style->GetUnderline(), 8);
    }
  }
  // A property change alters how the element looks but not whether it exists, so it does not hide
  // the element in the earlier view.
  EXPECT_FALSE(m.AddPropertyChange(p, ann, 1)->IsHidden(0));
}

TEST(TrackChangesManagerTest, MovesLandInTheirPlacesAndChangesMoveBetweenElements) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  DocumentSection& s = *doc.GetCurrentSection();
  SimpleParagraph* from = s.AddTextParagraph(StringRef("from"));
  SimpleParagraph* to = s.AddTextParagraph(StringRef("to"));
  const iAuthor* a = m.GetOrAddAuthor(StringRef("A"));
  iTrackedChange* away = m.AddChange(kChangeMovedAway, from, a, 1);
  iTrackedChange* here = m.AddChange(kChangeMovedHere, to, a, 2);
  // The two ends of a move use the ordinary places: the departure sits where a deletion would, the
  // arrival where an insertion would. One element therefore cannot hold both a deletion and a
  // departure.
  EXPECT_EQ(m.GetDeletion(from), away);
  EXPECT_EQ(m.GetInsertion(to), here);
  // Kinds outside the known range, 0 and 9 here, are refused with null. The departure already
  // stored on the element is still there for the move below.
  EXPECT_EQ(m.AddChange(0, from, a, 1), nullptr);
  EXPECT_EQ(m.AddChange(9, from, a, 1), nullptr);

  // The changes of `from` go to a replacement; its property change is copied.
  m.AddPropertyChange(from, a, 3);
  SimpleParagraph* repl = s.AddTextParagraph(StringRef("replacement"));
  // The target comes first and the source second. The deletion place hands over the very same
  // object, while the property change is made anew because it has to point at its new element.
  m.MoveChanges(repl, from);
  EXPECT_EQ(m.GetDeletion(repl), away);
  ASSERT_NE(m.GetPropertyChange(repl), nullptr);
  EXPECT_EQ(m.GetPropertyChange(repl)->GetChangedElement(), repl);
  EXPECT_EQ(m.GetAnyChange(from), nullptr);
  // A source without changes clears the target.
  m.MoveChanges(repl, from);
  // The target ends up with exactly what the source had, which by now is nothing. Earlier changes
  // of the target do not survive as a mixture.
  EXPECT_EQ(m.GetAnyChange(repl), nullptr);
  // Moving onto itself has to be caught early. Clearing the target first would destroy the changes
  // that were about to be moved.
  m.MoveChanges(to, to);
  EXPECT_EQ(m.GetInsertion(to), here);
}

TEST(TrackChangesManagerTest, RemovedElementsLoseTheirChangesAndCopiesGetThem) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  DocumentSection& s = *doc.GetCurrentSection();
  SimpleParagraph* p = s.AddTextParagraph(StringRef("one"));
  const iAuthor* a = m.GetOrAddAuthor(StringRef("A"));
  m.AddChange(kChangeDeletion, p, a, 7);
  m.AddPropertyChange(p, a, 8);
  SimpleFlowDocument other;
  iContentElement* copy = p->CloneInto(*s.AddGroup(), 0, 0, Where(-1));
  ASSERT_NE(copy, nullptr);
  // The paragraph clone tells the document only when its class does; the
  // listener is checked directly too.
  m.OnElementCopied(p, copy);
  ASSERT_NE(m.GetDeletion(copy), nullptr);
  EXPECT_EQ(m.GetDeletion(copy)->GetDate(), 7);
  ASSERT_NE(m.GetPropertyChange(copy), nullptr);
  EXPECT_EQ(m.GetPropertyChange(copy)->GetChangedElement(), copy);
  s.RemoveChild(p);
  EXPECT_EQ(m.GetAnyChange(p), nullptr);
  // Only the copy's entry is left. Removing the original must not take along the changes that were
  // copied from it.
  EXPECT_EQ(m.ChangedElementCount(), 1u);
}

TEST(TrackChangesManagerTest, ChangesSerialiseAndReadBack) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef("x"));
  ModifiedProps* props = m.AddPropertyChange(p, m.GetOrAddAuthor(StringRef("Ann")), 1234);
  {
    JsonSerializer json(false, false, true);
    // With mode 0, fields without a value are left out, so neither the saved records nor the list
    // information appear. Mode 1 below writes the same fields as explicit nulls.
    props->Serialize(json, 0);
    const std::string text = std::string(json.Flush().Data());
    EXPECT_NE(text.find("\"Author\":\"Ann\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Date\":1234"), std::string::npos) << text;
    EXPECT_EQ(text.find("PreAndPostSerialized"), std::string::npos) << text;
    EXPECT_EQ(text.find("ListInfo"), std::string::npos) << text;
  }
  {
    JsonSerializer json(false, false, true);
    props->Serialize(json, 1);
    const std::string text = std::string(json.Flush().Data());
    EXPECT_NE(text.find("\"ListInfo\":null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"PreAndPostSerialized\":null"), std::string::npos) << text;
  }
  // Only the "before" state: no array.
  auto before = std::make_unique<BinaryKeyValueSerializer>();
  before->Put(StringRef("A"), 1.0);
  // The array of saved states is written only when both states exist. With the earlier one alone
  // it is left out, so a reader never gets half a pair.
  props->SetSavedProperties(std::move(before), nullptr);
  {
    JsonSerializer json(false, false, true);
    props->Serialize(json, 0);
    EXPECT_EQ(std::string(json.Flush().Data()).find("PreAndPostSerialized"), std::string::npos);
  }

  // Reading: a new change needs an author and a date; a second read of the
  // same kind takes what it lacks from the change already there.
  SimpleParagraph* q = doc.GetCurrentSection()->AddTextParagraph(StringRef("y"));
  {
    TrackedChangeDeserializer r(m, *q, kChangeInsertion);
    EXPECT_TRUE(r.SetProperty(168, PropertyValue::Text(StringRef("Bob"))));
    // An author without a date is not enough for a new change, so nothing is created, and the next
    // reader still finds the place empty.
    EXPECT_EQ(r.Finish(), nullptr);
  }
  {
    TrackedChangeDeserializer r(m, *q, kChangeInsertion);
    r.SetProperty(168, PropertyValue::Text(StringRef("Bob")));
    r.SetProperty(169, PropertyValue::Number(5e3));
    // Key 1 carries the kind. Naming the place's own kind changes nothing, and the call reports
    // that with false.
    EXPECT_FALSE(r.SetProperty(1, PropertyValue::Number(1)));
    ASSERT_NE(r.Finish(), nullptr);
  }
  {
    TrackedChangeDeserializer r(m, *q, kChangeInsertion);
    // Only the date is given this time. The author is taken from the change stored by the previous
    // reader, and the new date replaces the old one.
    r.SetProperty(169, PropertyValue::Number(6e3));
    iTrackedChange* c = r.Finish();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetDate(), 6000);
    EXPECT_EQ(c->GetAuthor()->GetName().ToStdString(), "Bob");
  }
  {
    // A property change keeps the saved records read under 199.
    BinaryKeyValueSerializer b, a;
    b.Put(StringRef("SpaceBefore"), 1.0);
    a.Put(StringRef("SpaceBefore"), 2.0);
    TrackedChangeDeserializer r(m, *q, kChangeProperties);
    r.SetProperty(168, PropertyValue::Text(StringRef("Cy")));
    r.SetProperty(169, PropertyValue::Number(9));
    for (int i = 0; i < 2; ++i) {
      PropertyValue v;
      v.kind = PropertyValue::eData;
      // The value only points at the serializer's bytes, so both serializers are declared outside
      // the loop and live until the reader is done.
      const StringRef bytes = (i == 0 ? b : a).GetBytes();
      v.data = bytes.Data();
      v.length = bytes.Size();
      // The index tells the two records apart: 0 is the state before and 1 the state after. Both
      // are kept although SetProperty returns false for them, so its result must not be read as
      // "ignored" for this key.
      v.index = i;
      EXPECT_FALSE(r.SetProperty(199, v));
    }
    // Asking for the list-item target already stores the property change in the manager, because
    // the target needs a record to write into. That is why the change can be looked up below
    // without a call to Finish.
    std::unique_ptr<iSettableProperties> list(static_cast<iSettableProperties*>(r.CreateDeserializer(124)));
    ASSERT_NE(list, nullptr);
    ModifiedProps* made = m.GetPropertyChange(q);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->GetPreSerialized(), nullptr);
    ASSERT_NE(made->GetPostSerialized(), nullptr);
    EXPECT_NE(made->GetListItemInfo(), nullptr);
    JsonSerializer json(false, false, true);
    made->Serialize(json, 0);
    EXPECT_NE(std::string(json.Flush().Data()).find("PreAndPostSerialized"), std::string::npos);
  }
}

TEST(TrackChangesManagerTest, ElementRecordsCarryTheirChangesThroughARoundTrip) {
  SimpleFlowDocument src;
  SimpleTrackChangesManager& m = src.GetTrackChangesManager();
  DocumentSection& s = *src.GetCurrentSection();
  SimpleParagraph* p = s.AddTextParagraph(StringRef("kept"));
  SimpleParagraph* q = s.AddTextParagraph(StringRef("plain"));
  (void)q;
  m.AddChange(kChangeInsertion, p, m.GetOrAddAuthor(StringRef("Ann")), 11);
  // This change sits on the run inside the paragraph, so the round trip has to handle changes at
  // two depths. The changed elements are the paragraph, with two changes, and the run, with one.
  m.AddChange(kChangeDeletion, p->FirstChild(), m.GetOrAddAuthor(StringRef("Bob")), 22);
  m.AddPropertyChange(p, m.GetOrAddAuthor(StringRef("Cy")), 33);
  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  {
    JsonSerializer json(false, false, true);
    // The same recorded calls are replayed twice: here into JSON, to check the written form, and
    // later into a reader, to rebuild the document.
    records.Replay(json);
    const std::string text(json.Flush().Data());
    EXPECT_NE(text.find("\"TrackedInsertion\":{\"Author\":\"Ann\",\"Date\":11}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TrackedStyleChange\":{\"Author\":\"Cy\""), std::string::npos) << text;
  }
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody());
  records.Replay(reader);
  SimpleTrackChangesManager* got = dst.FindTrackChangesManager();
  ASSERT_NE(got, nullptr);
  // Paragraph and run make two entries. The unchanged second paragraph must not gain an empty one.
  EXPECT_EQ(got->ChangedElementCount(), 2u);
  for (iContentElement* sec = dst.GetBody()->FirstChild(); sec != nullptr; sec = sec->GetNextSibling()) {
    iContentNode* n = sec->AsContentNode();
    // The target document may hold a section without content, which has nothing to compare.
    if (n == nullptr || n->FirstChild() == nullptr) continue;
    iContentElement* para = n->FirstChild();
    ASSERT_NE(got->GetInsertion(para), nullptr);
    EXPECT_EQ(got->GetInsertion(para)->GetAuthor()->GetName().ToStdString(), "Ann");
    EXPECT_EQ(got->GetInsertion(para)->GetDate(), 11);
    ASSERT_NE(got->GetPropertyChange(para), nullptr);
    EXPECT_EQ(got->GetPropertyChange(para)->GetDate(), 33);
    ASSERT_NE(got->GetDeletion(para->AsContentNode()->FirstChild()), nullptr);
    EXPECT_EQ(got->GetDeletion(para->AsContentNode()->FirstChild())->GetAuthor()->GetName().ToStdString(), "Bob");
    // The neighbour that had no changes must still have none, so a change was not attached to the
    // wrong sibling.
    EXPECT_EQ(got->GetAnyChange(para->GetNextSibling()), nullptr);
  }
}

// A move's two ends read back as a move, not as the insertion and
// deletion their places hold; a kind that does not belong to its place is
// ignored.
TEST(TrackChangesManagerTest, MovesReadBackAsMoves) {
  SimpleFlowDocument src;
  SimpleTrackChangesManager& m = src.GetTrackChangesManager();
  DocumentSection& s = *src.GetCurrentSection();
  SimpleParagraph* from = s.AddTextParagraph(StringRef("from"));
  SimpleParagraph* to = s.AddTextParagraph(StringRef("to"));
  SimpleParagraph* ins = s.AddTextParagraph(StringRef("inserted"));
  m.AddChange(kChangeMovedAway, from, m.GetOrAddAuthor(StringRef("Ann")), 5);
  m.AddChange(kChangeMovedHere, to, m.GetOrAddAuthor(StringRef("Ann")), 5);
  m.AddChange(kChangeInsertion, ins, m.GetOrAddAuthor(StringRef("Bob")), 6);
  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  {
    JsonSerializer json(false, false, true);
    records.Replay(json);
    const std::string text(json.Flush().Data());
    // The kind is written only when it differs from what the place implies: 3 for a departure in
    // the deletion place, 4 for an arrival in the insertion place. Bob's plain insertion carries
    // no such field.
    EXPECT_NE(text.find("\"TrackedDeletion\":{\"Author\":\"Ann\",\"Date\":5,\"Type\":3}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TrackedInsertion\":{\"Author\":\"Ann\",\"Date\":5,\"Type\":4}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TrackedInsertion\":{\"Author\":\"Bob\",\"Date\":6}"), std::string::npos) << text;
  }
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody());
  records.Replay(reader);
  SimpleTrackChangesManager* got = dst.FindTrackChangesManager();
  ASSERT_NE(got, nullptr);
  // Paragraphs are gathered across all sections, so the check depends on their order and not on
  // which section they were read into.
  std::vector<iContentElement*> paras;
  for (iContentElement* sec = dst.GetBody()->FirstChild(); sec != nullptr; sec = sec->GetNextSibling())
    if (iContentNode* n = sec->AsContentNode())
      for (iContentElement* p = n->FirstChild(); p != nullptr; p = p->GetNextSibling()) paras.push_back(p);
  ASSERT_EQ(paras.size(), 3u);
  ASSERT_NE(got->GetDeletion(paras[0]), nullptr);
  EXPECT_EQ(got->GetDeletion(paras[0])->GetType(), kChangeMovedAway);
  EXPECT_TRUE(got->GetDeletion(paras[0])->IsHidden(1));
  ASSERT_NE(got->GetInsertion(paras[1]), nullptr);
  EXPECT_EQ(got->GetInsertion(paras[1])->GetType(), kChangeMovedHere);
  EXPECT_EQ(got->GetInsertion(paras[1])->GetAuthor()->GetName().ToStdString(), "Ann");
  ASSERT_NE(got->GetInsertion(paras[2]), nullptr);
  EXPECT_EQ(got->GetInsertion(paras[2])->GetType(), kChangeInsertion);

  // The kinds each place may hold; anything else keeps the place's own.
  struct Case {
    UInt8 place;
    double type;
    UInt8 want;
  };
  const Case cases[] = {{kChangeInsertion, 4, kChangeMovedHere}, {kChangeDeletion, 3, kChangeMovedAway},
                        {kChangeInsertion, 3, kChangeInsertion}, {kChangeDeletion, 4, kChangeDeletion},
                        {kChangeDeletion, 5, kChangeDeletion},   {kChangeInsertion, -1, kChangeInsertion}};
  for (const Case& c : cases) {
    SimpleFlowDocument doc;
    SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef("p"));
    TrackedChangeDeserializer r(doc.GetTrackChangesManager(), *p, c.place);
    // The call returns true only if the kind really changes. Type 4 turns an insertion place into
    // an arrival and gives true, while type 3 there belongs to the other place, gives false and
    // leaves an insertion.
    EXPECT_EQ(r.SetProperty(1, PropertyValue::Number(c.type)), c.want != c.place) << c.type;
    r.SetProperty(168, PropertyValue::Text(StringRef("Ann")));
    r.SetProperty(169, PropertyValue::Number(9));
    iTrackedChange* change = r.Finish();
    ASSERT_NE(change, nullptr) << c.type;
    EXPECT_EQ(change->GetType(), c.want) << static_cast<int>(c.place) << " " << c.type;
  }
}

TEST(TrackedChangeRecordTest, DeletionAppliedAndRevertedRestoresTheElement) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  s.AddTextParagraph(StringRef("a"));
  SimpleParagraph* b = s.AddTextParagraph(StringRef("b"));
  s.AddTextParagraph(StringRef("c"));
  const std::string before = Texts(s);
  TrackedChangeRecord r(doc);
  r.kind = TrackedChangeRecord::kDeletion;
  // A path lists child positions from the body downwards, so {0, 1} is the second paragraph of the
  // first section.
  r.path = {0, 1};
  ASSERT_TRUE(r.Apply(0));
  // The removed paragraph is not destroyed but kept by the record, so `b` stays valid. Reverting
  // has to put back this same object, not a copy, because other code may hold pointers to it.
  EXPECT_EQ(r.KeptElement(), b);
  EXPECT_EQ(Texts(s), "[a|][c|]");
  ASSERT_TRUE(r.Apply(1));
  EXPECT_EQ(Texts(s), before);
  EXPECT_EQ(s.GetChild(0, Where(1)), b);
  EXPECT_EQ(b->GetParent(), &s);
  // And again, any number of times; a removal at a missing place is nothing.
  ASSERT_TRUE(r.Apply(0));
  ASSERT_TRUE(r.Apply(1));
  EXPECT_EQ(Texts(s), before);
  TrackedChangeRecord missing(doc);
  missing.kind = TrackedChangeRecord::kDeletion;
  // Positions past the end, at either level, make Apply return false and leave the tree alone.
  missing.path = {0, 9};
  EXPECT_FALSE(missing.Apply(0));
  missing.path = {5, 0};
  EXPECT_FALSE(missing.Apply(0));
  // A removed run the record still keeps is destroyed with it, and its
  // tracked changes with it.
  {
    SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
    TrackedChangeRecord run(doc);
    run.kind = TrackedChangeRecord::kDeletion;
    // Three positions lead to a run: section, paragraph, first child.
    run.path = {0, 1, 0};
    iContentElement* text = s.GetChild(0, Where(1))->AsContentNode()->FirstChild();
    m.AddChange(kChangeInsertion, text, m.GetOrAddAuthor(StringRef("A")), 1);
    ASSERT_TRUE(run.Apply(0));
    EXPECT_EQ(run.KeptElement(), text);
    // While the record keeps the run, its tracked change has to stay, as a revert would need it.
    // It goes only when the record leaves its scope and destroys the run.
    EXPECT_EQ(m.ChangedElementCount(), 1u);
  }
  EXPECT_EQ(doc.GetTrackChangesManager().ChangedElementCount(), 0u);
  {
    TrackedChangeRecord insertion(doc);
    insertion.kind = TrackedChangeRecord::kInsertion;
    insertion.path = {0, 0};
    // Reverting an insertion removes whatever stands at its path, here paragraph "a", although
    // this record never inserted it.
    ASSERT_TRUE(insertion.Apply(1));
    EXPECT_EQ(Texts(s), "[][c|]");  // "b" lost its run above
  }
  doc.Validate();
}

TEST(TrackedChangeRecordTest, AnInsertionFromItsSnapshotLandsAtItsPlace) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  s.AddTextParagraph(StringRef("a"));
  s.AddTextParagraph(StringRef("c"));
  SimpleFlowDocument src;
  SimpleParagraph* b = src.GetCurrentSection()->AddTextParagraph(StringRef("b"));
  TrackedChangeRecord r(doc);
  r.kind = TrackedChangeRecord::kInsertion;
  r.path = {0, 1};
  // The snapshot comes from another document, so the record has to build a new element in this
  // one. Nothing is shared with the source.
  r.snapshot = std::make_unique<BinaryKeyValueSerializer>();
  SerializeElement(*b, *r.snapshot, 0);
  ASSERT_TRUE(r.Apply(0));
  EXPECT_EQ(Texts(s), "[a|][b|][c|]");
  // The revert takes the built paragraph out again, and the next apply must give the same text at
  // the same position, not a second copy.
  ASSERT_TRUE(r.Apply(1));
  EXPECT_EQ(Texts(s), "[a|][c|]");
  ASSERT_TRUE(r.Apply(0));
  EXPECT_EQ(Texts(s), "[a|][b|][c|]");
}

TEST(TrackedChangeRecordTest, TextChangesSplitsAndJoins) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  SimpleParagraph* p = s.AddTextParagraph(StringRef("Hello world"));
  struct Case {
    UInt8 kind;
    Int32 direction;
    const char* text;
    UInt32 offset;
    bool changes;
    const char* after;
  };
  // The rows run in order on one paragraph, and each starts from the text the previous row left.
  // Inserting, moving or deleting a row therefore changes what the later ones must expect.
  const Case cases[] = {
      {TrackedChangeRecord::kDeletion, 0, "world", 6, true, "Hello |"},
      {TrackedChangeRecord::kDeletion, 1, "world", 6, true, "Hello world|"},
      // The recorded text differs from the run's there: nothing happens.
      {TrackedChangeRecord::kDeletion, 0, "worlds", 6, false, "Hello world|"},
      {TrackedChangeRecord::kDeletion, 0, "xorld", 6, false, "Hello world|"},
      {TrackedChangeRecord::kInsertion, 0, " big", 5, true, "Hello big world|"},
      {TrackedChangeRecord::kInsertion, 1, " big", 5, true, "Hello world|"},
      {TrackedChangeRecord::kInsertion, 0, "x", 99, false, "Hello world|"},
      {TrackedChangeRecord::kSplit, 0, "", 5, true, "Hello| world|"},
      {TrackedChangeRecord::kSplit, 1, "", 5, true, "Hello world|"},
      // Nothing follows the run to join.
      {TrackedChangeRecord::kJoin, 0, "", 0, false, "Hello world|"},
  };
  for (const Case& c : cases) {
    TrackedChangeRecord r(doc);
    r.kind = c.kind;
    // Three positions lead to the run, and the closing -1 goes with a place inside its text, given
    // by text_offset. A split at 5 turns "Hello world" into the runs "Hello" and " world".
    r.path = {0, 0, 0, -1};
    r.text = c.text;
    r.text_offset = c.offset;
    // The return value tells whether anything changed. Rows that expect false also expect the
    // unchanged text, so a refused change must not be half carried out.
    EXPECT_EQ(r.Apply(c.direction), c.changes) << int(c.kind) << " " << c.direction << " " << c.text;
    EXPECT_EQ(Texts(*p), c.after) << int(c.kind) << " " << c.direction << " " << c.text;
  }
}

TEST(TrackedChangeRecordTest, ElementSplitsJoinsSectionsAndPropertyChanges) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  SimpleParagraph* p = s.AddTextParagraph(StringRef("one"));
  p->AppendText(StringRef(" two"));
  // Reverting a join splits: an empty copy follows the paragraph; applying
  // the join merges it back.
  TrackedChangeRecord join(doc);
  join.kind = TrackedChangeRecord::kJoin;
  join.path = {0, 0};
  // Direction 1 undoes. Undoing a join produces two paragraphs and doing it again merges them,
  // which is the mirror image of a split.
  ASSERT_TRUE(join.Apply(1));
  EXPECT_EQ(s.CountChildren(), 2);
  ASSERT_TRUE(join.Apply(0));
  EXPECT_EQ(s.CountChildren(), 1);
  // Reverting a split joins with the following sibling; without one nothing.
  TrackedChangeRecord split(doc);
  split.kind = TrackedChangeRecord::kSplit;
  split.path = {0, 0};
  // With no following sibling there is nothing to join, so the call reports false and the
  // paragraph stays as it is.
  EXPECT_FALSE(split.Apply(1));
  s.AddTextParagraph(StringRef("three"));
  ASSERT_TRUE(split.Apply(1));
  EXPECT_EQ(s.CountChildren(), 1);
  // Joining moves the runs over one by one and does not merge their text, so three separate runs
  // remain in one paragraph.
  EXPECT_EQ(Texts(s), "[one| two|three|]");

  // A whole section is hidden and shown by its flag.
  TrackedChangeRecord section(doc);
  section.kind = TrackedChangeRecord::kDeletion;
  section.path = {0};
  ASSERT_TRUE(section.Apply(0));
  // The section stays in the tree and only its flag changes, so the path {0} still finds it when
  // the deletion is reverted.
  EXPECT_NE(s.GetFlags() & ElementFlag::kDetachOnUnlink, 0);
  ASSERT_TRUE(section.Apply(1));
  EXPECT_EQ(s.GetFlags() & ElementFlag::kDetachOnUnlink, 0);

  // A property change sets the earlier properties when reverted and the
  // later ones when applied.
  TrackedChangeRecord props(doc);
  props.kind = TrackedChangeRecord::kPropertyChange;
  props.path = {0, 0};
  // `snapshot` holds the earlier properties and `after` the later ones. One is keyed by the number
  // 7 and the other by the name "Flags", so both forms of key have to reach the same property.
  props.snapshot = std::make_unique<BinaryKeyValueSerializer>();
  props.snapshot->Put(Int32(7), 2.0);  // Flags: hidden
  props.after = std::make_unique<BinaryKeyValueSerializer>();
  props.after->Put(StringRef("Flags"), 0.0);
  ASSERT_TRUE(props.Apply(1));
  EXPECT_TRUE(p->IsHidden());
  ASSERT_TRUE(props.Apply(0));
  EXPECT_FALSE(p->IsHidden());
}

TEST(ElementModifierTest, KeysByNumberOrNameReachTheTargetAndNestingIsBounded) {
  EXPECT_EQ(ElementModifier::KeyId(StringRef("7")), 7);
  EXPECT_EQ(ElementModifier::KeyId(StringRef("Flags")), 7);
  EXPECT_EQ(ElementModifier::KeyId(StringRef("NoSuchKey")), 0);
  // 0 stands for "no such key". It is returned for unknown names and also for numbers beyond the
  // accepted range, such as 70000.
  EXPECT_EQ(ElementModifier::KeyId(StringRef("70000")), 0);
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef("x"));
  ElementModifier m(p);
  // The depth is far beyond that of a real record. After as many ends the modifier must be back at
  // the paragraph, which the Put below proves by reaching its flags.
  for (int i = 0; i < 2000; ++i) m.StartObject(StringRef("Unknown"));
  for (int i = 0; i < 2000; ++i) m.EndObject();
  m.StartArray(StringRef("Flags"));
  m.Put(StringRef("named"), 2.0);  // a named value in an array is dropped
  m.EndArray();
  EXPECT_FALSE(p->IsHidden());
  m.Put(Int32(7), 2.0);
  EXPECT_TRUE(p->IsHidden());
  // Only the last value counts as applied. Neither the unknown objects nor the value dropped from
  // the array may raise the count.
  EXPECT_EQ(m.AppliedCount(), 1u);
}

TEST(TrackChangesManagerTest, APropertyChangeIsRecordedOnlyWhenTheSnapshotsDiffer) {
  SimpleFlowDocument doc;
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  SimpleParagraph* p = doc.GetCurrentSection()->AddTextParagraph(StringRef(""));
  SimpleTextRun* run = p->AddTextRun(StringRef("before"));
  const iAuthor* ann = m.GetOrAddAuthor(StringRef("Ann"));
  // The outermost element comes first and the innermost last. The snapshot is taken of the last
  // one, the run, so the change is recorded on the run and not on the paragraph.
  const std::vector<iContentElement*> stack = {p, run};

  // Before both snapshots are taken nothing is judged empty, and nothing
  // is reduced.
  PropertyChangeSnapshot state;
  SnapshotInnermostElement(state, stack);
  ASSERT_TRUE(state.first);
  const std::string first = state.first->GetBytes().ToStdString();
  EXPECT_FALSE(first.empty());
  // With only one snapshot there is nothing to compare, so the answer is "not empty". The first
  // record's bytes must also stay as they were, since the second snapshot has yet to be compared
  // with them.
  EXPECT_FALSE(IsEmptyPropertyChange(state));
  EXPECT_EQ(state.first->GetBytes().ToStdString(), first);

  // The same properties again: no change is recorded.
  state.mode = 2;
  SnapshotInnermostElement(state, stack);
  state.mode = 3;
  // Both snapshots are equal, so null is returned and nothing is stored: the run has no property
  // change and the manager has no changes at all.
  EXPECT_EQ(m.AddPropertyChange(run, ann, 5, state), nullptr);
  EXPECT_EQ(m.GetPropertyChange(run), nullptr);
  EXPECT_FALSE(m.HasChanges());

  // A mode-1 snapshot is taken into the state's first record again.
  state.mode = 1;
  SnapshotInnermostElement(state, stack);
  EXPECT_EQ(state.first->GetBytes().ToStdString(), first);
  // The text is altered between the two snapshots, so this time they differ and a change has to be
  // recorded.
  run->SetText(StringRef("after"));
  state.mode = 2;
  SnapshotInnermostElement(state, stack);
  state.mode = 3;
  ModifiedProps* change = m.AddPropertyChange(run, ann, 6, state);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(m.GetPropertyChange(run), change);
  ASSERT_NE(change->GetPreSerialized(), nullptr);
  ASSERT_NE(change->GetPostSerialized(), nullptr);
  // What is kept tells the two apart.
  EXPECT_NE(change->GetPreSerialized()->GetBytes().ToStdString(),
            change->GetPostSerialized()->GetBytes().ToStdString());
  EXPECT_FALSE(change->GetPreSerialized()->GetBytes().IsEmpty());

  // An empty stack gives an empty snapshot.
  PropertyChangeSnapshot none;
  // With no element to look at, the record is still created but holds no bytes, so callers can
  // read it without a null check.
  SnapshotInnermostElement(none, {});
  ASSERT_TRUE(none.first);
  EXPECT_TRUE(none.first->GetBytes().IsEmpty());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

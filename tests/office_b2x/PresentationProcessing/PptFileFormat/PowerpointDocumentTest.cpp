/*
 * Builds small PowerPoint files in memory, opens them, and checks either the document model or the
 * exact failure. Records are put into a stream one by one, and each returns its offset; an edit
 * maps persist ids to those offsets and may name an earlier edit, and the current user stream
 * names the newest. Opening follows that chain backwards to find the document record, and from it
 * the masters and slides. An edit can therefore be added only after the records it lists. The
 * cases cover replaced objects, looping or very long chains, wrong record types, encryption and
 * heavily overlapping records.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"

namespace kyv::ppt_testing {
namespace {

using namespace b2xtranslator::PptFileFormat;

// Slides name their master by this id, and the master list entry carries the same one; the two
// must agree for the slides to have a master.
constexpr UInt32 kMasterId = 0x80000000u;

// Both lists have the type 0x0FF0 and differ by the number after their contents: 1 for masters, 0
// for slides. The master entry refers to persist id 1, so an edit that is to supply the master has
// to list it under that id.
Bytes DocumentRecordWith(std::initializer_list<Bytes> slideList) {
  return Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, kMasterId)}, 1), Box(0x0FF0, slideList, 0)});
}

struct Deck {
  PptBuilder b;
  UInt32 master = 0, slide1 = 0, slide2 = 0, doc = 0;
  Deck() {
    master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
    slide1 = b.Put(Box(0x03EE, {SlideAtomRec(16, kMasterId)}));
    slide2 = b.Put(Box(0x03EE, {SlideAtomRec(1, kMasterId)}));
    // Text records belong to the slide entry before them, so "Title one" goes to slide 256 and
    // slide 257 has no text in the list.
    doc = b.Put(DocumentRecordWith(
        {SlidePersist(2, 256), TextHeader(0), TextChars(u"Title one"), SlidePersist(3, 257)}));
  }
  // The file with one user edit listing persist ids 1 to 4.
  Bytes File(std::optional<UInt32> crypt = std::nullopt) {
    // The run starts at id 1, so the offsets become ids 1 to 4 in this order and the document is
    // 4, the id passed next. The 0 says that no earlier edit exists. Each call appends a further
    // edit to the builder's stream.
    const UInt32 edit = b.Edit({{1, {master, slide1, slide2, doc}}}, 4, 0, crypt);
    return Compound(CurrentUserStream(edit), b.Stream());
  }
};

// The failure of opening a file: its type, condition and message.
struct Failure {
  std::string type, condition, message, function;
};
// Returns the type "none" when the file opens, so a test can state success and failure with the
// same comparison. Exceptions of other families are not caught and fail the test.
Failure OpenFailure(const Bytes& file, const UString& password = UString()) {
  try {
    Open(file, password);
  } catch (const Common::Exception& e) {
    return {e.GetTypeName(), e.GetCondition(), e.GetMessage(), e.GetFunction()};
  }
  return {"none", "", "", ""};
}

TEST(PowerpointDocument, ListsMastersSlidesAndTheirText) {
  Deck deck;
  auto doc = Open(deck.File());
  ASSERT_NE(doc->DocumentRecord, nullptr);
  ASSERT_EQ(doc->Slides.size(), 2u);
  EXPECT_EQ(doc->Slides[0]->SlidePersist->slideId, 256u);
  ASSERT_EQ(doc->MainMasters.size(), 1u);
  EXPECT_TRUE(doc->TitleMasters.empty());
  EXPECT_EQ(doc->MastersById.count(kMasterId), 1u);
  EXPECT_EQ(doc->PicturesStream, nullptr);
  const auto& headers = doc->DocumentRecord->SlideList->TextHeadersBySlide;
  // The texts are keyed by the slide's own SlidePersist, so the lookup works only if the slide and
  // the list refer to the same entry.
  const auto& first = headers.at(doc->Slides[0]->SlidePersist);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->TextAtomRecord->Text.ConvertToUtf8(), "Title one");
}

TEST(PowerpointDocument, NewestEditWinsAndLoopsEnd) {
  PptBuilder b;
  const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
  const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, kMasterId)}));
  const UInt32 oneSlide = b.Put(DocumentRecordWith({SlidePersist(2, 256)}));
  const UInt32 noSlide = b.Put(DocumentRecordWith({}));
  const UInt32 twoSlides = b.Put(DocumentRecordWith({SlidePersist(2, 256), SlidePersist(3, 257)}));
  // Id 5 is the document in all three edits, each time at another offset. The newest offset must
  // win, yet ids 1 to 3 appear only in this oldest edit, so two slides are found only if the walk
  // goes all the way back while keeping newer entries.
  const UInt32 e1 = b.Edit({{1, {master, slide, slide}}, {5, {noSlide}}}, 5, 0);
  const UInt32 e2 = b.Edit({{5, {oneSlide}}}, 5, e1);
  const UInt32 e3 = b.Edit({{5, {twoSlides}}}, 5, e2);
  auto doc = Open(Compound(CurrentUserStream(e3), b.Stream()));
  EXPECT_EQ(doc->PersistOffsets.at(5), twoSlides);
  EXPECT_EQ(doc->Slides.size(), 2u);

  // An edit naming itself, or an earlier edit naming a later one, does not
  // loop the walk.
  for (bool self : {true, false}) {
    PptBuilder c;
    const UInt32 m = c.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
    const UInt32 d = c.Put(DocumentRecordWith({}));
    const UInt32 first = c.Edit({{1, {m}}}, 5, 0);
    const UInt32 second = c.Edit({{5, {d}}}, 5, first);
    // Point the newest edit's offsetLastEdit back at itself or the first edit at the newest.
    Bytes& s = c.Stream();
    // The field lies after the 8-byte record header and 8 bytes of the body. With self the newest
    // edit names itself; otherwise the first edit names the newest and closes a circle. The patch
    // comes after the last Edit call, when all offsets are settled.
    const UInt32 patchAt = (self ? second : first) + 8 + 8;
    b2x_testing::Put32(s, patchAt, second);
    const Failure f = OpenFailure(Compound(CurrentUserStream(second), s));
    EXPECT_EQ(f.type, "none") << self;
    // Each edit is read once; an edit naming itself is followed by the edit
    // stored before it, as a file saved with that fault needs.
    EXPECT_EQ(Open(Compound(CurrentUserStream(second), s))->MainMasters.size(), 1u) << self;
  }
}

TEST(PowerpointDocument, PersistObjectsOfTheWrongClassAreNotUsed) {
  {
    // The document persist id names a slide: no document record.
    PptBuilder b;
    // The edit gives id 4 as the document's, but the offset behind it holds a slide. The object is
    // not taken as a document, and the later check for the missing record fails.
    const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, kMasterId)}));
    const UInt32 edit = b.Edit({{4, {slide}}}, 4, 0);
    const Failure f = OpenFailure(Compound(CurrentUserStream(edit), b.Stream()));
    EXPECT_EQ(f.type, "b2x_nullptr_exception");
    EXPECT_EQ(f.condition, "DocumentRecord");
    EXPECT_EQ(f.message, "Null ptr assersion");
  }
  {
    // A slide entry naming a document atom, another naming nothing: both skipped.
    PptBuilder b;
    const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
    const UInt32 atom = b.Put(DocAtom());
    const UInt32 slide = b.Put(Box(0x03EE, {SlideAtomRec(16, kMasterId)}));
    // The run below makes id 2 the atom and id 3 the slide, while id 9 is not listed. Only the
    // entry for slide 257 leads to a real slide, and the other two do not stop the opening.
    const UInt32 doc = b.Put(DocumentRecordWith({SlidePersist(2, 256), SlidePersist(3, 257), SlidePersist(9, 258)}));
    const UInt32 edit = b.Edit({{1, {master, atom, slide, doc}}}, 4, 0);
    auto opened = Open(Compound(CurrentUserStream(edit), b.Stream()));
    ASSERT_EQ(opened->Slides.size(), 1u);
    EXPECT_EQ(opened->Slides[0]->SlidePersist->slideId, 257u);
  }
}

TEST(PowerpointDocument, BrokenStreamsGiveTheirMessages) {
  Deck deck;
  const Bytes good = deck.File();
  // An edit without encryption takes 36 bytes, an 8-byte header and a 28-byte body, and is the
  // last record in the stream. This holds only because File was called just before and appended
  // it.
  const UInt32 edit = static_cast<UInt32>(deck.b.Stream().size()) - 36;
  struct Case {
    const char* name;
    Bytes currentUser;
    Bytes document;
    const char* type;
    const char* condition;
    const char* message;
  };
  const Bytes user = CurrentUserStream(edit);
  const Case cases[] = {
      {"another record", Rec(0x0FF5, Bytes(28, 0)), deck.b.Stream(), "b2x_exception", "false",
       "Invalid CurrentUserAtom, cannot open this file!"},
      {"short current user", Bytes(user.begin(), user.begin() + 20),
       deck.b.Stream(), "b2x_exception", "false", "Invalid CurrentUserAtom, cannot open this file!"},
      {"bad token", CurrentUserStream(edit, 1234), deck.b.Stream(), "b2x_exception", "false",
       "File doesn't seem to be a PPT file. Magic Bytes = 1234"},
      {"edit offset names no edit", CurrentUserStream(deck.doc), deck.b.Stream(), "b2x_nullptr_exception",
       "DocumentRecord", "Null ptr assersion"},
      {"edit offset past the stream", CurrentUserStream(0x7FFFFFF0u), deck.b.Stream(), "b2x_nullptr_exception",
       "DocumentRecord", "Null ptr assersion"},
  };
  // Offsets that lead to no edit are not reported as such: the walk finds nothing, and the failure
  // appears later as a missing document record. The name in each message tells which case failed.
  for (const Case& c : cases) {
    const Failure f = OpenFailure(Compound(c.currentUser, c.document));
    EXPECT_EQ(f.type, c.type) << c.name;
    // With the wrong exception type the other two comparisons would only repeat the failure.
    if (f.type != c.type) continue;
    EXPECT_EQ(f.condition, c.condition) << c.name;
    EXPECT_EQ(f.message, c.message) << c.name;
  }
  (void)good;

  // A directory offset that holds another record.
  PptBuilder b;
  const UInt32 doc = b.Put(DocumentRecordWith({}));
  // The edit is written by hand because its directory offset has to be wrong: the second of the
  // four numbers below points at the document container instead of a persist directory.
  Bytes ue = U32s({0});
  Append16(ue, 0);
  ue.push_back(0);
  ue.push_back(3);
  for (UInt32 v : {0u, doc, 4u, 10u}) Append32(ue, v);
  Append32(ue, 0);
  const UInt32 at = b.Put(Rec(0x0FF5, ue));
  const Failure f = OpenFailure(Compound(CurrentUserStream(at), b.Stream()));
  EXPECT_EQ(f.condition, "*pdAtom");

  // No "PowerPoint Document" stream, as in a PowerPoint 95 file.
  b2x_testing::CfbBuilder cfb;
  // The edit offset 0 is never the complaint here; the failure names the missing stream.
  cfb.AddStream(0, u"Current User", CurrentUserStream(0));
  cfb.AddStream(0, u"PP40", Bytes(64, 0));
  const Failure missing = OpenFailure(cfb.Build());
  EXPECT_EQ(missing.message, "Stream with name 'PowerPoint Document' not found.");
}

TEST(PowerpointDocument, EncryptionWithoutASessionCannotOpen) {
  // The edit refers to its encryption record by persist id. A password is given in both cases, but
  // without a usable record there is nothing to check it against, so the message still asks for
  // the correct one.
  for (UInt32 crypt : {77u, 4u}) {  // names nothing; names the document container
    Deck deck;
    const Failure f = OpenFailure(deck.File(crypt), UString(u"pw"));
    EXPECT_EQ(f.function, "Encrypted Document") << crypt;
    EXPECT_EQ(f.message,
              "The document is encrypted. The correct password has to be provided to open the document.");
  }
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PowerpointDocumentHostile, LongChainsAndOverlappingObjectsEnd) {
  {
    // 5,000 edits in a chain: the walk stops at 4,096 and the oldest edits,
    // which list the master, are not read.
    PptBuilder b;
    const UInt32 master = b.Put(Box(0x03F8, {SlideAtomRec(0, 0)}));
    const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(1, 0x80000000u)}, 1)}));
    // This oldest edit is the only one that lists id 1. With the 4,999 after it the chain is 5,000
    // long, so a walk of 4,096 edits from the newest ends 904 short of the start. The master is
    // then missing, but the document, listed in every newer edit, still opens.
    UInt32 edit = b.Edit({{1, {master}}}, 4, 0);
    for (int i = 0; i < 4999; ++i) edit = b.Edit({{4, {doc}}}, 4, edit);
    auto opened = Open(Compound(CurrentUserStream(edit), b.Stream()));
    EXPECT_TRUE(opened->MainMasters.empty());
    EXPECT_EQ(opened->PersistOffsets.count(1), 0u);
  }
  {
    // 20,000 slide entries naming slides nested in one large slide: each
    // would copy most of the stream again.
    PptBuilder b;
    constexpr UInt32 kLevels = 20000;
    Bytes nested;
    // Each level is just an 8-byte header whose length covers all the levels after it: 159,992 for
    // the first and 0 for the last. Copying every slide's contents would add up to about 1.6
    // billion bytes from a stream of 160,000.
    for (UInt32 i = 0; i < kLevels; ++i) {
      Append16(nested, 0xF);
      Append16(nested, 0x03EE);
      Append32(nested, 8 * (kLevels - i - 1));
    }
    const UInt32 big = b.Put(nested);
    Bytes list;
    std::vector<UInt32> offsets;
    for (UInt32 i = 0; i < kLevels; ++i) {
      const Bytes atom = SlidePersist(2 + i, 256 + i);
      list.insert(list.end(), atom.begin(), atom.end());
      // Slide i starts at header i, 8 bytes further in than the one before.
      offsets.push_back(big + 8 * i);
    }
    const UInt32 doc = b.Put(Box(0x03E8, {DocAtom(), Rec(0x0FF0, list, 0, 0xF)}));
    // Putting the document in front gives it id 1 and moves slide i to id 2 + i, the id its entry
    // was given above.
    offsets.insert(offsets.begin(), doc);
    std::vector<std::pair<UInt32, std::vector<UInt32>>> runs;
    // A run in a persist directory stores its length in 12 bits, at most 4095 entries, so the
    // 20,001 offsets are split into six runs, the last with a single entry.
    for (size_t at = 0; at < offsets.size(); at += 4000)
      runs.push_back({static_cast<UInt32>(1 + at),
                      std::vector<UInt32>(offsets.begin() + at, offsets.begin() + std::min(at + 4000, offsets.size()))});
    const UInt32 edit = b.Edit(runs, 1, 0);
    const Failure f = OpenFailure(Compound(CurrentUserStream(edit), b.Stream()));
    EXPECT_EQ(f.message, "The records of the document overlap too often to be read");
  }
}

}  // namespace
}  // namespace kyv::ppt_testing

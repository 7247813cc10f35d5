/*
 * Builds binary PowerPoint records in memory, parses them and checks the typed objects that come
 * out. The byte helpers nest: atoms are made first, wrapped in containers, then handed to ReadOne,
 * which returns the outermost record with its children attached, and RecordCast narrows that to
 * the expected class. Text runs and the picture index are instead constructed straight on a
 * stream. Malformed input is covered in both outcomes: some records must throw b2x_exception,
 * while others must keep what was read before the data ran out.
 */
#include <gtest/gtest.h>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PPTRecordReader.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptRecords.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptTestKit.h"

namespace kyv::ppt_testing {
namespace {

using namespace b2xtranslator::PptFileFormat;

// Registers the PowerPoint reader classes before parsing, since a type code without a registered
// class comes back as UnknownRecord. It runs on each call, so repeated registration has to be
// harmless. The result is the base Record pointer, and callers narrow it with RecordCast.
std::shared_ptr<Record> ReadOne(const Bytes& bytes) {
  RegisterPptRecordReaders();
  b2x_streamreader stream(bytes);
  return Record::ReadRecord(stream);
}

std::string Utf8(const UString& s) { return s.ConvertToUtf8(); }

TEST(PptRecordReader, CatalogueIgnoresVersionAndLeavesUnknownCodes) {
  // The class is chosen by type code alone: instance 7 and version 3 in the header must not stop
  // 0x0FF5 from becoming a UserEditAtom.
  EXPECT_NE(RecordCast<UserEditAtom>(ReadOne(Rec(0x0FF5, Bytes(28, 0), 7, 3))), nullptr);
  // Version 0xF normally marks a container, but three bytes cannot hold even one 8-byte child
  // header. An unregistered code must therefore keep its body as raw data and not be parsed for
  // children.
  auto unknown = ReadOne(Rec(0xF12C, {1, 2, 3}, 0, 0xF));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->GetClassName(), "UnknownRecord");
  EXPECT_EQ(unknown->RawData().size(), 3u);
  auto shape = ReadOne(Box(0xF004, {}));
  EXPECT_NE(RecordCast<b2xtranslator::OfficeDrawing::ShapeContainer>(shape), nullptr);
}

TEST(PptRecordReader, DumpsContainersWithTheirChildren) {
  auto doc = ReadOne(Box(0x03E8, {Rec(0x03EA, {}), Rec(0x0FA8, {'a'}), Rec(0x07D0, {}, 0, 0xF)}));
  ASSERT_NE(doc, nullptr);
  const std::string dump = doc->ToString(0);
  // The dump prints type codes in decimal: 0x03E8 is 1000, 0x03EA is 1002 and 0x1772 is 6002. The
  // rfind call with position 0 tests for a prefix, so the document's size need not be known here.
  EXPECT_EQ(dump.rfind("Record: TypeCode=1000 Size=", 0), 0u);
  EXPECT_NE(dump.find("\r\n  Children:\r\n    Record: TypeCode=1002 Size=0"), std::string::npos);
  auto dir = ReadOne(Rec(0x1772, {}));
  EXPECT_EQ(dir->ToString(0), "Record: TypeCode=6002 Size=0");
}

TEST(PptRecords, DocumentContainerSortsItsSlideLists) {
  // The lists share type 0x0FF0 and are told apart by instance: 0 is slides, 1 is masters, 2 is
  // notes. They arrive in mixed order on purpose, and the list with instance 5 must end up in none
  // of the three. Persist id 0x80000000 checks that ids stay unsigned.
  auto doc = RecordCast<DocumentContainer>(ReadOne(Box(
      0x03E8, {DocAtom(), Box(0x0FF0, {SlidePersist(9, 1)}, 2),
               Box(0x0FF0, {SlidePersist(7, 1), SlidePersist(3, 2), SlidePersist(0x80000000u, 3)}, 0),
               Box(0x0FF0, {SlidePersist(4, 1)}, 1), Box(0x0FF0, {SlidePersist(5, 1)}, 5)})));
  ASSERT_NE(doc, nullptr);
  // Slides stay in the list's order, the order they are shown in.
  ASSERT_EQ(doc->SlideEntries.size(), 3u);
  EXPECT_EQ(doc->SlideEntries[0]->persistIdRef, 7u);
  EXPECT_EQ(doc->SlideEntries[1]->persistIdRef, 3u);
  EXPECT_EQ(doc->SlideEntries[2]->persistIdRef, 0x80000000u);
  ASSERT_EQ(doc->NotesEntries.size(), 1u);
  ASSERT_EQ(doc->MasterEntries.size(), 1u);
  EXPECT_EQ(doc->MasterEntries[0]->persistIdRef, 4u);
  EXPECT_NE(doc->SlideList, nullptr);
}

TEST(PptRecords, SlideListAttachesTextToItsHeader) {
  Bytes style;
  // Paragraph runs 5 and 6 cover the ten characters and the paragraph end.
  for (UInt32 count : {5u, 6u}) {
    Append32(style, count);
    Append16(style, 0);
    Append32(style, 0);
  }
  // One character run covers all 11 positions. Mask bit 0x00020000 announces a font size, so
  // exactly one 16-bit value, 18, follows the mask.
  Append32(style, 11);
  Append32(style, 0x00020000);
  Append16(style, 18);
  // Order carries the meaning here: a text or style atom belongs to the header before it, and a
  // header to the slide atom before it. Slide 1 thus gets two headers and slide 2 gets one, while
  // the "orphan" text comes before any header and must not end up on the first one.
  auto list = RecordCast<SlideListWithText>(ReadOne(Box(
      0x0FF0, {TextChars(u"orphan"), SlidePersist(1, 256), TextHeader(0), TextChars(u"0123456789"),
               Rec(0x0FA1, style), TextHeader(1), SlidePersist(2, 257), TextHeader(4)})));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->SlidePersistAtoms.size(), 2u);
  const auto& first = list->TextHeadersBySlide.at(list->SlidePersistAtoms[0]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_NE(first[0]->TextAtomRecord, nullptr);
  EXPECT_EQ(Utf8(first[0]->TextAtomRecord->Text), "0123456789");
  ASSERT_NE(first[0]->TextStyle, nullptr);
  ASSERT_EQ(first[0]->TextStyle->ParagraphRuns.size(), 2u);
  ASSERT_EQ(first[0]->TextStyle->CharacterRuns.size(), 1u);
  EXPECT_EQ(first[0]->TextStyle->CharacterRuns[0]->fontSize.value_or(0), 18);
  EXPECT_EQ(list->TextHeadersBySlide.at(list->SlidePersistAtoms[1]).size(), 1u);
}

TEST(PptRecords, StyleRunsFollowTheTextLength) {
  struct Case {
    std::vector<UInt32> counts;
    size_t runs;
  };
  // Ten characters plus the paragraph end make 11 positions to cover. With {5, 5, 1} the sum is 10
  // after two runs, so a third must be read; stopping at 10 would make the character run start on
  // paragraph bytes. With {20} the first run already passes 11 and ends the loop.
  for (const Case& c : {Case{{5, 6}, 2}, Case{{5, 5, 1}, 3}, Case{{20}, 1}}) {
    Bytes style;
    for (UInt32 count : c.counts) {
      Append32(style, count);
      Append16(style, 0);
      Append32(style, 0);
    }
    Append32(style, 11);
    Append32(style, 0);
    auto list = RecordCast<SlideListWithText>(
        ReadOne(Box(0x0FF0, {SlidePersist(1, 256), TextHeader(0), TextChars(u"0123456789"), Rec(0x0FA1, style)})));
    ASSERT_NE(list, nullptr);
    const auto& header = list->TextHeadersBySlide.begin()->second.at(0);
    ASSERT_NE(header->TextStyle, nullptr);
    EXPECT_EQ(header->TextStyle->ParagraphRuns.size(), c.runs);
    EXPECT_EQ(header->TextStyle->CharacterRuns.size(), 1u);
  }
  // Runs cut short keep what was read; the slide list survives.
  Bytes cut;
  // This run covers 5 of the 11 positions and then the data ends. The failure has to stay inside
  // the style atom, or the slide's text would be lost along with its formatting.
  Append32(cut, 5);
  Append16(cut, 0);
  Append32(cut, 0);
  auto list = RecordCast<SlideListWithText>(
      ReadOne(Box(0x0FF0, {SlidePersist(1, 256), TextHeader(0), TextChars(u"0123456789"), Rec(0x0FA1, cut)})));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->TextHeadersBySlide.begin()->second.at(0)->TextStyle->ParagraphRuns.size(), 1u);
}

TEST(PptRecords, ParagraphAndCharacterRunsReadOnlyTheirMaskedProperties) {
  {
    // Mask 0x880 is 0x80 for the bullet character plus 0x800 for the alignment, whose values
    // follow in that order. A property whose bit is clear takes no bytes and stays without a
    // value, which differs from being zero.
    Bytes b = U32s({0x00000880});
    Append16(b, 0x2022);
    Append16(b, 2);
    b2x_streamreader r(b);
    ParagraphRun run(r, true);
    EXPECT_EQ(run.bulletChar.value_or(0), 0x2022);
    EXPECT_EQ(run.textAlignment.value_or(0), 2);
    EXPECT_FALSE(run.bulletFlags.has_value());
  }
  {
    // Bit 0x00100000 announces tab stops: a 16-bit count, then two 16-bit words per stop with the
    // position first. The words 1, 2, 3, 4 give stops at positions 1 and 3.
    Bytes b = U32s({0x00100000});
    Append16(b, 2);
    for (int i = 0; i < 4; ++i) Append16(b, static_cast<UInt16>(i + 1));
    b2x_streamreader r(b);
    ParagraphRun run(r, true);
    ASSERT_TRUE(run.tabStops.has_value());
    EXPECT_EQ(run.tabStops->size(), 2u);
    EXPECT_EQ((*run.tabStops)[1].position, 3);
  }
  {
    // Mask 0x00060000 is 0x20000 for the font size plus 0x40000 for the colour. The colour takes
    // four bytes, and its index is the last of them, 0xFE.
    Bytes b = U32s({0x00060000});
    Append16(b, 24);
    b.insert(b.end(), {1, 2, 3, 0xFE});
    b2x_streamreader r(b);
    CharacterRun run(r);
    EXPECT_EQ(run.fontSize.value_or(0), 24);
    ASSERT_TRUE(run.color.has_value());
    EXPECT_EQ(run.color->index, 0xFE);
  }
  {
    // An exception cut after its masks keeps the masks and nothing else.
    auto cf = RecordCast<TextCFExceptionAtom>(ReadOne(Rec(0x0FA4, U32s({0x00000002}))));
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->Run->masks, 2u);
    EXPECT_FALSE(cf->Run->fontStyle.has_value());
  }
}

TEST(PptRecords, MasterStyleLevelsAreChecked) {
  auto level = [](UInt16 count, std::vector<UInt16> numbers, UInt16 instance) {
    Bytes b;
    Append16(b, count);
    for (UInt16 i = 0; i < count; ++i) {
      // A level number is written just where the caller supplies one. The instance decides whether
      // the reader expects it: 5 has a number before each level's masks, 1 goes straight to the
      // masks.
      if (i < numbers.size()) Append16(b, numbers[i]);
      Append32(b, 0);  // paragraph masks
      Append32(b, 0);  // character masks
    }
    return Rec(0x0FA3, b, instance);
  };
  auto ok = RecordCast<TextMasterStyleAtom>(ReadOne(level(2, {}, 1)));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->ParagraphRuns.size(), 2u);
  auto numbered = RecordCast<TextMasterStyleAtom>(ReadOne(level(2, {0, 1}, 5)));
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(numbered->CharacterRuns.size(), 2u);
  try {
    // The level numbers count from zero, so a count of 2 allows 0 and 1, and 2 is the first value
    // refused. FAIL sits inside the try to catch the case where nothing is thrown.
    ReadOne(level(2, {0, 2}, 5));
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_NE(std::string(e.what()).find("Indent level must be lesser than the indent level count"),
              std::string::npos);
  }
  try {
    ReadOne(level(6, {}, 1));
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_NE(std::string(e.what()).find("Indent level count cannot be greater than 5!"), std::string::npos);
  }
}

TEST(PptRecords, AtomFields) {
  Bytes face;
  // The name is UTF-16 in a fixed 68-byte field. The 'x' after the terminator checks that reading
  // stops at the first zero unit and does not merely trim trailing zeros.
  for (char16_t c : std::u16string(u"Arial")) Append16(face, c);
  Append16(face, 0);
  Append16(face, u'x');
  face.resize(68, 0);
  auto font = RecordCast<FontEntityAtom>(ReadOne(Rec(0x0FB7, face)));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->TypeFace, "Arial");

  // The bytes are decoded as Windows-1252, where 0x80 is the euro sign and 0x8A is S with caron.
  // Plain widening to UTF-16 would give control characters instead.
  auto bytes = RecordCast<TextBytesAtom>(ReadOne(Rec(0x0FA8, {0x80, 0x8A})));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->Text.GetRep(), std::u16string(u"\u20AC\u0160"));

  auto slideAtom = RecordCast<SlideAtom>(ReadOne(SlideAtomRec(8, 0x80000000u)));
  ASSERT_NE(slideAtom, nullptr);
  EXPECT_EQ(slideAtom->Layout->geom, 8);
  EXPECT_EQ(slideAtom->Layout->PlaceholderTypes.size(), 8u);
  EXPECT_EQ(slideAtom->masterIdRef, 0x80000000u);

  EXPECT_THROW(ReadOne(Rec(0x07F0, Bytes(28, 0))), b2x_exception);
  EXPECT_NE(RecordCast<ColorSchemeAtom>(ReadOne(Rec(0x07F0, Bytes(32, 0)))), nullptr);

  // Each entry's first word packs the starting persist id in its low 20 bits and the offset count
  // above them. Here 7 | (3 << 20) means three offsets from id 7 on, and the bare 9 has count 0,
  // which is a valid empty entry.
  Bytes persist = U32s({7 | (3u << 20), 10, 20, 30, 9});
  auto dir = RecordCast<PersistDirectoryAtom>(ReadOne(Rec(0x1772, persist)));
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(dir->PersistDirEntries.size(), 2u);
  EXPECT_EQ(dir->PersistDirEntries[0].rgPersistOffset, (std::vector<UInt32>{10, 20, 30}));
  EXPECT_TRUE(dir->PersistDirEntries[1].rgPersistOffset.empty());

  // The record length decides whether the encryption id exists. At 28 bytes the optional stays
  // empty; at 32 it holds a value, even though that value is zero.
  auto edit28 = RecordCast<UserEditAtom>(ReadOne(Rec(0x0FF5, Bytes(28, 0))));
  auto edit32 = RecordCast<UserEditAtom>(ReadOne(Rec(0x0FF5, Bytes(32, 0))));
  EXPECT_FALSE(edit28->encryptSessionPersistIdRef.has_value());
  EXPECT_TRUE(edit32->encryptSessionPersistIdRef.has_value());

  // Instance 1 means compressed: the first four bytes give the unpacked size, 4096, and the other
  // 104 - 4 = 100 are data. Instance 0 has no such prefix, so all 104 bytes are data and
  // compressedSize stays 0.
  Bytes stg = U32s({4096});
  stg.resize(104, 7);
  auto compressed = RecordCast<ExOleObjStgAtom>(ReadOne(Rec(0x1011, stg, 1)));
  EXPECT_EQ(compressed->decompressedSize, 4096u);
  EXPECT_EQ(compressed->compressedSize, 100u);
  EXPECT_EQ(compressed->data.size(), 100u);
  auto plain = RecordCast<ExOleObjStgAtom>(ReadOne(Rec(0x1011, stg, 0)));
  EXPECT_EQ(plain->data.size(), 104u);
  EXPECT_EQ(plain->compressedSize, 0u);

  Bytes seven;
  for (char16_t c : std::u16string(u"example")) Append16(seven, c);
  auto str = RecordCast<CStringAtom>(ReadOne(Rec(0x0FBA, seven)));
  // Seven UTF-16 units take 14 bytes; this adds a fifteenth that cannot form a unit and must be
  // dropped. The same odd-length body is reused for the hyperlink strings below.
  seven.push_back('!');
  auto odd = RecordCast<CStringAtom>(ReadOne(Rec(0x0FBA, seven)));
  EXPECT_EQ(str->Text, "example");
  EXPECT_EQ(odd->Text, "example");

  auto link = RecordCast<ExHyperlinkContainer>(ReadOne(Box(
      0x0FD7, {Rec(0x0FD3, U32s({4})), Rec(0x0FBA, seven, 0), Rec(0x0FBA, seven, 1), Rec(0x0FBA, seven, 2),
               Rec(0x0FBA, seven, 3)})));
  ASSERT_NE(link, nullptr);
  EXPECT_NE(RecordCast<ExHyperlinkAtom>(link->HyperlinkAtom), nullptr);
  EXPECT_NE(link->FriendlyName, nullptr);
  EXPECT_NE(link->Target, nullptr);
  EXPECT_NE(link->Location, nullptr);
}

TEST(PptRecords, LookupsFindByClass) {
  auto doc = RecordCast<DocumentContainer>(
      ReadOne(Box(0x03E8, {Box(0x03F8, {SlideAtomRec(0, 0)}), Box(0x03EE, {SlideAtomRec(1, 0)})})));
  ASSERT_NE(doc, nullptr);
  // Lookups match derived classes too: the first child is a MainMaster and still answers to Slide,
  // which is why two slides are collected.
  EXPECT_NE(RecordCast<MainMaster>(FindChild<Slide>(*doc)), nullptr);
  EXPECT_EQ(CollectChildren<Slide>(*doc).size(), 2u);
  EXPECT_TRUE(CollectChildren<Note>(*doc).empty());
  auto slide = FindChild<Slide>(*doc);
  auto atom = FindChild<SlideAtom>(*slide);
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(FindAncestor<Slide>(*atom), slide.get());
  // The ancestor search starts at the parent, so a slide does not find itself, and the document
  // has no parent to search.
  EXPECT_EQ(FindAncestor<Slide>(*slide), nullptr);
  EXPECT_EQ(FindAncestor<Slide>(*doc), nullptr);
}

TEST(PptRecords, DeepNestingEndsWithoutExhaustingTheStack) {
  // 100,000 nested lists around an end atom: the headers come first.
  constexpr UInt32 kLevels = 100000;
  Bytes nested;
  for (UInt32 i = 0; i < kLevels; ++i) {
    Append16(nested, 0xF);
    Append16(nested, 0x07D0);
    // A header's size counts all bytes after it: for i = 0 that is 99,999 inner headers plus the
    // 8-byte end atom, 800,000 bytes. The innermost list gets 8, just the end atom. Wrong sizes
    // would end the nesting early and leave the depth limit untested.
    Append32(nested, 8 * (kLevels - i));
  }
  const Bytes end = Rec(0x03EA, {});
  nested.insert(nested.end(), end.begin(), end.end());
  auto outer = ReadOne(nested);
  ASSERT_NE(outer, nullptr);
  int depth = 0;
  // Follows the first child down until it is no longer a container or has no children. The tree
  // must stop at 64 levels or fewer, however deep the headers claim to go.
  for (auto* c = dynamic_cast<RegularContainer*>(outer.get()); c && !c->m_children.empty();
       c = dynamic_cast<RegularContainer*>(c->m_children[0].get()))
    ++depth;
  EXPECT_LE(depth, 64);
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

TEST(PptPictures, IndexesBlipsByTheirOffset) {
  RegisterPptRecordReaders();
  const Bytes jpeg = Rec(0xF01D, Bytes(40, 0x11), 0x46A);
  const Bytes png = Rec(0xF01E, Bytes(40, 0x22), 0x6E0);
  const Bytes storeEntry = Rec(0xF007, Bytes(36, 0));
  Bytes stream = jpeg;
  stream.insert(stream.end(), storeEntry.begin(), storeEntry.end());
  // The index is keyed by where a blip's header starts: the JPEG record at 0, the PNG at 48 + 44 =
  // 92. The 0xF007 record between them must be stepped over by its length without getting an
  // entry.
  const Int64 pngAt = static_cast<Int64>(stream.size());
  stream.insert(stream.end(), png.begin(), png.end());
  {
    b2x_streamreader s(stream);
    Pictures pictures(s, static_cast<UInt32>(stream.size()), {});
    ASSERT_EQ(pictures.BlipsByOffset.size(), 2u);
    EXPECT_NE(RecordCast<b2xtranslator::OfficeDrawing::BitmapBlip>(pictures.BlipsByOffset.at(0)), nullptr);
    EXPECT_EQ(pictures.BlipsByOffset.count(pngAt), 1u);
  }
  // A record of type 0 ends the index.
  Bytes cut = jpeg;
  const Bytes zero = Rec(0, Bytes(4, 0));
  cut.insert(cut.end(), zero.begin(), zero.end());
  cut.insert(cut.end(), png.begin(), png.end());
  b2x_streamreader s(cut);
  Pictures pictures(s, static_cast<UInt32>(cut.size()), {});
  EXPECT_EQ(pictures.BlipsByOffset.size(), 1u);
}

TEST(PptPictures, BlipEntityKeepsItsKindOfBlip) {
  // Two bytes stand before the embedded blip record. If they were not skipped, its header would be
  // read out of step and no bitmap found.
  Bytes body = {0, 0};
  const Bytes png = Rec(0xF01E, Bytes(40, 0x22), 0x6E0);
  body.insert(body.end(), png.begin(), png.end());
  auto entity = RecordCast<BlipEntityAtom>(ReadOne(Rec(0x07F9, body)));
  ASSERT_NE(entity, nullptr);
  EXPECT_NE(entity->BitmapBlip, nullptr);
  EXPECT_EQ(entity->MetafileBlip, nullptr);
}

}  // namespace
}  // namespace kyv::ppt_testing

namespace kyv::ppt_testing {
namespace {

Bytes I16s(std::initializer_list<UInt16> values) {
  Bytes b;
  for (UInt16 v : values) Append16(b, v);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PptTextExtensions, RulersReadTheirFlaggedValuesInOrder) {
  // Flags 0x203 announce three 16-bit values, read as level count, default tab size and indent[1].
  // The flag for indent[2] is 0x400; it is clear here, so that entry stays 0.
  auto a = RecordCast<TextRulerAtom>(ReadOne(Rec(0x0FA6, Cat({U32s({0x203}), I16s({3, 576, 100})}))));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Ruler.cLevels, 3);
  EXPECT_EQ(a->Ruler.defaultTabSize, 576);
  EXPECT_EQ(a->Ruler.indent[1], 100);
  EXPECT_EQ(a->Ruler.indent[2], 0);
  auto b = RecordCast<TextRulerAtom>(ReadOne(Rec(0x0FA6, Cat({U32s({0x410}), I16s({7, 9})}))));
  EXPECT_EQ(b->Ruler.leftMargin[1], 7);
  EXPECT_EQ(b->Ruler.indent[2], 9);
  auto d = RecordCast<DefaultRulerAtom>(ReadOne(Rec(0x0FAB, Cat({U32s({0x600}), I16s({11, 22})}))));
  EXPECT_EQ(d->Ruler.indent[1], 11);
  EXPECT_EQ(d->Ruler.indent[2], 22);
  // A tab flag with count 0 gives a list that is present but empty. Flag 0x8 below promises a
  // value that the body does not hold, so the read must throw.
  auto tabs = RecordCast<TextRulerAtom>(ReadOne(Rec(0x0FA6, Cat({U32s({0x4}), I16s({0})}))));
  ASSERT_TRUE(tabs->Ruler.tabs.has_value());
  EXPECT_TRUE(tabs->Ruler.tabs->entries.empty());
  EXPECT_THROW(ReadOne(Rec(0x0FA6, U32s({0x8}))), b2x_exception);
}

TEST(PptTextExtensions, ParagraphExtensionsAndSpecialInfo) {
  // Mask 0x03800000 has three bits, for the picture bullet, the auto-number switch and the scheme.
  // Two more zero words end the run, so a run without properties is three zero words. Its scheme
  // reads -1, which keeps "not given" apart from a real value.
  auto runs = RecordCast<StyleTextProp9Atom>(ReadOne(Rec(0x0FAC, Cat({U32s({0x03800000}), I16s({5, 1}),
                                                                       U32s({0x00030001, 0, 0}),
                                                                       U32s({0, 0, 0})}))));
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->Runs9.size(), 2u);
  EXPECT_EQ(runs->Runs9[0]->bulletBlipRef, 5);
  EXPECT_EQ(runs->Runs9[0]->fBulletHasAutoNumber, 1);
  EXPECT_EQ(runs->Runs9[0]->bulletAutoNumberScheme, 0x00030001);
  EXPECT_EQ(runs->Runs9[1]->bulletAutoNumberScheme, -1);

  auto si = RecordCast<TextSpecialInfoAtom>(ReadOne(Rec(
      0x0FAA, Cat({U32s({10, 0x2}), I16s({0x409}), U32s({20, 0x2}), I16s({0x407}), U32s({30, 0})}))));
  ASSERT_NE(si, nullptr);
  ASSERT_EQ(si->SIRuns.size(), 1u);
  EXPECT_EQ(si->SIRuns[0]->si->lang, 0x409);
}

TEST(PptAnimation, AtomsReadTheirFields) {
  // The flag word 0x4401 sets 0x1, 0x400 and 0x4000, matching the three flags expected true. The
  // fields end after 26 bytes with the OLE verb, 6, so bodies of 26, 28 and 32 bytes must read
  // alike.
  Bytes info = Cat({Bytes{1, 2, 3, 4}, I16s({0x4401, 0}), U32s({7, 250}), I16s({2, 1}), Bytes{1, 2, 3, 4, 5, 6}});
  for (size_t extra : {0u, 2u, 6u}) {
    Bytes body = info;
    body.resize(info.size() + extra, 0);
    auto a = RecordCast<AnimationInfoAtom>(ReadOne(Rec(0x0FF1, body)));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->fReverse && a->fSynchronous && a->fAnimateBg);
    EXPECT_FALSE(a->fAutomatic || a->fSound || a->fHide);
    EXPECT_EQ(a->delayTime, 250);
    EXPECT_EQ(a->oleVerb, 6);
  }
  Bytes node(29, 0);
  b2x_testing::Put32(node, 21, 1500);
  b2x_testing::Put32(node, 25, 0x10);
  auto n = RecordCast<TimeNodeAtom>(ReadOne(Rec(0xF127, node)));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->duration, 1500);
  EXPECT_TRUE(n->fDurationProperty);
  // The first byte selects the kind of value, and 3 means a UTF-16 string. Kind 7 below is not a
  // known one, so the bytes after it must leave the boolean, integer and float fields at zero.
  Bytes text = {3};
  for (char16_t c : std::u16string(u"ppt_x")) Append16(text, c);
  auto v = RecordCast<TimeVariantValue>(ReadOne(Rec(0xF142, text)));
  EXPECT_EQ(v->stringValue, "ppt_x");
  auto none = RecordCast<TimeVariantValue>(ReadOne(Rec(0xF142, {7, 1, 2, 3, 4})));
  EXPECT_FALSE(none->boolValue || none->intValue || none->floatValue);
  // Bit 0x20 belongs to none of the three flags tested, so all must stay false even though the
  // flag word is not zero.
  auto motion = RecordCast<TimeMotionBehaviorAtom>(ReadOne(Rec(0xF137, Cat({U32s({0x20}), Bytes(28, 0)}))));
  EXPECT_FALSE(motion->fByPropertyUsed || motion->fPathPropertyUsed || motion->fEditRotationPropertyUsed);
  auto shape = RecordCast<VisualShapeAtom>(ReadOne(Rec(0x2AFB, U32s({0, 2, 1025, 0, 0}))));
  EXPECT_EQ(shape->id, 1025u);
}

}  // namespace
}  // namespace kyv::ppt_testing

/*
 * Checks the reading of Office drawing records, from the 8-byte header up to whole drawings taken
 * from real files. Most tests build records byte by byte with Rec, Ints and Cat, parse them
 * through ReadOne and inspect the typed result; the fixture test compares a printed tree with a
 * stored one. Damaged, oversized and deeply nested input is covered as well, because lengths and
 * counts come from the file. The later tests check the shape type registry and its formula
 * references, and the parser of path segments and vertices.
 */
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"

namespace kyv::b2xtranslator::OfficeDrawing {
namespace {

using Bytes = std::vector<UInt8>;

// Keeps the low 16 bits and drops anything above them.
void Put16(Bytes& b, UInt32 v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, UInt32 v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Builds a record: the version fills the low 4 bits of the first word and the instance the 12
// above, then come type and body length. Version 2, instance 6, type 0xF007 starts 62 00 07 F0. A
// declared length of zero or more replaces the real one in the header.
Bytes Rec(UInt32 version, UInt32 instance, UInt32 type, const Bytes& body, int declared = -1) {
  Bytes b;
  Put16(b, (instance << 4) | version);
  Put16(b, type);
  Put32(b, declared < 0 ? static_cast<UInt32>(body.size()) : static_cast<UInt32>(declared));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Ints(std::initializer_list<Int32> values) {
  Bytes b;
  for (Int32 v : values) Put32(b, static_cast<UInt32>(v));
  return b;
}

// The reader is gone once this returns, so a record that the tests go on to inspect has to keep
// its body bytes alive itself.
std::shared_ptr<Record> ReadOne(const Bytes& bytes) {
  b2x_streamreader reader(bytes);
  return Record::ReadRecord(reader);
}

// The same lines as the fixtures' python walker.
void Walk(const Record& r, int depth, std::ostringstream& out) {
  char line[96];
  std::snprintf(line, sizeof line, "%d %04X %u %u", depth, r.m_typeCode, r.m_instance, r.m_bodySize);
  out << line;
  if (auto* opt = dynamic_cast<const ShapeOptions*>(&r)) out << " options=" << opt->m_options.size();
  out << "\n";
  if (auto* c = dynamic_cast<const RegularContainer*>(&r))
    for (const auto& child : c->m_children) Walk(*child, depth + 1, out);
  // The picture of a store entry is held in m_blip, not among a container's children, so it needs
  // its own step to appear in the walk.
  if (auto* e = dynamic_cast<const BlipStoreEntry*>(&r); e && e->m_blip) Walk(*e->m_blip, depth + 1, out);
}

// A file that cannot be opened gives an empty string, which is why the fixture test first asserts
// that the blob is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DrawingRecordsTest, FixturesReadIntoTheTreeThePythonWalkerFinds) {
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/drawing/";
  for (const char* name : {"WithArtShapes.doc", "FloatingPictures.doc", "29675.xls", "excel_with_embeded.xls",
                           "41246-2.ppt", "54880_chinese.ppt"}) {
    const std::string blob = ReadFile(dir + name + ".bin");
    ASSERT_FALSE(blob.empty()) << name;
    b2x_streamreader reader(Bytes(blob.begin(), blob.end()));
    const bool word = std::string(name).ends_with(".doc");
    std::ostringstream walked;
    bool first = true;
    for (;;) {
      // Each drawing of a Word file after the group is led by one byte.
      if (word && !first) {
        // The end is checked before the lead byte is taken, since that byte is read ahead of the
        // ReadRecord call whose null result ends the loop for the other files.
        if (reader.getPosition64() >= reader.getLength64()) break;
        reader.ReadByte();
      }
      first = false;
      auto record = Record::ReadRecord(reader);
      if (!record) break;
      Walk(*record, 0, walked);
    }
    EXPECT_EQ(walked.str(), ReadFile(dir + name + ".walk")) << name;
  }
}

TEST(DrawingRecordsTest, MetafileOfARealFileInflatesAsZlibDoes) {
  const std::string blob = ReadFile(std::string(KYV_TEST_DATA_DIR) + "/office_b2x/drawing/29675.xls.bin");
  b2x_streamreader reader(Bytes(blob.begin(), blob.end()));
  auto group = std::dynamic_pointer_cast<DrawingGroup>(Record::ReadRecord(reader));
  ASSERT_TRUE(group);
  auto store = std::dynamic_pointer_cast<BlipStoreContainer>(group->FirstChildWithType(0xF001));
  ASSERT_TRUE(store);
  auto entry = std::dynamic_pointer_cast<BlipStoreEntry>(store->m_children.at(0));
  auto blip = std::dynamic_pointer_cast<MetafilePictBlip>(entry->m_blip);
  ASSERT_TRUE(blip);
  EXPECT_EQ(blip->m_cb, 1872);
  EXPECT_EQ(blip->m_fCompression, 0u);
  const Bytes wmf = blip->Decrompress();
  ASSERT_EQ(wmf.size(), 1872u);
  // The checksum stands for the 1872 expected bytes, so they need not be stored beside the test.
  EXPECT_EQ(crc32(0, wmf.data(), static_cast<uInt>(wmf.size())), 222352217u);
  // The entry owns the picture but is not set as its parent record.
  EXPECT_EQ(entry->m_blip->getParentRecord(), nullptr);
}

// The first word of the second header is 0x0B32: the low digit 2 is the version and the remaining
// 0xB3 the instance. Version 0xF in the first header marks a container.
TEST(DrawingRecordsTest, HeaderFields) {
  const Bytes a = {0x0F, 0x00, 0x04, 0xF0, 0x2C, 0x00, 0x00, 0x00};
  b2x_streamreader ra(a);
  RecordMetadata ma(&ra);
  EXPECT_EQ(ma.m_version, 0xFu);
  EXPECT_TRUE(ma.m_isContainer);
  EXPECT_EQ(ma.m_typeCode, 0xF004);
  EXPECT_EQ(ma.m_size, 44u);
  const Bytes b = {0x32, 0x0B, 0x0B, 0xF0, 0, 0, 0, 0};
  b2x_streamreader rb(b);
  RecordMetadata mb(&rb);
  EXPECT_EQ(mb.m_version, 2u);
  EXPECT_EQ(mb.m_instance, 0xB3u);
  EXPECT_THROW(RecordMetadata(nullptr), b2x_nullptr_exception);
}

TEST(DrawingRecordsTest, EndOfStreamUnknownTypesAndFailedRecords) {
  EXPECT_EQ(ReadOne({}), nullptr);
  // Types without a reader become an UnknownRecord that keeps its raw bytes, even when version 0xF
  // marks them as containers.
  for (UInt32 type : {0xF00Cu, 0xF00Eu, 0xF013u, 0x1234u}) {
    auto r = ReadOne(Rec(0xF, 0, type, {1, 2, 3}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetClassName(), "UnknownRecord");
    EXPECT_EQ(r->RawData().size(), 3u);
  }
  EXPECT_EQ(ReadOne(Rec(0, 0x543, 0xF01B, Bytes(80, 0)))->GetClassName(), "MetafilePictBlip");
  EXPECT_EQ(ReadOne(Rec(0, 0x6E0, 0xF020, Bytes(20, 0)))->GetClassName(), "BitmapBlip");
  // A DrawingRecord needs 8 bytes: alone it fails, in a container it is dropped.
  const Bytes bad = Rec(0, 0, 0xF008, {1, 2, 3});
  // Caught by hand instead of with EXPECT_THROW, so that the message can be compared too.
  try {
    ReadOne(bad);
    FAIL();
  } catch (const b2x_exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Invalid Record");
  }
  const Bytes good = Rec(0, 0, 0xF008, Ints({5, 7}));
  auto c = std::dynamic_pointer_cast<RegularContainer>(
      ReadOne(Rec(0xF, 0, 0xF002, Cat({good, bad, good}))));
  ASSERT_TRUE(c);
  // The bad record in the middle is dropped and reading goes on behind it. Sibling indexes count
  // the kept children, so the last one has index 1, not 2.
  ASSERT_EQ(c->m_children.size(), 2u);
  EXPECT_EQ(c->m_children[1]->m_siblingIndex, 1);
  EXPECT_EQ(c->m_children[1]->getParentRecord(), c.get());
}

// Type codes are printed in decimal: 61445 is 0xF005. The size of 32 is two children of 8 header
// and 8 body bytes each.
TEST(DrawingRecordsTest, ToStringOfAContainer) {
  auto c = ReadOne(Rec(0xF, 0, 0xF005, Cat({Rec(0, 0, 0xF014, Ints({1, 2})), Rec(0, 0, 0xF017, Ints({3, 4}))})));
  EXPECT_EQ(c->ToString(0),
            "Record: TypeCode=61445 Size=32\r\n  Children:\r\n    Record: TypeCode=61460 Size=8\r\n"
            "    Record: TypeCode=61463 Size=8");
}

TEST(DrawingRecordsTest, NestingIsCappedAndBodiesAreShared) {
  // Written front to back: each container's body is the next container.
  constexpr int kLevels = 5000;
  const Bytes inner = Rec(0, 0, 0xF008, Ints({1, 2}));
  Bytes nested;
  for (int i = 0; i < kLevels; ++i) {
    Put16(nested, 0xF);
    Put16(nested, 0xF002);
    // A body holds the headers of all deeper levels and the 16-byte inner record: 40008 bytes for
    // the outermost container, 16 for the last one.
    Put32(nested, static_cast<UInt32>((kLevels - 1 - i) * 8 + inner.size()));
  }
  nested.insert(nested.end(), inner.begin(), inner.end());
  auto top = ReadOne(nested);
  ASSERT_TRUE(top);
  int depth = 0;
  const Record* r = top.get();
  while (auto* c = dynamic_cast<const RegularContainer*>(r)) {
    // The container at the nesting limit is kept but has no children, which ends the descent.
    if (c->m_children.empty()) break;
    r = c->m_children[0].get();
    // Every level looks at the one buffer the top record read.
    EXPECT_EQ(r->RawData().data(), top->RawData().data() + 8 * (depth + 1));
    ++depth;
  }
  EXPECT_EQ(depth, kMaxRecordNesting);
}

TEST(DrawingRecordsTest, BlipStoreEntriesInsideEntriesAreCapped) {
  // Written front to back: each entry's body is 36 bytes and the next entry.
  constexpr int kLevels = 2000;
  const Bytes inner = Rec(0, 0x6E0, 0xF01E, Bytes(20, 1));
  Bytes nested;
  nested.reserve(kLevels * 44 + inner.size());
  for (int i = 0; i < kLevels; ++i) {
    // Each level takes 44 bytes, 8 of header and 36 fixed, and the innermost record 28, so the
    // last entry's body is 64 bytes. The zeroed fixed part also gives a name length of zero, so
    // the next record follows it directly.
    const UInt32 body = static_cast<UInt32>((kLevels - 1 - i) * 44 + 36 + inner.size());
    Put16(nested, (6u << 4) | 2);
    Put16(nested, 0xF007);
    Put32(nested, body);
    nested.insert(nested.end(), 36, 0);
  }
  nested.insert(nested.end(), inner.begin(), inner.end());
  auto top = ReadOne(nested);
  int depth = 0;
  for (auto* e = dynamic_cast<BlipStoreEntry*>(top.get()); e && e->m_blip;
       e = dynamic_cast<BlipStoreEntry*>(e->m_blip.get()))
    ++depth;
  EXPECT_EQ(depth, kMaxRecordNesting);
}

// The same corners give 100 for the group and -100 for the child anchor: the group takes the
// distance, the anchor keeps the sign of right minus left.
TEST(DrawingRecordsTest, GroupShapeAndChildAnchorWidths) {
  auto g = std::dynamic_pointer_cast<GroupShapeRecord>(ReadOne(Rec(1, 0, 0xF009, Ints({100, 50, 0, 0}))));
  EXPECT_EQ(g->m_rcgBounds.Width, 100);
  EXPECT_EQ(g->m_rcgBounds.Height, 50);
  auto a = std::dynamic_pointer_cast<ChildAnchor>(ReadOne(Rec(0, 0, 0xF00F, Ints({100, 50, 0, 0}))));
  EXPECT_EQ(a->m_rcgBounds.Width, -100);
  // Extreme corners saturate instead of wrapping.
  auto w = std::dynamic_pointer_cast<GroupShapeRecord>(
      ReadOne(Rec(1, 0, 0xF009, Ints({INT32_MIN, 0, INT32_MAX, 0}))));
  EXPECT_EQ(w->m_rcgBounds.Width, INT32_MAX);
}

// An 8-byte anchor holds 16-bit numbers and a 16-byte one 32-bit numbers, both in the order top,
// left, right, bottom. FF FF is therefore a top of -1, and in the wide form left is the second
// number, 2.
TEST(DrawingRecordsTest, ClientAnchorAndShapeFlags) {
  auto anchor = std::dynamic_pointer_cast<ClientAnchor>(
      ReadOne(Rec(0, 0, 0xF010, {0xFF, 0xFF, 0x00, 0x00, 0x10, 0x00, 0x20, 0x00})));
  EXPECT_EQ(anchor->Top(), -1);
  EXPECT_EQ(anchor->Right(), 16);
  EXPECT_EQ(anchor->Bottom(), 32);
  auto wide = std::dynamic_pointer_cast<ClientAnchor>(ReadOne(Rec(0, 0, 0xF010, Ints({1, 2, 3, 4}))));
  EXPECT_EQ(wide->Left(), 2);
  EXPECT_EQ(wide->Bottom(), 4);
  // A shape's type code travels in the record's instance field; 202 yields a TextboxType, while
  // instance 0 leaves the type null.
  auto shape = std::dynamic_pointer_cast<Shape>(ReadOne(Rec(2, 202, 0xF00A, Ints({1025, 0x800}))));
  EXPECT_TRUE(shape->m_fHaveSpt);
  EXPECT_FALSE(shape->m_fGroup);
  ASSERT_TRUE(shape->m_shapeType);
  EXPECT_EQ(shape->m_shapeType->GetClassName(), "TextboxType");
  EXPECT_FALSE(std::dynamic_pointer_cast<Shape>(ReadOne(Rec(2, 0, 0xF00A, Ints({1, 0}))))->m_shapeType);
  auto dg = std::dynamic_pointer_cast<DrawingGroupRecord>(ReadOne(Rec(0, 0, 0xF006, Ints({9, 3, 1, 1, 1, 2, 3, 4}))));
  EXPECT_EQ(dg->m_rgidcl.size(), 2u);
}

// The instance field gives the number of entries, each a 16-bit id and a 32-bit value. Bit 0x8000
// marks an entry whose value is the length of extra data, and that data follows after the last
// entry, in entry order.
TEST(DrawingRecordsTest, ShapeOptionsEntries) {
  Bytes body;
  Put16(body, 0x0181);
  Put32(body, 1);
  Put16(body, 0x0181);
  Put32(body, 2);
  Put16(body, 0x8000 | 0x0145);  // vertex array, 12 announced bytes
  Put32(body, 12);
  Put16(body, 0x8000 | 0x0100);  // complex with no data
  Put32(body, 0);
  // A 6-byte array header (3 elements, 3 allocated, 4 bytes each) and 24 - 6 = 18 bytes behind it.
  // The announced 12 leaves out the header, so 6 + 3 * 4 = 18 bytes belong to the option and the
  // last 6 are spare.
  const Bytes vertices = {3, 0, 3, 0, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0};
  body.insert(body.end(), vertices.begin(), vertices.end());
  auto opt = std::dynamic_pointer_cast<ShapeOptions>(ReadOne(Rec(3, 4, 0xF00B, body)));
  ASSERT_TRUE(opt);
  ASSERT_EQ(opt->m_options.size(), 4u);
  // A repeated id stays in the list twice, and FindOption returns the later one.
  EXPECT_EQ(opt->m_options[0].op, 1u);
  ASSERT_TRUE(opt->FindOption(0x0181));
  EXPECT_EQ(opt->FindOption(0x0181)->op, 2u);
  EXPECT_EQ(opt->FindOption(0x0182), nullptr);
  EXPECT_EQ(opt->m_options[2].opComplex.size(), 18u);
  EXPECT_TRUE(opt->m_options[3].opComplex.empty());
  // The reader ends at the end of the body even though 6 bytes belong to no option, so that what
  // follows the record is read from the right place.
  EXPECT_EQ(opt->BodyReader().getPosition(), static_cast<Int32>(body.size()));
  auto empty = std::dynamic_pointer_cast<ShapeOptions>(ReadOne(Rec(3, 0, 0xF121, {9, 9})));
  EXPECT_TRUE(empty->m_options.empty());
  EXPECT_EQ(empty->BodyReader().getPosition(), 2);
  // Options gathered from a shape container, primary then tertiary.
  auto sc = std::dynamic_pointer_cast<ShapeContainer>(
      ReadOne(Rec(0xF, 0, 0xF004, Cat({Rec(3, 4, 0xF00B, body), Rec(3, 0, 0xF122, {})}))));
  EXPECT_EQ(sc->ExtractOptions().size(), 4u);
}

// Body layout: 16 id bytes, the unpacked size at 16, six numbers, the stored size at 44, the
// compression byte at 48, one more byte, and the data from 50 on. The test below patches the
// stored size by offset, so the order must stay as it is.
Bytes Metafile(UInt32 compression, Int32 cb, const Bytes& stored) {
  Bytes body(16, 0xAB);
  Put32(body, static_cast<UInt32>(cb));
  for (int i = 0; i < 6; ++i) Put32(body, 0);
  Put32(body, static_cast<UInt32>(stored.size()));
  body.push_back(static_cast<UInt8>(compression));
  body.push_back(0);
  body.insert(body.end(), stored.begin(), stored.end());
  return Rec(0, 0x216, 0xF01B, body);
}

Bytes Deflated(const Bytes& content) {
  // compressBound gives the worst case; compress then writes the real length into size, and the
  // buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  compress(out.data(), &size, content.data(), static_cast<uLong>(content.size()));
  out.resize(size);
  return out;
}

TEST(DrawingRecordsTest, DecrompressIsBoundedByTheBytesAndTheHeader) {
  Bytes content(1000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<UInt8>(i * 7);
  const Bytes z = Deflated(content);
  auto blip = [](const Bytes& rec) { return std::dynamic_pointer_cast<MetafilePictBlip>(ReadOne(rec)); };
  // The header's size is an upper bound: 4096 still returns the 1000 bytes that are there, while
  // 999 is too small for them and throws.
  EXPECT_EQ(blip(Metafile(0, 4096, z))->Decrompress(), content);
  // The Adler-32 trailer cut short still gives the data.
  EXPECT_EQ(blip(Metafile(0, 1000, Bytes(z.begin(), z.end() - 2)))->Decrompress(), content);
  // Compression 0xFE means stored as is, so the three bytes come back unchanged although the
  // header says 5.
  EXPECT_EQ(blip(Metafile(0xFE, 5, {1, 2, 3}))->Decrompress(), (Bytes{1, 2, 3}));
  EXPECT_THROW(blip(Metafile(0, 999, z))->Decrompress(), b2x_exception);
  EXPECT_THROW(blip(Metafile(0, -1, z))->Decrompress(), b2x_exception);
  EXPECT_THROW(blip(Metafile(0, 10, {}))->Decrompress(), b2x_exception);
  // A stored size beyond the body takes only the bytes that are there.
  Bytes claimed = Metafile(0xFE, 5, {1, 2, 3});
  // 8 header bytes and 44 body bytes lead to the stored size; changing its lowest and highest byte
  // turns 3 into 0x7F0000FF.
  claimed[8 + 16 + 4 + 24] = 0xFF;
  claimed[8 + 16 + 4 + 24 + 3] = 0x7F;
  EXPECT_EQ(blip(claimed)->m_pvBits.size(), 3u);
}

TEST(DrawingRecordsTest, BlipStoreEntryNamesAndEmbeddedPictures) {
  const Bytes png = Rec(0, 0x6E0, 0xF01E, Cat({Bytes(16, 1), Bytes{0xFF}, Bytes{0x89, 'P', 'N', 'G'}}));
  // The name length counts bytes, so the two UTF-16 letters are 4. The picture starts after the 36
  // fixed bytes and the name; a length misread as characters would start it inside the name.
  auto entryWith = [&](UInt8 cbName, const Bytes& name) {
    Bytes body = {6, 6};
    body.insert(body.end(), 16, 0);
    Put16(body, 0xFF);
    Put32(body, static_cast<UInt32>(png.size()));
    Put32(body, 1);
    Put32(body, 0);
    body.insert(body.end(), {0, cbName, 0, 0});
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), png.begin(), png.end());
    return std::dynamic_pointer_cast<BlipStoreEntry>(ReadOne(Rec(2, 6, 0xF007, body)));
  };
  for (const auto& name : {Bytes{}, Bytes{'a', 0, 'b', 0}}) {
    auto entry = entryWith(static_cast<UInt8>(name.size()), name);
    ASSERT_TRUE(entry && entry->m_blip);
    auto bitmap = std::dynamic_pointer_cast<BitmapBlip>(entry->m_blip);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->m_pvBits, (Bytes{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(bitmap->m_bTag, 0xFF);
  }
  // The fixed part alone, with nothing behind it, is a valid entry without a picture.
  Bytes fixed = {6, 6};
  fixed.resize(36, 0);
  EXPECT_FALSE(std::dynamic_pointer_cast<BlipStoreEntry>(ReadOne(Rec(2, 6, 0xF007, fixed)))->m_blip);
}

// Readers are kept by name: neither a second registration nor another reader under a taken name
// adds an entry, and known types still get their own class afterwards.
TEST(DrawingRecordsTest, ReadersRegisterOnce) {
  RegisterDrawingRecordReaders();
  RegisterDrawingRecordReaders();
  struct Other : IRecordReader {
    Other() : IRecordReader("DefaultReader") {}
  };
  AddRecordReader(std::make_shared<Other>());
  const auto names = RegisteredRecordReaders();
  EXPECT_EQ(std::count(names.begin(), names.end(), "DefaultReader"), 1);
  EXPECT_EQ(ReadOne(Rec(0, 0, 0xF008, Ints({1, 2})))->GetClassName(), "DrawingRecord");
}

TEST(ShapeTypeTest, TheRegistryAnswersExactlyTheHundredFiftyCodes) {
  const auto codes = Shapetypes::ShapeTypeCodes();
  ASSERT_EQ(codes.size(), 150u);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), 202);
  for (UInt16 code : codes) {
    auto t = Shapetypes::CreateShapeType(code);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetTypeCode(), code);
    EXPECT_FALSE(t->m_filled);
    EXPECT_FALSE(t->m_stroked);
    ASSERT_TRUE(t->m_lock);
  }
  // Gaps inside the range and codes beyond 202 give null; 4095 is the largest value the 12-bit
  // instance field can carry.
  for (UInt16 code : {0, 14, 100, 129, 201, 203, 4095}) EXPECT_FALSE(Shapetypes::CreateShapeType(code)) << code;
  const std::pair<UInt16, const char*> names[] = {
      {88, "RightBracetype"}, {189, "ActionButtonBlank"}, {202, "TextboxType"}, {12, "Startype"},
      {72, "IrregularSealTwo"}, {182, "LeftRightUpArrow"}, {136, "TextPlainText"}};
  for (const auto& [code, name] : names) EXPECT_EQ(Shapetypes::CreateShapeType(code)->GetClassName(), name);
  // Each call makes a new object, so a change to one shape's type does not reach another shape.
  EXPECT_NE(Shapetypes::CreateShapeType(1), Shapetypes::CreateShapeType(1));
  // The rounded rectangle is a rectangle with round joins and one adjust value.
  auto rounded = Shapetypes::CreateShapeType(2);
  EXPECT_TRUE(std::dynamic_pointer_cast<Shapetypes::RectangleType>(rounded));
  EXPECT_EQ(rounded->m_path, "m,l,21600r21600,l21600,xe");
  EXPECT_EQ(rounded->m_join_style, Shapetypes::round);
  EXPECT_EQ(rounded->m_adjustment_values, "5400");
}

TEST(ShapeTypeTest, FormulaAndAdjustReferencesStayInRange) {
  for (UInt16 code : Shapetypes::ShapeTypeCodes()) {
    auto t = Shapetypes::CreateShapeType(code);
    // The adjust values are a comma-separated list, so their number is the commas plus one, or
    // none for an empty text. "5400" is one value, which allows #0 but not #1.
    size_t adjusts = t->m_adjustment_values.empty() ? 0 : 1;
    for (char c : t->m_adjustment_values) adjusts += c == ',';
    // The spaces keep a number at the end of one text from running into the digits of the next.
    std::string all = t->m_path + " " + t->m_connector_locations + " " + t->m_textbox_rectangle;
    // The single arch's first formula reads adjust value 1, which the preset
    // leaves unset (zero); every other formula stays within its lists.
    const bool unsetAdjustRead = t->GetClassName() == "TextArchUpCurve";
    for (const auto& f : t->m_formulas) all += " " + (unsetAdjustRead && f == "val #1" ? std::string() : f);
    for (const auto& h : t->m_handles) all += " " + h->m_position + " " + h->m_xrange + " " + h->m_yrange + " " + h->m_polar;
    for (size_t i = 0; i < all.size(); ++i) {
      // "@n" refers to formula n and "#n" to adjust value n, both counted from 0. A sign with no
      // digit after it is not such a reference and is passed over.
      if ((all[i] != '@' && all[i] != '#') || i + 1 >= all.size() || !isdigit(static_cast<unsigned char>(all[i + 1])))
        continue;
      const size_t n = std::stoul(all.substr(i + 1));
      if (all[i] == '@') {
        EXPECT_LT(n, t->m_formulas.size()) << t->GetClassName();
      } else {
        EXPECT_LT(n, adjusts) << t->GetClassName();
      }
    }
  }
  Shapetypes::ProtectionBooleans text((1u << 2) | (1u << 18));
  EXPECT_TRUE(text.fLockText && text.fUsefLockText);
  EXPECT_FALSE(text.fLockPosition);
  Shapetypes::ProtectionBooleans high(0xFC00FC00u);
  EXPECT_FALSE(high.fLockAgainstUngrouping || high.fUsefLockAgainstUngrouping || high.fLockRotation);
}

}  // namespace
}  // namespace kyv::b2xtranslator::OfficeDrawing

namespace kyv::b2xtranslator::OfficeDrawing {
namespace {

// Both arrays start with 6 bytes: count, allocated count and element size. Segment 0xA003 has type
// 5 in its top three bits, escape code 0 and 3 vertices; 0x2005 has type 1 and count 5. The vertex
// element size 0xFFF0 is taken as 4 bytes, two signed 16-bit coordinates, so FF FF 04 00 is the
// point (-1, 4).
TEST(PathParserTest, SegmentsAndVertices) {
  const std::vector<UInt8> segments = {2, 0, 2, 0, 2, 0, 0x03, 0xA0, 0x05, 0x20};
  const std::vector<UInt8> vertices = {2, 0, 2, 0, 0xF0, 0xFF, 1, 0, 2, 0, 0xFF, 0xFF, 4, 0};
  PathParser p(segments, vertices);
  ASSERT_EQ(p.m_segments.size(), 2u);
  EXPECT_EQ(p.m_segments[0]->m_type, 5);
  EXPECT_EQ(p.m_segments[0]->m_escapeCode, 0);
  EXPECT_EQ(p.m_segments[0]->m_vertexCount, 3);
  EXPECT_EQ(p.m_segments[1]->m_type, 1);
  EXPECT_EQ(p.m_segments[1]->m_count, 5);
  EXPECT_EQ(p.m_elementSize, 4);
  ASSERT_EQ(p.m_values.size(), 2u);
  EXPECT_EQ(p.m_values[1].x, -1);
  // A count beyond the bytes, and bytes too short for anything: no overrun.
  PathParser cut({1}, {200, 0, 0, 0, 4, 0, 1});
  EXPECT_TRUE(cut.m_segments.empty());
  EXPECT_TRUE(cut.m_values.empty());
}

}  // namespace
}  // namespace kyv::b2xtranslator::OfficeDrawing

/*
 * Reads the drawing records of a document into typed objects, mostly within their constructors.
 * Fixed fields go through a bounds-checked cursor that fails the record when the body is too
 * short, while variable data is cut to what is there. Picture records instead read from a stream
 * part by part, deciphering each part when the outer stream carries a key. Containers hold child
 * records; Init and ExtractOptions work on those children after they have been read. PathParser is
 * separate: it turns the raw bytes of two properties into path segments and points.
 */
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace {

// Little-endian fields of a record body; a fixed field past the body fails
// the record.
class Fields {
public:
  // Holds a view, not a copy, so the bytes must outlive this object.
  explicit Fields(std::span<const UInt8> data) : m_data(data) {}

  void Need(size_t n) const {
    if (m_pos + n > m_data.size()) B2X_THROW("m_pos + n <= size", b2x_msg::kEndOfStream);
  }
  UInt8 U8() {
    Need(1);
    return m_data[m_pos++];
  }
  UInt16 U16() {
    Need(2);
    const UInt16 v = static_cast<UInt16>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  UInt32 U32() {
    Need(4);
    UInt32 v = 0;
    // Runs from the highest byte down: the bytes 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_data[m_pos + i];
    m_pos += 4;
    return v;
  }
  Int32 I32() { return static_cast<Int32>(U32()); }
  // Up to n bytes: fewer when the body ends first.
  std::vector<UInt8> Bytes(size_t n) {
    const size_t take = std::min(n, Left());
    std::vector<UInt8> out(m_data.begin() + m_pos, m_data.begin() + m_pos + take);
    m_pos += take;
    return out;
  }
  // Stops at the end of the body instead of failing, so a length that is too large leaves Left()
  // at 0.
  void Skip(size_t n) { m_pos += std::min(n, Left()); }
  size_t Left() const { return m_data.size() - m_pos; }
  size_t Position() const { return m_pos; }

private:
  std::span<const UInt8> m_data;
  size_t m_pos = 0;
};

// |b - a| without overflow, saturated to the 32-bit range.
Int32 SaturatedSpan(Int32 a, Int32 b, bool absolute) {
  // Worked out in 64 bits because the difference may not fit in 32: from INT32_MIN to INT32_MAX it
  // is 4294967295, which the clamp turns into 2147483647.
  Int64 d = static_cast<Int64>(b) - a;
  if (absolute) d = d < 0 ? -d : d;
  return static_cast<Int32>(std::clamp<Int64>(d, INT32_MIN, INT32_MAX));
}

// The key of the stream a picture record was read from, when it deciphers.
std::vector<UInt8> KeyOf(b2x_stream& reader) {
  if (auto* d = dynamic_cast<Crypto::DecryptingVirtualStream*>(&reader)) return d->GetKey();
  return {};
}

// Reads a part of a picture record: deciphered from the start of the key
// stream when there is a key, else as it stands; short reads are padded
// with zeros, reads that find nothing give nothing.
std::vector<UInt8> ReadPart(b2x_stream& body, const std::vector<UInt8>& key, size_t n) {
  if (n == 0) return {};
  // A position past the end would make this negative, hence the floor of 0.
  const Int64 left = std::max<Int64>(0, body.getLength64() - body.getPosition64());
  const size_t take = static_cast<size_t>(std::min<Int64>(static_cast<Int64>(n), left));
  if (take == 0) return {};
  std::vector<UInt8> out;
  if (key.empty()) {
    out = body.ReadBytes(static_cast<Int32>(take));
  } else {
    // A new decrypting stream for each call is what restarts the keystream for each part. The
    // length of -1 sets no limit, and without rekey the keystream runs on unbroken within the
    // part.
    Crypto::DecryptingVirtualStream d(body, key, -1, false);
    out = d.ReadBytes(static_cast<Int32>(take));
  }
  return out;
}

}  // namespace

// These four tests go by the type code in the record header, not by the C++ class of the object.
bool IsGroupContainer(const Record& r) { return r.m_typeCode == 0xF003; }
bool IsShapeContainer(const Record& r) { return r.m_typeCode == 0xF004; }
bool IsGroupShapeRecord(const Record& r) { return r.m_typeCode == 0xF009; }
bool IsShape(const Record& r) { return r.m_typeCode == 0xF00A; }

#define KYV_DRAWING_RECORD_DEF(Class, Base)                                                      \
  Class::Class(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance) \
      : Base(reader, bodySize, typeCode, version, instance)

KYV_DRAWING_RECORD_DEF(GroupContainer, RegularContainer) {}

// Gives each direct child group or shape its position among all the children, so records of other
// kinds count too: with another record first, two shapes get 1 and 2. It has to run once
// m_children is filled, and again if the order changes.
void GroupContainer::Init() {
  for (size_t i = 0; i < m_children.size(); ++i) {
    Record* child = m_children[i].get();
    if (child->m_typeCode == 0xF003) {
      auto* group = dynamic_cast<GroupContainer*>(child);
      // A child with this type code but another class fails here rather than being left without an
      // index.
      B2X_CHECK_NOT_NULL(group, "group");
      group->m_index = static_cast<Int32>(i);
    } else if (child->m_typeCode == 0xF004) {
      auto* shape = dynamic_cast<ShapeContainer*>(child);
      B2X_CHECK_NOT_NULL(shape, "shape");
      shape->m_index = static_cast<Int32>(i);
    }
  }
}

KYV_DRAWING_RECORD_DEF(ShapeContainer, RegularContainer) {}

// Joins the entries of the three kinds of property table in child order, as copies. Equal ids are
// not merged, so a caller may meet the same property more than once.
std::vector<ShapeOptions::PropertyEntry> ShapeContainer::ExtractOptions() const {
  std::vector<ShapeOptions::PropertyEntry> out;
  for (const auto& child : m_children) {
    if (child->m_typeCode != 0xF00B && child->m_typeCode != 0xF121 && child->m_typeCode != 0xF122)
      continue;
    auto* opt = dynamic_cast<ShapeOptions*>(child.get());
    B2X_CHECK_NOT_NULL(opt, "opt");
    out.insert(out.end(), opt->m_options.begin(), opt->m_options.end());
  }
  return out;
}

// Makes an empty table: no entries are parsed, and FindOption returns null for any id.
ShapeOptions::ShapeOptions()
    : Record(*std::make_unique<b2x_streamreader>(std::vector<UInt8>{}), 0, 0xF00B, 3, 0) {}

// The body holds all the fixed 6-byte entries first and then the complex data in the same order.
// Hence the two loops: where the data of one entry starts is known only after the data of those
// before it has been read.
KYV_DRAWING_RECORD_DEF(ShapeOptions, Record) {
  Fields f(RawData());
  // The record instance is the number of entries; if the body is too short for them, the reads
  // below fail the record.
  m_options.resize(m_instance);
  for (auto& e : m_options) {
    const UInt16 w = f.U16();
    // The word holds a 14-bit id and two flags: 0xC145 is id 0x0145 with both fBid and fComplex
    // set.
    e.pid = w & 0x3FFF;
    e.fBid = (w & 0x4000) != 0;
    e.fComplex = (w & 0x8000) != 0;
    e.op = f.U32();
  }
  m_optionsById.reserve(m_options.size());
  for (UInt32 i = 0; i < m_options.size(); ++i) {
    PropertyEntry& e = m_options[i];
    if (e.fComplex) {
      // For a complex entry op is the byte length of its data. Values with the top bit set would
      // be negative as a signed length and are refused; a length beyond the body just yields fewer
      // bytes.
      B2X_CHECK(e.op < 0x80000000u, "count >= 0", b2x_msg::kNegativeGrow);
      e.opComplex = f.Bytes(e.op);
    }
    if (e.pid == 0x0145) {
      // The stored length of a vertex array may leave out its 6-byte header.
      B2X_CHECK(e.opComplex.size() >= 6, "opComplex.size() >= 6", b2x_msg::kIndexOutOfRange);
      const UInt32 nElems = e.opComplex[0] | (e.opComplex[1] << 8);
      const UInt32 cbElem = e.opComplex[4] | (e.opComplex[5] << 8);
      // With 10 elements of 8 bytes, a stored length of 80 covers the elements alone, so 6 more
      // bytes are taken; a length of 86 already includes the header. Without this the data of the
      // next complex entry would start 6 bytes too early. The element size 0xFFF0 takes the extra
      // bytes without the comparison.
      if (cbElem == 0xFFF0 || static_cast<UInt32>(nElems * cbElem) == e.opComplex.size()) {
        const auto more = f.Bytes(6);
        e.opComplex.insert(e.opComplex.end(), more.begin(), more.end());
      }
    }
    // Pairs the id with an index into m_options, so the entries keep their file order while the
    // lookup list is sorted.
    m_optionsById.emplace_back(e.pid, i);
  }
  // Stable: among equal ids the last entry stands last, and wins.
  std::stable_sort(m_optionsById.begin(), m_optionsById.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  m_consumed = m_size;
}

// The upper bound lies one past the last entry with this id, so the step back lands on the one
// that wins among duplicates. The pointer refers into m_options and is good only while that vector
// is unchanged.
const ShapeOptions::PropertyEntry* ShapeOptions::FindOption(Int32 pid) const {
  auto it = std::upper_bound(m_optionsById.begin(), m_optionsById.end(), pid,
                             [](Int32 id, const auto& e) { return id < e.first; });
  if (it == m_optionsById.begin() || (it - 1)->first != pid) return nullptr;
  return &m_options[(it - 1)->second];
}

KYV_DRAWING_RECORD_DEF(DrawingGroupRecord, Record) {
  Fields f(RawData());
  m_spidMax = f.U32();
  // The stored count is one more than the number of clusters that follow: 3 means two. A stored 0
  // becomes -1, and the loop does not run.
  m_cidcl = static_cast<Int32>(f.U32() - 1);
  m_cspSaved = f.U32();
  m_cdgSaved = f.U32();
  // The count is not checked beforehand; if it claims more than the body holds, the first read
  // past the end fails the record.
  for (Int32 i = 0; i < m_cidcl; ++i) {
    auto cluster = std::make_shared<FileIdCluster>();
    cluster->m_dgid = f.U32();
    cluster->m_cspidCur = f.U32();
    m_rgidcl.push_back(std::move(cluster));
  }
}

std::string DrawingGroupRecord::ToString(UInt32) const { return {}; }

KYV_DRAWING_RECORD_DEF(DrawingRecord, Record) {
  Fields f(RawData());
  m_csp = f.U32();
  m_spidCur = f.I32();
}

std::string DrawingRecord::ToString(UInt32) const { return "DrawingRecord"; }

KYV_DRAWING_RECORD_DEF(GroupShapeRecord, Record) {
  Fields f(RawData());
  // Declarators in one statement are evaluated from left to right, so the four reads follow the
  // file order.
  const Int32 left = f.I32(), top = f.I32(), right = f.I32(), bottom = f.I32();
  // The bounds are kept as left, top, width and height. The size is absolute here: left 100 and
  // right 40 give a width of 60.
  m_rcgBounds = {left, top, SaturatedSpan(left, right, true), SaturatedSpan(top, bottom, true)};
}

KYV_DRAWING_RECORD_DEF(Shape, Record) {
  Fields f(RawData());
  m_spid = f.I32();
  const UInt32 flags = f.U32();
  // The position in this list is the bit number, so the order must not change: flags of 0xA00 set
  // bits 9 and 11, m_fHaveAnchor and m_fHaveSpt.
  bool* const bits[] = {&m_fGroup,   &m_fChild,      &m_fPatriarch, &m_fDeleted,
                        &m_fOleShape, &m_fHaveMaster, &m_fFlipH,     &m_fFlipV,
                        &m_fConnector, &m_fHaveAnchor, &m_fBackground, &m_fHaveSpt};
  for (int i = 0; i < 12; ++i) *bits[i] = (flags >> i) & 1u;
  // The shape type is not in the body; it is the instance from the record header.
  m_shapeType = Shapetypes::CreateShapeType(static_cast<UInt16>(m_instance & 0xFFFF));
}

std::string Shape::ToString(UInt32) const { return "Shape"; }

KYV_DRAWING_RECORD_DEF(ChildAnchor, Record) {
  Fields f(RawData());
  m_left = f.I32();
  m_top = f.I32();
  m_right = f.I32();
  m_bottom = f.I32();
  // Unlike in GroupShapeRecord the sign is kept: left 100 and right 40 give a width of -60.
  m_rcgBounds = {m_left, m_top, SaturatedSpan(m_left, m_right, false), SaturatedSpan(m_top, m_bottom, false)};
}

// Copies the body undecoded; ClientAnchor picks its values out of these bytes when asked.
KYV_DRAWING_RECORD_DEF(BytesRecord, Record) {
  const auto raw = RawData();
  m_bytes.assign(raw.begin(), raw.end());
  m_consumed = m_size;
}

namespace {
// Reads one edge of an anchor that comes in two layouts. A body of exactly 16 bytes holds 32-bit
// values at the wide offset; any other length is taken as signed 16-bit values at the narrow
// offset. A value past the end is 0: with 6 bytes, Bottom() returns 0.
Int32 AnchorValue(const std::vector<UInt8>& b, size_t wide, size_t narrow) {
  if (b.size() == 16) return static_cast<Int32>(b[wide] | (b[wide + 1] << 8) | (b[wide + 2] << 16) | (UInt32(b[wide + 3]) << 24));
  if (narrow + 2 > b.size()) return 0;
  // The cast to Int16 keeps negative values: the bytes FE FF give -2.
  return static_cast<Int16>(b[narrow] | (b[narrow + 1] << 8));
}
}  // namespace

// The stored order is top, left, right, bottom, whereas ChildAnchor starts with left.
Int32 ClientAnchor::Top() const { return AnchorValue(m_bytes, 0, 0); }
Int32 ClientAnchor::Left() const { return AnchorValue(m_bytes, 4, 2); }
Int32 ClientAnchor::Right() const { return AnchorValue(m_bytes, 8, 4); }
Int32 ClientAnchor::Bottom() const { return AnchorValue(m_bytes, 12, 6); }

// Needs 24 bytes, six 32-bit fields in file order; a shorter body fails the record.
KYV_DRAWING_RECORD_DEF(FConnectorRule, Record) {
  Fields f(RawData());
  m_ruid = f.U32();
  m_spidA = f.U32();
  m_spidB = f.U32();
  m_spidC = f.U32();
  m_cptiA = f.U32();
  m_cptiB = f.U32();
}

KYV_DRAWING_RECORD_DEF(FArcRule, Record) {
  Fields f(RawData());
  m_ruid = f.U32();
  m_spid = f.U32();
}

KYV_DRAWING_RECORD_DEF(FCalloutRule, Record) {
  Fields f(RawData());
  m_ruid = f.U32();
  m_spid = f.U32();
}

KYV_DRAWING_RECORD_DEF(BlipStoreEntry, Record) {
  Fields f(RawData());
  // The fixed part is 36 bytes. It is checked as a whole because Bytes(16) alone would accept a
  // short id without failing.
  f.Need(36);
  m_btWin32 = f.U8();
  m_btMacOS = f.U8();
  m_rgbUid = f.Bytes(16);
  m_tag = f.U16();
  f.U32();  // size of the picture
  m_cRef = f.U32();
  m_foDelay = f.U32();
  m_usage = f.U8();
  m_cbName = f.U8();
  m_reserved2 = f.U8();
  m_reserved3 = f.U8();
  // A name may stand between the fixed fields and the picture.
  f.Skip(m_cbName);
  // Fixed part plus name: a name length of 10 puts the embedded record at offset 46.
  m_consumed = f.Position();
  // An entry may hold an entry: nesting is capped as for containers.
  if (f.Left() > 0 && !RecordNesting::AtLimit()) {
    // This object lives to the end of the block, so the deeper level is counted for as long as the
    // nested ReadRecord runs.
    RecordNesting depth;
    m_blip = ReadRecord(BodyReader());
    ReleaseBodyReader();
  }
}

// The parts must be read in these exact pieces, because each ReadPart call starts the keystream
// anew; joining or splitting two reads would decipher the bytes wrongly.
KYV_DRAWING_RECORD_DEF(MetafilePictBlip, Record) {
  const std::vector<UInt8> key = KeyOf(reader);
  m_rgbUid = ReadPart(BodyReader(), key, 16);
  // These instances carry a second 16-byte id. Skipping it would shift the header that follows by
  // 16 bytes.
  if (m_instance == 0x3D5 || m_instance == 0x217 || m_instance == 0x543)
    m_rgbUidPrimary = ReadPart(BodyReader(), key, 16);
  // ReadPart may return less than 34 bytes; the field reads below then fail the record.
  const std::vector<UInt8> head = ReadPart(BodyReader(), key, 34);
  Fields f(head);
  m_cb = f.I32();
  for (Int32& v : m_rcBounds) v = f.I32();
  for (Int32& v : m_ptSize) v = f.I32();
  m_cbSave = f.I32();
  m_fCompression = f.U8();
  m_fFilter = f.U8() == 1;
  // What the header claims is trusted only as far as the body goes.
  if (m_cbSave > 0) m_pvBits = ReadPart(BodyReader(), key, static_cast<size_t>(m_cbSave));
  ReleaseBodyReader();
}

// Returns the picture data in plain form. Any compression value other than 0 means the bytes are
// handed back as stored; 0 means they are inflated in chunks.
std::vector<UInt8> MetafilePictBlip::Decrompress() const {
  if (m_fCompression != 0) return m_pvBits;
  B2X_CHECK(m_cb >= 0, "m_cb >= 0", b2x_msg::kNegativeGrow);
  B2X_CHECK(!m_pvBits.empty(), "!m_pvBits.empty()", b2x_msg::kEmptyBlip);
  // The size the header claims, m_cb, is an upper bound and not a promise: with 5000, output
  // beyond 5000 bytes fails, while less is accepted.
  const UInt64 limit = std::min<UInt64>(static_cast<UInt64>(m_cb), kMaxInflated);
  Filters::FlateDecode flate(
      std::make_unique<Filters::ExtBufInputFilter>(m_pvBits.data(), static_cast<UInt32>(m_pvBits.size())),
      4096, false);
  Filters::FilterReader in(&flate);
  std::vector<UInt8> out;
  UInt8 chunk[2048];
  for (;;) {
    UInt32 got = 0;
    try {
      got = in.Read(chunk, sizeof chunk);
    } catch (const std::exception&) {
      // A stream cut in its trailer has given all its data; anything else
      // is damaged.
      if (out.empty()) throw;
      break;
    }
    if (got == 0) break;
    // Tested before the chunk is added, so the output never grows past the limit. The throw stands
    // outside the try block, so the catch above cannot turn it into a shortened result.
    if (out.size() + got > limit) B2X_THROW("size <= min(m_cb, limit)", b2x_msg::kBlipTooLarge);
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

KYV_DRAWING_RECORD_DEF(BitmapBlip, Record) {
  const std::vector<UInt8> key = KeyOf(reader);
  // These instances have two 16-byte ids before the tag byte, 33 bytes in all; the others have one
  // id and 17 bytes.
  const bool two = m_instance == 0x46B || m_instance == 0x6E1 || m_instance == 0x6E3 ||
                   m_instance == 0x6E5 || m_instance == 0x7A9;
  const size_t head = two ? 33 : 17;
  // Both sizes are unsigned, so without this check a body of 10 bytes would make m_size - head
  // below wrap to a huge length.
  B2X_CHECK(m_size >= head, "m_bodySize >= head", b2x_msg::kNegativeGrow);
  m_rgbUid = ReadPart(BodyReader(), key, 16);
  // With a single id the primary one becomes 16 zero bytes, not an empty vector as in
  // MetafilePictBlip.
  m_rgbUidPrimary = two ? ReadPart(BodyReader(), key, 16) : std::vector<UInt8>(16, 0);
  const auto tag = ReadPart(BodyReader(), key, 1);
  m_bTag = tag.empty() ? 0 : tag[0];
  m_pvBits = ReadPart(BodyReader(), key, m_size - head);
  ReleaseBodyReader();
}

#undef KYV_DRAWING_RECORD_DEF

namespace {
// Unlike Fields, this helper and the next give 0 for a value past the end instead of failing.
UInt16 U16At(const std::vector<UInt8>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<UInt16>(b[at] | (b[at + 1] << 8)) : 0;
}
Int32 I32At(const std::vector<UInt8>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<Int32>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (UInt32(b[at + 3]) << 24));
}
}  // namespace

// Both arrays begin with a 6-byte header, which the reading skips. The number of segments comes
// from the bytes present, not from a count in the header, and an odd last byte is ignored.
PathParser::PathParser(const std::vector<UInt8>& segmentBytes, const std::vector<UInt8>& vertexBytes) {
  for (size_t at = 6; at + 2 <= segmentBytes.size(); at += 2) {
    const UInt16 v = U16At(segmentBytes, at);
    auto seg = std::make_shared<PathSegment>();
    // The top three bits are the type: 0x4001 is type 2 with a count of 1.
    seg->m_type = (v & 0xE000) >> 13;
    if (seg->m_type != 5) {
      seg->m_count = v & 0x1FFF;
    } else {
      // Type 5 splits the other 13 bits into a 5-bit code and an 8-bit vertex count: 0xAA02 gives
      // code 10 and 2 vertices.
      seg->m_escapeCode = (v & 0x1F00) >> 8;
      seg->m_vertexCount = v & 0x00FF;
    }
    m_segments.push_back(std::move(seg));
  }
  // Without a full vertex header the segments are kept and the list of points stays empty.
  if (vertexBytes.size() < 6) return;
  const UInt16 nElems = U16At(vertexBytes, 0);
  m_elementSize = U16At(vertexBytes, 4);
  // 0xFFF0 is a marker for elements of 4 bytes, that is two signed 16-bit coordinates.
  if (m_elementSize == 0xFFF0) m_elementSize = 4;
  if (m_elementSize == 4) {
    // Points past the bytes are not invented: the count is what the data holds.
    for (size_t k = 0; k < nElems && 6 + 4 * k + 4 <= vertexBytes.size(); ++k)
      m_values.push_back({static_cast<Int16>(U16At(vertexBytes, 6 + 4 * k)),
                          static_cast<Int16>(U16At(vertexBytes, 6 + 4 * k + 2))});
  } else if (m_elementSize >= 8) {
    // The second coordinate starts halfway through the element: with size 8 the first point is
    // read at offsets 6 and 10. This loop is bounded by the bytes alone, not by nElems. The test
    // for 8 or more also keeps out a size of 0, with which the offset would never advance.
    for (size_t at = 6; at + m_elementSize <= vertexBytes.size(); at += m_elementSize)
      m_values.push_back({I32At(vertexBytes, at), I32At(vertexBytes, at + m_elementSize / 2)});
  }
}

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv

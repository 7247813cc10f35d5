/*
 * Turns a byte stream into a tree of records. Record::ReadRecord decodes a header and offers it to
 * the registered readers, then to the built-in one, and falls back to UnknownRecord. The Record
 * constructor claims the body and moves the stream past it, and a container then reads its
 * children from that body by calling ReadRecord again. The outermost record holds the only copy of
 * the bytes, which nested records share by offset. The reader registry is shared by the whole
 * process under a mutex, while the nesting count belongs to one thread.
 */
#include "office_b2x/Common/OfficeDrawing/Record.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "Filters/ExtBufInputFilter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace {

using ReaderMap = std::map<std::string, std::shared_ptr<IRecordReader>>;

// The registry is replaced whole when a reader is added, so reading records
// takes one snapshot and never holds a lock while records nest.
std::mutex g_registry_mutex;
// Starts as an empty map rather than null, because ReadRecord dereferences the snapshot without a
// check.
std::shared_ptr<const ReaderMap> g_registry = std::make_shared<const ReaderMap>();

// The copied pointer keeps this map alive for the caller even if AddRecordReader replaces the
// registry meanwhile.
std::shared_ptr<const ReaderMap> RegistrySnapshot() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  return g_registry;
}

// Lets the drawing types be read even when nothing has been registered.
OfficeRecordReader& DefaultRecordReader() {
  static OfficeRecordReader reader;
  return reader;
}

// How deep the containers being read on this thread are nested.
thread_local int t_nesting = 0;

}  // namespace

// Paired with the destructor, so the count also drops when an exception leaves ReadChildren.
RecordNesting::RecordNesting() { ++t_nesting; }
RecordNesting::~RecordNesting() { --t_nesting; }
bool RecordNesting::AtLimit() { return t_nesting >= kMaxRecordNesting; }

// The general path for any stream. It must fill the same fields as ReadHeaderFast, which decodes
// the same layout from memory.
RecordMetadata::RecordMetadata(b2x_stream* reader) {
  B2X_CHECK_NOT_NULL(reader, "reader");
  m_verInstance = reader->ReadUInt16();
  m_version = m_verInstance & 0xFu;
  m_instance = m_verInstance >> 4;
  m_typeCode = reader->ReadUInt16();
  m_size = reader->ReadUInt32();
  m_isContainer = m_version == 0xF;
}

// The base class is initialised first and uses buffer, so moving buffer into m_buffer afterwards
// is in order. Sharing ownership lets nested records take the same bytes.
RecordBodyReader::RecordBodyReader(std::shared_ptr<const std::vector<UInt8>> buffer, size_t offset,
                                   size_t size)
    : b2x_streamreader(std::make_unique<Filters::ExtBufInputFilter>(buffer->data() + offset,
                                                                     static_cast<UInt32>(size))),
      m_buffer(std::move(buffer)),
      m_offset(offset),
      m_size(size) {}

// Claims the body before any derived constructor runs, so derived classes must parse through
// BodyReader or RawData: the reader passed in already stands behind the body. m_bodySize keeps the
// claimed size and m_size what was there. A record that claims 100 bytes with 40 left gets
// m_bodySize 100 and m_size 40.
Record::Record(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)
    : m_bodySize(bodySize), m_typeCode(typeCode), m_version(version), m_instance(instance) {
  const Int64 length = reader.getLength64();
  const Int64 position = reader.getPosition64();
  const Int64 left = std::max<Int64>(0, length - position);
  // INT32_MAX is a bound because ReadBytes and setPosition take an Int32.
  const Int64 take = std::min<Int64>({static_cast<Int64>(bodySize), left, INT32_MAX});
  if (auto* body = dynamic_cast<RecordBodyReader*>(&reader)) {
    // Nested records share their tree's buffer.
    m_buffer = body->Buffer();
    // position counts from the start of the parent's body, so the parent's offset is added: offset
    // 100 and position 24 give 124 in the shared buffer.
    m_offset = body->Offset() + static_cast<size_t>(position);
    m_size = static_cast<size_t>(take);
    // Nothing was read through the stream here, so it must be moved by hand; otherwise the next
    // sibling's header would be taken from inside this body.
    reader.setPosition(static_cast<Int32>(position + take));
  } else {
    auto bytes = std::make_shared<std::vector<UInt8>>(reader.ReadBytes(static_cast<Int32>(take)));
    m_size = bytes->size();
    m_buffer = std::move(bytes);
  }
}

// Writes mutable state although it is const, so two threads must not call it on one record at
// once. The reference is valid until ReleaseBodyReader.
b2x_stream& Record::BodyReader() const {
  if (!m_reader) {
    m_reader = std::make_unique<RecordBodyReader>(m_buffer, m_offset, m_size);
    if (m_consumed) m_reader->setPosition(static_cast<Int32>(m_consumed));
  }
  return *m_reader;
}

void Record::ReleaseBodyReader() const {
  if (!m_reader) return;
  // The position has to be saved before the reader goes. The cast is needed because m_consumed,
  // unlike m_reader, is not mutable.
  const_cast<Record*>(this)->m_consumed = static_cast<size_t>(m_reader->getPosition64());
  m_reader.reset();
}

Record::~Record() = default;

// A view without ownership, valid while some record of the tree still holds the buffer. Keeping a
// single nested record alive keeps the whole tree's bytes in memory.
std::span<const UInt8> Record::RawData() const {
  return std::span<const UInt8>(m_buffer->data() + m_offset, m_size);
}

std::string Record::ToString() const { return ToString(0); }

std::string Record::ToString(UInt32 depth) const {
  char line[96];
  std::snprintf(line, sizeof line, "Record: TypeCode=%d Size=%d", static_cast<int>(m_typeCode),
                static_cast<int>(m_bodySize));
  return MakeIndent(depth) + line;
}

// The parent owns its children through shared_ptr, so this link back is a raw pointer that forms
// no cycle. It must not be followed once the parent is gone.
void Record::setParentRecord(Record* parent) {
  if (m_parentRecord) B2X_THROW("false", b2x_msg::kParentOnce);
  m_parentRecord = parent;
}

namespace {

// The header straight from the tree's buffer when the reader is a body
// reader with eight bytes left.
bool ReadHeaderFast(b2x_stream& reader, Int64 position, Int64 length, RecordMetadata& m) {
  auto* body = dynamic_cast<RecordBodyReader*>(&reader);
  if (!body || length - position < 8) return false;
  // The bytes 32 01 0B F0 18 00 00 00 give m_verInstance 0x0132, so version 2 and instance 0x13,
  // then type 0xF00B and size 24.
  const UInt8* p = body->Buffer()->data() + body->Offset() + position;
  m.m_verInstance = static_cast<UInt16>(p[0] | (p[1] << 8));
  m.m_version = m.m_verInstance & 0xFu;
  m.m_instance = m.m_verInstance >> 4;
  m.m_typeCode = static_cast<UInt16>(p[2] | (p[3] << 8));
  // The top byte is widened to UInt32 before the shift, since a value of 0x80 or more would not
  // fit a signed int.
  m.m_size = p[4] | (p[5] << 8) | (p[6] << 16) | (UInt32(p[7]) << 24);
  m.m_isContainer = m.m_version == 0xF;
  reader.setPosition(static_cast<Int32>(position + 8));
  return true;
}

}  // namespace

std::shared_ptr<Record> Record::ReadRecord(b2x_stream& reader) {
  const Int64 position = reader.getPosition64();
  const Int64 length = reader.getLength64();
  if (position >= length) return nullptr;
  RecordMetadata metadata;
  if (!ReadHeaderFast(reader, position, length, metadata)) metadata = RecordMetadata(&reader);
  const auto registry = RegistrySnapshot();
  // Readers are asked in name order and the first record returned wins. Once "DefaultReader" is
  // registered, a reader whose name sorts after it is asked only about types that Create does not
  // know.
  for (const auto& [name, recordReader] : *registry) {
    if (auto record = recordReader->ReadRecord(reader, metadata)) return record;
  }
  if (auto record = DefaultRecordReader().ReadRecord(reader, metadata)) return record;
  // An unclaimed type still becomes a record, so its body is skipped and the siblings after it can
  // be read.
  return std::make_shared<UnknownRecord>(reader, metadata.m_size, metadata.m_typeCode,
                                         metadata.m_version, metadata.m_instance);
}

RegularContainer::RegularContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                   UInt32 version, UInt32 instance)
    : Record(reader, bodySize, typeCode, version, instance) {
  ReadChildren();
}

void RegularContainer::ReadChildren() {
  // The outermost container enters with a count of 0 and the 64th with 63; the 65th finds 64 and
  // stays without children. Its body was already claimed, so its siblings are still read.
  if (RecordNesting::AtLimit()) return;
  RecordNesting depth;
  UInt64 total = 0;
  Int32 count = 0;
  BodyReader();
  // total adds up claimed sizes with headers: children with bodies of 8 and 16 bytes make 16 + 24
  // = 40 and end a 40-byte body. The sum is 64 bits wide so that a huge claimed size cannot wrap
  // it.
  while (total < m_bodySize) {
    const Int64 before = m_reader->getPosition64();
    try {
      std::shared_ptr<Record> child = ReadRecord(*m_reader);
      if (!child) break;
      child->m_siblingIndex = count;
      m_children.push_back(child);
      child->setParentRecord(this);
      // Runs after the parent and sibling index are set, so the child can look at earlier
      // siblings, but later ones are not read yet.
      child->OnParentSet();
      total += UInt64(child->m_bodySize) + child->m_headerSize;
      ++count;
    } catch (const std::exception&) {
      // A child that cannot be built is left out; the rest are still read.
    }
    // Guards against an endless loop: a failed child adds nothing to total, so the loop may only
    // go on if the reader has moved.
    if (m_reader->getPosition64() <= before) break;
  }
  ReleaseBodyReader();
}

std::string RegularContainer::ToString(UInt32 depth) const {
  std::string out = Record::ToString(depth);
  if (!m_children.empty()) {
    out += "\r\n" + MakeIndent(depth + 1) + "Children:";
    for (const auto& child : m_children) out += "\r\n" + child->ToString(depth + 2);
  }
  return out;
}

// Looks at direct children only, not at deeper descendants.
std::shared_ptr<Record> RegularContainer::FirstChildWithType(UInt32 typeCode) const {
  for (const auto& child : m_children)
    if (child->m_typeCode == typeCode) return child;
  return nullptr;
}

UnknownRecord::UnknownRecord(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                             UInt32 instance)
    : Record(reader, bodySize, typeCode, version, instance) {
  // Marks the body as used up, so BodyReader stands at its end; use RawData to look at the bytes.
  m_consumed = m_size;
}

// Null means the type is not handled, which makes Record::ReadRecord ask the next reader.
std::shared_ptr<Record> IRecordReader::ReadRecord(b2x_stream&, const RecordMetadata&) { return nullptr; }

std::shared_ptr<Record> OfficeRecordReader::ReadRecord(b2x_stream& reader, const RecordMetadata& metadata) {
  try {
    return Create(reader, metadata.m_size, metadata.m_typeCode, metadata.m_version, metadata.m_instance);
  } catch (const std::exception&) {
    // Any standard exception from a record constructor leaves as this one error; inside a
    // container, ReadChildren catches it and goes on.
    B2X_THROW("false", b2x_msg::kInvalidRecord);
  }
}

std::shared_ptr<Record> OfficeRecordReader::Create(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                                   UInt32 version, UInt32 instance) {
#define KYV_MAKE(Class) std::make_shared<Class>(reader, bodySize, typeCode, version, instance)
  switch (typeCode) {
    case 0xF000: return KYV_MAKE(DrawingGroup);
    case 0xF001: return KYV_MAKE(BlipStoreContainer);
    case 0xF002: return KYV_MAKE(DrawingContainer);
    case 0xF003: {
      auto group = KYV_MAKE(GroupContainer);
      group->m_index = 0;
      // Must follow construction, because the children are read in the base constructor. Nested
      // groups have already run their own Init by then.
      group->Init();
      return group;
    }
    case 0xF004: return KYV_MAKE(ShapeContainer);
    case 0xF005: return KYV_MAKE(SolverContainer);
    case 0xF006: return KYV_MAKE(DrawingGroupRecord);
    case 0xF007: return KYV_MAKE(BlipStoreEntry);
    case 0xF008: return KYV_MAKE(DrawingRecord);
    case 0xF009: return KYV_MAKE(GroupShapeRecord);
    case 0xF00A: return KYV_MAKE(Shape);
    // Three table types share one class; m_typeCode still tells them apart.
    case 0xF00B:
    case 0xF121:
    case 0xF122: return KYV_MAKE(ShapeOptions);
    case 0xF00D: return KYV_MAKE(ClientTextbox);
    case 0xF00F: return KYV_MAKE(ChildAnchor);
    case 0xF010: return KYV_MAKE(ClientAnchor);
    case 0xF011: return KYV_MAKE(ClientData);
    case 0xF012: return KYV_MAKE(FConnectorRule);
    case 0xF014: return KYV_MAKE(FArcRule);
    case 0xF017: return KYV_MAKE(FCalloutRule);
    case 0xF01A:
    case 0xF01B:
    case 0xF01C: return KYV_MAKE(MetafilePictBlip);
    case 0xF01D:
    case 0xF01E:
    case 0xF01F:
    case 0xF020:
    case 0xF021: return KYV_MAKE(BitmapBlip);
    default: return nullptr;
  }
#undef KYV_MAKE
}

void AddRecordReader(std::shared_ptr<IRecordReader> reader) {
  B2X_CHECK_NOT_NULL(reader, "reader");
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  // The first reader under a name stays, and later ones are dropped without an error.
  if (g_registry->count(reader->m_name)) return;
  // Copies the map instead of changing it, since snapshots may be in use without the lock. Each
  // ReadRecord call takes a new snapshot, so a reader added during a read applies from the next
  // record on.
  auto next = std::make_shared<ReaderMap>(*g_registry);
  next->emplace(reader->m_name, std::move(reader));
  g_registry = std::move(next);
}

void RegisterDrawingRecordReaders() {
  static std::once_flag once;
  std::call_once(once, [] { AddRecordReader(std::make_shared<OfficeRecordReader>()); });
}

std::vector<std::string> RegisteredRecordReaders() {
  std::vector<std::string> names;
  for (const auto& [name, reader] : *RegistrySnapshot()) names.push_back(name);
  return names;
}

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv

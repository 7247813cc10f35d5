#pragma once
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

// Containers nested deeper than this hold no children: each level costs
// stack, and real files stay far below it.
inline constexpr int kMaxRecordNesting = 64;

// Counts how deep records are nested while they are read on this thread;
// records that would nest deeper than kMaxRecordNesting read no more
// records of their own.
class RecordNesting {
public:
  RecordNesting();
  ~RecordNesting();
  RecordNesting(const RecordNesting&) = delete;
  RecordNesting& operator=(const RecordNesting&) = delete;
  static bool AtLimit();
};

// One decoded 8-byte record header.
class RecordMetadata {
public:
  explicit RecordMetadata(b2x_stream* reader);
  RecordMetadata() = default;

  UInt16 m_verInstance = 0;
  UInt32 m_version = 0;
  UInt32 m_instance = 0;
  UInt16 m_typeCode = 0;
  UInt32 m_size = 0;
  bool m_isContainer = false;
};

// Reads a range of a record tree's one body buffer: records nested in it take
// sub-ranges instead of copies.
class RecordBodyReader : public b2x_streamreader {
public:
  RecordBodyReader(std::shared_ptr<const std::vector<UInt8>> buffer, size_t offset, size_t size);
  const std::shared_ptr<const std::vector<UInt8>>& Buffer() const { return m_buffer; }
  size_t Offset() const { return m_offset; }
  Int64 getLength64() override { return static_cast<Int64>(m_size); }
  Int32 getLength() override { return static_cast<Int32>(m_size); }

private:
  std::shared_ptr<const std::vector<UInt8>> m_buffer;
  size_t m_offset;
  size_t m_size;
};

class Record : public CommonTranslatorLib::IVisitable {
public:
  Record(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance);
  ~Record() override;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  virtual void OnParentSet() {}
  virtual std::string ToString() const;
  virtual std::string ToString(UInt32 depth) const;
  virtual bool HasBodyCheck() const { return true; }
  virtual std::string_view GetClassName() const = 0;

  // The next record of the stream, or nothing at its end.
  static std::shared_ptr<Record> ReadRecord(b2x_stream& reader);
  static std::string MakeIndent(UInt32 depth) { return std::string(2 * depth, ' '); }

  void setParentRecord(Record* parent);
  Record* getParentRecord() const { return m_parentRecord; }
  // The body bytes that were there (at most m_bodySize).
  std::span<const UInt8> RawData() const;
  // A reader over the body, standing where the record's own parsing ended.
  // Made on demand: most records parse their bytes directly and a tree of
  // a million records should not hold a million readers.
  b2x_stream& BodyReader() const;
  // Lets the reader go; the position is kept for the next BodyReader.
  void ReleaseBodyReader() const;

  Record* m_parentRecord = nullptr;
  UInt32 m_headerSize = 8;
  UInt32 m_bodySize;
  Int32 m_siblingIndex = 0;
  UInt32 m_typeCode;
  UInt32 m_version;
  UInt32 m_instance;

protected:
  std::shared_ptr<const std::vector<UInt8>> m_buffer;
  size_t m_offset = 0;
  size_t m_size = 0;
  size_t m_consumed = 0;
  mutable std::unique_ptr<RecordBodyReader> m_reader;
};

class RegularContainer : public Record {
public:
  RegularContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                   UInt32 instance);
  std::string ToString(UInt32 depth) const override;
  using Record::ToString;
  std::string_view GetClassName() const override { return "RegularContainer"; }

  // The first child of the given type, or nothing.
  std::shared_ptr<Record> FirstChildWithType(UInt32 typeCode) const;

  std::vector<std::shared_ptr<Record>> m_children;

protected:
  void ReadChildren();
};

class UnknownRecord : public Record {
public:
  UnknownRecord(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance);
  std::string_view GetClassName() const override { return "UnknownRecord"; }
};

class IRecordReader {
public:
  explicit IRecordReader(std::string name) : m_name(std::move(name)) {}
  virtual std::shared_ptr<Record> ReadRecord(b2x_stream& reader, const RecordMetadata& metadata);
  virtual ~IRecordReader() = default;
  std::string m_name;
};

// Builds the OfficeArt drawing records by type code.
class OfficeRecordReader : public IRecordReader {
public:
  OfficeRecordReader() : IRecordReader("DefaultReader") {}
  std::shared_ptr<Record> ReadRecord(b2x_stream& reader, const RecordMetadata& metadata) override;
  static std::shared_ptr<Record> Create(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode,
                                        UInt32 version, UInt32 instance);
};

// Adds a reader under its name unless one is already registered there.
void AddRecordReader(std::shared_ptr<IRecordReader> reader);
// Registers the drawing reader "DefaultReader", once per process.
void RegisterDrawingRecordReaders();
// The names of the registered readers, in the order they are asked.
std::vector<std::string> RegisteredRecordReaders();

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

// A record of a type the factory does not build: its body bytes.
class UnknownBiffRecord : public BiffRecord {
public:
  explicit UnknownBiffRecord(const BiffRecord& body) : BiffRecord(body), Data(body.Data(), body.Data() + body.Length) {
    Seek(Length);
  }
  std::vector<UInt8> Data;
};

namespace Records {

// A record whose body the factory passes over: it keeps only its header.
template <UInt16 Type>
class PlainRecord : public BiffRecord {
public:
  explicit PlainRecord(const BiffRecord& body) : BiffRecord(body) { Seek(Length); }
};

// The record a FrtWrapper holds stands for it; the wrapper itself is only
// built by the peek.
class FrtWrapper : public BiffRecord {
public:
  explicit FrtWrapper(const BiffRecord& body);
  UInt16 wrappedType = 0;
};

// The record for a header's body, of the class its type stands for.
// Pls and Theme take over the records that continue them, and a wrapper
// gives the record it wraps, so the stream is needed too. A body shorter
// than the fields of its class fails with RecordParseException.
std::unique_ptr<BiffRecord> CreateRecord(BiffStream& stream, const BiffRecord& body);

// One type the factory knows: its class name and whether that class is
// built yet (the others still come back as UnknownBiffRecord).
struct FactoryType {
  UInt16 type;
  const char* name;
  bool wired;
};
const std::vector<FactoryType>& FactoryTypes();

}  // namespace Records

// The next record as an object, the future markers passed over; empty at
// the end of the stream. A forced type replaces the header's (the markers
// drop it).
std::unique_ptr<BiffRecord> ReadNextRecordObject(BiffStream& stream, std::optional<Int32> forcedType = std::nullopt);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat

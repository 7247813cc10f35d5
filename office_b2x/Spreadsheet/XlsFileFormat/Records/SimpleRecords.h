/*
 * Declares small record classes that copy fixed fields out of a record body. Construction is the
 * whole parse: the base takes the body, then the fields are filled in stored order, with the
 * longer constructors defined in the source file. Fields are plain public data that start at zero
 * or false.
 */
#pragma once
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

// Records of a few fields each, read whole by their constructors.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

class BlankGraph : public BiffRecord {
public:
  explicit BlankGraph(const BiffRecord& body);
  UInt16 v1 = 0, v2 = 0, v3 = 0;
};

// A record of one 16-bit value.
template <UInt16 Type>
class WordRecord : public BiffRecord {
public:
  // The id is a template argument although the reading never differs, so that CodePage and Backup,
  // say, are separate types that a cast can tell apart.
  explicit WordRecord(const BiffRecord& body) : BiffRecord(body) { value = ReadUInt16(); }
  UInt16 value = 0;
};
using CalcPrecision = WordRecord<0x000E>;
using Backup = WordRecord<0x0040>;
using CodePage = WordRecord<0x0042>;
using HideObj = WordRecord<0x008D>;
using BuiltInFnGroupCount = WordRecord<0x009C>;
using InterfaceHdr = WordRecord<0x00E1>;
using UsesELFs = WordRecord<0x0160>;
using DSF = WordRecord<0x0161>;
using RefreshAll = WordRecord<0x01B7>;

class Date1904 : public BiffRecord {
public:
  // Just the value 1 sets the flag; 0 and other values such as 2 leave it false.
  explicit Date1904(const BiffRecord& body) : BiffRecord(body) { f1904DateSystem = ReadUInt16() == 1; }
  bool f1904DateSystem = false;
};

class Mms : public BiffRecord {
public:
  explicit Mms(const BiffRecord& body) : BiffRecord(body) {
    caitm = ReadByte();
    cditm = ReadByte();
  }
  UInt8 caitm = 0, cditm = 0;
};

class BookBool : public BiffRecord {
public:
  explicit BookBool(const BiffRecord& body);
  UInt16 grbit = 0;
  bool fNoSaveSup = false, bit1 = false, fHasEnvelope = false, fEnvelopeVisible = false,
       fEnvelopeInitDone = false;
  UInt8 grUpdateLinks = 0;
  bool bit7 = false, fHideBorderUnselLists = false;
  UInt8 bits9to15 = 0;
};

class WinDoc : public BiffRecord {
public:
  // One byte is read into a 32-bit field, so value stays within 0 to 255.
  explicit WinDoc(const BiffRecord& body) : BiffRecord(body) { value = ReadByte(); }
  UInt32 value = 0;
};

class Dimensions : public BiffRecord {
public:
  explicit Dimensions(const BiffRecord& body);
  UInt32 rwMic = 0, rwMac = 0;
  UInt16 colMic = 0, colMac = 0;
};

class Blank : public BiffRecord {
public:
  explicit Blank(const BiffRecord& body);
  UInt16 rw = 0, col = 0, ixfe = 0;
};

class BoolErr : public Blank {
public:
  // A BoolErr is also a Blank, so a cast to Blank matches both; test for BoolErr first.
  explicit BoolErr(const BiffRecord& body);
  UInt8 bBoolErr = 0;
  bool fError = false;
};

// The future-record block markers; the record walk passes them over, so
// these are only built when asked for by type.
class StartBlock : public BiffRecord {
public:
  explicit StartBlock(const BiffRecord& body);
  UInt16 rt = 0, grbitFrt = 0, iObjectKind = 0, iObjectContext = 0, iObjectInstance1 = 0,
         iObjectInstance2 = 0;
};
class StartObject : public StartBlock {
public:
  // Adds no field. The separate type marks an object's start, though a cast to StartBlock matches
  // it too.
  explicit StartObject(const BiffRecord& body) : StartBlock(body) {}
};
class EndBlock : public BiffRecord {
public:
  explicit EndBlock(const BiffRecord& body);
  UInt16 rt = 0, grbitFrt = 0, iObjectKind = 0;
};
class EndObject : public EndBlock {
public:
  explicit EndObject(const BiffRecord& body) : EndBlock(body) {}
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records

/*
 * Builds BIFF workbook streams byte by byte and reads converted packages back, so that tests can
 * compare cells and strings. Small appenders write little-endian fields into a growing buffer, Rec
 * wraps a finished body in its header, and the record builders return whole records ready to be
 * appended. A test starts with GlobalsHead, appends one BoundSheet per sheet, and hands globals
 * and sheet records to MakeStream, which fills in the sheet offsets. EncryptStream works on that
 * finished stream, before ToCfb puts it in a compound file. OpenPackage, ReadCells and
 * ReadSharedStrings serve the other end, the converted output.
 */
#pragma once
// Hand-made binary workbooks for the tests: records, substreams, the
// compound file around them, a test-side RC4 encryptor, and a reader of the
// converted package.
#include <tinyxml2.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Crypto/HashContext.h"
#include "Common/Crypto/MD5.h"
#include "Common/Crypto/RC4.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"

namespace kyv::xls_testing {

using Bytes = std::vector<UInt8>;

// Low byte first, so 0x0DBB is stored as BB 0D. Bits above the sixteenth are dropped without
// notice.
inline void Add16(Bytes& b, UInt32 v) {
  b.push_back(static_cast<UInt8>(v));
  b.push_back(static_cast<UInt8>(v >> 8));
}
inline void Add32(Bytes& b, UInt32 v) {
  Add16(b, v & 0xFFFF);
  Add16(b, v >> 16);
}
// The bytes are copied in the host's order, which agrees with Add16 and Add32 on a little-endian
// machine.
inline void AddDouble(Bytes& b, double d) {
  UInt8 raw[8];
  std::memcpy(raw, &d, 8);
  b.insert(b.end(), raw, raw + 8);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// One record: header and body.
inline Bytes Rec(UInt16 type, const Bytes& body) {
  Bytes b;
  Add16(b, type);
  // The length covers the body without the four header bytes. It is cut to 16 bits and nothing is
  // split into Continue records, so a body must stay at or below 65535 bytes.
  Add16(b, static_cast<UInt32>(body.size()));
  Append(b, body);
  return b;
}

// The body is 16 bytes, the whole record 20. The kit passes dt 0x0005 for the globals and 0x0010
// for a worksheet.
inline Bytes BOF(UInt16 dt, UInt16 vers = 0x0600) {
  Bytes b;
  Add16(b, vers);
  Add16(b, dt);
  Add16(b, 0x0DBB);
  Add16(b, 0x07CC);
  Add32(b, 0);
  Add32(b, 0x0006);
  return Rec(0x0809, b);
}
inline Bytes EOFRec() { return Rec(0x000A, {}); }

// A compressed (8-bit) XLUnicodeString.
inline Bytes XLString(const std::string& s) {
  Bytes b;
  // The count is in characters, and the zero byte after it marks one byte per character: "abc"
  // becomes 03 00 00 61 62 63.
  Add16(b, static_cast<UInt32>(s.size()));
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The default ixfe 15 is the one cell format that GlobalsHead writes, after its 15 style formats
// at 0 to 14.
inline Bytes CellHead(UInt16 rw, UInt16 col, UInt16 ixfe = 15) {
  Bytes b;
  Add16(b, rw);
  Add16(b, col);
  Add16(b, ixfe);
  return b;
}
inline Bytes NumberRec(UInt16 rw, UInt16 col, double v) {
  Bytes b = CellHead(rw, col);
  AddDouble(b, v);
  return Rec(0x0203, b);
}
inline Bytes LabelSstRec(UInt16 rw, UInt16 col, UInt32 isst) {
  Bytes b = CellHead(rw, col);
  Add32(b, isst);
  return Rec(0x00FD, b);
}
inline Bytes LabelRec(UInt16 rw, UInt16 col, const std::string& s) {
  Bytes b = CellHead(rw, col);
  Append(b, XLString(s));
  return Rec(0x0204, b);
}
inline Bytes BoolErrRec(UInt16 rw, UInt16 col, UInt8 value, bool error) {
  Bytes b = CellHead(rw, col);
  b.push_back(value);
  // This byte decides how the one before it is read: as an error code when 1, as a boolean when 0.
  b.push_back(error ? 1 : 0);
  return Rec(0x0205, b);
}
// A formula cell; `cached` is the 8-byte FormulaValue.
inline Bytes FormulaRec(UInt16 rw, UInt16 col, const Bytes& cached, const Bytes& rgce, UInt16 flags = 0) {
  Bytes b = CellHead(rw, col);
  Append(b, cached);
  Add16(b, flags);
  Add32(b, 0);
  // Counts the token bytes in rgce. They follow 22 bytes of fixed fields, provided that `cached`
  // really has its eight bytes.
  Add16(b, static_cast<UInt32>(rgce.size()));
  Append(b, rgce);
  return Rec(0x0006, b);
}
inline Bytes NumValue(double d) {
  Bytes b;
  AddDouble(b, d);
  return b;
}
// The FF FF at the end marks the eight bytes as something other than a double. The text is not in
// here, so a test that needs it has to add the record that carries it.
inline Bytes StringValue() { return {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}; }

inline Bytes BoundSheet(const std::string& name, UInt8 dt = 0) {
  Bytes b;
  // The offset must stay the first field of the body, because MakeStream and EncryptStream both
  // patch it right after the header.
  Add32(b, 0);  // patched by MakeStream
  b.push_back(0);
  b.push_back(dt);
  // One length byte, so a name can have at most 255 characters.
  b.push_back(static_cast<UInt8>(name.size()));
  b.push_back(0);
  b.insert(b.end(), name.begin(), name.end());
  return Rec(0x0085, b);
}

inline Bytes Font() {
  Bytes b;
  Add16(b, 200);
  Add16(b, 0);
  Add16(b, 0x7FFF);
  Add16(b, 400);
  Add16(b, 0);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  // The character count of the name written below; the two have to change together.
  b.push_back(5);
  b.push_back(0);
  for (char c : std::string("Arial")) b.push_back(static_cast<UInt8>(c));
  return Rec(0x0031, b);
}

inline Bytes XF(bool style) {
  Bytes b;
  Add16(b, 0);
  Add16(b, 0);
  // This word is all that differs between a style format and a cell format here.
  Add16(b, style ? 0xFFF5 : 0x0001);
  b.push_back(0x20);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  Add32(b, 0);
  Add32(b, 0);
  Add16(b, 0x20C0);
  return Rec(0x00E0, b);
}

// The usual globals head: BOF, fonts and the 16 formats every workbook has.
inline Bytes GlobalsHead() {
  // The order of the formats matters: 15 style formats first put the cell format at index 15. No
  // EOF is written, so that callers can still append BoundSheet and other globals records;
  // MakeStream closes the substream.
  Bytes b = BOF(0x0005);
  for (int i = 0; i < 5; ++i) Append(b, Font());
  for (int i = 0; i < 15; ++i) Append(b, XF(true));
  Append(b, XF(false));
  return b;
}

// A workbook stream: the globals (which must hold one BoundSheet per sheet,
// their offsets are filled in here) and then each sheet's records between
// a worksheet BOF and an EOF (add them yourself with withHeaders false).
inline Bytes MakeStream(Bytes globals, const std::vector<Bytes>& sheets, bool withHeaders = true) {
  // The EOF has to be in place before any offset is taken, since the first sheet starts right
  // behind it.
  Append(globals, EOFRec());
  std::vector<size_t> boundSheets;
  // Steps from header to header, so bytes inside a body that happen to look like a BoundSheet type
  // are not matched. What is remembered is the start of the body, where the offset field lies.
  for (size_t at = 0; at + 4 <= globals.size();) {
    const UInt16 type = static_cast<UInt16>(globals[at] | (globals[at + 1] << 8));
    const UInt16 len = static_cast<UInt16>(globals[at + 2] | (globals[at + 3] << 8));
    if (type == 0x0085) boundSheets.push_back(at + 4);
    at += 4 + len;
  }
  Bytes out = globals;
  for (size_t i = 0; i < sheets.size(); ++i) {
    // Taken before the sheet's BOF is appended, so the offset points at the BOF itself. A position
    // of 0x0234 is stored as 34 02 00 00.
    const UInt32 pos = static_cast<UInt32>(out.size());
    // Sheets pair with BoundSheet records by order. A sheet beyond the last BoundSheet is still
    // written, but nothing points to it.
    if (i < boundSheets.size()) {
      out[boundSheets[i]] = static_cast<UInt8>(pos);
      out[boundSheets[i] + 1] = static_cast<UInt8>(pos >> 8);
      out[boundSheets[i] + 2] = static_cast<UInt8>(pos >> 16);
      out[boundSheets[i] + 3] = static_cast<UInt8>(pos >> 24);
    }
    if (withHeaders) Append(out, BOF(0x0010));
    Append(out, sheets[i]);
    if (withHeaders) Append(out, EOFRec());
  }
  return out;
}

// The compound file around a workbook stream.
inline Bytes ToCfb(const Bytes& stream, const char16_t* name = u"Workbook") {
  using namespace b2xtranslator::StructuredStorage::Writer;
  StructuredStorageWriter writer;
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(name), std::make_shared<b2x_streamreader>(stream));
  b2x_streamwriter target;
  writer.write(target);
  return b2x_testing::WrittenBytes(target);
}

// The package's parts by name.
inline std::map<std::string, std::string> OpenPackage(const Bytes& bytes) {
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size()), false);
  {
    // The inner scope ends the writer, after its flush, before the same memory filter is turned
    // round for reading.
    Filters::FilterWriter w(*mem);
    if (!bytes.empty()) w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  // The archive takes over the memory filter, so `mem` must not be used from here on.
  Filters::zip::ZipFile zip(std::move(mem));
  std::map<std::string, std::string> parts;
  for (auto* e : zip.GetEntries()) {
    auto f = zip.GetEntryStream(*e);
    Filters::FilterReader r(f.get());
    std::vector<UInt8> out;
    r.ReadAll(out);
    // If two entries share a name, the later one replaces the earlier.
    parts[e->getFileName()] = std::string(out.begin(), out.end());
  }
  return parts;
}

// One written cell: its type, value and formula texts.
struct WrittenCell {
  // Attribute and element texts exactly as written: t, s, v and f of the cell. An absent one is
  // left empty.
  std::string t, v, f, s;
  std::map<std::string, std::string> fAttributes;
  // Tells a cell with an empty f element, which may carry only attributes, from a cell without a
  // formula.
  bool hasF = false;
};

inline std::map<std::string, WrittenCell> ReadCells(const std::string& sheetXml) {
  std::map<std::string, WrittenCell> cells;
  tinyxml2::XMLDocument doc;
  // Unparsable XML gives an empty map, as does a sheet without sheetData, so callers see missing
  // cells and no error.
  if (doc.Parse(sheetXml.c_str(), sheetXml.size()) != tinyxml2::XML_SUCCESS) return cells;
  auto* data = doc.RootElement() ? doc.RootElement()->FirstChildElement("sheetData") : nullptr;
  if (!data) return cells;
  for (auto* row = data->FirstChildElement("row"); row; row = row->NextSiblingElement("row")) {
    for (auto* c = row->FirstChildElement("c"); c; c = c->NextSiblingElement("c")) {
      WrittenCell w;
      if (const char* t = c->Attribute("t")) w.t = t;
      if (const char* s = c->Attribute("s")) w.s = s;
      if (auto* v = c->FirstChildElement("v"); v && v->GetText()) w.v = v->GetText();
      if (auto* f = c->FirstChildElement("f")) {
        if (f->GetText()) w.f = f->GetText();
        for (auto* a = f->FirstAttribute(); a; a = a->Next()) w.fAttributes[a->Name()] = a->Value();
        w.hasF = true;
      }
      // Keyed by the cell reference, such as "B2". Cells without one share the empty key, and the
      // last of them stays.
      cells[c->Attribute("r") ? c->Attribute("r") : ""] = w;
    }
  }
  return cells;
}

// The shared strings in order, their runs joined.
inline std::vector<std::string> ReadSharedStrings(const std::string& xml) {
  std::vector<std::string> out;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return out;
  for (auto* si = doc.RootElement()->FirstChildElement("si"); si; si = si->NextSiblingElement("si")) {
    std::string text;
    if (auto* t = si->FirstChildElement("t"); t && t->GetText()) text = t->GetText();
    for (auto* r = si->FirstChildElement("r"); r; r = r->NextSiblingElement("r"))
      if (auto* t = r->FirstChildElement("t"); t && t->GetText()) text += t->GetText();
    // An item without text still adds an empty string, which keeps each position equal to the
    // index that cells refer to.
    out.push_back(text);
  }
  return out;
}

// Encrypts a workbook stream as a test peer would: a FilePass record after
// the first BOF, the sheet offsets moved by its size, and every record body
// XORed with the keystream of its 1024-byte block, except the parts the
// format leaves in the clear.
inline Bytes EncryptStream(const Bytes& plain, const UString& password, bool cryptoApi) {
  // Fixed salt and verifier (the salt runs 3, 10, 17 and so on) make the output the same on each
  // run.
  Bytes salt(16), verifier(16);
  for (int i = 0; i < 16; ++i) {
    salt[i] = static_cast<UInt8>(i * 7 + 3);
    verifier[i] = static_cast<UInt8>(0xA0 + i);
  }
  Bytes header;  // from the version field on, as the decryptor reads it
  if (!cryptoApi) {
    Add16(header, 1);
    Add16(header, 1);
    Append(header, salt);
    // Room for the encrypted verifier and its hash, 16 bytes each, which are filled in once the
    // key is known.
    Append(header, Bytes(32, 0));
  } else {
    Add16(header, 2);
    Add16(header, 2);
    Add32(header, 0x04);
    Bytes h;
    Add32(h, 0x04);
    Add32(h, 0);
    Add32(h, 0x6801);
    Add32(h, 0x8004);
    Add32(h, 128);
    Add32(h, 1);
    Add32(h, 0);
    Add32(h, 0);
    Add16(h, 0);
    // The size of the inner header, 34 bytes here, lets the reader find the salt fields behind it.
    Add32(header, static_cast<UInt32>(h.size()));
    Append(header, h);
    Add32(header, 16);
    Append(header, salt);
    Append(header, Bytes(16, 0));
    Add32(header, 20);
    Append(header, Bytes(20, 0));
  }
  // The key of a block depends only on the salt and the password.
  b2x_streamreader probe(header);
  // Used only for ComputeBlockKey. The salt must already be in the header, while the verifier
  // fields may still be zero.
  b2xtranslator::Crypto::BinaryOfficeFileDecryptor keys(probe, cryptoApi);
  {
    Bytes hash(cryptoApi ? 20 : 16);
    if (cryptoApi) {
      Crypto::HashContext h;
      h.Init(1);
      h.Update(verifier.data(), 16);
      h.Final(hash.data());
    } else {
      Crypto::MD5Digest(verifier.data(), 16, hash.data());
    }
    const Bytes key = keys.ComputeBlockKey(password, 0);
    Crypto::RC4 rc4(key.data(), key.size());
    Bytes v = verifier;
    // One cipher runs over the verifier and then the hash, so the hash takes the keystream from
    // byte 16 on. A fresh cipher for the hash would produce other bytes.
    rc4.Process(v.data(), v.data(), v.size());
    rc4.Process(hash.data(), hash.data(), hash.size());
    // Counted back from the end: the CryptoAPI header has 106 bytes, so the verifier goes to 66,
    // its hash size stands at 82 and the hash at 86. In the other layout they follow four version
    // bytes and the salt, at 20 and 36.
    const size_t at = cryptoApi ? header.size() - 20 - 4 - 16 : 4 + 16;
    std::copy(v.begin(), v.end(), header.begin() + static_cast<long>(at));
    const size_t hashAt = cryptoApi ? header.size() - 20 : 4 + 32;
    std::copy(hash.begin(), hash.end(), header.begin() + static_cast<long>(hashAt));
  }
  Bytes body;
  Add16(body, 1);
  Append(body, header);
  const Bytes filePass = Rec(0x002F, body);
  // Insert after the first record and move the sheet offsets.
  const size_t firstLen = 4 + (plain[2] | (plain[3] << 8));
  Bytes out(plain.begin(), plain.begin() + static_cast<long>(firstLen));
  Append(out, filePass);
  out.insert(out.end(), plain.begin() + static_cast<long>(firstLen), plain.end());
  for (size_t at = 0; at + 4 <= out.size();) {
    const UInt16 type = static_cast<UInt16>(out[at] | (out[at + 1] << 8));
    const UInt16 len = static_cast<UInt16>(out[at + 2] | (out[at + 3] << 8));
    if (type == 0x0085) {
      UInt32 pos = out[at + 4] | (out[at + 5] << 8) | (out[at + 6] << 16) | (static_cast<UInt32>(out[at + 7]) << 24);
      // Everything behind the first record has moved by the size of the FilePass record. That is
      // 58 bytes without CryptoAPI, so a sheet at 500 is now found at 558.
      pos += static_cast<UInt32>(filePass.size());
      for (int k = 0; k < 4; ++k) out[at + 4 + k] = static_cast<UInt8>(pos >> (8 * k));
    }
    if (type == 0x000A && at > firstLen) break;  // the globals end here
    at += 4 + len;
  }
  // No block has this number, so the first encrypted byte makes a keystream.
  size_t cachedBlock = SIZE_MAX;
  Bytes stream(1024);
  // Starts behind FilePass: a reader needs the first BOF and FilePass in the clear before it can
  // derive a key.
  for (size_t at = firstLen + filePass.size(); at + 4 <= out.size();) {
    const UInt16 type = static_cast<UInt16>(out[at] | (out[at + 1] << 8));
    const UInt16 len = static_cast<UInt16>(out[at + 2] | (out[at + 3] << 8));
    // Headers stay readable so that records can be walked. A BOF is clear throughout, and a
    // BoundSheet keeps four more bytes clear, its sheet offset.
    size_t clear = 4;
    if (type == 0x0809) clear = 4 + len;
    if (type == 0x0085) clear = 8;
    for (size_t i = at + clear; i < at + 4 + len && i < out.size(); ++i) {
      // Blocks are counted from the start of the stream, not of the record, so a body may cross
      // from one into the next: byte 1023 is the last of block 0 and byte 1024 the first of block
      // 1.
      if (i / 1024 != cachedBlock) {
        cachedBlock = i / 1024;
        const Bytes key = keys.ComputeBlockKey(password, static_cast<UInt32>(cachedBlock));
        Crypto::RC4 rc4(key.data(), key.size());
        // The buffer still holds the previous block's keystream. Only zeros, run through RC4, come
        // out as the plain keystream.
        std::fill(stream.begin(), stream.end(), 0);
        rc4.Process(stream.data(), stream.data(), stream.size());
      }
      // Indexed by stream position, so bytes left in the clear use up their share of the keystream
      // too.
      out[i] ^= stream[i % 1024];
    }
    at += 4 + len;
  }
  return out;
}


// Future records, page setup, tables: bodies of the records the sheet
// settings tests build.
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Twelve bytes that open a future record's body and repeat its type. The caller still wraps the
// result with Rec under the same type.
inline Bytes FrtHead(UInt16 rt) {
  Bytes b;
  Add16(b, rt);
  Add16(b, 0);
  Append(b, Zeros(8));
  return b;
}

inline Bytes SetupBody(UInt16 grbit) {
  Bytes b;
  for (UInt16 v : {9, 100, 1, 1, 1}) Add16(b, v);
  // The flags under test stand at offset 10 of a 34-byte body; the other fields are fixed.
  Add16(b, grbit);
  Add16(b, 600);
  Add16(b, 600);
  AddDouble(b, 0.5);
  AddDouble(b, 0.5);
  Add16(b, 1);
  return b;
}

// The table definition of a Feature11: the given columns.
inline Bytes TableArea(UInt32 lt, const std::vector<Bytes>& columns, UInt16 count) {
  Bytes t;
  Add32(t, lt);
  // Any other table kind gets a short area of 24 bytes, and the columns and count passed in are
  // ignored.
  if (lt != 0) {
    Append(t, Zeros(20));
    return t;
  }
  Add32(t, 7);  // idList
  Add32(t, 1);  // header row
  Add32(t, 0);
  Add32(t, 3);
  Add32(t, 0);
  Add16(t, 0);
  Add16(t, 0);
  Add16(t, 0);  // no autofilter
  Add16(t, 0);
  Append(t, Zeros(32));
  Append(t, XLString("Table1"));
  // Written as given and not compared with the number of columns appended below.
  Add16(t, count);
  for (const auto& c : columns) Append(t, c);
  return t;
}

inline Bytes Column(UInt32 id, const std::string& name, UInt32 lfxidt = 0) {
  Bytes c;
  Add32(c, id);
  Add32(c, 0);
  Add32(c, lfxidt);
  // A nonzero value ends the column after its first 12 bytes and the name is not written. The
  // reader then keeps the column's identifiers, marks it unreadable and stops there.
  if (lfxidt) return c;
  Add32(c, 0);
  Add32(c, 0);
  Add32(c, 0);
  Append(c, {0, 0, 0, 0});
  Add32(c, 0);
  Add32(c, 0);
  Append(c, XLString(name));
  Append(c, XLString(name));
  return c;
}

inline Bytes Feature11Body(const Bytes& area, bool sized) {
  Bytes b;
  Add16(b, 0x0872);
  Add16(b, 1);
  Append(b, Zeros(8));
  Add16(b, 5);
  Append(b, Zeros(5));
  Add16(b, 1);
  // With 0 as the size, the reader takes the area to run to the end of the body, so nothing may be
  // appended after it.
  Add32(b, sized ? static_cast<UInt32>(area.size()) : 0);
  Append(b, Zeros(2));
  // First and last row, then first and last column, counted from 0: rows 1 to 3 are sheet rows 2
  // to 4.
  for (UInt16 v : {1, 3, 1, 2}) Add16(b, v);  // B2:C4
  Append(b, area);
  return b;
}


}  // namespace kyv::xls_testing

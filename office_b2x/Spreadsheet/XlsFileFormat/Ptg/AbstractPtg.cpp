/*
 * Turns the token bytes of a BIFF formula into a list of AbstractPtg and writes the literals among
 * them as formula text. ParseFormulaTokens makes two passes: the first reads cce bytes of tokens,
 * the second fills in array constants from the bytes right after them. Both move the one cursor of
 * the record, so a token must consume exactly its own size or what follows is misread. The list
 * keeps the stored order; nothing is evaluated or rearranged.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

#include <cmath>
#include <cstdio>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg {

namespace {
// Indexed by token id minus 0x03, so the order is fixed: id 0x08 takes entry 5, "&". The blank,
// comma and colon at the end are the reference operators for intersection, union and range.
const char* const kBinaryOps[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};

// Splits a column word into 14 column bits and two flags: 0xC002 gives column 2 with row and
// column both relative. The row's flag travels here because the row number fills its own 16 bits.
void ReadCol(UInt16 raw, UInt16& col, bool& rwRel, bool& colRel) {
  col = raw & 0x3FFF;
  colRel = raw & 0x4000;
  rwRel = raw & 0x8000;
}

// A single cell fills both corners, so it can be handled like an area of one cell.
void ReadRef(BiffRecord& r, AbstractPtg& t) {
  t.rwFirst = t.rwLast = r.ReadUInt16();
  ReadCol(r.ReadUInt16(), t.colFirst, t.rwFirstRel, t.colFirstRel);
  t.colLast = t.colFirst;
  t.rwLastRel = t.rwFirstRel;
  t.colLastRel = t.colFirstRel;
}

// Both rows stand before both columns in the bytes, so the corners cannot be read one after the
// other.
void ReadArea(BiffRecord& r, AbstractPtg& t) {
  t.rwFirst = r.ReadUInt16();
  t.rwLast = r.ReadUInt16();
  ReadCol(r.ReadUInt16(), t.colFirst, t.rwFirstRel, t.colFirstRel);
  ReadCol(r.ReadUInt16(), t.colLast, t.rwLastRel, t.colLastRel);
}

std::string QuoteString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // A quote inside the text is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The constant of a PtgArray: its values from the extra data, written
// {a,b;c,d}.
std::string ReadArrayConstant(BiffRecord& r) {
  // Both counts are stored less one, so 0 means a single column or row.
  const UInt32 cols = static_cast<UInt32>(r.ReadByte()) + 1;
  const UInt32 rows = static_cast<UInt32>(r.ReadUInt16()) + 1;
  // Each value takes at least 4 bytes (an empty string): refuse a count the
  // body cannot hold.
  if (static_cast<UInt64>(cols) * rows * 4 > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  std::string out = "{";
  for (UInt32 y = 0; y < rows; ++y) {
    if (y) out += ';';
    for (UInt32 x = 0; x < cols; ++x) {
      if (x) out += ',';
      const UInt8 type = r.ReadByte();
      switch (type) {
        case 0x01: out += NumberToText(r.ReadDouble()); break;
        case 0x02: out += QuoteString(ReadXLUnicodeString(r)); break;
        // The value is one byte of an eight-byte slot; skipping the other 7 puts the cursor on the
        // next type byte.
        case 0x04: out += r.ReadByte() ? "TRUE" : "FALSE"; r.Skip(7); break;
        case 0x10: out += ErrorText(r.ReadByte()); r.Skip(7); break;
        // Any other type adds no text and leaves an empty place between the separators.
        default: r.Skip(8); break;
      }
    }
  }
  return out + "}";
}

[[noreturn]] void Invalid() {
  throw ExtractorException(msg::kFormulaNotValid, __LINE__,
                           "office_b2x/Spreadsheet/XlsFileFormat/Ptg/ExtractorException",
                           "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::ParseFormulaTokens", 2);
}
}  // namespace

std::string NumberToText(double value) {
  // NaN and the infinities have no number text; they count as 0.
  if (!std::isfinite(value) || std::fabs(value) < 1e-307) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  std::string s = buf;
  // Text with an exponent is left alone: stripping zeros would turn 1.5e+20 into 1.5e+2.
  if (s.find('e') == std::string::npos && s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

const char* ErrorText(UInt8 code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#NULL!";
  }
}

PtgStack ParseFormulaTokens(BiffRecord& record, UInt16 cce) {
  PtgStack out;
  try {
    // Checked before the loop, so the end computed next lies within the body. A cce of 0 passes
    // and gives an empty list.
    if (cce > record.Remaining()) Invalid();
    const UInt32 end = record.Position() + cce;
    size_t arrays = 0;
    while (record.Position() < end) {
      AbstractPtg t;
      const UInt8 id = record.ReadByte();
      // The id is kept as read, so the class bits folded away for the switch below stay available.
      t.id = id;
      if (id >= 0x03 && id <= 0x11) {
        t.kind = PtgKind::Binary;
        t.text = kBinaryOps[id - 0x03];
      } else if (id < 0x20) {
        switch (id) {
          // Row and column are plain words here; the column has no flag bits, so ReadCol is not
          // used.
          case 0x01: t.kind = PtgKind::Exp; t.rwFirst = record.ReadUInt16(); t.colFirst = record.ReadUInt16(); break;
          case 0x02: t.kind = PtgKind::Tbl; t.rwFirst = record.ReadUInt16(); t.colFirst = record.ReadUInt16(); break;
          case 0x12: t.kind = PtgKind::Uplus; t.text = "+"; break;
          case 0x13: t.kind = PtgKind::Uminus; t.text = "-"; break;
          case 0x14: t.kind = PtgKind::Percent; t.text = "%"; break;
          case 0x15: t.kind = PtgKind::Paren; break;
          case 0x16: t.kind = PtgKind::MissArg; t.text = " "; break;
          case 0x17: t.kind = PtgKind::Str; t.text = QuoteString(ReadShortXLUnicodeString(record)); break;
          case 0x19: {
            const UInt8 grbit = record.ReadByte();
            if (grbit & 0x04) {  // choose: its jump table follows
              const UInt16 cases = record.ReadUInt16();
              // The table holds one two-byte entry more than there are cases: 3 cases skip 8
              // bytes.
              record.Skip((static_cast<UInt32>(cases) + 1) * 2);
              t.kind = PtgKind::Attr;
            } else {
              record.Skip(2);
              t.kind = (grbit & 0x10) ? PtgKind::AttrSum : (grbit & 0x40) ? PtgKind::AttrSpace : PtgKind::Attr;
              if (t.kind == PtgKind::AttrSum) t.text = "SUM";
            }
            break;
          }
          case 0x1C: t.kind = PtgKind::Err; t.text = ErrorText(record.ReadByte()); break;
          case 0x1D: t.kind = PtgKind::Bool; t.text = record.ReadByte() ? "TRUE" : "FALSE"; break;
          case 0x1E: t.kind = PtgKind::Int; t.text = std::to_string(record.ReadUInt16()); break;
          case 0x1F: t.kind = PtgKind::Num; t.num = record.ReadDouble(); t.text = NumberToText(t.num); break;
          default: Invalid();
        }
      } else {
        // Ids from 0x20 up repeat the same tokens in several classes. Folding the class bits lets
        // one case serve them: 0x24, 0x44 and 0x64 all become 0x24, a Ref.
        switch ((id & 0x1F) | 0x20) {
          // Only the placeholder is passed over here. The values come after the last token, so the
          // text stays empty until the second pass.
          case 0x20: t.kind = PtgKind::Array; record.Skip(7); ++arrays; break;
          case 0x21: t.kind = PtgKind::Func; t.iftab = record.ReadUInt16(); break;
          case 0x22: {
            t.kind = PtgKind::FuncVar;
            t.cparams = record.ReadByte() & 0x7F;
            const UInt16 tab = record.ReadUInt16();
            // The top bit is a flag, not part of the index: 0x80FF gives index 255 with fCeFunc
            // set.
            t.iftab = tab & 0x7FFF;
            t.fCeFunc = tab & 0x8000;
            break;
          }
          case 0x23: t.kind = PtgKind::Name; t.nameIndex = record.ReadUInt32(); break;
          case 0x24: t.kind = PtgKind::Ref; ReadRef(record, t); break;
          case 0x25: t.kind = PtgKind::Area; ReadArea(record, t); break;
          case 0x26: t.kind = PtgKind::MemArea; record.Skip(6); break;
          case 0x27: t.kind = PtgKind::MemErr; record.Skip(6); break;
          // Only the fixed part of the Mem tokens is skipped; the loop reads the bytes after it as
          // ordinary tokens.
          case 0x28: t.kind = PtgKind::MemNoMem; record.Skip(6); break;
          case 0x29: t.kind = PtgKind::MemFunc; record.Skip(2); break;
          // The dead reference still takes the room of a live one, 4 bytes for a cell and 8 for an
          // area.
          case 0x2A: t.kind = PtgKind::RefErr; record.Skip(4); t.text = "#REF!"; break;
          case 0x2B: t.kind = PtgKind::AreaErr; record.Skip(8); t.text = "#REF!"; break;
          case 0x2C: t.kind = PtgKind::RefN; ReadRef(record, t); break;
          case 0x2D: t.kind = PtgKind::AreaN; ReadArea(record, t); break;
          case 0x39: t.kind = PtgKind::NameX; t.ixti = record.ReadUInt16(); t.nameIndex = record.ReadUInt32(); break;
          case 0x3A: t.kind = PtgKind::Ref3d; t.ixti = record.ReadUInt16(); ReadRef(record, t); break;
          case 0x3B: t.kind = PtgKind::Area3d; t.ixti = record.ReadUInt16(); ReadArea(record, t); break;
          case 0x3C: t.kind = PtgKind::RefErr3d; t.ixti = record.ReadUInt16(); record.Skip(4); t.text = "#REF!"; break;
          case 0x3D: t.kind = PtgKind::AreaErr3d; t.ixti = record.ReadUInt16(); record.Skip(8); t.text = "#REF!"; break;
          default: Invalid();
        }
      }
      out.push_back(std::move(t));
    }
    // The loop also stops when the last token overruns the end. With cce 2, an Int token of 3
    // bytes stops one byte too far and is refused. Passing this check also means the cursor stands
    // where the array values begin.
    if (record.Position() != end) Invalid();
    // Array constants follow the tokens, in token order.
    for (auto& t : out) {
      if (t.kind == PtgKind::Array) t.text = ReadArrayConstant(record);
    }
    (void)arrays;
  } catch (const ExtractorException&) {
    throw;
  } catch (const b2x_exception&) {
    // Other reading errors become the same formula error, so a caller has one failure to deal
    // with.
    Invalid();
  }
  return out;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg

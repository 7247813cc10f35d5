/*
 * Decodes conditional-formatting records into ranges, formulas, formats and rule settings. The
 * constructors read field by field in stored order, so moving a call shifts what the later calls
 * see, and a value that is not kept still has to be consumed. Formulas and template parameters go
 * through shared helpers. CF12 reads its common part first and then a tail chosen by ct.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/CondFmtRecords.h"

#include <algorithm>

#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FormatRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

using DataContainer::CfColorData;
using DataContainer::CfvoData;
using DataContainer::Range;

Range ReadRef8U(BiffRecord& r) {
  Range g;
  g.rwFirst = r.ReadUInt16();
  g.rwLast = r.ReadUInt16();
  g.colFirst = r.ReadUInt16();
  g.colLast = r.ReadUInt16();
  return g;
}

// The length check stands outside the try, so a cce past the end of the record throws and fails
// the caller's constructor. Tokens that fit but cannot be parsed only clear *parsed. A cce of 0
// counts as parsed, so the flag tells an absent formula from an unreadable one.
Ptg::PtgStack ReadCfFormula(BiffRecord& r, UInt16 cce, bool* parsed) {
  *parsed = true;
  if (cce == 0) return {};
  const UInt32 at = r.Position();
  if (cce > r.Remaining()) throw RecordParseException(r.Id, r.Offset);
  try {
    return Ptg::ParseFormulaTokens(r, cce);
  } catch (const b2x_exception&) {
    *parsed = false;
    r.Seek(at + cce);
    return {};
  }
}

const char* ThemeColorName(UInt32 index) {
  static const char* const kNames[] = {"Dark 1",   "Light 1",  "Dark 2",   "Light 2",   "Accent 1",  "Accent 2",
                                       "Accent 3", "Accent 4", "Accent 5", "Accent 6", "Hyperlink", "Followed hyperlink"};
  return index < 12 ? kNames[index] : "";
}

namespace {
CfvoData ReadCFVO(BiffRecord& r) {
  CfvoData v;
  v.type = r.ReadByte();
  const UInt16 cce = r.ReadUInt16();
  bool parsed = true;
  // A threshold holds a formula or a number, not both: the double is read only when cce is 0, and
  // types 2 and 3 go without it.
  if (cce) {
    v.formula = ReadCfFormula(r, cce, &parsed);
    v.hasFormula = parsed && !v.formula.empty();
  } else if (v.type != 2 && v.type != 3) {
    v.value = r.ReadDouble();
  }
  return v;
}

CfColorData ReadCFColor(BiffRecord& r) {
  CfColorData c;
  c.type = r.ReadUInt32();
  c.value = r.ReadUInt32();
  c.tint = r.ReadDouble();
  return c;
}
}  // namespace

CondFmt::CondFmt(const BiffRecord& body) : BiffRecord(body) { ReadStructure(); }

// Reads nothing, so that CondFmt12 can take its own leading fields before it calls ReadStructure.
CondFmt::CondFmt(const BiffRecord& body, bool) : BiffRecord(body) {}

void CondFmt::ReadStructure() {
  ccf = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fToughRecalc = f & 0x0001;
  // The flag and the number share one word: 0x000B gives fToughRecalc true and nID 5.
  nID = static_cast<UInt16>(f >> 1);
  refBound = ReadRef8U(*this);
  const UInt16 cref = ReadUInt16();
  // A range takes 8 bytes, so a cref of 1000 with 24 bytes left yields 3 ranges.
  const UInt32 n = std::min<UInt32>(cref, Remaining() / 8);
  sqref.reserve(n);
  for (UInt32 i = 0; i < n; ++i) sqref.push_back(ReadRef8U(*this));
}

CondFmt12::CondFmt12(const BiffRecord& body) : CondFmt(body, true) {
  rt = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fFrtRef = f & 0x01;
  fFrtAlert = f & 0x02;
  ref8 = ReadRef8U(*this);
  ReadStructure();
}

CF::CF(const BiffRecord& body) : BiffRecord(body) {
  ct = ReadByte();
  cp = ReadByte();
  cce1 = ReadUInt16();
  cce2 = ReadUInt16();
  dxf = ReadDXFN(*this);
  rgce1 = ReadCfFormula(*this, cce1, &parsed1);
  rgce2 = ReadCfFormula(*this, cce2, &parsed2);
}

CFExTemplateParams CFExTemplateParams::Read(BiffRecord& r, UInt16 t) {
  CFExTemplateParams p;
  const UInt32 at = r.Position();
  if (t == 5) {
    const UInt8 f = r.ReadByte();
    p.fTop = f & 0x01;
    p.fPercent = f & 0x02;
    p.iParam = r.ReadUInt16();
  } else if (t == 8) {
    p.ctp = r.ReadUInt16();
  } else if (t >= 15 && t <= 24) {
    p.dateOp = r.ReadUInt16();
  } else if (t == 25 || t == 26 || t == 29 || t == 30) {
    p.iParam = r.ReadUInt16();
  }
  // The block is 16 bytes whatever the template used of it: template 5 reads 3 bytes, then the
  // position goes back and moves on by the full 16.
  r.Seek(at);
  r.Skip(16);
  return p;
}

CF12::CF12(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  const UInt16 f = ReadUInt16();
  fFrtRef = f & 0x01;
  fFrtAlert = f & 0x02;
  ref8 = ReadRef8U(*this);
  ct = ReadByte();
  cp = ReadByte();
  cce1 = ReadUInt16();
  cce2 = ReadUInt16();
  dxf = ReadDXFN12(*this, &hasDxf);
  rgce1 = ReadCfFormula(*this, cce1, &parsed1);
  rgce2 = ReadCfFormula(*this, cce2, &parsed2);
  bool ignored = true;
  // Read only to get past its tokens; the result and the flag are dropped.
  ReadCfFormula(*this, ReadUInt16(), &ignored);  // the active formula
  fStopIfTrue = ReadByte() & 0x02;
  ipriority = ReadUInt16();
  icfTemplate = ReadUInt16();
  cbTemplateParm = ReadByte();
  rgbTemplateParms = CFExTemplateParams::Read(*this, icfTemplate);
  switch (ct) {
    case 3: {
      Skip(3);
      cInterpCurve = ReadByte();
      cGradientCurve = ReadByte();
      ReadByte();  // fClamp, fBackground
      for (UInt8 i = 0; i < cInterpCurve; ++i) {
        cfvos.push_back(ReadCFVO(*this));
        ReadDouble();  // numDomain
      }
      for (UInt8 i = 0; i < cGradientCurve; ++i) {
        ReadDouble();  // numGrange
        colors.push_back(ReadCFColor(*this));
      }
      break;
    }
    case 4: {
      Skip(3);
      fShowValue = ReadByte() & 0x02;
      iPercentMin = ReadByte();
      iPercentMax = ReadByte();
      colors.push_back(ReadCFColor(*this));
      cfvos.push_back(ReadCFVO(*this));
      cfvos.push_back(ReadCFVO(*this));
      break;
    }
    // With fewer than 6 bytes left the defaults stay: the top 10, not as a percentage.
    case 5: {
      // A top-N filter: its count and direction.
      if (Remaining() >= 6) {
        ReadUInt16();  // cbFilter
        ReadByte();
        const UInt8 g = ReadByte();
        fTop = g & 0x01;
        fPercent = g & 0x02;
        iParam = ReadUInt16();
      }
      Seek(Length);
      break;
    }
    case 6: {
      // An icon set: the set, then one threshold a state.
      Skip(3);
      const UInt8 cStates = ReadByte();
      iIconSet = ReadByte();
      const UInt8 g = ReadByte();
      fIconOnly = g & 0x01;
      fReverse = g & 0x04;
      // One pass reads a threshold, its flag byte and 4 skipped bytes, so cfvos[i] and fEqual[i]
      // belong to the same state.
      for (UInt8 i = 0; i < cStates; ++i) {
        cfvos.push_back(ReadCFVO(*this));
        fEqual.push_back(ReadByte() != 0);
        Skip(4);
      }
      Seek(Length);
      break;
    }
    default: break;
  }
}

CFEx::CFEx(const BiffRecord& body) : BiffRecord(body) {
  rt = ReadUInt16();
  ReadUInt16();
  ref8 = ReadRef8U(*this);
  fIsCF12 = ReadUInt32() == 1;
  nID = ReadUInt16();
  // For a CF12 rule nothing more is read, and the fields below keep their defaults.
  if (fIsCF12) return;
  icf = ReadUInt16();
  cp = ReadByte();
  icfTemplate = ReadByte();
  ipriority = ReadUInt16();
  const UInt8 f = ReadByte();
  fActive = f & 0x01;
  fStopIfTrue = f & 0x02;
  fHasDXF = ReadByte() == 1;
  if (fHasDXF) {
    bool present = false;
    dxf = ReadDXFN12(*this, &present);
    // The byte only announces a format; what ReadDXFN12 reports through present decides.
    fHasDXF = present;
  }
  cbTemplateParm = ReadByte();
  rgbTemplateParms = CFExTemplateParams::Read(*this, icfTemplate);
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records

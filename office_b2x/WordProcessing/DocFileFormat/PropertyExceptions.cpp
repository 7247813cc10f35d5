/*
 * Splits a run of property modifiers into opcodes and operands, and derives paragraph, table and
 * table membership data from them. The list parser measures a modifier, cuts out exactly its bytes
 * and has the modifier constructor parse that slice again, so the two must agree on operand sizes;
 * both use GetOperandSize and LongChgTabsSize. Older one-byte numbers are mapped to two-byte
 * opcodes first, and the classes built on the list compare only those. Paragraph properties may
 * swap their list for one from the data stream, and the table types then work on the resulting
 * list.
 */
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"

#include <array>
#include <set>

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

// These opcodes need handling of their own: the first three have operands with special length
// rules, the others hold a position in the data stream.
constexpr UInt16 kSprmPChgTabs = 0xC615;
constexpr UInt16 kSprmTDefTable10 = 0xD606;
constexpr UInt16 kSprmTDefTable = 0xD608;
constexpr UInt16 kSprmPHugePapx = 0x6645;
constexpr UInt16 kSprmPHugePapx2 = 0x6646;
constexpr UInt16 kSprmPTableProps = 0x646B;

// The opcodes of the older one-byte modifier numbers; 0 where there is none.
const std::array<UInt16, 256>& OldSprmTable() {
  // Built once, on first use. The array starts out zeroed, so a number without a row yields 0; 111
  // to 113 have no row because ConvertOldSprm answers them before the lookup.
  static const std::array<UInt16, 256> table = [] {
    std::array<UInt16, 256> t{};
    const std::pair<int, UInt16> rows[] = {
        {2, 0x4600},   {3, 0xC601},   {4, 0x2000},   {5, 0x2461},   {6, 0x2404},   {7, 0x2405},
        {8, 0x2406},   {9, 0x2000},   {10, 0x2408},  {11, 0x2409},  {12, 0xFFFE},  {13, 0xFFFF},
        {14, 0x240C},  {15, 0xC60D},  {16, 0x845D},  {17, 0x845E},  {18, 0x465F},  {19, 0x8460},
        {20, 0x6412},  {21, 0xA413},  {22, 0xA414},  {23, 0xC615},  {24, 0x2416},  {25, 0x2417},
        {26, 0x8418},  {27, 0x8419},  {28, 0x841A},  {29, 0x261B},  {30, 0x461C},  {31, 0x461D},
        {32, 0x461E},  {33, 0x461F},  {34, 0x4620},  {35, 0x4621},  {36, 0x4000},  {37, 0x2423},
        {38, 0xC64E},  {39, 0xC64F},  {40, 0xC650},  {41, 0xC651},  {42, 0xC652},  {43, 0xC653},
        {44, 0x242A},  {45, 0x442B},  {46, 0x442C},  {47, 0xC64D},  {48, 0x842E},  {49, 0x842F},
        {50, 0x2430},  {51, 0x2431},  {52, 0xC632},  {64, 0xC000},  {65, 0x2000},  {66, 0x0801},
        {67, 0x0802},  {68, 0x6A03},  {69, 0x4804},  {70, 0x6805},  {71, 0x0806},  {72, 0x4000},
        {73, 0xE000},  {74, 0x6A09},  {75, 0x080A},  {77, 0xC000},  {79, 0xC000},  {80, 0x4A30},
        {81, 0xCA31},  {82, 0x2A32},  {83, 0x2A33},  {85, 0x0835},  {86, 0x0836},  {87, 0x0837},
        {88, 0x0838},  {89, 0x0839},  {90, 0x083A},  {91, 0x083B},  {92, 0x083C},  {93, 0xFFFD},
        {94, 0x2A3E},  {95, 0xEA3F},  {96, 0x8840},  {97, 0x4A41},  {98, 0x2A42},  {99, 0x4A43},
        {100, 0x2A44}, {101, 0x4845}, {102, 0x2A46}, {103, 0xCA47}, {104, 0x2A48}, {105, 0xCA49},
        {106, 0xCA4A}, {107, 0x484B}, {108, 0xCA4C}, {109, 0x4A4D}, {110, 0x4000}, {114, 0xC000},
        {115, 0xC000}, {116, 0xC000}, {117, 0x0855}, {118, 0x0856}, {119, 0x2E00}, {120, 0xCE01},
        {121, 0xCE08}, {122, 0xCE09}, {123, 0xCE0A}, {124, 0xCE0B}, {131, 0x2000}, {132, 0x3001},
        {133, 0xD202}, {136, 0xF203}, {137, 0xF204}, {138, 0x3005}, {139, 0x3006}, {140, 0x5007},
        {141, 0x5008}, {142, 0x3009}, {143, 0x300A}, {144, 0x500B}, {145, 0x900C}, {146, 0x300D},
        {147, 0x300E}, {148, 0xB00F}, {149, 0xB010}, {150, 0x3011}, {151, 0x3012}, {152, 0x3013},
        {153, 0x3014}, {154, 0x5015}, {155, 0x9016}, {156, 0xB017}, {157, 0xB018}, {158, 0x3019},
        {159, 0x301A}, {160, 0x501B}, {161, 0x7044}, {162, 0x301D}, {164, 0xB01F}, {165, 0xB020},
        {166, 0xB021}, {167, 0xB022}, {168, 0x9023}, {169, 0x9024}, {170, 0xB025}, {171, 0x4000},
        {179, 0xC000}, {181, 0xC000}, {182, 0x5400}, {183, 0x9601}, {184, 0x9602}, {185, 0x3403},
        {186, 0x3404}, {187, 0xD613}, {188, 0xD606}, {189, 0x9407}, {190, 0xD608}, {191, 0xD612},
        {192, 0x740A}, {193, 0xD62F}, {194, 0x7621}, {195, 0x5622}, {196, 0x7623}, {197, 0x5624},
        {198, 0x5625}, {199, 0xD626}, {200, 0xD62D}, {207, 0xC000}};
    for (const auto& [n, op] : rows) t[static_cast<size_t>(n)] = op;
    return t;
  }();
  return table;
}

// Operand sizes of older documents that differ from the spra rule; -1 none.
int OldOperandSize(UInt16 op) {
  // 255 stands for an operand with a length prefix and 0 for no operand at all. These sizes take
  // precedence over the opcode's own bits: 0x2A33 would have one byte by its top bits, but has
  // none here.
  switch (op) {
    case 0x2A32: case 0x6A03: case 0x6A09: case 0xFFFE: return 255;
    case 0x2A33: case 0xC632: return 0;
    case 0x7044: case 0xFFFD: return 2;
    case 0xD613: return 12;
    case 0xD626: case 0xD62F: return 5;
    case 0xD62D: return 4;
    case 0xFFFF: return 1;
    default: break;
  }
  if ((op >= 0xC64D && op <= 0xC653) || (op >= 0xCE08 && op <= 0xCE0B)) return 2;
  return -1;
}

// The operand of sprmPChgTabs whose length byte is 255, as its two tab lists
// lay it out: deleted count, deleted and close positions, added count, added
// positions and descriptors. 0 when it does not fit the bytes.
Int64 LongChgTabsSize(const Bytes& bytes, Int64 lengthAt) {
  // The result counts from just behind the length byte: two count bytes, four bytes per deleted
  // tab and three per added one. With 2 deleted and 3 added tabs that is 2 + 8 + 9 = 19. Only the
  // two count bytes are compared with the end here; callers compare the whole size.
  const Int64 n = static_cast<Int64>(bytes.size());
  if (lengthAt + 1 >= n) return 0;
  const Int64 d = bytes[static_cast<size_t>(lengthAt + 1)];
  const Int64 addAt = lengthAt + 2 + 4 * d;
  if (addAt >= n) return 0;
  const Int64 a = bytes[static_cast<size_t>(addAt)];
  return 2 + 4 * d + 3 * a;
}

}  // namespace

UInt8 SinglePropertyModifier::GetOperandSize(UInt16 opCode, bool isWord97) {
  if (!isWord97) {
    const int old = OldOperandSize(opCode);
    if (old >= 0) return static_cast<UInt8>(old);
  }
  // The top three bits choose the size: 0x4A43 gives 2 and so two bytes, 0xC615 gives 6 and so a
  // length prefix.
  switch (opCode >> 13) {
    case 0: case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: case 5: return 2;
    case 6: return 255;
    default: return 3;
  }
}

UInt16 SinglePropertyModifier::ConvertOldSprm(UInt8 sprm, UInt16 wIdent) {
  // Only these three numbers depend on wIdent. The choice also decides the layout, since 0x4000
  // has a two-byte operand and 0xC000 a length prefix; a wrong one would misplace the modifiers
  // that follow.
  if (sprm >= 111 && sprm <= 113)
    return (wIdent == 0xA697 || wIdent == 0xA698 || wIdent == 0xA699) ? 0x4000 : 0xC000;
  return OldSprmTable()[sprm];
}

SinglePropertyModifier::SinglePropertyModifier(const Bytes& bytes, bool isWord97, UInt16 wIdent) {
  const Int64 s = isWord97 ? 2 : 1;
  const UInt16 op = isWord97 ? ReadU16(bytes, 0) : ConvertOldSprm(ReadU8(bytes, 0), wIdent);
  OpCode = op;
  // Both values are bit fields of the opcode: 0xD608 gives sgc 5, the group that
  // TablePropertyExceptions collects.
  fSpec = (op >> 9) & 1;
  sgc = (op >> 10) & 7;
  const UInt8 n = GetOperandSize(op, isWord97);
  const Int64 size = static_cast<Int64>(bytes.size());
  if (n == 0) return;
  if (n != 255) {
    B2X_CHECK(s < size && s + n <= size, "opCodeSize < bytes.size() && opCodeSize + (int)Arguments.size() <= bytes.size()",
              kArrayIndexOutOfRange);
    Arguments.assign(bytes.begin() + s, bytes.begin() + s + n);
    return;
  }
  if (op == kSprmTDefTable10 || op == kSprmTDefTable) {
    // The 16-bit length of a table definition counts one byte more than the operand behind it, so
    // a stored 20 means 19 bytes. A stored 0 becomes -1 and fails the check.
    const Int64 len = static_cast<Int64>(ReadS16(bytes, s)) - 1;
    B2X_CHECK(len >= 0 && s + 2 + len <= size,
              "opCodeSize + 2 < bytes.size() && opCodeSize + 2 + (int)Arguments.size() <= bytes.size()",
              kArrayIndexOutOfRange);
    Arguments.assign(bytes.begin() + s + 2, bytes.begin() + s + 2 + len);
    return;
  }
  // The length byte is not kept in Arguments. For tab changes 255 is a marker and the size comes
  // from the tab lists; for other opcodes it is a plain length of 255.
  Int64 len = ReadU8(bytes, s);
  if (op == kSprmPChgTabs && len == 255) len = LongChgTabsSize(bytes, s);
  B2X_CHECK(s + 1 <= size && s + 1 + len <= size,
            "opCodeSize + 1 <= bytes.size() && opCodeSize + 1 + (int)Arguments.size() <= bytes.size()",
            kArrayIndexOutOfRange);
  Arguments.assign(bytes.begin() + s + 1, bytes.begin() + s + 1 + len);
}

PropertyExceptions::PropertyExceptions(const Bytes& bytes, bool isWord97, UInt16 wIdent) {
  const Int64 size = static_cast<Int64>(bytes.size());
  if (size == 0) return;
  const Int64 s = isWord97 ? 2 : 1;
  Int64 pos = 0;
  // At least one byte must follow the opcode, so a closing opcode with nothing behind it ends the
  // loop and is not kept.
  while (pos + s < size) {
    const UInt16 op = isWord97 ? ReadU16(bytes, pos) : SinglePropertyModifier::ConvertOldSprm(bytes[pos], wIdent);
    // An old number without an opcode has no known operand size, so just its own byte is stepped
    // over.
    if (!isWord97 && op == 0) {
      pos += 1;
      continue;
    }
    const Int64 l = pos + s;
    const UInt8 n = SinglePropertyModifier::GetOperandSize(op, isWord97);
    Int64 prefix = 0;
    Int64 operand = n;
    if (n == 255) {
      if (op == kSprmTDefTable10 || op == kSprmTDefTable) {
        if (l + 2 > size) break;
        operand = static_cast<Int64>(ReadS16(bytes, l)) - 1;
        prefix = 2;
        // A table definition without a body ends the list: nothing after it
        // can be told apart from its operand.
        if (operand <= 0) break;
      } else {
        // The loop condition already guarantees that this byte exists. A length of 0 is accepted
        // here and gives a modifier with empty Arguments.
        operand = bytes[static_cast<size_t>(l)];
        prefix = 1;
        if (op == kSprmPChgTabs && operand == 255) {
          operand = LongChgTabsSize(bytes, l);
          if (operand == 0) break;
        }
      }
    }
    // The slice covers opcode, length prefix and operand, as the modifier constructor expects: a
    // Word 97 0x2416 with its one-byte operand is 2 + 0 + 1 = 3 bytes. A modifier that runs past
    // the end stops the parse quietly, and those before it stay.
    const Int64 length = s + prefix + operand;
    if (pos + length > size) break;
    grpprl.emplace_back(Bytes(bytes.begin() + pos, bytes.begin() + pos + length), isWord97, wIdent);
    pos += length;
  }
}

// The result points into grpprl, so it must not be used after that vector changes.
const SinglePropertyModifier* PropertyExceptions::Find(Int32 opCode) const {
  for (const auto& sprm : grpprl)
    if (sprm.OpCode == opCode) return &sprm;
  return nullptr;
}

// The base class parses what follows the two-byte istd before the body runs, so grpprl is already
// filled when the loop searches it.
ParagraphPropertyExceptions::ParagraphPropertyExceptions(const Bytes& bytes, const Bytes* dataStream,
                                                         bool isWord97, UInt16 wIdent)
    : PropertyExceptions(SliceClamped(bytes, 2, static_cast<Int64>(bytes.size()) - 2), isWord97, wIdent) {
  istd = bytes.size() >= 2 ? ReadU16(bytes, 0) : 0;
  if (!dataStream) return;
  // A huge paragraph keeps its modifiers in the data stream; those may name
  // another position again, so each position is followed once.
  std::set<UInt32> visited;
  // A round replaces the whole list, dropping the modifiers that stood beside the huge one, and
  // then searches the new list. Without the visited set, two lists naming each other's positions
  // would keep this running forever.
  for (;;) {
    const SinglePropertyModifier* huge = nullptr;
    for (const auto& sprm : grpprl)
      if (sprm.OpCode == kSprmPHugePapx || sprm.OpCode == kSprmPHugePapx2) {
        huge = &sprm;
        break;
      }
    if (!huge || huge->Arguments.size() < 4) return;
    const UInt32 at = ReadU32(huge->Arguments, 0);
    if (!visited.insert(at).second) return;
    // A 16-bit byte count stands at the position, with the modifiers right behind it.
    const Int64 count = ReadU16(*dataStream, at);
    const Bytes stored = SliceChecked(*dataStream, static_cast<Int64>(at) + 2, count);
    // huge points into the list being replaced, so it must not be used past this assignment.
    grpprl = PropertyExceptions(stored, isWord97, wIdent).grpprl;
  }
}

TablePropertyExceptions::TablePropertyExceptions(const std::optional<ParagraphPropertyExceptions>& papx,
                                                 const Bytes* dataStream, bool isWord97, UInt16 wIdent) {
  // Absent properties are refused here, while TableInfo accepts them.
  B2X_CHECK_NOT_NULL(papx.has_value(), "papx");
  for (const auto& sprm : papx->grpprl) {
    if (sprm.sgc == 5) {
      grpprl.push_back(sprm);
    } else if (sprm.OpCode == kSprmPTableProps && dataStream && sprm.Arguments.size() >= 4) {
      // The stored modifiers go in at the place of the one that names them, so order is kept. Only
      // one level is followed: a nested 0x646B has sgc 1 and is filtered out.
      const UInt32 at = ReadU32(sprm.Arguments, 0);
      const Int64 count = ReadU16(*dataStream, at);
      const PropertyExceptions stored(SliceChecked(*dataStream, static_cast<Int64>(at) + 2, count), isWord97, wIdent);
      for (const auto& inner : stored.grpprl)
        if (inner.sgc == 5) grpprl.push_back(inner);
    }
  }
}

TableInfo::TableInfo(const std::optional<ParagraphPropertyExceptions>& papx) {
  // A paragraph without properties is simply not in a table.
  if (!papx) return;
  for (const auto& sprm : papx->grpprl) {
    // Only an operand byte of exactly 1 sets a flag; another value or an empty operand clears it.
    // The list is read in order, so the last modifier for a flag decides.
    const bool one = !sprm.Arguments.empty() && sprm.Arguments[0] == 1;
    switch (sprm.OpCode) {
      case 0x2416: fInTable = one; break;
      case 0x2417: fTtp = one; break;
      case 0x244B: fInnerTableCell = one; break;
      case 0x244C: fInnerTtp = one; break;
      case 0x6649:
      case 0x066A:
        if (sprm.Arguments.size() >= 4) iTap = ReadS32(sprm.Arguments, 0);
        break;
      default: break;
    }
  }
  // This has to follow the loop: a non-zero iTap puts the paragraph in a table even if 0x2416 was
  // absent or cleared the flag.
  if (iTap != 0) fInTable = true;
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// A CMap: byte strings to codes through its code-space ranges, codes to CIDs
// (cidrange/cidchar, notdefrange) and codes to Unicode (bfrange/bfchar, for
// ToUnicode CMaps). Immutable once parsed, so one predefined CMap is shared
// by every font of the process. A CMap that uses another keeps it as its
// parent and asks it for what it does not map itself.
class CMap {
public:
  // A predefined CMap that the resources do not hold.
  class CMapNotFoundExc : public Common::Exception {
  public:
    CMapNotFoundExc(const char* condition, Int32 line, const char* file, const char* function,
                    const char* message, Int32 code)
        : Exception(condition, line, file, function, message, code) {}
    CMapNotFoundExc(const CMapNotFoundExc&) = default;
    const char* GetTypeName() const override { return "CMapNotFoundExc"; }
  };

  // Longest usecmap chain followed; a deeper chain is cut off there.
  static constexpr Int32 kMaxUseDepth = 8;

  // Parses CMap program text. `resolve` gives the CMap a "usecmap" names
  // (predefined ones by default); `depth` is the current chain length. Bad
  // entries are skipped; the CMap is never thrown away for them.
  using Resolver = std::function<std::shared_ptr<const CMap>(const std::string& name, Int32 depth)>;
  static std::shared_ptr<CMap> Parse(const UChar* data, size_t size, Int32 depth = 0,
                                     const Resolver& resolve = Resolver());

  // A predefined CMap from the built-in resources (Identity-H and Identity-V
  // are made directly); null for an unknown name. Cached per process.
  static std::shared_ptr<const CMap> GetPredefined(const std::string& name, Int32 depth = 0);

  // A predefined CMap as the built-in resources store it, unpacked (not
  // cached: GetPredefined keeps what it loads): its tables, made at build
  // time by the same reading Parse does, or, for a text that reading would
  // report on, the program text; false when the resources do not hold it.
  static bool ReadPredefinedText(const std::string& name, std::vector<UInt8>& out);
  // A CMap from what ReadPredefinedText gives: tables copied in place, or
  // text parsed. Its usecmap parent is a predefined CMap. Null for damaged
  // tables.
  static std::shared_ptr<CMap> LoadPredefined(const UChar* data, size_t size, Int32 depth = 0);
  // True when both map every code alike by the same tables (parents
  // compared by name), and have the same name, collection and writing mode.
  bool HasSameTables(const CMap& other) const;

  // Predefined CMaps unpacked so far in this process, and their text bytes.
  struct PredefinedStats {
    UInt32 unpacked = 0;
    UInt64 bytes = 0;
  };
  static PredefinedStats GetPredefinedStats();

  // A font's Encoding or ToUnicode entry: a predefined name or an embedded
  // stream (whose UseCMap and usecmap are followed). Null when neither gives a
  // CMap, or when no resources are open. A name the resources do not hold
  // throws CMapNotFoundExc. Errors of reading a stream propagate.
  static std::shared_ptr<const CMap> FromObj(SDF::Obj* obj, Int32 depth = 0);
  // Keeps `parsed`, what FromObj made of a new stream whose stored bytes are
  // `encoded` (Flate, without parameters, parent map, name or writing mode of
  // its own), for the next new streams of the same bytes: a created font's
  // whole-face map is written into every file of a batch and read back when
  // the font is made and when it is subset, and parsing it cost more than
  // making it. A few maps are kept, the oldest going first.
  static void KeepParsed(const std::vector<UInt8>& encoded, std::shared_ptr<const CMap> parsed);

  static std::shared_ptr<CMap> MakeIdentity(bool vertical);

  // What Parse makes of a ToUnicode text that gives only its name and
  // collection and one closed block of `codes.size()` two-byte bfchar
  // entries: codes[i] written as two bytes, its value the UTF-16 units
  // units[starts[i] .. starts[i + 1]) (`starts` has one more element).
  // Made without the text: a face's whole map is tens of thousands of
  // entries, and reading them back cost more than writing them.
  static std::shared_ptr<CMap> FromTwoByteChars(const std::string& name, const std::string& registry,
                                                const std::string& ordering, const std::vector<UInt32>& codes,
                                                const std::vector<UInt32>& starts, const std::vector<UInt16>& units);

  // True for the horizontal predefined encodings whose codes are Unicode text
  // (Uni...-UCS2-H, Uni...-UTF16-H, Uni...-UTF32-H; not the half-width forms).
  static bool IsUnicodeKeyed(const std::string& name);
  // The Unicode of a code of such an encoding (UTF-16 surrogate pairs are one
  // code of four bytes); 0 for a code that is no character.
  static UInt32 UnicodeOfCode(const std::string& name, UInt32 code);
  // The Unicode values of the CIDs of a Unicode-keyed encoding, read back from
  // its own mapping, so that a collection's CIDs reached through it need not
  // unpack the collection's UCS-2 CMap. A CID that several codes reach (a
  // radical and its ideograph, a compatibility form) has no value here and is
  // IsAmbiguous: the collection's CMap says which of them it stands for. Null
  // when the encoding is not Unicode-keyed, has a parent or overlapping
  // ranges. Kept per process for predefined encodings.
  static std::shared_ptr<const CMap> CIDUnicodeOf(const std::shared_ptr<const CMap>& encoding);
  bool IsAmbiguous(UInt32 cid) const;

  // Reads one code at data[0..size): its byte count (1 to 4, never more than
  // size, at least 1 when size > 0) and its value. Bytes that fit no range
  // are consumed as the shortest range length whose first byte matches, else
  // as one byte.
  UInt32 NextCode(const UChar* data, size_t size, UInt32& code) const;

  // The CID of a code; notdef ranges give their CID, anything else 0 (false).
  bool MapToCID(UInt32 code, UInt32& cid) const;
  UInt32 MapToCID(UInt32 code) const {
    UInt32 cid = 0;
    MapToCID(code, cid);
    return cid;
  }

  // Writes at most `capacity` Unicode code points of `code` to `out`; returns
  // how many were written (0 when the CMap has no value for the code).
  UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const;
  bool HasUnicode() const;
  // Up to `max` of the code points the CMap maps codes to (the first code
  // point of each value), in code order.
  std::vector<UInt32> GetUnicodeSample(size_t max) const;
  // Appends [first, last] code ranges holding every code MapToUnicode gives
  // a value for (its own entries and its parents'; a range may also hold
  // codes without one). Unsorted, possibly overlapping.
  void AppendUnicodeCodeRanges(std::vector<std::pair<UInt32, UInt32>>& out) const;
  // The same for the codes whose CID (MapToCID(code)) `texts` gives a value
  // for, through this CMap's CID and notdef entries and its parents' (a
  // code no entry holds reads as CID 0). False when they cannot be listed.
  bool AppendCodeRangesReaching(const CMap& texts, std::vector<std::pair<UInt32, UInt32>>& out) const;

  const std::string& GetName() const { return m_name; }
  const std::string& GetRegistry() const { return m_registry; }
  const std::string& GetOrdering() const { return m_ordering; }
  bool IsVertical() const { return m_wmode == 1; }
  bool IsIdentity() const { return m_identity; }
  bool HasCodeSpace() const;
  const std::shared_ptr<const CMap>& GetParent() const { return m_parent; }
  // Why entries of the text were passed over, one message each ("Bad CMap",
  // "Invalid CMap: invalid code size", ...); the rest of the CMap stands.
  const std::vector<std::string>& GetErrors() const { return m_errors; }

private:
  struct CodeSpace {
    UInt8 bytes;
    UInt8 low[4];
    UInt8 high[4];
  };
  struct CidRange {
    UInt32 low, high, cid;
  };
  // A range's strings lie in m_strings from `first` on, their code points in
  // m_points: one string is the first code's value, whose last code point
  // grows with the code; several are one string per code. Two pools in place
  // of a vector per entry: a predefined CMap holds tens of thousands.
  struct UniRange {
    UInt32 low, high;
    UInt32 first, count;
  };
  struct UniString {
    UInt32 offset, length;
  };
  // The `k`th string of `r`, or null past its strings.
  const UInt32* UniValue(const UniRange& r, UInt32 k, UInt32& length) const {
    if (k >= r.count) return nullptr;
    const UniString& s = m_strings[r.first + k];
    length = s.length;
    return m_points.data() + s.offset;
  }

  void AddCodeSpace(const std::string& low, const std::string& high);
  void AddString(UInt32 length, size_t offset) { m_strings.push_back({static_cast<UInt32>(offset), length}); }
  void Report(const std::string& message);
  void Finish();
  const CidRange* FindRange(const std::vector<CidRange>& ranges, UInt32 code) const;

  std::string m_name, m_registry, m_ordering;
  Int32 m_wmode = 0;
  bool m_identity = false;
  std::vector<CodeSpace> m_spaces;
  std::vector<CidRange> m_cids;     // sorted by low after Finish
  std::vector<CidRange> m_notdefs;  // sorted by low after Finish
  std::vector<UniRange> m_unicode;  // sorted by low after Finish
  std::vector<UniString> m_strings;
  std::vector<UInt32> m_points;
  std::shared_ptr<const CMap> m_parent;
  std::vector<std::string> m_errors;
  std::vector<UInt32> m_ambiguous;  // sorted

  friend class CMapParser;
};

}  // namespace PDF
}  // namespace kyv

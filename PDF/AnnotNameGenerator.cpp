/*
 * Builds a 33-character name from an annotation's object number and four 32-bit seed words. The
 * seed starts as fixed defaults and is replaced, in whole or in part, by the first string of the
 * trailer's ID array unless the caller asks to ignore it. Same number and same seed give the same
 * name, so a name can be checked later by generating it again.
 */
#include "PDF/AnnotNameGenerator.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

std::string AnnotNameGenerator::GenerateName(SDF::Obj* annot, bool use_doc_id, bool ignore_file_id) {
  SDF::SDFDoc* doc = annot ? annot->GetDoc() : nullptr;
  SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
  if (!annot || !doc || !trailer)
    KYV_THROW("annot != nullptr && annot->GetDoc() && annot->GetDoc()->GetTrailer()",
              "Corrupt annotation");
  UInt32 w[4] = {0x55DEAB8Au, 0x03673F3Bu, 0x13B5A26Bu, 0x48E7AB21u};
  (void)use_doc_id;
  SDF::Obj* ids = trailer->FindObj("ID");
  if (!ignore_file_id && ids && ids->IsArray() && ids->Size() > 0) {
    SDF::Obj* first = ids->GetAt(0);
    if (!first->IsString()) KYV_THROW("first->IsString()", "The file identifier is not a string");
    const UChar* data = first->GetBuffer();
    const std::vector<UInt8> bytes(data, data + first->Size());
    // An identifier longer than 32 bytes made of hex digits and dashes is read as text: 36
    // characters with four dashes leave 32 digits, eight for each word.
    bool hexlike = bytes.size() > 32;
    for (UInt8 b : bytes)
      if (!std::isxdigit(b) && b != '-') hexlike = false;
    if (hexlike) {
      std::string digits;
      for (UInt8 b : bytes)
        if (b != '-') digits.push_back(char(b));
      if (digits.size() >= 32) {
        for (int i = 0; i < 4; ++i) {
          const std::string part = digits.substr(size_t(8 * i), 8);
          const UInt32 v = UInt32(std::strtoul(part.c_str(), nullptr, 16));
          // A group of all zeros or all ones keeps its default word.
          if (v != 0 && v != 0xFFFFFFFFu) w[i] = v;
        }
      }
    } else {
      UInt8 seed[16];
      for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) seed[4 * i + b] = UInt8(w[i] >> (8 * b));
      // A shorter identifier overwrites just the front bytes: six bytes replace the first word and
      // the low half of the second.
      std::memcpy(seed, bytes.data(), bytes.size() < 16 ? bytes.size() : 16);
      for (int i = 0; i < 4; ++i)
        w[i] = UInt32(seed[4 * i]) | UInt32(seed[4 * i + 1]) << 8 | UInt32(seed[4 * i + 2]) << 16 |
               UInt32(seed[4 * i + 3]) << 24;
    }
  }
  const UInt32 n = annot->GetObjNum();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x%08x-%08x%08x", w[0] + n, w[1] + n, w[2] - n, w[3] - n);
  return buf;
}

}  // namespace PDF
}  // namespace kyv

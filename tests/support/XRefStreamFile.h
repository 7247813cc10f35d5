#pragma once
// Small hand-made PDFs with a cross-reference stream and object streams,
// damaged as a test asks: objects at their offsets or packed into streams.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kyv::test {

using ObjStmMembers = std::vector<std::pair<uint32_t, std::string>>;

// The text of an object stream holding `members`. `first` and `offsets`
// replace the true values when given.
inline std::string ObjStm(const ObjStmMembers& members, long long first = -1,
                          const std::vector<long long>& offsets = {}) {
  std::string body;
  std::string head;
  for (size_t i = 0; i < members.size(); ++i) {
    const long long at = i < offsets.size() ? offsets[i] : static_cast<long long>(body.size());
    head += std::to_string(members[i].first) + " " + std::to_string(at) + " ";
    body += members[i].second + " ";
  }
  const long long f = first >= 0 ? first : static_cast<long long>(head.size());
  const std::string data = head + body;
  return "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(f) +
         " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A file with a cross-reference stream (object `size`): `plain` objects at
// their offsets, `packed` ones as (stream, index) entries.
inline std::string XRefStreamFile(const std::map<uint32_t, std::string>& plain,
                           const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& packed, uint32_t size) {
  std::string out = "%PDF-1.5\n";
  std::map<uint32_t, size_t> offsets;
  for (const auto& [num, text] : plain) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + text + "\nendobj\n";
  }
  offsets[size] = out.size();
  std::string rows;
  auto put = [&rows](unsigned type, uint32_t field2, uint32_t field3) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xff);
    rows += static_cast<char>((field3 >> 8) & 0xff);
    rows += static_cast<char>(field3 & 0xff);
  };
  for (uint32_t n = 0; n <= size; ++n) {
    if (auto it = offsets.find(n); it != offsets.end()) {
      put(1, static_cast<uint32_t>(it->second), 0);
    } else if (auto p = packed.find(n); p != packed.end()) {
      put(2, p->second.first, p->second.second);
    } else {
      put(0, 0, n == 0 ? 65535 : 0);
    }
  }
  out += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
         " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[size]) + "\n%%EOF\n";
  return out;
}

}  // namespace kyv::test

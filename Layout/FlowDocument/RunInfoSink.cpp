/*
 * Collects messages and named groups of values and writes them as JSON on Finish. Report and
 * AddGroupValue draw on one shared quota through Keep, and entries beyond it are merely counted.
 * Finish empties the sink and resets the counters, so it can be filled again.
 */
#include "Layout/FlowDocument/RunInfoSink.h"

#include <cstring>

#include "Common/JsonSerializer.h"

namespace kyv {
namespace Layout {

RunInfoSink::RunInfoSink() : m_json(std::make_unique<JsonSerializer>(false, false, true)) { m_impl = m_json.get(); }

// Detaches before the members are destroyed, while the serializer m_impl points to still exists.
RunInfoSink::~RunInfoSink() { DetachImpl(); }

// Called once per entry before anything is stored; the earliest entries are the ones that stay.
bool RunInfoSink::Keep() {
  if (m_kept >= m_max_kept) {
    ++m_dropped;
    return false;
  }
  ++m_kept;
  return true;
}

void RunInfoSink::Report(const char* message, Int32 code, Int32 line, const char* file, UInt32 file_length,
                         Int32 level) {
  Report(message, message != nullptr ? static_cast<UInt32>(std::strlen(message)) : 0, code, line, file, file_length,
         level);
}

void RunInfoSink::Report(const char* message, UInt32 message_length, Int32 code, Int32 line, const char* file,
                         UInt32 file_length, Int32 level) {
  if (!Keep()) return;
  Message m;
  if (message != nullptr) m.msg.assign(message, message_length);
  if (file != nullptr) {
    // Only the file's name: after the last slash or backslash.
    const std::string path(file, file_length);
    const size_t cut = path.find_last_of("/\\");
    m.file = cut == std::string::npos ? path : path.substr(cut + 1);
  }
  m.line = line;
  m.level = level;
  m.code = code;
  m_messages.push_back(std::move(m));
}

void RunInfoSink::AddGroupValue(StringRef key, StringRef value) {
  if (!Keep()) return;
  m_groups[key.ToStdString()].push_back(value.ToStdString());
}

// Finish empties the value lists but leaves their keys in the map, so an empty list is treated
// like a missing key.
const std::vector<std::string>* RunInfoSink::Group(StringRef key) const {
  auto it = m_groups.find(key.ToStdString());
  return it == m_groups.end() || it->second.empty() ? nullptr : &it->second;
}

void RunInfoSink::Finish(std::string& out) {
  // One pass per level puts errors before warnings and skips the array for a level without
  // messages. Messages of another level are not written, though they used up quota and are cleared
  // below.
  for (Int32 level : {static_cast<Int32>(kError), static_cast<Int32>(kWarning)}) {
    bool any = false;
    for (const Message& m : m_messages) any = any || m.level == level;
    if (!any) continue;
    m_json->StartArray(StringRef(level == kError ? "Errors" : "Warnings"));
    for (const Message& m : m_messages) {
      if (m.level != level) continue;
      m_json->StartObject(StringRef());
      m_json->Put(StringRef("msg"), StringRef(m.msg));
      m_json->Put(StringRef("file"), StringRef(m.file));
      m_json->Put(StringRef("line"), m.line);
      m_json->Put(StringRef("code"), m.code);
      m_json->EndObject();
    }
    m_json->EndArray();
  }
  // std::map orders keys bytewise, a prefix first.
  for (auto& [key, values] : m_groups) {
    if (values.empty()) continue;
    m_json->StartArray(StringRef(key));
    for (const std::string& v : values) m_json->Put(StringRef(), StringRef(v));
    m_json->EndArray();
    values.clear();
  }
  if (m_dropped != 0) m_json->Put(StringRef("dropped_messages"), static_cast<UInt64>(m_dropped));
  m_messages.clear();
  m_kept = 0;
  m_dropped = 0;
  const StringRef text = m_json->Flush();
  // The text is copied out before Reset clears the serializer for the next round.
  out.append(text.Data(), text.Size());
  m_json->Reset();
}

}  // namespace Layout
}  // namespace kyv

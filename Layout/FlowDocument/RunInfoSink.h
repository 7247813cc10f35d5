#pragma once
// The collector of a conversion's diagnostics: a key/value serializer that
// writes one JSON document. Keyed writes go straight into the document;
// messages (errors and warnings with their source position and code) and
// groups of texts are kept until Finish writes them as "Errors",
// "Warnings" and one array per group.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/KeyValueSerializerWithImpl.h"

namespace kyv {
class JsonSerializer;
namespace Layout {

class RunInfoSink : public KeyValueSerializerWithImpl {
public:
  enum Level : Int32 { kWarning = 3, kError = 4 };
  struct Message {
    std::string msg;
    std::string file;
    Int32 line = 0;
    Int32 level = 0;
    Int32 code = 0;
  };
  // Messages and group texts kept at most; the rest are only counted.
  static constexpr size_t kDefaultMaxKept = 10000;

  RunInfoSink();
  ~RunInfoSink() override;

  // Writes the kept messages and groups, closes the document and appends
  // its text to `out`. Messages of other levels are dropped.
  void Finish(std::string& out);
  void Report(const char* message, Int32 code, Int32 line, const char* file, UInt32 file_length, Int32 level);
  void Report(const char* message, UInt32 message_length, Int32 code, Int32 line, const char* file,
              UInt32 file_length, Int32 level);
  void AddGroupValue(StringRef key, StringRef value);

  const std::vector<Message>& Messages() const noexcept { return m_messages; }
  // Null when the group has no texts.
  const std::vector<std::string>* Group(StringRef key) const;
  void SetMaxKept(size_t n) noexcept { m_max_kept = n; }
  // Messages and group texts that were over the limit.
  UInt64 Dropped() const noexcept { return m_dropped; }

private:
  bool Keep();

  std::unique_ptr<JsonSerializer> m_json;
  std::map<std::string, std::vector<std::string>> m_groups;
  std::vector<Message> m_messages;
  size_t m_max_kept = kDefaultMaxKept;
  size_t m_kept = 0;
  UInt64 m_dropped = 0;
};

}  // namespace Layout
}  // namespace kyv

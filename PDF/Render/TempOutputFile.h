#pragma once
// An output file written under a temporary name in the folder of its final
// name and renamed over it only when complete, so that a failed page leaves
// neither a half-written image nor a lost older one.
#include <cstdio>
#include <string>

namespace kyv {
namespace PDF {

class TempOutputFile {
public:
  // Creates the temporary file beside `final_path` (UTF-8), named after it
  // and this process' id; throws kyv::Common::Exception when it cannot be
  // created. Temporary files of the same final name whose writer no longer
  // runs (killed or crashed) are removed first.
  explicit TempOutputFile(const std::string& final_path);
  // Removes the temporary file unless Commit succeeded.
  ~TempOutputFile();
  TempOutputFile(const TempOutputFile&) = delete;
  TempOutputFile& operator=(const TempOutputFile&) = delete;

  // Open for reading and writing; null once committed or when opened by path.
  std::FILE* Get() const { return m_file; }
  const std::string& TempPath() const { return m_temp_path; }
  // Closes the stream (when open) and renames the file to its final name;
  // throws when either fails.
  void Commit();
  // Closes the stream only, leaving the file for a writer that opens it by
  // its path.
  void CloseStream();

private:
  std::string m_final_path;
  std::string m_temp_path;
  std::FILE* m_file = nullptr;
  bool m_committed = false;
};

}  // namespace PDF
}  // namespace kyv

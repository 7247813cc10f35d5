#pragma once
// An output file written where nobody sees it and put under its final name
// only when complete, so that a failed page leaves neither a half-written
// image nor a lost older one. Where the file system allows it the file has
// no name at all until then, so a crash or a kill leaves nothing behind;
// elsewhere it is written under a temporary name beside the final one.
#include <cstdio>
#include <string>

namespace kyv {
namespace PDF {

class TempOutputFile {
public:
  enum class Naming {
    kUnnamedWherePossible,
    // Always a temporary name beside the final one, as on file systems
    // without unnamed files.
    kNamed,
  };
  // Creates the temporary file in the folder of `final_path` (UTF-8); throws
  // kyv::Common::Exception when it cannot be created, or when a folder
  // stands at the final name. A named temporary carries this process' id;
  // those of the same final name whose writer no longer runs (killed or
  // crashed) are removed first.
  explicit TempOutputFile(const std::string& final_path,
                          Naming naming = Naming::kUnnamedWherePossible);
  // Removes the temporary file unless Commit succeeded.
  ~TempOutputFile();
  TempOutputFile(const TempOutputFile&) = delete;
  TempOutputFile& operator=(const TempOutputFile&) = delete;

  // Open for reading and writing; null once committed or when opened by path.
  std::FILE* Get() const { return m_file; }
  // A path under which the file can be opened again while it is written.
  const std::string& TempPath() const { return m_temp_path; }
  // Closes the stream (when open) and puts the file under its final name,
  // replacing what was there; throws when either fails.
  void Commit();
  // Closes the stream only, leaving the file for a writer that opens it by
  // its path.
  void CloseStream();

private:
  void CreateNamed();
  // Gives the finished file a name of its own beside the final one.
  std::string LinkUnnamed();

  std::string m_final_path;
  std::string m_temp_path;
  std::FILE* m_file = nullptr;
  int m_unnamed_fd = -1;  // the file without a name, kept open until Commit
  bool m_committed = false;
};

}  // namespace PDF
}  // namespace kyv

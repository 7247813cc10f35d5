#include "Apps/InputWalk.h"

#include "Apps/RunAborted.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>

#include "Apps/DocumentAccess.h"
#include "Apps/DocumentStep.h"
#include "Apps/Options.h"
#include "Common/Exception.h"

namespace fs = std::filesystem;

namespace rastavo {

namespace {

DocumentOpener gl_opener = nullptr;

// A folder's identity on disk, the same through every link that leads to it.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId& other) const {
    return device == other.device && inode == other.inode;
  }
};

bool GetFolderId(const std::string& path, FolderId& id) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

// Seconds as a float stream writes them: 0.25, 12.3457, 1.23457e+06.
std::string FormatSeconds(float seconds) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << seconds;
  return text.str();
}

bool EndsWithSeparator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

// One timing level of a folder walk while --time is on. A walk that ends by
// an error removes its level without reporting it.
class FolderTiming {
public:
  explicit FolderTiming(Options& options) : m_options(options), m_active(options.m_time) {
    if (m_active) m_options.m_times.push_back(0.0f);
  }
  ~FolderTiming() {
    if (m_active) m_options.m_times.pop_back();
  }
  FolderTiming(const FolderTiming&) = delete;
  FolderTiming& operator=(const FolderTiming&) = delete;

  // Reports the folder's time and adds it to the enclosing level.
  void Finish(const std::string& folder) {
    if (!m_active) return;
    m_active = false;
    float seconds = m_options.m_times.back();
    m_options.m_times.pop_back();
    if (seconds > 0.000001f) {
      m_options.Send(kText,
                     "The folder " + folder + " took " + FormatSeconds(seconds) + " seconds.\n");
    }
    m_options.m_times.back() += seconds;
  }

private:
  Options& m_options;
  bool m_active;
};

// The files of one named folder's walk, sub-folders included.
struct WalkCount {
  int files = 0;   // files of the configured extension
  int failed = 0;  // of those, the ones whose document failed
};

void WalkFolder(const std::string& folder, std::string sub_path, Options& options,
                std::vector<FolderId>& open_folders, WalkCount& count) {
  FolderTiming timing(options);
  if (options.m_verbosity > 1) options.Send(kText, "Processing directory: " + folder + "...\n");

  const std::string name = LastPathElement(folder);
  if (!name.empty() && name[0] != '\\' && name[0] != '/') {
    if (sub_path.empty() || !EndsWithSeparator(sub_path)) sub_path += options.m_separator;
    sub_path += name;
  }

  // The folders on the way down from the walk's root, so that a link back to
  // one of them is not followed round and round.
  FolderId id{};
  const bool known = GetFolderId(folder, id);
  if (known) open_folders.push_back(id);
  struct Leave {
    std::vector<FolderId>& folders;
    bool known;
    ~Leave() {
      if (known) folders.pop_back();
    }
  } leave{open_folders, known};

  // Entries are visited while the enumeration runs, in the order the system
  // gives them; a failing enumeration passes its error on.
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string entry = it->path().string();
    bool counted = false;
    try {
      if (IsFolder(entry)) {
        if (!options.m_subfolders) continue;
        FolderId child{};
        if (GetFolderId(entry, child) &&
            std::find(open_folders.begin(), open_folders.end(), child) != open_folders.end()) {
          options.Send(kError, LastPathElement(entry) +
                                   " leads back to a folder that is being walked; skipped.");
          continue;
        }
        WalkFolder(entry, sub_path, options, open_folders, count);
      } else if (HasInputExtension(entry, options)) {
        ++count.files;
        counted = true;
        if (!ProcessFile(entry, sub_path, options)) ++count.failed;
      }
    } catch (const std::exception& e) {
      options.Send(kError, LastPathElement(entry) + ": " + ErrorText(e));
      if (counted) ++count.failed;
    }
  }
  timing.Finish(folder);
}

}  // namespace

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

void SetDocumentOpener(DocumentOpener opener) { gl_opener = opener; }

std::string MakeAbsolute(const std::string& path) {
  // An empty text names nothing, not the working folder.
  if (path.empty()) return path;
  std::string absolute = fs::absolute(fs::path(path)).lexically_normal().string();
  // Resolving "." or ".." leaves a trailing separator that was never typed.
  if (!EndsWithSeparator(path) && absolute.size() > 1 && absolute.back() == '/')
    absolute.pop_back();
  return absolute;
}

bool CreateFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(fs::path(path), error);
  return IsFolder(path);
}

std::string LastPathElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrorText(const std::exception& error) {
  // A file that is not a PDF at all is common in a batch and needs no report
  // of where in the parser that was found.
  static const char kNotPdf[] = "The file is not a valid PDF document.";
  if (const auto* common = dynamic_cast<const kyv::Common::Exception*>(&error)) {
    const std::string message = common->GetMessage();
    if (message.find(kNotPdf) != std::string::npos) return message;
  }
  return error.what();
}

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool HasInputExtension(const std::string& file, const Options& options) {
  const std::string name = LastPathElement(file);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  // Both sides without case: --extension .PDF takes x.pdf as well as X.PDF.
  return LowerAscii(extension) == LowerAscii(options.m_extension);
}

bool WalkInputs(const std::vector<std::string>& inputs, Options& options) {
  bool failed = false;
  for (const std::string& input : inputs) {
    std::string path = MakeAbsolute(input);
    if (!PathExists(path) && LastPathElement(path).find('.') == std::string::npos)
      path = MakeAbsolute(input + options.m_extension);
    if (!PathExists(path)) {
      if (options.m_verbosity > 0) options.Send(kError, "Wrong input filename or path: " + input);
      // A batch must learn that an input it named was not there.
      failed = true;
      continue;
    }
    const bool folder = IsFolder(path);
    if (!folder && !HasInputExtension(path, options)) {
      // Named on purpose, so a silent skip would look like success.
      if (options.m_verbosity > 0) {
        options.Send(kText, "Skipped " + input + ": only files ending in " + options.m_extension +
                                " are processed (see --extension).\n");
      }
      continue;
    }
    // A named input that fails is reported and the walk goes on, so one bad
    // file does not cost the rest of a batch; the run still ends in failure.
    try {
      if (folder) {
        ProcessFolder(path, std::string(), options);
      } else if (!ProcessFile(path, std::string(), options)) {
        failed = true;
      }
    } catch (const std::exception& e) {
      options.Send(kError, LastPathElement(path) + ": " + ErrorText(e));
      failed = true;
    } catch (const RunAborted&) {
      throw;
    } catch (...) {
      options.Send(kError, "An unknown error encountered.");
      failed = true;
    }
    if (options.m_time && options.m_times.front() > 0) {
      options.Send(kText, "Total time " + FormatSeconds(options.m_times.front()) + " seconds.\n");
    }
  }
  return !failed;
}

void ProcessFolder(const std::string& folder, std::string sub_path, Options& options) {
  std::vector<FolderId> open_folders;
  WalkCount count;
  WalkFolder(folder, std::move(sub_path), options, open_folders, count);
  // Failed files do not fail the walk, so the walk's end says how many there were.
  if (count.failed > 0 && options.m_verbosity > 0) {
    options.Send(kText, std::to_string(count.failed) + " of " + std::to_string(count.files) +
                            (count.files == 1 ? " file" : " files") + " in " + folder +
                            " failed.\n");
  }
}

bool ProcessFile(const std::string& file, const std::string& sub_path, Options& options) {
  if (!HasInputExtension(file, options)) return true;

  if (options.m_verbosity > 0) {
    options.Send(kText, file);
    options.Send(kText, "\n");
  }

  std::string output_folder = options.m_output_folder;
  if (!sub_path.empty()) {
    // The sub-path begins with its own separator.
    output_folder = MakeAbsolute(options.m_output_folder + sub_path);
    if (!CreateFolders(output_folder)) {
      options.m_error_code = 1;
      options.Send(kError, "Failed to create the output sub-directory: " + output_folder);
      return false;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  bool done = false;
  {
    std::unique_ptr<Document> doc = gl_opener ? gl_opener(file) : DocumentAccess::Open(file);
    if (!doc) KYV_THROW("doc != NULL", "Failed to open the document.");
    done = Rastavo(*doc, file, output_folder, options);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (options.m_time) {
    float seconds = static_cast<float>(elapsed.count()) / 1000.0f;
    options.m_times.back() += seconds;
    options.Send(kText, "It took me " + FormatSeconds(seconds) + " seconds.\n");
  }
  return done;
}

}  // namespace rastavo

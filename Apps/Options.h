#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace rastavo {

// Kinds of message a run sends through its callback.
enum MessageType : kyv::Int32 {
  kError = 1,        // a failure report
  kText = 2,         // progress, echo, help, version and timing text, sent as it stands
  kPrompt = 3,       // asks for one word of input (a password); the text is ignored
  kFileWritten = 4,  // the path of an image file just written
};

// Receives every message of a run: (type, NUL-terminated UTF-8 text, user data).
// The answer is only meaningful for kPrompt; it may be null.
using MessageCallback = const char* (*)(kyv::Int32 type, const char* text, void* user_data);

// The settings of one run. Every step of the front end reads and writes this
// record, and no step writes to the console itself: all text goes through
// m_callback, so a host can collect the messages instead of printing them.
class Options {
public:
  Options();
  ~Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // Sends one message through the callback; without a callback the run is
  // silent and gets no answers (null).
  const char* Send(kyv::Int32 type, const std::string& text) const;

  kyv::Int32 m_error_code = 0;  // last failure a step reported
  kyv::Int32 m_verbosity = 1;   // 0 quiet, 1 normal, 2 and above verbose
  bool m_subfolders = false;
  std::string m_box;     // UTF-8 texts as typed on the command line
  std::string m_rotate;
  std::string m_clip;
  std::string m_pages;
  std::string m_format;
  std::string m_icc_rgb;
  std::string m_config;
  std::string m_icc_cmyk;
  std::string m_prefix;             // empty: the input file's name is used
  std::string m_extension = ".pdf"; // with its dot
  std::string m_separator = "/";    // between path parts of sub-paths and output names
  // The option parser always stores a default into these before any step reads them.
  double m_gamma = 0;
  kyv::Int32 m_quality = 0;
  double m_dpi = 0;
  kyv::Int32 m_vres = -1;    // -1: not given
  kyv::Int32 m_hres = -1;
  kyv::Int32 m_digits = -1;
  std::string m_output_folder;  // UTF-8 path
  std::string m_password;       // UTF-8
  bool m_transparent_page = false;
  bool m_printmode = false;
  bool m_noannots = false;
  bool m_nosmooth = false;
  bool m_multipage = false;
  bool m_gray = false;
  bool m_mono = false;
  bool m_cmyk = false;
  bool m_noprompt = false;
  bool m_dither = false;
  bool m_separations = false;
  bool m_viewer_cache = true;
  // Threads drawing and writing the pages of a document; 0 lets the page
  // loop choose from the cores and the size of the pages. The files and
  // messages are the same for any number.
  kyv::Int32 m_threads = 0;
  std::string m_op;
  // Seconds gathered per folder level being walked, used as a stack (the top
  // is the back); the bottom level, the running total of the run, is never
  // removed.
  std::vector<float> m_times;
  bool m_time = false;
  bool m_regenerate = false;
  // An unknown output format has been named to the user in this run.
  bool m_unknown_format_named = false;
  MessageCallback m_callback = nullptr;
  void* m_user_data = nullptr;  // handed back to the callback unchanged
};

}  // namespace rastavo

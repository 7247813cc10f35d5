#include "Apps/Rastavo.h"

#include <exception>
#include <filesystem>

#include "Apps/CommandLine.h"
#include "Apps/Options.h"
#include "Common/Exception.h"
#include "PDF/Korvane.h"

namespace rastavo {

namespace {

// The status of a run that an error nobody handled has ended.
int FailureStatus(const Options& options) {
  return options.m_error_code != 0 ? options.m_error_code : 1;
}

}  // namespace

int Run(int argc, char** argv, Options& options, const std::string* program_folder) {
  // Images go to the working folder unless told otherwise. A working folder
  // that no longer exists leaves the field empty instead of ending the run.
  std::error_code error;
  std::filesystem::path working_folder = std::filesystem::current_path(error);
  if (!error) options.m_output_folder = working_folder.string();

  try {
    CommandLine command_line(options);
    command_line.Parse(argc, argv);
    command_line.Apply();

    try {
      kyv::Korvane::Initialize("");
    } catch (const kyv::Common::Exception& e) {
      options.Send(kError, std::string("Unable to initialize the library.\n") + e.what());
      return 2;
    }

    if (argc <= 1 || command_line.Has("help")) {
      options.Send(kText, CommandLine::GetBanner());
      options.Send(kText, command_line.GetHelpText());
      return 0;
    }
    if (command_line.Has("version")) {
      options.Send(kText, CommandLine::GetBanner());
      return 0;
    }

    if (!command_line.Has(CommandLine::kInputs)) {
      if (options.m_verbosity > 0) options.Send(kText, "\nNo input files specified.\n");
      return 0;
    }
    // The inputs are not walked yet: a run that names them ends here.
    return 0;
  } catch (const std::exception& e) {
    options.Send(kError, e.what());
    return FailureStatus(options);
  } catch (...) {
    options.Send(kError, "An unknown error encountered.");
    return FailureStatus(options);
  }
}

}  // namespace rastavo

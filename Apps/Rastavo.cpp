#include "Apps/Rastavo.h"

#include <boost/program_options.hpp>
#include <exception>
#include <filesystem>
#include <vector>

#include "Apps/CommandLine.h"
#include "Apps/DocumentAccess.h"
#include "Apps/InputWalk.h"
#include "Apps/Options.h"
#include "Apps/RunAborted.h"
#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "PDF/Korvane.h"
#include "Qestra/xqd/xqd.h"

namespace po = boost::program_options;

namespace rastavo {

namespace {

// Stands in for the password in the echo of the options.
const char kPasswordMask[] = "********";

constexpr kyv::Int32 kColorManagementOff = 2;

// The status of a run that an error nobody handled has ended.
int FailureStatus(const Options& options) {
  return options.m_error_code != 0 ? options.m_error_code : 1;
}

std::string TextValue(const po::variables_map& variables, const char* name) {
  return variables[name].as<std::string>();
}

void Echo(const Options& options, const char* name, const std::string& value) {
  if (options.m_verbosity > 1)
    options.Send(kText, std::string("'") + name + "' parameter: " + value + "\n");
}

// A switch is set when given and cleared when not; only a given one is echoed.
void ApplySwitch(const po::variables_map& variables, const char* name, bool& field,
                 const Options& options) {
  field = variables.count(name) != 0;
  if (field) Echo(options, name, "true");
}

// The library-wide settings made once per run, before any document is opened.
void ApplyLibrarySettings(const CommandLine& command_line, Options& options,
                          const std::string* program_folder) {
  if (command_line.Has("nocms")) DocumentAccess::SetColorManagement(kColorManagementOff);
  if (command_line.Has("separations")) options.m_separations = true;
  if (command_line.Has("disable_viewer_cache")) options.m_viewer_cache = false;

  if (command_line.Has("icc_rgb")) {
    try {
      DocumentAccess::SetDefaultDeviceRGBProfile(kyv::UString(kyv::StringRef(options.m_icc_rgb)));
    } catch (...) {
      options.Send(kText, "\nFailed to set RGB profile. Default device RGB profile is not set.\n");
    }
  }
  if (command_line.Has("icc_cmyk")) {
    try {
      DocumentAccess::SetDefaultDeviceCMYKProfile(kyv::UString(kyv::StringRef(options.m_icc_cmyk)));
    } catch (...) {
      options.Send(kText, "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n");
    }
  }

  if (command_line.Has("config")) {
    try {
      DocumentAccess::LoadConfigFile(options.m_config.c_str());
    } catch (...) {
      options.Send(kText, "\nFailed to load Korvane xml configuration file.\n");
    }
  } else if (program_folder) {
    // Only the configuration beside the program is looked for, never one in
    // the working folder, and a broken one is not worth a word.
    const std::string beside_program = *program_folder + "/config.xml";
    if (PathExists(beside_program)) {
      try {
        DocumentAccess::LoadConfigFile(beside_program.c_str());
      } catch (...) {
      }
    }
  }
}

}  // namespace

void ApplyOptions(std::string& output, const po::variables_map& variables, Options& options) {
  if (variables.count("output")) {
    output = TextValue(variables, "output");
    Echo(options, "output", output);
  }
  if (variables.count("subfolders")) {
    options.m_subfolders = true;
    Echo(options, "subfolders", "true");
  }
  if (variables.count("pass")) {
    options.m_password = TextValue(variables, "pass");
    Echo(options, "pass", kPasswordMask);
  }
  if (variables.count("extension")) {
    // "pdf" means ".pdf": the dot is optional.
    options.m_extension = TextValue(variables, "extension");
    if (!options.m_extension.empty() && options.m_extension[0] != '.')
      options.m_extension = "." + options.m_extension;
    Echo(options, "extension", options.m_extension);
  }
  if (variables.count("prefix")) {
    options.m_prefix = TextValue(variables, "prefix");
    Echo(options, "prefix", options.m_prefix);
  }
  ApplySwitch(variables, "noprompt", options.m_noprompt, options);
  ApplySwitch(variables, "regenerate", options.m_regenerate, options);
  ApplySwitch(variables, "printmode", options.m_printmode, options);
  ApplySwitch(variables, "transparent_page", options.m_transparent_page, options);
  ApplySwitch(variables, "noannots", options.m_noannots, options);
  ApplySwitch(variables, "nosmooth", options.m_nosmooth, options);
  ApplySwitch(variables, "multipage", options.m_multipage, options);
  ApplySwitch(variables, "gray", options.m_gray, options);
  ApplySwitch(variables, "mono", options.m_mono, options);
  ApplySwitch(variables, "cmyk", options.m_cmyk, options);
  ApplySwitch(variables, "dither", options.m_dither, options);
}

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
      kyv::Korvane::SetLastInitStep(&kyv::Qestra::xqdInit);
      kyv::Korvane::Initialize("");
    } catch (const kyv::Common::Exception& e) {
      options.Send(kError, std::string("Unable to initialize the library.\n") + e.what());
      return 2;
    }
    if (options.m_verbosity > 1 && kyv::Korvane::IsEnvironmentLocaleMissing()) {
      options.Send(kText,
                   "The locale that the environment names is not installed; running in the C "
                   "locale.\n");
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

    if (command_line.Has("time")) options.m_time = true;
    ApplyLibrarySettings(command_line, options, program_folder);

    if (!command_line.Has(CommandLine::kInputs)) {
      if (options.m_verbosity > 0) options.Send(kText, "\nNo input files specified.\n");
      return 0;
    }

    std::string output;
    ApplyOptions(output, command_line.GetVariables(), options);
    const std::vector<std::string> inputs = command_line.GetInputs();
    if (!output.empty()) {
      options.m_output_folder = MakeAbsolute(output);
      // An existing file in its place is no more usable than a folder that
      // cannot be made.
      if (!CreateFolders(options.m_output_folder)) {
        options.Send(kError, "Failed to create the output directory: " + options.m_output_folder);
        return 3;
      }
    }
    if (options.m_verbosity > 0) options.Send(kText, "Processing... \n");
    return WalkInputs(inputs, options) ? 0 : FailureStatus(options);
  } catch (const RunAborted&) {
    // The step that ended the run has said why.
    return FailureStatus(options);
  } catch (const std::exception& e) {
    options.Send(kError, e.what());
    return FailureStatus(options);
  } catch (...) {
    options.Send(kError, "An unknown error encountered.");
    return FailureStatus(options);
  }
}

}  // namespace rastavo

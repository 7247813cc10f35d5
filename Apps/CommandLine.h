#pragma once
#include <memory>
#include <string>
#include <vector>

namespace boost {
namespace program_options {
class variables_map;
}
}  // namespace boost

namespace rastavo {

class Options;

// The program's command line: the option table bound to the fields of a
// settings record, the parsed values, and the help and version texts.
// Parsing errors are the option library's exceptions (std::exception).
class CommandLine {
public:
  // Declares every option; typed options store into `options` when applied.
  explicit CommandLine(Options& options);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Parses the arguments (the program path first, which is skipped) and stores
  // them with every default. Arguments that are not options are inputs, in order.
  void Parse(int argc, const char* const* argv);

  // Writes the stored values and defaults into the record's fields.
  void Apply();

  bool Has(const char* name) const;
  // The inputs in the order given; empty when there are none.
  std::vector<std::string> GetInputs() const;
  const boost::program_options::variables_map& GetVariables() const;

  // The usage line, the listing of the visible options and the examples.
  std::string GetHelpText() const;
  // The two banner lines; the first names the build's version number.
  static std::string GetBanner();

  // The name under which positional arguments are collected.
  static constexpr const char* kInputs = "file...";

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace rastavo

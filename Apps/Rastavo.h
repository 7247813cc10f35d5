#pragma once
#include <string>

namespace boost {
namespace program_options {
class variables_map;
}
}  // namespace boost

namespace rastavo {

class Options;

// The program's main body: parses the UTF-8 arguments (program path first)
// into `options`, initialises the library, applies the library-wide settings
// and walks the inputs. Every message goes through the record's callback.
// `program_folder` is the folder of the executable, or null when it is not
// known. Returns the exit status; the caller terminates the library afterwards.
int Run(int argc, char** argv, Options& options, const std::string* program_folder);

// Copies the untyped options of the command line into the record (switches
// are set when given and cleared when not; "subfolders" is only ever set) and
// `output` (UTF-8; left alone unless "output" was given), echoing each at
// verbosity 2 and above. A password is never echoed.
void ApplyOptions(std::string& output, const boost::program_options::variables_map& variables,
                  Options& options);

}  // namespace rastavo

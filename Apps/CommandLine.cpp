/*
 * Turns the argument vector into values that can be queried and then copied into an Options
 * record. The constructor builds the option table and ties many of its entries to fields of the
 * record by address, so the record must stay alive until Apply has run. Parse fills a map of
 * values and leaves the record untouched; Apply then writes the fields. Switches and a few string
 * options have no field and are reached through Has, GetInputs or GetVariables. The help text
 * comes from the same table, so the listing follows the visible options that the parser accepts.
 */
#include "Apps/CommandLine.h"

#include <boost/program_options.hpp>
#include <sstream>

#include "Apps/Options.h"
#include "Common/Version.h"

namespace po = boost::program_options;

namespace rastavo {

namespace {

// Ends its own line; GetHelpText adds one more newline to leave an empty line before the option
// listing.
const char kUsage[] = "Usage: rastavo [<options>] file...\n";

// Opens with a newline to stand apart from the last option in the listing. The text is fixed, so
// renaming an option in the table means changing it here by hand.
const char kExamples[] =
    "\nExamples:\n"
    "  rastavo -o test_out/ex1 test/tiger.pdf\n"
    "  rastavo -o test_out/ex2 --hres 100 --vres 100 --rotate 90 test/tiger.pdf\n"
    "  rastavo -o test_out/ex3 -f tif --multipage --gray -p plumbo --rotate 270 --verb 3 "
    "test/blue_plumbo.pdf\n"
    "  rastavo -o test_out/ex4 --dpi 3000 -f jpg -c 216,522,330,600 test/tiger.pdf\n"
    "  rastavo -o test_out/ex5 --dpi 200 -f tif --multipage --pass plumbo --verb 3 test\n"
    "  rastavo -o test_out/ex6 --hres 100 --format jpg --pass plumbo --subfolders --verb 3 "
    "test\n\n";

}  // namespace

// Holds the Boost types out of the header, which only forward-declares variables_map. Code that
// includes the header can therefore compile without Boost unless it uses GetVariables.
struct CommandLine::Impl {
  // Takes a non-const reference because the table keeps pointers to fields of the record for Apply
  // to write through.
  explicit Impl(Options& options);

  // Options listed in the help and accepted by the parser.
  po::options_description m_visible;
  // Options that the parser accepts but the help leaves out.
  po::options_description m_hidden;
  // The union of the two groups above and the one table that Parse works from; an option missing
  // here is rejected as unknown.
  po::options_description m_all;
  // Used for printing only, never for parsing.
  po::options_description m_help{"OPTIONS"};
  // Maps arguments without an option name to the input list.
  po::positional_options_description m_positional;
  // Empty until Parse, so Has answers false for every name before that.
  po::variables_map m_variables;
};

// A name such as "output,o" gives the long form, then the short one. Values are stored under the
// long name: Has("output") finds it, Has("o") does not. Boost also accepts an unambiguous
// beginning of a long name, so a new option can break an abbreviation: "--ver" already fails, as
// it fits both "verb" and "version". In the descriptions each newline starts a paragraph, and a
// tab sets the indent of its wrapped lines; a second tab in one paragraph makes Boost throw when
// the help is printed.
CommandLine::Impl::Impl(Options& o) {
  // Switches carry no value: they are only tested for presence, and giving one
  // twice is an error of the option library.
  m_visible.add_options()
    (kInputs, po::value<std::vector<std::string>>(),
     "A list of folders and/or file names to process.\n")
    ("output,o", po::value<std::string>(),
     "The output folder used to store rasterized files. By default, the currently selected "
     "working folder will be used to store converted image files.\n")
    ("prefix", po::value<std::string>(),
     "The prefix for the output image file. The output filename will be constructed by "
     "appending the prefix string, the page number, and the appropriate image extension "
     "(e.g. myprefix1.png, myprefix2.png, etc). The prefix option should be used only for "
     "conversion of individual documents. By default, each input filename will be used as a "
     "prefix.\n")
    ("digits", po::value<int>(&o.m_digits),
     "The number of digits used in the page counter portion of the output filename. By "
     "default, new digits are added as needed; however this parameter could be used to format "
     "the page counter field to a uniform width (e.g. myfile0001.jpg, myfile0002.jpg, etc).\n")
    ("subfolders",
     "Process all sub-directory for every directory specified in the argument list. By "
     "default, sub-directories are not processed.\n")
    ("format,f", po::value<std::string>(&o.m_format)->default_value("png"),
     "Output image format. The following is a list of supported export formats:\n"
     " \t png\n \t png8 (palettized png)\n \t jpg (or jpeg)\n \t tif (or tiff)\n"
     " \t tif8 (palettized tiff)\n \t bmp\n \t raw\n"
     "The default output image format is PNG.\n")
    ("separations",
     "Output separations separately (as distinct image channels). In formats that support "
     "NChannel output, the output will remain in one file. Otherwise, each page will be "
     "rasterized into a number of 1 channel images, one for each separate ink present in the "
     "document. This option automatically enables overprint preview mode.\n")
    ("dpi,d", po::value<double>(&o.m_dpi)->default_value(92),
     "The output resolution, from 1 to 1000, in Dots Per Inch (DPI). The higher the DPI, the "
     "larger the image. Resolutions larger than 1000 DPI can be achieved by rendering image in "
     "tiles or stripes. The default resolution is 92 DPI.\n")
    ("nocms", "Disable color management system. By default, Rastavo uses lcms\n")
    ("icc_rgb", po::value<std::string>(&o.m_icc_rgb), "Specifies RGB ICC profile.\n")
    ("icc_cmyk", po::value<std::string>(&o.m_icc_cmyk), "Specifies CMYK ICC profile.\n")
    ("hres", po::value<int>(&o.m_hres), "The width of the output image, in pixels.\n")
    ("vres", po::value<int>(&o.m_vres), "The height of the output image, in pixels.\n")
    ("pages,a", po::value<std::string>(&o.m_pages)->default_value("-"),
     "Specifies the list of pages to convert. By default, all pages are converted.\n")
    ("box,b", po::value<std::string>(&o.m_box)->default_value("crop"),
     "Specifies the page box/region to rasterize. Possible values are:\n"
     " \t media\n \t crop\n \t trim\n \t bleed\n \t art\n"
     "By default, page crop region will be rasterized.\n")
    ("clip,c", po::value<std::string>(&o.m_clip),
     "User definable clip box. By default, the clip region is identical to current page "
     "'box'.\n")
    ("rotate,r", po::value<std::string>(&o.m_rotate)->default_value("0"),
     "Rotates all pages by a given number of degrees clockwise. The allowed values are "
     "0, 90, 180, and 270. The default value is 0.\n")
    ("gray,g",
     "Render and export the image in grayscale mode. Sets pixel format to 8 bits per pixel "
     "grayscale. By default, the image is rendered and exported in RGB color space.\n")
    ("mono",
     "Export the rendered image as 1 bit per pixel (monochrome) image. If the output format is "
     "TIFF, the image will be compressed using G4 CCITT compression algorithm. By default, the "
     "image is not dithered. To enable dithering use '--dither' option.\n")
    ("cmyk,k",
     "Render and export the image in CMYK mode. To export CMYK, the output image format must "
     "support CMYK pixel format. An example of image format that supports CMYK is TIFF (e.g. "
     "-f tif -k). By default, the image is rendered and exported in RGB color space.\n")
    ("config", po::value<std::string>(&o.m_config),
     "Load xml file to configure font substitution for missing fonts. By default, tries to "
     "load the file \"config.xml\" in the current working directory.\n")
    ("dither",
     "Enables dithering when the image is exported in palletized or monochrome mode (e.g. "
     "when export format is tif8, png8 or --mono).\n")
    ("gamma", po::value<double>(&o.m_gamma)->default_value(0),
     "Sets the gamma factor used for anti-aliased rendering. Typical values are in the range "
     "from 0.1 to 3. Gamma correction can be used to improve the quality of anti-aliased image "
     "output and can (to some extent) decrease the appearance common anti-aliasing artifacts "
     "(such as pixel width lines between polygons).\n")
    ("quality,q", po::value<int>(&o.m_quality)->default_value(80),
     "Compression quality is a number in the range from 1 to 100. Lower numbers usually result "
     "in better compression at the expense of image quality. The default setting is 80.\n")
    ("multipage,m",
     "If the output image format supports multi-page or multi-frame capability, store all "
     "output images in one file instead of separate files. Currently, this option is only "
     "relevant to TIFF output. By default, images will be saved in separate files.\n")
    ("printmode",
     "Renders annotations in the print mode. This option can be used to render 'Print Only' "
     "annotations and to hide 'Screen Only' annotations.\n")
    ("transparent_page",
     "Sets the page color to transparent. By default, Rastavo assumes that the page is drawn "
     "directly on an opaque white surface. Some applications may need to draw the page on a "
     "different backdrop. In this case any pixels that are not covered during rendering will "
     "be transparent.\n")
    ("op", po::value<std::string>(&o.m_op)->default_value("pdfx"),
     "Specifies if overprint simulation is used. Overprint is a device dependent feature and "
     "the results will vary depending on the output color space and supported colorants (i.e. "
     "CMYK, CMYK+spot, RGB, etc). Possible values are:\n"
     " \t off, overprint is turned off\n"
     " \t on, overprint is turned on\n"
     " \t pdfx, overprint is turned on only for PDF/X files\n"
     "By default, pdfx is used.\n")
    ("noannots", "Disables drawing of annotations.\n")
    ("nosmooth", "Disables image smoothing.\n")
    ("noprompt",
     "Disables any user input. By default, the application will ask for a valid password if "
     "the password is incorrect.\n")
    ("regenerate", "Force-regenerate all existing annotation appearances.\n")
    ("pass,p", po::value<std::string>(),
     "The password for secured PDF files. Not required if the input document is not secured "
     "using the 'open' password.\n")
    ("extension", po::value<std::string>()->default_value(".pdf"),
     "The default file extension used to process PDF documents. The default extension is "
     "\".pdf\".\n")
    ("verb", po::value<int>(&o.m_verbosity)->default_value(1),
     "Set the opt.m_verbosity level to 'arg' (0-2).\n")
    ("version,v", "Print the version information.\n")
    ("help,h", "Print a listing of available options.\n");

  // Hidden names take part in the matching of abbreviations like the visible ones, so they can
  // also make a shortened name ambiguous.
  m_hidden.add_options()
    ("time", "How long does rendering take for every file.\n")
    ("disable_viewer_cache", "Do not use viewer caching and threaded parsing.");

  // add copies the group as it stands, so both groups must be complete by now. An option added to
  // m_visible after this line would be missing from the parser.
  m_all.add(m_visible).add(m_hidden);
  // A captioned group around the visible one lists "OPTIONS:", an empty line
  // and then the options.
  m_help.add(m_visible);
  // The count of -1 means no limit. The name must be that of a declared option, which is why
  // kInputs also stands in the visible table; its vector type lets the arguments pile up rather
  // than clash.
  m_positional.add(kInputs, -1);
}

// Only builds the table; the fields of the record keep their values until Apply.
CommandLine::CommandLine(Options& options) : m_impl(std::make_unique<Impl>(options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
CommandLine::~CommandLine() = default;

// Text is converted to the option's type here, so "--dpi abc" throws from this call, before a
// field has been written. Inputs may stand between options: "a.pdf -f tif b.pdf" gives a.pdf and
// b.pdf. Ranges named in the descriptions are not checked by the table.
void CommandLine::Parse(int argc, const char* const* argv) {
  // store does not replace a value given explicitly in an earlier call, so a second Parse on the
  // same object adds to the first result rather than starting afresh.
  po::store(po::command_line_parser(argc, argv)
                .options(m_impl->m_all)
                .positional(m_impl->m_positional)
                .run(),
            m_impl->m_variables);
}

// Must follow Parse, since an empty map writes nothing. Options without a default, such as digits,
// hres and vres, leave their fields as they were when not given.
void CommandLine::Apply() { po::notify(m_impl->m_variables); }

// True also for an option that merely has a default: after Parse without "--dpi", Has("dpi") is
// true with the value 92. It tells whether something was typed only for options without a default,
// the switches among them.
bool CommandLine::Has(const char* name) const { return m_impl->m_variables.count(name) != 0; }

// Returns a copy, which the caller may change or keep after this object is gone.
std::vector<std::string> CommandLine::GetInputs() const {
  // The list has no default, so without inputs its entry is absent, and as<> on an absent entry
  // would throw.
  if (!Has(kInputs)) return {};
  return m_impl->m_variables[kInputs].as<std::vector<std::string>>();
}

// The way to options that have no field in the record, such as prefix, pass and extension. The
// reference is valid as long as this object lives, and as<> must name the type given in the table.
const po::variables_map& CommandLine::GetVariables() const { return m_impl->m_variables; }

// Needs no Parse, so the help can be printed even after parsing has thrown.
std::string CommandLine::GetHelpText() const {
  std::ostringstream text;
  // Streams m_help rather than m_all, which keeps the hidden options out.
  text << kUsage << "\n" << m_impl->m_help << kExamples;
  return text.str();
}

// Static, so it works without an option table. The leading std::string makes each + join strings;
// a version number of "1.2" would give "V1.2." at the end of the first line.
std::string CommandLine::GetBanner() {
  return std::string("\nBrenvik Rastavo V") + kyv::GetVersionNumber() +
         ".\nRenders the pages of PDF documents to image files.\n";
}

}  // namespace rastavo

/*
 * Checks how options turn into an output plan before a page is drawn. DecideOutputKind picks the
 * file kind from the format name, and PrepareOutput then fills in encoder hints and renderer
 * settings; both also correct the options they are given, so the tests look at the options as well
 * as the result. Bad values go to a MessageLog, and what is reported depends on the verbosity. One
 * bad value, the overprint mode, ends a verbose run with an exception. The callback for renderer
 * errors is tested last.
 */
#include "Apps/OutputSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Apps/Options.h"
#include "Apps/RunAborted.h"
#include "AppsTestSupport.h"

namespace rastavo {
namespace {

using testing_support::MessageLog;

// A record with the command line's defaults.
void SetDefaults(Options& options) {
  options.m_format = "png";
  options.m_quality = 80;
  options.m_dpi = 92;
  // 0 stands for no gamma: with it the plan's gamma stays unset.
  options.m_gamma = 0;
  options.m_op = "pdfx";
  options.m_rotate = "0";
  options.m_box = "crop";
  options.m_pages = "-";
}

// A format name, the gray switch and what they must lead to; rewritten is the name left in the
// options afterwards.
struct FormatCase {
  std::string format;
  bool gray;
  OutputKind kind;
  std::string rewritten;
};

TEST(OutputSetupTest, TheFormatDecidesTheKindAndItsCanonicalName) {
  // Names in all small or all capital letters are known, but "Jpg" is not: it falls back to PNG
  // and keeps its name. Gray turns png8 into plain png, while tif8 stays tif8.
  const std::vector<FormatCase> cases = {
      {"JPG", false, kJpg, "jpg"},  {"jpeg", false, kJpg, "jpg"},    {"JPEG", false, kJpg, "jpg"},
      {"TIFF", false, kTif, "tif"}, {"tif", false, kTif, "tif"},     {"BMP", false, kBmp, "bmp"},
      {"raw", false, kRaw, "raw"},  {"PNG", false, kPng, "png"},     {"png8", false, kPng8, "png8"},
      {"PNG8", true, kPng, "png"},  {"tiff8", false, kTif8, "tif8"}, {"TIF8", true, kTif8, "tif8"},
      {"Jpg", false, kPng, "Jpg"},  {"gif", false, kPng, "gif"},
  };
  for (const FormatCase& c : cases) {
    for (int verbosity : {1, 2}) {
      SCOPED_TRACE(c.format + " at verbosity " + std::to_string(verbosity));
      Options options;
      MessageLog log;
      log.Attach(options);
      options.m_verbosity = verbosity;
      options.m_format = c.format;
      options.m_gray = c.gray;
      EXPECT_EQ(DecideOutputKind(options), c.kind);
      EXPECT_EQ(options.m_format, c.rewritten);
      // An unknown name is one that was left as typed and is not one of the seven canonical names.
      // "JPG" is rewritten to "jpg" and so is not reported; "gif" stays "gif" and is.
      const bool reported = c.rewritten == c.format && c.format != "png" && c.format != "jpg" &&
                            c.format != "tif" && c.format != "bmp" && c.format != "raw" &&
                            c.format != "png8" && c.format != "tif8";
      testing_support::Messages expected;
      if (reported)
        expected = {
            {kError, "An illegal value was specified for output image format: " + c.format + "\n"}};
      // The whole log is compared, so an additional message would fail the test too.
      EXPECT_EQ(log.messages, expected);
    }
  }
}

// The plan's kind and the colour switches, with the hints as text and the quality left in the
// options.
struct HintsCase {
  OutputKind kind;
  kyv::Int32 quality;
  bool gray, cmyk, mono, dither;
  std::string hints;
  kyv::Int32 quality_after;
};

TEST(OutputSetupTest, EncoderHintsFollowKindColourAndBitDepth) {
  // The quality is limited to 10 to 100 for JPEG: 5 becomes 10 and 150 becomes 100, while PNG
  // leaves 150 alone and gets no Quality hint. Gray wins when CMYK is set too, and mono adds BPC 1
  // next to a colour space. The expected text has its keys in alphabetical order.
  const std::vector<HintsCase> cases = {
      {kPng, 80, false, false, false, false, "<</Dither false>>", 80},
      {kPng, 150, false, false, false, false, "<</Dither false>>", 150},
      {kJpg, 80, false, false, false, false, "<</Dither false/Quality 80>>", 80},
      {kJpg, 5, false, false, false, false, "<</Dither false/Quality 10>>", 10},
      {kJpg, 150, false, false, false, false, "<</Dither false/Quality 100>>", 100},
      {kTif, 80, true, true, false, false, "<</ColorSpace/Gray/Dither false>>", 80},
      {kTif, 80, false, true, false, true, "<</ColorSpace/CMYK/Dither true>>", 80},
      {kTif, 80, false, true, true, false, "<</BPC 1/ColorSpace/CMYK/Dither false>>", 80},
      {kPng, 80, false, false, true, true, "<</BPC 1/Dither true>>", 80},
  };
  for (const HintsCase& c : cases) {
    SCOPED_TRACE(c.hints);
    Options options;
    SetDefaults(options);
    options.m_quality = c.quality;
    options.m_gray = c.gray;
    options.m_cmyk = c.cmyk;
    options.m_mono = c.mono;
    options.m_dither = c.dither;
    OutputPlan plan;
    // Set by hand, since DecideOutputKind is not run here. The format in the options stays "png"
    // in all rows, so the Quality hint follows this field.
    plan.kind = c.kind;
    PrepareOutput(options, plan);
    EXPECT_EQ(plan.hints.ToString(), c.hints);
    // The limited quality is written back to the options, not just into the hints.
    EXPECT_EQ(options.m_quality, c.quality_after);
  }
}

// One option value with the messages it gives at verbosity 1 and 2.
struct ValueCase {
  std::string name;
  std::string value;
  // For the clip option this also holds at verbosity 0.
  std::vector<std::string> errors_at_1;
  std::vector<std::string> errors_at_2;
};

// Sets one option from its text by name; a name not listed here would change nothing, and the case
// would then test the defaults.
void SetOption(Options& options, const std::string& name, const std::string& value) {
  if (name == "quality") options.m_quality = std::stoi(value);
  if (name == "rotate") options.m_rotate = value;
  if (name == "box") options.m_box = value;
  if (name == "clip") options.m_clip = value;
  if (name == "op") options.m_op = value;
  if (name == "gamma") options.m_gamma = std::stod(value);
  if (name == "dpi") options.m_dpi = std::stod(value);
}

TEST(OutputSetupTest, BadValuesAreReportedAtTheirVerbosity) {
  const std::string prefix = "An illegal value was specified for ";
  // Some values are corrected or taken without a word: quality 5 and dpi 0.5 are too low but
  // silent even at verbosity 2. Box names are compared with case, so "Media" is illegal. The clip
  // "a,b,c,d" has four fields and passes as zeros, while "10,20,300" lacks one.
  const std::vector<ValueCase> cases = {
      {"quality", "150", {}, {prefix + "'quality' option: 150\n"}},
      {"quality", "5", {}, {}},
      {"rotate", "45", {}, {prefix + "'rotation' option: 45\n"}},
      {"rotate", "270", {}, {}},
      {"box", "Media", {}, {prefix + "'box' option: Media\n"}},
      {"box", "art", {}, {}},
      {"clip",
       "10,20,300",
       {prefix + "'clip' option: 10,20,300\n"},
       {prefix + "'clip' option: 10,20,300\n"}},
      {"clip", "a,b,c,d", {}, {}},
      {"op", "off", {}, {}},
      {"gamma", "4", {}, {}},
      {"dpi", "0.5", {}, {}},
  };
  for (const ValueCase& c : cases) {
    for (int verbosity : {0, 1, 2}) {
      SCOPED_TRACE(c.name + "=" + c.value + " at verbosity " + std::to_string(verbosity));
      Options options;
      SetDefaults(options);
      MessageLog log;
      log.Attach(options);
      options.m_verbosity = verbosity;
      SetOption(options, c.name, c.value);
      OutputPlan plan;
      // The quality is limited for JPEG, so the quality rows need this kind.
      plan.kind = kJpg;
      PrepareOutput(options, plan);
      // A bad clip is reported at each of the three verbosities, the other bad values at 2 alone.
      const std::vector<std::string>& expected =
          verbosity >= 2 ? c.errors_at_2
                         : (c.name == "clip" ? c.errors_at_1 : std::vector<std::string>{});
      EXPECT_EQ(log.Texts(kError), expected);
      // With the error texts already equal, the same count shows that no message of another type
      // was given.
      EXPECT_EQ(log.messages.size(), expected.size());
    }
  }
}

TEST(OutputSetupTest, RendererSettingsFollowTheOptions) {
  Options options;
  SetDefaults(options);
  OutputPlan plan;
  PrepareOutput(options, plan);
  // Defaults: the renderer is left as it starts, except for what is always told.
  EXPECT_FALSE(plan.draw.gamma);
  // "pdfx" maps to 2, and "on" in the second record below to 1.
  EXPECT_EQ(plan.draw.overprint_mode, 2);
  EXPECT_FALSE(plan.draw.rotation);
  // The crop box is the default and need not be told to the renderer, although box_kind still
  // records it as 1.
  EXPECT_FALSE(plan.draw.page_box);
  EXPECT_EQ(plan.box_kind, 1);
  EXPECT_FALSE(plan.draw.report_errors);
  EXPECT_TRUE(plan.draw.draw_annotations);
  EXPECT_TRUE(plan.draw.image_smoothing);
  EXPECT_TRUE(plan.draw.viewer_cache);
  EXPECT_DOUBLE_EQ(plan.draw.resolution, 92);
  EXPECT_FALSE(plan.draw.fixed_size || plan.width_only || plan.height_only || plan.clip);

  Options changed;
  SetDefaults(changed);
  MessageLog log;
  log.Attach(changed);
  changed.m_gamma = 3.99;
  changed.m_op = "on";
  changed.m_rotate = "180";
  changed.m_box = "trim";
  // The corners are given in reverse on purpose; the checks below expect them ordered, with x1 at
  // 10 and y2 at 400.
  changed.m_clip = "300,400,10,20";
  changed.m_printmode = changed.m_transparent_page = changed.m_noannots = changed.m_nosmooth = true;
  changed.m_viewer_cache = false;
  // A high resolution is passed on as it is; there is a lower limit of 1, tested at the end, but
  // 5000 is not cut.
  changed.m_dpi = 5000;
  changed.m_hres = 800;
  changed.m_vres = 600;
  OutputPlan set;
  PrepareOutput(changed, set);
  EXPECT_EQ(set.draw.gamma, 3.99);
  EXPECT_EQ(set.draw.overprint_mode, 1);
  // Counted in quarter turns: 180 degrees are 2.
  EXPECT_EQ(set.draw.rotation, 2);
  // The clip becomes each page's crop box, so the crop box is drawn; the box
  // kind stays the one asked for.
  EXPECT_EQ(set.draw.page_box, 1);
  EXPECT_EQ(set.box_kind, 3);
  EXPECT_TRUE(set.clip);
  EXPECT_DOUBLE_EQ(set.clip_rect.x1, 10);
  EXPECT_DOUBLE_EQ(set.clip_rect.y2, 400);
  // The first record had no log attached and got false here; this one has a log.
  EXPECT_TRUE(set.draw.report_errors);
  EXPECT_TRUE(set.draw.print_mode && set.draw.transparent_page);
  EXPECT_FALSE(set.draw.draw_annotations || set.draw.image_smoothing || set.draw.viewer_cache);
  EXPECT_DOUBLE_EQ(set.draw.resolution, 5000);
  // A fixed size needs both a width and a height. With one of them the plan notes which, and
  // fixed_size stays false.
  EXPECT_TRUE(set.draw.fixed_size);
  EXPECT_EQ(set.draw.width, 800);
  EXPECT_EQ(set.draw.height, 600);
  EXPECT_TRUE(log.messages.empty());

  // Both 0 and -1 count as a size not given: {0, 600} sets the height alone, and {-1, -1} sets
  // neither.
  for (auto [hres, vres, width_only, height_only] : std::vector<std::tuple<int, int, bool, bool>>{
           {800, -1, true, false}, {0, 600, false, true}, {-1, -1, false, false}}) {
    Options sized;
    SetDefaults(sized);
    sized.m_hres = hres;
    sized.m_vres = vres;
    OutputPlan plan_sized;
    PrepareOutput(sized, plan_sized);
    EXPECT_EQ(plan_sized.width_only, width_only);
    EXPECT_EQ(plan_sized.height_only, height_only);
    EXPECT_FALSE(plan_sized.draw.fixed_size);
  }

  Options low;
  SetDefaults(low);
  low.m_dpi = 0.5;
  OutputPlan plan_low;
  PrepareOutput(low, plan_low);
  // 0.5 is raised to 1 in the options as well as in the plan, so later readers of either see the
  // same value.
  EXPECT_DOUBLE_EQ(low.m_dpi, 1);
  EXPECT_DOUBLE_EQ(plan_low.draw.resolution, 1);
}

// The same bad mode twice. The quiet run carries on with the overprint mode unset and says
// nothing; at verbosity 2 the error is logged and then RunAborted is thrown, which the caller has
// to let end the run.
TEST(OutputSetupTest, AnIllegalOverprintModeEndsTheRunOnlyWhenVerbose) {
  Options quiet;
  SetDefaults(quiet);
  MessageLog quiet_log;
  quiet_log.Attach(quiet);
  quiet.m_op = "foo";
  OutputPlan plan;
  EXPECT_NO_THROW(PrepareOutput(quiet, plan));
  EXPECT_FALSE(plan.draw.overprint_mode);
  EXPECT_TRUE(quiet_log.messages.empty());

  Options verbose;
  SetDefaults(verbose);
  MessageLog log;
  log.Attach(verbose);
  verbose.m_verbosity = 2;
  verbose.m_op = "foo";
  OutputPlan ended;
  EXPECT_THROW(PrepareOutput(verbose, ended), RunAborted);
  // Checked after the throw: the message must be out before the exception leaves PrepareOutput, as
  // the exception itself is not inspected here.
  EXPECT_EQ(log.messages,
            (testing_support::Messages{{kError,
                                        "An illegal value was specified for overprint preview "
                                        "mode: foo\n"}}));
}

// The second argument leads back to the options and so to the log. Three calls give one message,
// because a null text and null options are both ignored without a crash.
TEST(OutputSetupTest, RendererErrorsBecomeErrorMessages) {
  Options options;
  MessageLog log;
  log.Attach(options);
  ReportRenderError("bad glyph", &options);
  ReportRenderError(nullptr, &options);
  ReportRenderError("ignored", nullptr);
  EXPECT_EQ(log.messages, (testing_support::Messages{{kError, "bad glyph"}}));
}

}  // namespace
}  // namespace rastavo

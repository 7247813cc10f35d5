#include "Apps/OutputSetup.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "Apps/Misc.h"
#include "Apps/Options.h"
#include "Apps/RunAborted.h"

namespace rastavo {

namespace {

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (value == name) return true;
  return false;
}

// Reports a bad option value; most are only shown to a verbose run.
void ReportIllegalValue(const Options& options, const std::string& what, const std::string& value,
                        bool always = false) {
  if (always || options.m_verbosity >= 2)
    options.Send(kError, "An illegal value was specified for " + what + ": " + value + "\n");
}

}  // namespace

OutputKind DecideOutputKind(Options& options) {
  std::string& format = options.m_format;
  if (IsOneOf(format, {"JPEG", "jpeg", "JPG", "jpg"})) {
    format = "jpg";
    return kJpg;
  }
  if (IsOneOf(format, {"TIF", "tif", "TIFF", "tiff"})) {
    format = "tif";
    return kTif;
  }
  if (IsOneOf(format, {"BMP", "bmp"})) {
    format = "bmp";
    return kBmp;
  }
  if (IsOneOf(format, {"RAW", "raw"})) {
    format = "raw";
    return kRaw;
  }
  if (IsOneOf(format, {"PNG", "png"})) {
    format = "png";
    return kPng;
  }
  if (IsOneOf(format, {"PNG8", "png8"})) {
    // A palette of grays is no smaller than plain gray PNG.
    if (options.m_gray) {
      format = "png";
      return kPng;
    }
    format = "png8";
    return kPng8;
  }
  if (IsOneOf(format, {"TIF8", "tif8", "TIFF8", "tiff8"})) {
    format = "tif8";
    return kTif8;
  }
  // No page can be written in a format nobody knows: a run is told once, a
  // verbose run for every document.
  if (options.m_verbosity >= 2 || (options.m_verbosity >= 1 && !options.m_unknown_format_named))
    ReportIllegalValue(options, "output image format", format, true);
  options.m_unknown_format_named = true;
  return kPng;
}

bool IsKnownFormat(const std::string& format) {
  return IsOneOf(format, {"png", "png8", "jpg", "tif", "tif8", "bmp", "raw"});
}

void PrepareOutput(Options& options, OutputPlan& plan) {
  DrawSettings& draw = plan.draw;
  EncoderHints& hints = plan.hints;

  if (plan.kind == kJpg) {
    if (options.m_quality < 10) {
      options.m_quality = 10;
    } else if (options.m_quality > 100) {
      ReportIllegalValue(options, "'quality' option", std::to_string(options.m_quality));
      options.m_quality = 100;
    }
    hints.PutNumber("Quality", options.m_quality);
  }
  if (options.m_gray) {
    hints.PutName("ColorSpace", "Gray");
  } else if (options.m_cmyk) {
    hints.PutName("ColorSpace", "CMYK");
  }
  if (options.m_mono) hints.PutNumber("BPC", 1);
  hints.PutBool("Dither", options.m_dither);

  if (options.m_gamma > 0 && options.m_gamma < 4) draw.gamma = options.m_gamma;

  if (options.m_op == "off") {
    draw.overprint_mode = 0;
  } else if (options.m_op == "on") {
    draw.overprint_mode = 1;
  } else if (options.m_op == "pdfx") {
    draw.overprint_mode = 2;
  } else if (options.m_verbosity >= 2) {
    ReportIllegalValue(options, "overprint preview mode", options.m_op);
    throw RunAborted();
  }

  if (options.m_rotate == "90") {
    draw.rotation = 1;
  } else if (options.m_rotate == "180") {
    draw.rotation = 2;
  } else if (options.m_rotate == "270") {
    draw.rotation = 3;
  } else if (options.m_rotate != "0") {
    ReportIllegalValue(options, "'rotation' option", options.m_rotate);
  }

  plan.box_kind = 1;
  if (options.m_box == "media") {
    plan.box_kind = 0;
  } else if (options.m_box == "trim") {
    plan.box_kind = 3;
  } else if (options.m_box == "bleed") {
    plan.box_kind = 2;
  } else if (options.m_box == "art") {
    plan.box_kind = 4;
  } else if (options.m_box != "crop") {
    ReportIllegalValue(options, "'box' option", options.m_box);
  }
  if (plan.box_kind != 1) draw.page_box = plan.box_kind;

  draw.report_errors = options.m_callback != nullptr;
  draw.print_mode = options.m_printmode;
  draw.transparent_page = options.m_transparent_page;
  if (options.m_noannots) draw.draw_annotations = false;
  if (options.m_nosmooth) draw.image_smoothing = false;
  draw.viewer_cache = options.m_viewer_cache;

  if (!options.m_clip.empty()) {
    if (ParseRect(options.m_clip, plan.clip_rect)) {
      // The clip replaces each page's crop box, so it wins over the box option.
      draw.page_box = 1;
      plan.clip = true;
    } else {
      ReportIllegalValue(options, "'clip' option", options.m_clip, true);
    }
  }

  if (options.m_dpi < 1) options.m_dpi = 1;
  draw.resolution = options.m_dpi;

  const bool has_width = options.m_hres > 0;
  const bool has_height = options.m_vres > 0;
  if (has_width && has_height) {
    draw.fixed_size = true;
    draw.width = options.m_hres;
    draw.height = options.m_vres;
  } else if (has_height) {
    plan.height_only = true;
  } else if (has_width) {
    plan.width_only = true;
  }
}

bool IsRenderErrorShown(const Options& options, const char* text) {
  // Substituted fonts are expected in real files: told only when asked for.
  return text && !(std::strncmp(text, "Font substituted:", 17) == 0 && options.m_verbosity < 2);
}

void ReportRenderError(const char* text, void* data) {
  const Options* options = static_cast<const Options*>(data);
  if (options && IsRenderErrorShown(*options, text)) options->Send(kError, text);
}

}  // namespace rastavo

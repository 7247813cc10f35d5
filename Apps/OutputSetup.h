#pragma once
#include <optional>
#include <string>

#include "Apps/EncoderHints.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace rastavo {

class Options;

// The output kind of a document, decided from the format option.
enum OutputKind : kyv::Int32 {
  kPng = 1,
  kPng8 = 2,  // 8-bit palette PNG
  kJpg = 3,
  kTif = 4,
  kTif8 = 5,  // 8-bit palette TIFF
  kBmp = 6,
  kRaw = 7,
};

// What the page renderer of one document is told, in the order it is told:
// each field stands for one setting call, and an unset optional field for a
// call that is not made, leaving the renderer's own default.
struct DrawSettings {
  std::optional<double> gamma;
  std::optional<kyv::Int32> overprint_mode;  // 0 off, 1 on, 2 PDF/X only
  std::optional<kyv::Int32> rotation;        // quarter turns 1 to 3
  std::optional<kyv::Int32> page_box;        // 0 media, 1 crop, 2 bleed, 3 trim, 4 art
  bool report_errors = false;  // the renderer's tolerated errors go to ReportRenderError
  bool print_mode = false;
  bool transparent_page = false;
  bool draw_annotations = true;
  bool image_smoothing = true;
  bool viewer_cache = true;
  double resolution = 92;
  // Both output dimensions given: a fixed size that keeps the aspect ratio.
  bool fixed_size = false;
  kyv::Int32 width = 0;
  kyv::Int32 height = 0;
};

// Everything the page loop of one document needs from the output options.
struct OutputPlan {
  OutputKind kind = kPng;
  EncoderHints hints;
  DrawSettings draw;
  kyv::Int32 box_kind = 1;  // the page box the pages are measured in
  bool clip = false;        // every page's crop box becomes clip_rect
  kyv::PDF::Rect clip_rect;
  bool height_only = false;  // only the height given: the width follows each page
  bool width_only = false;   // only the width given: the height follows each page
};

// Decides the output kind from m_format and rewrites m_format to its
// canonical name, so later documents of the run see that name. An unknown
// format keeps its text and gives kPng; it is reported once per run at
// verbosity 1, for every document at verbosity 2.
OutputKind DecideOutputKind(Options& options);

// Whether `format` is the canonical name of a format that pages can be
// written in (DecideOutputKind has rewritten every known name to one).
bool IsKnownFormat(const std::string& format);

// Tests every rendering option of the record, reporting bad values as the
// run's verbosity asks, and fills the renderer settings and encoder hints of
// `plan` (whose kind is already decided). Clamped values are written back to
// the record. An illegal overprint mode at verbosity 2 or more is reported and
// ends the run: throws RunAborted.
void PrepareOutput(Options& options, OutputPlan& plan);

// The renderer's error handler: `data` is the run's Options; the text goes out
// as an error message.
void ReportRenderError(const char* text, void* data);
// Whether ReportRenderError passes `text` on.
bool IsRenderErrorShown(const Options& options, const char* text);

}  // namespace rastavo

#pragma once
#include <string>

namespace rastavo {

class Document;
class Options;
class PageSet;
struct OutputPlan;

// The page loop of the per-document step: renders every page of `pages` and
// saves it as an image in `output_folder` (one file per page, or one
// multi-page TIFF), reporting each page's failure and going on. Every file is
// written under a temporary name and renamed when complete. False when the
// step ended early (an output file that cannot be created: code 3), when a
// page failed (code 6, after the other pages were tried) or when every
// selected page is missing from the document (code 4); true otherwise.
// Pages to files of their own may be drawn on several threads (each from an
// instance of `doc` of its own when the document can be read again from its
// file); the files and messages are the same as on one thread, in page order.
bool RenderPages(Document& doc, const std::string& input_path, const std::string& output_folder,
                 const PageSet& pages, const OutputPlan& plan, Options& options);

// The name of page `page`'s file: base path, the page-number text made from
// `number_format` (empty, "_%d" or "%0Nd"), ".", extension.
std::string PageFileName(const std::string& base, const std::string& number_format, int page,
                         const std::string& extension);

// A page image of `width` × `height` pixels larger than one image buffer
// may hold (`buffer_bytes`, four bytes a pixel) is written in stripes of the
// full width, as few as fit: true with the stripe's size. False when the
// page fits one image, or when it is larger than `max_stripes` stripes
// would cover (such a page fails as too large).
bool ChooseStripes(unsigned long long width, unsigned long long height, unsigned long long buffer_bytes,
                   unsigned long long max_stripes, int& tile_width, int& tile_height);

}  // namespace rastavo

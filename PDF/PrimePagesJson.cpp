/*
 * Groups consecutive pages of equal geometry into runs and writes each run as one JSON object.
 * Pages are compared by a rounded integer key, while the values written are the unrounded ones of
 * the run's first page. A run can be written only once a page with a different key turns up or the
 * pages end.
 */
#include "PDF/PrimePagesJson.h"

#include <array>
#include <cmath>
#include <utility>

#include "Common/KeyValueSerializerBase.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/RegionMatrix.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Coordinates in 1/432 of a unit, rounded to the nearest (halves to even):
// pages that differ by less are laid out alike.
Int64 Quantise(double v) {
  // For example, 612 becomes 264384. NaN fails the self-comparison below and gives 0, and the
  // limits keep the cast to Int32 defined.
  const double scaled = std::nearbyint(v * 432.0);
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483647.0) return 2147483647;
  if (scaled <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(scaled);
}

using GeometryKey = std::array<Int64, 8>;

// Combines the crop box with the box spanned by the images of (0,0) and (1,1) under the matrix,
// each as position and size. The Int64 type keeps the size subtractions from overflowing when both
// corners sit at the Int32 limits.
GeometryKey KeyOf(const Rect& crop, const Common::Matrix2D& m) {
  Rect view(m.h, m.v, m.a + m.c + m.h, m.b + m.d + m.v);
  view.Normalize();
  const Int64 kx = Quantise(crop.x1), ky = Quantise(crop.y1);
  const Int64 ux = Quantise(view.x1), uy = Quantise(view.y1);
  return {kx, ky, Quantise(crop.x2) - kx, Quantise(crop.y2) - ky,
          ux, uy, Quantise(view.x2) - ux, Quantise(view.y2) - uy};
}

}  // namespace

void WritePrimePageRun(KeyValueSerializerBase& out, Int32 first, Int32 count,
                       const Common::Matrix2D& matrix, double width, double height) {
  if (count == 0) return;
  out.StartObject(StringRef());
  out.Put(StringRef("i"), first);
  out.Put(StringRef("n"), count);
  out.Put(StringRef("w"), width);
  out.Put(StringRef("h"), height);
  out.StartArray(StringRef("mtx"));
  for (double value : {matrix.a, matrix.b, matrix.c, matrix.d, matrix.h, matrix.v}) {
    out.Put(StringRef(), value);
  }
  out.EndArray();
  out.EndObject();
}

void CreatePrimePagesJson(RefPtr<SDF::SDFDoc> doc, KeyValueSerializerBase& out) {
  PDFDoc pdf(doc);
  out.StartArray(StringRef("pages"));
  Int32 first = 1;
  Int32 count = 0;
  GeometryKey previous{};
  bool started = false;
  Common::Matrix2D saved;
  double saved_w = 0, saved_h = 0;
  const PageIterator end = pdf.PageEnd();
  for (PageIterator it = pdf.PageBegin(); it != end; it.Next()) {
    SDF::Obj* page = it.Current().GetSDFObj();
    Int32 number = 0;
    if (page && !doc->GetImpl()->GetPageObj(page, number)) number = 0;
    Rect crop = IMPL_KYV_PageGetCropBox(page);
    crop.Normalize();
    const Int32 rotation = IMPL_KYV_PageGetRotation(page);
    const Common::Matrix2D matrix = RegionMatrix(crop, rotation, true, 0);
    double width = crop.Width(), height = crop.Height();
    // An odd rotation is a quarter turn either way, so a 612 by 792 page is laid out as 792 by
    // 612.
    if (rotation % 2) std::swap(width, height);
    const GeometryKey key = KeyOf(crop, matrix);
    // `started` makes the first page open a run even if its key equals the initial value of
    // `previous`.
    if (key != previous || !started) {
      started = true;
      // The count is still 0 at the first page, so nothing is written and `first` stays 1.
      if (count != 0) {
        WritePrimePageRun(out, first, count, saved, saved_w, saved_h);
        first = number;
      }
      previous = key;
      saved = matrix;
      saved_w = width;
      saved_h = height;
    }
    // With pages 1 to 3 alike and page 4 different, the count reaches 3, that run is written at
    // page 4, and the count restarts at 1.
    count = number - first + 1;
  }
  // The loop never writes the last run itself. Without pages the count is 0 and the array stays
  // empty.
  WritePrimePageRun(out, first, count, saved, saved_w, saved_h);
  out.EndArray();
}

}  // namespace PDF
}  // namespace kyv

#pragma once
// A 200 x 200 pt page made with the content test kit and drawn in gray, for
// tests that read gray values at page points (row 0 at the top).
#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {

class GrayPage {
public:
  GrayPage(const testing::PdfBuilder& b, double dpi, bool anti_alias = true) : m_scale(dpi / 72) {
    testing::OpenedPdf pdf(b);
    PDFDraw draw(dpi);
    draw.SetAntiAliasing(anti_alias);
    m_page = kyv::testing::DrawPage(draw, Page(pdf.Page1()), PDFDraw::kGray);
  }
  // The gray value of the pixel at column `col`, row `row`, or -1 outside.
  int Px(int col, int row) const { return m_page.Inside(col, row) ? *m_page.At(col, row) : -1; }
  // The gray value at the point (x, y) of the page.
  int At(double x, double y) const {
    return Px(static_cast<int>(x * m_scale), static_cast<int>((200 - y) * m_scale));
  }
  const std::string& Report() const { return m_page.errors; }

private:
  double m_scale;
  kyv::testing::RenderedPage m_page;
};

}  // namespace PDF
}  // namespace kyv

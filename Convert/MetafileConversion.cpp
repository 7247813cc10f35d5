/*
 * Converts an EMF or WMF picture held in memory into a single PDF page. The constructors take in
 * the bytes and Step does the whole job in one pass, moving the status from eInProgress to eDone
 * or eFailure. TryConvertInternal returns that status, while ConvertInternal and
 * ConvertNextPageInternal turn a failure into an exception with the stored text.
 */
#include "Convert/MetafileConversion.h"

#include <algorithm>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "EMF2PDF/WMF2EMF.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {
// Pages are kept within the PDF limits whatever the frame says.
constexpr double kMinSide = 3, kMaxSide = 14400;
}  // namespace

MetafileConversion::MetafileConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> source)
    : m_target(target) {
  if (!m_target) m_target = PDFDoc().GetSDFDoc();
  if (source) {
    Filters::FilterReader r(source.get());
    std::vector<UInt8> chunk;
    UInt8 buf[65536];
    for (;;) {
      const UInt64 got = r.Read(buf, sizeof buf);
      if (got == 0) break;
      // Tested before appending, so the buffer never passes the limit: 16384 full chunks of 65536
      // bytes make exactly 1 GiB and are accepted, one byte more is not. The failure is recorded
      // rather than thrown, and surfaces when the conversion is run.
      if (m_bytes.size() + got > kMaxBytes) {
        m_bytes.clear();
        m_status = eFailure;
        m_error_text = "The picture is too large";
        break;
      }
      m_bytes.insert(m_bytes.end(), buf, buf + got);
    }
  }
}

MetafileConversion::MetafileConversion(const RefPtr<SDF::SDFDoc>& target, std::vector<UInt8> bytes)
    : m_target(target), m_bytes(std::move(bytes)) {
  if (!m_target) m_target = PDFDoc().GetSDFDoc();
}

MetafileConversion::~MetafileConversion() = default;

// The source bytes are kept, so the same picture can be converted again into the new document.
void MetafileConversion::NewOutputDoc() {
  m_target = PDFDoc().GetSDFDoc();
  m_pages = 0;
  m_status = eInProgress;
}

UString MetafileConversion::GetProgressText() const {
  // Cancellation is tested first because a cancelled conversion can still have the status
  // eInProgress.
  const char* text = m_cancel ? "Cancelled"
                     : m_status == eInProgress ? (m_started ? "Converting page 1" : "Initializing")
                     : m_status == eFailure    ? "Conversion failed"
                                               : "Done";
  return UString(std::string(text), TextEncoding::kUTF8);
}

UString MetafileConversion::GetErrorText() const { return UString(m_error_text, TextEncoding::kUTF8); }

void MetafileConversion::Step() {
  // This is the one place Step looks at the cancel flag; a request made after it does not
  // interrupt the drawing.
  if (m_status != eInProgress || m_cancel) return;
  m_started = true;
  try {
    const UInt8* data = m_bytes.data();
    const size_t size = m_bytes.size();
    if (!EMF::IsEmfHeader(data, size) && !EMF::IsWmfHeader(data, size)) {
      m_status = eFailure;
      m_error_text = "EMF file is invalid!";
      return;
    }
    Rect box;
    if (!EMF::GetMetafileFrame(data, size, box)) {
      // A WMF without placeable header: the frame its translation derives
      // from the window extent or the drawing bounds.
      box = Rect(0, 0, 612, 792);
      if (EMF::IsWmfHeader(data, size)) {
        EMF::WMF2EMF wmf(data, size);
        // The translated EMF serves only to find the frame; ConvertBytes below still gets the
        // original bytes. If it yields no frame either, the page stays 612 x 792 points, US
        // Letter.
        const std::vector<UInt8> emf = wmf.Convert();
        Rect frame;
        if (EMF::GetMetafileFrame(emf.data(), emf.size(), frame)) box = frame;
      }
    }
    // Each side is clamped on its own: a 20000 x 2 frame gives a 14400 x 3 page. A reversed box
    // has a negative width and ends up at 3.
    const double w = std::clamp(box.x2 - box.x1, kMinSide, kMaxSide);
    const double h = std::clamp(box.y2 - box.y1, kMinSide, kMaxSide);
    PDFDoc doc(m_target);
    Page page = doc.PageCreate(Rect(0, 0, w, h));
    EMF::EMF2PDF_Base front(doc);
    EMF::EMF2PDF_Options options;
    options.m_targetBox = Rect(0, 0, w, h);
    front.ConvertBytes(page, data, size, options);
    // The page joins the document only after drawing succeeded, so an exception from ConvertBytes
    // adds no half-drawn page.
    doc.PagePushBack(page);
    m_pages = 1;
    m_status = eDone;
  } catch (const Common::Exception& e) {
    m_status = eFailure;
    m_error_text = e.GetMessage();
  }
}

// Step settles the status in one pass, so the body runs at most once. A conversion cancelled
// beforehand returns eInProgress, which ConvertInternal does not treat as a failure.
MetafileConversion::ConversionStatus MetafileConversion::TryConvertInternal() {
  while (m_status == eInProgress && !m_cancel) Step();
  return m_status;
}

void MetafileConversion::ConvertInternal() {
  if (TryConvertInternal() == eFailure)
    throw ConversionFailure("convert_result != iDocumentConversion::eFailure", __LINE__, "PDF/MetafileConversion",
                            "kyv::PDF::MetafileConversion::ConvertInternal", m_error_text.c_str(), 0);
}

void MetafileConversion::ConvertNextPageInternal() {
  Step();
  if (m_status == eFailure)
    throw ConversionFailure("m_status != iDocumentConversion::eFailure", __LINE__, "PDF/MetafileConversion",
                            "kyv::PDF::MetafileConversion::ConvertNextPageInternal", m_error_text.c_str(), 0);
}

RefPtr<iDocumentConversion> MetafileConversion::CreateCopy(const RefPtr<SDF::SDFDoc>& doc) {
  // The copy gets its own bytes and starts afresh, whatever state this conversion has reached.
  return RefPtr<iDocumentConversion>(new MetafileConversion(doc, m_bytes));
}

}  // namespace PDF
}  // namespace kyv

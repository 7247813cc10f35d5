#include "Filters/DCTDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jpeglib.h>

#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// libjpeg's own buffers (whole-image coefficient arrays of progressive data)
// may not grow past this; larger images fail with the library's message.
constexpr long kMaxJpegMemory = 1L << 30;
// Progressive data with more scans than this is refused: each scan passes over
// the whole image, so hostile data could take hours.
constexpr int kMaxScans = 1000;

}  // namespace

// The libjpeg side: the decompression object and the managers whose callbacks
// libjpeg calls. No C++ exception may pass through libjpeg: errors jump back to
// the C++ caller with longjmp, and an exception of our source is kept and
// rethrown once libjpeg is left.
struct DCTDecode::Impl {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  Filter* source = nullptr;
  // The size of the source window last handed to libjpeg.
  UInt32 last_window = 0;
  JOCTET eoi[2] = {0xFF, JPEG_EOI};
  std::exception_ptr pending;
  bool created = false;

  static Impl* From(j_common_ptr cinfo) { return static_cast<Impl*>(cinfo->client_data); }
  static Impl* From(j_decompress_ptr cinfo) { return static_cast<Impl*>(cinfo->client_data); }

  [[noreturn]] void Fail(const char* text) {
    std::snprintf(message, sizeof message, "%s", text);
    std::longjmp(jump, 1);
  }

  static void ErrorExit(j_common_ptr cinfo) {
    Impl* impl = From(cinfo);
    (*cinfo->err->format_message)(cinfo, impl->message);
    std::longjmp(impl->jump, 1);
  }
  static void EmitMessage(j_common_ptr, int) {}
  static void OutputMessage(j_common_ptr) {}

  static void ProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) From(cinfo)->Fail("JPEG data has too many scans");
  }

  static void InitSource(j_decompress_ptr) {}

  static boolean FillInputBuffer(j_decompress_ptr cinfo) {
    Impl* impl = From(cinfo);
    UInt32 n = 0;
    UChar* p = nullptr;
    bool failed = false;
    try {
      if (impl->last_window) impl->source->Consume(impl->last_window);
      impl->last_window = 0;
      n = impl->source->Size();
      p = n ? impl->source->Begin() : nullptr;
    } catch (...) {
      impl->pending = std::current_exception();
      failed = true;
    }
    // Jump only once the handler is left, so that the exception object is
    // released properly.
    if (failed) impl->Fail("the source of the JPEG data failed");
    if (n > 0) {
      impl->last_window = n;
      impl->src.next_input_byte = p;
      impl->src.bytes_in_buffer = n;
    } else {
      // A truncated JPEG ends as if it were complete.
      impl->src.next_input_byte = impl->eoi;
      impl->src.bytes_in_buffer = 2;
    }
    return TRUE;
  }

  static void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
    if (num_bytes <= 0) return;
    Impl* impl = From(cinfo);
    size_t left = static_cast<size_t>(num_bytes);
    while (left > impl->src.bytes_in_buffer) {
      left -= impl->src.bytes_in_buffer;
      FillInputBuffer(cinfo);
    }
    impl->src.next_input_byte += left;
    impl->src.bytes_in_buffer -= left;
  }

  static void TermSource(j_decompress_ptr cinfo) {
    Impl* impl = From(cinfo);
    // Leave the source right behind the JPEG data.
    if (impl->last_window) {
      const UInt32 used = impl->last_window - static_cast<UInt32>(impl->src.bytes_in_buffer);
      try {
        impl->source->Consume(used);
      } catch (...) {
      }
      impl->last_window = 0;
      impl->src.bytes_in_buffer = 0;
    }
  }

  // Each runs one libjpeg call under the error jump; false after an error.
  // No object with a destructor lives in these frames.
  static bool Create(Impl* impl) {
    if (setjmp(impl->jump)) return false;
    jpeg_create_decompress(&impl->cinfo);
    impl->created = true;
    return true;
  }
  static bool ReadHeader(Impl* impl) {
    if (setjmp(impl->jump)) return false;
    jpeg_read_header(&impl->cinfo, TRUE);
    return true;
  }
  static bool CalcOutputDimensions(Impl* impl) {
    if (setjmp(impl->jump)) return false;
    jpeg_calc_output_dimensions(&impl->cinfo);
    return true;
  }
  static bool StartDecompress(Impl* impl) {
    if (setjmp(impl->jump)) return false;
    jpeg_start_decompress(&impl->cinfo);
    return true;
  }
  static bool ReadScanline(Impl* impl, JSAMPROW row) {
    if (setjmp(impl->jump)) return false;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&impl->cinfo, rows, 1);
    return true;
  }
  static bool FinishDecompress(Impl* impl) {
    if (setjmp(impl->jump)) return false;
    jpeg_finish_decompress(&impl->cinfo);
    return true;
  }

  // After a failed call: the source's own exception, else libjpeg's message.
  [[noreturn]] void Throw(const char* function) {
    if (pending) {
      std::exception_ptr e = pending;
      pending = nullptr;
      std::rethrow_exception(e);
    }
    KYV_FILTER_THROW(function, "false", "%s", message);
  }
};

DCTDecode::DCTDecode(std::unique_ptr<Filter> source, Int32 color_transform)
    : BufFilter(std::move(source), 0, true),
      m_impl(std::make_unique<Impl>()),
      m_color_transform(color_transform) {
  Impl& impl = *m_impl;
  impl.message[0] = 0;
  impl.source = m_attached;
  impl.cinfo.err = jpeg_std_error(&impl.err);
  impl.err.error_exit = &Impl::ErrorExit;
  impl.err.emit_message = &Impl::EmitMessage;
  impl.err.output_message = &Impl::OutputMessage;
  impl.cinfo.client_data = &impl;
  if (!Impl::Create(&impl)) impl.Throw("kyv::Filters::DCTDecode::DCTDecode");
  impl.cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  impl.progress.progress_monitor = &Impl::ProgressMonitor;
  impl.cinfo.progress = &impl.progress;
  impl.src.init_source = &Impl::InitSource;
  impl.src.fill_input_buffer = &Impl::FillInputBuffer;
  impl.src.skip_input_data = &Impl::SkipInputData;
  impl.src.resync_to_restart = &jpeg_resync_to_restart;
  impl.src.term_source = &Impl::TermSource;
  impl.src.next_input_byte = nullptr;
  impl.src.bytes_in_buffer = 0;
  impl.cinfo.src = &impl.src;
}

DCTDecode::~DCTDecode() {
  if (m_impl->created) jpeg_destroy_decompress(&m_impl->cinfo);
}

const char* DCTDecode::GetName() const { return "DCTDecode"; }

void DCTDecode::Initialize() {
  ReadHeader();
  Impl& impl = *m_impl;
  jpeg_decompress_struct& cinfo = impl.cinfo;
  cinfo.do_fancy_upsampling = FALSE;
  m_scale = 1;
  if ((m_want_scale == 2 || m_want_scale == 4 || m_want_scale == 8) && cinfo.image_width == m_want_width &&
      cinfo.image_height == m_want_height && UInt32(cinfo.num_components) == m_want_components) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = m_want_scale;
    m_scale = m_want_scale;
  }
  if (!Impl::StartDecompress(&impl)) impl.Throw("kyv::Filters::DCTDecode::Initialize");

  // One output scanline; libjpeg limits width and components, so this fits.
  const UInt64 row = static_cast<UInt64>(cinfo.output_width) * cinfo.output_components;
  AllocateBuffer(VerifyMemSized(row));
  ResetWindow();
  m_initialized = true;
}

void DCTDecode::ReadHeader() {
  if (m_header_read) return;
  Impl& impl = *m_impl;
  impl.source = m_attached;
  if (!impl.source) {
    KYV_FILTER_THROW("kyv::Filters::DCTDecode::Initialize", "m_attached", "null source filter");
  }
  // Bytes before the start-of-image code are skipped, within the first window.
  for (UInt32 n = impl.source->Size(); n >= 2; n = impl.source->Size()) {
    const UChar* p = impl.source->Begin();
    if (p[0] == 0xFF && p[1] == 0xD8) break;
    impl.source->Consume(1);
  }
  impl.last_window = 0;
  impl.src.next_input_byte = nullptr;
  impl.src.bytes_in_buffer = 0;
  if (!Impl::ReadHeader(&impl)) impl.Throw("kyv::Filters::DCTDecode::Initialize");

  jpeg_decompress_struct& cinfo = impl.cinfo;
  if (!cinfo.saw_Adobe_marker) {
    // Without an Adobe segment ColorTransform says whether the data is
    // transformed; by default three components are YCbCr.
    Int32 t = m_color_transform;
    if (t == -1) t = cinfo.num_components == 3 ? 1 : 0;
    m_color_transform = t;
    if (cinfo.num_components == 3) {
      cinfo.jpeg_color_space = t == 1 ? JCS_YCbCr : JCS_RGB;
      cinfo.out_color_space = JCS_RGB;
    } else if (cinfo.num_components == 4) {
      cinfo.jpeg_color_space = t == 1 ? JCS_YCCK : JCS_CMYK;
      cinfo.out_color_space = JCS_CMYK;
    }
  }
  m_header_read = true;
}

void DCTDecode::SetScale(UInt32 denominator, UInt32 width, UInt32 height, UInt32 components) {
  if (m_initialized) return;
  m_want_scale = denominator;
  m_want_width = width;
  m_want_height = height;
  m_want_components = components;
}

Int32 DCTDecode::GetOutputComponents() {
  if (!m_initialized) Initialize();
  return m_impl->cinfo.output_components;
}

Int32 DCTDecode::GetHeaderComponents() {
  if (m_initialized) return m_impl->cinfo.output_components;
  ReadHeader();
  if (!Impl::CalcOutputDimensions(m_impl.get())) m_impl->Throw("kyv::Filters::DCTDecode::GetHeaderComponents");
  return m_impl->cinfo.output_components;
}

UInt32 DCTDecode::Process() {
  if (m_eod) return 0;
  if (!m_initialized) Initialize();
  Impl& impl = *m_impl;
  if (impl.cinfo.output_scanline < impl.cinfo.output_height) {
    if (!Impl::ReadScanline(&impl, mp_buf_begin)) impl.Throw("kyv::Filters::DCTDecode::Process");
    return m_buf_size;
  }
  m_eod = true;
  if (!Impl::FinishDecompress(&impl)) impl.Throw("kyv::Filters::DCTDecode::Process");
  return 0;
}

}  // namespace Filters
}  // namespace kyv

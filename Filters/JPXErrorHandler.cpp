/*
 * Passes each codec message to the sink given as client data and, for the decoder, keeps an error
 * as a flag until RaiseIfError throws it.
 */
#include "Filters/JPXErrorHandler.h"

#include "Common/DiagnosticHooks.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

void JPXMessage::Deliver(const char* text, void* client_data) {
  auto* sink = static_cast<JPXMessage*>(client_data);
  if (!sink) return;
  sink->start_message();
  sink->put_text(text ? text : "");
  sink->flush(true);
}

void JPXErrorHandler::put_text(const char* text) {
  if (m_should_raise_message_exception) {
    m_error_raised = true;
    return;
  }
  // Without the flag the text goes to the soft-check hook, and nothing is recorded for
  // RaiseIfError to throw.
  Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::Filters::JPXErrorHandler::put_text",
                            text);
}

void JPXErrorHandler::RaiseIfError() {
  if (!m_error_raised) return;
  m_error_raised = false;
  KYV_FILTER_THROW("kyv::Filters::JPXErrorHandler::put_text", "!m_should_raise_message_exception",
                   "JPXDecode: An error occurred reading the image");
}

}  // namespace Filters
}  // namespace kyv

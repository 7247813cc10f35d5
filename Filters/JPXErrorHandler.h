#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// The message interface through which the JPEG 2000 codec reports errors and
// warnings: a message arrives as pieces of text and ends with a flush.
class JPXMessage {
public:
  virtual ~JPXMessage() = default;
  virtual void start_message() {}
  virtual void put_text(const char* text) {}
  // `end_of_message` tells whether the message is complete.
  virtual void flush(bool end_of_message = false) {}
  virtual void set_hex_mode(bool) {}

  // The callback form the codec library calls: one complete message.
  static void Deliver(const char* text, void* client_data);
};

// Turns codec errors of the JPEG 2000 decoder into the library's exception.
//
// The codec is a C library, so nothing may be thrown while it runs: when the
// raise flag is set, put_text records the error, and the caller throws it with
// RaiseIfError once the codec call has returned. Without the flag the text is
// dropped.
class JPXErrorHandler : public JPXMessage {
public:
  explicit JPXErrorHandler(bool should_raise = true)
      : m_should_raise_message_exception(should_raise) {}

  void put_text(const char* text) override;

  bool ErrorRaised() const { return m_error_raised; }
  void Clear() { m_error_raised = false; }
  // Throws "JPXDecode: An error occurred reading the image" when an error was
  // recorded, clearing the record.
  void RaiseIfError();

  bool m_should_raise_message_exception;

private:
  bool m_error_raised = false;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include "Common/DiagnosticHooks.h"

// Recoverable damage in coded data goes to the library's diagnostic hook, which
// changes nothing; the codec then ends its data after what it could decode.
#define KYV_CODEC_WARNING(function, condition_text, message) \
  ::kyv::Common::OnSoftCheckFailed(condition_text, __LINE__, __FILE__, function, message)

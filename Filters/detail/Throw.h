#pragma once
#include "Common/Exception.h"

// Throws the common exception naming the qualified function explicitly, so that
// reports carry "kyv::Filters::Class::Method" rather than a compiler signature.
#define KYV_FILTER_THROW(function, condition_text, ...) \
  throw ::kyv::Common::Exception(condition_text, __LINE__, __FILE__, function, __VA_ARGS__)

#define KYV_FILTER_ASSERT(cond, function, ...)                                 \
  do {                                                                         \
    if (!(cond)) KYV_FILTER_THROW(function, #cond, __VA_ARGS__);                \
  } while (0)

#include "Apps/Options.h"

namespace rastavo {

Options::Options() { m_times.push_back(0.0f); }

Options::~Options() = default;

const char* Options::Send(kyv::Int32 type, const std::string& text) const {
  if (!m_callback) return nullptr;
  return m_callback(type, text.c_str(), m_user_data);
}

}  // namespace rastavo

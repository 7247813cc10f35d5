#pragma once
// Shared helpers of the front-end tests: a message log that answers prompts
// from a list, and documents whose security and page count a test decides.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Apps/DocumentAccess.h"
#include "Apps/Options.h"
#include "Common/Exception.h"
#include "Common/UString.h"

namespace rastavo {
namespace testing_support {

using Messages = std::vector<std::pair<int, std::string>>;

// Collects every message; a prompt takes the next answer, or null when the
// list is used up.
struct MessageLog {
  Messages messages;
  std::deque<std::string> answers;
  std::string last_answer;

  static const char* Callback(kyv::Int32 type, const char* text, void* user_data) {
    MessageLog* log = static_cast<MessageLog*>(user_data);
    log->messages.emplace_back(type, text ? text : "");
    if (type != kPrompt || log->answers.empty()) return nullptr;
    log->last_answer = log->answers.front();
    log->answers.pop_front();
    return log->last_answer.c_str();
  }

  void Attach(Options& options) {
    options.m_callback = Callback;
    options.m_user_data = this;
  }

  // The texts of one message type, in order.
  std::vector<std::string> Texts(int type) const {
    std::vector<std::string> texts;
    for (const auto& [t, text] : messages)
      if (t == type) texts.push_back(text);
    return texts;
  }
};

// How a fake document behaves.
struct FakeBehaviour {
  // The UTF-16 open password; none: not encrypted.
  std::optional<std::u16string> password;
  kyv::Int32 page_count = 10;
  bool security_throws = false;
  bool page_count_throws_std = false;
};

class FakeDocument : public Document {
public:
  explicit FakeDocument(FakeBehaviour behaviour) : m_behaviour(std::move(behaviour)) {}

  bool InitSecurityHandler() override {
    if (m_behaviour.security_throws) KYV_THROW("security dictionary", "Bad security dictionary");
    return !m_behaviour.password;
  }
  bool InitStdSecurityHandler(const kyv::UString& password) override {
    if (m_behaviour.security_throws) KYV_THROW("security dictionary", "Bad security dictionary");
    m_tried.push_back(password.GetRep());
    return !m_behaviour.password || password.GetRep() == *m_behaviour.password;
  }
  kyv::Int32 GetPageCount() override {
    if (m_behaviour.page_count_throws_std) throw std::runtime_error("no page tree");
    return m_behaviour.page_count;
  }

  const std::vector<std::u16string>& Tried() const { return m_tried; }

private:
  FakeBehaviour m_behaviour;
  std::vector<std::u16string> m_tried;
};

}  // namespace testing_support
}  // namespace rastavo

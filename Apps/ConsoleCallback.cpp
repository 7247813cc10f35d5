#include "Apps/ConsoleCallback.h"

#include <iostream>
#include <string>

#include "Apps/Options.h"

namespace rastavo {

const char* ConsoleCallback(kyv::Int32 type, const char* text, void* /*user_data*/) {
  static std::string answer;
  if (!text) text = "";
  switch (type) {
    case kError:
      std::cout << "Error: " << text << std::endl;
      return nullptr;
    case kText:
      // Flushed so that progress shows while a long page renders.
      std::cout << text << std::flush;
      return nullptr;
    case kPrompt: {
      std::string word;
      if (std::cin >> word) answer = word;
      return answer.c_str();
    }
    default:
      return nullptr;
  }
}

}  // namespace rastavo

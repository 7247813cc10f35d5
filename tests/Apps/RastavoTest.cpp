#include "Apps/Rastavo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Apps/CommandLine.h"
#include "Apps/Options.h"
#include "PDF/Korvane.h"

namespace rastavo {
namespace {

using Messages = std::vector<std::pair<int, std::string>>;

const char* Collect(kyv::Int32 type, const char* text, void* user_data) {
  static_cast<Messages*>(user_data)->emplace_back(type, text);
  return nullptr;
}

struct Outcome {
  int status;
  Messages messages;
};

// Runs the main body over `args` (without the program path), collecting its messages.
Outcome RunWith(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> texts{"rastavo"};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Outcome outcome;
  options.m_callback = Collect;
  options.m_user_data = &outcome.messages;
  std::string folder = "/nowhere";
  outcome.status = rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &folder);
  kyv::Korvane::Terminate(0);
  return outcome;
}

Outcome RunWith(const std::vector<std::string>& args) {
  Options options;
  return RunWith(args, options);
}

std::string HelpText() {
  Options options;
  return CommandLine(options).GetHelpText();
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  Messages messages;
};

TEST(RastavoTest, EndsWithTheStatusAndMessagesOfEachOutcome) {
  const std::string banner = CommandLine::GetBanner();
  const Messages help = {{kText, banner}, {kText, HelpText()}};
  const std::vector<RunCase> cases = {
      {{}, 0, help},
      {{"-h"}, 0, help},
      {{"a.pdf", "--help", "b.pdf"}, 0, help},
      {{"-v", "-h"}, 0, help},
      {{"-h", "--verb", "0"}, 0, help},
      {{"-v"}, 0, {{kText, banner}}},
      {{"--version", "a.pdf"}, 0, {{kText, banner}}},
      {{"-g"}, 0, {{kText, "\nNo input files specified.\n"}}},
      {{"--verb", "0", "-g"}, 0, {}},
      {{"--verb", "2"}, 0, {{kText, "\nNo input files specified.\n"}}},
      {{"--dpi", "x"}, 1, {{kError, "the argument ('x') for option '--dpi' is invalid"}}},
      {{"--gray", "--gray"}, 1, {{kError, "option '--gray' cannot be specified more than once"}}},
      {{"-h", "--gray", "-g"}, 1, {{kError, "option '--gray' cannot be specified more than once"}}},
      {{"--no"},
       1,
       {{kError,
         "option '--no' is ambiguous and matches '--noannots', '--nocms', '--noprompt', and "
         "'--nosmooth'"}}},
  };
  for (const RunCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.messages, c.messages);
  }
}

TEST(RastavoTest, AParseErrorEndsWithTheStoredErrorCode) {
  Options options;
  options.m_error_code = 7;
  EXPECT_EQ(RunWith({"--foo"}, options).status, 7);
}

TEST(RastavoTest, WithoutACallbackTheRunIsSilent) {
  std::vector<std::string> texts{"rastavo", "--dpi", "x"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Options options;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, nullptr), 1);
  argv.resize(1);
  EXPECT_EQ(rastavo::Run(1, argv.data(), options, nullptr), 0);
  kyv::Korvane::Terminate(0);
}

TEST(RastavoTest, TheLibraryIsInitialisedOnlyAfterASuccessfulParse) {
  std::vector<std::string> texts{"rastavo", "--verb", "0"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  Options options;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, nullptr), 0);
  EXPECT_TRUE(kyv::Korvane::IsInitialized());
  kyv::Korvane::Terminate(0);
  EXPECT_FALSE(kyv::Korvane::IsInitialized());

  texts = {"rastavo", "--bogus"};
  argv.clear();
  for (std::string& text : texts) argv.push_back(text.data());
  Options failed;
  EXPECT_EQ(rastavo::Run(static_cast<int>(argv.size()), argv.data(), failed, nullptr), 1);
  EXPECT_FALSE(kyv::Korvane::IsInitialized());
  kyv::Korvane::Terminate(0);
}

TEST(RastavoTest, TheWorkingFolderIsTheDefaultOutputFolder) {
  Options options;
  RunWith({"--verb", "0"}, options);
  EXPECT_EQ(options.m_output_folder, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace rastavo

#pragma once
// A server state set up as the driver sets one up, for the tests that run
// commands one at a time and look at the state (the engine's undo stack,
// a page, the clippings) between them.
#include <functional>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/vadrel2/GalleyModel.h"

namespace kyv::Qestra::test {

// Makes the state current, over no document yet; the fixtures and the
// scratch folder lie apart, so the root holds both.
inline void OpenServerState(ServerState* state) {
  setServerState(state);
  state->rootFolder.assign(1, '/');
  state->toolkit = toolkitCreate(nullptr);
  state->resultsRoot = ezxml_new("PelmorResults");
}

// Frees what the state holds, as the driver does after a run.
inline void CloseServerState(ServerState* state) {
  serverFreeClippings(state);
  serverDropEditPage(state);
  if (state->doc) yzvDocFree(state->doc);
  toolkitFree(state->toolkit);
  ezxml_free(state->resultsRoot);
  setServerState(nullptr);
}

// Runs one command given as XML into a result of its own, which `last`
// then holds; with a handler, that runs the command instead of the
// table's. The result's statuses.
using StepHandler = std::function<int32_t(ServerState*, ezxml_t, ezxml_t)>;
inline std::vector<std::string> RunStep(ServerState* state, const std::string& xml, ezxml_t* last,
                                        const StepHandler& handler = nullptr) {
  XmlTree command = ParseResults(xml);
  EXPECT_TRUE(command) << xml;
  if (!command) return {};
  const char* name = ezxml_attr(command.get(), "Name");
  ezxml_t result = ezxml_add_child(state->resultsRoot, "Result", 0);
  state->currentResult = result;
  yzvErrorClear();
  const CommandEntry* entry = commandTable().Find(name ? name : "");
  EXPECT_TRUE(entry && entry->handler) << xml;
  if (!entry || !entry->handler) return {};
  const int32_t rc = handler ? handler(state, command.get(), result) : entry->handler(state, command.get(), result);
  if (rc != 0) serverReportError(state, false);
  state->currentResult = nullptr;
  if (last) *last = result;
  return Statuses(result);
}

// The state for the length of a test or a case of one.
struct StateStepper {
  StateStepper() { OpenServerState(&state); }
  ~StateStepper() { CloseServerState(&state); }
  StateStepper(const StateStepper&) = delete;
  StateStepper& operator=(const StateStepper&) = delete;
  std::vector<std::string> Run(const std::string& xml, const StepHandler& handler = nullptr) {
    return RunStep(&state, xml, &last, handler);
  }
  ServerState state;
  ezxml_t last = nullptr;
};

// The state for the length of each test of the fixture.
class StateTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    OpenServerState(&state);
  }
  void TearDown() override {
    CloseServerState(&state);
    XqdTest::TearDown();
  }
  std::vector<std::string> RunOne(const std::string& xml) { return RunStep(&state, xml, &last); }
  // Loads the document, with one result made current for the tests that
  // call the server's functions straight.
  void LoadWithOneResult(const std::string& path) {
    result = ezxml_add_child(state.resultsRoot, "Result", 0);
    state.currentResult = result;
    ASSERT_EQ(loadDocument(&state, path), 0);
  }
  ServerState state;
  ezxml_t last = nullptr;
  ezxml_t result = nullptr;
};

}  // namespace kyv::Qestra::test

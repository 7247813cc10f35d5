#include "Common/EventSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/EventHandler.h"

namespace kyv {
namespace {

class TestSource : public iEventSource {
public:
  void Notify(StringRef message) { NotifyHandlers(message); }
};

class TestHandler : public iEventHandler {
public:
  void OnEvent(StringRef message) override { received.push_back(message.ToStdString()); }
  std::vector<std::string> received;
};

using Handlers = std::vector<iEventHandler*>;
using Sources = std::vector<iEventSource*>;

TEST(EventSourceTest, ConnectingFromEitherSideRecordsOneEntryEachWay) {
  TestSource source;
  TestHandler a, b;
  source.AddHandler(&a);
  source.AddHandler(&a);
  b.AddSource(&source);
  b.AddSource(&source);
  EXPECT_EQ(source.GetHandlers(), (Handlers{&a, &b}));
  EXPECT_EQ(a.GetSources(), (Sources{&source}));
  EXPECT_EQ(b.GetSources(), (Sources{&source}));
}

TEST(EventSourceTest, NotifyReachesConnectedHandlersOnly) {
  TestSource source;
  TestHandler a, b, outsider;
  source.AddHandler(&a);
  b.AddSource(&source);
  source.Notify("font download finished");
  source.Disconnect(&a);
  source.Notify("second");
  EXPECT_EQ(a.received, (std::vector<std::string>{"font download finished"}));
  EXPECT_EQ(b.received, (std::vector<std::string>{"font download finished", "second"}));
  EXPECT_TRUE(outsider.received.empty());
  EXPECT_TRUE(a.GetSources().empty());
}

TEST(EventSourceTest, DestroyedHandlerUnlinksFromAllSourcesKeepingOrder) {
  TestSource s1, s2, s3;
  TestHandler first, last;
  {
    TestHandler middle;
    for (TestSource* s : {&s1, &s2, &s3}) {
      s->AddHandler(&first);
      s->AddHandler(&middle);
      last.AddSource(s);
    }
  }
  for (TestSource* s : {&s1, &s2, &s3}) {
    EXPECT_EQ(s->GetHandlers(), (Handlers{&first, &last}));
    s->Notify("after");  // would reach a dangling handler if one were left
  }
  EXPECT_EQ(first.received.size(), 3u);
}

TEST(EventSourceTest, DestroyedSourceUnlinksFromItsHandlers) {
  TestHandler a, b;
  TestSource keep;
  keep.AddHandler(&a);
  {
    TestSource gone;
    gone.AddHandler(&a);
    gone.AddHandler(&b);
  }
  EXPECT_EQ(a.GetSources(), (Sources{&keep}));
  EXPECT_TRUE(b.GetSources().empty());
}

TEST(EventSourceTest, DisconnectingStrangersChangesNothing) {
  TestSource source;
  TestHandler a, stranger;
  source.AddHandler(&a);
  source.Disconnect(&stranger);
  stranger.Disconnect(&source);
  EXPECT_EQ(source.GetHandlers(), (Handlers{&a}));
  EXPECT_TRUE(stranger.GetSources().empty());
}

TEST(EventSourceTest, ConcurrentConnectionsDoNotDeadlock) {
  TestSource s1, s2;
  std::vector<std::unique_ptr<TestHandler>> handlers;
  for (int i = 0; i < 8; ++i) handlers.push_back(std::make_unique<TestHandler>());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        TestHandler* h = handlers[(t + round) % handlers.size()].get();
        if (round % 2) {
          s1.AddHandler(h);
          h->AddSource(&s2);
        } else {
          h->Disconnect(&s1);
          s2.Disconnect(h);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Every connection is recorded on both sides or on neither.
  for (const auto& h : handlers) {
    for (TestSource* s : {&s1, &s2}) {
      const Sources sources = h->GetSources();
      const Handlers listed = s->GetHandlers();
      const bool from_handler = std::find(sources.begin(), sources.end(), s) != sources.end();
      const bool from_source = std::find(listed.begin(), listed.end(), h.get()) != listed.end();
      EXPECT_EQ(from_handler, from_source);
    }
  }
}

}  // namespace
}  // namespace kyv

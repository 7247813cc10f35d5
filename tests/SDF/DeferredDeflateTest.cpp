#include "SDF/DeferredDeflate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/WorkerVar.h"
#include "Filters/FlateEncode.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/StreamDataWriter.h"
#include "SaveTestSupport.h"
#include "StreamTestKit.h"

namespace kyv {
namespace SDF {
namespace {

using savetest::Decoded;
using streamkit::Bytes;

// The saved file with the information dictionary's dates, which name the
// second of the save, set aside.
std::string Saved(SDFDoc& doc, UInt32 flags) {
  static const std::regex kDate("D:[0-9]{14}");
  return std::regex_replace(savetest::SaveToString(doc, flags), kDate, "D:date");
}

// Text that deflates as page content does, different for every seed.
std::string Content(size_t size, UInt32 seed) {
  std::string s;
  UInt32 x = seed;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "BT /F1 12 Tf " + std::to_string(x % 600) + " " + std::to_string((x >> 10) % 800) + " Td (word" +
         std::to_string(x >> 20) + ") Tj ET\n";
  }
  s.resize(size);
  return s;
}

// The sizes the tests make: under the size handed over, handed over, and
// large enough to be deflated at once again.
const std::vector<size_t>& Sizes() {
  static const std::vector<size_t> sizes = {0, 100, DeferredDeflate::kSmallest, 9000, 60000, 300000};
  return sizes;
}

// A document whose root's /Streams lists one new stream per size, made
// beside or at once, with a fixed /ID so that saves compare byte for byte.
struct Made {
  RefPtr<SDFDoc> doc;
  std::vector<Obj*> streams;
};

Made MakeDoc(bool beside, Int32 level, UInt32 seed = 1) {
  Made made;
  made.doc = new SDFDoc();
  SDFDoc& doc = *made.doc;
  Obj* root = doc.CreateIndirectDict();
  Obj* trailer = doc.GetImpl()->GetTrailer();
  trailer->Put("Root", root);
  Obj* id = trailer->PutArray("ID");
  id->PushBackString("0123456789abcdef", 16);
  id->PushBackString("0123456789abcdef", 16);
  Obj* list = root->PutArray("Streams");
  for (size_t size : Sizes()) {
    const std::string text = Content(size, seed++);
    Obj* stream =
        beside ? StreamDataWriter::CreateIndirectDeflating(doc, text.data(), static_cast<UInt32>(size), level)
               : StreamDataWriter::CreateIndirect(
                     doc, text.data(), static_cast<UInt32>(size),
                     std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, false));
    list->PushBack(stream);
    made.streams.push_back(stream);
  }
  return made;
}

FileStream* FileStreamOf(Obj* obj) { return dynamic_cast<FileStream*>(obj->GetDirect(true)); }

bool Deferred(Obj* obj) { return FileStreamOf(obj)->GetDeferredDeflate() != nullptr; }

// Restores the test hook however the test ends.
class HookScope {
public:
  explicit HookScope(DeferredDeflate::TestHook hook) : m_old(DeferredDeflate::SetHookForTests(hook)) {}
  ~HookScope() { DeferredDeflate::SetHookForTests(m_old); }

private:
  DeferredDeflate::TestHook m_old;
};

TEST(DeferredDeflateTest, SavedFileIsTheOneDeflatingAtOnceWrites) {
  for (Int32 level : {4, 6}) {
    Made now = MakeDoc(false, level);
    Made beside = MakeDoc(true, level);
    // Only the sizes worth handing over wait for the save.
    for (size_t i = 0; i < Sizes().size(); ++i) {
      const bool handed = Sizes()[i] >= DeferredDeflate::kSmallest && Sizes()[i] < 200000;
      EXPECT_EQ(Deferred(beside.streams[i]), handed) << Sizes()[i];
    }
    for (UInt32 flags : {0u, UInt32(SDFDoc::e_classic_xref)}) {
      EXPECT_EQ(Saved(*beside.doc, flags), Saved(*now.doc, flags)) << level << " " << flags;
    }
    for (Obj* s : beside.streams) EXPECT_FALSE(Deferred(s));
  }
}

TEST(DeferredDeflateTest, StreamReadsAsItsContentUntilSettled) {
  Made made = MakeDoc(true, 4);
  for (size_t i = 0; i < Sizes().size(); ++i) {
    Obj* stream = made.streams[i];
    const std::string text = Content(Sizes()[i], static_cast<UInt32>(i + 1));
    EXPECT_EQ(Decoded(stream), text);
    if (!Deferred(stream)) continue;
    // Held as given and described so, whatever the helper has done.
    EXPECT_EQ(stream->FindObj("Filter"), nullptr);
    EXPECT_EQ(stream->FindObj("Length")->GetNumber(), double(text.size()));
    StreamDataWriter::SettleDeflate(*FileStreamOf(stream));
    EXPECT_STREQ(stream->FindObj("Filter")->GetName(), "FlateDecode");
    EXPECT_LT(stream->FindObj("Length")->GetNumber(), double(text.size()));
    EXPECT_EQ(Decoded(stream), text);
  }
}

TEST(DeferredDeflateTest, WritingAStreamOrItsFormGivesTheDeflatedBytes) {
  Made now = MakeDoc(false, 4);
  Made beside = MakeDoc(true, 4);
  const size_t i = 3;  // 9000 bytes, handed over
  ASSERT_TRUE(Deferred(beside.streams[i]));
  // Written alone (as an undo state writes its objects): the save's bytes.
  EXPECT_EQ(savetest::WriteToString(*beside.streams[i]->GetIndirect()),
            savetest::WriteToString(*now.streams[i]->GetIndirect()));
  EXPECT_FALSE(Deferred(beside.streams[i]));

  Made formed = MakeDoc(true, 4);
  ASSERT_TRUE(Deferred(formed.streams[i]));
  WorkerVar form, reference;
  formed.streams[i]->GetDirect(true)->ToWorkerVar(form, nullptr);
  now.streams[i]->GetDirect(true)->ToWorkerVar(reference, nullptr);
  EXPECT_EQ(form.GetMember("data").AsString(), reference.GetMember("data").AsString());
  EXPECT_EQ(form.GetMember("dict").GetMemberCount(), reference.GetMember("dict").GetMemberCount());
}

TEST(DeferredDeflateTest, NewDataOrAFreedStreamDropsTheJob) {
  Made made = MakeDoc(true, 4);
  Obj* replaced = made.streams[3];
  Obj* freed = made.streams[4];
  ASSERT_TRUE(Deferred(replaced) && Deferred(freed));
  replaced->SetStreamData("q 1 0 0 1 0 0 cm Q", 18, nullptr);
  EXPECT_FALSE(Deferred(replaced));
  made.doc->GetImpl()->GetTrailer()->FindObj("Root")->FindObj("Streams")->EraseAt(4);
  made.doc->GetImpl()->FreeObject(*freed->GetIndirect());
  const std::string saved = Saved(*made.doc, 0);
  RefPtr<SDFDoc> back = savetest::Open(saved);
  Obj* list = back->GetImpl()->GetTrailer()->FindObj("Root")->FindObj("Streams");
  ASSERT_EQ(list->Size(), int(Sizes().size()) - 1);
  // The new data, not the old deflated, and every other stream its own.
  EXPECT_EQ(list->GetAt(3)->FindObj("Filter"), nullptr);
  EXPECT_EQ(Decoded(list->GetAt(3)), "q 1 0 0 1 0 0 cm Q");
  EXPECT_EQ(Decoded(list->GetAt(4)), Content(Sizes()[5], 6));
  EXPECT_EQ(Decoded(list->GetAt(2)), Content(Sizes()[2], 3));
}

TEST(DeferredDeflateTest, ManyStreamsSettleInOrderEachWithItsOwnBytes) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Obj* root = doc->CreateIndirectDict();
  doc->GetImpl()->GetTrailer()->Put("Root", root);
  Obj* list = root->PutArray("Pages");
  std::vector<std::string> texts;
  for (UInt32 n = 0; n < 120; ++n) {
    texts.push_back(Content(3000 + 97 * n, 1000 + n));
    list->PushBack(StreamDataWriter::CreateIndirectDeflating(*doc, texts.back().data(),
                                                              static_cast<UInt32>(texts.back().size()), 4));
  }
  RefPtr<SDFDoc> back = savetest::Open(Saved(*doc, 0));
  Obj* read = back->GetImpl()->GetTrailer()->FindObj("Root")->FindObj("Pages");
  ASSERT_EQ(read->Size(), 120);
  for (int n = 0; n < 120; ++n) {
    EXPECT_STREQ(read->GetAt(n)->FindObj("Filter")->GetName(), "FlateDecode");
    EXPECT_EQ(Decoded(read->GetAt(n)), texts[size_t(n)]) << n;
  }
}

void FailEverywhere(size_t, bool) { KYV_THROW("false", "Test deflate failure"); }
void FailOnHelper(size_t, bool on_helper) {
  if (on_helper) KYV_THROW("false", "Test deflate failure on the helper");
}

TEST(DeferredDeflateTest, FailedDeflateFailsTheSaveAndASaveAfterItSucceeds) {
  Made now = MakeDoc(false, 4);
  Made made;
  {
    HookScope fail(&FailEverywhere);
    // Failed on the helper, the jobs fail again when the save deflates them.
    made = MakeDoc(true, 4);
    try {
      Saved(*made.doc, 0);
      ADD_FAILURE() << "the save succeeded";
    } catch (const Common::Exception& e) {
      EXPECT_NE(std::string(e.GetMessage()).find("Test deflate failure"), std::string::npos) << e.GetMessage();
    }
    // Nothing lost: each stream reads as its content.
    for (size_t i = 0; i < Sizes().size(); ++i) {
      EXPECT_EQ(Decoded(made.streams[i]), Content(Sizes()[i], static_cast<UInt32>(i + 1)));
    }
  }
  EXPECT_EQ(Saved(*made.doc, 0), Saved(*now.doc, 0));
}

TEST(DeferredDeflateTest, HelperFailureIsDeflatedAgainByTheSave) {
  HookScope fail(&FailOnHelper);
  Made now = MakeDoc(false, 4);
  Made made = MakeDoc(true, 4);
  EXPECT_EQ(Saved(*made.doc, 0), Saved(*now.doc, 0));
}

// Holds the helper inside the job of one size until released, so that a
// document can be saved or closed while its jobs wait behind that one or
// while the helper works on one of them. Never destroyed: the helper may
// still be leaving the hook when a test ends.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  size_t hold = 0;
  bool entered = false;
  // Each hold is let go by its own release, however soon the next follows.
  int armed = 0;
  int released = 0;
};
Gate& TheGate() {
  static Gate* gate = new Gate;
  return *gate;
}

void HoldOnHelper(size_t size, bool on_helper) {
  Gate& gate = TheGate();
  std::unique_lock<std::mutex> hold(gate.lock);
  if (!on_helper || gate.released == gate.armed || size != gate.hold) return;
  const int mine = gate.armed;
  gate.entered = true;
  gate.changed.notify_all();
  gate.changed.wait(hold, [&] { return gate.released >= mine; });
}

class HeldHelper {
public:
  explicit HeldHelper(size_t size) : m_hook(&HoldOnHelper) {
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.hold = size;
    gate.entered = false;
    ++gate.armed;
  }
  ~HeldHelper() { Open(); }
  // Waits until the helper is inside the held job.
  void WaitEntered() {
    Gate& gate = TheGate();
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [&] { return gate.entered; });
  }
  void Open() {
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.released = gate.armed;
    gate.changed.notify_all();
  }

private:
  HookScope m_hook;
};

// A job of no document, of a size no test stream has, for the helper to be
// held in.
constexpr size_t kDecoySize = 4099;

TEST(DeferredDeflateTest, SaveWithJobsQueuedBehindABusyHelperDoesThemItself) {
  Made now = MakeDoc(false, 4);
  HeldHelper held(kDecoySize);
  auto decoy = DeferredDeflate::Start(Bytes(kDecoySize, 'd'), 4);
  held.WaitEntered();
  // Every job of the document waits behind the decoy: the save deflates
  // them itself, without waiting for the helper.
  Made made = MakeDoc(true, 4);
  EXPECT_EQ(Saved(*made.doc, 0), Saved(*now.doc, 0));
  held.Open();
  // The decoy, taken after the helper let it go or done here, deflates
  // what the encoder would.
  const Bytes decoyed = decoy->Take();
  const std::string plain(kDecoySize, 'd');
  EXPECT_EQ(Decoded(StreamDataWriter::CreateIndirect(*now.doc, plain.data(), UInt32(kDecoySize),
                                                   std::make_unique<Filters::FlateEncode>(nullptr, 4, 4096, false,
                                                                                          false))),
            plain);
  EXPECT_FALSE(decoyed.empty());
}

TEST(DeferredDeflateTest, ClosingADocumentWithJobsLeftNeitherWaitsNorBreaksTheNext) {
  // Jobs queued behind another: cancelled unrun.
  {
    HeldHelper held(kDecoySize);
    auto decoy = DeferredDeflate::Start(Bytes(kDecoySize, 'd'), 4);
    held.WaitEntered();
    { Made made = MakeDoc(true, 4); }
    decoy->Cancel();
  }
  // A job the helper is at work on: let go once the helper leaves it.
  {
    HeldHelper held(9000);
    {
      Made made = MakeDoc(true, 4);
      held.WaitEntered();
    }
  }
  // The helper goes on serving the next document.
  Made now = MakeDoc(false, 6, 7);
  Made made = MakeDoc(true, 6, 7);
  EXPECT_EQ(Saved(*made.doc, 0), Saved(*now.doc, 0));
}

TEST(DeferredDeflateTest, ForkedChildDeflatesWhatTheHelperHeld) {
  Made now = MakeDoc(false, 4);
  const std::string expected = Saved(*now.doc, 0);
  HeldHelper held(kDecoySize);
  auto decoy = DeferredDeflate::Start(Bytes(kDecoySize, 'd'), 4);
  held.WaitEntered();
  Made made = MakeDoc(true, 4);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No helper here: the job the parent's helper is held in, the ones
    // queued behind it and new ones are all deflated by this thread.
    int code = 0;
    try {
      if (decoy->Take().empty()) code = 1;
      if (Saved(*made.doc, 0) != expected) code = 2;
      Made again = MakeDoc(true, 4);
      if (Saved(*again.doc, 0) != expected) code = 3;
    } catch (...) {
      code = 4;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  held.Open();
  EXPECT_EQ(Saved(*made.doc, 0), expected);
}

TEST(DeferredDeflateTest, TakenJobCannotBeTakenTwice) {
  auto job = DeferredDeflate::Start(Bytes(5000, 'y'), 4);
  const Bytes first = job->Take();
  EXPECT_FALSE(first.empty());
  EXPECT_THROW(job->Take(), Common::Exception);
  job->Cancel();
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

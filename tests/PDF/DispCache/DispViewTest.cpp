// Display lists written by a job while readers consume their views: chunks,
// publication, waiting readers, failures and interruption.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PDF/DispCache/Disp.h"

namespace {

using namespace kyv;
using namespace kyv::PDF;

// A display list in memory, with its content storage.
std::unique_ptr<Disp> MemDisp(DispKey root = {3, 0}) {
  // The last argument matches the one given to CreateStorage below: both false keep the content in
  // memory, and the disk runs further down set both to true.
  auto disp = std::make_unique<Disp>(root, 1, nullptr, false);
  disp->GetContentFile().SetStorage(CacheStorage::CreateStorage("", 262144, false));
  disp->IncrementUseCount();
  return disp;
}

// A record of `size` bytes: its number, then filler.
void WriteRecord(CacheWriter& writer, UInt32 number, size_t size = 8) {
  // At least 4 bytes, so the number copied over the front fits whatever size is asked for. The
  // filler is the number's low byte: record 258 is filled with 2s.
  std::vector<UInt8> bytes(std::max<size_t>(size, 4), UInt8(number));
  std::memcpy(bytes.data(), &number, 4);
  writer.Append(bytes.data(), bytes.size());
  // Ends the record. Publication counts whole records, and bytes appended without this call are
  // not shown to a reader.
  writer.EndRecord();
}

// Everything `view` holds, read as `reader`.
std::string ReadAll(DispView& view, UInt64 reader = 1) {
  DispViewIterator it;
  it.reader = reader;
  std::string out;
  // An empty range means that the view is finished and read to its end. A failed view makes Next
  // throw instead, and the exception passes through to the caller.
  for (;;) {
    const DispView::Range r = view.Next(it);
    if (r.Empty()) break;
    out.append(reinterpret_cast<const char*>(r.begin), size_t(r.end - r.begin));
  }
  // The ranges point into the segment held for this reader, so it is released only after the bytes
  // have been copied out.
  view.GetDisp()->ReleaseReaderSegment(reader);
  return out;
}

// `size` must be the size the records were written with, since it is the step from one number to
// the next. An incomplete tail is dropped: 20 bytes at size 8 give two numbers.
std::vector<UInt32> Numbers(const std::string& data, size_t size = 8) {
  std::vector<UInt32> out;
  for (size_t at = 0; at + size <= data.size(); at += size) {
    UInt32 n;
    std::memcpy(&n, data.data() + at, 4);
    out.push_back(n);
  }
  return out;
}

TEST(DispViewTest, AReaderWaitsForTheWriterOrReturnsAtOnceWhenCancelled) {
  auto disp = MemDisp();
  // No job is passed and nothing is parsed here, so only the cancel flag can end the wait in Next.
  DispView* view = disp->QueueParse({3, 0});
  DispViewIterator it;
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(view->Next(it, &cancel).Empty()) << "nothing published, cancelled";
  EXPECT_FALSE(view->IsDone());
}

TEST(DispViewTest, APageUsingOneFormHasAChunkBeforeAndAfterTheFormsChunk) {
  auto disp = MemDisp();
  DispView* page = disp->QueueParse({3, 0});
  DispView* form = disp->QueueParse({8, 0});
  disp->DoParse(*page, [&](CacheWriter& w) {
    WriteRecord(w, 1);
    WriteRecord(w, 2);
    // The form writes into the same content file as the page. The page's 16 bytes close its first
    // chunk, the form takes 16 to 40, and record 3 opens the page's second chunk at 40.
    disp->RecordNested(w, *form, [&](CacheWriter& fw) {
      WriteRecord(fw, 100);
      WriteRecord(fw, 101);
      WriteRecord(fw, 102);
    });
    WriteRecord(w, 3);
  });
  ASSERT_TRUE(page->IsFinished());
  ASSERT_TRUE(form->IsFinished());
  const std::vector<DispView::Chunk> chunks = page->GetChunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].start, 0u);
  EXPECT_EQ(chunks[0].end, 16u);
  const std::vector<DispView::Chunk> inner = form->GetChunks();
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].start, 16u) << "the form's records sit between the page's";
  EXPECT_EQ(inner[0].end, 40u);
  EXPECT_EQ(chunks[1].start, 40u);
  EXPECT_EQ(chunks[1].end, 48u);
  // Reading follows the chunks of one view, so the page's reader steps over the form's 24 bytes.
  EXPECT_EQ(Numbers(ReadAll(*page)), (std::vector<UInt32>{1, 2, 3}));
  EXPECT_EQ(Numbers(ReadAll(*form)), (std::vector<UInt32>{100, 101, 102}));
  // Recorded once: a second use of the form records nothing more.
  disp->DoParse(*form, [](CacheWriter& w) { WriteRecord(w, 999); });
  EXPECT_EQ(Numbers(ReadAll(*form)), (std::vector<UInt32>{100, 101, 102}));
}

TEST(DispViewTest, The252ndRecordAfterAPublicationPublishes) {
  auto disp = MemDisp();
  DispView* view = disp->QueueParse({3, 0});
  // BeginView and EndView are called by hand instead of through DoParse, so that the write
  // position can be checked between records. BeginView returns the view to be handed back to
  // EndView.
  DispView* prev = disp->BeginView(*view);
  CacheWriter w(*disp);
  for (UInt32 i = 1; i <= 251; ++i) WriteRecord(w, i);
  EXPECT_EQ(view->GetWritePos(), 0u) << "251 records stay unpublished";
  WriteRecord(w, 252);
  EXPECT_EQ(view->GetWritePos(), 252u * 8) << "the 252nd publishes them all";
  for (UInt32 i = 253; i <= 503; ++i) WriteRecord(w, i);
  // The count starts again at each publication: records 253 to 503 are 251 more, one short of the
  // next.
  EXPECT_EQ(view->GetWritePos(), 252u * 8);
  WriteRecord(w, 504);
  EXPECT_EQ(view->GetWritePos(), 504u * 8);
  w.Stop();
  view->SetFinished();
  disp->EndView(prev);
}

TEST(DispViewTest, ARecordLargerThanTheRestOfASegmentMovesWholeIntoTheNext) {
  auto disp = MemDisp();
  DispView* view = disp->QueueParse({3, 0});
  // Two such records take 200,000 of a segment's 262,144 bytes, and a third does not fit in the
  // 62,144 left. Five records therefore lie 2, 2 and 1 in three segments.
  const size_t big = 100000;
  disp->DoParse(*view, [&](CacheWriter& w) {
    for (UInt32 i = 0; i < 5; ++i) WriteRecord(w, i, big);
  });
  const auto& segments = disp->GetContentFile().GetSegments();
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].size, 2 * big) << "cut after the last whole record";
  EXPECT_EQ(view->GetChunks().size(), 3u) << "the view's chunks follow the segments";
  EXPECT_EQ(Numbers(ReadAll(*view), big), (std::vector<UInt32>{0, 1, 2, 3, 4}));
}

TEST(DispViewTest, ARecordEndingExactlyAtASegmentsEndClosesTheChunkThere) {
  // 8-byte records fill a 256 KiB segment exactly; a reader that asks only
  // after the writer went on into the next segment must still get ranges
  // that lie within one segment each.
  const UInt32 count = 3 * UInt32(ContentCacheFile::kMinSegment / 8) + 100;
  for (const bool on_disk : {false, true}) {
    SCOPED_TRACE(on_disk ? "disk" : "memory");
    auto disp = std::make_unique<Disp>(DispKey{3, 0}, 1, nullptr, on_disk);
    // The process id keeps test processes running at the same time from sharing one file.
    const std::string path = ::testing::TempDir() + "kyv_disp_exact_fill_" + std::to_string(::getpid());
    disp->GetContentFile().SetStorage(CacheStorage::CreateStorage(path, 262144, on_disk));
    disp->IncrementUseCount();
    DispView* view = disp->QueueParse({3, 0});
    disp->DoParse(*view, [&](CacheWriter& w) {
      for (UInt32 i = 0; i < count; ++i) WriteRecord(w, i);
    });
    const auto& segments = disp->GetContentFile().GetSegments();
    // A segment holds 262,144 / 8 = 32,768 records, so three are filled to the last byte and the
    // remaining 100 records open a fourth.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(view->GetChunks().size(), 4u) << "the view's chunks follow the segments";
    // Reading starts only after DoParse has returned, so the reader meets every segment boundary
    // already written past.
    DispViewIterator it;
    it.reader = 1;
    std::string all;
    for (;;) {
      const DispView::Range r = view->Next(it);
      if (r.Empty()) break;
      ASSERT_LE(size_t(r.end - r.begin), ContentCacheFile::kMinSegment) << "a range spans two segments";
      all.append(reinterpret_cast<const char*>(r.begin), size_t(r.end - r.begin));
    }
    disp->ReleaseReaderSegment(1);
    const std::vector<UInt32> numbers = Numbers(all);
    ASSERT_EQ(numbers.size(), count);
    for (UInt32 i = 0; i < count; ++i) ASSERT_EQ(numbers[i], i) << "record " << i;
  }
}

TEST(DispViewTest, FailuresReachTheReaderAfterThePublishedRecords) {
  auto disp = MemDisp();
  DispView* page = disp->QueueParse({3, 0});
  DispView* form = disp->QueueParse({8, 0});
  // A content error in a form fails that form only.
  disp->DoParse(*page, [&](CacheWriter& w) {
    WriteRecord(w, 1);
    // RecordNested keeps the form's exception from reaching the page's callback, which goes on to
    // write record 2.
    disp->RecordNested(w, *form, [&](CacheWriter& fw) {
      WriteRecord(fw, 100);
      KYV_THROW("false", "bad form");
    });
    WriteRecord(w, 2);
  });
  EXPECT_TRUE(page->IsFinished());
  EXPECT_TRUE(form->IsFailed());
  EXPECT_EQ(Numbers(ReadAll(*page)), (std::vector<UInt32>{1, 2}));
  DispViewIterator it;
  it.reader = 2;
  // The first Next delivers what was published before the error; the second throws the error with
  // its own message.
  EXPECT_FALSE(form->Next(it).Empty()) << "the record before the error";
  try {
    form->Next(it);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "bad form");
  }

  // What cannot be cached ends the view caching-failed at its last
  // complete record.
  auto other = MemDisp({5, 0});
  DispView* view = other->QueueParse({5, 0});
  // Unlike a content error, a CacheException is passed on by DoParse to its caller, as well as
  // ending the view.
  EXPECT_THROW(other->DoParse(*view,
                              [&](CacheWriter& w) {
                                WriteRecord(w, 1);
                                w.Commit();
                                // These two bytes belong to a record that is never ended, so the
                                // reader gets the 8 committed bytes and not 10.
                                w.Append("xy", 2);
                                throw CacheException("full");
                              }),
               CacheException);
  DispViewIterator at;
  const DispView::Range r = view->Next(at);
  EXPECT_EQ(r.end - r.begin, 8);
  try {
    view->Next(at);
    FAIL();
  } catch (const CacheException& e) {
    // The reader gets this fixed text, not the "full" of the exception that stopped the writer.
    EXPECT_STREQ(e.what(), "Caching Failed for this DispView, revert to ElementReader");
  }
}

TEST(DispViewTest, ReadersOnSeveralThreadsReadWhatABackgroundJobWrites) {
  auto disp = std::make_unique<Disp>(DispKey{3, 0}, 1, nullptr, false);
  disp->GetContentFile().SetStorage(CacheStorage::CreateStorage("", 262144, false));
  constexpr UInt32 kRecords = 60000;  // several segments
  std::atomic<bool> go{false};
  // The job spins until `go` is set, after all reader threads have been created, so that reading
  // can overlap with writing.
  DispView* page = disp->QueueParse({3, 0}, [&](Disp& d, DispView& view) {
    while (!go.load()) std::this_thread::yield();
    d.DoParse(view, [&](CacheWriter& w) {
      for (UInt32 i = 0; i < kRecords; ++i) WriteRecord(w, i, 12);
    });
  });
  std::vector<std::thread> readers;
  // Sized before the threads start: each thread assigns only its own element, so the vector needs
  // no lock.
  std::vector<std::vector<UInt32>> seen(4);
  for (int t = 0; t < 4; ++t) {
    // Use and reader are registered here, before the thread that relies on them starts, and are
    // undone one for one after the join. This Disp was not made by MemDisp, so its use count ends
    // at 0.
    disp->IncrementUseCount();
    disp->AddReader(UInt64(t + 10));
    readers.emplace_back([&, t] { seen[size_t(t)] = Numbers(ReadAll(*page, UInt64(t + 10)), 12); });
  }
  go = true;
  for (auto& r : readers) r.join();
  disp->Join();
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(seen[size_t(t)].size(), kRecords) << "reader " << t;
    // One flag per reader, so that a lost record, which shifts all later ones, gives one failure
    // and not thousands.
    bool in_order = true;
    for (UInt32 i = 0; i < kRecords; ++i) in_order = in_order && seen[size_t(t)][i] == i;
    EXPECT_TRUE(in_order) << "reader " << t;
    disp->RemoveReader(UInt64(t + 10));
    disp->DecrementUseCount();
  }
  EXPECT_TRUE(disp->IsThreadFinished());
  EXPECT_EQ(disp->GetUseCount(), 0u);
}

TEST(DispViewTest, AnInterruptedJobStopsAndItsViewFallsBackToParsing) {
  auto disp = std::make_unique<Disp>(DispKey{3, 0}, 1, nullptr, false);
  disp->GetContentFile().SetStorage(CacheStorage::CreateStorage("", 262144, false));
  std::atomic<UInt32> written{0};
  DispView* page = disp->QueueParse({3, 0}, [&](Disp& d, DispView& view) {
    d.DoParse(view, [&](CacheWriter& w) {
      // Bounded by work, not time: the interruption comes long before.
      for (UInt32 i = 0; i < 50000000; ++i) {
        // The job has to poll for the request itself; the exception then unwinds out of the
        // recording callback.
        if (d.IsInterruptRequested()) throw InterruptedException();
        WriteRecord(w, i);
        written = i;
      }
    });
  });
  while (written.load() < 10) std::this_thread::yield();
  // At least record 10 has been written by now, so the request meets a running job and is
  // accepted.
  EXPECT_TRUE(disp->Interrupt());
  disp->Join();
  EXPECT_FALSE(disp->Interrupt()) << "a finished job takes no request";
  EXPECT_TRUE(page->IsCachingFailed());
  // ReadAll may first get records published before the interruption; the exception then discards
  // them, and the caller has no partial result.
  EXPECT_THROW(ReadAll(*page), CacheException);
}

}  // namespace

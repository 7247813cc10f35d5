/*
 * Opens a workbook: finds its main stream in the compound file, copies it into memory and runs the
 * extractor over it. All this happens in the constructor, so a finished XlsDocument has been
 * through extraction, and a failure leaves as an exception. The default password is shared by the
 * whole process and guarded by one mutex.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"

#include <mutex>

#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

namespace {
std::mutex g_passwordMutex;
// Hands out a reference to the shared value, so call it with g_passwordMutex held.
UString& DefaultPasswordStorage() {
  static UString password(std::u16string(u"VelvetSweatshop"));
  return password;
}

// The whole stream, read in pieces so that a size the file cannot back is
// never allocated at once.
std::vector<UInt8> ReadWholeStream(b2x_stream& stream) {
  std::vector<UInt8> out;
  constexpr Int32 kChunk = 1 << 20;
  std::vector<UInt8> buf(kChunk);
  while (true) {
    const Int32 got = stream.Read(buf, 0, kChunk);
    if (got <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    // A short read counts as the end. A 2.5 MiB stream takes three reads; one of exactly 2 MiB
    // also takes three, the last returning 0.
    if (got < kChunk) break;
  }
  return out;
}
}  // namespace

UString XlsDocument::GetDefaultPassword() {
  std::lock_guard<std::mutex> lock(g_passwordMutex);
  // The copy is made while the lock is held; a returned reference would be read outside it.
  return DefaultPasswordStorage();
}

void XlsDocument::SetDefaultPassword(const UString& password) {
  std::lock_guard<std::mutex> lock(g_passwordMutex);
  DefaultPasswordStorage() = password;
}

XlsDocument::XlsDocument(StructuredStorage::Reader::StructuredStorageReader* storage, UInt64 maxCells,
                         const UString& password)
    : StorageReader(storage) {
  m_workBookData = std::make_unique<DataContainer::WorkBookData>(maxCells);
  if (!storage)
    throw ExtractorException(msg::kNullPointer, __LINE__, "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument",
                             "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::XlsDocument::XlsDocument", 2);
  // Stream names compare without regard to case, as the reader finds them.
  bool workbook = false, book = false;
  for (const UString& name : storage->GetAllStreamEntryNames()) {
    const std::string n = name.ToLower().ConvertToUtf8();
    if (n == "\\workbook") workbook = true;
    if (n == "\\book") book = true;
  }
  if (!workbook && !book)
    throw ExtractorException(msg::kWorkbookStreamNotFound, 42, "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument",
                             "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::XlsDocument::XlsDocument", 2);
  // With both streams present, Workbook wins.
  auto stream = storage->GetStream(UString(std::u16string(workbook ? u"Workbook" : u"Book")));
  WorkBookStreamReader = std::make_unique<BiffStream>(ReadWholeStream(*stream));
  // The extractor gets raw pointers; this object keeps ownership of the stream and the data.
  WorkBookExtractor = std::make_unique<WorkbookExtractor>(WorkBookStreamReader.get(), m_workBookData.get(), password);
  WorkBookExtractor->Extract();
}

// Defaulted here because the header just forward-declares the owned classes, and unique_ptr needs
// them complete to delete them.
XlsDocument::~XlsDocument() = default;

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat

#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
class UString;
}

namespace rastavo {

class Document;
class Options;
class PageSet;

// The per-document step: unlocks the document, decides the output kind,
// validates the output options and builds the encoder hints, and selects the
// pages. `input_path` is the document's file (UTF-8) and `output_folder` the
// folder for its images. Every message goes through the record's callback and
// failures are recorded in m_error_code (4 unhandled error or a document
// without pages, 5 not unlocked).
// True when the step ran to its end, false when it stopped early. A
// RunAborted passes through.
bool Rastavo(Document& doc, const std::string& input_path, const std::string& output_folder,
             Options& options);

// Unlocks the document with m_password, asking for a password up to three
// times unless m_noprompt is set; an answer stays in m_password for the
// following documents. False, with code 5, when the document stays locked.
bool UnlockDocument(Document& doc, const std::string& input_path, Options& options);

// Fills `pages` from m_pages and the document's page count; a page list that
// is not understood is reported and the pages read before the bad item stay.
void SelectPages(Document& doc, Options& options, PageSet& pages);
// The same with the page count already taken.
void SelectPages(Options& options, PageSet& pages, kyv::Int32 page_count);

// A password as typed (UTF-8) as text for the security handler. Bytes that are
// not valid UTF-8 are taken one by one as Latin-1 characters.
kyv::UString PasswordToUString(const std::string& password);

// A path in the ASCII form of the password messages: every UTF-16 unit above
// 127 as "\U" and four upper-case hexadecimal digits.
std::string ToAsciiForm(const std::string& path);

}  // namespace rastavo

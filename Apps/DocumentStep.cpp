/*
 * Takes one opened document through unlocking, output planning, page selection and the optional
 * redraw of annotations, then hands it to RenderPages. Rastavo drives these steps in that order
 * and stops at the first that fails. Failures are reported in two ways at once: a message through
 * options.Send and a number in options.m_error_code, with false as the result. The Options record
 * is shared state, and a password typed at a prompt stays in it after the call.
 */
#include "Apps/DocumentStep.h"

#include <exception>

#include "Apps/DocumentAccess.h"
#include "Apps/Misc.h"
#include "Apps/Options.h"
#include "Apps/OutputSetup.h"
#include "Apps/PageLoop.h"
#include "Apps/PageSet.h"
#include "Apps/RunAborted.h"
#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/TextEncoding.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"

namespace rastavo {

namespace {

// Counts the prompts, not the try made beforehand with the password already in the options.
constexpr int kPasswordAttempts = 3;
// Set for pages that cannot be counted, a document without pages, an empty selection and
// exceptions caught in Rastavo.
constexpr kyv::Int32 kCodeUnhandled = 4;
// Set when no password opened the document, with or without prompting.
constexpr kyv::Int32 kCodeLocked = 5;
// Set here for an unknown output format, before a page is rendered.
constexpr kyv::Int32 kCodePageFailed = 6;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
  // Unsigned, so that bytes from 0x80 up compare as 128 to 255 and not as negative numbers.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p++;
    if (lead < 0x80) continue;
    int follow;
    kyv::UInt32 cp;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form of a character
    // below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is not read past.
    if (end - p < follow) return false;
    for (int i = 0; i < follow; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for C3 A9 the lead gives 3, then 3 * 64 + 0x29 =
      // 233, which is U+00E9.
      cp = (cp << 6) | (*p & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to the
    // surrogate 0xD800 and F4 90 80 80 to 0x110000.
    if ((follow == 2 && cp < 0x800) || (follow == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
  }
  return true;
}

kyv::UString DecodeUtf8OrLatin1(const std::string& bytes) {
  // The StringRef constructor throws on malformed UTF-8, so the bytes are checked first. A lone E9
  // at the end fails the check and takes the other route.
  if (IsValidUtf8(bytes)) return kyv::UString(kyv::StringRef(bytes));
  return kyv::UString(bytes, kyv::TextEncoding::kAscii);
}

// The message of an error without the report around it.
std::string ShortErrorText(const std::exception& error) {
  // The library's own exception offers the bare message; other types have only what().
  if (const auto* common = dynamic_cast<const kyv::Common::Exception*>(&error))
    return common->GetMessage();
  return error.what();
}

bool TryPassword(Document& doc, const Options& options) {
  // Reads the password from the options each time, so a new answer must be stored there before the
  // call.
  return doc.InitStdSecurityHandler(PasswordToUString(options.m_password));
}

}  // namespace

kyv::UString PasswordToUString(const std::string& password) {
  // The security handler takes the characters typed; decoding the UTF-8 bytes
  // one by one would turn a non-ASCII password into a different one.
  return DecodeUtf8OrLatin1(password);
}

std::string ToAsciiForm(const std::string& path) {
  return DecodeUtf8OrLatin1(path).ConvertToAscii();
}

// Returning false implies that the message has been sent and the error code set. Exceptions from
// the security handler pass through to the caller.
bool UnlockDocument(Document& doc, const std::string& input_path, Options& options) {
  bool unlocked =
      options.m_password.empty() ? doc.InitSecurityHandler() : TryPassword(doc, options);
  if (unlocked) return true;

  if (options.m_noprompt) {
    options.Send(kError, "A valid password is required to open: " + ToAsciiForm(input_path));
    options.m_error_code = kCodeLocked;
    return false;
  }

  // Without a callback there is nobody to ask, so the loop is skipped and the failure reported at
  // once.
  for (int attempt = 0; attempt < kPasswordAttempts && options.m_callback; ++attempt) {
    options.Send(kText, "Wrong password.\nPlease enter the correct password: ");
    const char* answer = options.m_callback(kPrompt, nullptr, options.m_user_data);
    // Copied at once, since the callback may reuse its buffer, as ConsoleCallback does at the next
    // prompt. A null answer keeps the old password, which is then tried again and uses up an
    // attempt.
    if (answer) options.m_password = answer;
    if (TryPassword(doc, options)) return true;
  }
  options.Send(kError, "Wrong password. Failed to open: " + ToAsciiForm(input_path));
  options.m_error_code = kCodeLocked;
  return false;
}

// Counts the pages itself; a failed count is reported as a bad page list and leaves the set as it
// was.
void SelectPages(Document& doc, Options& options, PageSet& pages) {
  kyv::Int32 page_count = 0;
  try {
    page_count = doc.GetPageCount();
  } catch (...) {
    options.Send(kError,
                 "An illegal value was specified for 'pages' option: " + options.m_pages + "\n");
    return;
  }
  SelectPages(options, pages, page_count);
}

// Neither throws on a bad list nor sets the error code; Rastavo detects the failure by finding the
// set empty.
void SelectPages(Options& options, PageSet& pages, kyv::Int32 page_count) {
  try {
    ParsePages(options.m_pages, pages, page_count);
  } catch (...) {
    options.Send(kError,
                 "An illegal value was specified for 'pages' option: " + options.m_pages + "\n");
  }
}

bool Rastavo(Document& doc, const std::string& input_path, const std::string& output_folder,
             Options& options) {
  try {
    // Comes first because the later steps read the document; the error code is already set on
    // failure.
    if (!UnlockDocument(doc, input_path, options)) return false;

    OutputPlan plan;
    plan.kind = DecideOutputKind(options);
    PrepareOutput(options, plan);
    if (!IsKnownFormat(options.m_format)) {
      // Every page would fail in the export; the format has been named.
      options.m_error_code = kCodePageFailed;
      return false;
    }

    // A document whose pages cannot be counted, or that has none, is wrong
    // in itself: say so rather than blame the page list.
    kyv::Int32 page_count = 0;
    // Has its own handler to name the cause more closely than the general ones below.
    try {
      page_count = doc.GetPageCount();
    } catch (const std::exception& e) {
      std::string text = "The pages of the document cannot be read: " + input_path;
      if (options.m_verbosity >= 1) text += "\n" + ShortErrorText(e);
      options.Send(kError, text);
      options.m_error_code = kCodeUnhandled;
      return false;
    }
    if (page_count <= 0) {
      options.Send(kError, "The document has no pages: " + input_path);
      options.m_error_code = kCodeUnhandled;
      return false;
    }
    PageSet pages;
    SelectPages(options, pages, page_count);
    // After an illegal page list this message follows the one that SelectPages sent.
    if (pages.IsEmpty()) {
      options.Send(kError, "The page list selects no page of: " + input_path);
      options.m_error_code = kCodeUnhandled;
      return false;
    }

    if (options.m_regenerate) {
      // Every annotation with a generator is redrawn in memory before the
      // pages are rendered; the file itself is never written.
      if (kyv::PDF::PDFDoc* pdf = doc.GetPDFDoc()) {
        kyv::PDF::RefreshAppearanceOptions refresh;
        refresh.SetRefreshExisting(true);
        pdf->RefreshAnnotAppearances(&refresh);
      }
    }

    return RenderPages(doc, input_path, output_folder, pages, plan, options);
  } catch (const RunAborted&) {
    // Caught ahead of the others because the catch-all would otherwise swallow it and turn an
    // abort into an ordinary failure of one document.
    throw;
  } catch (const kyv::Common::Exception& e) {
    std::string text = "Failed to process: " + input_path + "\n";
    // At verbosity 0 the user sees just the path.
    if (options.m_verbosity >= 1) text += e.what();
    options.Send(kError, text);
    options.m_error_code = kCodeUnhandled;
    return false;
  } catch (...) {
    // Reached by exceptions outside the library's own type, such as std::bad_alloc.
    options.Send(kError, "An unknown error occurred while reading the file.");
    options.m_error_code = kCodeUnhandled;
    return false;
  }
}

}  // namespace rastavo

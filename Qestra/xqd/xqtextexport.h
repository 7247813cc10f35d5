#pragma once
#include "Qestra/global/WideChar.h"

// The engine's plain text of a page: its text objects read as combined
// runs, so that a word split over several objects comes out whole.
namespace kyv::Qestra {

struct XQPage;

// The page's text (free()): runs on one baseline joined by a space where
// a gap parts them, a line feed where the baseline changes. 0 or the code.
int xqPageExportTextRuns(XQPage* page, ichar** out);

}  // namespace kyv::Qestra

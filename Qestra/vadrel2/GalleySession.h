#pragma once
#include <string>

// A toolkit and a galley document over one PDF file, released in order.
namespace kyv::Qestra {

struct Toolkit;
struct YZVDoc;
struct XQTextSelection;

struct GalleySession {
  Toolkit* toolkit = nullptr;
  YZVDoc* doc = nullptr;
  GalleySession() = default;
  GalleySession(const GalleySession&) = delete;
  GalleySession& operator=(const GalleySession&) = delete;
  ~GalleySession();
  // 0 or the error code (5 "Open failed: %s" for a file that does not open).
  int Open(const std::string& pdf);
};

// The selection's characters as UTF-8 and their box in the page's default
// user space; false for an empty selection.
bool yzvSelectionTextAndBox(XQTextSelection* selection, std::string* utf8, float box[4]);

}  // namespace kyv::Qestra

#pragma once

// A character's own attributes (its "TextAttribs" dictionary, written back
// with its text). One dictionary is often shared by the characters of a
// run or of a file's marked content, so a change never writes into it: the
// character gets a copy of its own with the change, and the dictionary it
// had stays as it was for the other characters and for undo records.
namespace kyv::Qestra {

struct XQPage;
struct XQTextVisual;

// 0, 24 for a missing argument, or 4 when the copy cannot be made.
int xqTextSetAttrNumber(XQPage* page, XQTextVisual* t, const char* key, double value);
// Without the key; a character left without attributes has none.
int xqTextRemoveAttr(XQPage* page, XQTextVisual* t, const char* key);
// A number attribute, or the fallback.
double xqTextAttrNumber(const XQTextVisual* t, const char* key, double fallback);
int xqTextAttrCount(const XQTextVisual* t);

}  // namespace kyv::Qestra

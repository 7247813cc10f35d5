#pragma once
// Insertion of copied character objects (a clipping) into a text line.
namespace kyv::Qestra {

struct XQTextLine;
struct XQTextCopy;

// Inserts the list's characters at the position, each as a new character
// of its own font, size, colours and attributes (a field's "FID" goes
// with it, and the page lists the field); the list's objects stay untouched,
// so a clipping can be inserted again, on any page. A null entry joins
// paragraphs: a space unless a break was just inserted. Stops at the first
// failure, keeping what went in. 0 or the error code.
int xqTLInsertChars(XQTextLine* line, int position, const XQTextCopy* list);

}  // namespace kyv::Qestra

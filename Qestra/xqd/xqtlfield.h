#pragma once
// Text fields: a run of characters marked as one named, coloured unit that
// commands find, highlight and step through. A field is a style resource
// of kind "Field"; its characters carry its "ID" as "FID" in their
// attribute dictionaries, and each page lists the ids it holds in
// "FIDArray".
#include <cstdint>

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQColour;
struct XQDoc;
struct XQPage;
struct XQTextLine;
struct XQTextSelection;
struct XQTextVisual;
struct XQFieldIdIndex;

// A new field dictionary registered with the document's styles, or null.
// An id of -1 asks for the next free field id (at least 1).
SDF::Obj* xqTLFieldCreate(XQDoc* doc, const char* callout_name, int32_t id);
// Marks the selection's characters with the field's id (a field without
// "ID" changes nothing) and lists the id on every page the selection
// touches; a null field takes the characters out of their fields. 0 or
// the error code. With an index, the pages' ids are looked up there.
// Without rewrite the marks change neither a line nor the page's change
// count: the page is written again at save only for an edit of its own,
// which then writes them with its text. With share, characters of the
// selection that shared a dictionary share their new one, which the
// others' attributes are copied from before any change, as for any
// character: text about to be replaced is marked with a dictionary for
// each of its styles rather than one for each character (a document's
// worth of them outlived the pages they were on).
int xqTLFieldAttach(SDF::Obj* field, XQTextSelection* selection, XQFieldIdIndex* index = nullptr,
                    bool rewrite = true, bool share = false);
// Each paragraph the selection touches becomes a translation segment: its
// characters leave their fields and join a new "TRANSEG" field whose
// "Description" is the paragraph's text (controls other than line and
// paragraph ends as spaces). index -1 marks every paragraph with the next
// free ids; another index marks the first paragraph only, with that id.
// One undo step. 0 or the error code (the text then as it was).
int xqTLSelectMarkTranslationSegments(XQTextSelection* selection, int index);
// Adds the id to the page's "FIDArray" unless it or its negative is there.
void xqPageAddFieldId(XQPage* page, int32_t id, XQFieldIdIndex* index = nullptr);
// Whether the page's "FIDArray" lists the id (or its negative).
bool xqPageHasFieldId(XQPage* page, int32_t id, XQFieldIdIndex* index = nullptr);
// The ids of pages' "FIDArray"s, each array read once and then kept in
// step as ids are added through it: many marks on one page cost a lookup
// each, not a walk of the array. An array that grew by other hands has
// its new entries read, one that is no longer the page's or got shorter
// is read again; an index serves one run of marks, over which no array
// is written anew.
XQFieldIdIndex* xqFieldIdIndexNew();
void xqFieldIdIndexFree(XQFieldIdIndex* index);
// How many "FIDArray" entries the lookups have read, for tests that bound
// the work of a long run.
int64_t xqPageFieldIdReads();
// How many field dictionaries the lookups of a field by id walked through
// (xqTLFieldOfChar and its kin), for the same tests.
int64_t xqTLFieldWalkReads();

// The page's first galley character of the field, in galley order; null
// when there is none or the page has no text lines.
XQTextVisual* xqTLFieldFirstChar(XQPage* page, int32_t id, XQTextLine** line = nullptr, int* index = nullptr);
// The field's characters, searched on the page and then on every page of
// the document with text lines; null when none is found. Free with
// xqTLSelectFree.
XQTextSelection* xqTLFieldFind(XQPage* page, int32_t id);
// Builds a page's text lines on request; nonzero when it cannot.
using XQFieldPrepareFn = int (*)(int32_t page_index, void* data);
// The field's characters from the first page, from `page` on and wrapping
// round, that lists the id; a page without lines is prepared first. The
// selection ends before a closing paragraph end. Null without `prepare`,
// when preparing fails, or when nothing is left.
XQTextSelection* xqTLFieldSelect(XQPage* page, int32_t id, XQFieldPrepareFn prepare, void* data);
// The run of characters around a position whose attribute dictionaries
// hold an equal value under `key`; null when the character has none.
XQTextSelection* xqTLSelectAttributeRun(XQTextLine* line, int index, const char* key);

SDF::Obj* xqTLFieldOfSelection(XQTextSelection* selection);
// The field a character of the page belongs to, or null.
SDF::Obj* xqTLFieldOfChar(XQPage* page, const XQTextVisual* c);
// The field's "Colour", or the colour derived from its "ID".
void xqTLFieldColour(SDF::Obj* field, XQColour* out);
// An RGB colour told apart from its neighbours' by the id.
void xqColourFromId(XQColour* out, int32_t id);
int32_t xqTLFieldId(SDF::Obj* field);
// The character's "FID", or -1.
int32_t xqTLCharFieldId(const XQTextVisual* c);

// Steps through the page's fields: the first character whose field is not
// visited yet marks it visited and answers 1 with its place. When all
// were visited, the marks are cleared and the answer is 0.
int xqTLFieldNextUnvisited(XQPage* page, XQTextLine** line, int* index);
void xqTLFieldsClearVisited(XQDoc* doc);
// A line ending its paragraph: the paragraph end leaves its field.
void xqTLLineClearEndFid(XQTextLine* line);
// From the line on: a synthetic space keeps its field only as the line's
// last character or before a character of the same field.
void xqTLLinesClearStrayFids(XQTextLine* line);
// The character's text is Unicode (flag 0x200) or not, kept together with
// "TextIsUnicode" in its attribute dictionary: the character gets a copy
// of its own (others sharing the old one keep theirs); a copy left empty
// is dropped.
void xqTLCharSetUnicode(XQDoc* doc, XQTextVisual* c, bool flag);

}  // namespace kyv::Qestra

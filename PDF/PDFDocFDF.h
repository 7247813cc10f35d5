#pragma once
// Merging XFDF into a document, and the page-annotation, reply-link and
// action lookups it uses.
#include <map>
#include <string>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class MergeXFDFOptions;

// Merges XFDF text (beginning "<?xml" or "<xfdf") or the XFDF file at that
// UTF-8 path into `doc`. The whole input is read first: malformed XML, bad
// attachment data, unnamed or repeated names (without "Force") fail before
// the document changes. `refresh` generates missing appearances.
void MergeXFDF(SDF::SDFDoc* doc, const UString& xfdf, const MergeXFDFOptions* opts, bool refresh);

// The one place where merged annotations and fields get their appearances
// generated. Generation of annotation appearances is not available in this
// build yet, so this does nothing beyond keeping the call site in one place.
void RefreshMergedAppearance(SDF::Obj* annot, bool use_non_standard_rotation);

// Replaces /imagedata (a data URI of a picture) by a normal appearance that
// draws the picture over the annotation's box, turned as the annotation is.
// Errors of the picture travel out; /imagedata is gone by then.
void CreateStampAppearanceFromImageData(SDF::SDFDoc* doc, SDF::Obj* annot);
// The same, with every failure of the common family swallowed: a picture
// that cannot be read leaves the annotation without that appearance.
void IMPL_KYV_FDFDocPutAP(SDF::SDFDoc* doc, SDF::Obj* annot);

// Fills the imported annotation's appearances from the incoming data's
// /Aprefs: references to annotations of the document whose appearance is
// reused when they differ from the incoming one in at most two properties.
// An annotation that carries its own appearance keeps it.
void ResolveAppearanceReferences(SDF::SDFDoc* doc, SDF::Obj* annot, SDF::Obj* incoming);
// The on-state the incoming data asks for: /OnState, else the first
// /Aprefs state that is not "Off", else "Yes". `erase` removes both entries.
std::string GetOnStateHint(SDF::Obj* incoming, bool erase);

// Inserts `annot` into the page's /Annots at `index` (appending at or past
// the end, or for a negative index), creating /Annots when missing and
// setting /P. With `add_page_rotation` the page's rotation is added to the
// annotation's.
void InsertPageAnnot(SDF::Obj* page, Int32 index, SDF::Obj* annot, bool add_page_rotation);
// Takes `annot` out of the page's /Annots (with its /P and /Rotate), and its
// popup too when no other annotation of the page shares that popup.
void RemovePageAnnot(SDF::Obj* page, SDF::Obj* annot);
// The first annotation of the page's /Annots whose name (NM, or the
// generated name for one without) is `key`; its index in `index`. Entries
// that are not dictionaries are passed over.
SDF::Obj* FindAnnotByName(SDF::Obj* page, const std::string& key, Int32& index);

// The action of a field or annotation for a trigger number (0 /A, others
// keys of /AA); null when there is none.
SDF::Obj* GetTriggerAction(SDF::Obj* dict, Int32 trigger);
// A form trigger (C, K, V, F) on a dictionary without /T, or another trigger
// on one without /Subtype.
bool IsTriggerInapplicable(SDF::Obj* dict, std::string trigger);

// Replaces a text /IRT by the annotation whose /NM has that text: the page's
// annotations first, then those the merge added (which win).
void ResolveInReplyTo(SDF::Obj* annot, SDF::Obj* added, SDF::Obj* page_annots);
void LinkInReplyTo(UString text, SDF::Obj* annots, SDF::Obj* annot);

// Text of a string (UTF-8) or the bytes of a name; empty otherwise.
std::string ObjToUTF8(SDF::Obj* obj);

// Links an imported widget into the document's form: it joins the field of
// its /T name, or becomes a new field in /Fields (created when missing).
void UpdateFieldsAndRefreshWidgetAPEntry(SDF::SDFDoc* doc, SDF::Obj* widget,
                                         const std::map<UString, UString>& values, bool refresh);

// Gives a check box or radio widget's on state the name `name` in its
// normal and down appearances, and turns it on when the field's value is
// that name.
void RenameWidgetOnState(SDF::Obj* widget, const std::string& name);

}  // namespace PDF
}  // namespace kyv

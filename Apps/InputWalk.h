#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace rastavo {

class Document;
class Options;

// How ProcessFile opens a document: DocumentAccess::Open unless a host, or a
// test, puts another opener in its place. Null puts DocumentAccess::Open back.
using DocumentOpener = std::unique_ptr<Document> (*)(const std::string& path);
void SetDocumentOpener(DocumentOpener opener);

// Walks the inputs of the command line in order: a missing input is retried
// once with the configured extension and otherwise reported, a folder is
// walked, anything else is processed as a file (a named file with another
// extension is skipped with a word). With --time the running total is
// reported after each input. Every input is walked; false when a named input
// was missing or failed (each failure is reported and the walk goes on).
bool WalkInputs(const std::vector<std::string>& inputs, Options& options);

// Walks a folder (an absolute path) entry by entry, into its sub-folders when
// m_subfolders is set; a link to a folder counts as a folder, but a folder
// already being walked is never entered again. The images of its files go
// to the output folder extended by `sub_path` and the folder's name. An error
// of one entry is reported with the entry's name and the walk goes on; an
// error of the enumeration itself passes to the caller. Failed files do not
// fail the walk; at its end the walk says how many of its files failed.
void ProcessFolder(const std::string& folder, std::string sub_path, Options& options);

// Processes one file (an absolute path) whose extension is the configured
// one: opens the document and runs the per-document step. Errors
// of the opening and of the step pass to the caller. False when the step
// stopped early or the output sub-folder could not be made (both reported).
bool ProcessFile(const std::string& file, const std::string& sub_path, Options& options);

// Whether the file's extension is the configured one, both compared without
// case (the configured one always begins with its dot).
bool HasInputExtension(const std::string& file, const Options& options);

// The text of an error for a one-line report: a file that is not a PDF gets
// the one line that says so; any other error its full report.
std::string ErrorText(const std::exception& error);

// The absolute form of a path relative to the working folder, with "." and
// ".." resolved as text; a trailing separator stays only when it was given.
// An empty text stays empty.
std::string MakeAbsolute(const std::string& path);

// Whether anything exists at the path (a link counts by its target).
bool PathExists(const std::string& path);

// Creates the folder and every missing parent; true when the folder is there
// afterwards.
bool CreateFolders(const std::string& path);

// The last element of a path: the text after its last '/' (empty when the
// path ends with one).
std::string LastPathElement(const std::string& path);

}  // namespace rastavo

#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Files and folders named by UTF-8 paths.
namespace kyv::Qestra {

struct YzvProgress;
struct YzvLog;

struct yzvNamedFile {
  char* name;
  std::FILE* stream;
};

std::FILE* yzvFOpen(const char* path, const char* mode);
// New files get mode 0666 (less the umask).
int yzvOpen(const char* path, int flags);
int yzvFClose(std::FILE* stream);
void yzvNamedFileFree(yzvNamedFile* record);
void yzvNamedFileFree(YzvLog* record);
int yzvFileExists(const char* path);
uint64_t yzvFileSize(const char* path);
void yzvFileDelete(const char* path);
// A failed read, write or close reports, removes the partial copy and
// returns its code; a cancel through the progress record returns 31.
int yzvCopyFile(const char* source, const char* destination, YzvProgress* progress);
int yzvMakeDirs(const char* path, int create);
// Creates a new empty file "qestra<pid>XXXXXX" in the library's private
// temporary folder and writes its name.
int yzvTempFileName(char* buffer, size_t size);
// Writes the private temporary folder (mode 0700); deletes nothing.
int yzvTempDirName(char* buffer, size_t size);

}  // namespace kyv::Qestra

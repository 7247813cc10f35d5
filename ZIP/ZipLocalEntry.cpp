/*
 * Keeps an entry's name, extra field, comment and MS-DOS stamp in the form the archive headers
 * hold. Setters that take variable-length data store the length beside it, so the two change
 * together. The clock path runs from setDateTimeToNow through setDateTime into two packed 16-bit
 * fields.
 */
#include "ZIP/ZipLocalEntry.h"

#include <stdexcept>

namespace kyv {
namespace Filters {
namespace zipencode {

namespace {
std::string UpToZero(const std::string& s) {
  size_t zero = s.find('\0');
  return zero == std::string::npos ? s : s.substr(0, zero);
}
}  // namespace

// "a/b.txt" gives "b.txt"; a directory such as "a/b/" gives an empty string.
std::string ZipLocalEntry::getBaseName() const {
  if (IsDirectory()) return {};
  size_t slash = m_file_name.rfind('/');
  return slash == std::string::npos ? m_file_name : m_file_name.substr(slash + 1);
}

UInt32 ZipLocalEntry::getLastModDateTime() const {
  // The cast comes before the shift because a 16-bit date would promote to signed int and could
  // overflow.
  return (static_cast<UInt32>(m_last_mod_date) << 16) | m_last_mod_time;
}

bool ZipLocalEntry::IsDirectory() const {
  return !m_file_name.empty() && m_file_name.back() == '/';
}

void ZipLocalEntry::setExtraField(const std::vector<UInt8>& extra) {
  m_extra_field = extra;
  m_extra_field_length = static_cast<UInt16>(extra.size());
}

void ZipLocalEntry::setFileName(const std::string& name) {
  // Only the bytes before a zero are written, so only they may be counted.
  m_file_name = UpToZero(name);
  m_file_name_length = static_cast<UInt16>(m_file_name.size());
}

void ZipLocalEntry::setDateTime(const std::tm& local) {
  // 13:45:30 packs to 26624 + 1440 + 15 = 28079; halving drops odd seconds.
  m_last_mod_time =
      static_cast<UInt16>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
  m_last_mod_date = static_cast<UInt16>((local.tm_year + 1900 - 1980) * 512 +
                                        (local.tm_mon + 1) * 32 + local.tm_mday);
}

void ZipLocalEntry::setDateTimeToNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    throw std::runtime_error("could not convert calendar time to local time");
  setDateTime(local);
}

std::unique_ptr<FileEntry> ZipLocalEntry::clone() const {
  return std::make_unique<ZipLocalEntry>(*this);
}

void CentralDirEntry::setComment(const std::string& comment) {
  m_file_comment = UpToZero(comment);
  m_file_comment_length = static_cast<UInt16>(m_file_comment.size());
}

// Overridden because the inherited clone would slice off the comment and header offset.
std::unique_ptr<FileEntry> CentralDirEntry::clone() const {
  return std::make_unique<CentralDirEntry>(*this);
}

}  // namespace zipencode
}  // namespace Filters
}  // namespace kyv

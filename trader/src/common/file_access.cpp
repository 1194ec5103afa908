// Owner and permission checks with messages that name the path and its mode.
#include "common/file_access.hpp"

#include <unistd.h>

#include <cstdio>

namespace duru::trader {

// Compares a file status the caller has already obtained with the effective user and a mask of
// forbidden bits; the file itself is never opened or queried here.
std::string permission_text(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: a regular file's 0100644 prints as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

Status check_owner_and_mode(const struct stat& st, std::string_view what, std::string_view path, mode_t forbidden,
                            std::string_view rule) {
  const std::string subject = std::string(what) + " " + std::string(path);
  if (st.st_uid != geteuid()) {
    return EngineError(subject + " belongs to uid " + std::to_string(st.st_uid) + ", not to the user running the " +
                       "program (uid " + std::to_string(geteuid()) + ")");
  }
  // One shared bit is enough: mode 0640 against forbidden 0077 leaves 0040 and is refused.
  if ((st.st_mode & forbidden) != 0) {
    return EngineError(subject + " has mode " + permission_text(st.st_mode) + "; " + std::string(rule));
  }
  return {};
}

}  // namespace duru::trader

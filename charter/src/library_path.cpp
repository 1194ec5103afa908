// Resolving the paths of library and feed files.
#include "library_path.hpp"

#include <sys/vfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "text_file.hpp"

namespace duru::charter {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotLocal = "library paths must be local filesystem paths, not URLs or network shares";

bool looks_remote(const std::string& path) {
  if (path.empty() || path.find("://") != std::string::npos) return true;
  return path.size() >= 2 && ((path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/'));
}

}  // namespace

bool is_network_filesystem_type(unsigned long type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kernel AFS client
    case 0x00C36400:  // Ceph
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

Result<std::string> resolve_library_path(const std::string& path, const std::string& base_directory) {
  if (looks_remote(path)) return EngineError(kNotLocal);
  const fs::path given(path);
  const fs::path joined = given.is_absolute() || base_directory.empty() ? given : fs::path(base_directory) / given;

  std::error_code error;
  const fs::path canonical = fs::canonical(joined, error);
  if (error) return os_error(error.value()).with_context("resolve library " + joined.string());
  const std::string resolved = canonical.string();
  if (!fs::is_regular_file(canonical, error)) return EngineError("library path is not a regular file: " + resolved);

  // A path that looks local may still lead to a network filesystem through a mount or a link; the
  // filesystem the canonical path lives on decides.
  struct statfs info {};
  if (statfs(resolved.c_str(), &info) != 0) {
    return os_error(errno).with_context("resolve library " + joined.string());
  }
  if (is_network_filesystem_type(static_cast<unsigned long>(info.f_type))) {
    return EngineError("network library paths are not allowed");
  }
  return resolved;
}

}  // namespace duru::charter

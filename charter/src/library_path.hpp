// The files a runtime-options document names (libraries and rate feeds): only existing regular files on local
// filesystems. A script's libraries and the rates it trades with must not come from a server that can change
// them between runs, so URLs and network shares are refused, also when a local-looking path leads to one.
#pragma once

#include <string>

#include "support/error.hpp"

namespace duru::charter {

// The canonical absolute path (links followed) of `path`, taken relative to `base_directory` unless it is
// absolute; an empty base leaves a relative path relative to the current directory.
Result<std::string> resolve_library_path(const std::string& path, const std::string& base_directory);

// True for the filesystem type numbers (as statfs reports them) of network filesystems: NFS, SMB and CIFS,
// 9P, AFS, Ceph, Coda and NCP.
bool is_network_filesystem_type(unsigned long type);

}  // namespace duru::charter

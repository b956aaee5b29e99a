// The system's files of the POSIX backend, beneath the buffers
// (platform/buffered_file.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/buffered_file.h"

namespace platform::posix {

// The open file fd as the buffers' raw file, which owns it from here on;
// write_through: flushes and write-out reach the disk (test sandboxes turn
// them off).
std::unique_ptr<internal::RawFile> MakePosixFile(int fd, bool write_through);

// The folder that holds a host path.
std::string FolderOf(const std::string& host);
// Writes the entries of a folder through to the disk.
void SyncFolder(const std::string& folder);
// The latest folders SyncFolder flushed, oldest first.
std::vector<std::string> FoldersSynced();

}  // namespace platform::posix

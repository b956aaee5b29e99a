// Small file helpers shared by the medium makers' tools.
//
// Outputs are never left half-written: WriteFileAtomic writes a temporary
// file beside the target and renames it over the target only when every byte
// is on disk, so a failed run leaves the old file (or no file) behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The whole file as bytes; nullopt (and a message in *error) when it cannot be read.
std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error);

// Writes bytes to path through a temporary file in the same folder and a
// rename. The folder must exist. Returns false with a message in *error.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error);

// Writes several files so that either all of them are replaced or none: every
// temporary file is written first, then they are renamed one after another.
// Should a rename fail, the files already renamed stay replaced (a rename of a
// complete file never leaves a partial one); the rest stay untouched.
struct FileToWrite {
  std::filesystem::path path;
  std::string bytes;
};
bool WriteFilesAtomic(const std::vector<FileToWrite>& files, std::string* error);

// A path for messages: the path as UTF-8 text.
std::string Shown(const std::filesystem::path& path);

}  // namespace tools

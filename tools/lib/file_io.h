// Small file helpers shared by the medium makers' tools.
//
// Outputs are never left half-written: WriteFileAtomic writes a temporary
// file beside the target and renames it over the target only when every byte
// is on disk, so a failed run leaves the old file (or no file) behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// What ReadFile does with a file longer than max_bytes.
enum class ReadLonger {
  kRefuse,  // nullopt with a message
  kCut,     // the first max_bytes bytes; *full_size says how long the file is
};

// Bounds of the inputs, from the sizes their formats allow.
inline constexpr uint64_t kMaxTextInput = 16u << 20;  // a source or list file

// The bytes of a plain file (symbolic links followed), at most max_bytes of
// them; nullopt (and a message in *error) when it cannot be read. Anything
// that is not a plain file (a folder, a FIFO, a device such as /dev/zero) is
// refused before it is read, so a read neither waits nor runs without end.
// *full_size (when given) receives the file's size.
std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error,
                                    uint64_t max_bytes = kMaxTextInput,
                                    ReadLonger longer = ReadLonger::kRefuse,
                                    uint64_t* full_size = nullptr);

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

// Small file helpers shared by the medium makers' tools.
//
// Outputs are never left half-written: WriteFileAtomic writes a temporary
// file beside the target and renames it over the target only when every byte
// is on disk, so a failed run leaves the old file (or no file) behind.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Why path is not a plain file ("is a pipe (FIFO), not a plain file", ...),
// symbolic links followed; "" when it is one, or when there is nothing under
// that name (an open then says why).
std::string NotAPlainFile(const std::filesystem::path& path);

// A plain file read piece by piece, so that no size read from outside becomes
// the size of a buffer. Open refuses what is not a plain file (a folder, a
// FIFO, a device such as /dev/zero) before reading, as ReadFile does.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(const std::filesystem::path& path, std::string* error);
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Up to n bytes into buffer; *got receives how many, fewer than n only at
  // the end of the file. False with a message when the read fails.
  bool Read(void* buffer, size_t n, size_t* got, std::string* error);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  uint64_t size_ = 0;
};

// A file written piece by piece under a temporary name beside its target: a
// new name in the target's folder, so that putting it in place is a rename.
// Finish writes it through to the disk; PutInPlace then gives the files their
// names. A file that will not be put in place is removed with Discard.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes a file still open; the temporary stays until Discard
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside target; the target's folder must exist.
  bool Create(const std::filesystem::path& target, std::string* error);
  bool Write(std::string_view bytes, std::string* error);
  // Writes all of it through to the disk and closes it.
  bool Finish(std::string* error);
  // Closes and removes the temporary file.
  void Discard();
  const std::filesystem::path& target() const { return target_; }

 private:
  friend bool PutInPlace(std::vector<OutputFile>& files, std::string* error);
  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// Renames finished files over their targets, in the order given. Should a
// rename fail, the files already renamed stay replaced (a rename of a
// complete file never leaves a partial one) and the rest are discarded.
bool PutInPlace(std::vector<OutputFile>& files, std::string* error);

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

// Folders and their entries: creating and removing folders, plain files as
// wholes (exists, delete, rename), directory searches and file times. Paths
// are the program's (platform/paths.h); every function that can fail returns
// a Windows error code (platform/errors.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// File attributes as Windows reports them.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeId = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  // Every entry a search can find: all of the above. The volume label bit
  // has no effect on a search (no backend lists a label).
  kAttrAnyFile = 0x3F,
};

// Local date and time of a file.
struct FileTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // "05.03.2004 14:22:06"
  std::string Text() const;
};

// One entry found by a directory search.
struct SearchRec {
  std::string name;  // CP1252, as stored on the disk
  uint32_t attr = 0;
  uint64_t size = 0;
  FileTime time;
  // Search state of the backend; FindClose releases it.
  std::shared_ptr<void> state;
};

uint32_t CreateDirectory(std::string_view path);
uint32_t RemoveDirectory(std::string_view path);
bool FileExists(std::string_view path);       // a plain file
bool DirectoryExists(std::string_view path);  // a folder
// Removes a plain file (a link: the link itself).
uint32_t DeleteFile(std::string_view path);
// Gives the plain file from the name to, on the same drive; a plain file
// already called to is replaced in one step. Used to put a completely written
// file in place of the old one. 17 when the names are on different drives,
// 5 when to is a folder or read-only.
uint32_t RenameFile(std::string_view from, std::string_view to);

// Renames whose new names reach the disk together. While a batch is open a
// rename (and a removal, a new folder) returns before its folder is
// flushed; Flush (or the end of the batch) flushes each folder changed,
// once. Outside of a batch each of them is on the disk when it returns. For files that nothing relies
// on until the batch is flushed, such as the program files of an
// installation, which a run after a power cut writes again: a power cut
// before the flush may undo any number of the batch's last renames, each
// file then left whole under its temporary name and its target as it was.
// Files whose order on the disk matters (a data folder and its master file)
// are renamed outside of a batch. Batches do not nest.
class RenameBatch {
 public:
  RenameBatch();
  ~RenameBatch();
  RenameBatch(const RenameBatch&) = delete;
  RenameBatch& operator=(const RenameBatch&) = delete;
  // Makes every rename of the batch durable; later renames are durable
  // each on its own again.
  void Flush();

 private:
  bool open_ = true;
};

// Directory search with the attribute rules of the runtime's FindFirst:
// plain files always match; folders only when kAttrDirectory is asked for;
// hidden and system entries only when asked for. Wildcards * and ? in the
// last part. Returns 0, 2, 3, 18 or the drive's error.
uint32_t FindFirst(std::string_view path, uint32_t attr, SearchRec& rec);
uint32_t FindNext(SearchRec& rec);
void FindClose(SearchRec& rec);

// Last-write time of a file or folder as local time.
uint32_t GetFileTime(std::string_view path, FileTime& time);
// Sets the last-write time of a plain file that is not open, from local time
// in whole seconds: a copy that keeps the date of its source. 0 or the code.
uint32_t SetFileTime(std::string_view path, const FileTime& time);

}  // namespace platform

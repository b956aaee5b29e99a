// The runtime's file variables: files of fixed-size records over a backend
// file. Every operation leaves a failure as the pending I/O result
// (platform/errors.h), which the caller reads with IoResult.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/errors.h"

namespace platform {

// Global open mode for Reset: 0 read-only, 2 read/write (start value 2).
extern uint8_t FileMode;

// A file of fixed-size records numbered from 0. Record size 1 gives byte
// runs. Each operation sets the pending I/O result on failure.
class TypedFile {
 public:
  TypedFile() = default;
  ~TypedFile();
  TypedFile(const TypedFile&) = delete;
  TypedFile& operator=(const TypedFile&) = delete;
  TypedFile(TypedFile&& other) noexcept;
  TypedFile& operator=(TypedFile&& other) noexcept;

  void Assign(std::string_view name);
  const std::string& Name() const { return name_; }

  // Opens an existing file under FileMode.
  void Reset(uint32_t record_size);
  // Creates the file or empties an existing one; opened read/write. The
  // file is made afresh: a link of the name is replaced, never written
  // through (OpenMode::Create).
  void Rewrite(uint32_t record_size);
  // Creates a file that is not there yet; 80 when the name exists (any
  // entry, a link too). Opened read/write.
  void RewriteNew(uint32_t record_size);
  void Close();  // 103 when not open
  void Erase();  // the file must be closed

  void Seek(int64_t record);
  int64_t FilePos();
  int64_t FileSize();  // in whole records
  bool Eof();

  // One whole record; 100 when no whole record is left.
  void Read(void* record);
  void Write(const void* record);
  // Byte runs of count records; done receives how many records went through.
  // Without done, a short transfer is an error (100 on read, 101 on write).
  void BlockRead(void* buf, uint32_t count, uint32_t* done = nullptr);
  // BlockRead, except that records the file has read ahead stay there:
  // returns where the records read lie, buf or the file's own memory, which
  // holds them until the next operation on the file. Copying a file's
  // blocks to another file so costs one copy of the bytes, not two.
  const void* BlockReadView(void* buf, uint32_t count, uint32_t* done = nullptr);
  void BlockWrite(const void* buf, uint32_t count, uint32_t* done = nullptr);
  // Cuts the file at the current record.
  void Truncate();
  // Writes what was written so far through to the disk (Backend's Flush):
  // a file that replaces another is flushed before it takes its name.
  void Flush();
  // Says that the file is about to be written to this many records (a hint
  // for the room set aside on the disk; no result, no I/O code).
  void ExpectSize(int64_t records);

  bool IsOpen() const { return handle_ != nullptr; }
  uint32_t RecordSize() const { return record_size_; }

 private:
  bool Open(OpenMode mode, uint32_t record_size);
  // BlockRead and BlockReadView (view: the bytes may stay with the handle).
  const void* ReadRecords(void* buf, uint32_t count, uint32_t* done, bool view);
  std::string name_;
  std::unique_ptr<FileHandle> handle_;
  uint32_t record_size_ = 128;
  bool read_only_ = false;
};

}  // namespace platform

// The runtime's typed files: records of a fixed size over a backend file,
// every failure left as the pending I/O result.
#include "platform/typed_file.h"

#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/internal.h"
#include "platform/paths.h"

namespace platform {

using internal::DriveError;
using internal::Fail;
using internal::S;

// ---- Pending I/O result ----------------------------------------------------------

uint32_t IoResult() {
  // Reading clears the result, so a second call gives 0 unless another operation failed in
  // between.
  const uint32_t r = S().io_result;
  S().io_result = 0;
  return r;
}
uint32_t PeekIoResult() {
  return S().io_result;
}
// Unlike Fail, this also stores 0, which clears a pending result.
void SetIoResult(uint32_t code) {
  S().io_result = code;
}
void DiscardIoResult() {
  (void)IoResult();
}

// ---- Typed files -------------------------------------------------------------------

TypedFile::~TypedFile() {
  // A close on destruction reports nothing: any failure code is dropped.
  if (handle_) internal::CloseUncounted(*handle_);
}

TypedFile::TypedFile(TypedFile&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::move(other.handle_)),
      record_size_(other.record_size_),
      read_only_(other.read_only_) {}

TypedFile& TypedFile::operator=(TypedFile&& other) noexcept {
  if (this != &other) {
    if (handle_) internal::CloseUncounted(*handle_);
    name_ = std::move(other.name_);
    handle_ = std::move(other.handle_);
    record_size_ = other.record_size_;
    read_only_ = other.read_only_;
  }
  return *this;
}

// The name is only stored here; it is resolved when the file is opened.
void TypedFile::Assign(std::string_view name) {
  if (handle_) {
    internal::CloseUncounted(*handle_);
    handle_.reset();
  }
  name_ = std::string(name);
}

// Any open handle is closed first, unreported. On failure handle_ is empty, so IsOpen is false.
// read_only_ is left alone; the callers set it only on success.
bool TypedFile::Open(OpenMode mode, uint32_t record_size) {
  if (handle_) {
    internal::CloseUncounted(*handle_);
    handle_.reset();
  }
  // Record size 0 becomes 1, so the divisions by record_size_ elsewhere never divide by zero.
  record_size_ = record_size == 0 ? 1 : record_size;
  std::string abs;
  if (!ResolvePath(name_, abs)) {
    Fail(name_.empty() ? kErrFileNotFound : kErrPathNotFound);
    return false;
  }
  if (uint32_t e = DriveError(abs)) {
    Fail(e);
    return false;
  }
  const uint32_t e = CurrentBackend().OpenFile(abs, mode, handle_);
  if (e != 0) {
    handle_.reset();
    Fail(e);
    return false;
  }
  return true;
}

void TypedFile::Reset(uint32_t record_size) {
  // For example, FileMode 2 or 1 opens read/write, and 0 or 4 opens read-only.
  const bool ro = (FileMode & 3) == 0;
  if (Open(ro ? OpenMode::Read : OpenMode::ReadWrite, record_size)) read_only_ = ro;
}

void TypedFile::Rewrite(uint32_t record_size) {
  if (Open(OpenMode::Create, record_size)) read_only_ = false;
}

void TypedFile::RewriteNew(uint32_t record_size) {
  if (Open(OpenMode::CreateNew, record_size)) read_only_ = false;
}

void TypedFile::Close() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return;
  }
  // The handle is dropped even when closing fails, so a second Close gives kIoFileNotOpen.
  const uint32_t e = handle_->Close();
  handle_.reset();
  Fail(e);
}

void TypedFile::Erase() {
  if (handle_) {
    Fail(kErrAccessDenied);
    return;
  }
  Fail(DeleteFile(name_));
}

void TypedFile::Seek(int64_t record) {
  if (!handle_) return Fail(kIoFileNotOpen);
  // Record 3 of 128-byte records seeks to byte 384.
  if (record < 0) return Fail(131);  // negative seek
  Fail(handle_->Seek(static_cast<uint64_t>(record) * record_size_));
}

int64_t TypedFile::FilePos() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return 0;
  }
  // A position inside a record rounds down: byte 300 with 128-byte records is record 2.
  return static_cast<int64_t>(handle_->Position() / record_size_);
}

int64_t TypedFile::FileSize() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return 0;
  }
  uint64_t size = 0;
  if (uint32_t e = handle_->Size(size)) {
    Fail(e);
    return 0;
  }
  return static_cast<int64_t>(size / record_size_);
}

// With 300 bytes and 128-byte records, the end is byte 256; a position of 256 or more is the end.
bool TypedFile::Eof() {
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return true;
  }
  uint64_t size = 0;
  if (uint32_t e = handle_->Size(size)) {
    Fail(e);
    return true;
  }
  // The end is the end of the last whole record (FileSize): bytes of a
  // partial record behind it cannot be read as a record.
  return handle_->Position() >= size - size % record_size_;
}

void TypedFile::Read(void* record) {
  BlockRead(record, 1, nullptr);
}
void TypedFile::Write(const void* record) {
  BlockWrite(record, 1, nullptr);
}

void TypedFile::BlockRead(void* buf, uint32_t count, uint32_t* done) {
  (void)ReadRecords(buf, count, done, false);
}

const void* TypedFile::BlockReadView(void* buf, uint32_t count, uint32_t* done) {
  return ReadRecords(buf, count, done, true);
}

const void* TypedFile::ReadRecords(void* buf, uint32_t count, uint32_t* done, bool view) {
  // done is zeroed first, so a caller sees 0 after any early failure.
  if (done != nullptr) *done = 0;
  if (!handle_) {
    Fail(kIoFileNotOpen);
    return buf;
  }
  // The byte count is worked out in 64 bits; more than 32 bits of bytes fails as a read past the
  // end.
  const uint64_t want = static_cast<uint64_t>(count) * record_size_;
  if (want > 0xFFFFFFFFull) {
    Fail(kIoReadPastEnd);
    return buf;
  }
  uint32_t got = 0;
  const void* at = buf;
  const uint32_t e = view ? handle_->ReadView(buf, static_cast<uint32_t>(want), got, at)
                          : handle_->Read(buf, static_cast<uint32_t>(want), got);
  if (e != 0) {
    Fail(e);
    return at;
  }
  // With done, 300 bytes read as 128-byte records gives 2 records, and the file seeks back 44
  // bytes so the next read starts on a record boundary. Without done, a short read fails but
  // leaves its bytes in buf.
  if (done != nullptr) {
    *done = got / record_size_;
    // A partial record at the end is not transferred.
    if (got % record_size_ != 0) Fail(handle_->Seek(handle_->Position() - got % record_size_));
  } else if (got < want) {
    Fail(kIoReadPastEnd);
  }
  return at;
}

void TypedFile::BlockWrite(const void* buf, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (!handle_) return Fail(kIoFileNotOpen);
  if (read_only_) return Fail(kErrAccessDenied);
  const uint64_t want = static_cast<uint64_t>(count) * record_size_;
  if (want > 0xFFFFFFFFull) return Fail(kIoDiskWriteError);
  uint32_t put = 0;
  const uint32_t e = handle_->Write(buf, static_cast<uint32_t>(want), put);
  if (e != 0) return Fail(e);
  if (done != nullptr) {
    *done = put / record_size_;
  } else if (put < want) {
    Fail(kIoDiskWriteError);
  }
}

void TypedFile::Truncate() {
  if (!handle_) return Fail(kIoFileNotOpen);
  if (read_only_) return Fail(kErrAccessDenied);
  Fail(handle_->Truncate());
}

void TypedFile::ExpectSize(int64_t records) {
  // When the file is closed or read-only, or records is not positive, nothing happens and no
  // result is set.
  if (handle_ && !read_only_ && records > 0)
    handle_->ExpectSize(static_cast<uint64_t>(records) * record_size_);
}

void TypedFile::Flush() {
  if (!handle_) return Fail(kIoFileNotOpen);
  // A file open for reading only has nothing to write through.
  if (read_only_) return;
  Fail(handle_->Flush());
}

}  // namespace platform

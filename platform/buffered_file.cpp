// Read-ahead and write-behind for the backends' files (buffered_file.h).
#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/errors.h"

namespace platform::internal {

namespace {

// The first run read ahead, after the file is opened or a read elsewhere:
// small, since many files are opened to read a header and no more (the
// journal's index files), and each page of a run is memory the process
// touches for the first time; runs double from there.
constexpr uint32_t kFirstRun = 4u << 10;
// A read of this many bytes or more goes straight into the caller's memory.
constexpr uint32_t kDirectRead = 32u << 10;
// A file no longer than this is read whole at the first read that is not
// sequential: a file of records read and written in no order (the accounts
// of the conversion) then costs one call to the system for its reads.
constexpr uint64_t kSmallFile = 64u << 10;
static_assert(kSmallFile <= kRun, "a small file fits the buffer read ahead");
// Write-out is started in whole units of this size.
constexpr uint64_t kWriteOutUnit = 64u << 10;
constexpr uint64_t kNoPosition = ~uint64_t{0};
constexpr uint32_t kNegativeSeek = 131;

HostFaults* seam = nullptr;

class BufferedFile;

// The open buffered files of the process, to find a second handle on a file
// and to hand everything kept back to the system at once. A registry of
// live objects, not state: nothing here is put back by ResetState.
std::vector<BufferedFile*>& OpenFiles() {
  static std::vector<BufferedFile*> files;
  return files;
}

class BufferedFile final : public FileHandle {
 public:
  BufferedFile(std::unique_ptr<RawFile> raw, FileId id, OpenMode mode)
      : raw_(std::move(raw)), id_(id), created_(mode == OpenMode::Create || mode == OpenMode::CreateNew) {
    // Only a file just created is written behind, from its start: the
    // program writes its new files front to back, and changes to a file
    // that was there reach the system at once, where others may read them.
    if (created_) write_end_ = 0;
    for (BufferedFile* other : OpenFiles()) {
      if (id_.known && other->id_.known && other->id_.volume == id_.volume &&
          other->id_.index == id_.index) {
        other->Unbuffer();
        buffered_ = false;
      }
    }
    OpenFiles().push_back(this);
  }

  ~BufferedFile() override {
    auto& files = OpenFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
    // A handle that goes without Close still leaves its writes with the
    // system, as an unbuffered one would (not a counted operation: the fault
    // simulation lies above).
    if (raw_->IsOpen()) (void)WriteBehind();
  }

  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  uint32_t Read(void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (uint32_t e = Pending()) return e;
    if (uint32_t e = WriteBehind()) return e;
    auto* out = static_cast<uint8_t*>(buf);
    const bool sequential = pos_ == read_end_;
    if (!sequential) run_ = kFirstRun;
    uint32_t e = 0;
    while (count < n) {
      if (pos_ >= have_pos_ && pos_ < have_pos_ + have_len_) {
        const auto at = static_cast<size_t>(pos_ - have_pos_);
        const uint32_t k = std::min<uint32_t>(n - count, have_len_ - static_cast<uint32_t>(at));
        std::memcpy(out + count, have_.get() + at, k);
        count += k;
        pos_ += k;
        continue;
      }
      const uint32_t left = n - count;
      // A large request is read straight into the caller's memory: its
      // caller reads in large runs already, and reading ahead would only
      // copy every byte once more.
      if (buffered_ && sequential && left < kDirectRead) {
        uint32_t got = 0;
        const uint32_t fill = Fill(got);
        if (got > 0) continue;
        if (fill == 0) break;  // the end of the file
        // A run that fails at its first byte: the caller's own read below
        // decides, so that a fault beyond its bytes is not reported early.
      }
      if (buffered_ && !sequential && left < kDirectRead && !whole_tried_) {
        // The first read elsewhere: a small file is read whole, once; a
        // fault in it cuts the run short and is met where it lies, by a
        // read of its own, as with every run.
        whole_tried_ = true;
        uint64_t size = 0;
        if (raw_->Size(size) == 0 && size > 0 && size <= kSmallFile) {
          uint32_t got = 0;
          FillFrom(0, static_cast<uint32_t>(size), got);
          if (pos_ < got) continue;
        }
      }
      uint32_t got = 0;
      e = RawRead(pos_, out + count, left, got);
      count += got;
      pos_ += got;
      break;
    }
    read_end_ = pos_;
    return e;
  }

  // A sequential read of less than kDirectRead bytes is left where it was
  // read ahead. Bytes of it not read ahead yet are read as the next run
  // would have read them, behind the part already there, which first moves
  // to the front of the buffer (at most kDirectRead bytes): the system sees
  // the same reads at the same offsets as with Read. Anything else, a run
  // cut short among its bytes, is read by Read into buf.
  uint32_t ReadView(void* buf, uint32_t n, uint32_t& count, const void*& at) override {
    at = buf;
    count = 0;
    if (!raw_->IsOpen() || pending_ != 0 || keep_len_ != 0 || !buffered_ || pos_ != read_end_ ||
        n >= kDirectRead || n == 0)
      return Read(buf, n, count);
    const bool within = pos_ >= have_pos_ && pos_ <= have_pos_ + have_len_;
    const uint32_t part = within ? static_cast<uint32_t>(have_pos_ + have_len_ - pos_) : 0;
    if (part < n) {
      if (!have_) have_.reset(new uint8_t[kRun]);  // not cleared: only what is read is used
      if (part > 0) std::memmove(have_.get(), have_.get() + (have_len_ - part), part);
      have_pos_ = pos_;
      have_len_ = part;
      // The run as Read would ask for it, but at least the rest of these bytes.
      const uint32_t run = std::min(std::max(run_, n - part), kRun - part);
      uint32_t got = 0;
      const uint32_t e = RawRead(pos_ + part, have_.get() + part, run, got);
      have_len_ += got;
      run_ = std::min<uint32_t>(run_ * 2, kRun);
      if (have_len_ < n) {
        // A run cut short among these bytes: Read meets the fault or the
        // file's end where it lies, as without the view. A run that got
        // nothing is the end of the file, or a fault that the caller's own
        // read decides, as in Read.
        if (got > 0) return Read(buf, n, count);
        auto* out = static_cast<uint8_t*>(buf);
        std::memcpy(out, have_.get(), part);
        count = part;
        uint32_t own = 0;
        if (e != 0) {
          uint32_t rest = 0;
          own = RawRead(pos_ + part, out + part, n - part, rest);
          count += rest;
        }
        pos_ += count;
        read_end_ = pos_;
        return own;
      }
      // A fault beyond these bytes is met by a later read.
    }
    at = have_.get() + (pos_ - have_pos_);
    count = n;
    pos_ += n;
    read_end_ = pos_;
    return 0;
  }

  uint32_t Write(const void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (uint32_t e = Pending()) return e;
    if (n == 0) return 0;
    read_end_ = kNoPosition;
    if (buffered_ && created_ && reserve_ && pos_ == write_end_ && n < kRun && Room(n)) {
      have_len_ = 0;  // what was read ahead may be overwritten now
      if (keep_len_ > 0 && keep_len_ + n > kRun) {
        if (uint32_t e = WriteBehind()) return e;
        StartWriteOut();
      }
      if (keep_len_ == 0) {
        if (!keep_) keep_.reset(new uint8_t[kRun]);  // not cleared: only what is written is read
        keep_pos_ = pos_;
      }
      std::memcpy(keep_.get() + keep_len_, buf, n);
      keep_len_ += n;
      pos_ += n;
      count = n;
      write_end_ = pos_;
      return 0;
    }
    if (uint32_t e = WriteBehind()) return e;
    const uint32_t e = RawWrite(pos_, buf, n, count);
    KeepReadAheadCurrent(pos_, static_cast<const uint8_t*>(buf), count);
    pos_ += count;
    write_end_ = pos_;
    return e;
  }

  uint32_t Seek(uint64_t pos) override {
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (pos > static_cast<uint64_t>(INT64_MAX)) return kNegativeSeek;
    pos_ = pos;
    return 0;
  }

  uint64_t Position() const override { return pos_; }

  void ExpectSize(uint64_t bytes) override {
    if (created_) expected_end_ = bytes;
  }

  uint32_t Size(uint64_t& size) override {
    size = 0;
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (uint32_t e = Pending()) return e;
    if (uint32_t e = raw_->Size(size)) return e;
    // Bytes kept back lie within the file as the caller wrote it.
    if (keep_len_ > 0) size = std::max(size, keep_pos_ + keep_len_);
    return 0;
  }

  uint32_t Truncate() override {
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (uint32_t e = Pending()) return e;
    if (uint32_t e = WriteBehind()) return e;
    have_len_ = 0;
    return raw_->Truncate(pos_);
  }

  uint32_t Flush() override {
    if (!raw_->IsOpen()) return raw_->NotOpenCode();
    if (uint32_t e = Pending()) return e;
    if (uint32_t e = WriteBehind()) return e;
    return raw_->Sync();
  }

  uint32_t Close() override {
    if (!raw_->IsOpen()) return raw_->Close();
    uint32_t e = Pending();
    if (uint32_t w = WriteBehind(); e == 0) e = w;
    // Room asked for beyond the file's end, also by a request that failed
    // (which may have set aside a part), is given back.
    if (asked_end_ > 0) {
      uint64_t size = 0;
      if (raw_->Size(size) == 0 && asked_end_ > size) {
        if (seam != nullptr) ++seam->unreserves;
        raw_->Unreserve(size);
      }
    }
    have_.reset();
    keep_.reset();
    const uint32_t c = raw_->Close();
    return e != 0 ? e : c;
  }

  // Hands the bytes kept back to the system; a failure is kept for the
  // next operation on the file.
  void WriteBehindQuietly() {
    if (keep_len_ == 0 || !raw_->IsOpen()) return;
    if (uint32_t e = WriteBehind(); e != 0 && pending_ == 0) pending_ = e;
  }

 private:
  // Another handle has opened the file: from now on every transfer goes to
  // the system at once.
  void Unbuffer() {
    WriteBehindQuietly();
    buffered_ = false;
    have_len_ = 0;
  }

  uint32_t Pending() {
    const uint32_t e = pending_;
    pending_ = 0;
    return e;
  }

  // Room on the disk for n more bytes at pos_: for the rest of the file
  // when its length is known (nothing is left over to give back when it is
  // written whole), else set aside in runs.
  bool Room(uint32_t n) {
    const uint64_t end = pos_ + n;
    if (pos_ >= reserved_pos_ && end <= reserved_end_) return true;
    const uint64_t from = pos_ >= reserved_pos_ && pos_ <= reserved_end_ ? reserved_pos_ : pos_;
    if (expected_end_ >= end) {
      const uint32_t e = ReserveTo(from, expected_end_);
      if (e == 0 || e == kNoReserve) return e == 0;
      expected_end_ = 0;  // the whole does not fit: in runs, as far as they do
    }
    const uint32_t e = ReserveTo(from, std::max<uint64_t>(end, pos_ + kRun));
    if (e == 0 || e == kNoReserve) return e == 0;
    // Not a whole run: perhaps what this write needs.
    return ReserveTo(from, end) == 0;
  }

  // Sets aside [from, end) and notes it; a file system that cannot set room
  // aside (kNoReserve) is asked no more. Returns the system's answer.
  uint32_t ReserveTo(uint64_t from, uint64_t end) {
    const uint32_t e = RawReserve(from, end);
    if (e == 0) {
      reserved_pos_ = from;
      reserved_end_ = end;
    } else if (e == kNoReserve) {
      reserve_ = false;
    }
    return e;
  }

  // Reads ahead at pos_ into the buffer; got: the bytes there. Returns the
  // error that cut the run short, if any.
  uint32_t Fill(uint32_t& got) {
    const uint32_t e = FillFrom(pos_, run_, got);
    run_ = std::min<uint32_t>(run_ * 2, kRun);
    return e;
  }

  // Reads n bytes (at most kRun) at pos into the buffer.
  uint32_t FillFrom(uint64_t pos, uint32_t n, uint32_t& got) {
    if (!have_) have_.reset(new uint8_t[kRun]);  // not cleared: only what is read is used
    have_pos_ = pos;
    have_len_ = 0;
    const uint32_t e = RawRead(pos, have_.get(), n, got);
    have_len_ = got;
    return e;
  }

  // The n bytes written at pos reached the system: what was read ahead of
  // them shows them too.
  void KeepReadAheadCurrent(uint64_t pos, const uint8_t* bytes, uint32_t n) {
    const uint64_t from = std::max(pos, have_pos_);
    const uint64_t to = std::min(pos + n, have_pos_ + have_len_);
    if (from < to) {
      std::memcpy(have_.get() + (from - have_pos_), bytes + (from - pos),
                  static_cast<size_t>(to - from));
    }
  }

  // Starts the whole runs handed to the system so far on their way to the
  // disk; a part of a run at the end stays for the next one, which would
  // change it again.
  void StartWriteOut() {
    const uint64_t end = write_end_ / kWriteOutUnit * kWriteOutUnit;
    if (end <= written_out_) return;
    if (seam != nullptr) {
      ++seam->write_outs;
      seam->written_out_to = end;
    }
    raw_->StartWriteOut(written_out_, end);
    written_out_ = end;
  }

  uint32_t WriteBehind() {
    if (keep_len_ == 0) return 0;
    uint32_t put = 0;
    const uint32_t e = RawWrite(keep_pos_, keep_.get(), keep_len_, put);
    const uint32_t len = keep_len_;
    keep_len_ = 0;
    if (e != 0) return e;
    return put < len ? uint32_t{kErrDiskFull} : 0u;
  }

  // ---- The system calls, through the test seam ----

  uint32_t RawRead(uint64_t pos, void* buf, uint32_t n, uint32_t& count) {
    count = 0;
    if (seam == nullptr) return raw_->ReadAt(pos, buf, n, count);
    ++seam->reads;
    if (seam->read_error_at && *seam->read_error_at >= pos && *seam->read_error_at - pos < n) {
      const auto before = static_cast<uint32_t>(*seam->read_error_at - pos);
      if (before > 0) {
        if (uint32_t e = raw_->ReadAt(pos, buf, before, count)) return e;
        if (count < before) return 0;  // the file ends first
      }
      return seam->read_error_code;
    }
    return raw_->ReadAt(pos, buf, n, count);
  }

  uint32_t RawWrite(uint64_t pos, const void* buf, uint32_t n, uint32_t& count) {
    count = 0;
    if (seam == nullptr) return raw_->WriteAt(pos, buf, n, count);
    ++seam->writes;
    if (seam->disk_end && pos + n > *seam->disk_end) {
      const uint64_t fits = *seam->disk_end > pos ? *seam->disk_end - pos : 0;
      if (fits > 0) {
        if (uint32_t e = raw_->WriteAt(pos, buf, static_cast<uint32_t>(fits), count)) return e;
      }
      return kErrDiskFull;
    }
    return raw_->WriteAt(pos, buf, n, count);
  }

  uint32_t RawReserve(uint64_t pos, uint64_t end) {
    asked_end_ = std::max(asked_end_, end);
    if (seam == nullptr) return raw_->Reserve(pos, end);
    ++seam->reserves;
    if (seam->no_reserve) return kNoReserve;
    if (seam->disk_end && end > *seam->disk_end) return kErrDiskFull;
    const uint32_t e = raw_->Reserve(pos, end);
    if (e == kNoReserve) ++seam->cannot_reserve;
    return e;
  }

  std::unique_ptr<RawFile> raw_;
  FileId id_;
  bool created_;  // opened as a new file: its writes may be kept back
  bool buffered_ = true;
  bool reserve_ = true;              // the file system can set room aside
  uint64_t pos_ = 0;                 // the caller's position
  uint32_t pending_ = 0;             // a failed write-behind, for the next operation
  uint64_t read_end_ = 0;            // where the last read ended: the next one there reads ahead
  uint32_t run_ = kFirstRun;         // the next run read ahead
  bool whole_tried_ = false;         // a small file was read whole (or it was not small)
  std::unique_ptr<uint8_t[]> have_;  // read ahead: the file's bytes at have_pos_
  uint64_t have_pos_ = 0;
  uint32_t have_len_ = 0;
  uint64_t write_end_ = kNoPosition;  // where the last write ended: the next one there is kept back
  std::unique_ptr<uint8_t[]> keep_;   // kept back: the caller's bytes for keep_pos_
  uint64_t keep_pos_ = 0;
  uint32_t keep_len_ = 0;
  uint64_t reserved_pos_ = 0;  // room set aside: [reserved_pos_, reserved_end_)
  uint64_t reserved_end_ = 0;
  uint64_t asked_end_ = 0;     // the end of the furthest room asked for
  uint64_t written_out_ = 0;   // write-out started for the bytes before this
  uint64_t expected_end_ = 0;  // the length the file is said to be written to (0: not known)
};

}  // namespace

std::unique_ptr<FileHandle> MakeBufferedFile(std::unique_ptr<RawFile> raw, FileId id,
                                             OpenMode mode) {
  return std::make_unique<BufferedFile>(std::move(raw), id, mode);
}

void WriteBehindAll() {
  for (BufferedFile* f : OpenFiles()) f->WriteBehindQuietly();
}

void SetHostFaults(HostFaults* faults) {
  seam = faults;
}

}  // namespace platform::internal

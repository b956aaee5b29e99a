// A backend for tests that sits on the POSIX backend of the test's drives and
// lets a test stand in for the files of chosen paths: watch what is done to
// them (the room a file is announced with) or make them up (a data file of
// gigabytes that never lies on a disk, an archive whose blocks are only
// counted). Everything else goes to the POSIX backend as it is.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/posix_backend.h"

namespace backup_test {

// A file handle that hands every call to the one it wraps; a test overrides
// what it watches or changes.
class PassingHandle : public platform::FileHandle {
 public:
  explicit PassingHandle(std::unique_ptr<platform::FileHandle> inner) : inner_(std::move(inner)) {}
  uint32_t Read(void* buf, uint32_t n, uint32_t& count) override {
    return inner_->Read(buf, n, count);
  }
  uint32_t Write(const void* buf, uint32_t n, uint32_t& count) override {
    return inner_->Write(buf, n, count);
  }
  uint32_t ReadView(void* buf, uint32_t n, uint32_t& count, const void*& at) override {
    return inner_->ReadView(buf, n, count, at);
  }
  uint32_t Seek(uint64_t pos) override { return inner_->Seek(pos); }
  uint64_t Position() const override { return inner_->Position(); }
  uint32_t Size(uint64_t& size) override { return inner_->Size(size); }
  uint32_t Truncate() override { return inner_->Truncate(); }
  uint32_t Flush() override { return inner_->Flush(); }
  uint32_t Close() override { return inner_->Close(); }
  void ExpectSize(uint64_t bytes) override { inner_->ExpectSize(bytes); }

 protected:
  std::unique_ptr<platform::FileHandle> inner_;
};

// The POSIX backend with a hook on every file opened: Open gets the
// absolute path, the mode and the handle the POSIX backend opened (null when
// it failed, with its code) and returns the handle the program gets; it may
// wrap or replace it, or change the code.
class WrappedBackend : public platform::Backend {
 public:
  using OpenHook = std::function<uint32_t(const std::string& path, platform::OpenMode mode,
                                          uint32_t code, std::unique_ptr<platform::FileHandle>& h)>;

  WrappedBackend(std::unique_ptr<platform::Backend> inner, OpenHook hook)
      : inner_(std::move(inner)), hook_(std::move(hook)) {}

  // The POSIX backend on these drives, as the test environments make it.
  static std::unique_ptr<platform::Backend> Posix(
      const std::map<char, std::filesystem::path>& drives, const std::filesystem::path& mutex_dir) {
    platform::posix::Options options;
    for (const auto& [letter, folder] : drives) options.drives[letter] = folder;
    options.mutex_dir = mutex_dir;
    options.write_through = false;
    std::filesystem::create_directories(mutex_dir);
    return platform::posix::MakeBackend(options);
  }

  bool DriveExists(char letter) override { return inner_->DriveExists(letter); }
  uint32_t DriveReady(char letter) override { return inner_->DriveReady(letter); }
  std::optional<uint64_t> FreeSpace(char letter) override { return inner_->FreeSpace(letter); }
  uint32_t OpenFile(const std::string& path, platform::OpenMode mode,
                    std::unique_ptr<platform::FileHandle>& out) override {
    const uint32_t code = inner_->OpenFile(path, mode, out);
    return hook_(path, mode, code, out);
  }
  uint32_t DeleteFile(const std::string& path) override { return inner_->DeleteFile(path); }
  uint32_t RenameFile(const std::string& from, const std::string& to) override {
    return inner_->RenameFile(from, to);
  }
  void DeferFolderFlushes() override { inner_->DeferFolderFlushes(); }
  void FlushFolders() override { inner_->FlushFolders(); }
  uint32_t CreateDirectory(const std::string& path) override {
    return inner_->CreateDirectory(path);
  }
  uint32_t RemoveDirectory(const std::string& path) override {
    return inner_->RemoveDirectory(path);
  }
  uint32_t GetAttributes(const std::string& path, uint32_t& attr) override {
    return inner_->GetAttributes(path, attr);
  }
  uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                         std::vector<platform::SearchRec>& out) override {
    return inner_->ListDirectory(dir, pattern, out);
  }
  uint32_t CreateMutex(const std::string& name, uintptr_t& handle) override {
    return inner_->CreateMutex(name, handle);
  }
  void CloseHandle(uintptr_t handle) override { inner_->CloseHandle(handle); }
  uint32_t GetTickCount() override { return inner_->GetTickCount(); }
  void Beep(uint32_t freq, uint32_t ms) override { inner_->Beep(freq, ms); }
  uint32_t PlatformId() override { return inner_->PlatformId(); }
  uint8_t PortIn(uint16_t port) override { return inner_->PortIn(port); }
  void PortOut(uint16_t port, uint8_t value) override { inner_->PortOut(port, value); }
  [[noreturn]] void Terminate(uint32_t code) override {
    inner_->Terminate(code);
    std::abort();
  }
  bool HostName(const std::string& path, std::string& host) override {
    return inner_->HostName(path, host);
  }
  [[noreturn]] void Kill(uint32_t code) override {
    inner_->Kill(code);
    std::abort();
  }

 private:
  std::unique_ptr<platform::Backend> inner_;
  OpenHook hook_;
};

}  // namespace backup_test

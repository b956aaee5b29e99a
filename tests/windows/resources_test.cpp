// The resources of the built SETUP.EXE, read back through the system's own
// calls as Explorer and the program loader read them: the version
// information, the application manifest (execution level, systems, scaling)
// and the icon group. The program is the one of this build, next to the
// tests in app/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/version.h"
#include "setup/endebild.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

namespace {

// build/app/SETUP.exe, seen from build/tests/windows/<this test>.exe.
std::wstring SetupExe() {
  std::vector<wchar_t> buf(4096);
  const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  std::wstring path(buf.data(), n);
  for (int up = 0; up < 3; ++up) path.erase(path.find_last_of(L"\\/"));
  return path + L"\\app\\SETUP.exe";
}

std::wstring Wide(std::string_view utf8) {
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, w.data(), n);
  return w;
}

class SetupResources : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = SetupExe();
    ASSERT_NE(::GetFileAttributesW(exe_.c_str()), INVALID_FILE_ATTRIBUTES)
        << "no SETUP.exe beside the tests";
    module_ = ::LoadLibraryExW(exe_.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  // The bytes of resource name of type; empty when it is missing.
  std::string Resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), ::SizeofResource(module_, found));
  }

  std::wstring exe_;
  HMODULE module_ = nullptr;
};

TEST_F(SetupResources, VersionInformationNamesProductMakerAndVersion) {
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe_.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe_.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS,
            DWORD{QUARTOL_SETUP_VERSION_MAJOR} << 16 | DWORD{QUARTOL_SETUP_VERSION_MINOR});
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});

  // Explorer's "Details": every text, in the program's one language.
  const struct {
    const wchar_t* key;
    std::wstring expected;
  } rows[] = {
      {L"ProductName", L"QUARTOL"},
      {L"FileDescription", L"QUARTOL-Setup"},
      {L"FileVersion", Wide(QUARTOL_SETUP_VERSION_TEXT)},
      {L"ProductVersion", Wide(QUARTOL_SETUP_VERSION_TEXT)},
      // The maker exactly as the closing screen names it.
      {L"CompanyName", Wide(setup::TheMaker().name)},
      {L"OriginalFilename", L"SETUP.EXE"},
  };
  for (const auto& row : rows) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040704B0\\") + row.key;
    wchar_t* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars))
        << "no " << std::string(query.begin(), query.end());
    EXPECT_EQ(std::wstring(value), row.expected);
  }
  wchar_t* copyright = nullptr;
  UINT chars = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040704B0\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &chars));
  EXPECT_NE(std::wstring(copyright).find(Wide(setup::TheMaker().name)), std::wstring::npos);
}

TEST_F(SetupResources, ManifestRunsAsInvokerOnKnownSystemsWithGdiScaling) {
  const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty()) << "no application manifest";
  // Not taken for an installer that needs an administrator.
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
            std::string::npos);
  for (const char* vista_to_11 :
       {"e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
        "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
        "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"})
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"{") + vista_to_11 + "}\"/>"),
              std::string::npos)
        << vista_to_11;
  EXPECT_NE(manifest.find(">false</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find(">true</gdiScaling>"), std::string::npos);
  // The classic controls the program is drawn with: no common controls 6.
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
}

TEST_F(SetupResources, IconGroupHolds16To48Pixels) {
  const std::string group = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u) << "no icon";
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  const int count = bytes[4] | bytes[5] << 8;
  ASSERT_EQ(group.size(), 6u + 14u * static_cast<size_t>(count));
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) sizes.push_back(bytes[6 + 14 * i]);
  EXPECT_EQ(sizes, (std::vector<int>{48, 32, 16}));
  // Each size is found and makes an icon, as the title bar takes it.
  for (int size : {16, 32, 48}) {
    HICON icon = static_cast<HICON>(
        ::LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr) << size;
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

}  // namespace

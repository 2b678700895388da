// Windows: a file's version resource as the system reads it (the fixed part
// and the strings of the US English, Unicode block).
//
//   testutil::VersionInfo info(L"Z:\\...\\comlane.dll");
//   EXPECT_EQ(info.FileVersion(), L"0.3.0.0");          // the fixed part
//   EXPECT_EQ(info.String(L"FileVersion"), L"0.3.0.0"); // the string
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testutil {

class VersionInfo {
  public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        data_.resize(size);
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data_.data())) {
            data_.clear();
        }
    }

    // The fixed part; nullptr when the file has no version resource.
    const VS_FIXEDFILEINFO* Fixed() const {
        void* value = nullptr;
        UINT length = 0;
        if (data_.empty() || !VerQueryValueW(data_.data(), L"\\", &value, &length)) {
            return nullptr;
        }
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // The fixed part's file version as "a.b.c.d"; nothing when there is none.
    std::optional<std::wstring> FileVersion() const {
        const VS_FIXEDFILEINFO* fixed = Fixed();
        if (fixed == nullptr) {
            return std::nullopt;
        }
        return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwFileVersionLS));
    }

    // The string NAME of the block 040904B0; nothing when there is none.
    std::optional<std::wstring> String(const std::wstring& name) const {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
        if (data_.empty() || !VerQueryValueW(data_.data(), path.c_str(), &value, &length)) {
            return std::nullopt;
        }
        return std::wstring(static_cast<const wchar_t*>(value));
    }

  private:
    std::vector<char> data_;
};

} // namespace testutil

// The Pw additions to the system's component services: GUID text, error
// information and an in-process server's registration in the registry.
#include "handle/unique_handle.h"
#include "platform/com.h"
#include "platform/com_holders.h"

#include <algorithm>
#include <string>

namespace {

// ASCII text (names, ProgIDs) as UTF-16.
std::wstring Wide(const char* text) {
    std::wstring wide;
    for (; text != nullptr && *text != 0; ++text) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    }
    return wide;
}

std::wstring GuidText(REFGUID id) {
    wchar_t text[PW_GUID_STRING_SIZE];
    StringFromGUID2(id, text, PW_GUID_STRING_SIZE);
    return text;
}

// A key below HKEY_CLASSES_ROOT with its default value and named values.
struct Value {
    const wchar_t* name; // nullptr: the key's default value
    std::wstring data;
};

// A registry key, closed on every way out.
struct RegistryKeyTraits {
    using Handle = HKEY;
    static constexpr HKEY kInvalid = nullptr;
    static void Close(HKEY key) noexcept { RegCloseKey(key); }
};
using RegistryKey = pw::UniqueHandle<RegistryKeyTraits>;

bool WriteKey(const std::wstring& path, std::initializer_list<Value> values) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const RegistryKey key(created);
    for (const Value& v : values) {
        const auto bytes = static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key.Get(), v.name, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(v.data.c_str()), bytes) != ERROR_SUCCESS) {
            return false;
        }
    }
    return true;
}

// Removes PATH and everything below it; true also when it was not there.
bool RemoveKey(const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (status == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    return status == ERROR_SUCCESS;
}

bool ServerPath(const void* address, std::wstring& path) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return false;
    }
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    path.assign(buffer, length);
    return true;
}

// The automation marshaller that serves every dual interface.
constexpr wchar_t kAutomationProxy[] = L"{00020424-0000-0000-C000-000000000046}";

} // namespace

extern "C" {

// Allocates nothing, so it cannot fail.
void PwGuidToString(REFGUID guid, char* buffer) {
    wchar_t text[PW_GUID_STRING_SIZE];
    StringFromGUID2(guid, text, PW_GUID_STRING_SIZE);
    for (size_t i = 0; i < PW_GUID_STRING_SIZE; ++i) {
        buffer[i] = static_cast<char>(text[i]);
    }
}

// The automation error number travels as the error record's help context.
void PwSetErrorInfo(int32_t number, const OLECHAR* source, const OLECHAR* description) {
    pw::ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put()))) {
        return;
    }
    create->SetSource(const_cast<LPOLESTR>(source != nullptr ? source : L""));
    create->SetDescription(const_cast<LPOLESTR>(description != nullptr ? description : L""));
    create->SetHelpContext(static_cast<DWORD>(number));
    pw::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.PutVoid()))) {
        SetErrorInfo(0, info.Get());
    }
}

HRESULT PwGetErrorInfo(int32_t* number, BSTR* source, BSTR* description) {
    pw::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) {
        return S_FALSE;
    }
    DWORD context = 0;
    info->GetHelpContext(&context);
    if (number != nullptr) {
        *number = static_cast<int32_t>(context);
    }
    if (source != nullptr) {
        info->GetSource(source);
    }
    if (description != nullptr) {
        info->GetDescription(description);
    }
    return S_OK;
}

void PwClearErrorInfo(void) { SetErrorInfo(0, nullptr); }

size_t PwSysStringToUtf8(BSTR text, char* buffer, size_t size) {
    const int units = static_cast<int>(SysStringLen(text));
    const int needed =
        units == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0'; // what a caller gets when there is no memory for the text
        try {
            std::string whole(static_cast<size_t>(needed), '\0');
            if (needed > 0) {
                WideCharToMultiByte(CP_UTF8, 0, text, units, whole.data(), needed, nullptr,
                                    nullptr);
            }
            // Cut at a character's first byte, so the text stays UTF-8.
            size_t length = std::min(whole.size(), size - 1);
            while (length > 0 && length < whole.size() &&
                   (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80) {
                --length;
            }
            whole.copy(buffer, length);
            buffer[length] = '\0';
        } catch (...) {
            // The empty text; the length still says what the whole needs.
        }
    }
    return static_cast<size_t>(needed);
}

const char* PwGetComponentStore(void) { return "the registry (HKEY_CLASSES_ROOT)"; }

HRESULT PwRegisterServer(const PwServerRegistration* s) {
    std::wstring server;
    if (s == nullptr || !ServerPath(s->addressInServer, server)) {
        return SELFREG_E_CLASS;
    }
    const std::wstring clsid = GuidText(s->clsid);
    const std::wstring libid = GuidText(s->libid);
    const std::wstring iid = GuidText(s->iid);
    const std::wstring version = std::to_wstring(s->libMajor) + L"." + std::to_wstring(s->libMinor);
    const std::wstring progId = Wide(s->progId);

    // The type library from the server's resources; this also registers the
    // interfaces it describes. Then the interface's own keys, written here so
    // that unregistration knows exactly what to remove.
    pw::ComPtr<ITypeLib> typeLib;
    if (FAILED(LoadTypeLibEx(server.c_str(), REGKIND_NONE, typeLib.Put()))) {
        return SELFREG_E_TYPELIB;
    }
    const HRESULT registered =
        RegisterTypeLib(typeLib.Get(), const_cast<LPOLESTR>(server.c_str()), nullptr);
    typeLib.Reset();
    if (FAILED(registered) ||
        !WriteKey(L"Interface\\" + iid, {{nullptr, Wide(s->interfaceName)}}) ||
        !WriteKey(L"Interface\\" + iid + L"\\ProxyStubClsid32", {{nullptr, kAutomationProxy}}) ||
        !WriteKey(L"Interface\\" + iid + L"\\TypeLib", {{nullptr, libid}, {L"Version", version}})) {
        return SELFREG_E_TYPELIB;
    }

    const std::wstring klass = L"CLSID\\" + clsid;
    if (!WriteKey(klass, {{nullptr, Wide(s->className)}}) ||
        !WriteKey(klass + L"\\InprocServer32",
                  {{nullptr, server}, {L"ThreadingModel", Wide(s->threadingModel)}}) ||
        !WriteKey(klass + L"\\ProgID", {{nullptr, progId}}) ||
        !WriteKey(klass + L"\\TypeLib", {{nullptr, libid}}) ||
        !WriteKey(klass + L"\\Version", {{nullptr, version}}) ||
        !WriteKey(progId, {{nullptr, Wide(s->className)}}) ||
        !WriteKey(progId + L"\\CLSID", {{nullptr, clsid}})) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT PwUnregisterServer(const PwServerRegistration* s) {
    if (s == nullptr) {
        return E_POINTER;
    }
    const bool klass = RemoveKey(Wide(s->progId)) && RemoveKey(L"CLSID\\" + GuidText(s->clsid));
    // UnRegisterTypeLib fails when the library is not registered; the keys
    // are removed by hand then too.
    UnRegisterTypeLib(s->libid, s->libMajor, s->libMinor, s->lcid, SYS_WIN32);
    const bool lib = RemoveKey(L"Interface\\" + GuidText(s->iid)) &&
                     RemoveKey(L"TypeLib\\" + GuidText(s->libid));
    if (!klass) {
        return SELFREG_E_CLASS;
    }
    return lib ? S_OK : SELFREG_E_TYPELIB;
}

} // extern "C"

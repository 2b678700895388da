// Owning holders for what component services hand out: an interface pointer
// (released once), a string (freed once), an array's elements made
// accessible (given back once) and the calling thread's component
// initialisation (undone once, and only when it succeeded). Header-only; each
// holder gives its resource back in its destructor, so a function with many
// ways out holds them in locals and returns wherever it likes.
//
// Destruction runs in reverse order of declaration: declare the apartment
// first and the strings last, and the strings are freed, then the objects
// released, then the apartment left.
#pragma once

#include "platform/com.h"

#include <string_view>
#include <utility>

namespace pw {

// A string's UTF-16 code units as the portable text type, and back: OLECHAR is
// char16_t here and wchar_t (16 bits, UTF-16) on Windows.
static_assert(sizeof(OLECHAR) == sizeof(char16_t));
inline const char16_t* U16Text(const OLECHAR* text) {
    return reinterpret_cast<const char16_t*>(text);
}
inline const OLECHAR* OleText(const char16_t* text) {
    return reinterpret_cast<const OLECHAR*>(text);
}
// A string's text (NULL is the empty string).
inline std::u16string_view TextView(BSTR text) {
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(U16Text(text), SysStringLen(text));
}

// An interface pointer that this holder owns one reference of.
template <typename Interface> class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    Interface* Get() const { return p_; }
    Interface* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases the held reference (if any).
    void Reset() {
        if (Interface* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    // For an out parameter of type void** (CoCreateInstance, QueryInterface):
    // releases what is held and lets the callee store a new reference.
    void** PutVoid() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    Interface** Put() {
        Reset();
        return &p_;
    }

  private:
    Interface* p_ = nullptr;
};

// A string this holder owns. NULL is the empty string.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(const char16_t* text) : p_(SysAllocString(OleText(text))) {}
    Bstr(const char16_t* text, uint32_t length) : p_(SysAllocStringLen(OleText(text), length)) {}
#ifdef _WIN32
    explicit Bstr(const OLECHAR* text) : p_(SysAllocString(text)) {}
    Bstr(const OLECHAR* text, uint32_t length) : p_(SysAllocStringLen(text, length)) {}
    Bstr(std::nullptr_t, uint32_t length) : p_(SysAllocStringLen(nullptr, length)) {}
#endif
    ~Bstr() { SysFreeString(p_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(p_);
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    BSTR Get() const { return p_; }
    uint32_t Length() const { return SysStringLen(p_); }
    std::u16string_view View() const { return TextView(p_); }

    // For an [in, out] parameter: the callee may free the string held and
    // store a new one, which this holder then owns.
    BSTR* InOut() { return &p_; }
    // For an [out] parameter: frees what is held first.
    BSTR* Out() {
        Reset();
        return &p_;
    }
    void Reset() { SysFreeString(std::exchange(p_, nullptr)); }

  private:
    BSTR p_ = nullptr;
};

// The elements of an array, accessible while this object lives:
// SafeArrayAccessData on construction, SafeArrayUnaccessData on destruction
// when the access succeeded.
class SafeArrayData {
  public:
    explicit SafeArrayData(SAFEARRAY* array) {
        if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data_))) {
            array_ = array;
        } else {
            data_ = nullptr;
        }
    }
    ~SafeArrayData() {
        if (array_ != nullptr) {
            SafeArrayUnaccessData(array_);
        }
    }
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;

    // False when the elements could not be made accessible.
    explicit operator bool() const { return array_ != nullptr; }
    void* Get() const { return data_; }

  private:
    SAFEARRAY* array_ = nullptr;
    void* data_ = nullptr;
};

// Component services initialised for the calling thread while this object
// lives: CoInitialize on construction, CoUninitialize on destruction when the
// initialisation succeeded.
class ComApartment {
  public:
    ComApartment() : result_(CoInitialize(nullptr)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool Initialised() const { return SUCCEEDED(result_); }
    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

} // namespace pw

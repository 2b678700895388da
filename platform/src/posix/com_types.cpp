// Identifiers, strings, byte arrays, variants and per-thread error information.
#include "platform/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

} // extern "C"

namespace {

// Maps one ASCII hexadecimal digit of either case to 0 to 15; any other character gives -1, which
// readHex treats as a parse failure.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads COUNT hexadecimal digits from TEXT into VALUE; false on a non-digit.
bool readHex(const char* text, int count, uint32_t& value) {
    // VALUE is reset first, so each call's result depends only on its own COUNT digits. Eight
    // digits at most fill the 32 bits, and each digit shifts in four bits: "1A" gives 0x1A.
    value = 0;
    for (int i = 0; i < count; ++i) {
        int v = hexValue(text[i]);
        if (v < 0) {
            return false;
        }
        value = (value << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

// Layout of a string's storage: the byte length, then the code units and a 0.
constexpr size_t kPrefix = sizeof(uint32_t);

// A BSTR points just past the four-byte length, so the block that malloc returned starts one
// uint32_t earlier. Freeing or reading the length must go through this pointer, never through the
// BSTR itself.
uint32_t* prefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// The last error set on this thread. `present` separates "no error" from an error whose number is
// 0 and whose texts are empty.
struct ErrorRecord {
    bool present = false;
    int32_t number = 0;
    std::u16string source;
    std::u16string description;
};
// thread_local gives every thread its own record, so setting an error on one thread never changes
// another thread's.
thread_local ErrorRecord threadError;

size_t stringLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

// The only shape SafeArrayCreateVector builds: one dimension of one-byte elements. The bound
// queries accept nothing else.
bool isByteArray(const SAFEARRAY* array) {
    return array != nullptr && array->cDims == 1 && array->cbElements == 1;
}

} // namespace

extern "C" {

// Needs the exact 38-character braced form. The separators are checked before any digit is read,
// and the result is written to GUID only when every field parses, so on failure *guid is left
// unchanged.
HRESULT PwGuidFromString(const char* text, GUID* guid) {
    if (text == nullptr || guid == nullptr) {
        return E_POINTER;
    }
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (std::strlen(text) != PW_GUID_STRING_SIZE - 1 || text[0] != '{' || text[37] != '}' ||
        text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return CO_E_CLASSSTRING;
    }
    GUID g{};
    uint32_t v = 0;
    if (!readHex(text + 1, 8, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data1 = v;
    if (!readHex(text + 10, 4, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data2 = static_cast<uint16_t>(v);
    if (!readHex(text + 15, 4, v)) {
        return CO_E_CLASSSTRING;
    }
    g.Data3 = static_cast<uint16_t>(v);
    // Start of each two-digit byte of Data4: 20 and 22 come before the fourth dash at 24, and the
    // other six follow it without separators.
    static const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(text + offsets[i], 2, v)) {
            return CO_E_CLASSSTRING;
        }
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return S_OK;
}

void PwGuidToString(REFGUID g, char* buffer) {
    // Uppercase digits in the same braced layout that PwGuidFromString accepts, so the text reads
    // back to the same GUID.
    std::snprintf(buffer, PW_GUID_STRING_SIZE, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// --- strings

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
    // Keeps the whole block (prefix, code units, terminator) within 32 bits, so the byte length
    // stored in the prefix cannot wrap.
    if (length > (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
        return nullptr;
    }
    size_t bytes = size_t{length} * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    // The prefix holds bytes, not code units, and excludes the terminator: three units store 6.
    uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    BSTR text16 = reinterpret_cast<BSTR>(block + kPrefix);
    if (text != nullptr) {
        std::memcpy(text16, text, bytes);
    } else {
        // A null TEXT yields LENGTH zero units, ready to be filled in by the caller.
        std::memset(text16, 0, bytes);
    }
    // The extra unit allocated above always holds a 0, so the result can also be read as a
    // terminated string.
    text16[length] = 0;
    return text16;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t n = stringLength(text);
    // Refuses lengths that SysAllocStringLen would refuse anyway, before the conversion to
    // uint32_t could truncate them.
    if (n > UINT32_MAX / 4) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<uint32_t>(n));
}

// A null BSTR counts as an empty string, so callers need no null check before asking its length.
uint32_t SysStringByteLen(BSTR text) { return text == nullptr ? 0 : *prefixOf(text); }

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        std::free(prefixOf(text));
    }
}

// The new copy is made before the old string is freed. An allocation failure therefore leaves *old
// untouched and returns 0, and TEXT may point into *old itself. A null TEXT frees *old and leaves
// null.
int32_t SysReAllocString(BSTR* old, const OLECHAR* text) {
    if (old == nullptr) {
        return 0;
    }
    BSTR fresh = nullptr;
    if (text != nullptr) {
        fresh = SysAllocString(text);
        if (fresh == nullptr) {
            return 0;
        }
    }
    SysFreeString(*old);
    *old = fresh;
    return 1;
}

// Malformed input is not rejected: each bad sequence becomes U+FFFD and decoding goes on. Example:
// C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
BSTR PwSysAllocStringUtf8(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        // Stays 0xFFFD for a byte that cannot start a sequence (a stray continuation byte or F8 to
        // FF). Such a byte is consumed alone.
        uint32_t cp = 0xFFFD;
        int extra = 0;
        if (*p < 0x80) {
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        }
        ++p;
        bool ok = cp != 0xFFFD;
        for (int i = 0; ok && i < extra; ++i) {
            // A missing continuation byte is not consumed, so it is read again as the lead of the
            // next character.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
        }
        // Smallest code point each length may encode. Anything below it is an overlong form: C0 80
        // decodes to 0, below 0x80, and becomes U+FFFD. Surrogate values and values above U+10FFFF
        // are replaced too.
        static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
        }
        // A code point above the BMP becomes a surrogate pair. U+1F600 gives 0xF600, so the high
        // unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return SysAllocStringLen(out.data(), static_cast<uint32_t>(out.size()));
}

size_t PwSysStringToUtf8(BSTR text, char* buffer, size_t size) {
    // Character by character, allocating nothing (a C caller gets no
    // exception): a character that does not fit whole ends the copy, so the
    // text stays UTF-8, and the count goes on to the whole text's length.
    size_t total = 0;
    size_t written = 0;
    // A null or empty buffer only measures. Once a character fails to fit, `full` stays set, so no
    // later shorter character is written after the gap.
    bool full = buffer == nullptr || size == 0;
    const uint32_t n = SysStringLen(text);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        char bytes[4];
        size_t count = 0;
        if (cp < 0x80) {
            bytes[count++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            bytes[count++] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[count++] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes[count++] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[count++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        // One byte is kept for the terminator. With size 4 and "aé€": 'a' gives written 1, 'é'
        // gives 3, and '€' (3 bytes) does not fit, so the buffer holds "aé" and 6 is returned.
        if (!full && written + count <= size - 1) {
            std::memcpy(buffer + written, bytes, count);
            written += count;
        } else {
            full = true;
        }
        total += count;
    }
    if (buffer != nullptr && size > 0) {
        buffer[written] = '\0';
    }
    // The whole text's UTF-8 length without the terminator. A result of size or more means the
    // buffer held only a prefix.
    return total;
}

// --- byte arrays

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) {
    // Only byte vectors are built. Every other element type gets null, as does SafeArrayCreate for
    // anything but one dimension.
    if (vt != VT_UI1) {
        return nullptr;
    }
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (array == nullptr) {
        return nullptr;
    }
    // One byte more than asked so that an empty array still has a data block.
    array->pvData = std::calloc(size_t{count} + 1, 1);
    if (array->pvData == nullptr) {
        std::free(array);
        return nullptr;
    }
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lowerBound;
    return array;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
    if (dims != 1 || bounds == nullptr) {
        return nullptr;
    }
    // Element type checks are left to SafeArrayCreateVector. Only the first bound is read, since
    // DIMS must be 1.
    return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) {
        return S_OK;
    }
    // An array with an outstanding SafeArrayAccessData is kept. Each access must be paired with an
    // unaccess before destruction.
    if (array->cLocks != 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

uint32_t SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dim != 1 || !isByteArray(array)) {
        return DISP_E_BADINDEX;
    }
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dim != 1 || !isByteArray(array)) {
        return DISP_E_BADINDEX;
    }
    *bound = static_cast<int32_t>(static_cast<int64_t>(array->rgsabound[0].lLbound) +
                                  array->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) {
        return E_INVALIDARG;
    }
    // Counts nested accesses. The data pointer stays valid until the array is destroyed, which the
    // count blocks while it is nonzero.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) {
        return E_INVALIDARG;
    }
    if (array->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --array->cLocks;
    return S_OK;
}

// --- variants

void VariantInit(VARIANT* v) {
    if (v != nullptr) {
        // Every field is zeroed first, so VariantClear finds no stale pointer to release in a
        // variant that was only initialised.
        std::memset(v, 0, sizeof(*v));
        v->vt = VT_EMPTY;
    }
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) {
        return E_INVALIDARG;
    }
    // By-reference values are borrowed and left alone. Owned strings, arrays and interface
    // pointers are released.
    if ((v->vt & VT_BYREF) == 0) {
        if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt & VT_ARRAY) != 0) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            // When the array is still locked the variant is returned as it was, neither reset nor
            // leaked, and the error is passed on.
            if (FAILED(hr)) {
                return hr;
            }
        } else if (v->vt == VT_UNKNOWN && v->punkVal != nullptr) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

// --- error information

void PwSetErrorInfo(int32_t number, const OLECHAR* source, const OLECHAR* description) {
    threadError.present = true;
    threadError.number = number;
    // Null texts are stored as empty ones. Any earlier record on this thread is replaced.
    threadError.source = source != nullptr ? std::u16string(source) : std::u16string();
    threadError.description =
        description != nullptr ? std::u16string(description) : std::u16string();
}

HRESULT PwGetErrorInfo(int32_t* number, BSTR* source, BSTR* description) {
    if (!threadError.present) {
        // S_FALSE means no error is set, and the out-parameters are not written.
        return S_FALSE;
    }
    if (number != nullptr) {
        *number = threadError.number;
    }
    if (source != nullptr) {
        *source = SysAllocStringLen(threadError.source.data(),
                                    static_cast<uint32_t>(threadError.source.size()));
    }
    if (description != nullptr) {
        *description = SysAllocStringLen(threadError.description.data(),
                                         static_cast<uint32_t>(threadError.description.size()));
    }
    // Reading consumes the record, so a second call returns S_FALSE until another error is set.
    PwClearErrorInfo();
    return S_OK;
}

void PwClearErrorInfo(void) { threadError = ErrorRecord{}; }

} // extern "C"

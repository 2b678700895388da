// The Encryption object: the library class behind the dual interface
// _Encryption, with the late-bound IDispatch entry to the same six methods.
#include "Encryption.h"
#include "platform/com_holders.h"
#include "server.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace velora_com {
namespace {

constexpr OLECHAR kSource[] = OLESTR("VeloraUtilities");

// The characters of TEXT (none for a null string), read in place: the
// library class reads its text inputs and keeps none of them.
std::u16string_view toText(BSTR text) { return pw::TextView(text); }

// Stores a new string in *OUT, freeing the caller's old one.
HRESULT storeText(BSTR* out, const std::u16string& text) {
    BSTR fresh = SysAllocStringLen(pw::OleText(text.data()), static_cast<UINT>(text.size()));
    if (fresh == nullptr) {
        return E_OUTOFMEMORY;
    }
    SysFreeString(*out);
    *out = fresh;
    return S_OK;
}

// An array as the library class sees it: NULL is an absent array.
HRESULT toBytes(SAFEARRAY* array, velora::ByteArray& bytes) {
    bytes.reset();
    if (array == nullptr) {
        return S_OK;
    }
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) {
        return DISP_E_TYPEMISMATCH;
    }
    const pw::SafeArrayData data(array);
    if (!data) {
        return E_INVALIDARG;
    }
    const auto* first = static_cast<const uint8_t*>(data.Get());
    bytes.emplace(first, first + array->rgsabound[0].cElements);
    return S_OK;
}

// Stores a new array in *OUT (index 0 first), destroying the caller's old one.
HRESULT storeBytes(SAFEARRAY** out, const std::vector<uint8_t>& bytes) {
    if (*out != nullptr && (*out)->cLocks != 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    SAFEARRAY* fresh = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
    if (fresh == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (!bytes.empty()) {
        std::memcpy(fresh->pvData, bytes.data(), bytes.size());
    }
    SafeArrayDestroy(*out);
    *out = fresh;
    return S_OK;
}

// Runs BODY, turning a component error into the failed call that carries it.
template <typename Body> HRESULT guarded(Body&& body) {
    try {
        return body();
    } catch (const velora::AutomationError& error) {
        std::basic_string<OLECHAR> description;
        for (const char* p = error.description(); *p; ++p) {
            description.push_back(static_cast<unsigned char>(*p));
        }
        PwSetErrorInfo(error.number(), kSource, description.c_str());
        return PwAutomationErrorResult(error.number());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

struct Member {
    const char* name;
    DISPID id;
};
constexpr Member kMembers[] = {
    {"encrypt", DISPID_encrypt},
    {"decrypt", DISPID_decrypt},
    {"stringToBytes", DISPID_stringToBytes},
    {"bytesToHex", DISPID_bytesToHex},
    {"bytesToString", DISPID_bytesToString},
    {"hexToBytes", DISPID_hexToBytes},
};

bool sameName(const OLECHAR* name, const char* member) {
    auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    size_t i = 0;
    for (; member[i] != 0; ++i) {
        if (name[i] == 0 || lower(name[i]) != lower(static_cast<unsigned char>(member[i]))) {
            return false;
        }
    }
    return name[i] == 0;
}

class EncryptionObject final
    : public ServerObject<EncryptionObject, _Encryption, IID_IDispatch, IID__Encryption> {
  public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) {
            return E_POINTER;
        }
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo != nullptr) {
            *ppTInfo = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                     UINT* argErr) override;

    HRESULT STDMETHODCALLTYPE encrypt(BSTR skey, BSTR stxt, BSTR* sbuffer,
                                      int16_t* result) override {
        if (sbuffer == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guarded([&] {
            int16_t status = cipher_.encrypt(toText(skey), toText(stxt), text_);
            return finishText(status, sbuffer, text_, result);
        });
    }
    HRESULT STDMETHODCALLTYPE decrypt(BSTR skey, BSTR stxt, BSTR* sbuffer,
                                      int16_t* result) override {
        if (sbuffer == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guarded([&] {
            int16_t status = cipher_.decrypt(toText(skey), toText(stxt), text_);
            return finishText(status, sbuffer, text_, result);
        });
    }
    HRESULT STDMETHODCALLTYPE stringToBytes(BSTR* str1, SAFEARRAY** buffer,
                                            int16_t* result) override {
        if (str1 == nullptr || buffer == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guardedToBytes(buffer, result, [&](velora::ByteArray& bytes) {
            return cipher_.stringToBytes(toText(*str1), bytes);
        });
    }
    HRESULT STDMETHODCALLTYPE bytesToHex(SAFEARRAY** buffer, BSTR* hexStr,
                                         int16_t* result) override {
        if (buffer == nullptr || hexStr == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guardedFromBytes(*buffer, hexStr, result,
                                [&](const velora::ByteArray& bytes, std::u16string& text) {
                                    return cipher_.bytesToHex(bytes, text);
                                });
    }
    HRESULT STDMETHODCALLTYPE bytesToString(SAFEARRAY** buffer, BSTR* nStr,
                                            int16_t* result) override {
        if (buffer == nullptr || nStr == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guardedFromBytes(*buffer, nStr, result,
                                [&](const velora::ByteArray& bytes, std::u16string& text) {
                                    return cipher_.bytesToString(bytes, text);
                                });
    }
    HRESULT STDMETHODCALLTYPE hexToBytes(BSTR* strIn, SAFEARRAY** buffer,
                                         int16_t* result) override {
        if (strIn == nullptr || buffer == nullptr || result == nullptr) {
            return E_POINTER;
        }
        return guardedToBytes(buffer, result, [&](velora::ByteArray& bytes) {
            return cipher_.hexToBytes(toText(*strIn), bytes);
        });
    }

  private:
    // The text output is written only when the method finished with status 1.
    static HRESULT finishText(int16_t status, BSTR* out, const std::u16string& text,
                              int16_t* result) {
        if (status == 1) {
            HRESULT hr = storeText(out, text);
            if (FAILED(hr)) {
                return hr;
            }
        }
        *result = status;
        return S_OK;
    }

    // Methods that make a new array. The class replaces the array before it
    // converts, so a conversion error leaves the caller the new, partly filled
    // array; on status -1 the caller's array is untouched.
    template <typename Convert>
    HRESULT guardedToBytes(SAFEARRAY** buffer, int16_t* result, Convert&& convert) {
        if (*buffer != nullptr && (*buffer)->cLocks != 0) {
            return DISP_E_ARRAYISLOCKED;
        }
        velora::ByteArray bytes;
        HRESULT hr = guarded([&] {
            *result = convert(bytes);
            return S_OK;
        });
        if (bytes) {
            HRESULT stored = storeBytes(buffer, *bytes);
            if (FAILED(stored)) {
                return stored;
            }
        }
        return hr;
    }

    template <typename Convert>
    HRESULT guardedFromBytes(SAFEARRAY* buffer, BSTR* out, int16_t* result, Convert&& convert) {
        return guarded([&] {
            velora::ByteArray bytes; // the copy may run out of memory
            const HRESULT read = toBytes(buffer, bytes);
            if (FAILED(read)) {
                return read;
            }
            std::u16string text;
            int16_t status = convert(bytes, text);
            return finishText(status, out, text, result);
        });
    }

    velora::Encryption cipher_;
    // The text that encrypt and decrypt make, before it is copied into the
    // caller's string. Kept from call to call, so that a caller that works
    // through a file line by line does not have a string allocated for each.
    // Only a call that finished with status 1 has written it, and only such a
    // call copies it out.
    std::u16string text_;
};

HRESULT STDMETHODCALLTYPE EncryptionObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                          LCID, DISPID* ids) {
    if (!(riid == IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (count == 0) {
        return S_OK;
    }
    if (names == nullptr || ids == nullptr) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (const Member& m : kMembers) {
        if (names[0] != nullptr && sameName(names[0], m.name)) {
            ids[0] = m.id;
        }
    }
    if (ids[0] == DISPID_UNKNOWN) {
        hr = DISP_E_UNKNOWNNAME;
    }
    // Named arguments are not offered.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// What a method parameter accepts from a variant.
enum class Param { InText, InOutText, InOutBytes };

struct Signature {
    DISPID id;
    Param params[3];
    uint32_t count;
};
constexpr Signature kSignatures[] = {
    {DISPID_encrypt, {Param::InText, Param::InText, Param::InOutText}, 3},
    {DISPID_decrypt, {Param::InText, Param::InText, Param::InOutText}, 3},
    {DISPID_stringToBytes, {Param::InOutText, Param::InOutBytes, Param::InText}, 2},
    {DISPID_bytesToHex, {Param::InOutBytes, Param::InOutText, Param::InText}, 2},
    {DISPID_bytesToString, {Param::InOutBytes, Param::InOutText, Param::InText}, 2},
    {DISPID_hexToBytes, {Param::InOutText, Param::InOutBytes, Param::InText}, 2},
};

struct Argument {
    BSTR text = nullptr;            // InText
    BSTR* textRef = nullptr;        // InOutText
    SAFEARRAY** bytesRef = nullptr; // InOutBytes
    // A caller's empty variable that an [in, out] parameter fills: typed for
    // the call, and empty again afterwards when the call put nothing in it.
    VARIANT* emptyVariable = nullptr;
};

// The variant that holds an argument's value. A script host and Visual Basic
// pass a variable as a reference to the variant that holds it
// (VT_BYREF | VT_VARIANT); an [in, out] parameter then works on that variable.
VARIANT* valueOf(VARIANT& v) { return v.vt == (VT_VARIANT | VT_BYREF) ? v.pvarVal : &v; }

bool takeArgument(VARIANT& v, Param kind, Argument& arg) {
    VARIANT* value = valueOf(v);
    if (value == nullptr) {
        return false;
    }
    const bool variable = value != &v;
    switch (kind) {
    case Param::InText:
        if (value->vt == VT_BSTR) {
            arg.text = value->bstrVal;
            return true;
        }
        if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal != nullptr) {
            arg.text = *value->pbstrVal;
            return true;
        }
        return false;
    case Param::InOutText:
        if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal != nullptr) {
            arg.textRef = value->pbstrVal;
            return true;
        }
        if (variable && value->vt == VT_BSTR) {
            arg.textRef = &value->bstrVal;
            return true;
        }
        if (variable && value->vt == VT_EMPTY) {
            arg.emptyVariable = value;
            return true;
        }
        return false;
    case Param::InOutBytes:
        if (value->vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && value->pparray != nullptr) {
            arg.bytesRef = value->pparray;
            return true;
        }
        if (variable && value->vt == (VT_ARRAY | VT_UI1)) {
            arg.bytesRef = &value->parray;
            return true;
        }
        if (variable && value->vt == VT_EMPTY) {
            arg.emptyVariable = value;
            return true;
        }
        return false;
    }
    return false;
}

// Types the caller's empty variables for the call (all arguments are known
// to fit by now).
void fillEmptyVariables(Argument* args, const Signature& signature) {
    for (uint32_t i = 0; i < signature.count; ++i) {
        VARIANT* variable = args[i].emptyVariable;
        if (variable == nullptr) {
            continue;
        }
        if (signature.params[i] == Param::InOutText) {
            variable->vt = VT_BSTR;
            variable->bstrVal = nullptr;
            args[i].textRef = &variable->bstrVal;
        } else {
            variable->vt = VT_ARRAY | VT_UI1;
            variable->parray = nullptr;
            args[i].bytesRef = &variable->parray;
        }
    }
}

// A variable that the call left without a value is empty again.
void emptyUnfilledVariables(Argument* args, const Signature& signature) {
    for (uint32_t i = 0; i < signature.count; ++i) {
        VARIANT* variable = args[i].emptyVariable;
        if (variable != nullptr && variable->byref == nullptr) {
            variable->vt = VT_EMPTY;
        }
    }
}

HRESULT STDMETHODCALLTYPE EncryptionObject::Invoke(DISPID member, REFIID riid, LCID, WORD flags,
                                                   DISPPARAMS* params, VARIANT* result,
                                                   EXCEPINFO* excepInfo, UINT* argErr) {
    if (!(riid == IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    const Signature* signature = nullptr;
    for (const Signature& s : kSignatures) {
        if (s.id == member) {
            signature = &s;
        }
    }
    if (signature == nullptr || (flags & DISPATCH_METHOD) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (params == nullptr) {
        return E_INVALIDARG;
    }
    if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (params->cArgs != signature->count) {
        return DISP_E_BADPARAMCOUNT;
    }
    if (params->rgvarg == nullptr) {
        return E_INVALIDARG;
    }
    Argument args[3];
    for (uint32_t i = 0; i < signature->count; ++i) {
        // The last argument comes first.
        uint32_t at = params->cArgs - 1 - i;
        if (!takeArgument(params->rgvarg[at], signature->params[i], args[i])) {
            if (argErr != nullptr) {
                *argErr = at;
            }
            return DISP_E_TYPEMISMATCH;
        }
    }

    fillEmptyVariables(args, *signature);

    int16_t status = 0;
    HRESULT hr = E_UNEXPECTED;
    switch (member) {
    case DISPID_encrypt:
        hr = encrypt(args[0].text, args[1].text, args[2].textRef, &status);
        break;
    case DISPID_decrypt:
        hr = decrypt(args[0].text, args[1].text, args[2].textRef, &status);
        break;
    case DISPID_stringToBytes:
        hr = stringToBytes(args[0].textRef, args[1].bytesRef, &status);
        break;
    case DISPID_bytesToHex:
        hr = bytesToHex(args[0].bytesRef, args[1].textRef, &status);
        break;
    case DISPID_bytesToString:
        hr = bytesToString(args[0].bytesRef, args[1].textRef, &status);
        break;
    case DISPID_hexToBytes:
        hr = hexToBytes(args[0].textRef, args[1].bytesRef, &status);
        break;
    default:
        break;
    }
    emptyUnfilledVariables(args, *signature);

    if (static_cast<uint32_t>(hr) >> 16 == PW_AUTOMATION_ERROR_BASE >> 16) {
        // A component error: the number and description go into EXCEPINFO too.
        if (excepInfo != nullptr) {
            std::memset(excepInfo, 0, sizeof(*excepInfo));
            int32_t number = 0;
            BSTR source = nullptr;
            BSTR description = nullptr;
            if (PwGetErrorInfo(&number, &source, &description) == S_OK) {
                // Put back for callers that ask the thread afterwards.
                PwSetErrorInfo(number, source, description);
            }
            excepInfo->bstrSource = source;
            excepInfo->bstrDescription = description;
            excepInfo->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (result != nullptr) {
        VariantInit(result);
        result->vt = VT_I2;
        result->iVal = status;
    }
    return S_OK;
}

} // namespace

HRESULT CreateEncryptionObject(REFIID riid, void** ppv) {
    auto* object = new (std::nothrow) EncryptionObject();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace velora_com

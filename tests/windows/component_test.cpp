// The registered VeloraUtilities.dll through the system's component services
// under Wine: created by ProgID and by class identifier for the interface the
// programmer uses, the fixed lines through its table slots with the Linux
// component's results, and late-bound calls with arguments as a script host
// and Visual Basic pass them (references to variants, references to strings).
#include "VeloraUtilities.h"
#include "cipher_case_runner.h"
#include "platform/com_holders.h"
#include "version_info.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace velora_com;

class RegisteredComponent : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(apartment_.Initialised()); }
    pw::ComApartment apartment_;
};

TEST_F(RegisteredComponent, ProgIdLeadsToTheClass) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"VeloraUtilities.Encryption", &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Encryption));
}

TEST_F(RegisteredComponent, TheFixedLinesGiveTheLinuxComponentsResults) {
    pw::ComPtr<_Encryption> cipher;
    ASSERT_EQ(CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption,
                               cipher.PutVoid()),
              S_OK);
    ExpectTabledResults(cipher.Get(), PW_CIPHER_CASES);
}

TEST_F(RegisteredComponent, AnswersOnlyItsInterfaces) {
    pw::ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.PutVoid()),
              S_OK);
    pw::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, dispatch.PutVoid()), S_OK);
    pw::ComPtr<IClassFactory> factory;
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, factory.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(factory);
}

// A late-bound call of encrypt or decrypt: the key as a string, the text and
// the output as each kind of reference a client may pass.
struct ByRefCase {
    const char* how;
    const wchar_t* method;
    const wchar_t* text;
    bool textByVariant;   // VT_BYREF|VT_VARIANT (a script's variable), else VT_BYREF|VT_BSTR
    bool outputByVariant; // the same for the [in, out] output
    bool outputEmpty;     // the output variable holds nothing yet (VT_EMPTY)
    int16_t status;
    const wchar_t* output; // afterwards; nullptr: the output variable is still empty
};

void PrintTo(const ByRefCase& c, std::ostream* out) { *out << c.how; }

class LateBound : public RegisteredComponent, public ::testing::WithParamInterface<ByRefCase> {};

TEST_P(LateBound, TextsGoInAndComeBackByReference) {
    const ByRefCase& c = GetParam();
    pw::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               dispatch.PutVoid()),
              S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(c.method);
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);

    // Held by the "client": its variables as variants and strings.
    pw::Bstr key(L"tarnlow");
    BSTR textString = SysAllocString(c.text);
    BSTR outputString = SysAllocString(L"old");
    VARIANT textVariable, outputVariable;
    VariantInit(&textVariable);
    VariantInit(&outputVariable);
    textVariable.vt = VT_BSTR;
    textVariable.bstrVal = SysAllocString(c.text);
    if (!c.outputEmpty) {
        outputVariable.vt = VT_BSTR;
        outputVariable.bstrVal = SysAllocString(L"old");
    }

    VARIANT args[3]; // the last argument first
    for (VARIANT& a : args) {
        VariantInit(&a);
    }
    args[2].vt = VT_BSTR;
    args[2].bstrVal = key.Get();
    if (c.textByVariant) {
        args[1].vt = VT_BYREF | VT_VARIANT;
        args[1].pvarVal = &textVariable;
    } else {
        args[1].vt = VT_BYREF | VT_BSTR;
        args[1].pbstrVal = &textString;
    }
    if (c.outputByVariant) {
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &outputVariable;
    } else {
        args[0].vt = VT_BYREF | VT_BSTR;
        args[0].pbstrVal = &outputString;
    }
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK)
        << c.how;
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, c.status) << c.how;
    if (c.output == nullptr) {
        EXPECT_EQ(outputVariable.vt, VT_EMPTY) << c.how;
    } else if (c.outputByVariant) {
        ASSERT_EQ(outputVariable.vt, VT_BSTR) << c.how;
        EXPECT_EQ(std::wstring(outputVariable.bstrVal), c.output) << c.how;
    } else {
        EXPECT_EQ(std::wstring(outputString), c.output) << c.how;
    }
    VariantClear(&textVariable);
    VariantClear(&outputVariable);
    SysFreeString(textString);
    SysFreeString(outputString);
}

constexpr wchar_t kEnciphered[] = L"7C949E28EF4FA41EBF561483B8171267"; // ":00000001FF"
INSTANTIATE_TEST_SUITE_P(
    ClientsPassings, LateBound,
    ::testing::Values(ByRefCase{"script variables", L"encrypt", L":00000001FF", true, true, false,
                                1, kEnciphered},
                      ByRefCase{"script variable not yet assigned", L"encrypt", L":00000001FF",
                                true, true, true, 1, kEnciphered},
                      ByRefCase{"Visual Basic string references", L"encrypt", L":00000001FF", false,
                                false, false, 1, kEnciphered},
                      ByRefCase{"mixed", L"encrypt", L":00000001FF", true, false, false, 1,
                                kEnciphered},
                      ByRefCase{"script variables, deciphered", L"decrypt", kEnciphered, true, true,
                                false, 1, L":00000001FF"},
                      ByRefCase{"refused: the variable keeps its text", L"decrypt", L"0123", true,
                                true, false, -1, L"old"},
                      ByRefCase{"refused: an unassigned variable stays empty", L"decrypt", L"0123",
                                true, true, true, -1, nullptr}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(RegisteredComponent, AMismatchedArgumentIsRefusedWithItsPosition) {
    pw::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               dispatch.PutVoid()),
              S_OK);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 5;
    VARIANT args[3];
    for (VARIANT& a : args) {
        VariantInit(&a);
    }
    args[2].vt = VT_BSTR; // key, passed by value (NULL: the empty string)
    args[1].vt = VT_BYREF | VT_VARIANT;
    args[1].pvarVal = &number; // a number where the text belongs
    BSTR out = nullptr;
    args[0].vt = VT_BYREF | VT_BSTR;
    args[0].pbstrVal = &out;
    DISPPARAMS params{args, nullptr, 3, 0};
    UINT argErr = 99;
    EXPECT_EQ(dispatch->Invoke(DISPID_encrypt, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                               nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    EXPECT_EQ(out, nullptr);
}

// The library file itself: the mark of a self-registering server in its
// version resource, and the type library in its resources describing the
// class and interface as VeloraUtilities.h declares them.
std::wstring LibraryPath() {
    std::wstring path;
    for (const char* p = PW_VELORA_DLL; *p != 0; ++p) {
        path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    }
    return path;
}

TEST(ComponentLibrary, VersionResourceMarksASelfRegisteringServer) {
    const testutil::VersionInfo info(LibraryPath());
    EXPECT_TRUE(info.String(L"OLESelfRegister").has_value());
    EXPECT_EQ(info.FileVersion(), L"1.0.0.0");
}

TEST(ComponentLibrary, EmbeddedTypeLibraryDescribesTheDualInterface) {
    pw::ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(LibraryPath().c_str(), REGKIND_NONE, library.Put()), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(libAttr->guid, LIBID_VeloraUtilities));
    EXPECT_EQ(libAttr->wMajorVerNum, kTypeLibMajor);
    EXPECT_EQ(libAttr->wMinorVerNum, kTypeLibMinor);
    EXPECT_EQ(libAttr->lcid, kTypeLibLcid);
    library->ReleaseTLibAttr(libAttr);

    pw::ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_Encryption, coclass.Put()), S_OK);

    pw::ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID__Encryption, dispatch.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    dispatch->ReleaseTypeAttr(attr);

    // The interface side of the dual interface: its own six methods after
    // IDispatch's seven slots, each with the dispatch identifier of the header.
    HREFTYPE interfaceRef = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &interfaceRef), S_OK);
    pw::ComPtr<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(interfaceRef, vtable.Put()), S_OK);
    const struct {
        const wchar_t* name;
        DISPID id;
        short slot;
    } methods[] = {
        {L"encrypt", DISPID_encrypt, 7},
        {L"decrypt", DISPID_decrypt, 8},
        {L"stringToBytes", DISPID_stringToBytes, 9},
        {L"bytesToHex", DISPID_bytesToHex, 10},
        {L"bytesToString", DISPID_bytesToString, 11},
        {L"hexToBytes", DISPID_hexToBytes, 12},
    };
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cFuncs, 6);
    EXPECT_EQ(attr->cbSizeVft, kEncryptionSlots * sizeof(void*));
    vtable->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < 6; ++i) {
        FUNCDESC* func = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &func), S_OK);
        BSTR name = nullptr;
        UINT names = 0;
        vtable->GetNames(func->memid, &name, 1, &names);
        EXPECT_EQ(std::wstring(name), methods[i].name);
        EXPECT_EQ(func->memid, methods[i].id) << methods[i].id;
        EXPECT_EQ(func->oVft / static_cast<short>(sizeof(void*)), methods[i].slot);
        SysFreeString(name);
        vtable->ReleaseFuncDesc(func);
    }
}

} // namespace

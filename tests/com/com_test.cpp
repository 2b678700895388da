// The VeloraUtilities component through component services, called the way
// the programmer calls it: CoInitialize, CoCreateInstance by class and
// interface identifier, methods through their table slots, strings freed,
// object released.
#include "Encryption.h"
#include "VeloraUtilities.h"
#include "platform/com.h"
#include "platform/com_holders.h"

#include "box_recorder.h"
#include "exported_symbols.h"
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace velora_com;

namespace {

// Path of the built library, used both for dlopen and for comparing the registered server path.
const char* const kLibrary = PW_VELORA_LIBRARY; // the built libVeloraUtilities.so

// The table entry at SLOT of an interface pointer.
template <typename Fn> Fn slot(void* object, int index) {
    // The first word of an interface object points at its function table. Slots 0..6 hold the
    // three IUnknown and four IDispatch methods, so the component's own methods start at 7.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[index]);
}
using TextMethod = HRESULT (*)(void*, BSTR, BSTR, BSTR*, int16_t*);
using TextToBytes = HRESULT (*)(void*, BSTR*, SAFEARRAY**, int16_t*);
using BytesToText = HRESULT (*)(void*, SAFEARRAY**, BSTR*, int16_t*);

// Owns one BSTR for a scope. A default Bstr holds null, so &p can be passed as an out parameter
// for the callee to fill; the destructor frees whatever ends up there.
struct Bstr {
    BSTR p = nullptr;
    Bstr() = default;
    explicit Bstr(const char16_t* text) : p(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(p); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // A null BSTR reads as the empty string, since SysStringLen gives 0 for null.
    std::u16string str() const { return std::u16string(p ? p : u"", SysStringLen(p)); }
};

SAFEARRAY* makeBytes(const std::vector<uint8_t>& bytes) {
    // A zero-based byte vector; the memcpy is skipped for an empty input, where bytes.data() may
    // be null.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(array->pvData, bytes.data(), bytes.size());
    }
    return array;
}

std::vector<uint8_t> bytesOf(SAFEARRAY* array) {
    // high starts at -1 so that an empty array, whose upper bound is -1, gives a count of -1 - 0 +
    // 1 = 0.
    int32_t low = 0, high = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &high), S_OK);
    // The data lock lasts only until return, and the vector copies the bytes first, so the caller
    // may destroy the array right after.
    const pw::SafeArrayData data(array);
    EXPECT_TRUE(data);
    const auto* first = static_cast<const uint8_t*>(data.Get());
    return std::vector<uint8_t>(first, first + (high - low + 1));
}

// The component registered into a temporary store, and the library's own
// entry points for the checks that need them.
class ComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name joins the process id and the test name, so separate processes and
        // separate tests each get their own store.
        store_ = fs::temp_directory_path() /
                 ("pw-com-store-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Starts from an empty store even if the directory already exists.
        fs::remove_all(store_);
        // Points the component services at this store before registration, so DllRegisterServer
        // writes its entries there.
        PwSetComponentStore(store_.c_str());
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not in the
        // middle of a test.
        library_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        registerServer_ =
            reinterpret_cast<PFN_DllRegisterServer>(dlsym(library_, "DllRegisterServer"));
        unregisterServer_ =
            reinterpret_cast<PFN_DllUnregisterServer>(dlsym(library_, "DllUnregisterServer"));
        canUnloadNow_ = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(library_, "DllCanUnloadNow"));
        ASSERT_TRUE(registerServer_ && unregisterServer_ && canUnloadNow_);
        // Registration has to come before CoCreateInstance, which looks the class up in the store.
        ASSERT_EQ(registerServer_(), S_OK);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        // Releases the object from create() before CoUninitialize, and before dlclose unmaps its
        // code.
        if (object_ != nullptr) {
            object_->Release();
        }
        CoUninitialize();
        PwSetComponentStore(nullptr);
        PwClearErrorInfo();
        if (library_ != nullptr) {
            dlclose(library_);
        }
        fs::remove_all(store_);
    }

    // Keeps the new object in object_ so that TearDown releases it. Tests release only the extra
    // references they take.
    _Encryption* create() {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption,
                                   &object),
                  S_OK);
        object_ = static_cast<_Encryption*>(object);
        return object_;
    }

    fs::path store_;
    void* library_ = nullptr;
    PFN_DllRegisterServer registerServer_ = nullptr;
    PFN_DllUnregisterServer unregisterServer_ = nullptr;
    PFN_DllCanUnloadNow canUnloadNow_ = nullptr;
    _Encryption* object_ = nullptr;
    // Captures the message boxes the component would show; tests read them back through boxes()
    // and Lines().
    testutil::BoxRecorder box_;
};

// Creates the object without create() and releases it by hand, so the reference count and the
// unload answer can be checked from start to end.
TEST_F(ComponentTest, DecryptThroughSlot8AsTheProgrammerCallsIt) {
    void* object = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption, &object),
        S_OK);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a live object keeps the library";

    BSTR key = SysAllocString(u"tarnlow");
    BSTR plain = SysAllocString(u":10240000000102030405060708090A0B0C0D0E0F64");
    BSTR line = nullptr;
    int16_t status = 0;
    // Slot 7 is encrypt: the key and text go in as strings, and line is an out string that starts
    // null.
    ASSERT_EQ(slot<TextMethod>(object, 7)(object, key, plain, &line, &status), S_OK);
    EXPECT_EQ(status, 1);
    // The 44-character text pads to 48 bytes, six blocks of 8, each written as 16 digits: 16 * (44
    // / 8 + 1) = 96.
    EXPECT_EQ(SysStringLen(line), 16u * (44 / 8 + 1));

    BSTR record = nullptr; // one output string for every line, empty at first
    // Slot 8 is decrypt: it turns the cipher line back into the original text in record.
    ASSERT_EQ(slot<TextMethod>(object, 8)(object, key, line, &record, &status), S_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::u16string(record), std::u16string(plain));
    EXPECT_EQ(std::u16string(key), u"tarnlow") << "in strings stay as they are";

    // A line that is not deciphered leaves the previous record in place.
    BSTR blank = SysAllocString(u"");
    // Keeps the pointer itself, to show that record was neither freed nor replaced.
    BSTR before = record;
    ASSERT_EQ(slot<TextMethod>(object, 8)(object, key, blank, &record, &status), S_OK);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(record, before);
    EXPECT_TRUE(box_.boxes().empty());

    for (BSTR s : {key, plain, line, record, blank}) {
        SysFreeString(s);
    }
    // Release returns the new count; 0 means this was the last reference, after which the library
    // answers that it can unload.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComponentTest, EachMethodSitsAtItsSlot) {
    _Encryption* e = create();
    ASSERT_NE(e, nullptr);
    // The plain C++ class, whose results are the expected values for calls through the table.
    velora::Encryption reference;
    int16_t status = 0;

    // 7 encrypt: the same cipher text as the plain class gives.
    Bstr key(u"k3y"), text(u"Hello, world"), out;
    ASSERT_EQ(slot<TextMethod>(e, 7)(e, key.p, text.p, &out.p, &status), S_OK);
    std::u16string expected;
    reference.encrypt(u"k3y", u"Hello, world", expected);
    EXPECT_EQ(out.str(), expected);

    // 8 decrypt
    Bstr back;
    ASSERT_EQ(slot<TextMethod>(e, 8)(e, key.p, out.p, &back.p, &status), S_OK);
    EXPECT_EQ(back.str(), u"Hello, world");

    // 9 stringToBytes
    Bstr ab(u"AB\u00e9");
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(slot<TextToBytes>(e, 9)(e, &ab.p, &array, &status), S_OK);
    EXPECT_EQ(status, 1);
    // U+00E9 becomes the single byte 0xE9, one byte per character.
    EXPECT_EQ(bytesOf(array), (std::vector<uint8_t>{0x41, 0x42, 0xE9}));
    SafeArrayDestroy(array);

    // 10 bytesToHex
    array = makeBytes({0x0A, 0xFF});
    Bstr hex;
    ASSERT_EQ(slot<BytesToText>(e, 10)(e, &array, &hex.p, &status), S_OK);
    // Each byte becomes two uppercase digits: 0x0A gives "0A" and 0xFF gives "FF".
    EXPECT_EQ(hex.str(), u"0AFF");
    SafeArrayDestroy(array);

    // 11 bytesToString
    array = makeBytes({0x41, 0x00, 0x80});
    Bstr str;
    ASSERT_EQ(slot<BytesToText>(e, 11)(e, &array, &str.p, &status), S_OK);
    // 0x00 stays inside the string as a counted unit, and 0x80 becomes U+20AC, so bytes pass
    // through a code page and not straight to the same code.
    EXPECT_EQ(str.str(), std::u16string(u"A\0\u20ac", 3));
    SafeArrayDestroy(array);

    // 12 hexToBytes
    Bstr digits(u"0aff0aff0aff0aff");
    array = nullptr;
    // Lowercase digits are accepted, and 16 digits give 8 bytes.
    ASSERT_EQ(slot<TextToBytes>(e, 12)(e, &digits.p, &array, &status), S_OK);
    EXPECT_EQ(bytesOf(array), (std::vector<uint8_t>{10, 255, 10, 255, 10, 255, 10, 255}));
    SafeArrayDestroy(array);
}

TEST_F(ComponentTest, OutputsAreReplacedOnSuccessAndUntouchedOnRefusal) {
    _Encryption* e = create();
    int16_t status = 0;

    // In/out text: the old string is freed and a new one stored (ASan checks the free).
    Bstr key(u"tarnlow"), text(u"abc");
    // Starts non-null so the call has an old string to free before it stores the new one.
    BSTR out = SysAllocString(u"old value");
    ASSERT_EQ(e->encrypt(key.p, text.p, &out, &status), S_OK);
    // Three bytes pad to one block, which gives 16 digits.
    EXPECT_EQ(SysStringLen(out), 16u);

    // decrypt of 14 or 17 digits: -1, output as it was, no box.
    for (const char16_t* bad : {u"00112233445566", u"00112233445566778"}) {
        BSTR kept = out;
        Bstr line(bad);
        // S_OK even though the line is refused: 14 and 17 digits are not a multiple of 16, and
        // decrypt reports this only through status.
        ASSERT_EQ(e->decrypt(key.p, line.p, &out, &status), S_OK);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(out, kept);
    }
    EXPECT_TRUE(box_.boxes().empty());
    SysFreeString(out);

    // stringToBytes of empty text and hexToBytes of 15 digits keep the caller's array.
    SAFEARRAY* array = makeBytes({1, 2, 3});
    // The pointer identity shows that neither refusal destroyed or replaced the array.
    SAFEARRAY* const original = array;
    Bstr empty(u""), fifteen(u"0123456789ABCDE");
    // Empty text and an odd count of 15 digits are refused through status alone, with no call
    // error.
    ASSERT_EQ(e->stringToBytes(&empty.p, &array, &status), S_OK);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(e->hexToBytes(&fifteen.p, &array, &status), S_OK);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(array, original);
    EXPECT_EQ(bytesOf(array), (std::vector<uint8_t>{1, 2, 3}));

    // On success the old array is destroyed and a new one stored.
    Bstr hex(u"0102030405060708");
    // This call destroys the three-byte array and stores an eight-byte one in its place.
    ASSERT_EQ(e->hexToBytes(&hex.p, &array, &status), S_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(bytesOf(array), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(hex.str(), u"0102030405060708") << "strIn is not changed";
    SafeArrayDestroy(array);

    // An empty array from an outside caller gives empty text; an absent one is error 9.
    array = SafeArrayCreateVector(VT_UI1, 0, 0);
    Bstr none;
    // An empty array gives an empty but valid string, with status 1.
    ASSERT_EQ(e->bytesToHex(&array, &none.p, &status), S_OK);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(SysStringLen(none.p), 0u);
    SafeArrayDestroy(array);
    array = nullptr;
    // A null array is refused as a call error instead of through status.
    EXPECT_EQ(e->bytesToString(&array, &none.p, &status), PwAutomationErrorResult(9));
}

struct FailingCall {
    const char* name;
    int number;
    const char* description;
};

TEST_F(ComponentTest, FailedCallsCarryNumberAndDescription) {
    _Encryption* e = create();
    int16_t status = 7;

    // encrypt of an empty text: error 9, sbuffer keeps its value.
    Bstr key(u"tarnlow"), empty(u"");
    BSTR out = SysAllocString(u"keep");
    HRESULT hr = e->encrypt(key.p, empty.p, &out, &status);
    // 0x800A0009 carries error 9 in its low word; 0x800A000D below carries 13 the same way.
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x800A0009u);
    EXPECT_EQ(std::u16string(out), u"keep");
    SysFreeString(out);
    int32_t number = 0;
    BSTR source = nullptr, description = nullptr;
    // PwGetErrorInfo gives the caller ownership of source and description, hence the frees.
    ASSERT_EQ(PwGetErrorInfo(&number, &source, &description), S_OK);
    EXPECT_EQ(number, 9);
    EXPECT_EQ(std::u16string(description), u"Subscript out of range");
    EXPECT_EQ(std::u16string(source), u"VeloraUtilities");
    SysFreeString(source);
    SysFreeString(description);
    EXPECT_EQ(PwGetErrorInfo(&number, nullptr, nullptr), S_FALSE) << "taken once";

    // hexToBytes with a G0 pair: error 13; the caller holds the new, partly filled array.
    Bstr bad(u"0102G00304050607");
    SAFEARRAY* array = makeBytes({9, 9});
    hr = e->hexToBytes(&bad.p, &array, &status);
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x800A000Du);
    ASSERT_EQ(PwGetErrorInfo(&number, nullptr, &description), S_OK);
    EXPECT_EQ(number, 13);
    EXPECT_EQ(std::u16string(description), u"Type mismatch");
    SysFreeString(description);
    // Digits are converted pair by pair: "01" and "02" fill the first two bytes, "G0" stops the
    // conversion, and the other six bytes stay zero. The caller's old {9, 9} array has already
    // been replaced.
    EXPECT_EQ(bytesOf(array), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
    SafeArrayDestroy(array);

    // decrypt never fails as a call: the description goes to a box captioned with the
    // component's name, and the status is -1.
    BSTR record = SysAllocString(u"previous");
    Bstr g0(u"G000000000000000");
    ASSERT_EQ(e->decrypt(key.p, g0.p, &record, &status), S_OK);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(std::u16string(record), u"previous");
    // The box text is the component's name, a colon and the description.
    EXPECT_EQ(box_.Lines(), std::vector<std::string>{"VeloraUtilities: Type mismatch"});
    SysFreeString(record);
}

// ---------------------------------------------------------------------------
// Late-bound calls

HRESULT invoke(IDispatch* d, DISPID id, std::vector<VARIANT> argsInOrder, VARIANT* result,
               EXCEPINFO* excep = nullptr, uint32_t* argErr = nullptr) {
    // Invoke takes arguments last first, so the list is reversed; in a two-argument call the first
    // parameter becomes rgvarg[1].
    std::vector<VARIANT> reversed(argsInOrder.rbegin(), argsInOrder.rend());
    // No named arguments: cNamedArgs is 0, so every parameter is positional.
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    // The reserved IID must be IID_NULL, and every call is made as a method call.
    return d->Invoke(id, IID_NULL, 0x0409, DISPATCH_METHOD, &params, result, excep, argErr);
}

// The variant borrows TEXT without copying it, so the caller still frees the string.
VARIANT textArg(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}
// By reference: the callee may replace *text, the same contract as an in/out BSTR parameter.
VARIANT textRef(BSTR* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR | VT_BYREF;
    v.pbstrVal = text;
    return v;
}
// By reference, so stringToBytes and hexToBytes can store a new array in *array.
VARIANT bytesRef(SAFEARRAY** array) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    v.pparray = array;
    return v;
}

TEST_F(ComponentTest, DispatchNamesAndTypeInformation) {
    _Encryption* e = create();
    uint32_t count = 9;
    // No type information is offered, so names resolve only through GetIDsOfNames.
    EXPECT_EQ(e->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(e->GetTypeInfo(0, 0x0409, &info), E_NOTIMPL);

    const struct {
        const char16_t* name;
        DISPID id;
    } names[] = {
        {u"encrypt", 0x60030000},    {u"decrypt", 0x60030001},       {u"stringToBytes", 0x60030002},
        {u"bytesToHex", 0x60030003}, {u"bytesToString", 0x60030004}, {u"hexToBytes", 0x60030005},
        {u"HEXTOBYTES", 0x60030005}, // automation names ignore case
    };
    for (const auto& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        EXPECT_EQ(e->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &id), S_OK);
        EXPECT_EQ(id, n.id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(u"encrypted");
    DISPID id = 0;
    // An unknown name, even one that begins with a known name, is refused, and its id is set to
    // DISPID_UNKNOWN.
    EXPECT_EQ(e->GetIDsOfNames(IID_NULL, &unknown, 1, 0x0409, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(ComponentTest, InvokeRunsTheSixMethods) {
    _Encryption* e = create();
    VARIANT result;
    VariantInit(&result);

    Bstr key(u"tarnlow"), plain(u":00000001FF");
    BSTR line = nullptr, back = nullptr;
    ASSERT_EQ(
        invoke(e, DISPID_encrypt, {textArg(key.p), textArg(plain.p), textRef(&line)}, &result),
        S_OK);
    // The method's status comes back as the result, a VT_I2 variant.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 1);
    ASSERT_EQ(invoke(e, DISPID_decrypt, {textArg(key.p), textArg(line), textRef(&back)}, &result),
              S_OK);
    EXPECT_EQ(std::u16string(back), u":00000001FF");

    BSTR ab = SysAllocString(u"AB");
    SAFEARRAY* array = nullptr;
    // array starts null and is filled by stringToBytes; bytesToHex and bytesToString then read
    // that same array.
    ASSERT_EQ(invoke(e, DISPID_stringToBytes, {textRef(&ab), bytesRef(&array)}, &result), S_OK);
    BSTR hex = nullptr, str = nullptr;
    ASSERT_EQ(invoke(e, DISPID_bytesToHex, {bytesRef(&array), textRef(&hex)}, &result), S_OK);
    // 'A' is 0x41 and 'B' is 0x42.
    EXPECT_EQ(std::u16string(hex), u"4142");
    ASSERT_EQ(invoke(e, DISPID_bytesToString, {bytesRef(&array), textRef(&str)}, &result), S_OK);
    EXPECT_EQ(std::u16string(str), u"AB");

    // A component error comes back as DISP_E_EXCEPTION with the error in EXCEPINFO.
    BSTR g0 = SysAllocString(u"G000000000000000");
    EXCEPINFO excep{};
    ASSERT_EQ(invoke(e, DISPID_hexToBytes, {textRef(&g0), bytesRef(&array)}, &result, &excep),
              DISP_E_EXCEPTION);
    // scode is the same HRESULT that the direct call returns for error 13.
    EXPECT_EQ(static_cast<uint32_t>(excep.scode), 0x800A000Du);
    EXPECT_EQ(std::u16string(excep.bstrDescription), u"Type mismatch");
    // The EXCEPINFO strings belong to the caller after the call.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);

    // Calls the dispatch refuses before running anything.
    uint32_t argErr = 99;
    // Refused before the method runs: one argument where two are required.
    EXPECT_EQ(invoke(e, DISPID_hexToBytes, {textRef(&g0)}, &result), DISP_E_BADPARAMCOUNT);
    // A by-value string where a by-reference one is required. argErr indexes the reversed list, so
    // parameter 0 of two sits at index 1.
    EXPECT_EQ(
        invoke(e, DISPID_hexToBytes, {textArg(g0), bytesRef(&array)}, &result, nullptr, &argErr),
        DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u) << "the first parameter is the last variant";
    // One past the six ids 0x60030000..0x60030005 listed above.
    EXPECT_EQ(invoke(e, 0x60030006, {}, &result), DISP_E_MEMBERNOTFOUND);

    for (BSTR s : {line, back, ab, hex, str, g0}) {
        SysFreeString(s);
    }
    // Destroys the array that the failed hexToBytes left in place.
    SafeArrayDestroy(array);
}

// ---------------------------------------------------------------------------
// Creation, registration and the store

std::string readAll(const fs::path& path) {
    // Reads the whole file as text; a missing file gives an empty string.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ComponentTest, RegistrationWritesAndRemovesTheThreeEntries) {
    // Registration in SetUp has already written one entry each for the class, the type library and
    // the interface, named after their identifiers.
    const fs::path classEntry = store_ / "class-{582A991F-A44F-40A6-87CB-49D1D728406E}.entry";
    const fs::path libEntry = store_ / "typelib-{98EA20B0-BE85-44B7-9A2D-54F92ACD00F9}.entry";
    const fs::path ifaceEntry = store_ / "interface-{C0120135-FE2A-42C9-BEF6-8B3CFE67A24F}.entry";
    ASSERT_TRUE(fs::exists(classEntry));
    ASSERT_TRUE(fs::exists(libEntry));
    ASSERT_TRUE(fs::exists(ifaceEntry));
    std::string klass = readAll(classEntry);
    // Each value is a key=value line that ends in a newline.
    EXPECT_NE(klass.find("threadingmodel=Apartment\n"), std::string::npos) << klass;
    EXPECT_NE(klass.find("progid=VeloraUtilities.Encryption\n"), std::string::npos) << klass;
    EXPECT_NE(readAll(libEntry).find("version=1.0\n"), std::string::npos);
    EXPECT_NE(readAll(ifaceEntry).find("base={00020400-0000-0000-C000-000000000046}"),
              std::string::npos);

    char server[4096];
    // The stored form may be relative (see the store test), so equivalent() compares resolved
    // paths.
    ASSERT_EQ(PwStoreReadValue("class", CLSID_Encryption, "server", server, sizeof server), S_OK);
    EXPECT_TRUE(fs::equivalent(server, kLibrary)) << server;

    CLSID byName{};
    // The progid written in the class entry resolves back to the class id.
    ASSERT_EQ(CLSIDFromProgID(u"VeloraUtilities.Encryption", &byName), S_OK);
    EXPECT_TRUE(byName == CLSID_Encryption);

    ASSERT_EQ(unregisterServer_(), S_OK);
    EXPECT_FALSE(fs::exists(classEntry));
    EXPECT_FALSE(fs::exists(libEntry));
    EXPECT_FALSE(fs::exists(ifaceEntry));
    // A non-null start value shows that a failed creation clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption, &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComponentTest, CreationNeedsAnInitialisedThreadAndAKnownInterface) {
    // Undoes the CoInitialize from SetUp, so creation finds the thread uninitialised.
    CoUninitialize();
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second CoInitialize on the same thread gives S_FALSE and needs its own CoUninitialize,
    // done next; TearDown undoes the first one.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();

    const IID unknownIid = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(
        CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, unknownIid, &object),
        E_NOINTERFACE);
    // An unknown class id fails at lookup, before any interface is asked for.
    EXPECT_EQ(CoCreateInstance(unknownIid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);

    // Through the factory: no aggregation; a lock keeps the library; the same object
    // answers IUnknown, IDispatch and _Encryption.
    void* f = nullptr;
    ASSERT_EQ(
        CoGetClassObject(CLSID_Encryption, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &f),
        S_OK);
    auto* factory = static_cast<IClassFactory*>(f);
    IUnknown* outer = factory;
    // Passing any outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    // The lock counts on the library and not on the factory, so releasing the factory still leaves
    // the library unable to unload.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    // The lock was taken through a factory that is gone; take a fresh one to undo it.
    ASSERT_EQ(
        CoGetClassObject(CLSID_Encryption, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &f),
        S_OK);
    factory = static_cast<IClassFactory*>(f);
    // Removing the lock, with no objects alive, lets the library unload.
    EXPECT_EQ(factory->LockServer(0), S_OK);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);

    _Encryption* e = create();
    void* asDispatch = nullptr;
    void* asUnknown = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IDispatch, &asDispatch), S_OK);
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, &asUnknown), S_OK);
    EXPECT_EQ(asDispatch, static_cast<void*>(e));
    EXPECT_EQ(asUnknown, static_cast<void*>(e));
    // The two QueryInterface calls raised the count to 3. These releases bring it down to 1, the
    // reference that TearDown drops.
    EXPECT_EQ(e->Release(), 2u);
    EXPECT_EQ(e->Release(), 1u);
}

TEST(ComponentServices, ApartmentAndErrorInformationArePerThread) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Sets error information on this thread only.
    PwSetErrorInfo(9, u"here", u"Subscript out of range");
    HRESULT otherCreate = S_OK, otherError = S_OK;
    // This thread never calls CoInitialize, so creation fails there, and it sees no error
    // information.
    std::thread other([&] {
        void* object = nullptr;
        otherCreate = CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER,
                                       IID__Encryption, &object);
        otherError = PwGetErrorInfo(nullptr, nullptr, nullptr);
    });
    other.join();
    EXPECT_EQ(otherCreate, CO_E_NOTINITIALIZED);
    EXPECT_EQ(otherError, S_FALSE);
    // The main thread's error information is still present after the other thread's read.
    EXPECT_EQ(PwGetErrorInfo(nullptr, nullptr, nullptr), S_OK);
    CoUninitialize();
}

TEST(ComponentServices, StoreEntriesAndTheirValues) {
    // A nested path under a private root, so a server placed under the root can be written
    // relative to the store.
    const fs::path root = fs::temp_directory_path() / ("pw-store-" + std::to_string(::getpid()));
    const fs::path store = root / "share/pagewright/components";
    fs::remove_all(root);
    PwSetComponentStore(store.c_str());
    const GUID id = {0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

    // A null-terminated list of name and value pairs.
    const char* outside[] = {"server", "/opt/elsewhere/libX.so", "name", "X", nullptr};
    ASSERT_EQ(PwStoreWriteEntry("class", id, outside), S_OK);
    char value[64];
    ASSERT_EQ(PwStoreReadValue("class", id, "server", value, sizeof value), S_OK);
    EXPECT_STREQ(value, "/opt/elsewhere/libX.so") << "a server outside the tree stays absolute";
    EXPECT_EQ(PwStoreReadValue("class", id, "progid", value, sizeof value), S_FALSE);
    // Eight bytes cannot hold the 22-character path plus its terminating zero.
    EXPECT_EQ(PwStoreReadValue("class", id, "server", value, 8), E_OUTOFMEMORY);
    // A kind with no entry for this id reads as not registered.
    EXPECT_EQ(PwStoreReadValue("typelib", id, "server", value, sizeof value), REGDB_E_CLASSNOTREG);

    // A server inside the tree is written relative to the store, read back absolute.
    const std::string inside = (root / "lib/libY.so").string();
    const char* pairs[] = {"server", inside.c_str(), nullptr};
    ASSERT_EQ(PwStoreWriteEntry("class", id, pairs), S_OK);
    ASSERT_EQ(PwStoreReadValue("class", id, "server", value, sizeof value), S_OK);
    EXPECT_EQ(std::string(value), inside);
    char guid[PW_GUID_STRING_SIZE];
    PwGuidToString(id, guid);
    std::ifstream entry(store / ("class-" + std::string(guid) + ".entry"));
    std::string line;
    std::getline(entry, line);
    // From components up to root is three levels (components, pagewright, share), hence ../../../.
    EXPECT_EQ(line, "server=../../../lib/libY.so");

    const char* broken[] = {"name", "two\nlines", nullptr};
    // A value containing a newline would break the one-value-per-line format.
    EXPECT_EQ(PwStoreWriteEntry("class", id, broken), E_INVALIDARG);
    // A kind containing path separators is refused.
    EXPECT_EQ(PwStoreWriteEntry("../escape", id, outside), E_INVALIDARG);
    EXPECT_EQ(PwStoreRemoveEntry("class", id), S_OK);
    // The second removal finds nothing and returns S_FALSE.
    EXPECT_EQ(PwStoreRemoveEntry("class", id), S_FALSE);
    PwSetComponentStore(nullptr);
    fs::remove_all(root);
}

TEST(ComponentLibrary, ExportsExactlyTheFourServerEntryPoints) {
    // Any extra exported symbol breaks the equality, not just a missing one.
    EXPECT_EQ(testutil::ExportedSymbols(kLibrary),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}));
}

TEST(ComponentLibrary, CarriesVersionInformationAndTheSelfRegisterMark) {
    // Reads the .pw_version section through readelf; the quotes keep a path with spaces as one
    // argument.
    std::string command = std::string("readelf -p .pw_version '") + kLibrary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        text += line;
    }
    // pclose returns readelf's exit status, which must be 0.
    ASSERT_EQ(pclose(pipe), 0);
    for (const char* item :
         {"FileVersion=1.00", "ProductVersion=1.00", "ProductName=VeloraUtilities",
          "InternalName=VeloraUtilities", "OLESelfRegister"}) {
        EXPECT_NE(text.find(item), std::string::npos) << item << " in\n" << text;
    }
}

TEST(ComponentLibrary, TheBuildRegisteredItInTheDefaultStore) {
    // Without an explicit store the one beside the platform library is used:
    // the build tree's share/pagewright/components.
    PwSetComponentStore(nullptr);
    // When the variable is set, the default store is not the build's, so the test has nothing to
    // check.
    if (std::getenv("PAGEWRIGHT_COMPONENT_STORE") != nullptr) {
        GTEST_SKIP() << "PAGEWRIGHT_COMPONENT_STORE overrides the default store";
    }
    // PW_BUILD_STORE is where the build registered the component.
    EXPECT_TRUE(fs::equivalent(PwGetComponentStore(), PW_BUILD_STORE));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    void* object = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER, IID__Encryption, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoUninitialize();
}

// ---------------------------------------------------------------------------
// The platform's value types

TEST(ComponentTypes, StringLayoutIsByteLengthThenUnitsThenZero) {
    BSTR s = SysAllocString(u"abc");
    uint32_t prefix = 0;
    // The four bytes before the first unit hold the byte length, not the unit count: 3 units * 2
    // bytes = 6.
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    // A terminating zero follows the units but is not counted.
    EXPECT_EQ(s[3], u'\0');
    SysFreeString(s);

    BSTR withNul = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(withNul), 3u) << "the length, not the first zero, counts";
    SysFreeString(withNul);
    // A null source still allocates two zeroed units plus the terminator.
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(zeros[0], 0);
    EXPECT_EQ(zeros[2], 0);
    SysFreeString(zeros);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // A 3-byte euro sign becomes one unit, and a 4-byte character becomes a surrogate pair.
    BSTR utf = PwSysAllocStringUtf8("\xE2\x82\xAC x \xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(utf), u"\u20ac x \U0001F600");
    char back[32];
    // 3 + 3 for " x " + 4 = 10 bytes; the terminating zero is not counted.
    EXPECT_EQ(PwSysStringToUtf8(utf, back, sizeof back), 10u);
    EXPECT_STREQ(back, "\xE2\x82\xAC x \xF0\x9F\x98\x80");
    // A short buffer is cut before the character that does not fit whole, and
    // the count is still the whole text's.
    const struct {
        size_t size;
        const char* text;
    } cuts[] = {
        {1, ""}, {3, ""}, {4, "\xE2\x82\xAC"}, {7, "\xE2\x82\xAC x "}, {10, "\xE2\x82\xAC x "}};
    for (const auto& c : cuts) {
        char cut[16];
        // Filling with 'z' shows that the output is zero-terminated at the cut.
        std::memset(cut, 'z', sizeof cut);
        EXPECT_EQ(PwSysStringToUtf8(utf, cut, c.size), 10u) << c.size;
        EXPECT_STREQ(cut, c.text) << c.size;
    }
    // A null buffer of size 0 only measures.
    EXPECT_EQ(PwSysStringToUtf8(utf, nullptr, 0), 10u);
    SysFreeString(utf);
}

TEST(ComponentTypes, ByteArrayBoundsAndLocking) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 3);
    int32_t low = -1, high = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &high), S_OK);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2);
    // A vector has only dimension 1.
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &high), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // Destroy refuses while data access is held, and each Access needs a matching Unaccess.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    {
        // The scoped access locks the array for its lifetime only.
        const pw::SafeArrayData held(a);
        ASSERT_TRUE(held);
        EXPECT_EQ(held.Get(), data);
        EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    }
    EXPECT_FALSE(pw::SafeArrayData(nullptr));
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &high), S_OK);
    // For an empty array the upper bound is the lower bound minus one.
    EXPECT_EQ(high, -1);
    SafeArrayDestroy(empty);
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 3), nullptr) << "only byte arrays";
}

TEST(ComponentTypes, IdentifierTextRoundTripsAndRejectsMalformedText) {
    GUID g{};
    // Hex digits are accepted in either case.
    ASSERT_EQ(PwGuidFromString("{582a991f-A44F-40A6-87CB-49D1D728406E}", &g), S_OK);
    EXPECT_TRUE(g == CLSID_Encryption);
    char text[PW_GUID_STRING_SIZE];
    PwGuidToString(IID_IDispatch, text);
    EXPECT_STREQ(text, "{00020400-0000-0000-C000-000000000046}");
    // In order: empty text, missing braces, one digit short, a non-hex digit, a wrong separator,
    // and a trailing space.
    for (const char* bad :
         {"", "582A991F-A44F-40A6-87CB-49D1D728406E", "{582A991F-A44F-40A6-87CB-49D1D728406}",
          "{582A991F-A44F-40A6-87CB-49D1D728406G}", "{582A991F-A44F-40A6+87CB-49D1D728406E}",
          "{582A991F-A44F-40A6-87CB-49D1D728406E} "}) {
        EXPECT_EQ(PwGuidFromString(bad, &g), CO_E_CLASSSTRING) << bad;
    }
}

} // namespace

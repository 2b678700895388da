// Component services: identifiers, result codes, the three base interfaces,
// length-prefixed UTF-16 strings, byte arrays, variants for late-bound calls,
// per-thread error information, object creation by class identifier and the
// registration store that in-process servers write themselves into.
//
// Interfaces are abstract classes whose virtual functions are the table slots
// in declaration order; they have no virtual destructor, so slot numbers are
// exact (IUnknown 0..2, IDispatch 3..6, then the derived interface's own).
// Objects free themselves in Release. Every function here has C linkage.
//
// On Windows all of this is the system's own (<objbase.h>, <oleauto.h>); this
// header adds the few Pw functions both platforms share (at its end). The
// names of the system's headers are used on both: STDMETHODCALLTYPE for an
// interface method, ULONG for a reference count, OLESTR("...") for a string.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
// (after windows.h)
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>
// Linked statically into every Windows binary.
#define PW_COM_API
// The definition of a server library's entry point (exported by its .def file).
#define PW_SERVER_ENTRY extern "C" HRESULT STDAPICALLTYPE
// Length of the text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" plus its NUL.
#define PW_GUID_STRING_SIZE 39
// A failed automation call carries its error number in the low word of this.
#define PW_AUTOMATION_ERROR_BASE 0x800A0000u
inline HRESULT PwAutomationErrorResult(int32_t number) {
    return static_cast<HRESULT>(PW_AUTOMATION_ERROR_BASE + static_cast<uint32_t>(number & 0xFFFF));
}
extern "C" {
// Writes the braced, uppercase text form (PW_GUID_STRING_SIZE bytes with the NUL).
PW_COM_API void PwGuidToString(REFGUID guid, char* buffer);
// The calling thread's error information (SetErrorInfo/GetErrorInfo), with
// the automation error number kept as its help context.
PW_COM_API void PwSetErrorInfo(int32_t number, const OLECHAR* source, const OLECHAR* description);
PW_COM_API HRESULT PwGetErrorInfo(int32_t* number, BSTR* source, BSTR* description);
PW_COM_API void PwClearErrorInfo(void);
// The string as UTF-8 into BUFFER (at most SIZE bytes with the NUL; always
// terminated when SIZE > 0; cut before a character that does not fit whole).
// Returns the length the whole text needs, without NUL. Never throws.
PW_COM_API size_t PwSysStringToUtf8(BSTR text, char* buffer, size_t size);
// Where the registrations are kept, for messages: the registry.
PW_COM_API const char* PwGetComponentStore(void);
}
#else

#define PW_COM_API __attribute__((visibility("default")))
#define PW_SERVER_ENTRY extern "C" __attribute__((visibility("default"))) HRESULT
#define STDMETHODCALLTYPE
#define OLESTR(text) u##text

// ---------------------------------------------------------------------------
// Identifiers

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// Length of the text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" plus its NUL.
#define PW_GUID_STRING_SIZE 39

// ---------------------------------------------------------------------------
// Result codes

using HRESULT = int32_t;

#define PW_HR(x) static_cast<HRESULT>(static_cast<uint32_t>(x))
#define S_OK PW_HR(0x00000000u)
#define S_FALSE PW_HR(0x00000001u)
#define E_NOTIMPL PW_HR(0x80004001u)
#define E_NOINTERFACE PW_HR(0x80004002u)
#define E_POINTER PW_HR(0x80004003u)
#define E_FAIL PW_HR(0x80004005u)
#define E_UNEXPECTED PW_HR(0x8000FFFFu)
#define E_ACCESSDENIED PW_HR(0x80070005u)
#define E_OUTOFMEMORY PW_HR(0x8007000Eu)
#define E_INVALIDARG PW_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION PW_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE PW_HR(0x80040111u)
#define REGDB_E_CLASSNOTREG PW_HR(0x80040154u)
#define CO_E_NOTINITIALIZED PW_HR(0x800401F0u)
#define CO_E_DLLNOTFOUND PW_HR(0x800401F8u)
#define CO_E_ERRORINDLL PW_HR(0x800401F9u)
#define CO_E_CLASSSTRING PW_HR(0x800401F3u)
#define SELFREG_E_TYPELIB PW_HR(0x80040200u)
#define SELFREG_E_CLASS PW_HR(0x80040201u)
#define DISP_E_UNKNOWNINTERFACE PW_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND PW_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND PW_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH PW_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME PW_HR(0x80020006u)
#define DISP_E_NONAMEDARGS PW_HR(0x80020007u)
#define DISP_E_BADVARTYPE PW_HR(0x80020008u)
#define DISP_E_EXCEPTION PW_HR(0x80020009u)
#define DISP_E_BADINDEX PW_HR(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED PW_HR(0x8002000Du)
#define DISP_E_BADPARAMCOUNT PW_HR(0x8002000Eu)
#define TYPE_E_ELEMENTNOTFOUND PW_HR(0x8002802Bu)

// A failed automation call carries its error number in the low word of this.
#define PW_AUTOMATION_ERROR_BASE 0x800A0000u
inline HRESULT PwAutomationErrorResult(int32_t number) {
    return static_cast<HRESULT>(PW_AUTOMATION_ERROR_BASE + static_cast<uint32_t>(number & 0xFFFF));
}

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// ---------------------------------------------------------------------------
// Strings: UTF-16 code units after a 32-bit byte length, ended by a 16-bit 0.
// A NULL string is the empty string.

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LCID = uint32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using BOOL = int32_t;

// ---------------------------------------------------------------------------
// Byte arrays (one dimension)

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// ---------------------------------------------------------------------------
// Variants and late-bound calls

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

class IUnknown;

struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        int16_t iVal;
        int32_t lVal;
        uint8_t bVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        SAFEARRAY* parray;
        int16_t* piVal;
        int32_t* plVal;
        BSTR* pbstrVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// Arguments of IDispatch::Invoke, the last argument first.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};

struct EXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    uint32_t dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    HRESULT scode;
};

#define DISPID_UNKNOWN (-1)
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

// ---------------------------------------------------------------------------
// Interfaces

class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0; // slot 0
    virtual uint32_t AddRef() = 0;                                     // slot 1
    virtual uint32_t Release() = 0;                                    // slot 2
};

class ITypeInfo : public IUnknown {}; // not provided; only passed through as NULL

class IDispatch : public IUnknown {
  public:
    virtual HRESULT GetTypeInfoCount(uint32_t* pctinfo) = 0;                          // slot 3
    virtual HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0; // slot 4
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid,
                                  DISPID* rgDispId) = 0; // slot 5
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           uint32_t* puArgErr) = 0; // slot 6
};

class IClassFactory : public IUnknown {
  public:
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0; // 3
    virtual HRESULT LockServer(int32_t fLock) = 0;                                          // 4
};

// The four entry points of an in-process server library.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();

extern "C" {

PW_COM_API extern const IID IID_NULL;
PW_COM_API extern const IID IID_IUnknown;
PW_COM_API extern const IID IID_IDispatch;
PW_COM_API extern const IID IID_IClassFactory;

// "{582A991F-A44F-40A6-87CB-49D1D728406E}" (hex digits in either case) to a GUID.
// Returns S_OK, E_POINTER, or CO_E_CLASSSTRING for any other text.
PW_COM_API HRESULT PwGuidFromString(const char* text, GUID* guid);
// Writes the braced, uppercase text form (PW_GUID_STRING_SIZE bytes with the NUL).
PW_COM_API void PwGuidToString(REFGUID guid, char* buffer);

// --- strings
PW_COM_API BSTR SysAllocString(const OLECHAR* text);
// LENGTH code units copied from TEXT, or zeros when TEXT is NULL.
PW_COM_API BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
PW_COM_API uint32_t SysStringLen(BSTR text);
PW_COM_API uint32_t SysStringByteLen(BSTR text);
PW_COM_API void SysFreeString(BSTR text);
// Replaces *OLD with a copy of TEXT (the old string is freed). 1 on success, 0 on failure.
PW_COM_API int32_t SysReAllocString(BSTR* old, const OLECHAR* text);
// UTF-8 text to a new string (invalid sequences become U+FFFD); NULL for NULL.
PW_COM_API BSTR PwSysAllocStringUtf8(const char* text);
// The string as UTF-8 into BUFFER (at most SIZE bytes with the NUL; always
// terminated when SIZE > 0; cut before a character that does not fit whole).
// Returns the length the whole text needs, without NUL. Never throws.
PW_COM_API size_t PwSysStringToUtf8(BSTR text, char* buffer, size_t size);

// --- byte arrays. Only VT_UI1 elements and one dimension are supported.
PW_COM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
PW_COM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
// DISP_E_ARRAYISLOCKED while accessed; S_OK for NULL.
PW_COM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
PW_COM_API uint32_t SafeArrayGetDim(SAFEARRAY* array);
PW_COM_API uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
PW_COM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
PW_COM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
PW_COM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
PW_COM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// --- variants
PW_COM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (a string, an array, an interface; nothing when by reference).
PW_COM_API HRESULT VariantClear(VARIANT* v);

// --- error information of a failed automation call, one record per thread.
// Replaces the thread's record. SOURCE and DESCRIPTION may be NULL.
PW_COM_API void PwSetErrorInfo(int32_t number, const OLECHAR* source, const OLECHAR* description);
// Takes the thread's record: S_OK with the number and new strings (the caller
// frees them; any out pointer may be NULL), or S_FALSE when there is none.
PW_COM_API HRESULT PwGetErrorInfo(int32_t* number, BSTR* source, BSTR* description);
PW_COM_API void PwClearErrorInfo(void);

// --- apartment and creation
// Per-thread count: S_OK on the first call of a thread, S_FALSE on the next ones.
PW_COM_API HRESULT CoInitialize(void* reserved);
PW_COM_API void CoUninitialize(void);
PW_COM_API HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t clsContext, void* serverInfo,
                                    REFIID riid, void** ppv);
PW_COM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t clsContext,
                                    REFIID riid, void** ppv);
// Looks a programmatic name ("VeloraUtilities.Encryption") up in the store.
PW_COM_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);

// --- the registration store: a folder of text entries "<kind>-{GUID}.entry",
// one "name=value" line each. Kinds: "class", "typelib", "interface".
// Where it is: the folder set here, else $PAGEWRIGHT_COMPONENT_STORE, else
// share/pagewright/components of the tree that holds libpwplatform.so
// (platform/tree_layout.h: build tree and installed tree alike).
PW_COM_API void PwSetComponentStore(const char* dir); // NULL: back to the default
// The folder in use (valid until the next PwSetComponentStore).
PW_COM_API const char* PwGetComponentStore(void);
// Writes (replaces) an entry from NULL-terminated pairs {name, value, name, value, ..., NULL}.
// Creates the folder. A "server" value that is an absolute path inside the tree
// that holds the store (the store's ../../..) is written relative to the store.
PW_COM_API HRESULT PwStoreWriteEntry(const char* kind, REFGUID id, const char* const* pairs);
// S_OK when removed, S_FALSE when there was none.
PW_COM_API HRESULT PwStoreRemoveEntry(const char* kind, REFGUID id);
// Reads one value into BUFFER (SIZE bytes with the NUL): S_OK, S_FALSE when the
// entry exists without that name, REGDB_E_CLASSNOTREG when there is no entry,
// E_OUTOFMEMORY when the buffer is too small. A "server" value comes back as an
// absolute path.
PW_COM_API HRESULT PwStoreReadValue(const char* kind, REFGUID id, const char* name, char* buffer,
                                    size_t size);

} // extern "C"

#endif // _WIN32

// What an in-process server registers about its one class, its type library
// and its dual interface. Registration (PwRegisterServer) writes it where the
// system's component services look: on Windows the registry (the class with
// its server path and threading model, the ProgID, the type library from the
// server's resources, the interface), elsewhere the registration store.
// Unregistration removes all of it again.
struct PwServerRegistration {
    const void* addressInServer; // any address inside the server library
    CLSID clsid;
    const char* className;
    const char* progId;
    const char* threadingModel;
    GUID libid;
    const char* libName;
    uint16_t libMajor;
    uint16_t libMinor;
    LCID lcid;
    IID iid;
    const char* interfaceName;
    IID baseIid;
    uint32_t slots; // table slots of the interface, its base's included
};

extern "C" {
// S_OK, or SELFREG_E_CLASS / SELFREG_E_TYPELIB for the part that failed.
PW_COM_API HRESULT PwRegisterServer(const PwServerRegistration* server);
// S_OK also when nothing was registered; SELFREG_E_CLASS / SELFREG_E_TYPELIB
// when a part could not be removed.
PW_COM_API HRESULT PwUnregisterServer(const PwServerRegistration* server);
}

// The VeloraUtilities component as its clients see it: identifiers of the type
// library, the Encryption class and its default dual interface _Encryption,
// the interface's table layout and the dispatch identifiers of its methods.
// Clients create the object through CoCreateInstance; they do not link the
// component library.
#pragma once

#include "platform/com.h"

#include <cstdint>

namespace velora_com {

// {98EA20B0-BE85-44B7-9A2D-54F92ACD00F9}, version 1.0, locale 0x0409
inline constexpr GUID LIBID_VeloraUtilities = {
    0x98EA20B0, 0xBE85, 0x44B7, {0x9A, 0x2D, 0x54, 0xF9, 0x2A, 0xCD, 0x00, 0xF9}};
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;
inline constexpr LCID kTypeLibLcid = 0x0409;

// {582A991F-A44F-40A6-87CB-49D1D728406E}
inline constexpr CLSID CLSID_Encryption = {
    0x582A991F, 0xA44F, 0x40A6, {0x87, 0xCB, 0x49, 0xD1, 0xD7, 0x28, 0x40, 0x6E}};
inline constexpr const char* kProgId = "VeloraUtilities.Encryption";

// {C0120135-FE2A-42C9-BEF6-8B3CFE67A24F}
inline constexpr IID IID__Encryption = {
    0xC0120135, 0xFE2A, 0x42C9, {0xBE, 0xF6, 0x8B, 0x3C, 0xFE, 0x67, 0xA2, 0x4F}};
// Table slots of _Encryption: IDispatch's seven and its own six.
inline constexpr uint32_t kEncryptionSlots = 13;

enum : DISPID {
    DISPID_encrypt = 0x60030000,
    DISPID_decrypt = 0x60030001,
    DISPID_stringToBytes = 0x60030002,
    DISPID_bytesToHex = 0x60030003,
    DISPID_bytesToString = 0x60030004,
    DISPID_hexToBytes = 0x60030005,
};

} // namespace velora_com

// The default interface: slots 0..6 from IDispatch, then the six methods. Each
// returns an HRESULT; the last parameter receives the status (1 done, -1 refused).
// A failed call returns 0x800A0000 + the error number and leaves number and
// description in the thread's error information (PwGetErrorInfo).
class _Encryption : public IDispatch {
  public:
    virtual HRESULT STDMETHODCALLTYPE encrypt(BSTR skey, BSTR stxt, BSTR* sbuffer,
                                              int16_t* result) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE decrypt(BSTR skey, BSTR stxt, BSTR* sbuffer,
                                              int16_t* result) = 0; // 8
    virtual HRESULT STDMETHODCALLTYPE stringToBytes(BSTR* str1, SAFEARRAY** buffer,
                                                    int16_t* result) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE bytesToHex(SAFEARRAY** buffer, BSTR* hexStr,
                                                 int16_t* result) = 0; // 10
    virtual HRESULT STDMETHODCALLTYPE bytesToString(SAFEARRAY** buffer, BSTR* nStr,
                                                    int16_t* result) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE hexToBytes(BSTR* strIn, SAFEARRAY** buffer,
                                                 int16_t* result) = 0; // 12
};

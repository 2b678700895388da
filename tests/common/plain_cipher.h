// A stand-in for the cipher component's Encryption object, for tests and the
// decoder's fuzz target: decrypt hands the line back as its plain text, so
// plain records can be fed to the decoder as they stand. It lays out the
// interface table as the component does (decrypt in slot 8) and keeps count
// of what the decoder does with it:
// - a blank line is not deciphered (status -1, output untouched), as the
//   component refuses any text under 16 digits;
// - a line that starts with '?' is refused the same way, one that starts with
//   '!' makes the call fail (E_FAIL), like the component's error path;
// - every other line becomes the output, the previous output freed.
// The object is not freed by its last Release; tests own it and check
// References() afterwards. Install one with PlainCipher::Use and pass
// PlainCipher::Create as the decoder's cipher factory.
#pragma once

#include "VeloraUtilities.h"
#include "platform/com.h"

#include <cstdint>
#include <string>

class PlainCipher final : public _Encryption {
  public:
    // The object Create hands out (nullptr: creation fails with CLASS_E_CLASSNOTAVAILABLE).
    static void Use(PlainCipher* cipher) { current() = cipher; }
    static HRESULT Create(_Encryption** object) {
        *object = current();
        if (*object == nullptr) {
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        (*object)->AddRef();
        return S_OK;
    }

    int References() const { return references_; }
    int Calls() const { return calls_; }
    // Calls whose output string was not the one the previous call left.
    int ForeignOutputs() const { return foreignOutputs_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == velora_com::IID__Encryption) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE encrypt(BSTR, BSTR, BSTR*, int16_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE decrypt(BSTR, BSTR stxt, BSTR* sbuffer, int16_t* result) override {
        ++calls_;
        if (*sbuffer != lastOutput_) {
            ++foreignOutputs_;
        }
        const uint32_t length = SysStringLen(stxt);
        if (length == 0 || stxt[0] == '?') {
            *result = -1;
            return S_OK;
        }
        if (stxt[0] == '!') {
            return E_FAIL;
        }
        SysFreeString(*sbuffer);
        *sbuffer = SysAllocStringLen(stxt, length);
        lastOutput_ = *sbuffer;
        *result = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE stringToBytes(BSTR*, SAFEARRAY**, int16_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE bytesToHex(SAFEARRAY**, BSTR*, int16_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE bytesToString(SAFEARRAY**, BSTR*, int16_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE hexToBytes(BSTR*, SAFEARRAY**, int16_t*) override {
        return E_NOTIMPL;
    }

  private:
    static PlainCipher*& current() {
        static PlainCipher* cipher = nullptr;
        return cipher;
    }

    int references_ = 0;
    int calls_ = 0;
    int foreignOutputs_ = 0;
    BSTR lastOutput_ = nullptr;
};

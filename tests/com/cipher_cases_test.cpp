// The component's results for the fixed lines of cipher_cases.txt, which the
// Windows component must match under Wine.
#include "VeloraUtilities.h"
#include "cipher_case_runner.h"
#include "platform/com_holders.h"

#include <gtest/gtest.h>

namespace {

TEST(ComponentResults, TheFixedLinesGiveTheTabledResults) {
    PwSetComponentStore(PW_BUILD_STORE);
    {
        const pw::ComApartment apartment;
        ASSERT_TRUE(apartment.Initialised());
        pw::ComPtr<_Encryption> cipher;
        ASSERT_EQ(CoCreateInstance(velora_com::CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER,
                                   velora_com::IID__Encryption, cipher.PutVoid()),
                  S_OK);
        ExpectTabledResults(cipher.Get(), PW_CIPHER_CASES);
    }
    PwSetComponentStore(nullptr);
}

} // namespace

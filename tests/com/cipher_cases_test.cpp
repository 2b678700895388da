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
        const auto cases = ReadCipherCases(PW_CIPHER_CASES);
        ASSERT_FALSE(cases.empty());
        for (const CipherCase& c : cases) {
            const CipherResult r = RunCipherCase(cipher.Get(), c);
            EXPECT_EQ(r.hr, S_OK) << c.operation << " " << c.input;
            EXPECT_EQ(r.status, c.status) << c.operation << " " << c.input;
            EXPECT_EQ(r.output, c.output) << c.operation << " " << c.key << " " << c.input;
        }
    }
    PwSetComponentStore(nullptr);
}

} // namespace

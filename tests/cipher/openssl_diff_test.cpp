// Our engine against OpenSSL's Blowfish: the published vectors, whole key
// schedules, and encrypt/decrypt against ECB with PKCS #5 padding.
#include "Encryption.h"
#include "basBlfArrays.h"
#include "basBlowfish.h"
#include "blowfish_vectors.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velora {
namespace {

std::string referenceHex(const std::string& key, const std::vector<uint8_t>& plain) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    std::vector<uint8_t> data = plain;
    // Padding always adds 1 to 8 bytes, each holding the pad count: a 12-byte text gets four bytes
    // of 0x04 to reach 16, and a 16-byte text gets a whole extra block of 0x08.
    const std::size_t pad = 8 - data.size() % 8;
    data.insert(data.end(), pad, static_cast<uint8_t>(pad));
    for (std::size_t i = 0; i < data.size(); i += 8) {
        // Encrypting in place works because each call reads and writes only the same 8 bytes.
        BF_ecb_encrypt(data.data() + i, data.data() + i, &schedule, BF_ENCRYPT);
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : data) {
        // High nibble first, uppercase: 0xA7 becomes "A7", so each block gives 16 digits.
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

// Returns N characters, each drawn uniformly from LOW..HIGH inclusive; with 0..255 the key bytes
// compared against OpenSSL are those values.
std::string random(std::mt19937& rng, std::size_t n, int low, int high) {
    std::uniform_int_distribution<int> pick(low, high);
    std::string out(n, ' ');
    for (auto& c : out) {
        c = static_cast<char>(pick(rng));
    }
    return out;
}

// Checks OpenSSL itself against the published vectors, so a disagreement in the later tests points
// at the engine and not at the reference. Each vector key is one 8-byte block, hence the fixed
// length.
TEST(OpenSslDifferential, PublishedVectorsAgreeWithOpenSsl) {
    for (const auto& v : cipher_test::kBlockVectors) {
        SCOPED_TRACE(testing::Message() << "key " << v.key << " plain " << v.plain);
        const auto key = cipher_test::hexBlock(v.key);
        auto block = cipher_test::hexBlock(v.plain);
        BF_KEY schedule;
        BF_set_key(&schedule, 8, key.data());
        BF_ecb_encrypt(block.data(), block.data(), &schedule, BF_ENCRYPT);
        EXPECT_EQ(block, cipher_test::hexBlock(v.cipher));
    }
}

// Sets KEY and compares the thread's tables with OpenSSL's schedule of it.
testing::AssertionResult setKeyGivesOpenSslsSchedule(const std::string& key) {
    // The reference schedule is built first, so a refused key still reports failure without
    // comparing anything of ours.
    BF_KEY reference;
    BF_set_key(&reference, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    // The comparison reads whatever setKey left in blowfishState(), so it must follow a successful
    // setKey on the same thread.
    if (!setKey(ByteArray(std::in_place, key.begin(), key.end()))) {
        return testing::AssertionFailure() << "key refused";
    }
    const BlowfishState& ours = blowfishState();
    // Compares raw memory, so our P array and S-boxes must keep the element size and order of
    // OpenSSL's BF_KEY. The sizeof of our arrays bounds the comparison, so they must not be larger
    // than OpenSSL's.
    if (std::memcmp(ours.pArray, reference.P, sizeof(ours.pArray)) != 0 ||
        std::memcmp(ours.sBoxes, reference.S, sizeof(ours.sBoxes)) != 0) {
        return testing::AssertionFailure() << "the tables differ from OpenSSL's";
    }
    return testing::AssertionSuccess();
}

TEST(OpenSslDifferential, KeySchedulesAreIdentical) {
    // A fixed seed makes a failing round draw the same key on every run.
    std::mt19937 rng(4242);
    // Every length from 1 to 56 bytes, four random keys each.
    for (int round = 0; round < 4 * 56; ++round) {
        // round % 56 cycles through 0..55, so lengths run 1..56 four times; round 57, for example,
        // gives length 2.
        const std::string key = random(rng, static_cast<std::size_t>(1 + round % 56), 0, 255);
        ASSERT_TRUE(setKeyGivesOpenSslsSchedule(key)) << round;
    }
}

// Keys drawn from a small pool, so the same key often comes again at once or
// after others: every setup leaves OpenSSL's schedule of that key.
TEST(OpenSslDifferential, RepeatedAndInterleavedKeysKeepTheirSchedules) {
    std::mt19937 rng(77);
    std::vector<std::string> pool;
    for (std::size_t length : {1u, 7u, 8u, 55u, 56u}) {
        pool.push_back(random(rng, length, 0, 255));
    }
    // pool[1] is the 7-byte key, so this adds its first 6 bytes as a sixth key.
    pool.push_back(pool[1].substr(0, 6)); // a prefix of another key
    // An index 0..5 over the six pooled keys.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::bernoulli_distribution again(0.5);
    std::size_t k = 0;
    for (int round = 0; round < 200; ++round) {
        // Half the rounds keep the previous index, so the same key is set twice in a row; an early
        // repeat reuses key 0.
        if (!again(rng)) {
            k = pick(rng);
        }
        const std::string& key = pool[k];
        ASSERT_TRUE(setKeyGivesOpenSslsSchedule(key)) << round;
    }
}

TEST(OpenSslDifferential, EncryptMatchesPaddedEcbAndDecryptInvertsIt) {
    std::mt19937 rng(1212);
    std::uniform_int_distribution<int> keyLength(1, 56);
    std::uniform_int_distribution<int> textLength(1, 300);
    std::bernoulli_distribution latin1(0.25);
    // One object serves every round, so any state it keeps between calls meets a changing key each
    // time.
    Encryption enc;
    for (int round = 0; round < 500; ++round) {
        const std::string key = random(rng, static_cast<std::size_t>(keyLength(rng)), 0x20, 0x7E);
        std::string text = random(rng, static_cast<std::size_t>(textLength(rng)), 0x20, 0x7E);
        if (latin1(rng)) {
            // Bytes 0xA0..0xFF are the same code in the code page and in UTF-16.
            text += random(rng, 8, 0xA0, 0xFF);
        }
        // The key holds only 0x20..0x7E, so each char widens to the same UTF-16 unit.
        const std::u16string key16(key.begin(), key.end());
        std::u16string text16;
        for (const char c : text) {
            // Going through uint8_t makes 0xE9 become U+00E9 rather than a sign-extended value.
            text16 += static_cast<char16_t>(static_cast<uint8_t>(c));
        }

        std::u16string cipher;
        ASSERT_EQ(enc.encrypt(key16, text16, cipher), 1);
        const std::string expected =
            referenceHex(key, std::vector<uint8_t>(text.begin(), text.end()));
        // Narrowing each unit to char is exact because the cipher text holds only hex digits; a
        // 12-character text gives 32 of them.
        ASSERT_EQ(std::string(cipher.begin(), cipher.end()), expected) << "round " << round;

        std::u16string plain;
        ASSERT_EQ(enc.decrypt(key16, cipher, plain), 1);
        ASSERT_EQ(plain, text16) << "round " << round;
    }
}

} // namespace
} // namespace velora

// The Blowfish engine: published vectors, key acceptance and refusal, the key
// schedule, padding and the block mode.
#include "basBlfArrays.h"
#include "basBlowfish.h"
#include "basBlowfishByteFns.h"
#include "blowfish_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace velora {
namespace {

using Bytes = std::vector<uint8_t>;

ByteArray bytes(std::initializer_list<uint8_t> list) { return ByteArray(std::in_place, list); }

// Gives an engaged array of N copies of VALUE.
ByteArray filled(std::size_t n, uint8_t value) { return ByteArray(std::in_place, n, value); }

// Gives N bytes counting up from FIRST. The count wraps past 255 because the element type is
// uint8_t.
ByteArray counting(std::size_t n, uint8_t first = 0) {
    ByteArray out(std::in_place, n);
    std::iota(out->begin(), out->end(), first);
    return out;
}

// A copy of the calling thread's tables.
BlowfishState snapshot() { return blowfishState(); }

// Compares every byte of the two states, so they match only if the states are identical byte for
// byte.
bool sameState(const BlowfishState& a, const BlowfishState& b) {
    return std::memcmp(&a, &b, sizeof(BlowfishState)) == 0;
}

// Compares against a value-initialised state, which is all zero.
bool allZero(const BlowfishState& s) {
    static const BlowfishState zero{};
    return sameState(s, zero);
}

// Enciphers a copy under the thread's current tables and leaves the argument as it was.
std::array<uint8_t, 8> encipherCopy(std::array<uint8_t, 8> block) {
    encipherBlock(block.data());
    return block;
}

void expectSubscriptError(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), kErrSubscriptRange);
        EXPECT_STREQ(e.description(), "Subscript out of range");
    }
}

TEST(BlowfishVectors, EncipherAndDecipherEveryPublishedVector) {
    for (const auto& v : cipher_test::kBlockVectors) {
        SCOPED_TRACE(testing::Message() << "key " << v.key << " plain " << v.plain);
        const auto key = cipher_test::hexBlock(v.key);
        // Every published key is 8 bytes long, and setKey must accept it.
        ASSERT_TRUE(setKey(ByteArray(std::in_place, key.begin(), key.end())));
        auto block = cipher_test::hexBlock(v.plain);
        encipherBlock(block.data());
        EXPECT_EQ(block, cipher_test::hexBlock(v.cipher));
        decipherBlock(block.data());
        EXPECT_EQ(block, cipher_test::hexBlock(v.plain));
    }
}

TEST(BlowfishVectors, WordFunctionsUseBigEndianBlocks) {
    // Key 0123456789ABCDEF, plain 1111111111111111 -> 61F9C3802281B096.
    ASSERT_TRUE(setKey(bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})));
    // The block's eight bytes, read as two big-endian 32-bit halves, give the same result as the
    // block function.
    uint32_t left = 0x11111111;
    uint32_t right = 0x11111111;
    encipherWords(left, right);
    EXPECT_EQ(left, 0x61F9C380u);
    EXPECT_EQ(right, 0x2281B096u);
    decipherWords(left, right);
    EXPECT_EQ(left, 0x11111111u);
    EXPECT_EQ(right, 0x11111111u);
}

TEST(BlowfishTables, InitialTablesCarryTheStandardValues) {
    // Puts the standard constants into this thread's tables. The test spot-checks the first and
    // last entries, requires every S-box entry to be non-zero, and then compares the whole state
    // with kInitialTables.
    loadInitialTables();
    const BlowfishState& s = blowfishState();
    EXPECT_EQ(s.pArray[0], 0x243F6A88u);
    EXPECT_EQ(s.pArray[1], 0x85A308D3u);
    EXPECT_EQ(s.pArray[17], 0x8979FB1Bu);
    EXPECT_EQ(s.sBoxes[0][0], 0xD1310BA6u);
    EXPECT_EQ(s.sBoxes[3][255], 0x3AC372E6u);
    for (const auto& box : s.sBoxes) {
        EXPECT_EQ(std::count(std::begin(box), std::end(box), 0u), 0);
    }
    EXPECT_TRUE(sameState(s, kInitialTables));
}

TEST(BlowfishTables, FreshThreadStartsAllZeroAndKeepsZeroAfterARefusedKey) {
    bool zeroAtStart = false;
    bool refused = false;
    bool zeroAfterRefusal = false;
    std::thread([&] {
        zeroAtStart = allZero(snapshot());
        // setKey refuses an absent key without loading the initial tables, so the tables stay all
        // zero.
        refused = !setKey(std::nullopt);
        zeroAfterRefusal = allZero(snapshot());
    }).join();
    EXPECT_TRUE(zeroAtStart);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(zeroAfterRefusal);
}

TEST(BlowfishTables, ThreadsKeepTheirOwnTables) {
    ASSERT_TRUE(setKey(bytes({'m', 'a', 'i', 'n'})));
    const BlowfishState before = snapshot();
    // The other thread's key never changes this thread's tables.
    std::thread([] { setKey(bytes({'o', 't', 'h', 'e', 'r'})); }).join();
    EXPECT_TRUE(sameState(snapshot(), before));
}

TEST(BlowfishKeys, ScheduleDependsOnlyOnTheKey) {
    BlowfishState fresh{};
    std::thread([&] {
        setKey(bytes({'t', 'a', 'r', 'n', 'l', 'o', 'w'}));
        fresh = snapshot();
    }).join();
    // Before the test key, a different key of the full 56 bytes is set. The result still equals a
    // fresh thread's, so setKey does not build on the schedule that was there before.
    ASSERT_TRUE(setKey(counting(56, 0x80)));
    ASSERT_TRUE(setKey(bytes({'t', 'a', 'r', 'n', 'l', 'o', 'w'})));
    EXPECT_TRUE(sameState(snapshot(), fresh));
}

TEST(BlowfishKeys, RefusedKeysKeepTheEarlierSchedule) {
    const std::array<uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        ByteArray key;
    };
    // The refused keys are an absent key, an empty one, one just over the 56-byte maximum, and a
    // far longer one.
    const Case refused[] = {
        {"absent", std::nullopt},
        {"zero length", ByteArray(std::in_place)},
        {"57 bytes", counting(57, 1)},
        {"32768 bytes", filled(32768, 0x41)},
    };
    // Sets a 56-byte key first, so each refusal can be checked against a known schedule that must
    // remain in place.
    ASSERT_TRUE(setKey(counting(56, 1)));
    const BlowfishState accepted = snapshot();
    const auto expected = encipherCopy(block);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(setKey(c.key));
        EXPECT_TRUE(sameState(snapshot(), accepted));
        EXPECT_EQ(encipherCopy(block), expected);
    }
}

TEST(BlowfishKeys, KeyBytesAreUsedCyclically) {
    const Bytes key7{'t', 'a', 'r', 'n', 'l', 'o', 'w'};
    ASSERT_TRUE(setKey(ByteArray(key7)));
    const BlowfishState fromSeven = snapshot();

    // The 72 bytes the P-array takes: the key ten times, then its first two bytes.
    Bytes key72;
    // 72 bytes cover the P-array, 18 words of 4 bytes. Seven bytes fit ten times, using 70 bytes,
    // and the last two bytes are 't' and 'a'.
    for (int i = 0; i < 72; ++i) {
        key72.push_back(key7[i % 7]);
    }
    ASSERT_EQ(key72[70], 't');
    ASSERT_EQ(key72[71], 'a');
    // Giving the same 72 bytes straight to expandKey leaves the same tables as setKey with the
    // 7-byte key.
    expandKey(key72.data(), key72.size());
    EXPECT_TRUE(sameState(snapshot(), fromSeven));

    // 56 is a multiple of 7, so the key repeated eight times is the same schedule.
    const Bytes key56(key72.begin(), key72.begin() + 56);
    ASSERT_TRUE(setKey(ByteArray(key56)));
    EXPECT_TRUE(sameState(snapshot(), fromSeven));

    // A different 8th byte changes it.
    Bytes key8 = key7;
    key8.push_back('x');
    ASSERT_TRUE(setKey(ByteArray(key8)));
    EXPECT_FALSE(sameState(snapshot(), fromSeven));
}

// The schedule of KEY as a thread that never set a key before makes it.
BlowfishState freshSchedule(const ByteArray& key) {
    BlowfishState state{};
    std::thread([&] {
        setKey(key);
        state = snapshot();
    }).join();
    return state;
}

// Gives the bytes of a C string, without its terminating NUL.
ByteArray text(const char* chars) {
    return ByteArray(std::in_place, chars, chars + std::strlen(chars));
}

// A thread keeps the key its tables were expanded from and skips the schedule
// when the next key is the same. Whatever comes in between (other keys, a
// prefix or a near copy of the key, refused keys, the tables rewritten by
// loadInitialTables or expandKey), each step leaves the tables a fresh thread
// would have.
TEST(BlowfishKeyReuse, EveryStepLeavesWhatAFreshThreadWouldHave) {
    const ByteArray a = text("tarnlow");
    const ByteArray b = text("other key");
    const BlowfishState scheduleA = freshSchedule(a);
    const BlowfishState scheduleB = freshSchedule(b);
    const BlowfishState schedulePrefix = freshSchedule(text("tarnlo"));
    const BlowfishState scheduleNear = freshSchedule(text("tarnlox"));
    // The four schedules differ from one another, so a wrong step cannot pass by accident.
    ASSERT_FALSE(sameState(scheduleA, scheduleB));
    ASSERT_FALSE(sameState(scheduleA, schedulePrefix));
    ASSERT_FALSE(sameState(scheduleA, scheduleNear));
    Bytes b72;
    // The 9-byte key fills 72 bytes exactly eight times.
    for (std::size_t i = 0; i < 72; ++i) {
        b72.push_back((*b)[i % b->size()]);
    }

    struct Step {
        const char* name;
        std::function<void()> run;
        const BlowfishState* expected;
    };
    // Both prefix and near-copy steps expect their own schedules, so the reuse check must compare
    // whole keys. The steps after loadInitialTables and expandKey expect A's schedule, so after
    // any table rewrite setKey must not treat A as already set.
    const Step steps[] = {
        {"A", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"A again", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"B", [&] { EXPECT_TRUE(setKey(b)); }, &scheduleB},
        {"A after B", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"A's prefix", [&] { EXPECT_TRUE(setKey(text("tarnlo"))); }, &schedulePrefix},
        {"A after its prefix", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"A with its last byte changed", [&] { EXPECT_TRUE(setKey(text("tarnlox"))); },
         &scheduleNear},
        {"A after the near copy", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"57 bytes refused", [&] { EXPECT_FALSE(setKey(counting(57))); }, &scheduleA},
        {"no bytes refused", [&] { EXPECT_FALSE(setKey(ByteArray(std::in_place))); }, &scheduleA},
        {"A after refusals", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"initial tables", [] { loadInitialTables(); }, &kInitialTables},
        {"A after the initial tables", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"B's 72 bytes expanded directly", [&] { expandKey(b72.data(), b72.size()); }, &scheduleB},
        {"A after a direct expansion", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
        {"B expanded directly", [&] { expandKey(b->data(), b->size()); }, &scheduleB},
        {"B after its direct expansion", [&] { EXPECT_TRUE(setKey(b)); }, &scheduleB},
        {"A last", [&] { EXPECT_TRUE(setKey(a)); }, &scheduleA},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_TRUE(sameState(snapshot(), *step.expected));
    }
}

// Threads that interleave the same keys at once each keep their own tables
// and their own note of the key: every setup leaves that key's schedule.
TEST(BlowfishKeyReuse, ThreadsInterleavingKeysEachGetTheirSchedules) {
    const ByteArray keys[] = {text("tarnlow"), text("second"), counting(56, 3), text("t")};
    std::vector<BlowfishState> schedules;
    for (const ByteArray& key : keys) {
        schedules.push_back(freshSchedule(key));
    }
    constexpr int kThreads = 4;
    constexpr int kSteps = 60;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t + 1));
            std::uniform_int_distribution<std::size_t> pick(0, std::size(keys) - 1);
            for (int step = 0; step < kSteps; ++step) {
                // Runs of the same key, then a change.
                const std::size_t k = step % 3 == 0 ? pick(rng) : (step / 3 + t) % std::size(keys);
                // Failures are counted, and checked after the threads join.
                if (!setKey(keys[k]) || !sameState(snapshot(), schedules[k])) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST(BlowfishPadding, AddPadding) {
    struct Case {
        std::size_t length;
        uint8_t pad;
    };
    // Padding adds 8 − n % 8 bytes, each holding that count. So 5 bytes get 3, 21 get 3, and 8 or
    // 16 get a whole extra block of 8.
    for (const Case c :
         {Case{1, 7}, Case{5, 3}, Case{7, 1}, Case{8, 8}, Case{16, 8}, Case{21, 3}}) {
        SCOPED_TRACE(c.length);
        const ByteArray in = counting(c.length, 0x10);
        const ByteArray out = addPadding(in);
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->size(), c.length + c.pad);
        EXPECT_TRUE(std::equal(in->begin(), in->end(), out->begin()));
        EXPECT_TRUE(std::all_of(out->begin() + c.length, out->end(),
                                [&](uint8_t b) { return b == c.pad; }));
    }
    // An absent or empty input gives an absent result.
    EXPECT_FALSE(addPadding(std::nullopt).has_value());
    EXPECT_FALSE(addPadding(ByteArray(std::in_place)).has_value());
}

TEST(BlowfishPadding, RemovePaddingLooksAtTheLastByteOnly) {
    struct Case {
        const char* name;
        ByteArray in;
        ByteArray expected;
    };
    // A count from 1 to 8 removes that many bytes, and other last-byte values remove nothing. A
    // count larger than the array, or one that would leave nothing, gives an absent result.
    const Case cases[] = {
        {"last byte 0x09 removes nothing", bytes({1, 2, 3, 9}), bytes({1, 2, 3, 9})},
        {"last byte 0xFF removes nothing", bytes({1, 2, 3, 0xFF}), bytes({1, 2, 3, 0xFF})},
        {"last byte 0x00 removes nothing", bytes({1, 2, 3, 0}), bytes({1, 2, 3, 0})},
        {"a whole block of padding leaves nothing", filled(8, 8), std::nullopt},
        {"16 bytes ending in 0x03 keep 13, other pad bytes unchecked",
         bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x55, 0x66, 3}),
         bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"nine bytes ending in 0x08 keep one", bytes({0xAA, 8, 8, 8, 8, 8, 8, 8, 8}),
         bytes({0xAA})},
        {"count larger than the sequence leaves nothing", bytes({1, 5}), std::nullopt},
        {"single byte 0x01 leaves nothing", bytes({1}), std::nullopt},
        {"absent stays absent", std::nullopt, std::nullopt},
        {"zero length gives absent", ByteArray(std::in_place), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removePadding(c.in), c.expected);
    }
}

TEST(BlowfishBlocks, WholeBlocksOnlyAndNoChaining) {
    ASSERT_TRUE(setKey(bytes({'t', 'a', 'r', 'n', 'l', 'o', 'w'})));
    const ByteArray twelve = counting(12, 0x30);
    // Only whole blocks are processed: 12 bytes give 8, and the last 4 bytes are dropped.
    const ByteArray out = cryptBlocks(twelve, true);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 8u);
    EXPECT_EQ(out, cryptBlocks(counting(8, 0x30), true));

    // Equal plaintext blocks give equal ciphertext blocks.
    ByteArray doubled = counting(8, 0x40);
    doubled->insert(doubled->end(), doubled->begin(), doubled->end());
    const ByteArray twice = cryptBlocks(doubled, true);
    ASSERT_EQ(twice->size(), 16u);
    // Each block is enciphered on its own, so the two equal 8-byte halves give equal ciphertext
    // halves.
    EXPECT_TRUE(std::equal(twice->begin(), twice->begin() + 8, twice->begin() + 8));
    EXPECT_NE(twice, doubled);
    EXPECT_EQ(cryptBlocks(twice, false), doubled);
}

// Sequences run several blocks side by side; every count of blocks, whole
// groups and what is left after them, gives what each block gives alone.
TEST(BlowfishBlocks, SequencesGiveWhatEachBlockGivesAlone) {
    ASSERT_TRUE(setKey(bytes({'t', 'a', 'r', 'n', 'l', 'o', 'w'})));
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> byte(0, 255);
    // Counts 1 to 14 are compared with block-by-block results under the same tables.
    for (std::size_t count = 1; count <= 14; ++count) {
        SCOPED_TRACE(count);
        ByteArray data(std::in_place, count * 8);
        for (uint8_t& b : *data) {
            b = static_cast<uint8_t>(byte(rng));
        }
        Bytes enciphered = *data;
        Bytes deciphered = *data;
        for (std::size_t k = 0; k < count; ++k) {
            encipherBlock(enciphered.data() + 8 * k);
            decipherBlock(deciphered.data() + 8 * k);
        }
        EXPECT_EQ(cryptBlocks(data, true), ByteArray(enciphered));
        EXPECT_EQ(cryptBlocks(data, false), ByteArray(deciphered));
    }
}

TEST(BlowfishBlocks, FewerThanOneBlockIsASubscriptError) {
    ASSERT_TRUE(setKey(bytes({1})));
    // Absent, empty and 7-byte inputs all hold fewer than one block, so each gives a subscript
    // error.
    expectSubscriptError([] { cryptBlocks(std::nullopt, true); });
    expectSubscriptError([] { cryptBlocks(ByteArray(std::in_place), false); });
    expectSubscriptError([] { cryptBlocks(counting(7), true); });
    // An absent input gives no padded array to encipher, and 5 bytes are less than a block; both
    // throw the same error.
    expectSubscriptError([] { encryptBytes(std::nullopt); });
    expectSubscriptError([] { decryptBytes(counting(5)); });
}

TEST(BlowfishBlocks, EncryptBytesPadsAndDecryptBytesRestores) {
    ASSERT_TRUE(setKey(bytes({'k', 'e', 'y'})));
    for (std::size_t n : {1u, 7u, 8u, 9u, 100u}) {
        SCOPED_TRACE(n);
        const ByteArray plain = counting(n, 0x21);
        const ByteArray cipher = encryptBytes(plain);
        ASSERT_TRUE(cipher.has_value());
        // Sizes 1 and 7 give 8 bytes, 8 and 9 give 16, and 100 gives 104. decryptBytes deciphers
        // these and removes the padding.
        EXPECT_EQ(cipher->size(), (n / 8 + 1) * 8);
        EXPECT_EQ(decryptBytes(cipher), plain);
    }
}

} // namespace
} // namespace velora

// The Encryption class: text, byte and hexadecimal conversions, encrypt and
// decrypt with their statuses, errors and message boxes.
#include "Encryption.h"
#include "basBlowfish.h"
#include "basBlowfishByteFns.h"
#include "box_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velora {
namespace {

// The key most tests use. All seven characters are ASCII, so the key converts to bytes without
// error in both encrypt and decrypt.
const std::u16string kKey = u"tarnlow";
// A marker put into an output before each call, so a test can check that a failing call left the
// output exactly as it was.
const std::u16string kUntouched = u"previous value";

// Builds an engaged ByteArray from a brace list. ByteArray is built with std::in_place and checked
// with has_value, so it may also be absent, and tests use that case separately.
ByteArray bytes(std::initializer_list<uint8_t> list) { return ByteArray(std::in_place, list); }

// Draws N characters uniformly from printable ASCII, 0x20 to 0x7E. The round-trip tests rely on
// each of these converting to exactly one byte.
std::u16string randomAscii(std::size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::u16string out(n, u' ');
    for (auto& c : out) {
        c = static_cast<char16_t>(printable(rng));
    }
    return out;
}

// Lowers only the hex letters A to F and passes every other character through. That is enough to
// turn an uppercase ciphertext such as "0AFF" into "0aff".
std::u16string lower(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'A' && c <= u'F') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return s;
}

// Passes only if CALL throws an AutomationError with both the given number and the given
// description; returning normally records a failure. Other exception types are not caught here and
// reach the test framework.
void expectError(int number, const char* description, const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no error raised, expected " << number;
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), number);
        EXPECT_STREQ(e.description(), description);
    }
}

// Every test gets a fresh Encryption and a BoxRecorder. The recorder holds each message box shown
// during the test, so a test can check whether one appeared.
class EncryptionTest : public testing::Test {
  protected:
    // Ciphertext of the single 8-byte block BLOCK under kKey.
    std::u16string oneBlock(std::initializer_list<uint8_t> block) {
        // The key is set by taking each character of kKey as one byte. This must give the same
        // schedule that enc.encrypt and enc.decrypt build from kKey, or the hand-made block would
        // not decrypt.
        setKey(ByteArray(std::in_place, kKey.begin(), kKey.end()));
        std::u16string hex;
        // cryptBlocks enciphers the raw 8 bytes with no padding added. This lets a test choose the
        // exact last byte that decrypt will read as its padding count; bytesToHex then gives 16
        // digits.
        enc.bytesToHex(cryptBlocks(ByteArray(std::in_place, block), true), hex);
        return hex;
    }

    // Requires exactly one recorded box with this text, the caption and the plain OK type. Tests
    // that check several cases clear the recorder before each one, so earlier boxes do not count.
    void expectOneBox(const char* text) {
        const std::vector<testutil::Box> shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].caption, "VeloraUtilities");
        EXPECT_EQ(shown[0].type, static_cast<uint32_t>(MB_OK));
    }

    Encryption enc;
    testutil::BoxRecorder boxes;
};

TEST_F(EncryptionTest, EncryptGivesSixteenDigitsPerStartedBlock) {
    struct Case {
        std::size_t chars;
        std::size_t digits;
    };
    // Padding always adds 1 to 8 bytes, so n characters become n/8+1 blocks of 16 digits each. For
    // example, 7 characters plus 1 pad byte give 16 digits, 8 plus 8 give 32, and 16 plus 8 give
    // 48.
    for (const Case c : {Case{1, 16}, Case{7, 16}, Case{8, 32}, Case{15, 32}, Case{16, 48}}) {
        SCOPED_TRACE(c.chars);
        std::u16string out = kUntouched;
        EXPECT_EQ(enc.encrypt(kKey, std::u16string(c.chars, u'x'), out), 1);
        EXPECT_EQ(out.size(), c.digits);
        // The ciphertext uses only uppercase hex digits.
        EXPECT_EQ(out.find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
    }
}

TEST_F(EncryptionTest, EncryptErrorsKeepTheOutput) {
    struct Case {
        const char* name;
        std::u16string key;
        std::u16string text;
        int number;
        const char* description;
    };
    // An empty text has no block to encipher, so it gives a subscript error. U+0080 fails even
    // though it is below 256, because the code page sends byte 0x80 to another character. Texts or
    // keys longer than 32767 characters give Overflow.
    const Case cases[] = {
        {"empty text", kKey, u"", kErrSubscriptRange, "Subscript out of range"},
        {"character above 255", kKey, u"ab\u0100c", kErrOverflow, "Overflow"},
        {"character outside the code page", kKey, u"ab\u0080c", kErrOverflow, "Overflow"},
        {"key character above 255", u"k\u4E00y", u"text", kErrOverflow, "Overflow"},
        {"text over 32767 characters", kKey, std::u16string(32768, u'a'), kErrOverflow, "Overflow"},
        {"key over 32767 characters", std::u16string(32768, u'k'), u"text", kErrOverflow,
         "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out = kUntouched;
        expectError(c.number, c.description, [&] { enc.encrypt(c.key, c.text, out); });
        EXPECT_EQ(out, kUntouched);
    }
    // Encrypt throws its errors to the caller and never shows a box.
    EXPECT_TRUE(boxes.boxes().empty());
}

// Texts shorter than 16 digits, or of odd length (14, 15, 17, 33), make decrypt return -1 with no
// error and no box. An empty text is treated the same way.
TEST_F(EncryptionTest, DecryptRefusesShortOrOddTextsSilently) {
    for (const std::u16string& text :
         {std::u16string(), std::u16string(14, u'0'), std::u16string(15, u'0'),
          std::u16string(17, u'0'), std::u16string(33, u'A')}) {
        SCOPED_TRACE(text.size());
        std::u16string out = kUntouched;
        EXPECT_EQ(enc.decrypt(kKey, text, out), -1);
        EXPECT_EQ(out, kUntouched);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Unlike encrypt, decrypt catches each error, shows its description in one box, returns -1 and
// leaves the output unchanged.
TEST_F(EncryptionTest, DecryptShowsErrorsInABoxAndKeepsTheOutput) {
    struct Case {
        const char* name;
        std::u16string key;
        std::u16string text;
        const char* description;
    };
    // The pair "G0" and the pair holding a space are not hex. Full-width digits (U+FF10) are also
    // refused. A block whose last deciphered byte is 8 loses all eight bytes, and the empty result
    // gives a subscript error. The "00G0" after the whole block fails too, because every pair is
    // converted before partial blocks are dropped.
    const Case cases[] = {
        {"pair that is not hexadecimal", kKey, u"00112233G0556677", "Type mismatch"},
        {"space inside a pair", kKey, u"0011 233A0556677", "Type mismatch"},
        {"full-width digit", kKey, u"00112233\uFF10\uFF10556677", "Type mismatch"},
        {"block that is all padding", kKey, oneBlock({8, 8, 8, 8, 8, 8, 8, 8}),
         "Subscript out of range"},
        {"last byte 8, other bytes not padding", kKey, oneBlock({1, 2, 3, 4, 5, 6, 7, 8}),
         "Subscript out of range"},
        {"pair past the last whole block is still read", kKey,
         oneBlock({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}) + u"00G0", "Type mismatch"},
        {"key character above 255", u"\u0100", std::u16string(16, u'0'), "Overflow"},
        {"ciphertext over 32767 digits", kKey, std::u16string(32768, u'0'), "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        std::u16string out = kUntouched;
        EXPECT_EQ(enc.decrypt(c.key, c.text, out), -1);
        EXPECT_EQ(out, kUntouched);
        expectOneBox(c.description);
    }
}

// Only the last deciphered byte decides how many bytes are removed. The values 9 and 0 remove
// nothing. For 3, the last three bytes go, whatever the other two are.
TEST_F(EncryptionTest, DecryptDropsOnlyWhatTheLastByteSays) {
    struct Case {
        const char* name;
        std::u16string cipher;
        std::u16string plain;
    };
    const Case cases[] = {
        {"last byte 9 keeps all eight", oneBlock({'a', 'b', 'c', 'd', 'e', 'f', 'g', 9}),
         u"abcdefg\t"},
        {"last byte 0 keeps all eight with a NUL", oneBlock({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}),
         std::u16string(u"abcdefg\0", 8)},
        {"last byte 3, other bytes not compared", oneBlock({'a', 'b', 'c', 'd', 'e', 'X', 'Y', 3}),
         u"abcde"},
        {"high bytes through the code page", oneBlock({0x80, 0x81, 0x9F, 0xE9, 'z', 'z', 'z', 3}),
         u"\u20AC\u0081\u0178\u00E9z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out = kUntouched;
        EXPECT_EQ(enc.decrypt(kKey, c.cipher, out), 1);
        EXPECT_EQ(out, c.plain);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(EncryptionTest, DecryptAcceptsLowercaseAndIgnoresDigitsPastTheLastBlock) {
    std::u16string cipher;
    // Seven characters plus one pad byte make exactly one block, which is 16 digits.
    ASSERT_EQ(enc.encrypt(kKey, u"1234567", cipher), 1);
    ASSERT_EQ(cipher.size(), 16u);

    struct Case {
        const char* name;
        std::u16string text;
    };
    // Lowercase digits are read like uppercase ones. Eight extra digits make 20 bytes, and two
    // extra make 17; only the first whole block is deciphered, so the extra bytes are dropped.
    const Case cases[] = {
        {"uppercase", cipher},
        {"lowercase", lower(cipher)},
        {"eight extra digits", cipher + u"0123ABCD"},
        {"two extra digits", cipher + u"FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out;
        EXPECT_EQ(enc.decrypt(kKey, c.text, out), 1);
        EXPECT_EQ(out, u"1234567");
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

// Nothing checks the key. This 43-character text fills six blocks, and padding removal takes at
// most 8 bytes. So decrypting under a wrong key always leaves bytes, which become unreadable text
// with status 1.
TEST_F(EncryptionTest, DecryptUnderAWrongKeyStillSucceeds) {
    std::u16string cipher;
    ASSERT_EQ(enc.encrypt(kKey, u":10240000000102030405060708090A0B0C0D0E0F64", cipher), 1);
    std::u16string out = kUntouched;
    EXPECT_EQ(enc.decrypt(u"wrongkey", cipher, out), 1);
    EXPECT_NE(out, u":10240000000102030405060708090A0B0C0D0E0F64");
    EXPECT_NE(out, kUntouched);
    EXPECT_TRUE(boxes.boxes().empty());
}

// Empty and 57-byte keys are refused by setKey, which leaves the thread's tables unchanged.
// Encrypt and decrypt still return 1, so they run under kKey's schedule, which this thread set up
// in the line above.
TEST_F(EncryptionTest, RefusedKeysRunUnderTheThreadsCurrentTables) {
    std::u16string underKey;
    ASSERT_EQ(enc.encrypt(kKey, u"firmware line", underKey), 1);
    for (const std::u16string& refused : {std::u16string(), std::u16string(57, u'k')}) {
        SCOPED_TRACE(refused.size());
        std::u16string out;
        EXPECT_EQ(enc.encrypt(refused, u"firmware line", out), 1);
        EXPECT_EQ(out, underKey);
        std::u16string plain;
        EXPECT_EQ(enc.decrypt(refused, underKey, plain), 1);
        EXPECT_EQ(plain, u"firmware line");
    }

    // A thread that never accepted a key runs under all-zero tables, still reversibly.
    std::u16string zeroCipher;
    std::u16string zeroPlain;
    // A new thread starts with all-zero tables, and the refused empty key keeps them zero. The
    // round trip still works because enciphering and deciphering read the same tables.
    std::thread([&] {
        Encryption own;
        own.encrypt(u"", u"firmware line", zeroCipher);
        own.decrypt(u"", zeroCipher, zeroPlain);
    }).join();
    EXPECT_NE(zeroCipher, underKey);
    EXPECT_EQ(zeroPlain, u"firmware line");
}

// A thread keeps the schedule of its last key for the next call with the same
// key. Calls that interleave keys, on one thread or on several at once, give
// exactly what each gives on a thread of its own that never set a key before.
TEST_F(EncryptionTest, InterleavedKeysGiveWhatEachCallGivesOnAFreshThread) {
    // The key lengths are 7, 10, 1 and 56, which include both ends of the accepted range of 1 to
    // 56 bytes.
    const std::u16string keys[] = {kKey, u"second key", u"k", std::u16string(56, u'z')};
    const std::u16string texts[] = {u":10240000000102030405060708090A0B0C0D0E0F64", u":00000001FF",
                                    u"sixteen chars ok"};
    struct Call {
        bool encrypt;
        std::size_t key;
        std::u16string text; // decrypt: a line enciphered under another (or the same) key
    };
    struct Result {
        int16_t status = 0;
        std::u16string out;
        bool operator==(const Result&) const = default;
    };
    // Makes a new Encryption on the calling thread for each call. The key tables belong to the
    // thread, not to the object, so the same-thread pass below carries its schedule from one call
    // to the next.
    const auto run = [](const std::u16string& key, const Call& call) {
        Encryption own;
        Result result;
        result.status = call.encrypt ? own.encrypt(key, call.text, result.out)
                                     : own.decrypt(key, call.text, result.out);
        return result;
    };
    // The reference result for a call: it runs on a thread whose tables have never held a key.
    const auto onFreshThread = [&](const std::u16string& key, const Call& call) {
        Result result;
        std::thread([&] { result = run(key, call); }).join();
        return result;
    };

    // Lines of every text under every key, each made on a fresh thread. Every
    // line has two blocks or more, so a decrypt under another key still has
    // bytes left after its padding and never shows a box.
    std::vector<Call> calls;
    // This builds 4 keys × 3 texts × 5 calls = 60 calls. Each group holds two decrypts that repeat
    // a key, one decrypt under the next key, an encrypt, and one more decrypt.
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        for (const std::u16string& text : texts) {
            const Result line = onFreshThread(keys[k], Call{true, k, text});
            ASSERT_EQ(line.status, 1);
            // The same key twice, then the next key, then back.
            calls.push_back(Call{false, k, line.out});
            calls.push_back(Call{false, k, line.out});
            calls.push_back(Call{false, (k + 1) % std::size(keys), line.out});
            calls.push_back(Call{true, k, text});
            calls.push_back(Call{false, k, line.out});
        }
    }
    std::vector<Result> expected;
    for (const Call& call : calls) {
        expected.push_back(onFreshThread(keys[call.key], call));
    }
    // The first call decrypts the first line under its own key, so it must give the first text
    // back.
    ASSERT_EQ(expected[0].out, texts[0]);

    std::vector<Result> sameThread;
    for (const Call& call : calls) {
        // Runs all calls in order on this thread, switching and reusing keys, and expects results
        // identical to the fresh-thread ones.
        sameThread.push_back(run(keys[call.key], call));
    }
    EXPECT_EQ(sameThread, expected);

    // Several threads at once, each starting at another place in the calls.
    constexpr std::size_t kThreads = 4;
    std::vector<std::vector<Result>> perThread(kThreads, std::vector<Result>(calls.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < calls.size(); ++i) {
                // Thread t starts at call 7t and wraps around the 60 calls, so the threads work on
                // different keys at the same moment. Results are stored by call index, so they can
                // be compared with expected directly.
                const std::size_t c = (i + t * 7) % calls.size();
                perThread[t][c] = run(keys[calls[c].key], calls[c]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(perThread[t], expected) << "thread " << t;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(EncryptionTest, OutputMayBeTheSameStringAsTheInput) {
    std::u16string line = u"shared buffer";
    // Passing the same string as input and output works. The 13 characters pad to 16 bytes, which
    // give 32 digits.
    ASSERT_EQ(enc.encrypt(kKey, line, line), 1);
    EXPECT_EQ(line.size(), 32u);
    ASSERT_EQ(enc.decrypt(kKey, line, line), 1);
    EXPECT_EQ(line, u"shared buffer");
}

TEST_F(EncryptionTest, RoundTripForAsciiTextsUpTo16375Characters) {
    std::mt19937 rng(20261212);
    std::vector<std::size_t> lengths;
    // Lengths 1 to 64 cover every padding count several times. Lengths from 65 upward step by 37.
    // The last run ends at 16375, the longest text whose ciphertext fits in 32767 digits: it pads
    // to 2047 blocks, which is 32752 digits.
    for (std::size_t n = 1; n <= 64; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n = 65; n < 16367; n += 37) {
        lengths.push_back(n);
    }
    for (std::size_t n = 16367; n <= 16375; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
        const std::u16string text = randomAscii(n, rng);
        // The key length 1 + n % 56 cycles through every accepted length from 1 to 56.
        const std::u16string key = randomAscii(1 + n % 56, rng);
        std::u16string cipher;
        ASSERT_EQ(enc.encrypt(key, text, cipher), 1) << n;
        ASSERT_EQ(cipher.size(), 16 * (n / 8 + 1)) << n;
        std::u16string plain;
        ASSERT_EQ(enc.decrypt(key, cipher, plain), 1) << n;
        ASSERT_EQ(plain, text) << n;
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(EncryptionTest, TextsFrom16376CharactersEncryptButDoNotDecrypt) {
    std::mt19937 rng(7);
    // 16376 characters pad to 2048 blocks, which is 32768 digits. 32767 characters give 65536
    // digits. Encrypt accepts both, but both are over decrypt's 32767-digit limit, so decrypt
    // shows Overflow.
    for (const std::size_t n : {16376u, 32767u}) {
        SCOPED_TRACE(n);
        boxes.Clear();
        std::u16string cipher;
        ASSERT_EQ(enc.encrypt(kKey, randomAscii(n, rng), cipher), 1);
        EXPECT_GE(cipher.size(), 32768u);
        std::u16string out = kUntouched;
        EXPECT_EQ(enc.decrypt(kKey, cipher, out), -1);
        EXPECT_EQ(out, kUntouched);
        expectOneBox("Overflow");
    }
}

TEST_F(EncryptionTest, StringToBytes) {
    ByteArray buffer = bytes({0xEE});
    // An empty string returns -1 and leaves the buffer as it was.
    EXPECT_EQ(enc.stringToBytes(u"", buffer), -1);
    EXPECT_EQ(buffer, bytes({0xEE}));

    // Characters map back through the code page: U+20AC becomes 0x80 and the undefined U+0081
    // becomes 0x81. The explicit length 5 keeps the trailing NUL, which becomes byte 0.
    EXPECT_EQ(enc.stringToBytes(std::u16string(u"A\u20AC\u00FF\u0081\u0000", 5), buffer), 1);
    EXPECT_EQ(buffer, bytes({0x41, 0x80, 0xFF, 0x81, 0x00}));

    // The new array replaces the old one before the conversion stops.
    expectError(kErrOverflow, "Overflow", [&] { enc.stringToBytes(u"ab\u0100d", buffer); });
    // The array is sized to the string first and filled in order. So 'a' and 'b' are kept, and the
    // unconverted bytes stay zero.
    EXPECT_EQ(buffer, bytes({'a', 'b', 0, 0}));

    expectError(kErrOverflow, "Overflow",
                [&] { enc.stringToBytes(std::u16string(32768, u'a'), buffer); });
    ASSERT_TRUE(buffer.has_value());
    // The 32768-byte array is already in place when the length error is raised.
    EXPECT_EQ(buffer->size(), 32768u);

    // 32767 characters is the longest string accepted.
    EXPECT_EQ(enc.stringToBytes(std::u16string(32767, u'a'), buffer), 1);
    EXPECT_EQ(buffer->size(), 32767u);
}

TEST_F(EncryptionTest, HexToBytes) {
    ByteArray buffer = bytes({0xEE});
    for (const std::u16string& refused :
         {std::u16string(15, u'0'), std::u16string(17, u'0'), std::u16string(u"0A")}) {
        EXPECT_EQ(enc.hexToBytes(refused, buffer), -1);
        EXPECT_EQ(buffer, bytes({0xEE}));
    }

    EXPECT_EQ(enc.hexToBytes(u"0aff0aff0aff0aff", buffer), 1);
    EXPECT_EQ(buffer, bytes({0x0A, 0xFF, 0x0A, 0xFF, 0x0A, 0xFF, 0x0A, 0xFF}));
    // Both letter cases are read. The length only has to be even and at least 16, not a whole
    // number of blocks: 22 digits give 11 bytes.
    EXPECT_EQ(enc.hexToBytes(u"0123456789ABCDEFabcdef", buffer), 1);
    EXPECT_EQ(buffer, bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));

    // The bad pair is always the third one, after "0102", and the input is filled out to 16
    // digits. A sign ("-1") or a space inside a pair is refused like a letter outside A to F.
    for (const std::u16string& bad : {std::u16string(u"0102G0"), std::u16string(u"01020g"),
                                      std::u16string(u"0102-1"), std::u16string(u"0102 1")}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        expectError(kErrTypeMismatch, "Type mismatch",
                    [&] { enc.hexToBytes(bad + u"0000000000", buffer); });
        // The eight-byte array is created first, so the two pairs converted before the error
        // remain, and the rest stay zero.
        EXPECT_EQ(buffer, bytes({1, 2, 0, 0, 0, 0, 0, 0}));
    }

    expectError(kErrOverflow, "Overflow",
                [&] { enc.hexToBytes(std::u16string(32768, u'0'), buffer); });
    // 32766 digits, the longest even length under the limit, give 16383 bytes.
    EXPECT_EQ(enc.hexToBytes(std::u16string(32766, u'f'), buffer), 1);
    EXPECT_EQ(buffer->size(), 16383u);
}

TEST_F(EncryptionTest, BytesToHexAndBytesToString) {
    std::u16string text = kUntouched;
    // Each byte becomes two uppercase digits, with a leading zero where needed.
    EXPECT_EQ(enc.bytesToHex(bytes({0x0A, 0xFF, 0x00, 0x10}), text), 1);
    EXPECT_EQ(text, u"0AFF0010");
    EXPECT_EQ(enc.bytesToHex(ByteArray(std::in_place), text), 1);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(enc.bytesToString(ByteArray(std::in_place), text), 1);
    EXPECT_EQ(text, u"");

    text = kUntouched;
    // An absent array throws a subscript error from both conversions and leaves the text
    // unchanged. An empty but present array instead gives an empty string and status 1.
    expectError(kErrSubscriptRange, "Subscript out of range",
                [&] { enc.bytesToHex(std::nullopt, text); });
    expectError(kErrSubscriptRange, "Subscript out of range",
                [&] { enc.bytesToString(std::nullopt, text); });
    EXPECT_EQ(text, kUntouched);
}

TEST_F(EncryptionTest, EveryByteRoundTripsThroughTheCodePage) {
    ByteArray all(std::in_place, 256);
    for (int i = 0; i < 256; ++i) {
        (*all)[i] = static_cast<uint8_t>(i);
    }
    std::u16string text;
    ASSERT_EQ(enc.bytesToString(all, text), 1);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text[0x41], u'A');
    EXPECT_EQ(text[0x80], u'\u20AC');
    EXPECT_EQ(text[0x8A], u'\u0160');
    EXPECT_EQ(text[0x9F], u'\u0178');
    // These five undefined bytes map to the character with the same number.
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(text[undefined], static_cast<char16_t>(undefined));
    }
    EXPECT_EQ(text[0xA0], u'\u00A0');
    EXPECT_EQ(text[0xFF], u'\u00FF');
    ByteArray back;
    // Converting all 256 characters back gives the original bytes in order.
    ASSERT_EQ(enc.stringToBytes(text, back), 1);
    EXPECT_EQ(back, all);

    // Exactly the 256 characters above have a code page byte.
    int accepted = 0;
    ByteArray one;
    // Tries every 16-bit code unit, including lone surrogates. Each accepted unit must map back,
    // through its byte, to itself. Together with the count of 256, this shows stringToBytes is the
    // exact inverse of bytesToString.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        try {
            enc.stringToBytes(std::u16string(1, static_cast<char16_t>(c)), one);
            ++accepted;
            EXPECT_EQ(text[(*one)[0]], static_cast<char16_t>(c));
        } catch (const AutomationError&) {
        }
    }
    EXPECT_EQ(accepted, 256);
}

} // namespace
} // namespace velora

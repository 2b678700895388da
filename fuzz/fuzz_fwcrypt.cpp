// Fuzzes fwcrypt encrypt and info on arbitrary text, the decoder checking
// what encrypt lays out (with a stand-in cipher that hands each line back as
// its plain record, tests/common/plain_cipher.h).
//
// Input layout: byte 0 picks the form (bit 0: plain or "encrypted") and the
// file name's bank tag (the rest, modulo 5: none, B00..B03); the rest is the
// file. Checked:
// - plain: a file encrypt accepts decodes, file by file (one, or one per bank
//   with its tag), to exactly the bytes it read: every byte named at its
//   linear address (the later of two wins), the shared part in every bank
//   file, nothing else; no record written crosses 0x8000. info's problems
//   include every one encrypt refused the file for.
// - "encrypted" (each line its own plain record): a file the decoder fails
//   on is one info names a problem for; one without a problem decodes to the
//   image info read.
#include "firmware/decoder.h"
#include "firmware/hex_record.h"
#include "inspect.h"
#include "layout.h"
#include "memory_file.h"
#include "plain_cipher.h"
#include "plain_hex.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken() { __builtin_trap(); }

constexpr const char* kNames[] = {"fw.hex", "fw-B00.hex", "fw-B01.hex", "fw-B02.hex", "fw-B03.hex"};

const MemoryFile& file() {
    static const MemoryFile memory("fuzz-fwcrypt");
    return memory;
}

// Decodes what is in the file with BANK through the stand-in cipher.
bool decode(int bank, pw::FlashImage& image) {
    PlainCipher cipher;
    PlainCipher::Use(&cipher);
    pw::QuietBar bar;
    image.Clear();
    const bool ok = pw::DecodeHexFile(file().Path(), bank, image, bar, PlainCipher::Create);
    PlainCipher::Use(nullptr);
    if (cipher.References() != 0) {
        broken();
    }
    return ok;
}

void checkRecordsAndDecode(const std::vector<std::string>& records, int bank,
                           const pw::FlashImage& expected) {
    std::string lines;
    for (const std::string& record : records) {
        const auto header = pw::ReadRecordHeader(record);
        if (!header || (header->Address() < fwcrypt::kBankedStart &&
                        header->Address() + header->count > fwcrypt::kBankedStart)) {
            broken();
        }
        lines += record + "\r\n";
    }
    file().Put(lines);
    static pw::FlashImage image;
    if (!decode(bank, image) || image.flashImage != expected.flashImage ||
        image.pagePresent != expected.pagePresent) {
        broken();
    }
}

void fuzzPlain(const std::string& name, std::string_view text) {
    const fwcrypt::PlainHex hex = fwcrypt::ReadPlainHex(text);
    const fwcrypt::FileInfo info = fwcrypt::Inspect(
        name, text, [](const std::string&, std::string&) { return std::nullopt; },
        fwcrypt::FileForm::Plain);
    for (const fwcrypt::Problem& problem : hex.problems) {
        bool listed = false;
        for (const fwcrypt::Problem& p : info.problems) {
            listed = listed || (p.line == problem.line && p.reason == problem.reason);
        }
        if (!listed) {
            broken();
        }
    }
    if (!hex.problems.empty()) {
        return;
    }
    // The bytes as read: the later of two at one address wins.
    static pw::FlashImage linear;
    static std::bitset<pw::kFlashImageSize> named;
    linear.Clear();
    named.reset();
    for (const fwcrypt::Chunk& chunk : hex.chunks) {
        for (size_t i = 0; i < chunk.bytes.size(); ++i) {
            linear.Store(chunk.address + static_cast<uint32_t>(i), chunk.bytes[i]);
            named.set(chunk.address + i);
        }
    }
    if (!hex.hasData || hex.highest <= fwcrypt::kLastUnbankedAddress) {
        checkRecordsAndDecode(fwcrypt::UnbankedRecords(hex), -1, linear);
        return;
    }
    for (int bank : fwcrypt::BanksToWrite(hex)) {
        static pw::FlashImage expected;
        expected.Clear();
        const uint32_t first = static_cast<uint32_t>(bank) * fwcrypt::kBankSpan;
        for (uint32_t a = pw::kApplicationStart; a < pw::kFlashImageSize; ++a) {
            const bool inPart =
                a < fwcrypt::kBankedStart || (a >= first && a < first + fwcrypt::kBankSpan);
            if (inPart && named[a]) {
                expected.Store(a, linear.flashImage[a]);
            }
        }
        checkRecordsAndDecode(fwcrypt::BankRecords(hex, bank), bank, expected);
    }
}

void fuzzEncrypted(const std::string& name, std::string_view text) {
    // The stand-in cipher's rules: '?' refused, '!' a failed call, else the line.
    const fwcrypt::FileInfo info = fwcrypt::Inspect(
        name, text,
        [](const std::string& line, std::string& why) -> std::optional<std::string> {
            if (line[0] == '?' || line[0] == '!') {
                why = "refused";
                return std::nullopt;
            }
            return line;
        },
        fwcrypt::FileForm::Encrypted);
    file().Put(text);
    static pw::FlashImage image;
    const bool decoded = decode(info.kind - 1, image);
    if (!decoded && info.problems.empty()) {
        broken();
    }
    if (info.problems.empty() && (image.flashImage != info.image.flashImage ||
                                  image.pagePresent != info.image.pagePresent)) {
        broken();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string name = kNames[(data[0] >> 1) % std::size(kNames)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        fuzzPlain(name, text);
    } else {
        fuzzEncrypted(name, text);
    }
    return 0;
}

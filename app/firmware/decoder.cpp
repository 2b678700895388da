/*
 * Decodes an encrypted firmware file into a FlashImage, one line at a time: each line becomes a
 * BSTR, the COM cipher object deciphers it into a plain record, and StoreRecord checks that record
 * and stores its data bytes. DecodeHexFile sets up the component apartment, the cipher and the
 * file in a fixed order. It reads the file twice, first to size the load bar by its CR count and
 * then to decode. Every way out through the local fail lambda records the fault, the line number
 * and a one-line reason in the caller's DecodeFailure.
 */
#include "firmware/decoder.h"

#include "VeloraUtilities.h"
#include "firmware/hex_file.h"
#include "firmware/hex_record.h"
#include "platform/codepage.h"
#include "platform/com_holders.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pw {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

// The load bar's range reaches this many steps beyond the CR count.
constexpr uint64_t kExtraProgressSteps = 2;

// Reads to the end of the file, so its position is spent afterwards; DecodeHexFile opens it again
// before decoding.
uint64_t CountCarriageReturns(HexFile& file) {
    uint64_t count = 0;
    uint8_t byte = 0;
    while (!ReadFileByte(file, byte)) {
        count += byte == kCarriageReturn ? 1 : 0;
    }
    return count;
}

enum class LineRead { Line, EndOfFile, TooLong };

// The next line into LINE: CR bytes dropped, LF ending it. A file that ends
// before the LF gives EndOfFile; a line that grows beyond kMaxLineLength
// gives TooLong, and nothing more of it is read.
LineRead ReadLine(HexFile& file, std::string& line) {
    line.clear();
    uint8_t byte = 0;
    for (;;) {
        if (ReadFileByte(file, byte)) {
            return LineRead::EndOfFile;
        }
        if (byte == kCarriageReturn) {
            continue;
        }
        if (byte == kLineFeed) {
            return LineRead::Line;
        }
        // The length test runs before the push and after CRs are skipped, so a line of exactly
        // kMaxLineLength characters is accepted and the next non-CR byte gives TooLong.
        if (line.size() == kMaxLineLength) {
            return LineRead::TooLong;
        }
        line.push_back(static_cast<char>(byte));
    }
}

// The line's ANSI characters as a string.
Bstr LineToBstr(const std::string& line) {
    // One UTF-16 unit per byte, so the string's length equals the line's byte count.
    Bstr text(nullptr, static_cast<uint32_t>(line.size()));
    BSTR units = text.Get();
    for (size_t i = 0; i < line.size(); ++i) {
        units[i] = AnsiToChar(static_cast<uint8_t>(line[i]));
    }
    return text;
}

// TEXT's characters as ANSI bytes into OUT.
void BstrToAnsi(const Bstr& text, std::string& out) {
    const std::u16string_view units = text.View();
    out.resize(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint8_t byte = kAnsiDefaultChar;
        CharToAnsi(units[i], byte);
        out[i] = static_cast<char>(byte);
    }
}

enum class RecordOutcome { Next, End, Fail };

std::string Hex(uint64_t value, int digits) {
    char text[24];
    // The width comes from DIGITS, so Hex(2, 2) gives "0x02"; 24 characters hold "0x", 16 digits
    // and the terminator.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Checks one plain record and stores its data (see decoder.h); a failing
// record says why in REASON.
RecordOutcome StoreRecord(std::string_view record, int bank, FlashImage& image,
                          std::string& reason) {
    const std::optional<RecordHeader> header = ReadRecordHeader(record);
    if (!header) {
        reason = record.empty() ? "an empty record" : "not a record";
        return RecordOutcome::Fail;
    }
    // The placement test comes before the type test, so with bank 0 even an end record at 0x8000
    // or above is skipped and the decode goes on. With bank 3, a record at 0x8100 moves to 0x8100
    // + 2 * 0x8000 = 0x18100; bank 1 leaves it where it is.
    uint64_t address = header->Address();
    uint32_t sum = header->Sum();
    if (address >= kBankedAddress) {
        if (bank == 0) {
            return RecordOutcome::Next;
        }
        if (bank > 0) {
            address += (static_cast<uint64_t>(bank) - 1) * kBankSize;
        }
    }
    if (header->type == kRecordEndOfFile) {
        return RecordOutcome::End;
    }
    if (header->type != kRecordData) {
        reason = "record type " + Hex(header->type, 2) + " (only data and end records)";
        return RecordOutcome::Fail;
    }
    if (record.size() < RecordLength(header->count)) {
        reason = "a record shorter than its byte count says";
        return RecordOutcome::Fail;
    }
    // For example, a record at 0x7FF8 with 16 bytes ends at 0x8007 and fails. The count > 0 test
    // keeps address + count - 1 from wrapping below address.
    if (bank >= 0 && address < kBankedAddress && header->count > 0 &&
        address + header->count - 1 >= kBankedAddress) {
        reason = "a record from " + Hex(address, 4) + " runs past " + Hex(kBankedAddress, 4) +
                 " into the banked half";
        return RecordOutcome::Fail;
    }
    // Bytes are stored before the checksum is tested, so a record that fails the sum still leaves
    // its bytes in the image.
    for (uint32_t i = 0; i < header->count; ++i) {
        const uint64_t target = address + i;
        if (target < kApplicationStart || target > kLastImageAddress) {
            reason = "data for " + Hex(target, 5) + ", outside the application area " +
                     Hex(kApplicationStart, 5) + ".." + Hex(kLastImageAddress, 5);
            return RecordOutcome::Fail;
        }
        // Each data byte is two hex characters, so byte i starts at kDataPos + 2 * i.
        const uint8_t byte = RecordByte(record, kDataPos + 2 * i);
        image.Store(static_cast<uint32_t>(target), byte);
        sum += byte;
    }
    sum += RecordByte(record, ChecksumPos(header->count));
    // Only the low byte counts: a total of 0x300 passes.
    if ((sum & 0xFF) != 0) {
        reason = "a record whose checksum does not sum to 0";
        return RecordOutcome::Fail;
    }
    return RecordOutcome::Next;
}

// Why HexFile refused the file, as DecodeFailure says it.
void FileRefused(const HexFile& file, DecodeFailure& failure) {
    switch (file.Problem()) {
    case OpenProblem::NotRegular:
        failure.fault = DecodeFault::NotRegular;
        failure.reason = "not a regular file (a directory, a FIFO or a device)";
        break;
    case OpenProblem::TooLarge:
        failure.fault = DecodeFault::TooLarge;
        failure.reason = "larger than " + std::to_string(kMaxFirmwareFileSize >> 20) +
                         " MB, more than any firmware file";
        break;
    case OpenProblem::CannotOpen:
    // None is reported like CannotOpen, with whatever error the file recorded.
    case OpenProblem::None:
        failure.fault = DecodeFault::CannotOpen;
        failure.error = file.Error();
        failure.reason = std::strerror(file.Error());
        break;
    }
}

} // namespace

HRESULT CreateEncryptionObject(_Encryption** object) {
    return CoCreateInstance(velora_com::CLSID_Encryption, nullptr, CLSCTX_INPROC_SERVER,
                            velora_com::IID__Encryption, reinterpret_cast<void**>(object));
}

bool DecodeHexFile(const std::string& path, int bank, FlashImage& image, ProgressBar& loadBar,
                   CipherFactory createCipher, DecodeFailure* failure) {
    DecodeFailure ignored;
    // A local DecodeFailure stands in when none is given, so why always refers to something; it is
    // reset at once, so a success leaves no earlier fault behind.
    DecodeFailure& why = failure != nullptr ? *failure : ignored;
    why = DecodeFailure{};
    // Declared in this order so that every way out frees the strings, then
    // releases the object, closes the file and leaves the apartment.
    const ComApartment apartment;
    if (!apartment.Initialised()) {
        why.fault = DecodeFault::ComponentMissing;
        why.reason = "component services cannot be initialised";
        return false;
    }
    HexFile file;
    ComPtr<_Encryption> cipher;
    // A success code that leaves the pointer null fails as well, and hr still appears in the
    // reason.
    if (const HRESULT hr = createCipher(cipher.Put()); FAILED(hr) || !cipher) {
        why.fault = DecodeFault::ComponentMissing;
        why.reason =
            "the cipher component cannot be created (" + Hex(static_cast<uint32_t>(hr), 8) + ")";
        return false;
    }
    if (!file.Open(path)) {
        FileRefused(file, why);
        return false;
    }
    const Bstr key(kFirmwareKey);
    // One output string serves the whole decode: a line that is not
    // deciphered leaves the previous record in it.
    Bstr plain;

    // Ten CRs give the range 0..12. The clamp keeps the cast to int from overflowing on a huge
    // count.
    const uint64_t carriageReturns = CountCarriageReturns(file);
    loadBar.SetRange(
        0, static_cast<int>(std::min<uint64_t>(carriageReturns + kExtraProgressSteps, INT_MAX)));
    loadBar.SetPos(0);
    // Reopening starts the decode again from the first byte after the counting pass.
    if (!file.Open(path)) {
        FileRefused(file, why);
        return false;
    }

    std::string line;
    std::string record;
    // The lambda returns false, so `return fail(...)` both records the fault and ends the decode.
    auto fail = [&why](uint64_t number, const std::string& reason) {
        why.fault = DecodeFault::Content;
        why.line = number;
        why.reason = "line " + std::to_string(number) + ": " + reason;
        return false;
    };
    for (uint64_t number = 1;; ++number) {
        // The bar moves before each read, so it also moves for the line that ends the decode.
        StepProgress(loadBar);
        switch (ReadLine(file, line)) {
        case LineRead::Line:
            break;
        case LineRead::EndOfFile:
            return fail(number, "the file ends before an end record ended by a line feed");
        case LineRead::TooLong:
            return fail(number, "longer than " + std::to_string(kMaxLineLength) + " characters");
        }
        const Bstr text = LineToBstr(line);
        int16_t status = 0;
        const HRESULT hr = cipher->decrypt(key.Get(), text.Get(), plain.InOut(), &status);
        // The status must be exactly 1; any other value fails the line just as a failed HRESULT
        // does.
        if (!line.empty() && (FAILED(hr) || status != 1)) {
            return fail(number, "not deciphered under the firmware key");
        }
        BstrToAnsi(plain, record);
        std::string reason;
        switch (StoreRecord(record, bank, image, reason)) {
        case RecordOutcome::Next:
            break;
        case RecordOutcome::End:
            // Success returns at once, so anything after the end record is never read.
            return true;
        case RecordOutcome::Fail:
            return fail(number, reason);
        }
    }
}

} // namespace pw

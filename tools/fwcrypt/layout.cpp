/*
 * Turns a plain image's chunks into record text for the decoder. splitAtBanks cuts each chunk at
 * every multiple of 0x8000, and DataRecord formats each piece. UnbankedRecords or BankRecords
 * collects the pieces for one output file and closes the list with kEndRecord. BanksToWrite
 * chooses which bank files to make, asking BankHoldsData about bank 3.
 */
#include "layout.h"

#include "firmware/hex_record.h"

#include <algorithm>
#include <cstdio>

namespace fwcrypt {
namespace {

// Calls EMIT(address, bytes, count) for each piece of CHUNK between two
// multiples of 0x8000, in address order.
template <typename Emit> void splitAtBanks(const Chunk& chunk, Emit emit) {
    size_t at = 0;
    while (at < chunk.bytes.size()) {
        const uint32_t address = chunk.address + static_cast<uint32_t>(at);
        // Bytes left before the next multiple of 0x8000: a 0x20-byte chunk at 0x7FF0 has room
        // 0x10, so it becomes 0x10 bytes at 0x7FF0 and 0x10 bytes at 0x8000.
        const uint32_t room = kBankSpan - address % kBankSpan;
        const size_t count = std::min<size_t>(room, chunk.bytes.size() - at);
        emit(address, chunk.bytes.data() + at, count);
        at += count;
    }
}

} // namespace

std::string DataRecord(uint16_t address, const uint8_t* bytes, size_t count) {
    std::string text(1, pw::kRecordMark);
    unsigned sum = 0;
    char digits[3];
    auto put = [&](unsigned byte) {
        std::snprintf(digits, sizeof digits, "%02X", byte & 0xFF);
        text += digits;
        sum += byte;
    };
    put(static_cast<unsigned>(count));
    put(address >> 8);
    put(address & 0xFF);
    put(pw::kRecordData);
    for (size_t i = 0; i < count; ++i) {
        put(bytes[i]);
    }
    // Two's complement of the low byte of the sum, so all record bytes add to zero mod 256: count
    // 01, address 0000, type 00, data 10 sum to 0x11, giving EF.
    put((0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

std::vector<std::string> UnbankedRecords(const PlainHex& hex) {
    std::vector<std::string> records;
    for (const Chunk& chunk : hex.chunks) {
        splitAtBanks(chunk, [&](uint32_t address, const uint8_t* bytes, size_t count) {
            records.push_back(DataRecord(static_cast<uint16_t>(address), bytes, count));
        });
    }
    records.emplace_back(kEndRecord);
    return records;
}

bool BankHoldsData(const PlainHex& hex, int bank) {
    for (const Chunk& chunk : hex.chunks) {
        // For an empty chunk this wraps below its address; the emptiness test that follows keeps
        // that value unused.
        const uint32_t last = chunk.address + static_cast<uint32_t>(chunk.bytes.size()) - 1;
        if (!chunk.bytes.empty() && BankOf(chunk.address) <= bank && BankOf(last) >= bank) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> BankRecords(const PlainHex& hex, int bank) {
    std::vector<std::string> records;
    // Offset from linear to record address: bank 1 subtracts 0, bank 2 moves 0x10000 to 0x8000,
    // bank 3 moves 0x18000 to 0x8000.
    const uint32_t shift = static_cast<uint32_t>(bank - 1) * kBankSpan;
    for (const Chunk& chunk : hex.chunks) {
        splitAtBanks(chunk, [&](uint32_t address, const uint8_t* bytes, size_t count) {
            // Pieces below 0x8000 go into every bank's file unchanged.
            if (address < kBankedStart) {
                records.push_back(DataRecord(static_cast<uint16_t>(address), bytes, count));
            } else if (BankOf(address) == bank) {
                records.push_back(DataRecord(static_cast<uint16_t>(address - shift), bytes, count));
            }
        });
    }
    records.emplace_back(kEndRecord);
    return records;
}

std::vector<int> BanksToWrite(const PlainHex& hex) {
    std::vector<int> banks{1, 2};
    if (BankHoldsData(hex, 3)) {
        banks.push_back(3);
    }
    return banks;
}

} // namespace fwcrypt

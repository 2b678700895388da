// The sample firmware images that the build makes for demos, tests and
// benchmarks: plain Intel-HEX (data and end-of-file records, 16-bit
// addresses), generated from the table below and then encrypted by fwcrypt.
// Header-only, so that the tests can compute what a decoded sample must hold.
//
// Every sample carries the identity block (device code at 0x24AB, version at
// 0x24AC..0x24AD) and data over whole ranges of pages, with a few single bytes
// left out inside pages (they stay 0xFF in a decoded image). The banked set
// carries its bank's data at 0x8000 and above; the decoder places it by the
// bank ("B01".."B03" in the file name).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace samples {

constexpr uint32_t kDeviceCodeAddress = 0x24AB;
constexpr uint32_t kVersionMajorAddress = 0x24AC;
constexpr uint32_t kVersionMinorAddress = 0x24AD;
constexpr uint32_t kRecordBytes = 16;

struct Range {
    uint32_t first; // file addresses, both included
    uint32_t last;
};

struct Sample {
    const char* name; // file name without ".hex"
    uint8_t deviceCode;
    std::optional<std::pair<uint8_t, uint8_t>> version; // nothing: left out (reads 0xFF.0xFF)
    std::vector<Range> ranges;
    std::vector<uint32_t> gaps; // addresses inside the ranges that the file leaves out
    uint32_t seed;              // of the data bytes
};

// The common part of the banked set: pages 9..11.
inline const Range kBankedCommon{0x2400, 0x2FFF};

inline const std::vector<Sample>& All() {
    static const std::vector<Sample> all{
        // Pages 9..63, every one of them flagged.
        {"sample-85-v2.1",
         0x85,
         {{2, 1}},
         {{0x2400, 0xFFFF}},
         {0x2C01, 0x5555, 0x9FFE, 0xFFF0},
         85},
        // Pages 9..29; the signature's two bytes at the end of page 29 (the
        // last page of a 0x81 target) stay out, or the signature written
        // over them would not read 0x3DC2.
        {"sample-81-v1.4", 0x81, {{1, 4}}, {{0x2400, 0x77FD}}, {0x3000}, 81},
        // The two-part set and its third bank: the common pages, then 8 KB of the bank.
        {"sample-84-v3.0-B01", 0x84, {{3, 0}}, {kBankedCommon, {0x8000, 0x9FFF}}, {0x8123}, 841},
        {"sample-84-v3.0-B02", 0x84, {{3, 0}}, {kBankedCommon, {0x8000, 0x9FFF}}, {0x8456}, 842},
        {"sample-84-v3.0-B03", 0x84, {{3, 0}}, {kBankedCommon, {0x8000, 0x9FFF}}, {0x8789}, 843},
        // No version number: the two version bytes are left out.
        {"sample-81-noversion", 0x81, std::nullopt, {{0x2400, 0x33FF}}, {0x2801}, 810},
    };
    return all;
}

inline const Sample* Find(const std::string& name) {
    for (const Sample& sample : All()) {
        if (name == sample.name) {
            return &sample;
        }
    }
    return nullptr;
}

// A data byte: a hash of the seed and the address. The common pages of the
// banked set share one seed, so all three parts carry the same bytes there.
inline uint8_t DataByte(const Sample& sample, uint32_t address) {
    const bool common = address >= kBankedCommon.first && address <= kBankedCommon.last &&
                        sample.seed >= 841 && sample.seed <= 843;
    uint32_t x = (common ? 84u : sample.seed) * 0x9E3779B1u ^ address * 0x85EBCA6Bu;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 13;
    return static_cast<uint8_t>(x >> 24);
}

// The byte the file puts at ADDRESS, or nothing.
inline std::optional<uint8_t> ByteAt(const Sample& sample, uint32_t address) {
    bool inside = false;
    for (const Range& range : sample.ranges) {
        inside = inside || (address >= range.first && address <= range.last);
    }
    for (uint32_t gap : sample.gaps) {
        inside = inside && address != gap;
    }
    if (!inside) {
        return std::nullopt;
    }
    if (address == kDeviceCodeAddress) {
        return sample.deviceCode;
    }
    if (address == kVersionMajorAddress || address == kVersionMinorAddress) {
        if (!sample.version) {
            return std::nullopt;
        }
        return address == kVersionMajorAddress ? sample.version->first : sample.version->second;
    }
    return DataByte(sample, address);
}

// One record's text.
inline std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
    std::string text = ":";
    char pair[3];
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    auto put = [&](uint32_t byte) {
        std::snprintf(pair, sizeof pair, "%02X", byte & 0xFF);
        text += pair;
    };
    put(static_cast<uint32_t>(data.size()));
    put(address >> 8);
    put(address);
    put(type);
    for (uint8_t byte : data) {
        put(byte);
        sum += byte;
    }
    put(0x100 - (sum & 0xFF));
    return text;
}

// The whole plain file: records of up to 16 bytes that never cross a 16-byte
// boundary and stop at a left-out byte, then the end-of-file record.
inline std::string PlainHex(const Sample& sample) {
    std::string text;
    for (const Range& range : sample.ranges) {
        std::vector<uint8_t> data;
        uint32_t start = range.first;
        for (uint32_t address = range.first; address <= range.last + 1; ++address) {
            const std::optional<uint8_t> byte =
                address <= range.last ? ByteAt(sample, address) : std::nullopt;
            const bool boundary = address % kRecordBytes == 0;
            if (!data.empty() && (!byte || boundary)) {
                text += Record(start, 0x00, data) + "\n";
                data.clear();
            }
            if (byte) {
                if (data.empty()) {
                    start = address;
                }
                data.push_back(*byte);
            }
        }
    }
    return text + Record(0, 0x01, {}) + "\n";
}

} // namespace samples

#include "report.h"

#include "exit_status.h"
#include "flash/geometry.h"

#include <cstdio>

namespace pw::flash {
namespace {

// The length of the well-formed UTF-8 sequence at TEXT[POS], or 0.
size_t utf8Length(const std::string& text, size_t pos) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length = 0;
    uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code >= min && code <= 0x10FFFF && !surrogate ? length : 0;
}

// TEXT as a JSON string. Bytes that are not well-formed UTF-8 (a file name is
// any bytes) become "\udcXX", the lone low surrogate that Python's
// surrogateescape reads back into the byte itself (os.fsencode).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            const size_t length = utf8Length(text, pos);
            if (length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
                out += escaped;
            } else {
                out.append(text, pos, length);
                pos += length - 1;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string device(const std::optional<DeviceInfo>& info) {
    if (!info) {
        return "null";
    }
    return "{\"device_code\": " + std::to_string(info->deviceCode) +
           ", \"firmware_major\": " + std::to_string(info->firmwareMajor) +
           ", \"firmware_minor\": " + std::to_string(info->firmwareMinor) +
           ", \"signature\": " + std::to_string(info->validationSignature) + "}";
}

} // namespace

const char* ResultName(int status) {
    switch (status) {
    case kExitSuccess:
        return "success";
    case kExitDownloadFailed:
        return "download failed";
    case kExitUsage:
        return "usage";
    case kExitFileRefused:
        return "file refused";
    case kExitConnectionFailed:
        return "connection failed";
    case kExitQuestionRefused:
        return "question refused";
    case kExitSetup:
        return "installation error";
    case kExitIncomplete:
        return "incomplete";
    default:
        return "unknown";
    }
}

std::string ToJson(const RunReport& report, const std::vector<ShownBox>& boxes) {
    std::string json = "{\"result\": " + quoted(ResultName(report.status)) +
                       ", \"status\": " + std::to_string(report.status) + ", \"files\": [";
    for (size_t i = 0; i < report.files.size(); ++i) {
        json += (i ? ", " : "") + quoted(report.files[i]);
    }
    json += "], \"messages\": [";
    for (size_t i = 0; i < boxes.size(); ++i) {
        json += (i ? ", " : "") + std::string("{\"caption\": ") + quoted(boxes[i].caption) +
                ", \"text\": " + quoted(boxes[i].text);
        if (!boxes[i].answer.empty()) {
            json += ", \"answer\": " + quoted(boxes[i].answer);
        }
        json += "}";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds);
    json += "], \"device_before\": " + device(report.deviceBefore) +
            ", \"device_after\": " + device(report.deviceAfter) +
            ", \"pages_written\": " + std::to_string(report.pagesWritten) +
            ", \"bytes\": " + std::to_string(report.pagesWritten * kPageSize) +
            ", \"seconds\": " + seconds +
            ", \"interrupted\": " + (report.interrupted ? "true" : "false") + "}";
    return json;
}

} // namespace pw::flash

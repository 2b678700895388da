#include "report.h"

#include "exit_status.h"
#include "flash/geometry.h"

#include <cstdio>

namespace pw::flash {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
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
            if (c < 0x20) {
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

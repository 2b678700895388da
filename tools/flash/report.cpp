#include "report.h"

#include "exit_status.h"
#include "flash/geometry.h"

#include "pagewright/version.h"

#include <chrono>
#include <cstdio>

namespace pw::flash {
namespace {

// The texts the program and the protocol show, each by the start that tells
// it from the others, with its machine code. Codes never change once given.
struct MessageCodeRow {
    // Compared as a prefix, so texts that go on with a page number or other detail still match.
    std::string_view start;
    const char* code;
};
// MessageCode takes the first row that matches, so a row whose start begins another row's start
// must come after that row.
constexpr MessageCodeRow kMessageCodes[] = {
    // Choosing the file.
    {"Incorrect bank selected!", "wrong_bank"},
    {"Error Getting Data From Hex File", "decode_failed"},
    {"The selected hex file has a device code that is not recognized", "unknown_device_code"},
    {"The device code in the hex file does not match", "device_mismatch"},
    {"The selected hex file holds data for page", "beyond_last_page"},
    {"The selected hex file holds data on the validation signature", "data_on_signature"},
    // The questions.
    {"It appears that the hex file you are trying to download does not have a valid version",
     "question_no_version"},
    {"It appears that you are trying to update a newer version", "question_older_version"},
    // The download sequence.
    {"Error setting Flash key codes", "unlock_failed"},
    {"Error erasing Validation Signature page", "signature_page_erase_failed"},
    {"Error erasing Validation Signature bytes", "signature_erase_failed"},
    {"Error Writing Page ", "page_write_failed"},
    {"CRC Mismatch on Page ", "crc_mismatch"},
    {"Error writing Validation Signature", "signature_write_failed"},
    {"Validation Signature Mismatch", "signature_mismatch"},
    {"Error clearing Flash key codes", "lock_failed"},
    {"Failed to Load Image Properly", "download_failed"},
    {"Successfully downloaded B01 firmware.", "first_part_done"},
    {"Firmware Update Complete!", "update_complete"},
    // The protocol's own boxes.
    {"Timeout setting page", "set_page_timeout"},
    {"Timeout erasing signature", "signature_erase_timeout"},
    {"Device Failed to Init Data For Page", "page_init_failed"},
    {"Device failed to send ACK to page write", "write_ack_missing"},
    {"Device Failed to send second Ack for Write command", "second_ack_missing"},
    // The bootload-mode request.
    {"Device was sucessfully set to bootload mode", "trigger_ok"},
    {"Cannot connect. Check IP Address.", "trigger_cannot_connect"},
    {"Invalid Socket", "trigger_invalid_socket"},
    {"Communication Error!", "trigger_communication_error"},
    // The connection.
    {"Unable to set Read/Write Timeouts!", "timeouts_failed"},
    {"Error reading Kestrel DLL version", "library_version_failed"},
    {"Error reading Kestrel Driver version", "driver_version_failed"},
    {"Unable to retrive product string!", "product_string_failed"},
    {"Unable to open handle to device!", "open_failed"},
    {"Unable to flush device bufers!", "flush_failed"},
    {"Error reading device bootloader version", "identify_failed"},
    {"This device has a version of the bootloader firmware that is incompatible",
     "incompatible_bootloader"},
    {"Failed to read device info!", "device_info_failed"},
    {"Unable to close device handle!", "close_failed"},
    {"Download B02 firmware before resetting!", "b02_due_before_reset"},
    {"Error Resetting Firmware", "reset_failed"},
};

// The length of the well-formed UTF-8 sequence at TEXT[POS], or 0.
size_t utf8Length(const std::string& text, size_t pos) {
    // Checks one sequence against the UTF-8 rules. Leads C0, C1 and F5..FF are refused outright,
    // the sequence must fit inside TEXT, and every continuation byte must be 10xxxxxx. The decoded
    // value must not be overlong (below MIN), above U+10FFFF or a surrogate.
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
    // 0x7F >> length keeps the lead's payload bits: 5 for a two-byte lead, 4 for three, 3 for
    // four. For example, E2 82 AC decodes to 0x20AC, and the function returns 3.
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    // ED A0 80 decodes to 0xD800 and is refused here. E0 80 80 decodes to 0, below MIN, and is
    // refused too.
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
        // Only the one byte that starts no well-formed sequence is escaped. The loop goes on at
        // the next byte, which may begin a valid sequence.
        if (c >= 0x80) {
            const size_t length = utf8Length(text, pos);
            if (length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
                out += escaped;
            } else {
                out.append(text, pos, length);
                // Skips the continuation bytes just copied; the loop's ++pos then moves past the
                // last one.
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

// The result is a quoted JSON string, such as "0x0A" for value 10 with 2 digits. A value wider
// than DIGITS keeps all its digits.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return quoted(text);
}

// Always three decimals, so 1.5 seconds is written 1.500.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? number(*value) : "null";
}

// An empty text stands for absent, so an empty cause or trigger address is written as null, never
// as "".
std::string optionalText(const std::string& text) { return text.empty() ? "null" : quoted(text); }

std::string device(const std::optional<DeviceInfo>& info) {
    if (!info) {
        return "null";
    }
    return "{\"device_code\": " + std::to_string(info->deviceCode) +
           ", \"device_code_hex\": " + hex(info->deviceCode, 2) +
           ", \"firmware_major\": " + std::to_string(info->firmwareMajor) +
           ", \"firmware_minor\": " + std::to_string(info->firmwareMinor) +
           ", \"signature\": " + hex(info->validationSignature, 4) +
           ", \"valid_firmware\": " + (HoldsValidFirmware(*info) ? "true" : "false") + "}";
}

std::string target(const std::optional<TargetDescription>& target) {
    if (!target) {
        return "null";
    }
    std::string json = "{\"link\": " + quoted(target->link);
    // Only the link named "udp" gets an address and the fixed UDP port. Every other link is
    // written with its port and baud.
    if (target->link == "udp") {
        json += ", \"address\": " + quoted(target->address) + ", \"udp_port\": 1024";
    } else {
        json +=
            ", \"port\": " + quoted(target->port) + ", \"baud\": " + std::to_string(target->baud);
    }
    return json + ", \"trigger_address\": " + optionalText(target->trigger) + "}";
}

std::string attempt(const Attempt& a) {
    // Success wins over interrupted, and interrupted over failed, when more than one flag is set.
    const char* outcome = a.success ? "success" : (a.interrupted ? "interrupted" : "failed");
    // cause_code is null exactly when the cause is empty. Otherwise it is the cause's MessageCode,
    // which is "message" when no row matches.
    return "{\"file\": " + quoted(a.file) + ", \"bank\": " + quoted(a.bank) +
           ", \"number\": " + std::to_string(a.number) + ", \"outcome\": " + quoted(outcome) +
           ", \"cause\": " + optionalText(a.cause) + ", \"cause_code\": " +
           (a.cause.empty() ? std::string("null") : quoted(MessageCode(a.cause))) +
           ", \"pages_written\": " + std::to_string(a.pagesWritten) +
           ", \"seconds\": " + number(a.seconds) + "}";
}

} // namespace

// The readable result for each exit status; any other value gives "unknown".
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

// The version is shown only when HoldsValidFirmware holds. Otherwise the signature, as four hex
// digits, takes its place.
std::string FirmwareText(const DeviceInfo& info) {
    char text[64];
    if (HoldsValidFirmware(info)) {
        std::snprintf(text, sizeof text, "firmware %d.%d", info.firmwareMajor, info.firmwareMinor);
    } else {
        std::snprintf(text, sizeof text, "no valid firmware (signature 0x%04X)",
                      info.validationSignature);
    }
    return text;
}

// An interrupted run reports "interrupted" whatever its status; ResultName has no such case, so
// "result" still names the status.
const char* ResultCode(int status, bool interrupted) {
    if (interrupted) {
        return "interrupted";
    }
    switch (status) {
    case kExitSuccess:
        return "success";
    case kExitDownloadFailed:
        return "download_failed";
    case kExitUsage:
        return "usage";
    case kExitFileRefused:
        return "file_refused";
    case kExitConnectionFailed:
        return "connection_failed";
    case kExitQuestionRefused:
        return "question_refused";
    case kExitSetup:
        return "installation_error";
    case kExitIncomplete:
        return "incomplete";
    default:
        return "unknown";
    }
}

// A linear prefix search in table order; text that matches no row gets the generic "message".
const char* MessageCode(std::string_view text) {
    for (const MessageCodeRow& row : kMessageCodes) {
        if (text.substr(0, row.start.size()) == row.start) {
            return row.code;
        }
    }
    return "message";
}

// Splits the milliseconds of system_clock, which counts UTC, into the civil date and the time of
// day. They are written in ISO 8601 form with milliseconds and a trailing Z.
std::string UtcNow() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

// Fields are written in a fixed order, with schema_version taken from kReportSchemaVersion. A box
// gets an "answer" key only when its answer is not empty.
std::string ToJson(const RunReport& report, const std::vector<ShownBox>& boxes) {
    std::string json =
        "{\"result\": " + quoted(ResultName(report.status)) +
        ", \"status\": " + std::to_string(report.status) +
        ", \"result_code\": " + quoted(ResultCode(report.status, report.interrupted)) +
        ", \"schema_version\": " + std::to_string(kReportSchemaVersion) +
        ", \"tool\": \"pagewright-flash\", \"version\": " + quoted(pw::kProductVersion) +
        ", \"error\": " + optionalText(report.error) + ", \"target\": " + target(report.target) +
        ", \"started\": " + quoted(report.started) + ", \"ended\": " + quoted(report.ended) +
        ", \"files\": [";
    for (size_t i = 0; i < report.files.size(); ++i) {
        json += (i ? ", " : "") + quoted(report.files[i]);
    }
    json += "], \"messages\": [";
    for (size_t i = 0; i < boxes.size(); ++i) {
        json += (i ? ", " : "") + std::string("{\"caption\": ") + quoted(boxes[i].caption) +
                ", \"text\": " + quoted(boxes[i].text) +
                ", \"code\": " + quoted(MessageCode(boxes[i].text));
        if (!boxes[i].answer.empty()) {
            json += ", \"answer\": " + quoted(boxes[i].answer);
        }
        json += "}";
    }
    // The top-level bank is the last attempt's bank, or null when there was no attempt, as in the
    // report of a usage error.
    const std::string bank = report.attempts.empty() ? "" : report.attempts.back().bank;
    json += "], \"bank\": " + optionalText(bank) +
            ", \"retries\": " + std::to_string(report.retries) + ", \"attempts\": [";
    for (size_t i = 0; i < report.attempts.size(); ++i) {
        json += (i ? ", " : "") + attempt(report.attempts[i]);
    }
    const Phases& p = report.phases;
    json += "], \"phases\": {\"trigger\": " + optionalNumber(p.trigger) +
            ", \"wait\": " + optionalNumber(p.wait) +
            ", \"connect\": " + optionalNumber(p.connect) +
            ", \"decode\": " + optionalNumber(p.decode) +
            ", \"download\": " + optionalNumber(p.download) + "}";
    // bytes is pages written times kPageSize, so it counts whole pages, not the file's length.
    json += ", \"device_before\": " + device(report.deviceBefore) +
            ", \"device_after\": " + device(report.deviceAfter) +
            ", \"pages_written\": " + std::to_string(report.pagesWritten) +
            ", \"bytes\": " + std::to_string(report.pagesWritten * kPageSize) +
            ", \"seconds\": " + number(report.seconds) +
            ", \"interrupted\": " + (report.interrupted ? "true" : "false") + "}";
    return json;
}

} // namespace pw::flash

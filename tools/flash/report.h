// What a run of pagewright-flash did, and its one JSON object for scripts.
// The object's members and their meaning are documented in
// pagewright-flash(1) and checked against doc/pagewright-flash-report.schema.json
// (kReportSchemaVersion there as "schema_version"); a member is never taken
// away or changed in meaning without a new schema version. Every text the
// program or the target's protocol shows has a stable machine code beside it
// (MessageCode), and so has the outcome (ResultCode).
#pragma once

#include "console.h"
#include "protocol/protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::flash {

inline constexpr int kReportSchemaVersion = 1;

// A target holds valid firmware when its bootloader reports the validation
// signature; an erased or half-written one reports anything else (an erased
// flash reads as version 255.255, signature 0xFFFF).
inline bool HoldsValidFirmware(const DeviceInfo& info) {
    return info.validationSignature == kValidationSignature;
}
// "firmware 1.7" or "no valid firmware (signature 0xFFFF)", for the lines.
std::string FirmwareText(const DeviceInfo& info);

// The time a phase of the run took; nothing when the run never came to it.
struct Phases {
    std::optional<double> trigger;  // the bootload-mode request
    std::optional<double> wait;     // until the bootloader answered after it
    std::optional<double> connect;  // the link bound, opened, the target identified
    std::optional<double> decode;   // every file read, decoded and checked
    std::optional<double> download; // every attempt of every download
};

// One run of the download sequence of one file.
struct Attempt {
    std::string file;
    std::string bank; // the bank text, "None", "B00".."B03"
    int number = 1;   // from 1
    bool success = false;
    bool interrupted = false;
    std::string cause; // for a failure: the step's message
    int pagesWritten = 0;
    double seconds = 0;
};

// Where the run reached its target.
struct TargetDescription {
    std::string link;    // "udp" or "serial"
    std::string address; // udp: the bootloader's address
    std::string port;    // serial: the port as given
    uint32_t baud = 0;   // serial
    std::string trigger; // the bootload-mode request's address, or empty
};

struct RunReport {
    int status = 0;
    std::string error; // a usage error's text
    std::optional<TargetDescription> target;
    std::string started; // ISO 8601 UTC
    std::string ended;
    int retries = 0;
    Phases phases;
    std::vector<Attempt> attempts;
    std::vector<std::string> files;
    std::optional<DeviceInfo> deviceBefore;
    std::optional<DeviceInfo> deviceAfter;
    int pagesWritten = 0;
    double seconds = 0; // the whole run
    bool interrupted = false;
};

// The word for an exit status: "success", "download failed", "usage",
// "file refused", "connection failed", "question refused".
const char* ResultName(int status);
// Its machine code: "success", "download_failed", "usage", "file_refused",
// "connection_failed", "question_refused", "installation_error", "incomplete",
// and "interrupted" for a run that a signal stopped.
const char* ResultCode(int status, bool interrupted);
// The machine code of a text the program or the protocol shows
// ("page_write_failed" for "Error Writing Page 12"), "message" for another.
const char* MessageCode(std::string_view text);

// Now, as "2026-12-13T05:20:01.123Z".
std::string UtcNow();

std::string ToJson(const RunReport& report, const std::vector<ShownBox>& boxes);

} // namespace pw::flash

// What a run of pagewright-flash did, and its one JSON object:
//   {"result": "success", "status": 0, "files": [...],
//    "messages": [{"caption": "pagewright", "text": "...", "answer": "Yes"}, ...],
//    "device_before": {"device_code": 133, "firmware_major": 1, "firmware_minor": 2,
//                      "signature": 15810}, "device_after": {...} or null,
//    "pages_written": 117, "bytes": 119808, "seconds": 14.031, "interrupted": false}
// "answer" only for questions; a device that was never identified is null.
#pragma once

#include "console.h"
#include "protocol/protocol.h"

#include <optional>
#include <string>
#include <vector>

namespace pw::flash {

struct RunReport {
    int status = 0;
    std::vector<std::string> files;
    std::optional<DeviceInfo> deviceBefore;
    std::optional<DeviceInfo> deviceAfter;
    int pagesWritten = 0;
    double seconds = 0; // of the downloads, summed
    bool interrupted = false;
};

// The word for an exit status: "success", "download failed", "usage",
// "file refused", "connection failed", "question refused".
const char* ResultName(int status);

std::string ToJson(const RunReport& report, const std::vector<ShownBox>& boxes);

} // namespace pw::flash

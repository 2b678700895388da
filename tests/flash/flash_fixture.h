// What the command-line tests share: the program as a child process, its
// report's check, and (update_fixture.h) the sample files, the flash a
// simulated target starts with and ends with, the image a file decodes into.
// Loopback: each test its own 127.64.N.1 (127.64.0.0/16 is this group's).
#pragma once

#include "cli_process.h"
#include "flash/geometry.h"
#include "temp_dir.h"
#include "update_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flashtest {

using testutil::Decoded;
using testutil::FieldFlash;
using testutil::Flash;
using testutil::NullBar;
using testutil::ReadFile;
using testutil::Sample;
using testutil::SignatureLowerAddress;
using testutil::WriteFile;

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What is wrong with the --json report OUT (the program's standard output)
// by the report's JSON Schema, and when RESULTCODE is given its
// "result_code"; empty when nothing is. DIR holds the copy that is checked.
inline std::string ReportProblems(const std::string& out, const std::string& dir,
                                  const std::string& resultCode = "") {
    const std::string path = dir + "/report.json";
    WriteFile(path, Flash(out.begin(), out.end()));
    std::vector<std::string> command{"python3", PW_CHECK_REPORT, PW_REPORT_SCHEMA, path};
    if (!resultCode.empty()) {
        command.push_back(resultCode);
    }
    const testutil::CommandResult check = testutil::RunCommand(command);
    return check.status == 0 ? std::string() : check.out + check.err + "in: " + out;
}

} // namespace flashtest

/*
 * Records a target's awaiting-B02 state as an empty file whose existence alone is the value: Load
 * reads it back as kAwaitingB02 or 0, and Save creates the folder and file for a nonzero value or
 * removes the file for 0.
 */
#include "two_part_record.h"

#include "firmware/selection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pw::flash {
namespace {

// An empty variable counts as unset; with no HOME the records fall under the current folder, in
// ./.local/state/pagewright.
std::string recordFolder() {
    if (const char* folder = std::getenv("PAGEWRIGHT_STATE_DIR"); folder != nullptr && *folder) {
        return folder;
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state) {
        return std::string(state) + "/pagewright";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home ? home : ".") + "/.local/state/pagewright";
}

} // namespace

TwoPartRecord::TwoPartRecord(const std::string& target)
    : folder_(recordFolder()), path_(folder_ + "/awaiting-B02-" + target) {}

int TwoPartRecord::Load() const {
    std::error_code ignored;
    // Any error while looking reads as no record, so the run starts at 0.
    return std::filesystem::exists(path_, ignored) ? kAwaitingB02 : 0;
}

bool TwoPartRecord::Save(int awaitingB02, std::string& error) const {
    std::error_code failure;
    if (awaitingB02 == 0) {
        std::filesystem::remove(path_, failure);
    } else {
        std::filesystem::create_directories(folder_, failure);
        if (!failure) {
            std::ofstream record(path_, std::ios::trunc);
            if (!record) {
                failure = std::error_code(errno, std::generic_category());
            }
        }
    }
    if (failure) {
        error = path_ + ": " + failure.message();
        return false;
    }
    return true;
}

} // namespace pw::flash

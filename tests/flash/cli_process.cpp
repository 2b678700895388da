/*
 * Builds the argument list that runs the build's pagewright-flash with ARGS.
 */
#include "cli_process.h"

namespace flashtest {

std::vector<std::string> FlashCommand(std::vector<std::string> args) {
    args.insert(args.begin(), PAGEWRIGHT_FLASH_PATH);
    return args;
}

} // namespace flashtest

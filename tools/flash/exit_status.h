// The exit statuses of pagewright-flash, as --help and the manual list them.
#pragma once

namespace pw::flash {

enum ExitStatus : int {
    kExitSuccess = 0,          // every file downloaded and verified
    kExitDownloadFailed = 1,   // the download sequence failed or was interrupted
    kExitUsage = 2,            // the command line is wrong
    kExitFileRefused = 3,      // a file was refused: bank order, decode, device code
    kExitConnectionFailed = 4, // trigger, link, or identification of the target failed
    kExitQuestionRefused = 5,  // a version question was answered No (or could not be asked)
};

} // namespace pw::flash

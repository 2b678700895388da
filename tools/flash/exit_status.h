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
    kExitSetup = 6,            // the installation or the environment: a component missing,
                               // an unsafe state folder or two-part record
    kExitIncomplete = 7,       // downloaded, but what follows failed: --reset refused while
                               // B02 is due, the two-part record or the report not written
};

} // namespace pw::flash

// The two parts of a banked firmware across runs. The window keeps
// `awaitingB02` while its dialog stays open; a command line ends after each
// run, so after a "B01" download it leaves a record for that target, and the
// run that downloads the "B02" part removes it. A run starts with
// `awaitingB02` as the record says.
//
// Records live in $PAGEWRIGHT_STATE_DIR, else $XDG_STATE_HOME/pagewright,
// else ~/.local/state/pagewright: one empty file per target, named
// "awaiting-B02-" and the target ("udp-192.168.1.250", "serial-ttyUSB0").
#pragma once

#include <string>

namespace pw::flash {

class TwoPartRecord {
  public:
    // TARGET: the link and where it leads, as the file name shows it.
    explicit TwoPartRecord(const std::string& target);

    // The awaitingB02 value the record holds (0 without one).
    int Load() const;
    // Keeps AWAITINGB02: writes the record for a value other than 0, removes
    // it for 0. False with ERROR set when the folder or file cannot be written.
    bool Save(int awaitingB02, std::string& error) const;

    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

} // namespace pw::flash

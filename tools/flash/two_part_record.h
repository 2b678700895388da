// The two parts of a banked firmware across runs. The window keeps
// `awaitingB02` while its dialog stays open; a command line ends after each
// run, so after a "B01" download it leaves a record for that target, and the
// run that downloads the "B02" part removes it. A run starts with
// `awaitingB02` as the record says.
//
// Records live in $PAGEWRIGHT_STATE_DIR, else $XDG_STATE_HOME/pagewright,
// else ~/.local/state/pagewright (the home folder from HOME, or from the
// password database when HOME is unset or empty; never the current folder):
// one empty file per target, named "awaiting-B02-" and the target
// ("udp-192.168.1.250", "serial-ttyUSB0").
//
// Nothing there is followed: the folder must be a real folder (not a
// symbolic link) owned by the user and not writable by all; the record
// is looked at without following a link (O_NOFOLLOW), written as a
// temporary file in the folder renamed over it, and removed as the entry it
// is. A symbolic link or anything but a regular file in the record's place is
// refused with a message, never opened or emptied.
#pragma once

#include <string>

namespace pw::flash {

class TwoPartRecord {
  public:
    // TARGET: the link and where it leads, as the file name shows it.
    explicit TwoPartRecord(const std::string& target);

    // The awaitingB02 value the record holds (0 without one) into
    // AWAITINGB02. False with ERROR set when the folder or the record is not
    // safe to trust (a link, someone else's folder, not a regular file).
    bool Load(int& awaitingB02, std::string& error) const;
    // Keeps AWAITINGB02: writes the record for a value other than 0, removes
    // it for 0. False with ERROR set when the folder or file cannot be
    // written, or is not safe to write.
    bool Save(int awaitingB02, std::string& error) const;

    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string name_;
    std::string path_;
};

} // namespace pw::flash

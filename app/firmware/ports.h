// What the firmware steps (decoding a file, choosing it, downloading it) need
// from whoever shows them: the main dialog's controls and boxes, a command
// line's output, a test's recorder. The steps know these small interfaces and
// nothing of the window.
#pragma once

#include "messages/messages.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

// A progress bar, driven as the bar messages drive one: a range, a position
// set, the position read back. A bar holds its position within its range.
class ProgressBar {
  public:
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int pos) = 0;
    virtual int GetPos() const = 0;

  protected:
    ~ProgressBar() = default;
};

// A bar that shows nothing and keeps its position within its range (for a
// command line, a benchmark).
class QuietBar : public ProgressBar {
  public:
    void SetRange(int low, int high) override {
        low_ = low;
        high_ = high < low ? low : high;
        SetPos(pos_);
    }
    void SetPos(int pos) override { pos_ = pos < low_ ? low_ : (pos > high_ ? high_ : pos); }
    int GetPos() const override { return pos_; }

  private:
    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
};

// One step on: the position read back, plus one.
inline void StepProgress(ProgressBar& bar) { bar.SetPos(bar.GetPos() + 1); }

// The open-file dialog's settings: default extension, initial name, flags and
// filter as the platform takes them.
struct FileDialogSettings {
    const char* defaultExtension;
    const char* initialName; // nullptr: none
    uint32_t flags;
    const char* filter;
};

// What the bank dialog gives on OK: the bank number (-1 for "None", 0..3 for
// "B00".."B03") and the text of the entry shown.
struct BankChoice {
    int bank = -1;
    std::string bankText;
};

// The operator's answers while a file is chosen.
class FileChooser {
  public:
    // The open-file dialog: the chosen path, or nothing when it was cancelled.
    virtual std::optional<std::string> OpenFile(const FileDialogSettings& settings) = 0;
    // The bank dialog, its list preselected at LISTINDEX (0 "None", 1 "B00",
    // ... 4 "B03"): the confirmed choice, or nothing when it was cancelled.
    virtual std::optional<BankChoice> ConfirmBank(int listIndex) = 0;
    // A kind (0 none, 1 "B00" .. 4 "B03") given in place of the tag in the
    // chosen file's name, as a command line's bank option gives it; nothing:
    // the name's tag decides.
    virtual std::optional<int> GivenKind() const { return std::nullopt; }

  protected:
    ~FileChooser() = default;
};

// The controls that show the chosen file.
class FirmwareControls {
  public:
    // The file-path field shows PATH (and the window is brought up to date).
    virtual void ShowFilePath(const std::string& path) = 0;
    // The bank text shows TEXT.
    virtual void ShowBank(const std::string& text) = 0;
    // The "Download" button.
    virtual void EnableDownload(bool enable) = 0;

  protected:
    ~FirmwareControls() = default;
};

// Reads the target's identity again (the connection's identification: the
// device information into the DeviceInfo the download was given, lastPage
// from its device code). True when the target answered and was recognised.
class DeviceIdentifier {
  public:
    virtual bool IdentifyDevice() = 0;

  protected:
    ~DeviceIdentifier() = default;
};

// What a command line asks of a download, and learns from it. The window
// has none: its download runs to its end, and after a failure the flash
// keys stay set, so that the same image can be sent again.
struct DownloadGuard {
    // When set, the download stops before its next flash operation (the
    // unlock, an erase, the next page, the signature write), as a failure.
    const std::atomic<bool>* stopRequested = nullptr;
    // Locks the flash keys again (00 00) on every way out after the unlock
    // was sent: a failed step, a CRC or signature mismatch, a stop.
    bool lockKeysOnFailure = false;

    // What the download did:
    bool stopped = false;         // the stop request ended it
    bool unlockSent = false;      // the flash keys may be set on the target
    bool keysLocked = false;      // and were locked again after the failure
    bool signatureErased = false; // the erase of the old signature was sent
};

// Everything the choosing and downloading steps report through, as one bundle.
struct FirmwarePorts {
    FileChooser& chooser;
    Messages& messages;
    FirmwareControls& controls;
    ProgressBar& loadBar;     // file loading (control 1028 in the window)
    ProgressBar& downloadBar; // download (control 1026)
    // A command line's stop request and key lock (DownloadGuard). The window has none.
    DownloadGuard* guard = nullptr;
};

} // namespace pw

// Choosing a firmware file: its bank tag, the order of the two-part ("B01"
// then "B02") firmware of banked targets, the bank confirmation, the decode
// and the device-code check. The window's "Browse..." handler and a command
// line run the same ChooseFirmwareFile; they differ only in the ports.
//
// Bank tags: the file's own name (the path after its last '/' or '\\'),
// upper-cased, is searched for "B00", "B01", "B02", "B03" in that order, as a
// plain substring anywhere in it; the first found gives the file's kind
// (1..4), none gives 0. The folders the file lies in never count: a file
// under "lab03/" or "web01/" is not a banked part. The bank passed to the
// decoder is the confirmed bank (kind - 1).
//
// Against the connected target (where the device code is checked), an image
// is refused when it holds data for a page beyond the target's last page
// (those pages would not be written, yet the image sealed as valid) or on the
// two validation-signature bytes at the end of the last page (the signature
// read back could never match; 0xFF there is erased flash and harmless).
// Nothing is sent for a refused image.
//
// Two-part bookkeeping. `fileKind` and `awaitingB02` are process-wide integers
// that the window owns (the connection reads `awaitingB02` to refuse Close,
// Exit and Reset Device); the steps get them by reference in TwoPartState.
// - `fileKind` takes the kind of every chosen file at once, even when the
//   choice is then refused or cancelled.
// - A "B01" file is accepted only while `awaitingB02` is 0, a "B02" file only
//   while it is kAwaitingB02; others always.
// - A successful download of a "B01" image sets kAwaitingB02, of a "B02"
//   image clears it; the kind that counts is that of the image accepted and
//   decoded (LoadedFirmware::acceptedKind), not that of a file chosen after it
//   and refused or cancelled.
#pragma once

#include "firmware/decoder.h"
#include "firmware/flash_image.h"
#include "firmware/ports.h"
#include "protocol/protocol.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pw {

// Kinds of firmware file, by the tag in the name.
constexpr int kFileKindNone = 0;
constexpr int kFileKindB00 = 1;
constexpr int kFileKindB01 = 2;
constexpr int kFileKindB02 = 3;
constexpr int kFileKindB03 = 4;

// awaitingB02 while the "B01" part has been downloaded and the "B02" part has not.
constexpr int kAwaitingB02 = 2;

// The open-file dialog: default extension "hex", no initial name, flags 2
// (OFN_OVERWRITEPROMPT), the filter below.
constexpr uint32_t kOfnOverwritePrompt = 2;
inline constexpr FileDialogSettings kFirmwareFileDialog{
    "hex", nullptr, kOfnOverwritePrompt, "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|"};

// The kind of the file at PATH by the bank tag in its own name.
int FileKindOf(std::string_view path);

// The file's own name: PATH after its last '/' or '\\'.
std::string_view FileNameOf(std::string_view path);

// The process-wide integers of the two-part download.
struct TwoPartState {
    int& fileKind;
    int& awaitingB02;
};

// The firmware a window (or a command line) holds between choosing a file and
// downloading it.
struct LoadedFirmware {
    FlashImage image;
    // Copies of the identity block after a successful decode.
    uint8_t fileDeviceCode = kErasedByte;
    uint8_t fileFirmwareMajor = kNoVersion;
    uint8_t fileFirmwareMinor = kNoVersion;
    // The kind of the image that was decoded and accepted; nothing while no
    // image is accepted (none chosen yet, or the last decode failed or was refused).
    std::optional<int> acceptedKind;
    // Why the last decode failed (a command line names it; the window does not).
    DecodeFailure decodeFailure;
};

enum class BrowseResult {
    Cancelled,         // the file dialog was cancelled: nothing changed
    WrongBank,         // kWrongBankMessage: only fileKind changed
    BankCancelled,     // the bank dialog was cancelled: only fileKind changed
    DecodeFailed,      // kDecodeFailedMessage; Download disabled
    UnknownDeviceCode, // the file's device code is not 0x81..0x85; Download disabled
    DeviceMismatch,    // the file's device code is not the target's; Download disabled
    BeyondLastPage,    // data for a page beyond the target's last page; Download disabled
    OnSignature,       // data on the validation-signature bytes; Download disabled
    Accepted,          // Download enabled
};

// The "Browse..." steps:
// 1. The file dialog (kFirmwareFileDialog); cancelled: nothing changes.
// 2. fileKind = FileKindOf(path), or the kind the chooser gives in its place.
// 3. The two-part order; refused: kWrongBankMessage.
// 4. The bank dialog preselected at fileKind; cancelled: end.
// 5. The path (as chosen, not upper-cased) into the file-path field.
// 6. The image cleared, DecodeHexFile with the confirmed bank and the load
//    bar; failed: kDecodeFailedMessage, Download disabled.
// 7. The identity block copied; a device code outside 0x81..0x85:
//    kUnknownDeviceCodeMessage; one other than DEVICEINFO's:
//    kDeviceMismatchMessage; data beyond the
//    target's last page: kBeyondLastPageMessage; data on the signature bytes:
//    kOnSignatureMessage (both with the target's last page).
// 8. The bank text shown, the download bar at 0, Download enabled when the
//    file was accepted and disabled when it was refused.
// The messages of the "Browse..." steps, spelling included.
inline constexpr char kWrongBankMessage[] = "Incorrect bank selected!";
inline constexpr char kDecodeFailedMessage[] = "Error Getting Data From Hex File";
inline constexpr char kUnknownDeviceCodeMessage[] =
    "The selected hex file has a device code that is not recognized by this bootloader "
    "software!";
inline constexpr char kDeviceMismatchMessage[] =
    "The device code in the hex file does not match the selected device!";
// The refusals of an image that does not fit the connected target; each
// takes the offending page and the target's last page (in that order for
// kBeyondLastPageMessage, the last page alone for kOnSignatureMessage).
inline constexpr char kBeyondLastPageMessage[] =
    "The selected hex file holds data for page %u, beyond the last page of the device (page "
    "%u)!\nNothing was sent to the device.";
inline constexpr char kOnSignatureMessage[] =
    "The selected hex file holds data on the validation signature bytes at the end of the "
    "device's last page (page %u)!\nNothing was sent to the device.";

BrowseResult ChooseFirmwareFile(LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                                TwoPartState state, const FirmwarePorts& ports,
                                CipherFactory createCipher = CreateEncryptionObject);

// The same steps with no target yet, as a command line runs them before it
// sends the bootload-mode request: everything but the comparison with the
// target's device code, the image checked against the last page of its own
// device code (which the target's must equal). Never DeviceMismatch.
BrowseResult CheckFirmwareFile(LoadedFirmware& firmware, TwoPartState state,
                               const FirmwarePorts& ports,
                               CipherFactory createCipher = CreateEncryptionObject);

} // namespace pw

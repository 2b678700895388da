#include "firmware/selection.h"

#include <array>
#include <string>

namespace pw {
namespace {

// The tags in the order they are looked for; the kind is the index + 1.
constexpr std::array<std::string_view, 4> kBankTags{"B00", "B01", "B02", "B03"};

constexpr char kWrongBank[] = "Incorrect bank selected!";
constexpr char kDecodeFailed[] = "Error Getting Data From Hex File";
constexpr char kUnknownDeviceCode[] = "The selected hex file has a device code that is not "
                                      "recognized by this bootloader software!";
constexpr char kDeviceMismatch[] =
    "The device code in the hex file does not match the selected device!";

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// A "B01" file only while no "B02" is awaited, a "B02" file only while one is.
bool InOrder(int kind, int awaitingB02) {
    if (kind == kFileKindB01) {
        return awaitingB02 == 0;
    }
    if (kind == kFileKindB02) {
        return awaitingB02 == kAwaitingB02;
    }
    return true;
}

} // namespace

int FileKindOf(std::string_view path) {
    const std::string upper = UpperCase(path);
    for (size_t i = 0; i < kBankTags.size(); ++i) {
        if (upper.find(kBankTags[i]) != std::string::npos) {
            return static_cast<int>(i) + 1;
        }
    }
    return kFileKindNone;
}

BrowseResult ChooseFirmwareFile(LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                                TwoPartState state, const FirmwarePorts& ports,
                                CipherFactory createCipher) {
    // 1. The file.
    const std::optional<std::string> path = ports.chooser.OpenFile(kFirmwareFileDialog);
    if (!path) {
        return BrowseResult::Cancelled;
    }
    // 2. Its kind, kept at once.
    const int kind = ports.chooser.GivenKind().value_or(FileKindOf(*path));
    state.fileKind = kind;
    // 3. The order of the two parts.
    if (!InOrder(kind, state.awaitingB02)) {
        ports.messages.Show(kWrongBank);
        return BrowseResult::WrongBank;
    }
    // 4. The bank confirmed.
    const std::optional<BankChoice> bank = ports.chooser.ConfirmBank(kind);
    if (!bank) {
        return BrowseResult::BankCancelled;
    }
    // 5. The path shown as it was chosen.
    ports.controls.ShowFilePath(*path);
    // 6. The decode into a cleared image.
    firmware.acceptedKind.reset();
    firmware.image.Clear();
    if (!DecodeHexFile(*path, bank->bank, firmware.image, ports.loadBar, createCipher)) {
        ports.messages.Show(kDecodeFailed);
        ports.controls.EnableDownload(false);
        return BrowseResult::DecodeFailed;
    }
    // 7. The identity block and the device code.
    const auto& flash = firmware.image.flashImage;
    firmware.fileDeviceCode = flash[kDeviceCodeAddress];
    firmware.fileFirmwareMajor = flash[kFirmwareMajorAddress];
    firmware.fileFirmwareMinor = flash[kFirmwareMinorAddress];
    BrowseResult result = BrowseResult::Accepted;
    if (!IsKnownDeviceCode(firmware.fileDeviceCode)) {
        ports.messages.Show(kUnknownDeviceCode);
        result = BrowseResult::UnknownDeviceCode;
    } else if (firmware.fileDeviceCode != deviceInfo.deviceCode) {
        ports.messages.Show(kDeviceMismatch);
        result = BrowseResult::DeviceMismatch;
    }
    // 8. The bank shown; Download follows the verdict.
    ports.controls.ShowBank(bank->bankText);
    ports.downloadBar.SetPos(0);
    const bool accepted = result == BrowseResult::Accepted;
    if (accepted) {
        firmware.acceptedKind = kind;
    }
    ports.controls.EnableDownload(accepted);
    return result;
}

} // namespace pw

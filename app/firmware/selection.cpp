#include "firmware/selection.h"

#include "flash/banks.h"

#include <array>
#include <cstdio>
#include <string>

namespace pw {
namespace {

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

std::string Format(const char* format, unsigned first, unsigned second = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

// The image against the target's last page: nothing beyond it, nothing on
// the two signature bytes at its end.
BrowseResult CheckFitsTarget(const FlashImage& image, uint8_t lastPage, Messages& messages) {
    for (uint32_t page = uint32_t{lastPage} + 1; page < kPageCount; ++page) {
        if (image.pagePresent[page] != 0) {
            messages.Show(Format(kBeyondLastPageMessage, page, lastPage));
            return BrowseResult::BeyondLastPage;
        }
    }
    const uint32_t signatureLower = uint32_t{lastPage} * kPageSize + kPageSize - 2;
    if (image.flashImage[signatureLower] != kErasedByte ||
        image.flashImage[signatureLower + 1] != kErasedByte) {
        messages.Show(Format(kOnSignatureMessage, lastPage));
        return BrowseResult::OnSignature;
    }
    return BrowseResult::Accepted;
}

} // namespace

std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int FileKindOf(std::string_view path) {
    const std::string upper = UpperCase(FileNameOf(path));
    // The tags "B00".."B03" in that order; the kind is the bank name's index.
    for (size_t i = 1; i < kBankNames.size(); ++i) {
        if (upper.find(kBankNames[i]) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return kFileKindNone;
}

namespace {

// The "Browse..." steps against TARGET, or, without one, against a target of
// the file's own device code.
BrowseResult Choose(LoadedFirmware& firmware, const DeviceInfo* target, TwoPartState state,
                    const FirmwarePorts& ports, CipherFactory createCipher) {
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
        ports.messages.Show(kWrongBankMessage);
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
    if (!DecodeHexFile(*path, bank->bank, firmware.image, ports.loadBar, createCipher,
                       &firmware.decodeFailure)) {
        ports.messages.Show(kDecodeFailedMessage);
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
        ports.messages.Show(kUnknownDeviceCodeMessage);
        result = BrowseResult::UnknownDeviceCode;
    } else if (target != nullptr && firmware.fileDeviceCode != target->deviceCode) {
        ports.messages.Show(kDeviceMismatchMessage);
        result = BrowseResult::DeviceMismatch;
    } else {
        result =
            CheckFitsTarget(firmware.image, LastPageOf(firmware.fileDeviceCode), ports.messages);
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

} // namespace

BrowseResult ChooseFirmwareFile(LoadedFirmware& firmware, const DeviceInfo& deviceInfo,
                                TwoPartState state, const FirmwarePorts& ports,
                                CipherFactory createCipher) {
    return Choose(firmware, &deviceInfo, state, ports, createCipher);
}

BrowseResult CheckFirmwareFile(LoadedFirmware& firmware, TwoPartState state,
                               const FirmwarePorts& ports, CipherFactory createCipher) {
    return Choose(firmware, nullptr, state, ports, createCipher);
}

} // namespace pw

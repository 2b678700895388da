/*
 * Builds the programmer's three dialog templates in code. Small helpers fill control and frame
 * records, and one builder per window lists that window's controls in tab order. Each public
 * accessor builds its template on first use into a function-local static and returns a reference
 * to it. Callers such as CSelectBank hand that reference to the dialog base.
 */
#include "ui/templates.h"

#include "flash/banks.h"
#include "ui/resource.h"

namespace pw {
namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

// Only focusable controls carry this style. Labels, groups, progress bars, the icon and the two
// static texts go without it, so tabbing passes them by.
constexpr uint32_t kTab = ui::kStyleTabStop;

// Items are filled only for the bank list; every other caller, the device list included, leaves
// them empty.
ControlTemplate Control(int id, ControlKind kind, std::string caption, ui::DialogRect rect,
                        uint32_t style = ui::kStyleNone, std::vector<std::string> items = {}) {
    return ControlTemplate{id, kind, std::move(caption), rect, style, std::move(items)};
}

// A control without a caption or a label just before it, known by NAME.
ControlTemplate Named(ControlTemplate control, std::string name) {
    control.accessibleName = std::move(name);
    return control;
}

// Every label takes the shared id kIdStatic, as groups do, so no label can be told apart from
// another by its id.
ControlTemplate Label(std::string caption, ui::DialogRect rect, uint32_t style = ui::kStyleNone) {
    return Control(ui::kIdStatic, ControlKind::StaticText, std::move(caption), rect, style);
}

// Modal frame, caption and window menu; the main window adds kDialogAppWindow on top of these.
constexpr uint32_t kStandardDialog =
    ui::kDialogModalFrame | ui::kDialogCaption | ui::kDialogSysMenu;

// A dialog template without its controls.
DialogTemplate Frame(int id, std::string caption, int width, int height, std::string fontName,
                     int fontPointSize, uint32_t style) {
    // Leaves the control list empty; each builder then assigns the whole list at once.
    DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.width = width;
    t.height = height;
    t.fontName = std::move(fontName);
    t.fontPointSize = fontPointSize;
    t.style = style;
    return t;
}

ControlTemplate Group(std::string caption, ui::DialogRect rect) {
    return Control(ui::kIdStatic, ControlKind::GroupBox, std::move(caption), rect);
}

DialogTemplate MakeProgrammerDialog() {
    // Each group sits at x 4 with width 170 and so ends at x 174, inside the width of 179. The
    // right-hand buttons at x 118 with width 50 end at 168, inside the groups.
    DialogTemplate t = Frame(kIddProgrammerDialog, "Velora Release Programmer [Ethernet] v1.03",
                             179, 203, "MS Sans Serif", 10, kStandardDialog | ui::kDialogAppWindow);
    // Order here is tab order, so moving an entry changes where focus goes. Exit and Reset Device
    // come first even though they sit at the bottom, at y 184.
    t.controls = {
        // Focusable controls in tab order, each label just before its field.
        Control(kIdExit, ControlKind::DefaultPushButton, "Exit", {118, 184, 50, 14}, kTab),
        Control(kIdResetDevice, ControlKind::PushButton, "Reset Device", {59, 184, 54, 14},
                kTab | ui::kStyleDisabled),
        Named(Control(kIdDeviceList, ControlKind::DropDownList, "", {123, 40, 47, 135},
                      kTab | ui::kStyleSort | ui::kStyleHidden),
              "Devices"),
        Control(kIdOpenClose, ControlKind::PushButton, "Open", {118, 65, 50, 14},
                kTab | ui::kStyleDisabled),
        Named(Control(kIdFilePath, ControlKind::Edit, "", {9, 110, 104, 13},
                      kTab | ui::kStyleBorder | ui::kStyleAutoHScroll | ui::kStyleDisabled),
              "Hex file"),
        Control(kIdBrowse, ControlKind::PushButton, "Browse...", {118, 109, 50, 14},
                kTab | ui::kStyleDisabled),
        Control(kIdDownload, ControlKind::PushButton, "Download", {118, 160, 50, 14},
                kTab | ui::kStyleDisabled),
        Group("Set To Bootload Mode", {4, 5, 170, 38}),
        Label("Device IP Address:", {10, 14, 68, 10}),
        Control(kIdDeviceAddress, ControlKind::IpAddress, "", {9, 25, 104, 12}, kTab),
        Control(kIdSet, ControlKind::PushButton, "Set", {118, 24, 50, 14}, kTab),
        Group("Bootloader Connection", {4, 46, 170, 39}),
        Label("IP Address: (Fixed)", {10, 55, 129, 10}),
        // Set to the bootloader's address at start; the operator cannot change it.
        Control(kIdFixedLinkAddress, ControlKind::IpAddress, "", {9, 66, 104, 12},
                kTab | ui::kStyleDisabled | ui::kStyleSunken | ui::kStyleReadOnly),
        Label("Number of serial ports detected:", {121, 52, 13, 10}, ui::kStyleHidden),
        Named(Control(kIdDeviceCount, ControlKind::StaticText, "Static", {145, 51, 12, 10},
                      ui::kStyleHidden),
              "Number of serial ports detected:"),
        Group("Select Hex File", {4, 86, 170, 60}),
        Label("Bank:", {10, 97, 21, 9}),
        // Its template text is replaced at start, before anyone sees it: it is
        // known by what it shows and described by its label.
        Named(Control(kIdBankText, ControlKind::StaticText, "Static", {34, 97, 125, 9}), "Bank:"),
        Label("Load Progress", {119, 129, 49, 11}),
        Control(kIdLoadProgress, ControlKind::ProgressBar, "", {9, 129, 103, 11}, ui::kStyleBorder),
        Group("Download", {4, 148, 170, 32}),
        Named(Control(kIdDownloadProgress, ControlKind::ProgressBar, "", {9, 162, 103, 11},
                      ui::kStyleBorder),
              "Download progress"),
    };
    return t;
}

DialogTemplate MakeSelectBank() {
    DialogTemplate t =
        Frame(kIddSelectBank, "Select Flash Bank", 135, 51, "MS Shell Dlg", 8, kStandardDialog);
    // The bank list's entries are kBankNames in order, so the index CSelectBank is given must
    // follow that same order.
    t.controls = {
        Label("Bank#", {7, 9, 29, 11}, ui::kStyleRight),
        // Disabled: the operator sees the bank the file name gave, and cannot change it.
        Control(kIdBankList, ControlKind::DropDownList, "", {41, 7, 87, 67},
                kTab | ui::kStyleDisabled, {pw::kBankNames.begin(), pw::kBankNames.end()}),
        Control(ui::kIdOk, ControlKind::DefaultPushButton, "OK", {7, 30, 50, 14}, kTab),
        Control(ui::kIdCancel, ControlKind::PushButton, "Cancel", {78, 30, 50, 14}, kTab),
    };
    return t;
}

DialogTemplate MakeAboutBox() {
    DialogTemplate t = Frame(kIddAboutBox, "About Kestrel Bootloader", 194, 61, "MS Sans Serif", 10,
                             kStandardDialog);
    // The version text starts empty and has no prefix handling, so an ampersand in any text it is
    // later given shows as itself rather than as an underline.
    t.controls = {
        Named(Control(ui::kIdStatic, ControlKind::Icon, "", {10, 13, 20, 20}), "pagewright"),
        Control(kIdVersionText, ControlKind::StaticText, "", {44, 13, 119, 8}, ui::kStyleNoPrefix),
        Label("pagewright developers", {44, 28, 119, 8}),
        Label("Velora flash programmer", {44, 42, 98, 8}),
        Control(ui::kIdOk, ControlKind::DefaultPushButton, "OK", {145, 37, 39, 14}, kTab),
    };
    return t;
}

} // namespace

const ui::DialogTemplate& ProgrammerDialogTemplate() {
    // Built on the first call and kept for the program's life. C++ makes that first initialization
    // thread-safe, and every later call returns the same object.
    static const DialogTemplate t = MakeProgrammerDialog();
    return t;
}

const ui::DialogTemplate& SelectBankTemplate() {
    static const DialogTemplate t = MakeSelectBank();
    return t;
}

const ui::DialogTemplate& AboutBoxTemplate() {
    static const DialogTemplate t = MakeAboutBox();
    return t;
}

} // namespace pw

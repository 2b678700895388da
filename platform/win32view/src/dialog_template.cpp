// The in-memory dialog template: the model's template written as the system's
// extended dialog template, and the class names and style bits of its parts.
#include "platform/wide_text.h"
#include "win32view/dialog_window.h"

#include <commctrl.h>

#include <cstring>

namespace pw::win32view {
namespace {

using ui::ControlKind;

// DLGTEMPLATEEX's version and signature words.
constexpr WORD kExtendedTemplateVersion = 1;
constexpr WORD kExtendedTemplateSignature = 0xFFFF;
// A resource named by number rather than by a string: this word, then the number.
constexpr WORD kOrdinalMark = 0xFFFF;
// The font as the resource compiler writes it by default.
constexpr WORD kFontWeightNormal = FW_NORMAL;
constexpr BYTE kFontCharset = DEFAULT_CHARSET;

// Writes the template's fields in order, little-endian as the system reads them.
class Writer {
  public:
    void Word(WORD value) { Append(&value, sizeof value); }
    void Dword(DWORD value) { Append(&value, sizeof value); }
    void Short(short value) { Append(&value, sizeof value); }
    void Byte(BYTE value) { Append(&value, sizeof value); }
    void Text(const std::string& utf8) {
        const std::wstring wide = WideFromUtf8(utf8);
        Append(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    }
    void Ordinal(WORD value) {
        Word(kOrdinalMark);
        Word(value);
    }
    void AlignToDword() {
        while (bytes_.size() % sizeof(DWORD) != 0) {
            bytes_.push_back(0);
        }
    }
    std::vector<DWORD> Words() {
        AlignToDword();
        std::vector<DWORD> words(bytes_.size() / sizeof(DWORD));
        std::memcpy(words.data(), bytes_.data(), bytes_.size());
        return words;
    }

  private:
    void Append(const void* data, size_t size) {
        const auto* first = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), first, first + size);
    }
    std::vector<unsigned char> bytes_;
};

} // namespace

const wchar_t* ClassNameOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::GroupBox:
        return WC_BUTTONW;
    case ControlKind::StaticText:
    case ControlKind::Icon:
        return WC_STATICW;
    case ControlKind::Edit:
        return WC_EDITW;
    case ControlKind::DropDownList:
        return WC_COMBOBOXW;
    case ControlKind::IpAddress:
        return WC_IPADDRESSW;
    case ControlKind::ProgressBar:
        return PROGRESS_CLASSW;
    }
    return WC_STATICW;
}

DWORD DialogStyleOf(const ui::DialogTemplate& tmpl) {
    // A pop-up centred over its owner (or the screen), with the font the
    // template names (DS_SETFONT alone: DS_SHELLFONT would have the system
    // put "MS Shell Dlg 2" in the place of "MS Shell Dlg").
    DWORD style = WS_POPUP | DS_CENTER | DS_SETFONT;
    if (tmpl.style & ui::kDialogModalFrame) {
        style |= DS_MODALFRAME;
    }
    if (tmpl.style & ui::kDialogCaption) {
        style |= WS_CAPTION;
    }
    if (tmpl.style & ui::kDialogSysMenu) {
        style |= WS_SYSMENU;
    }
    return style;
}

DWORD DialogExStyleOf(const ui::DialogTemplate& tmpl) {
    return (tmpl.style & ui::kDialogAppWindow) ? WS_EX_APPWINDOW : 0;
}

DWORD ControlStyleOf(const ui::ControlTemplate& control) {
    const uint32_t s = control.style;
    DWORD style = WS_CHILD;
    style |= (s & ui::kStyleHidden) ? 0 : WS_VISIBLE;
    style |= (s & ui::kStyleDisabled) ? WS_DISABLED : 0;
    style |= (s & ui::kStyleTabStop) ? WS_TABSTOP : 0;
    style |= (s & ui::kStyleBorder) ? WS_BORDER : 0;
    switch (control.kind) {
    case ControlKind::PushButton:
        style |= BS_PUSHBUTTON;
        break;
    case ControlKind::DefaultPushButton:
        style |= BS_DEFPUSHBUTTON;
        break;
    case ControlKind::GroupBox:
        style |= BS_GROUPBOX;
        break;
    case ControlKind::StaticText:
        style |= (s & ui::kStyleRight) ? SS_RIGHT : SS_LEFT;
        style |= (s & ui::kStyleNoPrefix) ? SS_NOPREFIX : 0;
        break;
    case ControlKind::Icon:
        style |= SS_ICON;
        break;
    case ControlKind::Edit:
        style |= ES_LEFT;
        style |= (s & ui::kStyleAutoHScroll) ? ES_AUTOHSCROLL : 0;
        style |= (s & ui::kStyleReadOnly) ? ES_READONLY : 0;
        break;
    case ControlKind::DropDownList:
        style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        style |= (s & ui::kStyleSort) ? CBS_SORT : 0;
        break;
    case ControlKind::IpAddress:
    case ControlKind::ProgressBar:
        break;
    }
    return style;
}

DWORD ControlExStyleOf(const ui::ControlTemplate& control) {
    return (control.style & ui::kStyleSunken) ? WS_EX_CLIENTEDGE : 0;
}

DialogTemplateImage::DialogTemplateImage(const ui::DialogTemplate& tmpl, int iconResource) {
    Writer w;
    // DLGTEMPLATEEX
    w.Word(kExtendedTemplateVersion);
    w.Word(kExtendedTemplateSignature);
    w.Dword(0); // help id
    w.Dword(DialogExStyleOf(tmpl));
    w.Dword(DialogStyleOf(tmpl));
    w.Word(static_cast<WORD>(tmpl.controls.size()));
    w.Short(0); // x, y: DS_CENTER places it
    w.Short(0);
    w.Short(static_cast<short>(tmpl.width));
    w.Short(static_cast<short>(tmpl.height));
    w.Word(0); // no menu
    w.Word(0); // the system's dialog class
    w.Text(tmpl.caption);
    w.Word(static_cast<WORD>(tmpl.fontPointSize > 0 ? tmpl.fontPointSize : 8));
    w.Word(kFontWeightNormal);
    w.Byte(FALSE); // not italic
    w.Byte(kFontCharset);
    w.Text(tmpl.fontName);
    for (const ui::ControlTemplate& control : tmpl.controls) {
        // DLGITEMTEMPLATEEX, each on a DWORD boundary
        w.AlignToDword();
        w.Dword(0); // help id
        w.Dword(ControlExStyleOf(control));
        w.Dword(ControlStyleOf(control));
        w.Short(static_cast<short>(control.rect.x));
        w.Short(static_cast<short>(control.rect.y));
        w.Short(static_cast<short>(control.rect.width));
        w.Short(static_cast<short>(control.rect.height));
        w.Dword(static_cast<DWORD>(control.id)); // kIdStatic is the system's -1
        const std::wstring className = ClassNameOf(control.kind);
        w.Text(Utf8FromWide(className));
        if (control.kind == ControlKind::Icon && iconResource != 0) {
            w.Ordinal(static_cast<WORD>(iconResource));
        } else {
            w.Text(control.kind == ControlKind::Icon ? std::string() : control.caption);
        }
        w.Word(0); // no creation data
    }
    words_ = w.Words();
}

std::wstring FileFilterToSystem(const std::string& filter) {
    std::wstring wide = WideFromUtf8(filter);
    for (wchar_t& c : wide) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    // Ends in two NULs: one of its own (or the last '|'), one more.
    if (wide.empty() || wide.back() != L'\0') {
        wide.push_back(L'\0');
    }
    wide.push_back(L'\0');
    return wide;
}

} // namespace pw::win32view

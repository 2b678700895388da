// The model of one control: its state and the rules of each kind (sorted
// lists, address fields of four optional bytes, progress within its range).
#include "dialog/dialog.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pw::ui {
namespace {

// The order of a sorted list: case-insensitive, byte-wise otherwise.
bool LessNoCase(const std::string& a, const std::string& b) {
    // Each char goes through unsigned char before std::tolower, since a negative char would be
    // undefined there; a prefix sorts first, so "ab" precedes "AbC".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size test comes first so std::equal never reads past the end of B; with it, "ab" and
    // "abc" are never equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One field of an address: blank, or one to three digits worth 0..255.
bool ParseAddressField(std::string_view text, std::optional<uint8_t>& field) {
    if (text.empty()) {
        field.reset();
        return true;
    }
    // At most three digits keeps the value within unsigned and leaves from_chars only digits to
    // consume; "256" passes here and is refused below.
    if (text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 255) {
        return false;
    }
    field = static_cast<uint8_t>(value);
    return true;
}

} // namespace

Control::Control(Dialog& owner, const ControlTemplate& tmpl)
    : owner_(owner), template_(tmpl), id_(tmpl.id), kind_(tmpl.kind), text_(tmpl.caption),
      enabled_((tmpl.style & kStyleDisabled) == 0), visible_((tmpl.style & kStyleHidden) == 0) {
    switch (kind_) {
    case ControlKind::DropDownList:
        // A drop-down list's caption is not its text; its entries go through AddItem, so a sorted
        // list sorts them.
        text_.clear();
        for (const std::string& item : tmpl.items) {
            AddItem(item);
        }
        break;
    case ControlKind::IpAddress:
        // An unparsable caption, an empty one included, leaves four blank fields and the text
        // "..."; a caption of "..." parses to those same fields and stays as the text.
        if (!SetAddressText(tmpl.caption)) {
            text_ = AddressText();
        }
        break;
    default:
        break;
    }
}

void Control::Changed() { owner_.NotifyControl(*this); }

void Control::SetText(std::string text) {
    // An address field's text is only its address: the text is parsed, and anything but four
    // dotted fields is ignored.
    if (kind_ == ControlKind::IpAddress) {
        SetAddressText(text);
        return;
    }
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    Changed();
}

void Control::Enable(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    Changed();
}

void Control::Show(bool visible) {
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    Changed();
}

int Control::AddItem(std::string text) {
    auto at = items_.end();
    if (template_.style & kStyleSort) {
        // upper_bound puts a new entry after those equal to it in any case; e.g. entries "a","c"
        // and a new "B" give index 1. Unsorted lists append.
        at = std::upper_bound(items_.begin(), items_.end(), text, LessNoCase);
    }
    int index = static_cast<int>(at - items_.begin());
    items_.insert(at, std::move(text));
    // An insertion at or before the selection shifts it: selection 1 with an insertion at 1
    // becomes 2; -1 stays -1.
    if (curSel_ >= index) {
        ++curSel_; // the selected entry stays selected
    }
    Changed();
    return index;
}

void Control::ResetContent() {
    if (items_.empty() && curSel_ == -1) {
        return;
    }
    items_.clear();
    curSel_ = -1;
    Changed();
}

void Control::SetCurSel(int index) {
    if (index < 0 || index >= ItemCount()) {
        index = -1;
    }
    if (index == curSel_) {
        return;
    }
    curSel_ = index;
    Changed();
}

std::string Control::SelectedText() const {
    return curSel_ < 0 ? std::string() : items_[static_cast<size_t>(curSel_)];
}

bool Control::SelectText(std::string_view text) {
    auto exact = std::find_if(items_.begin(), items_.end(),
                              [&](const std::string& item) { return EqualNoCase(item, text); });
    // Prefixes are tried only for non-empty TEXT, since every entry begins with the empty string.
    if (exact == items_.end() && !text.empty()) {
        exact = std::find_if(items_.begin(), items_.end(), [&](const std::string& item) {
            return item.size() >= text.size() && EqualNoCase(item.substr(0, text.size()), text);
        });
    }
    if (exact == items_.end()) {
        return false;
    }
    SetCurSel(static_cast<int>(exact - items_.begin()));
    return true;
}

void Control::SetAddress(const IpFields& fields) {
    if (fields == address_) {
        return;
    }
    address_ = fields;
    text_ = AddressText();
    Changed();
}

void Control::SetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    SetAddress(IpFields{a, b, c, d});
}

void Control::ClearAddress() { SetAddress(IpFields{}); }

int Control::FilledFieldCount() const {
    return static_cast<int>(std::count_if(address_.begin(), address_.end(),
                                          [](const auto& f) { return f.has_value(); }));
}

std::string Control::AddressText() const {
    std::string text;
    for (size_t i = 0; i < address_.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        // A blank field adds nothing, so the text always has three dots, four blank fields giving
        // "...".
        if (address_[i]) {
            text += std::to_string(*address_[i]);
        }
    }
    return text;
}

bool Control::SetAddressText(std::string_view text) {
    IpFields fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The first three fields must each end at a dot and the fourth must have none: "10..0.1"
        // gives 10, blank, 0, 1, while "1.2.3" and "1.2.3.4.5" are refused with nothing changed.
        size_t dot = text.find('.');
        bool last = i + 1 == fields.size();
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        if (!ParseAddressField(text.substr(0, dot), fields[i])) {
            return false;
        }
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    SetAddress(fields);
    return true;
}

void Control::SetRange(int low, int high) {
    if (low == rangeLow_ && high == rangeHigh_) {
        return;
    }
    rangeLow_ = low;
    rangeHigh_ = high;
    // std::clamp needs its lower bound first, hence min and max; an inverted range such as 100..0
    // holds 150 at 100.
    pos_ = std::clamp(pos_, std::min(low, high), std::max(low, high));
    Changed();
}

int Control::SetPos(int pos) {
    int previous = pos_;
    // The previous position is returned even when unchanged; the observer hears only of an actual
    // change.
    pos_ = std::clamp(pos, std::min(rangeLow_, rangeHigh_), std::max(rangeLow_, rangeHigh_));
    if (pos_ != previous) {
        Changed();
    }
    return previous;
}

} // namespace pw::ui

// An IPv4 address field that types like the platform's address control.
#include "qtview/address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>

#include <algorithm>

namespace pw::qtview {
namespace {

// Every edit below is bounded by these: four fields, at most three digits each, each worth at most
// 255.
constexpr int kFieldCount = 4;
constexpr int kFieldDigits = 3;
constexpr int kFieldMax = 255;
constexpr QChar kDot = QLatin1Char('.');

using FieldArray = std::array<QString, kFieldCount>;

// Only ASCII '0'..'9' count as digits. An empty text passes, since all_of over nothing is true.
bool AllDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A blank field is valid. Otherwise the field must be at most three ASCII digits worth at most
// 255, so "255" and "007" pass and "256" or "1234" fail. The length and digit tests come first, so
// toInt only ever reads up to three digits.
bool FieldValid(const QString& field) {
    return field.size() <= kFieldDigits && AllDigits(field) &&
           (field.isEmpty() || field.toInt() <= kFieldMax);
}

// All four fields blank give the empty text rather than "...". Otherwise the fields are joined by
// dots with blanks left empty, so {"10","","0","1"} gives "10..0.1".
QString Compose(const FieldArray& fields) {
    if (std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.isEmpty(); })) {
        return {};
    }
    return QStringList(fields.begin(), fields.end()).join(kDot);
}

// Only the outer spaces are trimmed, so "1. 2" fails on its inner space. Fewer than four parts
// leave the trailing fields blank ("1.2" gives {"1","2","",""}). More than four parts, or any
// invalid part, give nullopt.
std::optional<FieldArray> ParseFields(const QString& text) {
    const QString trimmed = text.trimmed();
    FieldArray fields;
    if (trimmed.isEmpty()) {
        return fields;
    }
    const QStringList parts = trimmed.split(kDot);
    if (parts.size() > kFieldCount) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!FieldValid(parts[i])) {
            return std::nullopt;
        }
        fields[size_t(i)] = parts[i];
    }
    return fields;
}

} // namespace

// Blank fields stay unset. A filled field always fits uint8_t because FieldValid has capped it at
// 255.
std::optional<ui::IpFields> ParseAddress(const QString& text) {
    std::optional<FieldArray> fields = ParseFields(text);
    if (!fields) {
        return std::nullopt;
    }
    ui::IpFields address;
    for (size_t i = 0; i < address.size(); ++i) {
        if (!(*fields)[i].isEmpty()) {
            address[i] = static_cast<uint8_t>((*fields)[i].toInt());
        }
    }
    return address;
}

// The typed form is not kept, so a field typed as "007" comes back as "7".
QString AddressText(const ui::IpFields& address) {
    FieldArray fields;
    for (size_t i = 0; i < address.size(); ++i) {
        if (address[i]) {
            fields[i] = QString::number(*address[i]);
        }
    }
    return Compose(fields);
}

AddressEdit::AddressEdit(QWidget* parent) : QLineEdit(parent) {
    // The dots of an empty control, as the platform draws them; not its text.
    setPlaceholderText(QStringLiteral("   .   .   ."));
    // Keys arrive as keys, never as composed text that would pass them by.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// A text that does not parse reads as four blank fields.
std::array<QString, 4> AddressEdit::Fields() const {
    return ParseFields(text()).value_or(FieldArray{});
}

void AddressEdit::ShowAddress(const ui::IpFields& fields) {
    setText(AddressText(fields));
    setCursorPosition(0);
}

int AddressEdit::CurrentField() const {
    return static_cast<int>(text().left(cursorPosition()).count(kDot));
}

// Parsing and recomposing drops outer spaces and adds missing trailing dots, so " 1..3" becomes
// "1..3.". A text that does not parse at all becomes empty. setText runs only when the text
// changes, and the cursor is clamped to the new length.
void AddressEdit::Tidy() {
    const QString tidy = Compose(Fields());
    if (tidy != text()) {
        const int cursor = cursorPosition();
        setText(tidy);
        setCursorPosition(std::min(cursor, static_cast<int>(tidy.size())));
    }
}

// Each earlier field adds its length plus one for its dot. For {"10","0","0","1"}, field 2 starts
// at 3 + 2 = 5.
int AddressEdit::FieldStart(const std::array<QString, 4>& fields, int field) const {
    int start = 0;
    for (int i = 0; i < field; ++i) {
        start += static_cast<int>(fields[size_t(i)].size()) + 1;
    }
    return start;
}

// Every edit rebuilds the whole text from the fields, so the text is always in composed form. When
// all fields are blank the cursor goes to 0 whatever field was asked for. Selecting an empty field
// falls back to placing the cursor.
void AddressEdit::Show(const std::array<QString, 4>& fields, int field, int offset, bool select) {
    setText(Compose(fields));
    if (text().isEmpty()) {
        setCursorPosition(0);
        return;
    }
    int start = FieldStart(fields, field);
    if (select && !fields[size_t(field)].isEmpty()) {
        setSelection(start, static_cast<int>(fields[size_t(field)].size()));
    } else {
        setCursorPosition(start + offset);
    }
}

AddressEdit::Caret AddressEdit::CaretNow() const {
    Caret caret{Fields(), CurrentField(), 0};
    caret.offset = cursorPosition() - FieldStart(caret.fields, caret.field);
    return caret;
}

bool AddressEdit::RemoveSelection(Caret& caret) const {
    if (!hasSelectedText()) {
        return false;
    }
    const int from = selectionStart();
    const int to = from + static_cast<int>(selectedText().size());
    caret.field = static_cast<int>(text().left(from).count(kDot));
    caret.offset = from - FieldStart(caret.fields, caret.field);
    int next = 0;
    for (QString& f : caret.fields) {
        const int start = next;
        const int end = start + static_cast<int>(f.size());
        next = end + 1;
        const int cutFrom = std::max(from, start);
        const int cutTo = std::min(to, end);
        if (cutFrom < cutTo) {
            f.remove(cutFrom - start, cutTo - cutFrom);
        }
    }
    return true;
}

// A selection is replaced by the digit. The whole field is checked after the insert; on refusal
// nothing is shown, so the selection survives too. Typing 6 after "25" gives "256", which is
// refused.
void AddressEdit::TypeDigit(QChar digit) {
    Caret c = CaretNow();
    RemoveSelection(c);
    QString typed = c.fields[size_t(c.field)];
    typed.insert(c.offset, digit);
    if (!FieldValid(typed)) {
        return; // a fourth digit, or a value above 255
    }
    c.fields[size_t(c.field)] = typed;
    // The cursor moves on only when a third digit lands at the field's last place and the field is
    // not the fourth. Inserting inside the field, as in "1|2", stays put.
    if (typed.size() == kFieldDigits && c.offset + 1 == kFieldDigits && c.field + 1 < kFieldCount) {
        Show(c.fields, c.field + 1, 0, true);
        return;
    }
    Show(c.fields, c.field, c.offset + 1);
}

void AddressEdit::TypeDot() {
    const Caret c = CaretNow();
    if (c.fields[size_t(c.field)].isEmpty() || c.field + 1 >= kFieldCount) {
        return; // so the dot after a third digit, which moved on already, is not a second move
    }
    Show(c.fields, c.field + 1, 0, true);
}

// At a field's start the cursor only moves to the end of the field before, deleting nothing, since
// the dot belongs to no field. At the start of field 0 nothing happens.
void AddressEdit::Backspace() {
    Caret c = CaretNow();
    if (RemoveSelection(c)) {
        Show(c.fields, c.field, c.offset);
    } else if (c.offset > 0) {
        c.fields[size_t(c.field)].remove(c.offset - 1, 1);
        Show(c.fields, c.field, c.offset - 1);
    } else if (c.field > 0) {
        Show(c.fields, c.field - 1, static_cast<int>(c.fields[size_t(c.field - 1)].size()));
    }
}

// At a field's end nothing is deleted; the cursor never crosses into the next field.
void AddressEdit::Delete() {
    Caret c = CaretNow();
    if (RemoveSelection(c)) {
        Show(c.fields, c.field, c.offset);
    } else if (c.offset < c.fields[size_t(c.field)].size()) {
        c.fields[size_t(c.field)].remove(c.offset, 1);
        Show(c.fields, c.field, c.offset);
    }
}

// A text with a dot replaces all four fields, cursor at the end of the fourth, or is dropped whole
// if it does not parse. A text of digits only is typed key by key, so "1921" into an empty control
// gives "192.1".
void AddressEdit::Paste(const QString& pasted) {
    const QString text = pasted.trimmed();
    if (text.contains(kDot)) {
        if (std::optional<FieldArray> fields = ParseFields(text)) {
            Show(*fields, kFieldCount - 1, static_cast<int>((*fields)[kFieldCount - 1].size()));
        }
        return;
    }
    if (AllDigits(text)) {
        for (QChar digit : text) {
            TypeDigit(digit);
        }
    }
}

// A read-only field keeps all of QLineEdit's keys, so selecting and copying still work there.
void AddressEdit::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Paste) {
        Paste(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event == QKeySequence::Cut) {
        // The copied selection is removed through Delete, so the dots stay.
        copy();
        Delete();
        event->accept();
        return;
    }
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        event->accept(); // an earlier text is not necessarily an address
        return;
    }
    // Shift is left out, since some printable characters need it.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Backspace:
        Backspace();
        event->accept();
        return;
    case Qt::Key_Delete:
        Delete();
        event->accept();
        return;
    default:
        break;
    }
    const QString typed = event->text();
    // Every single printable character without Ctrl, Alt or Meta is consumed here, whether it is
    // used or not.
    if (modifiers == Qt::NoModifier && typed.size() == 1 && typed[0].isPrint()) {
        if (typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9')) {
            TypeDigit(typed[0]);
        } else if (typed[0] == kDot) {
            TypeDot();
        }
        event->accept(); // any other character is refused
        return;
    }
    // Cursor keys, selection, copy; Tab, Enter and Escape go on to the dialog.
    QLineEdit::keyPressEvent(event);
}

void AddressEdit::mousePressEvent(QMouseEvent* event) {
    // Only a left click into an empty text is taken over. Focus is set here because the base
    // handler, which would take it, is skipped.
    if (text().isEmpty() && event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        setCursorPosition(0);
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

} // namespace pw::qtview

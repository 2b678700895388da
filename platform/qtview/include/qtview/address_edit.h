// The widget of an IPv4 address field: one line of text that takes keys the
// way the platform's address control does.
//
//  - Four fields of up to three digits, each 0..255; a keystroke that would
//    make a field's value larger than 255 is refused.
//  - A field's third digit, or '.' in a field that holds a digit, moves to the
//    next field (its digits selected, so typing replaces them); typing the
//    dotted address "127.0.0.1" fills the four fields.
//  - Backspace at a field's start goes back to the end of the field before.
//  - A click into a filled control puts the cursor where it was clicked, in
//    that field; a click anywhere into an empty one starts at the first field.
//  - A dotted address pasted fills the four fields; digits pasted are typed.
//  - Every other printable key is refused; Tab, Enter and Escape go on to the
//    dialog.
//
// Its text is the dotted address, blank fields empty between their dots
// ("10..0.1"), and empty when every field is blank; it carries no padding or
// mask characters. That text is what assistive technology reads. A text set
// from outside (setText, as the accessibility tree does) is taken when it
// parses as a dotted address and is written back in that form; the dialog
// window checks it (ParseAddress) and puts the model's value back otherwise.
#pragma once

#include "dialog/dialog.h"

#include <QLineEdit>
#include <QString>

#include <array>
#include <optional>

namespace pw::qtview {

// "a.b.c.d" with one to four dot-separated fields, each blank or up to three
// digits worth at most 255 (missing trailing fields are blank, surrounding
// spaces ignored); nullopt for anything else.
std::optional<ui::IpFields> ParseAddress(const QString& text);
// The text of FIELDS: empty when all four are blank, else "a.b.c.d".
QString AddressText(const ui::IpFields& fields);

class AddressEdit : public QLineEdit {
  public:
    explicit AddressEdit(QWidget* parent);

    // The four fields as typed ("" for a blank one; "007" stays as typed).
    std::array<QString, 4> Fields() const;
    // Shows FIELDS, the cursor at the start.
    void ShowAddress(const ui::IpFields& fields);
    // The field that holds the cursor (0..3).
    int CurrentField() const;
    // Writes a text set from outside (" 10.0.0.1", "1..3") in the field's own
    // form ("10.0.0.1", "1..3."), the cursor kept where it can be.
    void Tidy();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The fields shown, the field that holds the cursor and the cursor's
    // offset in it.
    struct Caret {
        std::array<QString, 4> fields;
        int field = 0;
        int offset = 0;
    };
    Caret CaretNow() const;
    // Shows FIELDS with the cursor at OFFSET of FIELD (SELECT: that field's
    // digits selected instead).
    void Show(const std::array<QString, 4>& fields, int field, int offset, bool select = false);
    int FieldStart(const std::array<QString, 4>& fields, int field) const;
    // Removes the selected digits from CARET's fields, its place set to where
    // the selection began; false when nothing is selected.
    bool RemoveSelection(Caret& caret) const;
    void TypeDigit(QChar digit);
    void TypeDot();
    void Backspace();
    void Delete();
    void Paste(const QString& text);
};

} // namespace pw::qtview

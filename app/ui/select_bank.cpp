/*
 * Runs the bank confirmation: the list opens on the index placed in selection, and OK turns that
 * index into a bank number.
 */
#include "ui/select_bank.h"

#include "ui/resource.h"
#include "ui/templates.h"

namespace pw {

CSelectBank::CSelectBank(ui::Dialog* parent) : ui::Dialog(SelectBankTemplate(), parent) {}

ui::Control& CSelectBank::bankList() { return Item(kIdBankList); }

void CSelectBank::DoDataExchange(ui::DataExchange& dx) {
    ui::Dialog::DoDataExchange(dx);
    ui::DDX_Text(dx, kIdBankList, bankText);
}

bool CSelectBank::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    bankList().SetCurSel(selection);
    return true;
}

void CSelectBank::OnOK() {
    // Index 2 ("B01") gives 1, and index 0 ("None") gives -1.
    selection = bankList().CurSel() - 1;
    // Takes the entry's text into bankText and ends with kIdOk.
    ui::Dialog::OnOK();
}

} // namespace pw

// CSelectBank: the bank confirmation shown while a firmware file is chosen.
// The list shows the bank that the file's name gave ("None", "B00".."B03");
// it is disabled, so the operator confirms or cancels but cannot change it.
//
// Use: construct, set `selection` to the list index to show (0 "None", 1 "B00",
// ... 4 "B03"), DoModal. On kIdOk, `selection` holds the bank number (the
// index minus 1: -1 for "None", 0..3 for "B00".."B03") and `bankText` the
// entry's text; on any other result both keep what they were.
#pragma once

#include "dialog/dialog.h"

#include <string>

namespace pw {

class CSelectBank : public ui::Dialog {
  public:
    explicit CSelectBank(ui::Dialog* parent = nullptr);

    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

    ui::Control& bankList();

    int selection = 0;
    std::string bankText;
};

} // namespace pw

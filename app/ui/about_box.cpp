/*
 * The About box's version text is filled at start: OnInitDialog sets versionText to kVersionText,
 * and UpdateData(false) carries it through DoDataExchange into kIdVersionText.
 */
#include "ui/about_box.h"

#include "ui/resource.h"
#include "ui/templates.h"

namespace pw {

CAboutBox::CAboutBox(ui::Dialog* parent) : ui::Dialog(AboutBoxTemplate(), parent) {}

void CAboutBox::DoDataExchange(ui::DataExchange& dx) {
    ui::Dialog::DoDataExchange(dx);
    ui::DDX_Text(dx, kIdVersionText, versionText);
}

bool CAboutBox::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    UpdateData(true);
    versionText = kVersionText;
    UpdateData(false);
    return true;
}

} // namespace pw

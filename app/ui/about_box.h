// CAboutBox: the About box of the window menu, with the program's icon, its
// version text and who makes it.
#pragma once

#include "dialog/dialog.h"
#include "pagewright/version.h"

#include <string>

namespace pw {

// The product version with the build number 0 after it.
inline constexpr char kVersionText[] = "pagewright Ver. " PAGEWRIGHT_VERSION ".0";

class CAboutBox : public ui::Dialog {
  public:
    explicit CAboutBox(ui::Dialog* parent = nullptr);

    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;

    std::string versionText;
};

} // namespace pw

// CAboutBox: the About box of the window menu, with the program's icon, its
// version text and who makes it.
#pragma once

#include "dialog/dialog.h"

#include <string>

namespace pw {

inline constexpr char kVersionText[] = "pagewright Ver. 0.3.0.0";

class CAboutBox : public ui::Dialog {
  public:
    explicit CAboutBox(ui::Dialog* parent = nullptr);

    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;

    std::string versionText;
};

} // namespace pw

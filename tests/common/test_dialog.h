// The one frame of the tests' dialog templates: an id, a caption and a size
// in dialog units, in the tests' font ("MS Sans Serif", 10 points) and the
// model's default style unless a test gives one. The controls are the test's.
//
//   pw::ui::DialogTemplate t = testutil::TestDialog(200, "Test Dialog", 120, 80);
//   t.controls = {...};
#pragma once

#include "dialog/dialog.h"

#include <string>

namespace testutil {

inline pw::ui::DialogTemplate TestDialog(int id, std::string caption, int width, int height,
                                         uint32_t style = pw::ui::DialogTemplate{}.style) {
    pw::ui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.width = width;
    t.height = height;
    t.fontName = "MS Sans Serif";
    t.fontPointSize = 10;
    t.style = style;
    return t;
}

// The style of a test program's main window.
inline constexpr uint32_t kTestMainWindowStyle = pw::ui::kDialogModalFrame |
                                                 pw::ui::kDialogCaption | pw::ui::kDialogSysMenu |
                                                 pw::ui::kDialogAppWindow;

} // namespace testutil

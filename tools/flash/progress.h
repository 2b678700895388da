// The window's two progress bars as console lines: the file-loading bar and
// the download bar, driven by the core through the ProgressBar port exactly
// as it drives the window's bars. On a terminal the bar is one line redrawn
// in place, at most kRedrawsPerSecond times a second; elsewhere a plain line
// is written each time it passes a tenth. Finish draws the bar's last
// position (100 % when it ran to its end) before it leaves the line. The
// pages' line estimates the time left from the pace so far.
//
// The download bar runs 0..p + 2 for p pages: position 1 at the start, one
// step per verified page, one more at success, so pages done = position - 1.
#pragma once

#include "console.h"
#include "firmware/ports.h"

#include <chrono>
#include <string>

namespace pw::flash {

class ProgressLine : public pw::ProgressBar {
  public:
    static constexpr int kRedrawsPerSecond = 10;

    enum class Kind { kDecode, kPages };

    ProgressLine(Console& console, Kind kind);

    void SetRange(int low, int high) override;
    void SetPos(int pos) override;
    int GetPos() const override { return pos_; }

    // Pages verified so far (download bar only).
    int PagesDone() const;
    int PagesTotal() const { return high_ - low_ - 2; }
    // Seconds since the range was last set.
    double Seconds() const;
    // Leaves the bar's last line on the screen; COMPLETED (the work is done,
    // though the core's bar stops short of its end, as the decode's does)
    // shows it at 100 % first.
    void Finish(bool completed = false);

  private:
    std::string Line() const;
    void Draw();

    using Clock = std::chrono::steady_clock;
    Console& console_;
    Kind kind_;
    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
    int tenthShown_ = 0;
    bool started_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
    int posDrawn_ = -1; // the position the live line shows
};

} // namespace pw::flash

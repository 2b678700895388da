/*
 * Implements ProgressLine, the console side of the core's ProgressBar. SetRange starts a run and
 * resets its timers, SetPos clamps the position and draws it, and Finish leaves the last line.
 * Draw picks between a throttled live line on a terminal and a plain line for each tenth
 * elsewhere; Line formats both kinds from the range, the position and the time since SetRange.
 */
#include "progress.h"

#include "flash/geometry.h"

#include <algorithm>
#include <cstdio>

namespace pw::flash {

ProgressLine::ProgressLine(Console& console, Kind kind) : console_(console), kind_(kind) {}

// A high below low is raised to low, so the span is never negative. The old position is clamped
// into the new range and every drawing record is reset, so a later range starts its tenths and its
// timing afresh.
void ProgressLine::SetRange(int low, int high) {
    low_ = low;
    high_ = std::max(high, low);
    pos_ = std::clamp(pos_, low_, high_);
    tenthShown_ = 0;
    started_ = true;
    start_ = Clock::now();
    lastDrawn_ = {};
    posDrawn_ = -1;
}

// Repeating the current position draws nothing; before any SetRange a position is stored but never
// drawn.
void ProgressLine::SetPos(int pos) {
    int held = std::clamp(pos, low_, high_);
    if (held == pos_) {
        return;
    }
    pos_ = held;
    if (started_) {
        Draw();
    }
}

// Position 1 is the start and each verified page adds one. For 10 pages on 0..12, position 6 means
// 5 pages done, and position 0 is clamped to 0.
int ProgressLine::PagesDone() const { return std::clamp(pos_ - low_ - 1, 0, PagesTotal()); }

double ProgressLine::Seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

std::string ProgressLine::Line() const {
    const int span = high_ - low_;
    // A zero span shows 100 %; on 0..12, position 6 shows 50 %.
    const int percent = span > 0 ? (pos_ - low_) * 100 / span : 100;
    const double seconds = Seconds();
    const int whole = static_cast<int>(seconds);
    char line[160];
    if (kind_ == Kind::kDecode) {
        std::snprintf(line, sizeof line, "Decoding %3d%%  %02d:%02d", percent, whole / 60,
                      whole % 60);
    } else {
        const double kilobytes = PagesDone() * (kPageSize / 1024.0);
        const double rate = seconds > 0 ? kilobytes / seconds : 0.0;
        int written =
            std::snprintf(line, sizeof line, "Writing  %3d%%  pages %d of %d  %02d:%02d  %.1f KB/s",
                          percent, PagesDone(), PagesTotal(), whole / 60, whole % 60, rate);
        // The time left at the pace so far, once a page has set a pace.
        if (PagesDone() > 0 && PagesDone() < PagesTotal() && written > 0) {
            // Seconds per page times pages left, rounded: 5 pages in 20 s with 5 left gives 20 s,
            // shown as 00:20.
            const int left =
                static_cast<int>(seconds / PagesDone() * (PagesTotal() - PagesDone()) + 0.5);
            std::snprintf(line + written, sizeof line - static_cast<size_t>(written),
                          "  about %02d:%02d left", left / 60, left % 60);
        }
    }
    return line;
}

void ProgressLine::Draw() {
    if (console_.Terminal()) {
        const Clock::time_point now = Clock::now();
        // Draws less than 100 ms (1000 / kRedrawsPerSecond) apart are dropped. posDrawn_ records
        // what the line really shows, for Finish.
        if (now - lastDrawn_ < std::chrono::milliseconds(1000 / kRedrawsPerSecond)) {
            return; // Finish draws what was skipped
        }
        lastDrawn_ = now;
        posDrawn_ = pos_;
        console_.Live(Line());
        return;
    }
    const int span = high_ - low_;
    // A plain line is written only when the whole tenth rises, so a range gets at most ten of
    // them, the first at 10 %.
    const int tenth = span > 0 ? (pos_ - low_) * 10 / span : 10;
    if (tenth > tenthShown_) {
        tenthShown_ = tenth;
        console_.PlainProgress(Line());
    }
}

void ProgressLine::Finish(bool completed) {
    if (!started_) {
        return;
    }
    // The SetPos below may be throttled on a terminal. The redraw after it still puts the final
    // position on the line, unless the live line never drew anything (posDrawn_ < 0).
    if (completed && pos_ != high_) {
        SetPos(high_);
    }
    if (console_.Terminal()) {
        if (posDrawn_ != pos_ && posDrawn_ >= 0) {
            posDrawn_ = pos_;
            console_.Live(Line());
        }
        console_.EndLive();
    }
}

} // namespace pw::flash

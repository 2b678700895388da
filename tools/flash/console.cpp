/*
 * Writes everything the core, the platform's boxes and the tool itself show to standard error,
 * keeping at most one live progress line at the bottom. Each line goes through WriteAboveLive,
 * which clears the live line, writes the text and a line feed, then draws the live line again.
 * While the console lives, presentBox hands the platform's boxes to Ask or ShowBox, and both
 * record them in boxes_ for the report. The style is settled once in the constructor and may drop
 * from escapes to blanks when the terminal cannot show escapes.
 */
#include "console.h"

#include "console_system.h"
#include "platform/kernel.h"
#include "platform/messagebox.h"

#include <cstdlib>
#include <iostream>

namespace pw::flash {
namespace {

// The program's boxes are captioned with its name (the window's executable).
constexpr char kProgramCaption[] = "pagewright";
constexpr char kClearLine[] = "\r\033[K";
constexpr char kProblemStart[] = "\033[1;31m";
constexpr char kAttributesEnd[] = "\033[0m";
// How often a question's wait looks at the stop request.
constexpr int kAnswerPollMs = 50;

// CONTEXT is the Console that presenter_ was built with. Only a type holding every MB_YESNO bit
// counts as a question. A null caption or text becomes empty.
int presentBox(void* context, void*, const char* text, const char* caption, uint32_t type) {
    auto& console = *static_cast<Console*>(context);
    if ((type & MB_YESNO) == MB_YESNO) {
        return console.Ask(text) ? IDYES : IDNO;
    }
    console.ShowBox(caption != nullptr ? caption : "", text != nullptr ? text : "");
    return IDOK;
}

} // namespace

// The order decides: no terminal or TERM=dumb wins over NO_COLOR, and a NO_COLOR that is set but
// empty counts as unset. A terminal with TERM=xterm and NO_COLOR="" gets kEscapes.
TerminalStyle StyleOf(bool isTerminal, const char* term, const char* noColor) {
    if (!isTerminal || (term != nullptr && std::string_view(term) == "dumb")) {
        return TerminalStyle::kPlainLines;
    }
    if (noColor != nullptr && noColor[0] != '\0') {
        return TerminalStyle::kNoEscapes;
    }
    return TerminalStyle::kEscapes;
}

Console::Console(Verbosity verbosity, bool answerYes)
    : verbosity_(verbosity), answerYes_(answerYes),
      style_(
          StyleOf(console_system::ErrorIsTerminal(), std::getenv("TERM"), std::getenv("NO_COLOR"))),
      terminal_(style_ != TerminalStyle::kPlainLines), presenter_(presentBox, this) {
    // A console that shows no escape sequences is redrawn as NO_COLOR asks.
    if (style_ == TerminalStyle::kEscapes && !console_system::ErrorShowsEscapes()) {
        style_ = TerminalStyle::kNoEscapes;
    }
    // The link library's diagnostics only when asked for.
    if (verbosity_ == Verbosity::kVerbose) {
        SetDebugSink([this](std::string_view line) { Detail(line); });
    } else {
        SetDebugSink([](std::string_view) {});
    }
}

Console::~Console() {
    EndLive();
    // Drops the sink whose lambda holds this, so the library's diagnostics no longer reach a
    // console that is gone.
    SetDebugSink({});
}

void Console::ClearLive() const {
    if (style_ == TerminalStyle::kEscapes) {
        std::fputs(kClearLine, stderr);
    } else {
        // No escapes: the old line overwritten with blanks.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
    }
}

void Console::WriteAboveLive(std::string_view text, bool problem) {
    if (!live_.empty()) {
        ClearLive();
    }
    const bool coloured = problem && style_ == TerminalStyle::kEscapes;
    if (coloured) {
        std::fputs(kProblemStart, stderr);
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (coloured) {
        std::fputs(kAttributesEnd, stderr);
    }
    std::fputc('\n', stderr);
    // The live line is written again after the new text, so it stays the last line on the screen.
    if (!live_.empty()) {
        std::fputs(live_.c_str(), stderr);
    }
    std::fflush(stderr);
}

void Console::ShowBox(std::string_view caption, std::string_view text) {
    boxes_.push_back({std::string(caption), std::string(text), {}});
    WriteAboveLive(text);
}

void Console::Show(std::string_view text) { ShowBox(kProgramCaption, text); }

bool Console::Ask(std::string_view text) {
    std::string answer;
    std::string how;
    const auto before = answered_.find(std::string(text));
    // --yes wins over an earlier answer; only without it is answered_ consulted, then the
    // terminal.
    if (answerYes_) {
        answer = "Yes";
        how = "(--yes)";
    } else if (before != answered_.end()) {
        answer = before->second; // a download run again asks nothing new
        how = "(as answered before)";
    } else if (console_system::InputIsTerminal()) {
        WriteAboveLive(std::string(text) + " [y/N]");
        // Waiting first lets a stop request end the wait; getline alone would block. An empty
        // reply, or one read at the end of the input, counts as No.
        if (AwaitAnswer()) {
            std::string reply;
            std::getline(std::cin, reply);
            bool yes = !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y');
            answer = yes ? "Yes" : "No";
            how = "(answered on the terminal)";
        } else {
            answer = "No";
            how = "(stopped before an answer came)";
        }
    } else {
        answer = "No";
        how = "(no terminal to answer; --yes answers Yes)";
    }
    boxes_.push_back({kProgramCaption, std::string(text), answer});
    answered_[std::string(text)] = answer;
    // An answer typed on the terminal already follows the question written with "[y/N]"; every
    // other way writes the question here.
    if (how != "(answered on the terminal)") {
        WriteAboveLive(text);
    }
    WriteAboveLive("-> " + answer + " " + how);
    // Once set by a No, it stays true for the rest of the run.
    questionRefused_ |= answer == "No";
    return answer == "Yes";
}

// Polls standard input every kAnswerPollMs; false only when a stop request is set and raised,
// otherwise it waits as long as nothing comes.
bool Console::AwaitAnswer() const {
    for (;;) {
        if (stop_ != nullptr && stop_->load()) {
            return false;
        }
        if (console_system::WaitForInput(kAnswerPollMs)) {
            return true; // a line, the end, or an error: getline tells
        }
    }
}

void Console::Note(std::string_view text) {
    if (verbosity_ != Verbosity::kQuiet) {
        WriteAboveLive(text);
    }
}

void Console::Detail(std::string_view text) {
    if (verbosity_ == Verbosity::kVerbose) {
        WriteAboveLive(text);
    }
}

void Console::Problem(std::string_view text) { WriteAboveLive(text, true); }

void Console::Live(const std::string& line) {
    if (verbosity_ == Verbosity::kQuiet) {
        return;
    }
    if (!terminal_) {
        return; // plain lines come through PlainProgress
    }
    if (!live_.empty()) {
        ClearLive();
    }
    live_ = line;
    // drawn_ is the byte length of the line, which ClearLive later blanks.
    drawn_ = live_.size();
    std::fputs(live_.c_str(), stderr);
    std::fflush(stderr);
}

void Console::PlainProgress(const std::string& line) { Note(line); }

// The line stays on the screen; emptying live_ keeps the next write from clearing or drawing it
// again.
void Console::EndLive() {
    if (!live_.empty()) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        live_.clear();
    }
}

} // namespace pw::flash

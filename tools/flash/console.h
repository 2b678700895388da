// Where pagewright-flash shows what the window would show in boxes: standard
// error, one box after another, with the box's own text. The console is the
// core's Messages port and, while it lives, the platform's message-box
// presenter (the protocol layer's ownerless "Error" boxes); it keeps every
// box in order for the JSON report.
//
// Questions: with --yes answered Yes; else asked on standard input when it is
// a terminal ("[y/N]"); else refused, since nothing can answer. The question
// and its answer are both written. A question asked again in the same run
// (a download run again after a failure) gets the answer it got before. A stop request (a signal)
// while a question waits for its answer ends the wait: the question counts as not answered.
//
// One line of progress may be live on a terminal; a box clears it, is
// written, and the line is drawn again below it. The terminal's conventions
// hold: TERM=dumb gets plain lines as a pipe does, NO_COLOR (set and not
// empty) no escape sequences at all (a live line is cleared with blanks);
// otherwise the program's own failure lines are bold red.
#pragma once

#include "firmware/ports.h"
#include "options.h"
#include "platform/messagebox.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pw::flash {

struct ShownBox {
    std::string caption; // "pagewright" for the program's boxes, "Error" for the protocol's
    std::string text;
    std::string answer; // "Yes" or "No" for a question, empty for an OK box
};

enum class TerminalStyle {
    kPlainLines, // no terminal, or TERM=dumb: a line per step, nothing redrawn
    kNoEscapes,  // NO_COLOR: redrawn with a carriage return and blanks
    kEscapes,    // line clearing and colour
};

// The style for standard error: whether it is a terminal, $TERM, $NO_COLOR.
TerminalStyle StyleOf(bool isTerminal, const char* term, const char* noColor);

class Console : public pw::Messages {
  public:
    Console(Verbosity verbosity, bool answerYes);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void Show(std::string_view text) override;
    bool Ask(std::string_view text) override;
    // The stop request that ends a question's wait.
    void StopWaitingOn(const std::atomic<bool>& stopRequested) { stop_ = &stopRequested; }

    // A line of the program's own (not a box): shown unless --quiet.
    void Note(std::string_view text);
    // A line shown with --verbose only.
    void Detail(std::string_view text);
    // A program's own failure line: always shown.
    void Problem(std::string_view text);

    // The live progress line on a terminal (drawn again in place), or a plain
    // line elsewhere. Nothing with --quiet.
    void Live(const std::string& line);
    void PlainProgress(const std::string& line);
    // Ends the live line (a line feed), so that it stays on the screen.
    void EndLive();

    bool Terminal() const { return terminal_; }
    Verbosity verbosity() const { return verbosity_; }
    const std::vector<ShownBox>& Boxes() const { return boxes_; }
    // True once a question was answered No.
    bool QuestionRefused() const { return questionRefused_; }

    // The platform's message boxes (the protocol's "Error" boxes) come here.
    void ShowBox(std::string_view caption, std::string_view text);

  private:
    void WriteAboveLive(std::string_view text, bool problem = false);
    void ClearLive() const;
    // Waits for an answer on standard input; false when a stop came first.
    bool AwaitAnswer() const;

    Verbosity verbosity_;
    bool answerYes_;
    TerminalStyle style_;
    bool terminal_; // a live line can be redrawn in place
    std::string live_;
    size_t drawn_ = 0; // the width of the live line on the screen
    std::vector<ShownBox> boxes_;
    bool questionRefused_ = false;
    std::map<std::string, std::string> answered_;
    const std::atomic<bool>* stop_ = nullptr;
    // Last, so the boxes go to this console from its first line to its last.
    ScopedMessageBoxPresenter presenter_;
};

} // namespace pw::flash

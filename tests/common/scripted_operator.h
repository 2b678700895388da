// A scripted stand-in for the person at the screen: it expects each prompt of
// the dialogs in turn (message boxes, questions, the open-file dialog, modal
// sub-dialogs), answers it as scripted, and fails the running test on a prompt
// that was not expected, or one that differs from what was expected, and on
// expected prompts that never came (when it is verified or goes).
//
// A sub-dialog is run here, not by a view: Initialise() (controls and
// OnInitDialog), the expectation's inspect hook, then the scripted command by
// id (kIdOk, kIdCancel or a button), whose handler should end it.
//
// It installs itself as the dialogs' operator for its lifetime; while it is
// installed the platform's ownerless boxes (the bootloader commands' "Error"
// boxes) come here too, without owner.
#pragma once

#include "dialog/dialog.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace testutil {

// The caption of every box the programmer's dialogs own: its program name.
inline constexpr char kProgramCaption[] = "pagewright";
// The caption of the bootloader commands' ownerless boxes.
inline constexpr char kErrorCaption[] = "Error";

class ScriptedOperator : public pw::ui::Operator {
  public:
    using DialogHook = std::function<void(pw::ui::Dialog&)>;
    using FileHook = std::function<void(const pw::ui::FileDialogRequest&)>;

    ScriptedOperator();
    ~ScriptedOperator();
    ScriptedOperator(const ScriptedOperator&) = delete;
    ScriptedOperator& operator=(const ScriptedOperator&) = delete;

    // An OK box owned by a dialog.
    ScriptedOperator& ExpectMessage(std::string text, std::string caption = kProgramCaption);
    // An ownerless OK box captioned "Error".
    ScriptedOperator& ExpectError(std::string text);
    // A Yes/No box owned by a dialog, answered ANSWER (kAnswerYes or kAnswerNo).
    ScriptedOperator& ExpectQuestion(std::string text, int answer,
                                     std::string caption = kProgramCaption);
    // The open-file dialog, answered with PATH (nothing: cancelled); INSPECT
    // sees the request first.
    ScriptedOperator& ExpectFileChoice(std::optional<std::string> path, FileHook inspect = {});
    // A modal dialog captioned CAPTION, answered with COMMAND after INSPECT.
    ScriptedOperator& ExpectDialog(std::string caption, int command, DialogHook inspect = {});

    // Every prompt seen so far, one line each, e.g. "box [pagewright] Invalid IP address".
    const std::vector<std::string>& Seen() const { return seen_; }
    // Fails the test for each expected prompt that has not come, then forgets them.
    void Verify();

    int MessageBox(const pw::ui::Dialog* owner, std::string_view text, std::string_view caption,
                   pw::ui::MessageButtons buttons) override;
    std::optional<std::string> OpenFile(const pw::ui::Dialog* owner,
                                        const pw::ui::FileDialogRequest& request) override;
    int RunModal(pw::ui::Dialog& dialog) override;

  private:
    struct Box {
        std::string text;
        std::string caption;
        pw::ui::MessageButtons buttons;
        bool owned;
        int answer;
    };
    struct FileChoice {
        std::optional<std::string> path;
        FileHook inspect;
    };
    struct SubDialog {
        std::string caption;
        int command;
        DialogHook inspect;
    };
    using Prompt = std::variant<Box, FileChoice, SubDialog>;

    static std::string Describe(const Prompt& prompt);

    std::deque<Prompt> expected_;
    std::vector<std::string> seen_;
    pw::ui::ScopedOperator installed_;
};

} // namespace testutil

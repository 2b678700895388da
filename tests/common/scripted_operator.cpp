/*
 * Keeps the scripted prompts in a queue that each Operator override consumes from the front.
 * MessageBox, OpenFile and RunModal log what came into seen_ and then check it against the front
 * of the queue. If the queue is empty or its front is of another kind, they fail the test and
 * leave the queue as it is. An expectation of the right kind is popped even when its contents
 * differ. On any mismatch the code under test gets a fallback answer (No or OK, no path, or
 * kIdCancel), so it can go on. Verify, which the destructor also runs, reports whatever is still
 * queued.
 */
#include "scripted_operator.h"

#include <gtest/gtest.h>

namespace testutil {

using pw::ui::MessageButtons;

namespace {

const char* ButtonsName(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? "Yes/No" : "OK";
}

} // namespace

// installed_ is constructed with this object, so it is in place as the operator from construction
// until destruction.
ScriptedOperator::ScriptedOperator() : installed_(*this) {}

// Running Verify on destruction turns expectations still queued when the test ends into failures.
ScriptedOperator::~ScriptedOperator() { Verify(); }

ScriptedOperator& ScriptedOperator::ExpectMessage(std::string text, std::string caption) {
    expected_.push_back(
        Box{std::move(text), std::move(caption), MessageButtons::Ok, true, pw::ui::kAnswerOk});
    return *this;
}

ScriptedOperator& ScriptedOperator::ExpectError(std::string text) {
    expected_.push_back(
        Box{std::move(text), kErrorCaption, MessageButtons::Ok, false, pw::ui::kAnswerOk});
    return *this;
}

ScriptedOperator& ScriptedOperator::ExpectQuestion(std::string text, int answer,
                                                   std::string caption) {
    expected_.push_back(
        Box{std::move(text), std::move(caption), MessageButtons::YesNo, true, answer});
    return *this;
}

ScriptedOperator& ScriptedOperator::ExpectFileChoice(std::optional<std::string> path,
                                                     FileHook inspect) {
    expected_.push_back(FileChoice{std::move(path), std::move(inspect)});
    return *this;
}

ScriptedOperator& ScriptedOperator::ExpectDialog(std::string caption, int command,
                                                 DialogHook inspect) {
    expected_.push_back(SubDialog{std::move(caption), command, std::move(inspect)});
    return *this;
}

void ScriptedOperator::Verify() {
    for (const Prompt& prompt : expected_) {
        ADD_FAILURE() << "expected, never came: " << Describe(prompt);
    }
    expected_.clear();
}

std::string ScriptedOperator::Describe(const Prompt& prompt) {
    if (const Box* box = std::get_if<Box>(&prompt)) {
        // E.g. an owned OK box captioned pagewright with the text Invalid IP address reads "box
        // [pagewright] Invalid IP address (OK)".
        return std::string(box->owned ? "box" : "ownerless box") + " [" + box->caption + "] " +
               box->text + " (" + ButtonsName(box->buttons) + ")";
    }
    if (const FileChoice* file = std::get_if<FileChoice>(&prompt)) {
        // A choice with no path, that is a cancelled one, is shown as "(cancelled)".
        return "file choice -> " + file->path.value_or("(cancelled)");
    }
    // A prompt that is neither Box nor FileChoice can only be SubDialog, so std::get cannot throw
    // here.
    const SubDialog& dialog = std::get<SubDialog>(prompt);
    return "dialog \"" + dialog.caption + "\" -> command " + std::to_string(dialog.command);
}

int ScriptedOperator::MessageBox(const pw::ui::Dialog* owner, std::string_view text,
                                 std::string_view caption, MessageButtons buttons) {
    // The answer 0 is only there to fill the struct for Describe; owned records whether a dialog
    // passed itself as owner.
    const Box shown{std::string(text), std::string(caption), buttons, owner != nullptr, 0};
    seen_.push_back(Describe(shown));
    // The answer returned on a mismatch: No for a Yes/No box, OK for an OK box.
    const int fallback = buttons == MessageButtons::YesNo ? pw::ui::kAnswerNo : pw::ui::kAnswerOk;
    if (expected_.empty() || !std::holds_alternative<Box>(expected_.front())) {
        ADD_FAILURE() << "unexpected " << seen_.back()
                      << (expected_.empty() ? std::string()
                                            : "; expected " + Describe(expected_.front()));
        return fallback;
    }
    // Copied before pop_front, because a reference to the front would dangle after the pop.
    const Box box = std::get<Box>(expected_.front());
    expected_.pop_front();
    // Every field but the answer must match, including whether there is an owner.
    if (box.text != shown.text || box.caption != shown.caption || box.buttons != buttons ||
        box.owned != shown.owned) {
        ADD_FAILURE() << "unexpected " << seen_.back() << "; expected " << Describe(box);
        return fallback;
    }
    return box.answer;
}

std::optional<std::string> ScriptedOperator::OpenFile(const pw::ui::Dialog*,
                                                      const pw::ui::FileDialogRequest& request) {
    seen_.push_back("file choice (" + request.filter + ")");
    if (expected_.empty() || !std::holds_alternative<FileChoice>(expected_.front())) {
        ADD_FAILURE() << "unexpected " << seen_.back()
                      << (expected_.empty() ? std::string()
                                            : "; expected " + Describe(expected_.front()));
        return std::nullopt;
    }
    // The entry is moved out and popped before the hook runs, so any prompt the hook raises is
    // checked against the next expectation.
    FileChoice choice = std::get<FileChoice>(std::move(expected_.front()));
    expected_.pop_front();
    if (choice.inspect) {
        choice.inspect(request);
    }
    // nullopt answers the dialog as cancelled.
    return choice.path;
}

int ScriptedOperator::RunModal(pw::ui::Dialog& dialog) {
    const std::string caption = dialog.Template().caption;
    seen_.push_back("dialog \"" + caption + "\"");
    if (expected_.empty() || !std::holds_alternative<SubDialog>(expected_.front())) {
        ADD_FAILURE() << "unexpected " << seen_.back()
                      << (expected_.empty() ? std::string()
                                            : "; expected " + Describe(expected_.front()));
        // kIdCancel is the answer for an unexpected dialog.
        return pw::ui::kIdCancel;
    }
    SubDialog expected = std::get<SubDialog>(std::move(expected_.front()));
    expected_.pop_front();
    if (expected.caption != caption) {
        ADD_FAILURE() << "unexpected " << seen_.back() << "; expected " << Describe(expected);
        return pw::ui::kIdCancel;
    }
    // Initialise runs first, so the controls exist and OnInitDialog has run before the hook looks
    // at them or the command arrives.
    dialog.Initialise();
    if (expected.inspect) {
        expected.inspect(dialog);
    }
    dialog.Command(expected.command);
    // The handler of the scripted command has to end the dialog; one that stays open fails the
    // test and counts as cancelled.
    if (!dialog.Ended()) {
        ADD_FAILURE() << "dialog \"" << caption << "\" did not end on command " << expected.command;
        return pw::ui::kIdCancel;
    }
    // Result is dereferenced only after Ended() has confirmed the dialog is over.
    return *dialog.Result();
}

} // namespace testutil

// The one message-box recorder of the tests: while it lives, every box goes
// to it (installed with pw::ScopedMessageBoxPresenter, so the presenter
// before it, an outer recorder's too, comes back when it ends) and is
// answered at once with OK (IDOK).
//
//   testutil::BoxRecorder boxes;
//   ...                                  // code that may show boxes
//   EXPECT_EQ(boxes.ErrorTexts(), std::vector<std::string>{"Timeout setting page"});
#pragma once

#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace testutil {

struct Box {
    bool ownerless;
    std::string text;
    std::string caption;
    uint32_t type;
};

class BoxRecorder {
  public:
    BoxRecorder() = default;
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // The boxes shown so far, in order.
    std::vector<Box> boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    // Their texts.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Box& box : boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    // Their texts, each box checked to be what the layers below a window
    // show: an ownerless OK box captioned "Error".
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const Box& box : boxes()) {
            EXPECT_TRUE(box.ownerless) << box.text;
            EXPECT_EQ(box.caption, "Error") << box.text;
            EXPECT_EQ(box.type, static_cast<uint32_t>(MB_OK)) << box.text;
            texts.push_back(box.text);
        }
        return texts;
    }
    // "CAPTION: TEXT" of each box.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Box& box : boxes()) {
            lines.push_back(box.caption + ": " + box.text);
        }
        return lines;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

  private:
    static int Present(void* context, void* owner, const char* text, const char* caption,
                       uint32_t type) {
        auto* self = static_cast<BoxRecorder*>(context);
        std::lock_guard lock(self->mutex_);
        self->boxes_.push_back(Box{owner == nullptr, text != nullptr ? text : "",
                                   caption != nullptr ? caption : "", type});
        return IDOK;
    }

    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
    pw::ScopedMessageBoxPresenter scope_{&BoxRecorder::Present, this};
};

} // namespace testutil

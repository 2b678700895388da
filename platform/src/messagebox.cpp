/*
 * MessageBox forwards each call to a replaceable presenter together with its context; the default
 * presenter shows the platform's system box. Presenter and context are copied under a mutex and
 * the presenter is called after the lock is released, so a presenter may replace itself while it
 * runs.
 */
#include "platform/messagebox.h"

#include "system_box.h"

#include <mutex>

namespace {

int defaultPresenter(void*, void* owner, const char* text, const char* caption, uint32_t type) {
    return pw::ShowSystemBox(owner, text, caption, type);
}

std::mutex presenterMutex;
MessageBoxPresenter currentPresenter = defaultPresenter;
void* currentContext = nullptr;

} // namespace

extern "C" {

int MessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
    MessageBoxPresenter presenter;
    void* context;
    {
        std::lock_guard lock(presenterMutex);
        presenter = currentPresenter;
        context = currentContext;
    }
    return presenter(context, owner, text, caption, type);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter, void* context) {
    std::lock_guard lock(presenterMutex);
    // Null restores the default and drops the context.
    currentPresenter = presenter ? presenter : defaultPresenter;
    currentContext = presenter ? context : nullptr;
}

void GetMessageBoxPresenter(MessageBoxPresenter* presenter, void** context) {
    std::lock_guard lock(presenterMutex);
    // Either out pointer may be null to skip that value.
    if (presenter != nullptr) {
        *presenter = currentPresenter;
    }
    if (context != nullptr) {
        *context = currentContext;
    }
}

} // extern "C"

// Message boxes. Every box of the system goes through MessageBox, which hands
// it to the installed presenter: the window program's view, a scripted operator
// in tests, or the default one: the system's box on Windows; elsewhere one
// written to standard error and answered at once (OK for an OK box, No for a
// question). C++ code installs a presenter for a scope with
// pw::ScopedMessageBoxPresenter, which puts the one before it back when the
// scope ends.
#pragma once

#include <stdint.h>

#ifdef _WIN32
/* The system's own button sets and answers; MessageBox below is this
   library's, which shows user32's box unless a presenter is installed. */
#include <windows.h>
#undef MessageBox
#define PW_MSGBOX_API
#else
#define PW_MSGBOX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef _WIN32
/* Button sets and answers, with the platform's customary values. */
enum {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
#endif

/* Shows a modal box; OWNER is the owning window or NULL. Texts are UTF-8. */
PW_MSGBOX_API int MessageBox(void* owner, const char* text, const char* caption, uint32_t type);

typedef int (*MessageBoxPresenter)(void* context, void* owner, const char* text,
                                   const char* caption, uint32_t type);

/* Installs a presenter (NULL restores the default). Not thread-safe with
   respect to boxes being shown at the same moment; install before use. */
PW_MSGBOX_API void SetMessageBoxPresenter(MessageBoxPresenter presenter, void* context);

/* The presenter installed now and its context (the default one has a NULL
   context). */
PW_MSGBOX_API void GetMessageBoxPresenter(MessageBoxPresenter* presenter, void** context);

#ifdef __cplusplus
}

namespace pw {

// Installs PRESENTER with CONTEXT for the life of the object and then puts
// back the presenter that was installed before it. Scopes nest; they end in
// the reverse order of their start.
class ScopedMessageBoxPresenter {
  public:
    ScopedMessageBoxPresenter(MessageBoxPresenter presenter, void* context) {
        GetMessageBoxPresenter(&previous_, &previousContext_);
        SetMessageBoxPresenter(presenter, context);
    }
    ~ScopedMessageBoxPresenter() { SetMessageBoxPresenter(previous_, previousContext_); }
    ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
    ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

  private:
    MessageBoxPresenter previous_ = nullptr;
    void* previousContext_ = nullptr;
};

} // namespace pw
#endif

// The wrappers of the members that pagewright-flash calls and the window does
// not import (LockedSetBaudRate). They are an object of their own: a program
// that does not call them does not link them, so the window's import list
// stays the members it binds.
#include "link/locked_link.h"

namespace pw {

#define PW_LOCKED_DEFINITION(name, parameters, arguments, libraries, use, kind)                    \
    LK_IF_UNBOUND_WRAPPER(use, PW_LOCKED_WRAPPER(name, parameters, arguments))
LK_FAMILY(PW_LOCKED_DEFINITION)

} // namespace pw

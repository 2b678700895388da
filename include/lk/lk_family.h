/*
 * The one list of the link family. Every place that names the whole family,
 * or a part of it chosen by what a row says, is made from LK_FAMILY:
 * - the export lists of libudplane.so and libcomlane.so and the .def files
 *   of udplane.dll (decorated names, lkcommon/, made at build time),
 * - the no-op members both libraries share (lkcommon/lk_stubs.cpp),
 * - the Locked* wrappers of the programmer (app/link/),
 * - the run-time binding table and forwarders of pagewright-flash
 *   (tools/flash/link/),
 * - the fake link that tests put in place of udplane (tests/fakelink/).
 * A test compares what the built libraries export, and what the window
 * imports, with these rows (tests/link/family_test.cpp). The declarations in
 * lk.h are checked too: every definition made from a row must match its
 * declaration there, and the same test asserts that each row is declared.
 *
 * A row is X(name, parameters, arguments, libraries, use, kind):
 * - name: the function's name without "LK_";
 * - parameters: its parameter list, in parentheses, as lk.h declares it;
 * - arguments: the same names as an argument list, in parentheses;
 * - libraries: EVERY (udplane and comlane export it) or UDPLANE (udplane only);
 * - use: BOUND (the window binds it when it loads, and it has a Locked*
 *   wrapper), WRAPPED (a Locked* wrapper, for pagewright-flash, but the window
 *   does not import it) or UNUSED (nothing in this system calls it);
 * - kind: WORKS (at least one library does something) or STUB (returns 0 at
 *   once in every library, reading and writing nothing).
 * Adding a member is one row here plus its definition in each library.
 *
 * Plain C preprocessor only: the export lists are made by running the
 * preprocessor over this file.
 */
#ifndef LK_LK_FAMILY_H
#define LK_LK_FAMILY_H

/* clang-format off */
#define LK_FAMILY(X) \
    X(GetNumDevices,    (uint32_t *count),                                   (count),                            EVERY,   BOUND,   WORKS) \
    X(SetIpAddress,     (int32_t deviceIndex, const char *addressText),      (deviceIndex, addressText),         UDPLANE, BOUND,   WORKS) \
    X(GetProductString, (int32_t deviceIndex, char *buffer, uint32_t option), (deviceIndex, buffer, option),     EVERY,   BOUND,   WORKS) \
    X(Open,             (int32_t deviceIndex, LK_HANDLE *handle),            (deviceIndex, handle),              EVERY,   BOUND,   WORKS) \
    X(Close,            (LK_HANDLE handle),                                  (handle),                           EVERY,   BOUND,   WORKS) \
    X(Read,             (LK_HANDLE handle, uint8_t *buffer, uint32_t size, uint32_t *count, void *reserved), \
                        (handle, buffer, size, count, reserved),                                                 EVERY,   BOUND,   WORKS) \
    X(Write,            (LK_HANDLE handle, const uint8_t *buffer, uint32_t size, uint32_t *count, void *reserved), \
                        (handle, buffer, size, count, reserved),                                                 EVERY,   BOUND,   WORKS) \
    X(FlushBuffers,     (LK_HANDLE handle, uint32_t flushTransmit, uint32_t flushReceive), \
                        (handle, flushTransmit, flushReceive),                                                   EVERY,   BOUND,   WORKS) \
    X(CheckRXQueue,     (LK_HANDLE handle, uint32_t *count, uint32_t *queueStatus), \
                        (handle, count, queueStatus),                                                            EVERY,   BOUND,   WORKS) \
    X(SetBaudRate,      (int32_t deviceIndex, int32_t baudIndex),            (deviceIndex, baudIndex),           EVERY,   WRAPPED, WORKS) \
    X(GetDLLVersion,    (uint32_t *high, uint32_t *low),                     (high, low),                        EVERY,   BOUND,   WORKS) \
    X(GetDriverVersion, (uint32_t *high, uint32_t *low),                     (high, low),                        EVERY,   BOUND,   WORKS) \
    X(SetTimeouts,      (uint32_t readTimeoutMs, uint32_t writeTimeoutMs),   (readTimeoutMs, writeTimeoutMs),    EVERY,   BOUND,   STUB) \
    X(GetTimeouts,      (uint32_t *readTimeoutMs, uint32_t *writeTimeoutMs), (readTimeoutMs, writeTimeoutMs),    EVERY,   UNUSED,  STUB) \
    X(GetModemStatus,   (LK_HANDLE handle, uint32_t *modemStatus),           (handle, modemStatus),              EVERY,   UNUSED,  STUB) \
    X(GetPartNumber,    (LK_HANDLE handle, uint32_t *partNumber),            (handle, partNumber),               EVERY,   UNUSED,  STUB) \
    X(ReadLatch,        (LK_HANDLE handle, uint32_t *latch),                 (handle, latch),                    EVERY,   UNUSED,  STUB) \
    X(SetBaudDivisor,   (LK_HANDLE handle, uint32_t divisor),                (handle, divisor),                  EVERY,   UNUSED,  STUB) \
    X(SetBreak,         (LK_HANDLE handle, uint32_t breakOn),                (handle, breakOn),                  EVERY,   UNUSED,  STUB) \
    X(SetLineControl,   (LK_HANDLE handle, uint32_t lineControl),            (handle, lineControl),              EVERY,   UNUSED,  STUB) \
    X(WriteLatch,       (LK_HANDLE handle, uint32_t mask, uint32_t data),    (handle, mask, data),               EVERY,   UNUSED,  STUB) \
    X(SetFlowControl,   (LK_HANDLE handle, uint32_t mode, uint32_t xonChar, uint32_t xoffChar, \
                         uint32_t xonLimit, uint32_t xoffLimit, uint32_t reserved), \
                        (handle, mode, xonChar, xoffChar, xonLimit, xoffLimit, reserved),                        EVERY,   UNUSED,  STUB) \
    X(DeviceIOControl,  (LK_HANDLE handle, uint32_t controlCode, void *inBuffer, uint32_t inSize, \
                         void *outBuffer, uint32_t outSize, uint32_t *returned), \
                        (handle, controlCode, inBuffer, inSize, outBuffer, outSize, returned),                   EVERY,   UNUSED,  STUB)
/* clang-format on */

/*
 * Selectors for the columns: LK_IF_<test>(column, text...) gives the text when
 * the row's column passes the test, and nothing otherwise.
 */

/* The window imports it when it loads. */
#define LK_IF_BOUND(use, ...) LK_IF_BOUND_##use(__VA_ARGS__)
#define LK_IF_BOUND_BOUND(...) __VA_ARGS__
#define LK_IF_BOUND_WRAPPED(...)
#define LK_IF_BOUND_UNUSED(...)

/* It has a Locked* wrapper (the window's twelve and those of pagewright-flash). */
#define LK_IF_WRAPPED(use, ...) LK_IF_WRAPPED_##use(__VA_ARGS__)
#define LK_IF_WRAPPED_BOUND(...) __VA_ARGS__
#define LK_IF_WRAPPED_WRAPPED(...) __VA_ARGS__
#define LK_IF_WRAPPED_UNUSED(...)

/* It has a Locked* wrapper, but the window does not import it. */
#define LK_IF_UNBOUND_WRAPPER(use, ...) LK_IF_UNBOUND_WRAPPER_##use(__VA_ARGS__)
#define LK_IF_UNBOUND_WRAPPER_BOUND(...)
#define LK_IF_UNBOUND_WRAPPER_WRAPPED(...) __VA_ARGS__
#define LK_IF_UNBOUND_WRAPPER_UNUSED(...)

/* Nothing in this system calls it. */
#define LK_IF_UNUSED(use, ...) LK_IF_UNUSED_##use(__VA_ARGS__)
#define LK_IF_UNUSED_BOUND(...)
#define LK_IF_UNUSED_WRAPPED(...)
#define LK_IF_UNUSED_UNUSED(...) __VA_ARGS__

/* It is a no-op in every library. */
#define LK_IF_STUB(kind, ...) LK_IF_STUB_##kind(__VA_ARGS__)
#define LK_IF_STUB_STUB(...) __VA_ARGS__
#define LK_IF_STUB_WORKS(...)

/* Every library exports it (a library without it cannot stand in for another). */
#define LK_IF_EVERY(libraries, ...) LK_IF_EVERY_##libraries(__VA_ARGS__)
#define LK_IF_EVERY_EVERY(...) __VA_ARGS__
#define LK_IF_EVERY_UDPLANE(...)

/*
 * The bytes a call's arguments take on the 32-bit stack, from a row's
 * arguments column (every argument of the family is 32 bits wide):
 * LK_ARGUMENT_BYTES arguments. The standard-call decorated names carry it
 * (_LK_Open@8); the Windows libraries check it against the parameter types.
 */
#define LK_ARGUMENT_BYTES(...) LK_ARGUMENT_BYTES_PICK(__VA_ARGS__, 28, 24, 20, 16, 12, 8, 4, 0)
#define LK_ARGUMENT_BYTES_PICK(a1, a2, a3, a4, a5, a6, a7, bytes, ...) bytes

/* The library LIBRARY (UDPLANE or COMLANE) exports it. */
#define LK_IF_EXPORTED_BY(library, libraries, ...)                                                 \
    LK_IF_EXPORTED_BY_EXPAND(library, libraries, __VA_ARGS__)
#define LK_IF_EXPORTED_BY_EXPAND(library, libraries, ...)                                          \
    LK_IF_EXPORTED_BY_##library##_##libraries(__VA_ARGS__)
#define LK_IF_EXPORTED_BY_UDPLANE_EVERY(...) __VA_ARGS__
#define LK_IF_EXPORTED_BY_UDPLANE_UDPLANE(...) __VA_ARGS__
#define LK_IF_EXPORTED_BY_COMLANE_EVERY(...) __VA_ARGS__
#define LK_IF_EXPORTED_BY_COMLANE_UDPLANE(...)

#endif /* LK_LK_FAMILY_H */

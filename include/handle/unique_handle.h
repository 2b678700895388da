// One owner for the operating system's handles: a descriptor (a socket, a
// serial port, a file) is held by a UniqueHandle from the call that opened it
// until it is closed, so no path out of a function forgets to close it.
//
// Contract:
// - The owner closes what it holds when it goes, when Reset gives it another
//   handle, and when another owner is moved into it.
// - Release hands the handle over (to a record that LK_Close empties, to a
//   caller) and leaves the owner empty: on success a function releases, on
//   every other path the owner closes.
// - Moving leaves the source empty; an owner is never copied.
// - Close failures are not reported: a caller that must know calls the close
//   function itself on a released handle.
//
// The traits say what a handle is: its type, the value that holds nothing and
// how to close one. FileDescriptorTraits serves Linux; on Windows
// FileHandleTraits serves what CreateFile opens (INVALID_HANDLE_VALUE when it
// fails) and KernelHandleTraits the objects whose creation fails with NULL
// (events); a SOCKET (INVALID_SOCKET, closesocket) is a traits struct of the
// same shape.
#pragma once

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <utility>

namespace pw {

template <typename Traits> class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { Close(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    bool Valid() const noexcept { return handle_ != Traits::kInvalid; }
    explicit operator bool() const noexcept { return Valid(); }
    Handle Get() const noexcept { return handle_; }

    // Hands the handle over; the owner holds nothing afterwards.
    Handle Release() noexcept { return std::exchange(handle_, Traits::kInvalid); }

    // Closes what the owner holds and takes HANDLE instead.
    void Reset(Handle handle = Traits::kInvalid) noexcept {
        Close();
        handle_ = handle;
    }

  private:
    void Close() noexcept {
        if (Valid()) {
            Traits::Close(std::exchange(handle_, Traits::kInvalid));
        }
    }

    Handle handle_ = Traits::kInvalid;
};

// A POSIX file descriptor: sockets, terminals, files.
struct FileDescriptorTraits {
    using Handle = int;
    static constexpr int kInvalid = -1;
    static void Close(int fd) noexcept { ::close(fd); }
};

using UniqueFd = UniqueHandle<FileDescriptorTraits>;

#ifdef _WIN32
// A file, device or pipe that CreateFile opened.
struct FileHandleTraits {
    using Handle = HANDLE;
    static inline const HANDLE kInvalid = INVALID_HANDLE_VALUE;
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

// An event, thread or other kernel object that is NULL when not created.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static constexpr HANDLE kInvalid = nullptr;
    static void Close(HANDLE handle) noexcept { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
#endif

} // namespace pw

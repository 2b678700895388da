// The tools' system side on Windows (tool_system.h): the command line read as
// UTF-16 and given on as UTF-8, files opened by their UTF-16 names in binary
// mode, the console's output code page set to UTF-8.
#include "tool_system.h"

#include "handle/unique_handle.h"
#include "platform/wide_text.h"

#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace pwtools::tool_system {
namespace {

// The word list CommandLineToArgvW made, freed on every way out.
struct WordListTraits {
    using Handle = LPWSTR*;
    static constexpr LPWSTR* kInvalid = nullptr;
    static void Close(LPWSTR* words) noexcept { LocalFree(words); }
};
using WordList = pw::UniqueHandle<WordListTraits>;

} // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    const WordList words(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!words) {
        // Without the wide command line, the runtime's ANSI words.
        return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(pw::Utf8FromWide(words.Get()[i]));
    }
    return arguments;
}

int OpenInput(const std::string& path, InputKind& kind, uint64_t& size, int& error) {
    const std::wstring name = pw::WideFromUtf8(path);
    // A folder cannot be opened as a file on Windows: say what it is.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = InputKind::kFolder;
        size = 0;
        error = EISDIR;
        return -1;
    }
    pw::UniqueFd fd(_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (!fd) {
        error = errno;
        return -1;
    }
    struct _stat64 status {};
    if (_fstat64(fd.Get(), &status) != 0) {
        error = errno;
        return -1;
    }
    kind = (status.st_mode & _S_IFMT) == _S_IFREG ? InputKind::kRegular : InputKind::kOther;
    size = static_cast<uint64_t>(status.st_size);
    return fd.Release(); // the caller's, until CloseInput
}

long ReadInput(int fd, char* buffer, size_t size) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    return _read(fd, buffer, chunk);
}

void CloseInput(int fd) noexcept { _close(fd); }

void PrepareConsole() {
    // The console's code page is the console's, shared with the shell that
    // started us: set for the run, given back at its end.
    static const struct OutputCodePage {
        UINT previous = GetConsoleOutputCP();
        OutputCodePage() {
            if (previous != 0) {
                SetConsoleOutputCP(CP_UTF8);
            }
        }
        ~OutputCodePage() {
            if (previous != 0) {
                SetConsoleOutputCP(previous);
            }
        }
    } codePage;
}

const char* ComponentRegistrationQuestion() {
    return "is VeloraUtilities.dll registered (regsvr32 VeloraUtilities.dll)?";
}

} // namespace pwtools::tool_system

/*
 * Builds pagewright-flash command lines, either over UDP or over a pty reached through a port
 * namespace, and runs them with a per-case state directory. It turns the tool's --json output into
 * a one-line Attempt summary using a minimal JSON reader. That reader finds keys by their exact
 * text "\"key\": ", so it relies on the report's formatting. The file also shares case indices
 * across worker threads and gives each case its own loopback address.
 */
#include "process_cases.h"

#include "port_namespace.h"

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

namespace robustness {
namespace {

// Only space, newline and tab are skipped; a '\r' stops the scan.
void SkipSpace(const std::string& text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t')) {
        ++pos;
    }
}

// The JSON string at POS (an opening quote), decoded; POS moves past it.
std::optional<std::string> JsonString(const std::string& text, size_t& pos) {
    SkipSpace(text, pos);
    if (pos >= text.size() || text[pos] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        // A backslash that is the last character is kept as-is.
        if (c != '\\' || pos + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char escaped = text[++pos];
        switch (escaped) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            // The escape needs all four digits plus one more character. Only the low byte of the
            // code unit is kept, and std::stoi throws on non-hex digits.
            if (pos + 4 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(pos + 1, 4), nullptr, 16));
                pos += 4;
            }
            break;
        default:
            out += escaped;
        }
    }
    // The text ended before a closing quote.
    return std::nullopt;
}

struct JsonMessage {
    std::string caption;
    std::string text;
    std::string answer;
};

// The objects of the "messages" array (string members only).
std::vector<JsonMessage> Messages(const std::string& json) {
    std::vector<JsonMessage> messages;
    size_t pos = json.find("\"messages\": [");
    if (pos == std::string::npos) {
        return messages;
    }
    // 13 is the length of "\"messages\": [".
    pos += 13;
    for (;;) {
        SkipSpace(json, pos);
        if (pos >= json.size() || json[pos] != '{') {
            return messages;
        }
        ++pos;
        JsonMessage message;
        for (;;) {
            const std::optional<std::string> key = JsonString(json, pos);
            SkipSpace(json, pos);
            // Any value that is not a string ends the parse; objects already finished are still
            // returned, but the current one is dropped.
            if (!key || pos >= json.size() || json[pos] != ':') {
                return messages;
            }
            ++pos;
            const std::optional<std::string> value = JsonString(json, pos);
            if (!value) {
                return messages;
            }
            if (*key == "caption") {
                message.caption = *value;
            } else if (*key == "text") {
                message.text = *value;
            } else if (*key == "answer") {
                message.answer = *value;
            }
            SkipSpace(json, pos);
            if (pos < json.size() && json[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
        // An object must close right after its last string member.
        if (pos >= json.size() || json[pos] != '}') {
            return messages;
        }
        messages.push_back(message);
        ++pos;
        SkipSpace(json, pos);
        // After the last object, the ']' fails the '{' check above and ends the loop.
        if (pos < json.size() && json[pos] == ',') {
            ++pos;
        }
    }
}

std::string Field(const std::string& json, const std::string& key) {
    size_t pos = json.find("\"" + key + "\": ");
    if (pos == std::string::npos) {
        return {};
    }
    // Skips the quote, key, quote, colon and space; for "result" that is 10 characters.
    pos += key.size() + 4;
    // A missing key or a non-string value yields an empty string.
    return JsonString(json, pos).value_or("");
}

} // namespace

std::vector<std::string> FlashOverUdp(const std::string& address, const std::string& file) {
    // The same address serves both as the bootload-mode trigger and as the bootloader target.
    return {
        PAGEWRIGHT_FLASH_PATH, "--address", address, "--trigger", address, "--yes", "--json", file};
}

std::vector<std::string> FlashOverPty(const std::filesystem::path& ports, const std::string& pty,
                                      const std::string& file) {
    const testutil::OnePortTree tree(ports, "ttyPW0");
    return testutil::InPortNamespace(
        tree.sys(), tree.dev(), "ttyPW0", pty,
        {PAGEWRIGHT_FLASH_PATH, "--serial", "ttyPW0", "--yes", "--json", file});
}

testutil::CommandResult RunFlash(const std::vector<std::string>& command,
                                 const std::filesystem::path& stateDir) {
    return testutil::RunCommand(command, {{"PAGEWRIGHT_STATE_DIR", stateDir.string()}}, 180000);
}

Attempt AttemptOf(const testutil::CommandResult& run) {
    Attempt attempt;
    // Only exit status 0 counts as success, whatever the report says.
    attempt.success = run.status == 0;
    const std::string result = Field(run.out, "result");
    // For example, result "success", status 0 and one box captioned "pagewright" reading Done
    // give: success (exit 0) · "Done".
    attempt.text =
        (result.empty() ? "no report" : result) + " (exit " + std::to_string(run.status) + ")";
    for (const JsonMessage& message : Messages(run.out)) {
        if (!message.answer.empty()) {
            attempt.text += " · asked \"" + message.text + "\": " + message.answer;
        } else if (message.caption != "pagewright") {
            attempt.text += " · " + message.caption + ": \"" + message.text + "\"";
        } else {
            attempt.text += " · \"" + message.text + "\"";
        }
    }
    // Stderr (its first 300 characters) is added only when there was no report.
    if (result.empty()) {
        attempt.text += " · stderr: " + run.err.substr(0, 300);
    }
    return attempt;
}

void InParallel(size_t count, size_t workers, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // At most COUNT threads are started, so COUNT 0 starts none.
    for (size_t w = 0; w < std::min(workers, count); ++w) {
        threads.emplace_back([&] {
            // The atomic post-increment hands each index to exactly one thread, so EACH may run
            // concurrently for different indices.
            for (size_t i = next++; i < count; i = next++) {
                each(i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::string CaseAddress(int block, size_t index) {
    // The host octet runs 1..254. Index 300 in block 2 gives 127.65.3.47.
    return "127.65." + std::to_string(block + static_cast<int>(index / 254)) + "." +
           std::to_string(index % 254 + 1);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    // A file that cannot be opened yields no lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace robustness

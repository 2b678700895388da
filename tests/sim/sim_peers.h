// The peers of a pagewright-sim child process in the tests: a UDP client on
// its own loopback address, one-shot TCP trigger requests, and the files the
// simulator writes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

inline sockaddr_in Endpoint(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(address.c_str());
    return a;
}

// A UDP peer on its own loopback address, talking to the simulator's port 1024.
class Client {
  public:
    Client(const std::string& own, const std::string& target) : target_(Endpoint(target, 1024)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = Endpoint(own, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    ~Client() { close(fd_); }
    void Send(const Bytes& frame) {
        sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&target_),
               sizeof target_);
    }
    // One datagram, or nullopt after TIMEOUT_MS.
    std::optional<Bytes> Receive(int timeoutMs = 3000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        Bytes data(70000);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        EXPECT_EQ(from.sin_addr.s_addr, target_.sin_addr.s_addr);
        EXPECT_EQ(from.sin_port, htons(1024));
        data.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return data;
    }
    // Waits (up to 3 s each) for EXPECTED datagrams, then takes any further
    // ones that come within 300 ms, so extra replies show up too.
    std::vector<Bytes> Collect(size_t expected) {
        std::vector<Bytes> all;
        while (all.size() < expected) {
            auto datagram = Receive(3000);
            if (!datagram) {
                return all;
            }
            all.push_back(*datagram);
        }
        while (auto datagram = Receive(300)) {
            all.push_back(*datagram);
        }
        return all;
    }

  private:
    int fd_ = -1;
    sockaddr_in target_;
};

// One TCP connection to port 5001: sends REQUEST, returns what one receive
// gives ("" when the simulator closed without answering).
inline std::optional<std::string> Trigger(const std::string& address, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target = Endpoint(address, 5001);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return std::nullopt;
    }
    send(fd, request.data(), request.size(), 0);
    char buffer[50] = {};
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    close(fd);
    if (n < 0) {
        return std::nullopt; // no answer and no close within the timeout
    }
    return std::string(buffer, static_cast<size_t>(n));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace simtest

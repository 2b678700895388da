// The front ends of pagewright-sim: they carry bytes between the outside
// world and the target core, and record every request on the way.
#pragma once

#include "event_loop.h"
#include "handle/unique_handle.h"
#include "target.h"

#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pwsim {

// Hands one request to the target and, when verbose, logs one line about it
// to stderr. With a transcript file, the target's transcript line of every
// request is appended to it (and flushed) as the request comes; nothing is
// kept in memory.
class Recorder {
  public:
    Recorder(Target& target, std::FILE* transcript, bool verbose);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    std::vector<Reply> Request(std::span<const uint8_t> frame, const std::string& from);
    // One line about something other than a bootloader request (when verbose).
    void Note(const std::string& text);
    // Calls STOP once the target has counted request N (its replies are then
    // still sent by the front end that asked).
    void StopAfter(uint32_t n, std::function<void()> stop);

  private:
    Target& target_;
    bool verbose_;
    uint32_t stopAfter_ = 0;
    std::function<void()> stop_;
};

// UDP port 1024 (the bootloader) and TCP port 5001 (the running firmware's
// trigger) on one IPv4 address.
class NetFront {
  public:
    NetFront(EventLoop& loop, Target& target, Recorder& recorder)
        : loop_(loop), target_(target), recorder_(recorder) {}
    ~NetFront();
    NetFront(const NetFront&) = delete;
    NetFront& operator=(const NetFront&) = delete;
    // Binds both ports; false with ERROR set when either fails.
    bool Open(const std::string& address, std::string& error);

  private:
    void OnDatagram();
    void OnAccept();
    // Stops watching the listening socket for a while (descriptors exhausted).
    void PauseAccepting();
    void OnTriggerData(int fd);
    void CloseConnection(int fd);

    EventLoop& loop_;
    Target& target_;
    Recorder& recorder_;
    pw::UniqueFd udp_;
    pw::UniqueFd tcp_;
    struct Connection {
        uint64_t id; // tells the idle timer whether its connection still lives
        std::string peer;
        bool answered = false;
        pw::UniqueFd socket; // closed as the connection leaves the map
    };
    std::map<int, Connection> connections_; // by descriptor
    uint64_t nextId_ = 0;
};

// The bootloader protocol on a byte stream: a serial device or a pty. Frames
// are delimited by the command byte's frame length; an unknown command byte is
// a frame of its own (and refused).
class SerialFront {
  public:
    SerialFront(EventLoop& loop, Recorder& recorder) : loop_(loop), recorder_(recorder) {}
    ~SerialFront();
    SerialFront(const SerialFront&) = delete;
    SerialFront& operator=(const SerialFront&) = delete;
    // Opens PATH in raw mode, 8N1 at BAUD.
    bool Open(const std::string& path, unsigned baud, std::string& error);
    // Makes a pty pair, serves its master side and returns the path of the
    // side a client opens in SLAVE_PATH.
    bool OpenPty(unsigned baud, std::string& slavePath, std::string& error);

  private:
    void OnBytes();
    void Feed(std::span<const uint8_t> bytes);
    void Send(std::vector<uint8_t> bytes, uint32_t delayMs);

    EventLoop& loop_;
    Recorder& recorder_;
    pw::UniqueFd fd_;
    pw::UniqueFd slaveKeeper_; // keeps a pty's client side open between clients
    std::vector<uint8_t> pending_;
    std::string name_;
    int64_t lastByteMs_ = 0;
};


} // namespace pwsim

// A scripted SLCAN adapter for QuarlexSerial's tests: the adapter end of a
// pseudo-terminal (posix_openpt) reached through a symbolic link, as udev's
// /dev/serial/by-id names are, or of a TCP connection on 127.0.0.1. It
// answers as the firmware dialect it is told to speak, records the lines the
// host wrote, sends what a test gives it, and can be unplugged and plugged
// in again (a new pty behind the same link, or a new connection).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qsim::test {

enum class FakeDialect {
    Lawicel,   // CR, BEL, z/Z, Vhhss, Fxx (BEL while closed), L, Z1
    Slcanpty,  // CR for commands and frames, V1013, F00, L refused
    Canable,   // answers nothing but V, with free text
    Mute,      // answers nothing at all
};

enum class FakeTransport { Pty, Tcp };

class FakeAdapter {
  public:
    FakeAdapter(FakeDialect dialect, FakeTransport transport);
    ~FakeAdapter();

    // What PassThruOpen is given: the link's path, or 127.0.0.1:port.
    std::string Port() const { return port_; }

    // Sends bytes to the host as the adapter would.
    void Send(const std::string& bytes);
    // The lines the host wrote (without CR), in order; empty lines left out.
    std::vector<std::string> Lines();
    // Waits up to timeoutMs until the host has written `count` lines that
    // start with prefix; true when it did.
    bool AwaitLines(const std::string& prefix, size_t count, uint32_t timeoutMs);
    size_t CountLines(const std::string& prefix);
    void ClearLines();

    // The adapter's behaviour; each takes effect for the lines that follow.
    void RefuseFrames(bool refuse);      // frames answered with BEL
    void SetStatusFlags(uint8_t flags);  // the next F answer (then 00)
    void StopReading(bool stop);         // takes no bytes: the host's writes pile up
    void SetDialect(FakeDialect dialect);

    // The adapter goes away (the pty's adapter end or the connection is
    // closed) and comes back (a new pty behind the same link, or a new
    // connection accepted on the same TCP port).
    void Unplug();
    void Plug();

  private:
    void Run();
    void Serve(int fd);
    std::string AnswerTo(const std::string& line);
    void OpenPty();
    size_t CountLinesHeld(const std::string& prefix);

    FakeTransport transport_;
    std::string dir_, port_;
    int listener_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    FakeDialect dialect_;
    int fd_ = -1;        // the adapter end: pty master or accepted socket
    int keepOpen_ = -1;  // the pty's host end, held so the adapter end reads no hang-up before the host opens it
    bool plugged_ = true, stopReading_ = false, refuseFrames_ = false, open_ = false, stop_ = false;
    uint8_t statusFlags_ = 0;
    std::string partial_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace qsim::test

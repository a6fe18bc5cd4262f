// An SLCAN adapter that QUARLEX did not write: can-utils' slcanpty, which
// offers a CAN interface of the test machine on a new pseudo-terminal in
// the SLCAN (Lawicel) protocol, as a serial adapter offers its bus on a tty.
#pragma once

#include <string>
#include <sys/types.h>

namespace kerneltest {

class SlcanPtyAdapter {
  public:
    SlcanPtyAdapter() = default;
    ~SlcanPtyAdapter();
    SlcanPtyAdapter(const SlcanPtyAdapter&) = delete;
    SlcanPtyAdapter& operator=(const SlcanPtyAdapter&) = delete;

    // Starts slcanpty on the interface; "" or the reason it did not start.
    std::string Start(const std::string& iface);
    // The port's path (the pseudo-terminal's slave side), as a user names it.
    const std::string& port() const { return port_; }
    // The adapter's side of a session: writes a command line (CR added) and
    // returns what comes back until a CR or BEL ends it, within timeoutMs.
    std::string Command(const std::string& line, int timeoutMs = 3000);
    // The next line the adapter sends (a frame), "" after timeoutMs.
    std::string Line(int timeoutMs = 3000);

  private:
    pid_t pid_ = -1;
    // Held open for the whole run: slcanpty ends when the last program
    // that held the port closes it, and the driver closes it at every
    // disconnect of its last client.
    int held_ = -1;
    std::string port_;
};

}  // namespace kerneltest

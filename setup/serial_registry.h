// QuarlexSetup --serial-port: registers QuarlexSerial in the registry.
#pragma once

namespace setup {

// Registers the QuarlexSerial.dll beside the running program with the given
// port, replacing an earlier registration; reports on stdout or stderr.
// Returns the program's exit code: 0 registered, 1 a port that is refused,
// 2 no library beside the program or a registry write that failed.
int RegisterSerial(const char* port);

}  // namespace setup

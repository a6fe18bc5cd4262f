// The second RP1210 application of the shared-adapter test: a process of its
// own with its own QUARLEX and its own clients on the same interface. It
// says "ready" once its clients pass every frame, sends its frames when told
// "go" on its standard input, and ends with "seen" (status 0) once each of
// its clients has received the first application's frames and the kernel's,
// or with what is missing (status 1).
#include <cstdio>
#include <iostream>
#include <string>

#include "shared_adapter.h"

int main() {
    using namespace kerneltest;
    QuarlexApp app;
    std::string error = app.Load();
    std::vector<int16_t> clients;
    if (!error.empty() || !ConnectPassingClients(app, &clients, &error)) {
        std::printf("failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") {
        std::printf("failed: no go (%s)\n", line.c_str());
        return 1;
    }
    if (!SendFromEach(app, clients, kSecondAppIds)) {
        std::printf("failed: send: %s\n", app.ErrorText(-1).c_str());
        return 1;
    }
    std::set<uint32_t> wanted(std::begin(kFirstAppIds), std::end(kFirstAppIds));
    wanted.insert(std::begin(kKernelIds), std::end(kKernelIds));
    std::string missing = AwaitOnEach(app, clients, wanted);
    std::printf("%s\n", missing.empty() ? "seen" : ("missing: " + missing).c_str());
    for (int16_t client : clients) app.Disconnect(client);
    return missing.empty() ? 0 : 1;
}

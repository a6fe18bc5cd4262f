// The frame of every exported call: start-up, the call latency that
// QSim_SetCallLatency asked for, the vehicle lock, and a failure that
// QSim_FailNext asked for.
#pragma once

#include <mutex>
#include <string>

#include "j2534/sim_core.h"

namespace qsim {

struct Call {
    std::unique_lock<std::mutex> hold;
    int32_t status = STATUS_NOERROR;
    const char* name;

    explicit Call(const char* functionName) : name(functionName) {
        EnsureStarted();
        WaitCallLatency();
        hold = std::unique_lock<std::mutex>(V().lock);
    }

    // True when this call is to fail (status tells how).
    bool Injected() {
        auto& rules = V().failRules;
        auto it = rules.find(name);
        if (it == rules.end() || it->second.count == 0) return false;
        status = it->second.status;
        if (--it->second.count == 0) rules.erase(it);
        SetLastErrorText((std::string(name) + " failed as QSim_FailNext asked").c_str());
        return true;
    }
};

}  // namespace qsim

#include "driver/api/transfer.h"

#include "driver/api/handoff.h"
#include "driver/api/startup.h"
#include "driver/diag/errors.h"
#include "driver/requests/dll_attached.h"
#include "quarlex_rp1210.h"

int16_t HandOffFailure(int16_t code, const char* prefix, const char* text, TransferReport report) {
    const char* separator = prefix[0] != '\0' ? ": " : "";
    if (report == TransferReport::LogError) {
        LOG_ERROR(code, "%s%s%s", prefix, separator, text);
        return code;
    }
    return RETURN_ERROR(code, "%s%s%s", prefix, separator, text);
}

int16_t Gate(const char* prefix) {
    if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
    if (EnsureInitialized() == 0) return 0;
    if (prefix[0] == '\0') return SET_ERROR(ERR_DLL_NOT_INITIALIZED, "DLL did not initialize correctly.");
    return SET_ERROR(ERR_DLL_NOT_INITIALIZED, "%s: DLL did not initialize correctly.", prefix);
}

int16_t TransferRequest(uint32_t message, ApiRequest& call, const RequestCopy& copy, const char* prefix,
                        uint32_t waitMs, TransferReport report) {
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) {
        return HandOffFailure(ERR_HARDWARE_NOT_RESPONDING, prefix, "Could not Create Semaphore", report);
    }
    if (!copy.In(handOff, call)) {
        EndHandOff(handOff);
        return HandOffFailure(ERR_NOT_ENOUGH_MEMORY, prefix, "Could not keep the request's buffers", report);
    }
    if (!PostHandOff(handOff, WorkerThreadId(), message)) {
        EndHandOff(handOff);
        return HandOffFailure(ERR_HARDWARE_NOT_RESPONDING, prefix, "Could not Post Thread Msg", report);
    }
    // Detach began after this call's gate: a request queued behind the
    // worker's exit would never be answered. It is withdrawn, or left to the
    // worker if the worker has already taken it.
    if (!IsDllAttached()) {
        if (WaitHandOff(handOff, 0)) EndHandOff(handOff);
        return ERR_DLL_NOT_INITIALIZED;
    }
    if (!WaitHandOff(handOff, waitMs)) {
        return HandOffFailure(ERR_HARDWARE_NOT_RESPONDING, prefix, "Timeout waiting for Thread", report);
    }
    copy.Out(handOff, call);
    EndHandOff(handOff);
    return 0;
}

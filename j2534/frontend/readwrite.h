// Reading and writing messages; both may wait on the vehicle lock they are given.
#pragma once

#include <cstdint>
#include <mutex>

#include "quarlex_j2534.h"

namespace qsim {

int32_t ReadMsgs(std::unique_lock<std::mutex>& hold, uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count,
                 uint32_t timeoutMs);
int32_t WriteMsgs(std::unique_lock<std::mutex>& hold, uint32_t channelId, const PASSTHRU_MSG* msgs, uint32_t* count,
                  uint32_t timeoutMs);

}  // namespace qsim

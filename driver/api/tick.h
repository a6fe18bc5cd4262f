// The period of the worker's tick: declared with the records every subsystem
// may use.
#pragma once

#include "driver/requests/tick_period.h"

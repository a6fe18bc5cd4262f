#include "driver/passthru/passthru_api.h"

PassThruApi PassThru{};

#include "driver/api/handlers.h"
#include "driver/diag/errors.h"
#include "quarlex_rp1210.h"

int16_t NotAvailable(const char* operation) {
    return RETURN_ERROR(ERR_COMMAND_NOT_SUPPORTED, "%s: operation not available in this build", operation);
}

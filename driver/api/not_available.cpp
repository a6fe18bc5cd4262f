#include "driver/api/handlers.h"
#include "driver/diag/errors.h"

int16_t NotAvailable(const char* operation) {
    return RETURN_ERROR(143, "%s: operation not available in this build", operation);
}

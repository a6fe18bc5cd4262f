// The I/O controls of RP1210_Ioctl.
#include "driver/api/handlers.h"

int16_t HandleIoctl(IoctlRequest* req) { return NotAvailable("Ioctl"); }

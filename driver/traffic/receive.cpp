// The receive poll of every open connection.
#include "driver/api/handlers.h"

void PollAllConnections() {}

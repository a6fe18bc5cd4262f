// Stopping the monitor from outside: Ctrl-C, and SIGTERM on POSIX or Ctrl-Break
// and closing the console on Windows, ask the watch loop to stop, so that it
// ends its files at a whole record, disconnects and prints its summary. A
// second Ctrl-C ends the program at once. posix/ and win32/ implement it; the
// build picks one.
#pragma once

// Installs the handlers; until then the system's defaults apply.
void InstallStopHandlers();
// True once a stop was asked for.
bool StopRequested();
// Tells a handler that waits for the program's end (closing the console on
// Windows) that the files are closed.
void StopCompleted();

// Marks the functions the library exports. On Windows the .def file names them.
#pragma once

#if defined(_WIN32)
#define QSIM_EXPORT extern "C"
#else
#define QSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

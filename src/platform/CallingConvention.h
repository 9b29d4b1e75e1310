#pragma once

// The host calls the module's entries, and the module calls the host kernel
// and the host's record operations, with the Windows API convention: the
// callee removes its arguments.  64-bit code has a single convention.
#if defined(__i386__) || defined(_M_IX86)
#define PF_WINAPI __attribute__((stdcall))
#else
#define PF_WINAPI
#endif

#if defined(_WIN32)
// Windows exports come from the module's .def file alone, by name and
// ordinal, so that no decorated name is exported beside them.
#define PF_EXPORT
#if defined(PDFFILTER_KERNEL_BUILD)
#define PF_IMPORT
#else
#define PF_IMPORT __declspec(dllimport)
#endif
#else
#define PF_EXPORT __attribute__((visibility("default")))
#define PF_IMPORT
#endif

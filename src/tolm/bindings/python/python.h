// The one include of the interpreter's headers: every binding file reaches the
// C API through here, so the whole extension sees the stable ABI of 3.12 and
// nothing newer. Kernel headers never include this.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

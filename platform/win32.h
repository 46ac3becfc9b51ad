// The whole Win32-style interface of the platform layer.
#pragma once

#include "platform/win32/types.h"

#if __has_include("platform/win32/kernel.h")
#include "platform/win32/kernel.h"
#endif
#if __has_include("platform/win32/registry.h")
#include "platform/win32/registry.h"
#endif
#if __has_include("platform/win32/memory.h")
#include "platform/win32/memory.h"
#endif
#if __has_include("platform/win32/resources.h")
#include "platform/win32/resources.h"
#endif
#if __has_include("platform/win32/gdi.h")
#include "platform/win32/gdi.h"
#endif
#if __has_include("platform/win32/print.h")
#include "platform/win32/print.h"
#endif
#if __has_include("platform/win32/user.h")
#include "platform/win32/user.h"
#endif

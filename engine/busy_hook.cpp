/*
 * A global hook and nesting depth make nested busy scopes report only the outermost start and end.
 */
#include "engine/busy_hook.h"

namespace MS {

namespace {
TBusyHook g_hook = nullptr;
int g_depth = 0;
} // namespace

void SetBusyHook(TBusyHook hook) { g_hook = hook; }

TBusyScope::TBusyScope()
{
    if (g_depth++ == 0 && g_hook)
        g_hook(true);
}

TBusyScope::~TBusyScope()
{
    if (--g_depth == 0 && g_hook)
        g_hook(false);
}

} // namespace MS

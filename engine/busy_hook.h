#pragma once
// Long engine routines announce themselves through this hook, which the
// application connects to the wait cursor; the engine itself knows no GUI.

namespace MS {

using TBusyHook = void (*)(bool busy);
void SetBusyHook(TBusyHook hook);

// Calls the hook with true on the outermost construction and with false when
// that one is destroyed, on every path out of the routine.
class TBusyScope {
public:
    TBusyScope();
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;
};

} // namespace MS

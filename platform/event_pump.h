#pragma once
// Lets a long computation on the window thread keep the window alive: Pump()
// processes the pending events when at least the interval has passed since it
// last did, so a routine may call it in its innermost loop at little cost.

#include <QElapsedTimer>

#include <chrono>

class TEventPump {
public:
    explicit TEventPump(std::chrono::milliseconds interval = std::chrono::milliseconds(20)) : FInterval(interval) {}

    void Pump()
    {
        if (!FTimer.isValid() || FTimer.elapsed() >= FInterval.count())
            Force();
    }
    // Processes the pending events now.
    void Force();

private:
    std::chrono::milliseconds FInterval;
    QElapsedTimer FTimer;
};

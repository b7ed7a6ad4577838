/*
 * Processes waiting events, then restarts the timer from which Pump counts its interval.
 */
#include "platform/event_pump.h"

#include <QCoreApplication>

void TEventPump::Force()
{
    QCoreApplication::processEvents();
    FTimer.start();
}

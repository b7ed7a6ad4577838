/*
 * Checks the pump's pacing: its first Pump processes pending calls, another within the interval
 * does not, Force does anyway, and Pump does again later.
 */
#include "platform/event_pump.h"
#include "qt_test_support.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

TEST(EventPump, ProcessesPendingEventsAtMostOncePerInterval)
{
    TEventPump pump(std::chrono::milliseconds(200));
    int fired = 0;
    TPendingCall first([&] { ++fired; });
    pump.Pump(); // the first call always processes
    EXPECT_EQ(fired, 1);
    TPendingCall second([&] { ++fired; });
    pump.Pump(); // within the interval: nothing
    EXPECT_EQ(fired, 1);
    pump.Force();
    EXPECT_EQ(fired, 2);
    TPendingCall third([&] { ++fired; });
    // Sleeping 250 ms outlasts the 200 ms interval, so the next Pump processes the third call.
    QTest::qSleep(250);
    pump.Pump();
    EXPECT_EQ(fired, 3);
}

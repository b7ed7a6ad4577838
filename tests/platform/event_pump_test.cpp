#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(EventPump, ProcessesPendingEventsAtMostOncePerInterval)
{
    TEventPump pump(std::chrono::milliseconds(200));
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    pump.Pump(); // the first call always processes
    EXPECT_EQ(fired, 1);
    QTimer::singleShot(0, [&] { ++fired; });
    pump.Pump(); // within the interval: nothing
    EXPECT_EQ(fired, 1);
    pump.Force();
    EXPECT_EQ(fired, 2);
    QTimer::singleShot(0, [&] { ++fired; });
    QTest::qSleep(250);
    pump.Pump();
    EXPECT_EQ(fired, 3);
}

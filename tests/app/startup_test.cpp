#include "app/startup.h"
#include "engine/tables.h"
#include "qt_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Startup, AMissingTableIsShownAndEndsWithAFailureCode)
{
    TakeMessages();
    TPSEDModul* const before = PSEDModul;
    QTemporaryDir dir;
    EXPECT_EQ(StartProgram(dir.path().toStdString()), 1);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "missing 'ISOTOPE.csv' - program must terminate!");
    EXPECT_EQ(messages[0].caption, "Error");

    QFile iso(dir.filePath("ISOTOPE.csv"));
    ASSERT_TRUE(iso.open(QIODevice::WriteOnly));
    iso.write("INDEX;ISOOZ;ISO;ISOSYM;ISOMASS;ISOABUNDAN;ISOVAL;ISODBE\n");
    iso.close();
    EXPECT_EQ(StartProgram(dir.path().toStdString()), 1);
    messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "missing 'ELEMENTE.csv' - program must terminate!");
    EXPECT_EQ(PSEDModul, before);
}

TEST(Startup, AnUnreadableTableIsShownAndEndsWithAFailureCode)
{
    TakeMessages();
    QTemporaryDir dir;
    for (const char* name : {"ISOTOPE.csv", "ELEMENTE.csv"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("WRONG;HEADER\n");
    }
    EXPECT_EQ(StartProgram(dir.path().toStdString()), 1);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("header row")) << messages[0].text.toStdString();
}

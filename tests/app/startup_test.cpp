#include "app/startup.h"
#include "engine/tables.h"
#include "qt_test_support.h"
#include "rtl/program_folder.h"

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

TEST(Startup, ADamagedTableIsShownWithItsLineAndEndsWithAFailureCode)
{
    TakeMessages();
    TPSEDModul* const before = PSEDModul;
    QTemporaryDir dir;
    for (const char* name : {"ISOTOPE.csv", "ELEMENTE.csv"}) {
        QFile from(QString::fromStdString(rtl::ProgramFolder()) + name);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        QByteArray text = from.readAll();
        // Carbon with a third isotope row, which is nitrogen's.
        if (QByteArray(name) == "ELEMENTE.csv")
            text.replace("6;C;Carbon;2;", "6;C;Carbon;3;");
        QFile to(dir.filePath(name));
        ASSERT_TRUE(to.open(QIODevice::WriteOnly));
        to.write(text);
    }
    EXPECT_EQ(StartProgram(dir.path().toStdString()), 1);
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("damaged 'ELEMENTE.csv', line 8: C has 3 isotope rows (NOISO)"))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(PSEDModul, before);
}

/*
 * Runs StartProgram against a temporary table folder and checks that a missing, badly headed or
 * inconsistent CSV table ends the start with return code 1, exactly one message captioned "Error",
 * and the global PSEDModul pointer unchanged. It also checks how exceptions raised inside a Qt
 * event handler are shown: each becomes one message in plain words. Messages are collected in the
 * test support and fetched with TakeMessages, which each test calls first to drop leftovers from
 * earlier tests.
 */
#include "app/startup.h"
#include "engine/tables.h"
#include "qt_test_support.h"
#include "rtl/program_folder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>

TEST(Startup, AMissingTableIsShownAndEndsWithAFailureCode)
{
    TakeMessages();
    // Kept to show that a failed start leaves the global table module as it was.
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
    // With ISOTOPE.csv holding only its header row, the start gets past it and fails on
    // ELEMENTE.csv instead, so ISOTOPE.csv is checked first.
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
    // Both tables are present but have wrong headers; only one message appears, so the start stops
    // at the first bad table.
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
        // ProgramFolder is joined to the name with no separator added, so it must already end with
        // one.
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

namespace {

// An object whose handler raises what `raise` raises, as a slot or event
// handler of a window would.
class TThrowingObject : public QObject {
public:
    std::function<void()> raise;
    // On a User event it calls raise, so the exception leaves an event handler inside sendEvent,
    // as it would from a window's slot.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

} // namespace

TEST(Startup, TheExceptionDisplayPutsLibraryErrorsIntoPlainWords)
{
    TakeMessages();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString words;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "not enough memory"},
        {"a folder read as a file",
         [folder] {
             std::ifstream in(folder);
             const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         },
         "could not be read or written"},
        {"a file system error", [folder] { (void)std::filesystem::file_size(folder + "/none"); },
         "/none\" could not be used"},
        {"a range check", [] { (void)std::string("ab").substr(5); }, "unexpected error"},
        {"no exception class at all", [] { throw 42; }, "unexpected error"},
        {"the program's own error", [] { throw std::runtime_error("The file \"x.cts\" does not exist."); },
         "The file \"x.cts\" does not exist."},
    };
    // For each case, sending the event must yield exactly one message that contains the expected
    // words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TThrowingObject object;
        object.raise = c.raise;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&object, &event);
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains(c.words)) << messages[0].text.toStdString();
        // None of the raw fragments of library type names ("::", "basic_", "bad_alloc", "std") may
        // reach the user.
        for (const char* raw : {"::", "basic_", "bad_alloc", "std"})
            EXPECT_FALSE(messages[0].text.contains(raw)) << messages[0].text.toStdString();
    }
}

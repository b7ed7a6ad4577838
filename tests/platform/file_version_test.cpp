/*
 * Checks that a build version of one to four numbers is shown as four, with blanks and leading
 * zeros dropped; any other text is shown unchanged, and an empty one as "unknown".
 */
#include "platform/file_version.h"

#include <gtest/gtest.h>

TEST(FileVersion, FourNumbersOfTheBuildVersion)
{
    struct Case {
        const char* build;
        const char* shown;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"1.0.0", "1.0.0.0"},
        {"7", "7.0.0.0"},
        {" 2.10 ", "2.10.0.0"},
        {"01.2.3.4", "1.2.3.4"},
        // Not a file version: shown as the build gives it.
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"1.2-beta", "1.2-beta"},
        {"1..2", "1..2"},
        {"70000.1", "70000.1"},
        {"", "unknown"},
    };
    for (const Case& c : cases) {
        // The trace names the failing build string.
        SCOPED_TRACE(c.build);
        EXPECT_EQ(FileVersionText(c.build), c.shown);
    }
}

// The engine tests read the shipped tables, which the build copies beside
// the test program.

#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TPSEDModul tables(rtl::ProgramFolder());
    PSEDModul = &tables;
    const int rc = RUN_ALL_TESTS();
    PSEDModul = nullptr;
    return rc;
}

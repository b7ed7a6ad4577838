#pragma once
// The element and isotope tables beside the fuzz targets, loaded once.

#include "engine/tables.h"
#include "rtl/program_folder.h"

namespace fuzz {

inline TPSEDModul& Tables()
{
    static TPSEDModul tables(rtl::ProgramFolder());
    PSEDModul = &tables;
    return tables;
}

} // namespace fuzz

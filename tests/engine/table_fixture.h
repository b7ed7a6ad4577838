#pragma once
// Writes small element and isotope tables into a temporary folder and makes
// them the program's tables for the lifetime of the object.

#include "engine/tables.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class TTableFixture {
public:
    TTableFixture(const std::string& elements, const std::string& isotopes)
    {
        char tmpl[] = "/tmp/zorvane-tables-XXXXXX";
        dir_ = mkdtemp(tmpl);
        if (!elements.empty())
            std::ofstream(dir_ + "/ELEMENTE.csv") << elements;
        if (!isotopes.empty())
            std::ofstream(dir_ + "/ISOTOPE.csv") << isotopes;
    }
    ~TTableFixture()
    {
        if (saved_)
            PSEDModul = saved_;
        std::filesystem::remove_all(dir_);
    }
    // Opens the tables and installs them as PSEDModul until destruction.
    // Their content is not checked: the small tables of the tests leave out
    // rows that the program's tables must hold.
    void Install()
    {
        module_ = std::make_unique<TPSEDModul>(dir_, false);
        saved_ = PSEDModul;
        PSEDModul = module_.get();
    }
    const std::string& Folder() const { return dir_; }

private:
    std::string dir_;
    std::unique_ptr<TPSEDModul> module_;
    TPSEDModul* saved_ = nullptr;
};

inline const char* kElementHeader = "ELEMOZ;ELEMSYM;ELEMNAME;NOISO;ELEMTYPE\n";
inline const char* kIsotopeHeader = "INDEX;ISOOZ;ISO;ISOSYM;ISOMASS;ISOABUNDAN;ISOVAL;ISODBE\n";

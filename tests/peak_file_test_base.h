#pragma once
// The base of the tests that read peak files: fixture files written into a
// folder of their own, and the message of the link error a read raises.

#include "mzml_fixture.h"
#include "platform/peak_link.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class TPeakFileTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFixtureFile(path, bytes));
        return path;
    }
    // The message of the link error that `f` raises; empty when none.
    template <class F>
    static std::string ErrorOf(F f)
    {
        try {
            f();
        } catch (const EPeakLinkError& e) {
            return e.what();
        }
        return {};
    }
    QTemporaryDir dir;
};

// The registry-like settings store over QSettings.

#include "platform/registry.h"
#include "qt_test_support.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the test's settings in a folder of its own and gives the shared test
// folder back afterwards.
class RegistryTest : public ::testing::Test {
protected:
    // Points QSettings' native user-scope path at the temporary folder, so each TRegistry in the
    // test reads and writes only there; if the folder could not be made, the test stops here.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    }
    void TearDown() override
    {
        // Restores the shared test folder; otherwise later tests in the same process would use a
        // folder QTemporaryDir has already deleted.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
    }
    // Where the tests expect TRegistry's file under the temporary folder; the raw-file checks read
    // it as INI.
    QString File() const { return dir.path() + "/QVX/Zorvane.conf"; }

    QTemporaryDir dir;
};

// Values are written by one TRegistry and read by a fresh one, so they must reach the file by
// CloseKey or destruction.
TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    {
        TRegistry reg;
        // Opening a missing key without the create flag fails and creates nothing; the same call
        // with true creates it.
        EXPECT_FALSE(reg.OpenKey("ElementalDefaults", false));
        ASSERT_TRUE(reg.OpenKey("ElementalDefaults", true));
        reg.WriteInteger("Count", -42);
        reg.WriteBool("On", true);
        reg.WriteBool("Off", false);
        // Doubles are later compared with EXPECT_EQ, so the stored text must give back the exact
        // same double, e.g. 0.1 and 1.5e-12.
        reg.WriteFloat("Tolerance", 0.1);
        reg.WriteFloat("Tiny", 1.5e-12);
        // '@', commas, ';' and '=' carry special meaning in QSettings INI files, yet the text must
        // come back unchanged.
        reg.WriteString("Text", "@a, b; c=d");
        reg.WriteString("Empty", "");
        reg.CloseKey();
    }
    ASSERT_TRUE(QFile::exists(File()));
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists("ElementalDefaults"));
    EXPECT_FALSE(reg.KeyExists("ChemSpider"));
    ASSERT_TRUE(reg.OpenKey("ElementalDefaults", false));
    EXPECT_EQ(reg.CurrentKey(), "ElementalDefaults");
    EXPECT_EQ(reg.ReadInteger("Count"), -42);
    EXPECT_TRUE(reg.ReadBool("On"));
    EXPECT_FALSE(reg.ReadBool("Off"));
    EXPECT_EQ(reg.ReadFloat("Tolerance"), 0.1);
    EXPECT_EQ(reg.ReadFloat("Tiny"), 1.5e-12);
    EXPECT_EQ(reg.ReadString("Text"), "@a, b; c=d");
    // A stored empty string counts as an existing value, while a missing one also reads as "" but
    // does not exist.
    EXPECT_TRUE(reg.ValueExists("Empty"));
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.ReadString("Missing"), "");
    // Seven: the seven values written above.
    EXPECT_EQ(reg.GetValueNames().size(), 7);
    reg.DeleteValue("Count");
    EXPECT_FALSE(reg.ValueExists("Count"));
    reg.CloseKey();
}

TEST_F(RegistryTest, BooleansAreStoredAsZeroOrOne)
{
    {
        TRegistry reg;
        reg.OpenKey("ProgDefaults", true);
        reg.WriteBool("IonMass", true);
        reg.WriteBool("IgnoreElectronMasses", false);
        reg.CloseKey();
    }
    // Reads the file directly, bypassing TRegistry, to see the stored text.
    QSettings raw(File(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("ProgDefaults/IonMass").toString(), "1");
    EXPECT_EQ(raw.value("ProgDefaults/IgnoreElectronMasses").toString(), "0");
}

TEST_F(RegistryTest, ValuesOfAnotherTypeRaise)
{
    {
        TRegistry reg;
        reg.OpenKey("ProgDefaults", true);
        reg.WriteString("Word", "six");
        reg.WriteString("Half", "2.5");
        reg.WriteString("TrueText", "true");
        reg.WriteString("Huge", "99999999999");
        reg.CloseKey();
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("ProgDefaults", false));
    EXPECT_THROW(reg.ReadInteger("Word"), ERegistryException);
    // Integer reads are strict: "2.5" and 99999999999 (above 2147483647) throw instead of
    // truncating, and so does a missing value.
    EXPECT_THROW(reg.ReadInteger("Half"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Huge"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(reg.ReadBool("Word"), ERegistryException);
    // "true" as text is accepted as a boolean, while "six" is not.
    EXPECT_TRUE(reg.ReadBool("TrueText"));
    EXPECT_THROW(reg.ReadFloat("Word"), ERegistryException);
    EXPECT_EQ(reg.ReadFloat("Half"), 2.5);
}

TEST_F(RegistryTest, NoKeyOpenRaisesInsteadOfWritingAnywhere)
{
    TRegistry reg;
    EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("X"), ERegistryException);
    // An empty key name and one containing '/', which QSettings treats as a group separator, are
    // both refused.
    EXPECT_FALSE(reg.OpenKey("", true));
    EXPECT_FALSE(reg.OpenKey("a/b", true));
}

TEST_F(RegistryTest, AStoreThatCannotBeWrittenIsReported)
{
    // A folder where the settings file belongs: nothing can be written.
    ASSERT_TRUE(QDir().mkpath(File()));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("ProgDefaults", true));
    reg.WriteInteger("MonoDigits", 4);
    // The write itself succeeds; the failure surfaces only when CloseKey saves the file, because a
    // folder sits at the file's path.
    EXPECT_THROW(reg.CloseKey(), ERegistryException);
    // Reading such a store is an error too, not an empty key.
    TRegistry again;
    EXPECT_THROW(again.OpenKey("ProgDefaults", false), ERegistryException);
}

} // namespace

#include "platform/registry.h"

#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QVariant>

namespace {

QString Quoted(const QString& name) { return "'" + name + "'"; }

// The text of a stored value; a hand-written list ("a, b") reads as one text.
QString ValueText(const QVariant& v)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(", ");
    return v.toString();
}

} // namespace

TRegistry::TRegistry()
    : FSettings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "QVX", "Zorvane"))
{
}

TRegistry::~TRegistry()
{
    // A writer learns of a failed write from CloseKey; a destructor cannot
    // report it, it only must not lose the values when the write works.
    if (FSettings && FWritten)
        FSettings->sync();
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    if (FOpen)
        FSettings->endGroup();
    FOpen = false;
    FCurrentKey.clear();
    // A writer learns of a broken store when it closes the key.
    if (!canCreate && FSettings->status() == QSettings::AccessError)
        throw ERegistryException("The settings in " + FileName().toStdString() + " cannot be read.");
    if (key.isEmpty() || key.contains('/') || key.contains('\\'))
        return false;
    if (!canCreate && !KeyExists(key))
        return false;
    FSettings->beginGroup(key);
    FOpen = true;
    FCurrentKey = key;
    return true;
}

void TRegistry::CloseKey()
{
    if (FOpen)
        FSettings->endGroup();
    FOpen = false;
    FCurrentKey.clear();
    if (!FWritten)
        return;
    FWritten = false;
    FSettings->sync();
    if (FSettings->status() != QSettings::NoError)
        throw ERegistryException("The settings could not be written to " + FileName().toStdString() + ".");
}

bool TRegistry::KeyExists(const QString& key)
{
    if (FOpen)
        return false; // keys have no sub-keys here
    return FSettings->childGroups().contains(key);
}

bool TRegistry::ValueExists(const QString& name) const
{
    return FOpen && FSettings->contains(name);
}

QStringList TRegistry::GetValueNames() const
{
    return FOpen ? FSettings->childKeys() : QStringList();
}

void TRegistry::DeleteValue(const QString& name)
{
    RequireKey("delete");
    FSettings->remove(name);
    FWritten = true;
}

void TRegistry::RequireKey(const char* operation) const
{
    if (!FOpen)
        throw ERegistryException(std::string("No settings key is open to ") + operation + " a value.");
}

QString TRegistry::Path(const QString& name) const { return FCurrentKey + "/" + name; }

int TRegistry::ReadInteger(const QString& name) const
{
    RequireKey("read");
    if (!FSettings->contains(name))
        throw ERegistryException("Failed to get data for " + Quoted(Path(name)).toStdString());
    bool ok = false;
    const int v = ValueText(FSettings->value(name)).trimmed().toInt(&ok);
    if (!ok)
        throw ERegistryException("Invalid data type for " + Quoted(Path(name)).toStdString());
    return v;
}

bool TRegistry::ReadBool(const QString& name) const
{
    RequireKey("read");
    if (!FSettings->contains(name))
        throw ERegistryException("Failed to get data for " + Quoted(Path(name)).toStdString());
    const QString text = ValueText(FSettings->value(name)).trimmed();
    // Written as 0 or 1; "true" and "false" are what a hand edit or another
    // Qt program would leave.
    if (text.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw ERegistryException("Invalid data type for " + Quoted(Path(name)).toStdString());
    return v != 0;
}

double TRegistry::ReadFloat(const QString& name) const
{
    RequireKey("read");
    if (!FSettings->contains(name))
        throw ERegistryException("Failed to get data for " + Quoted(Path(name)).toStdString());
    bool ok = false;
    // Stored in the C locale whatever the user's decimal separator.
    const double v = ValueText(FSettings->value(name)).trimmed().toDouble(&ok);
    if (!ok)
        throw ERegistryException("Invalid data type for " + Quoted(Path(name)).toStdString());
    return v;
}

QString TRegistry::ReadString(const QString& name) const
{
    RequireKey("read");
    if (!FSettings->contains(name))
        return QString();
    return ValueText(FSettings->value(name));
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    RequireKey("write");
    FSettings->setValue(name, value);
    FWritten = true;
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const QString& name, double value)
{
    RequireKey("write");
    // Shortest text that reads back to the same double.
    FSettings->setValue(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
    FWritten = true;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    RequireKey("write");
    FSettings->setValue(name, value);
    FWritten = true;
}

QString TRegistry::FileName() const { return FSettings->fileName(); }

QString UserConfigFolder() { return QFileInfo(TRegistry().FileName()).absolutePath(); }

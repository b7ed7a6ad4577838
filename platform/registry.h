#pragma once
// The user's settings, kept like registry keys under the organization "QVX":
// one key per group ("ProgDefaults", "ElementalDefaults", "ChemSpider"), typed
// values inside. Create one object around each read or each write and let it
// go at once; nothing keeps the store open.
//
// Errors raise ERegistryException: a stored value that does not read as the
// asked type, a store that cannot be read, and a store that cannot be
// written. Only CloseKey can report a failed write, so writers call it
// themselves instead of leaving the close to the destructor.

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QSettings;

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens a key (one group name). Without canCreate a key that holds no
    // value fails; with it the key is opened either way and exists once a
    // value is written. Raises ERegistryException when the store cannot be
    // read at all.
    bool OpenKey(const QString& key, bool canCreate);
    // Writes what was written since the key was opened. Raises
    // ERegistryException when the store cannot be written.
    void CloseKey();
    bool KeyExists(const QString& key);
    QString CurrentKey() const { return FCurrentKey; }

    bool ValueExists(const QString& name) const;
    QStringList GetValueNames() const;
    void DeleteValue(const QString& name);

    // Raise ERegistryException when the value is missing or of another type.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    double ReadFloat(const QString& name) const;
    QString ReadString(const QString& name) const;

    void WriteInteger(const QString& name, int value);
    // Stored as the integer 0 or 1.
    void WriteBool(const QString& name, bool value);
    void WriteFloat(const QString& name, double value);
    void WriteString(const QString& name, const QString& value);

    // Where the settings live (for messages).
    QString FileName() const;

private:
    void RequireKey(const char* operation) const;
    QString Path(const QString& name) const;

    std::unique_ptr<QSettings> FSettings;
    QString FCurrentKey;
    bool FOpen = false;
    bool FWritten = false;
};

// The folder the settings live in; other files the program keeps for the
// user (such as the report's work groups) go there too.
QString UserConfigFolder();

#pragma once
// Where the program keeps secrets such as web-service tokens: the desktop
// keyring (Secret Service, KWallet) through QtKeychain. Secrets never go to
// the settings file. The calls answer asynchronously, because a keyring may
// have to ask the user to unlock it; the answer arrives through the event
// loop, never inside the call itself, and is dropped when `context` is gone.
//
// Tests install a TMemoryTokenStore, which answers the same way.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

enum class TTokenStatus {
    Ok,          // read or written
    NotFound,    // nothing stored under that name
    Unavailable, // no keyring could be reached, or it refused: `message` says why
};

struct TTokenResult {
    TTokenStatus status = TTokenStatus::Ok;
    QString token;   // the secret read; empty for writes and failures
    QString message; // why the keyring could not be used
};

class TTokenStore {
public:
    using TDone = std::function<void(const TTokenResult&)>;

    virtual ~TTokenStore() = default;
    virtual void Read(const QString& name, QObject* context, TDone done) = 0;
    // An empty token removes the entry.
    virtual void Write(const QString& name, const QString& token, QObject* context, TDone done) = 0;
};

// The desktop keyring, under the service name "Zorvane".
class TKeychainTokenStore : public TTokenStore {
public:
    // A keyring that neither answers nor fails within this time counts as
    // unavailable, so a dead session bus cannot keep a window waiting.
    static constexpr int TimeoutMs = 60'000;

    void Read(const QString& name, QObject* context, TDone done) override;
    void Write(const QString& name, const QString& token, QObject* context, TDone done) override;
};

// A keyring in memory. With Available false it behaves like a desktop
// without a keyring.
class TMemoryTokenStore : public TTokenStore {
public:
    void Read(const QString& name, QObject* context, TDone done) override;
    void Write(const QString& name, const QString& token, QObject* context, TDone done) override;

    bool Available = true;
    QHash<QString, QString> Entries;
    int Reads = 0;
    int Writes = 0;
};

// The process's store: the desktop keyring unless one was installed.
TTokenStore& TokenStore();
// Installs a store (tests); nullptr goes back to the desktop keyring.
void SetTokenStore(std::unique_ptr<TTokenStore> store);

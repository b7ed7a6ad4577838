/*
 * Keeps named secrets in the desktop keyring through QtKeychain jobs, or in memory for tests, and
 * reports each outcome as a TTokenResult through a callback. Keychain reads and writes go through
 * RunJob, which arms a timeout beside the job and answers at most once; FromJob turns keychain
 * errors into statuses and messages. The memory store answers through a zero-delay timer, so
 * callers see the same asynchronous order either way. A process-wide slot holds the active store,
 * created as a keychain store on first use when nothing was installed.
 */
#include "platform/token_store.h"

#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

constexpr const char* kService = "Zorvane";

std::unique_ptr<TTokenStore>& Installed()
{
    // Owns the installed store; installing another destroys the previous one, so a reference from
    // TokenStore() must not be kept across SetTokenStore.
    static std::unique_ptr<TTokenStore> store;
    return store;
}

// Answers through the event loop, like a keyring does, and only while the
// context lives.
void Deliver(QObject* context, TTokenStore::TDone done, TTokenResult result)
{
    // A zero-delay timer runs on a later pass of the event loop, never inside Read or Write, and
    // Qt drops the call if `context` is destroyed first.
    QTimer::singleShot(0, context, [done = std::move(done), result = std::move(result)] { done(result); });
}

TTokenResult FromJob(const QKeychain::Job& job, bool reading)
{
    TTokenResult r;
    switch (job.error()) {
    case QKeychain::NoError:
        r.status = TTokenStatus::Ok;
        if (reading)
            r.token = static_cast<const QKeychain::ReadPasswordJob&>(job).textData();
        break;
    case QKeychain::EntryNotFound:
        r.status = TTokenStatus::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
        r.status = TTokenStatus::Unavailable;
        r.message = QStringLiteral("no keyring service runs in this session");
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        r.status = TTokenStatus::Unavailable;
        r.message = QStringLiteral("the keyring refused access");
        break;
    default:
        r.status = TTokenStatus::Unavailable;
        // QtKeychain says "Unknown error" when the session bus is missing.
        r.message = job.errorString().isEmpty() || job.errorString() == QLatin1String("Unknown error")
                        ? QStringLiteral("the keyring service could not be reached")
                        : job.errorString();
        break;
    }
    return r;
}

// Runs one keychain job and hands its result to `done` once: when the job
// finishes or when the keyring stays silent for TimeoutMs.
void RunJob(QKeychain::Job* job, bool reading, QObject* context, TTokenStore::TDone done)
{
    // The finished handler deletes the job itself with deleteLater; the timer is the job's child
    // and goes with it.
    job->setAutoDelete(false);
    // Without the fallback, a missing keyring gives an error instead of a secret stored elsewhere.
    job->setInsecureFallback(false);
    // Shared by both handlers: whichever runs first answers. If the timeout fires at 60 s and the
    // job finishes at 70 s, `done` gets Unavailable once and the late handler only deletes the
    // job.
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QPointer<QObject> guard(context);
    // The connection's context is the job, not `context`, so the job is still deleted when the
    // caller is gone.
    QObject::connect(job, &QKeychain::Job::finished, job, [=](QKeychain::Job* j) {
        if (!*answered) {
            *answered = true;
            if (guard)
                done(FromJob(*j, reading));
        }
        j->deleteLater();
    });
    QObject::connect(timer, &QTimer::timeout, job, [=] {
        if (*answered)
            return;
        *answered = true;
        if (guard)
            done({TTokenStatus::Unavailable, QString(), QStringLiteral("the keyring did not answer")});
        // The job is left to finish or to die with the process; deleting a
        // running job would cut its D-Bus call short.
    });
    timer->start(TKeychainTokenStore::TimeoutMs);
    job->start();
}

} // namespace

void TKeychainTokenStore::Read(const QString& name, QObject* context, TDone done)
{
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(name);
    RunJob(job, true, context, std::move(done));
}

void TKeychainTokenStore::Write(const QString& name, const QString& token, QObject* context, TDone done)
{
    if (token.isEmpty()) {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
        job->setKey(name);
        // Removing what is not there is no failure.
        RunJob(job, false, context, [done = std::move(done)](const TTokenResult& r) {
            // A missing entry becomes a default result, that is Ok with empty fields.
            done(r.status == TTokenStatus::NotFound ? TTokenResult{} : r);
        });
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(name);
    job->setTextData(token);
    RunJob(job, false, context, std::move(done));
}

void TMemoryTokenStore::Read(const QString& name, QObject* context, TDone done)
{
    // The counters let tests see how many calls reached the store.
    ++Reads;
    TTokenResult r;
    if (!Available)
        r = {TTokenStatus::Unavailable, QString(), QStringLiteral("no keyring in this test")};
    else if (!Entries.contains(name))
        r.status = TTokenStatus::NotFound;
    else
        r.token = Entries.value(name);
    Deliver(context, std::move(done), r);
}

void TMemoryTokenStore::Write(const QString& name, const QString& token, QObject* context, TDone done)
{
    ++Writes;
    // The result stays Ok on success, and removing an absent name is Ok too, as in the keychain
    // store.
    TTokenResult r;
    if (!Available)
        r = {TTokenStatus::Unavailable, QString(), QStringLiteral("no keyring in this test")};
    else if (token.isEmpty())
        Entries.remove(name);
    else
        Entries.insert(name, token);
    Deliver(context, std::move(done), r);
}

TTokenStore& TokenStore()
{
    auto& store = Installed();
    // After SetTokenStore(nullptr) the next call creates a fresh keychain store.
    if (!store)
        store = std::make_unique<TKeychainTokenStore>();
    return *store;
}

void SetTokenStore(std::unique_ptr<TTokenStore> store) { Installed() = std::move(store); }

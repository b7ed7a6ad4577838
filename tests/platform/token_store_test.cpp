// The token store: the in-memory keyring that tests use, and the desktop
// keyring when no keyring can be reached.

#include "platform/token_store.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Starts the call with a callback that stores the result, then runs the event loop until the
// result arrives or the timeout passes. An empty optional means no answer came in time.
std::optional<TTokenResult> Wait(std::function<void(TTokenStore::TDone)> call, int timeoutMs = 5000)
{
    std::optional<TTokenResult> result;
    call([&](const TTokenResult& r) { result = r; });
    // The answer never comes inside the call itself.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs));
    return result;
}

// Writing an empty token removes the entry, so the next read is NotFound again. Reads and Writes
// count every call: three reads and two writes here.
TEST(MemoryTokenStore, KeepsReplacesAndRemovesATokenAndAnswersLater)
{
    TMemoryTokenStore store;
    QObject context;
    auto read = [&] { return Wait([&](auto done) { store.Read("ChemSpider/ApiKey", &context, done); }); };

    std::optional<TTokenResult> r = read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, TTokenStatus::NotFound);

    r = Wait([&](auto done) { store.Write("ChemSpider/ApiKey", "abc123", &context, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, TTokenStatus::Ok);
    r = read();
    EXPECT_EQ(r->status, TTokenStatus::Ok);
    EXPECT_EQ(r->token, "abc123");

    Wait([&](auto done) { store.Write("ChemSpider/ApiKey", "", &context, done); });
    EXPECT_EQ(read()->status, TTokenStatus::NotFound);
    EXPECT_EQ(store.Reads, 3);
    EXPECT_EQ(store.Writes, 2);
}

// With Available false, a write answers Unavailable with a reason and stores nothing.
TEST(MemoryTokenStore, WithoutAKeyringSaysWhyAndKeepsNothing)
{
    TMemoryTokenStore store;
    store.Available = false;
    QObject context;
    std::optional<TTokenResult> r = Wait([&](auto done) { store.Write("k", "secret", &context, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, TTokenStatus::Unavailable);
    EXPECT_FALSE(r->message.isEmpty());
    EXPECT_TRUE(store.Entries.isEmpty());
}

// The context is destroyed before the deferred answer can be delivered, so the callback tied to it
// must never run.
TEST(MemoryTokenStore, DropsTheAnswerWhenTheAskerIsGone)
{
    TMemoryTokenStore store;
    bool answered = false;
    {
        QObject context;
        store.Read("k", &context, [&](const TTokenResult&) { answered = true; });
    }
    // 20 ms gives any queued answer time to be delivered if it was going to be.
    QTest::qWait(20);
    EXPECT_FALSE(answered);
}

// Installing nullptr returns TokenStore() to a keychain-backed store.
TEST(ProcessTokenStore, IsTheInstalledOne)
{
    auto memory = std::make_unique<TMemoryTokenStore>();
    TTokenStore* installed = memory.get();
    SetTokenStore(std::move(memory));
    EXPECT_EQ(&TokenStore(), installed);
    SetTokenStore(nullptr);
    EXPECT_NE(dynamic_cast<TKeychainTokenStore*>(&TokenStore()), nullptr);
}

TEST(KeychainTokenStore, WithoutASessionBusReportsNoKeyringInsteadOfHanging)
{
    // Each test runs in a process of its own, so the bus is not yet open.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvane-test-bus");
    TKeychainTokenStore store;
    QObject context;
    std::optional<TTokenResult> r =
        Wait([&](auto done) { store.Read("ChemSpider/ApiKey", &context, done); }, 20'000);
    ASSERT_TRUE(r) << "the keyring store gave no answer";
    EXPECT_EQ(r->status, TTokenStatus::Unavailable);
    EXPECT_FALSE(r->message.isEmpty());
}

} // namespace

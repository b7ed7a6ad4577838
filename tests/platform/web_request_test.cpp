// The rules every web request of the program follows, against a scripted
// server on 127.0.0.1.

#include "local_http_server.h"

#include "platform/web_request.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct TCall {
    std::optional<TWebAnswer> answer;
    QPointer<TWebRequest> request;
};

// Each test gets its own scripted local server and a context object that owns the request
// callbacks.
class WebRequest : public ::testing::Test {
protected:
    // Resolves the path against the server's base URL, sends a GET and waits up to 10 s. The
    // optional stays empty if no callback came.
    std::optional<TWebAnswer> Get(const QString& path, TWebRequest::TOptions options = {})
    {
        std::optional<TWebAnswer> answer;
        TWebRequest::Get(QNetworkRequest(server.Base().resolved(QUrl(path))), options, &context,
                         [&](const TWebAnswer& a) { answer = a; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
        return answer;
    }

    TLocalHttpServer server;
    QObject context;
};

// Every HTTP status, error codes included, counts as Answered, with status and body passed through
// unchanged and Url set to the address requested.
TEST_F(WebRequest, HandsOverTheStatusAndBodyOfEveryHttpAnswer)
{
    struct Case {
        int status;
        QByteArray body;
    };
    for (const Case& c : {Case{200, "{\"a\":1}"}, Case{401, "{\"message\":\"no\"}"}, Case{404, ""},
                          Case{500, "oops"}}) {
        SCOPED_TRACE(c.status);
        server.Script = [&](const TRecordedRequest&) { return TScriptedAnswer{c.status, c.body}; };
        std::optional<TWebAnswer> a = Get("x/y");
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->Answered) << a->Error.toStdString();
        EXPECT_EQ(a->Status, c.status);
        EXPECT_EQ(a->Body, c.body);
        EXPECT_EQ(a->Url, server.Base().resolved(QUrl("x/y")));
    }
}

// The server records what arrived, so the method, body and Content-Type header can be compared
// with what was sent.
TEST_F(WebRequest, PostsItsBody)
{
    server.Script = [](const TRecordedRequest&) { return TScriptedAnswer{200, "{}"}; };
    std::optional<TWebAnswer> answer;
    QNetworkRequest r(server.Base().resolved(QUrl("post")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    TWebRequest::Post(r, "{ \"a\": 1 }", {}, &context, [&](const TWebAnswer& a) { answer = a; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    ASSERT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(server.Requests[0].Method, "POST");
    EXPECT_EQ(server.Requests[0].Body, "{ \"a\": 1 }");
    EXPECT_EQ(server.Requests[0].Header("Content-Type"), "text/plain");
}

// An answer of 2048 bytes is refused under a 1024-byte limit and accepted under a 2048-byte one,
// so a body exactly at the limit passes. A refused answer carries no partial body.
TEST_F(WebRequest, RefusesAnAnswerAboveItsLimit)
{
    server.Script = [](const TRecordedRequest&) { return TScriptedAnswer{200, QByteArray(2048, 'x')}; };
    TWebRequest::TOptions o;
    o.MaxBytes = 1024;
    std::optional<TWebAnswer> a = Get("big", o);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Answered);
    EXPECT_TRUE(a->Body.isEmpty());
    EXPECT_TRUE(a->Error.contains("larger than")) << a->Error.toStdString();

    o.MaxBytes = 2048;
    a = Get("big", o);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Answered);
    EXPECT_EQ(a->Body.size(), 2048);
}

TEST_F(WebRequest, GivesUpOnASilentServerAtItsDeadline)
{
    server.Script = [](const TRecordedRequest&) {
        TScriptedAnswer a;
        a.Hold = true;
        return a;
    };
    TWebRequest::TOptions o;
    o.TimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    std::optional<TWebAnswer> a = Get("slow", o);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Answered);
    EXPECT_TRUE(a->Error.contains("did not answer within 0.3 seconds")) << a->Error.toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
}

// The error names the scheme, host and port tried but not the path or query, as the exact expected
// text shows.
TEST_F(WebRequest, ReportsAClosedPortWithTheAddressTried)
{
    std::optional<TWebAnswer> answer;
    const quint16 port = ClosedLocalPort();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x?fields=a").arg(port));
    TWebRequest::Get(QNetworkRequest(url), {}, &context, [&](const TWebAnswer& a) { answer = a; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->Answered);
    EXPECT_EQ(answer->Error, QStringLiteral("The request to http://127.0.0.1:%1 failed: Connection refused.").arg(port));
}

// A server on its own thread that answers every connection with text that is
// no TLS, so that a client's https handshake fails while the test keeps the
// client's thread busy.
class TNoTlsServer {
public:
    // Binds to port 0 on loopback so the system picks a free port, read back with getsockname. If
    // any step fails, Port stays 0, which the test asserts against.
    TNoTlsServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        Port = ntohs(a.sin_port);
        // Accepts connections until the listener is shut down. Each connection waits for Go, then
        // receives a plain HTTP reply, so the client's TLS handshake fails at a moment the test
        // chooses.
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c < 0)
                    return;
                Accepted = true;
                while (!Go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const char text[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                [[maybe_unused]] const ssize_t sent = ::send(c, text, sizeof text - 1, MSG_NOSIGNAL);
                // Accepted sockets stay open until the destructor closes them.
                open_.push_back(c);
            }
        });
    }
    // Go is set first so a connection still waiting cannot keep the thread alive. Shutting the
    // listener down makes the blocked accept fail, which ends the loop before join.
    ~TNoTlsServer()
    {
        Go = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
        for (int c : open_)
            ::close(c);
    }
    quint16 Port = 0;
    std::atomic<bool> Accepted{false};
    std::atomic<bool> Go{false}; // answer the connection

private:
    int listener_ = -1;
    std::thread thread_;
    std::vector<int> open_;
};

// Filled by KeepWarnings while it is installed; each entry becomes a test failure.
std::vector<QString> g_warnings;

// Keeps every message except debug ones.
void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        g_warnings.push_back(text);
}

// An error the network thread has already sent when the request is stopped
// (Cancel) or gives up (its deadline) is handled once: no second error on the
// same reply, which Qt reports as an internal problem on stderr.
TEST_F(WebRequest, StoppingARequestWhoseErrorIsUnderWayHandlesThatErrorOnce)
{
    // Runs once with Abort and a long deadline, and once with a 100 ms deadline; only the deadline
    // run may call back.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "deadline");
        TNoTlsServer server;
        ASSERT_NE(server.Port, 0);
        bool called = false;
        TWebRequest::TOptions o;
        o.TimeoutMs = cancel ? 30'000 : 100;
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(KeepWarnings);
        QPointer<TWebRequest> r = TWebRequest::Get(
            QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.Port))), o, &context,
            [&](const TWebAnswer&) { called = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.Accepted.load(); }, 5000));
        // The handshake fails on the network thread while this one is busy.
        server.Go = true;
        // 300 ms is past the 100 ms deadline, so in that run both the timer and the handshake
        // error are pending when the event loop resumes.
        QThread::msleep(300);
        if (cancel && r)
            r->Abort();
        QTest::qWait(cancel ? 100 : 400);
        qInstallMessageHandler(previous);
        EXPECT_EQ(called, !cancel);
        // Either way the request object has deleted itself.
        EXPECT_TRUE(r.isNull());
        // Any message Qt printed while the request was stopping counts as a failure.
        for (const QString& w : g_warnings)
            ADD_FAILURE() << w.toStdString();
    }
}

// A redirect to a path on the same server is followed. One to another server is refused with an
// error that mentions the redirect, and that server never receives a request.
TEST_F(WebRequest, FollowsRedirectsOnTheSameServerOnly)
{
    TLocalHttpServer other;
    other.Script = [](const TRecordedRequest&) { return TScriptedAnswer{200, "elsewhere"}; };
    server.Script = [&](const TRecordedRequest& r) {
        TScriptedAnswer a;
        if (r.Path == "/moved") {
            a.Status = 302;
            a.Location = server.Base().resolved(QUrl("here")).toEncoded();
        } else if (r.Path == "/away") {
            a.Status = 302;
            a.Location = other.Base().resolved(QUrl("there")).toEncoded();
        } else {
            a.Body = "here";
        }
        return a;
    };
    std::optional<TWebAnswer> a = Get("moved");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->Answered);
    EXPECT_EQ(a->Body, "here");

    a = Get("away");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Answered);
    EXPECT_TRUE(a->Error.contains("redirect")) << a->Error.toStdString();
    EXPECT_TRUE(other.Requests.empty());
}

// Aborted while the server is still holding the request: no callback runs, and the request object
// is gone within 50 ms.
TEST_F(WebRequest, AbortedRequestCallsNothing)
{
    server.Script = [](const TRecordedRequest&) {
        TScriptedAnswer a;
        a.Hold = true;
        return a;
    };
    bool called = false;
    QPointer<TWebRequest> r =
        TWebRequest::Get(QNetworkRequest(server.Base().resolved(QUrl("x"))), {}, &context,
                         [&](const TWebAnswer&) { called = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.Requests.empty(); }, 5000));
    r->Abort();
    QTest::qWait(50);
    EXPECT_FALSE(called);
    EXPECT_TRUE(r.isNull());
}

TEST_F(WebRequest, RefusesAServerWhoseCertificateIsNotTrusted)
{
    // The test certificate is self-signed; the environment variable overrides the build-time data
    // folder.
    const QString data = qEnvironmentVariable("ZORVANE_TEST_DATA", ZORVANE_TEST_DATA_DIR);
    QFile certFile(data + "/tls_test_cert.pem");
    QFile keyFile(data + "/tls_test_key.pem");
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(&certFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    ASSERT_FALSE(cert.isNull());
    TLocalHttpServer tls(cert, key);
    tls.Script = [](const TRecordedRequest&) { return TScriptedAnswer{200, "secret"}; };
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/x").arg(tls.Port));

    // The program's requests check the certificate: a self-signed one fails.
    std::optional<TWebAnswer> answer;
    TWebRequest::Get(QNetworkRequest(url), {}, &context, [&](const TWebAnswer& a) { answer = a; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    EXPECT_FALSE(answer->Answered);
    EXPECT_TRUE(answer->Body.isEmpty());
    // No request reached the server, so the refusal happened before any HTTP was sent.
    EXPECT_TRUE(tls.Requests.empty());

    // The same server, trusted, answers: the refusal was the certificate's.
    QNetworkAccessManager trusting;
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({cert});
    request.setSslConfiguration(ssl);
    QNetworkReply* reply = trusting.get(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10'000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "secret");
    delete reply;
}

// Only https, or http to a loopback host, is accepted. A refusal fills why, and an acceptance
// leaves it empty.
TEST(SecureServiceUrl, AllowsHttpsAndLoopbackHttpOnly)
{
    struct Case {
        const char* url;
        bool ok;
    };
    for (const Case& c : {Case{"https://api.rsc.org/", true}, Case{"HTTPS://example.org/x/", true},
                          Case{"http://127.0.0.1:8080/", true}, Case{"http://localhost/", true},
                          Case{"http://[::1]:99/", true}, Case{"http://api.rsc.org/", false},
                          Case{"http://10.0.0.1/", false}, Case{"ftp://api.rsc.org/", false},
                          Case{"file:///etc/passwd", false}, Case{"not an address", false}}) {
        SCOPED_TRACE(c.url);
        QString why;
        EXPECT_EQ(IsSecureServiceUrl(QUrl(c.url), &why), c.ok);
        EXPECT_EQ(why.isEmpty(), c.ok);
    }
}

} // namespace

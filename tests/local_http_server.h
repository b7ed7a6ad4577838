/*
 * Serves scripted answers to local test requests. Each request is copied into Requests before
 * Script is asked, so a test can check what was sent even when the answer is held back. Without a
 * Script every request gets 404 with "{}". Held answers are kept in held_ and stay unsent as long
 * as the server object lives. Port comes from listening on port 0, so the system picks a free one;
 * 0 means listening failed.
 */
#pragma once
// A web server on 127.0.0.1 for tests of web look-ups. Each test scripts
// the answers: a function sees every request (recorded in Requests) and
// says what to answer, or to hold the answer back (a server that never
// answers). Nothing leaves this machine.

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QAbstractHttpServer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

struct TRecordedRequest {
    QString Method;
    QString Path;
    QString Query; // decoded query text
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // Returns the first match, ignoring case; an absent header gives an empty array, the same as a
    // header sent empty.
    QByteArray Header(const QByteArray& name) const
    {
        for (const auto& h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    }
    // Counts repeats, so a header sent twice gives 2 where Header shows only the first value.
    int HeaderCount(const QByteArray& name) const
    {
        int n = 0;
        for (const auto& h : Headers)
            n += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
        return n;
    }
};

struct TScriptedAnswer {
    TScriptedAnswer() = default;
    TScriptedAnswer(int status, QByteArray body) : Status(status), Body(std::move(body)) {}

    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "application/json";
    QByteArray Location; // for redirects
    bool Hold = false;   // never answer
};

class TLocalHttpServer : public QAbstractHttpServer {
public:
    using TScript = std::function<TScriptedAnswer(const TRecordedRequest&)>;

    // Port 0 asks the system for any free port; listen returns the chosen one.
    TLocalHttpServer() { Port = listen(QHostAddress(QHostAddress::LocalHost), 0); }
    // An https server with this certificate.
    TLocalHttpServer(const QSslCertificate& certificate, const QSslKey& key)
    {
        sslSetup(certificate, key);
        Port = listen(QHostAddress(QHostAddress::LocalHost), 0);
    }

    QUrl Base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(Port)); }

    quint16 Port = 0;
    TScript Script;
    std::vector<TRecordedRequest> Requests;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        TRecordedRequest r;
        r.Method = MethodName(request.method());
        r.Path = request.url().path();
        r.Query = request.url().query(QUrl::FullyDecoded);
        r.Headers = request.headers();
        r.Body = request.body();
        // Recorded before Script runs, so held and scripted requests alike appear in order of
        // arrival.
        Requests.push_back(r);
        TScriptedAnswer a = Script ? Script(r) : TScriptedAnswer{404, "{}"};
        QHttpServerResponder responder = makeResponder(request, socket);
        if (a.Hold) {
            // The responder moves to the heap so the connection stays open without an answer.
            held_.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return true;
        }
        // Any number is cast through unchecked, so a test can send statuses outside the enum.
        const auto status = static_cast<QHttpServerResponder::StatusCode>(a.Status);
        // A redirect sends only headers with an empty body; Body and ContentType are ignored, e.g.
        // {302, ""} with Location "/next".
        if (!a.Location.isEmpty()) {
            responder.write({{"Location", a.Location}, {"Content-Length", "0"}}, status);
            return true;
        }
        responder.write(a.Body, a.ContentType, status);
        return true;
    }
    // Never reached from handleRequest, which returns true on every path.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    static QString MethodName(QHttpServerRequest::Method m)
    {
        switch (m) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        // HEAD, PATCH and the like all record as "OTHER".
        default:
            return "OTHER";
        }
    }
    std::vector<std::unique_ptr<QHttpServerResponder>> held_;
};

// A port on 127.0.0.1 that nothing listens on: bound, then freed.
inline quint16 ClosedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    // The port the system gave for 0, read before closing frees it.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

#pragma once
// Web requests of the program, all through one QNetworkAccessManager and
// under the same rules: certificate checks stay on, redirects are followed
// only within the same scheme, host and port, every request has a deadline,
// and an answer larger than its limit is cut off and reported. Answers
// arrive through the event loop; nothing here waits in a loop of its own.
//
// Example:
//   TWebRequest::TOptions o;
//   o.MaxBytes = 10 * 1024 * 1024;
//   auto* call = TWebRequest::Get(request, o, this, [](const TWebAnswer& a) {
//       if (!a.Answered) ... a.Error ...;
//       else ... a.Status, a.Body ...;
//   });
//   call->Abort(); // optional: `done` is then not called

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The one manager of the process.
QNetworkAccessManager& NetworkManager();

// True for an address the program may send a secret to: https, or plain
// http to this machine's loopback address (local test servers). `reason`
// says what is wrong otherwise.
bool IsSecureServiceUrl(const QUrl& url, QString* reason = nullptr);

struct TWebAnswer {
    bool Answered = false; // an HTTP answer arrived whole; else Error says why
    int Status = 0;        // HTTP status of the answer
    QByteArray Body;
    QString Error;
    QUrl Url; // the address asked for
};

class TWebRequest : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const TWebAnswer&)>;

    struct TOptions {
        int TimeoutMs = 30'000;
        qint64 MaxBytes = 10 * 1024 * 1024;
    };

    static TWebRequest* Get(const QNetworkRequest& request, const TOptions& options, QObject* context, TDone done);
    static TWebRequest* Post(const QNetworkRequest& request, const QByteArray& body, const TOptions& options,
                             QObject* context, TDone done);

    // Stops the request; its `done` is not called. The object deletes itself.
    void Abort();

private:
    TWebRequest(QNetworkReply* reply, const TOptions& options, QObject* context, TDone done);
    void Finish();
    void Fail(const QString& reason);
    void Drop();
    bool CheckSize(qint64 size);
    QString TooLarge() const;

    QNetworkReply* reply_;
    TOptions options_;
    QPointer<QObject> context_;
    TDone done_;
    QTimer deadline_;
    QByteArray body_;
    QString failure_;
    bool over_ = false;
};

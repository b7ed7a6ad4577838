#include "platform/web_request.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

constexpr int kMaxRedirects = 5;

QString Megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'g', 3);
}

QNetworkRequest Ruled(QNetworkRequest request)
{
    // Same scheme, host and port only: a token must not follow a redirect to
    // another server, nor fall back from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    return request;
}

} // namespace

QNetworkAccessManager& NetworkManager()
{
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        return m;
    }();
    return *manager;
}

bool IsSecureServiceUrl(const QUrl& url, QString* reason)
{
    auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("\"%1\" is no valid web address.").arg(url.toDisplayString()));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http")) {
        const QHostAddress host(url.host());
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback())
            return true;
        return fail(QStringLiteral("\"%1\" does not use https; the token would travel unencrypted.")
                        .arg(url.toDisplayString()));
    }
    return fail(QStringLiteral("\"%1\" is no https address.").arg(url.toDisplayString()));
}

TWebRequest* TWebRequest::Get(const QNetworkRequest& request, const TOptions& options, QObject* context, TDone done)
{
    return new TWebRequest(NetworkManager().get(Ruled(request)), options, context, std::move(done));
}

TWebRequest* TWebRequest::Post(const QNetworkRequest& request, const QByteArray& body, const TOptions& options,
                               QObject* context, TDone done)
{
    return new TWebRequest(NetworkManager().post(Ruled(request), body), options, context, std::move(done));
}

TWebRequest::TWebRequest(QNetworkReply* reply, const TOptions& options, QObject* context, TDone done)
    : reply_(reply), options_(options), context_(context), done_(std::move(done))
{
    reply_->setParent(this);
    // The answer is read as it comes, so the limit holds for what is kept
    // in memory, not only for what the server announces.
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            CheckSize(length.toLongLong());
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        if (!CheckSize(reply_->bytesAvailable() + body_.size()))
            return;
        body_ += reply_->readAll();
    });
    connect(reply_, &QNetworkReply::finished, this, &TWebRequest::Finish);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("The server at %1 did not answer within %2 seconds.")
                 .arg(reply_->url().host())
                 .arg(options_.TimeoutMs / 1000.0, 0, 'g', 3));
    });
    deadline_.start(options_.TimeoutMs);
}

QString TWebRequest::TooLarge() const
{
    return QStringLiteral("The answer of %1 is larger than %2 MB; it was not read.")
        .arg(reply_->url().host(), Megabytes(options_.MaxBytes));
}

bool TWebRequest::CheckSize(qint64 size)
{
    if (size <= options_.MaxBytes)
        return true;
    Fail(TooLarge());
    return false;
}

void TWebRequest::Fail(const QString& reason)
{
    if (over_ || !failure_.isEmpty())
        return;
    failure_ = reason;
    Drop();
    Finish();
}

void TWebRequest::Drop()
{
    // The reply is not aborted but deleted with this object: an abort sets
    // an error of its own, and an error the network thread had already sent
    // would then be handled a second time on the same reply. A deleted reply
    // stops its transfer and receives nothing more.
    deadline_.stop();
    reply_->disconnect(this);
}

void TWebRequest::Abort()
{
    if (over_)
        return;
    done_ = nullptr;
    over_ = true;
    Drop();
    deleteLater();
}

void TWebRequest::Finish()
{
    if (over_)
        return;
    over_ = true;
    deadline_.stop();
    TWebAnswer a;
    a.Url = reply_->request().url();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    if (!failure_.isEmpty()) {
        a.Error = failure_;
    } else if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError) {
        a.Error = QStringLiteral("The server at %1 redirected the request elsewhere; the redirect was not followed.")
                      .arg(a.Url.host());
    } else if (status.isValid() && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        // An HTTP answer, whatever its status: the caller reads the status.
        body_ += reply_->readAll();
        if (body_.size() > options_.MaxBytes) {
            a.Error = TooLarge();
        } else {
            a.Answered = true;
            a.Status = status.toInt();
            a.Body = body_;
        }
    } else {
        // Qt's text ("Connection refused") does not say where it tried.
        a.Error = QStringLiteral("The request to %1 failed: %2.")
                      .arg(a.Url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                          QUrl::RemoveFragment),
                           reply_->errorString());
    }
    body_.clear();
    deleteLater();
    if (context_ && done_)
        done_(a);
}

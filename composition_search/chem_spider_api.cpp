/*
 * Builds what the look-up sends and checks what it reads back. ReadAddresses gives both base
 * addresses, each ending in "/", so that ResourceUrl can join resources under them. MakeRequest
 * adds the token header only when the token passes IsValidToken. QueryJson escapes the formula
 * into the body. The readers turn JSON numbers or texts into ints and doubles, with ReadRecordId
 * building on ReadInteger. MaskSecret hides the token in every form a text may carry it.
 */
#include "composition_search/chem_spider_api.h"

#include "platform/registry.h"
#include "rtl/convert.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace chemspider {

namespace {

QUrl WithTrailingSlash(QString text)
{
    text = text.trimmed();
    if (!text.endsWith('/'))
        text += '/';
    return QUrl(text);
}

} // namespace

TAddresses ReadAddresses()
{
    QString service = QString::fromLatin1(DefaultServiceAddress);
    QString page = QString::fromLatin1(DefaultCompoundPageAddress);
    TRegistry reg;
    // Each value falls back to its default on its own; a missing key keeps both defaults.
    if (reg.OpenKey(SettingsKey, false)) {
        if (reg.ValueExists(ServiceAddressValue))
            service = reg.ReadString(ServiceAddressValue);
        if (reg.ValueExists(CompoundPageAddressValue))
            page = reg.ReadString(CompoundPageAddressValue);
    }
    return {WithTrailingSlash(service), WithTrailingSlash(page)};
}

QUrl ResourceUrl(const QUrl& base, const QString& resource, const QString& suffix)
{
    QString path = resource;
    if (!suffix.isEmpty())
        path += '/' + suffix;
    // The path is relative, so it lands under the base: suffix "abc/status" on FilterResource
    // gives "<base>compounds/v1/filter/abc/status".
    return base.resolved(QUrl(path));
}

QNetworkRequest MakeRequest(const QUrl& url, const QString& token)
{
    QNetworkRequest r(url);
    r.setRawHeader("Accept", "application/json");
    r.setRawHeader("Accept-Charset", "UTF-8, *;q=0.8");
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("ChemspiderCompounds"));
    // A token that fails the check is not sent at all, so toLatin1 only ever sees visible ASCII.
    if (!token.isEmpty() && IsValidToken(token))
        r.setRawHeader("apikey", token.toLatin1());
    return r;
}

bool IsValidToken(const QString& token)
{
    if (token.isEmpty() || token.size() > 1024)
        return false;
    for (QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    return true;
}

QString MaskSecret(QString text, const QString& secret)
{
    if (secret.isEmpty())
        return text;
    static const QString mask = QStringLiteral("********");
    QString json = secret;
    // Backslashes are escaped first; escaping them after the quote would double the backslash
    // added before the quote. For "a/b" the JSON form is "a\/b" and the percent form is "a%2Fb".
    json.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\"")).replace('/', QLatin1String("\\/"));
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    for (const QString& form : {secret, json, percent})
        text.replace(form, mask, Qt::CaseInsensitive);
    return text;
}

QByteArray QueryJson(const QString& formula)
{
    // QJsonDocument escapes the text; the brackets of the one-element array
    // are cut off again.
    QByteArray quoted = QJsonDocument(QJsonArray{formula}).toJson(QJsonDocument::Compact);
    // Compact output of ["C6H6"] is ["C6H6"]; cutting the first and last byte leaves the quoted,
    // escaped "C6H6".
    quoted = quoted.mid(1, quoted.size() - 2);
    return "{ \"formula\": " + quoted +
           ", \"options\": { \"complexity\": \"single\", \"isotopic\": \"unlabeled\" }, \"orderBy\": "
           "\"referenceCount\", \"orderDirection\": \"descending\" }";
}

bool IsValidQueryId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-' ||
                        u == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<int> ReadInteger(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Checking the range before the cast keeps the conversion defined: 3.0 gives 3, while 2.5
        // and 3e9 give nothing.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
        return std::nullopt;
    }
    if (value.isString()) {
        int n = 0;
        if (rtl::TryStrToInt(value.toString().toStdString(), n))
            return n;
    }
    return std::nullopt;
}

std::optional<int> ReadRecordId(const QJsonValue& value)
{
    const std::optional<int> id = ReadInteger(value);
    // 0 and negative ids are rejected, as are values that are not whole numbers.
    if (id && *id > 0)
        return id;
    return std::nullopt;
}

std::optional<double> ReadNumber(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        rtl::Extended x = 0;
        try {
            // The separator is fixed to ".", whatever the locale; a text that does not convert, or
            // gives an infinite or NaN value, yields nothing.
            x = rtl::StrToFloat(value.toString().toStdString(), '.');
        } catch (const rtl::EConvertError&) {
            return std::nullopt;
        }
        if (std::isfinite(static_cast<double>(x)))
            return static_cast<double>(x);
    }
    return std::nullopt;
}

QString ValueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole values below 1e15 print without an exponent (123456.0 gives "123456"). Other
        // values use 17 significant digits, so they read back exactly.
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // An absent key gives an empty text.
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

} // namespace chemspider

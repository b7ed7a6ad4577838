#pragma once
// What the ChemSpider look-up says to the web API and reads from it, apart
// from the window: addresses, request headers and bodies, and the checks
// that identifiers from the server pass before they go into an address.

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

namespace chemspider {

inline constexpr const char* DefaultServiceAddress = "https://api.rsc.org/";
inline constexpr const char* DefaultCompoundPageAddress = "https://www.chemspider.com/";

// Settings group and values (the token itself lives in the keyring).
inline constexpr const char* SettingsKey = "ChemSpider";
inline constexpr const char* ServiceAddressValue = "ServiceAddress";
inline constexpr const char* CompoundPageAddressValue = "CompoundPageAddress";
// Name of the token in the keyring.
inline constexpr const char* TokenName = "ChemSpider/ApiKey";

inline constexpr const char* FormulaResource = "compounds/v1/filter/intrinsicproperty";
inline constexpr const char* FilterResource = "compounds/v1/filter";
inline constexpr const char* RecordsResource = "compounds/v1/records";
inline constexpr const char* DetailsFields = "MonoisotopicMass, Formula, CommonName, DataSourceCount, ReferenceCount";

struct TAddresses {
    QUrl Service;
    QUrl CompoundPage;
};

// The addresses from the settings, the public ones where none is stored.
// Both end with "/", so that resources resolve below them.
TAddresses ReadAddresses();

// Base + resource + "/" + suffix, the way the REST client joins them.
QUrl ResourceUrl(const QUrl& base, const QString& resource, const QString& suffix = QString());

// A request with the client's Accept, Accept-Charset and User-Agent headers
// and, when `token` is not empty, the "apikey" header.
QNetworkRequest MakeRequest(const QUrl& url, const QString& token);

// A token fit for an HTTP header: visible ASCII, no blanks.
bool IsValidToken(const QString& token);

// `text` with the secret replaced by "********" wherever it stands: as it
// is, in any case, JSON-escaped or percent-encoded, so that an answer, an
// address or an error text that carries it shows none of it. Texts are
// masked before they are cut, shortened or split: a secret cut in two is no
// longer found, and its pieces would show. An empty secret masks nothing.
QString MaskSecret(QString text, const QString& secret);

// The query body for a formula; the formula is written as a JSON string, so
// quotes and backslashes in it cannot change the query.
QByteArray QueryJson(const QString& formula);

// A query id from the server: 1 to 128 letters, digits, "-" or "_".
bool IsValidQueryId(const QString& id);

// A record id from the server: a whole number from 1 to 2^31 - 1, given as
// a JSON number or as text.
std::optional<int> ReadRecordId(const QJsonValue& value);
// A whole number (counts, ids) given as a JSON number or as text.
std::optional<int> ReadInteger(const QJsonValue& value);
// A number given as a JSON number or as text with "." as its separator.
std::optional<double> ReadNumber(const QJsonValue& value);
// The text of a JSON value as the answer wrote it: strings as they are,
// numbers without exponent where they are whole, true/false, null.
QString ValueText(const QJsonValue& value);

} // namespace chemspider

// The runs of the ChemSpider window: search with its polling, details and
// thumbnails. Each request's answer starts the next step, so the window
// stays responsive; a run number drops answers of a run that was stopped.

#include "composition_search/chem_spider.h"

#include "composition_search/chem_spider_api.h"
#include "rtl/convert.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace chemspider;

bool IsWaitingState(const QString& s)
{
    return s == QLatin1String("Queued") || s == QLatin1String("Processing") || s == QLatin1String("PartialResults");
}

std::optional<QJsonObject> ParseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString NotJson(const TWebAnswer& a)
{
    return QStringLiteral("The answer of %1 is no JSON object.").arg(a.Url.host());
}

} // namespace

void TfrmChemSpider::Execute(const QUrl& url, const QByteArray* body, qint64 maxBytes, THandler handler)
{
    QNetworkRequest request = MakeRequest(url, apiKeyHeader_);
    sentToken_ = apiKeyHeader_;
    TWebRequest::TOptions options;
    options.TimeoutMs = TimeoutMs;
    options.MaxBytes = maxBytes;
    // Every request goes into the log as it is sent, the token masked.
    QString line = QStringLiteral("%1 %2").arg(body ? QStringLiteral("POST") : QStringLiteral("GET"), url.toString());
    if (!apiKeyHeader_.isEmpty())
        line += QStringLiteral("  (apikey: ********)");
    Log(line);
    if (body)
        Log(QString::fromUtf8(*body));
    const int run = runId_;
    auto done = [this, run, handler](const TWebAnswer& a) {
        // An answer to a run that was cancelled meanwhile is dropped.
        if (run != runId_)
            return;
        pending_ = nullptr;
        (this->*handler)(a);
    };
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        pending_ = TWebRequest::Post(request, *body, options, this, done);
    } else {
        pending_ = TWebRequest::Get(request, options, this, done);
    }
}

void TfrmChemSpider::BeginRun(TRun run)
{
    run_ = run;
    ++runId_;
    btnCancel->setEnabled(true);
    setCursor(Qt::BusyCursor);
}

void TfrmChemSpider::EndRun()
{
    run_ = TRun::None;
    ++runId_;
    pollTimer_.stop();
    if (pending_)
        pending_->Abort();
    pending_ = nullptr;
    btnCancel->setEnabled(false);
    unsetCursor();
}

void TfrmChemSpider::btnCancelClick()
{
    if (run_ == TRun::None)
        return;
    if (run_ == TRun::Search)
        FailSearch(QString());
    else
        EndRowRun(QString());
    JvSpecialProgress1->SetCaption("Cancelled");
    Log("Cancelled");
}

QString TfrmChemSpider::Shown(const QString& text) const
{
    QString shown = MaskSecret(text, Token);
    if (sentToken_ != Token)
        shown = MaskSecret(std::move(shown), sentToken_);
    return shown;
}

void TfrmChemSpider::Log(const QString& line)
{
    // Masked first: a cut through the token would leave pieces of it that
    // no longer match.
    QString text = Shown(line);
    if (text.size() > MaxLoggedChars)
        text = text.left(MaxLoggedChars) + QStringLiteral(" ...");
    Memo1->appendPlainText(text);
}

void TfrmChemSpider::LogAnswer(const TWebAnswer& a)
{
    Log(QString::fromUtf8(a.Body));
    Log(QString::number(a.Status));
}

// ---- Search

void TfrmChemSpider::btnSearchClick()
{
    if (run_ != TRun::None || readingToken_)
        return;
    btnSearch->setEnabled(false);
    btnResults->setEnabled(false);
    btnThumbs->setEnabled(false);
    JvSpecialProgress1->SetCaption("Searching...");
    BeginRun(TRun::Search);
    RunSearch([this](bool complete) {
        // Only a query that ran to its end gives rows worth details, and
        // only listed rows have pictures.
        if (complete)
            btnResults->setEnabled(true);
        btnSearch->setEnabled(!Token.isEmpty());
        btnThumbs->setEnabled(JvListView1->rowCount() > 0);
    });
}

void TfrmChemSpider::RunSearch(std::function<void(bool)> finished)
{
    searchFinished_ = std::move(finished);
    JvListView1->setRowCount(0);
    ImageList1.clear();
    QString why;
    if (!IsSecureServiceUrl(ServiceAddress, &why)) {
        FailSearch(QStringLiteral("The ChemSpider service address is not used: %1").arg(why));
        return;
    }
    queryBody_ = QueryJson(edFormula->text());
    LastStatusCode = 0;
    Execute(ResourceUrl(ServiceAddress, FormulaResource), &queryBody_, MaxJsonBytes,
            &TfrmChemSpider::RESTRequestFormulaAfterExecute);
}

void TfrmChemSpider::FailSearch(const QString& message)
{
    JvSpecialProgress1->SetCaption("Error");
    auto finished = std::move(searchFinished_);
    searchFinished_ = nullptr;
    EndRun();
    if (finished)
        finished(false);
    if (!message.isEmpty()) {
        Log(message);
        ShowError(message);
    }
}

void TfrmChemSpider::RESTRequestFormulaAfterExecute(const TWebAnswer& a)
{
    if (!a.Answered) {
        FailSearch(a.Error);
        return;
    }
    LogAnswer(a);
    LastStatusCode = a.Status;
    if (LastStatusCode != 200) {
        // The log shows the answer; the caption tells that the search ended.
        FailSearch(QString());
        return;
    }
    Log("Request successfully performed");
    const std::optional<QJsonObject> answer = ParseObject(a.Body);
    if (!answer) {
        FailSearch(NotJson(a));
        return;
    }
    QueryId = ValueText(answer->value("queryId"));
    Log(QueryId);
    // The id goes into the addresses of the next requests.
    if (!IsValidQueryId(QueryId)) {
        FailSearch(QStringLiteral("The answer of %1 holds no valid query id.").arg(a.Url.host()));
        return;
    }
    pollClock_.start();
    PollStatus();
}

bool TfrmChemSpider::LogFilterAnswer(const TWebAnswer& a)
{
    if (!a.Answered) {
        FailSearch(a.Error);
        return false;
    }
    LogAnswer(a);
    return true;
}

void TfrmChemSpider::PollStatus()
{
    Execute(ResourceUrl(ServiceAddress, FilterResource, QueryId + "/status"), nullptr, MaxJsonBytes,
            &TfrmChemSpider::RESTRequestResultsReadyAfterExecute);
}

void TfrmChemSpider::RESTRequestResultsReadyAfterExecute(const TWebAnswer& a)
{
    if (!LogFilterAnswer(a))
        return;
    const std::optional<QJsonObject> answer = ParseObject(a.Body);
    // A failed or unreadable answer gives an empty state, which ends polling.
    QueryStatus = answer ? ValueText(answer->value("status")) : QString();
    Log(QueryStatus);
    JvSpecialProgress1->SetCaption(Shown(QueryStatus));
    if (IsWaitingState(QueryStatus)) {
        if (pollClock_.elapsed() >= PollDeadlineMs) {
            FailSearch(QStringLiteral("The ChemSpider query did not finish within %1 seconds.")
                           .arg(PollDeadlineMs / 1000.0, 0, 'g', 3));
            return;
        }
        pollTimer_.start(PollIntervalMs);
        return;
    }
    if (QueryStatus != QLatin1String("Complete")) {
        FailSearch(QString());
        return;
    }
    const std::optional<int> count = ReadInteger(answer->value("count"));
    if (!count || *count < 0) {
        FailSearch(QStringLiteral("The answer of %1 holds no valid hit count.").arg(a.Url.host()));
        return;
    }
    hitCount_ = *count;
    QueryStatus = QString::number(hitCount_);
    // Details are fetched for listed rows only.
    sedNoResults->setMaximum(std::min(hitCount_, MaxListedRecords));
    sedNoResults->setValue(std::min(hitCount_, MaxListedRecords));
    Log(QueryStatus);
    JvSpecialProgress1->SetCaption(QueryStatus);
    JvListView1->setRowCount(0);
    ImageList1.clear();
    Execute(ResourceUrl(ServiceAddress, FilterResource, QueryId + "/results"), nullptr, MaxJsonBytes,
            &TfrmChemSpider::RESTRequestResultsAfterExecute);
}

void TfrmChemSpider::RESTRequestResultsAfterExecute(const TWebAnswer& a)
{
    if (!LogFilterAnswer(a))
        return;
    const std::optional<QJsonObject> answer = ParseObject(a.Body);
    if (!answer && a.Status == 200) {
        FailSearch(NotJson(a));
        return;
    }
    if (answer && ValueText(answer->value("limitedToMaxAllowed")) == QLatin1String("false")) {
        Log("Sucessfully retrieved results list!");
        const QJsonArray results = answer->value("results").toArray();
        // A list is for reading: an answer of millions of ids would freeze
        // the window and fill the memory with rows.
        const qsizetype listed = std::min<qsizetype>(results.size(), MaxListedRecords);
        if (listed < results.size())
            Log(QStringLiteral("The answer lists %1 record ids; only the first %2 are shown.")
                    .arg(results.size())
                    .arg(listed));
        // Every id is checked before the first row is made; the rows before
        // an invalid one are listed.
        std::vector<int> ids;
        ids.reserve(static_cast<size_t>(listed));
        qsizetype bad = -1;
        for (qsizetype i = 0; i < listed && bad < 0; ++i) {
            if (const std::optional<int> id = ReadRecordId(results.at(i)))
                ids.push_back(*id);
            else
                bad = i;
        }
        const int n = static_cast<int>(ids.size());
        JvListView1->setRowCount(n);
        for (int i = 0; i < n; ++i) {
            const QString text = QString::number(ids[static_cast<size_t>(i)]);
            SetRowText(i, colStructure, text);
            SetRowText(i, colRecordNo, text);
        }
        // The count of the status answer is the scale; a count of 0, or an
        // answer that lists more, must not divide by zero or pass the end.
        const double scale = hitCount_ > 0 ? hitCount_ : n;
        if (n > 0)
            JvSpecialProgress1->setValue(static_cast<int>(std::clamp(std::trunc(n / scale * 100), 0.0, 100.0)));
        if (bad >= 0) {
            FailSearch(QStringLiteral("The answer of %1 holds an invalid record id: %2")
                           .arg(a.Url.host(), Shown(ValueText(results.at(bad))).left(100)));
            return;
        }
    }
    auto finished = std::move(searchFinished_);
    searchFinished_ = nullptr;
    EndRun();
    if (finished)
        finished(true);
}

void TfrmChemSpider::SetRowText(int row, int column, const QString& text)
{
    QTableWidgetItem* item = JvListView1->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        JvListView1->setItem(row, column, item);
    }
    item->setText(Shown(text));
}

// ---- Details and thumbnails

QPushButton* TfrmChemSpider::OtherRowButton(TRun run) const
{
    return run == TRun::Details ? btnThumbs : btnResults;
}

void TfrmChemSpider::StartRowRun(TRun run)
{
    // "Get Results" and "Get Thumbnails" are disabled by their own use; the
    // other one only while the run lasts.
    btnSearch->setEnabled(false);
    (run == TRun::Details ? btnResults : btnThumbs)->setEnabled(false);
    otherRowButtonWasEnabled_ = OtherRowButton(run)->isEnabled();
    OtherRowButton(run)->setEnabled(false);
    BeginRun(run);
    row_ = 0;
    NextRow();
}

void TfrmChemSpider::NextRow()
{
    // The spin edit is read on every pass: the user may change it meanwhile.
    const int limit = std::min(sedNoResults->value(), JvListView1->rowCount());
    if (row_ >= limit) {
        JvSpecialProgress1->setValue(100);
        EndRowRun(QString());
        return;
    }
    JvSpecialProgress1->setValue(static_cast<int>(static_cast<qint64>(row_) * 100 / limit));
    const QString id = JvListView1->item(row_, colStructure)->text();
    if (run_ == TRun::Details)
        GetRecordDetails(id);
    else
        GetRecordImage(id);
}

void TfrmChemSpider::EndRowRun(const QString& message)
{
    const TRun run = run_;
    EndRun();
    btnSearch->setEnabled(!Token.isEmpty());
    OtherRowButton(run)->setEnabled(otherRowButtonWasEnabled_);
    if (!message.isEmpty()) {
        Log(message);
        ShowError(message);
    }
}

void TfrmChemSpider::btnResultsClick()
{
    if (run_ == TRun::None)
        StartRowRun(TRun::Details);
}

void TfrmChemSpider::GetRecordDetails(const QString& id)
{
    // Nothing of the previous record may show up in this one's row.
    RecordId = 0;
    RecordName.clear();
    RecordFormula.clear();
    RecordMass = 0;
    RecordRefCount = 0;
    RecordSourceCount = 0;
    recordRead_ = recordHasMass_ = recordHasRefCount_ = false;
    QUrl url = ResourceUrl(ServiceAddress, RecordsResource, id + "/details");
    QUrlQuery query;
    query.addQueryItem("fields", QString::fromLatin1(DetailsFields));
    url.setQuery(query);
    Execute(url, nullptr, MaxJsonBytes, &TfrmChemSpider::RESTRequestGetRecordAfterExecute);
}

void TfrmChemSpider::RESTRequestGetRecordAfterExecute(const TWebAnswer& a)
{
    if (!a.Answered) {
        EndRowRun(a.Error);
        return;
    }
    LogAnswer(a);
    if (a.Status == 200) {
        if (const std::optional<QJsonObject> answer = ParseObject(a.Body)) {
            recordRead_ = true;
            for (auto it = answer->begin(); it != answer->end(); ++it) {
                const QString key = it.key().toLower();
                const QJsonValue value = it.value();
                // A key can match several tests, as "id" is part of others.
                if (key.contains("id"))
                    RecordId = ReadInteger(value).value_or(0);
                if (key.contains("commonname"))
                    RecordName = ValueText(value);
                if (key.contains("formula"))
                    RecordFormula = ValueText(value);
                if (key.contains("monoisotopicmass")) {
                    const std::optional<double> mass = ReadNumber(value);
                    recordHasMass_ = mass.has_value();
                    RecordMass = mass.value_or(0);
                }
                if (key.contains("datasourcecount"))
                    RecordSourceCount = ReadInteger(value).value_or(0);
                if (key.contains("referencecount")) {
                    const std::optional<int> refs = ReadInteger(value);
                    recordHasRefCount_ = refs.has_value();
                    RecordRefCount = refs.value_or(0);
                }
            }
        }
    }
    SetRowText(row_, colName, recordRead_ ? RecordName : QString());
    SetRowText(row_, colMF, recordRead_ ? RecordFormula : QString());
    SetRowText(row_, colMass,
               recordHasMass_ ? QString::fromStdString(rtl::FloatToStrGeneral(RecordMass, 15, rtl::DecimalSeparator()))
                              : QString());
    SetRowText(row_, colRefCount, recordHasRefCount_ ? QString::number(RecordRefCount) : QString());
    ++row_;
    NextRow();
}

void TfrmChemSpider::btnThumbsClick()
{
    if (run_ != TRun::None)
        return;
    ImageList1.clear();
    for (int r = 0; r < JvListView1->rowCount(); ++r)
        if (QTableWidgetItem* item = JvListView1->item(r, colStructure))
            item->setIcon(QIcon());
    StartRowRun(TRun::Thumbnails);
}

void TfrmChemSpider::GetRecordImage(const QString& id)
{
    // A failed request must not bring back the previous record's picture.
    ImageBytes.clear();
    // The picture comes as Base64 inside JSON: 4/3 of its size and a margin.
    const qint64 limit = MaxImageBytes / 3 * 4 + 64 * 1024;
    Execute(ResourceUrl(ServiceAddress, RecordsResource, id + "/image"), nullptr, limit,
            &TfrmChemSpider::RESTRequestImageAfterExecute);
}

void TfrmChemSpider::RESTRequestImageAfterExecute(const TWebAnswer& a)
{
    if (!a.Answered) {
        EndRowRun(a.Error);
        return;
    }
    // The picture's Base64 text would fill the log: its length stands in.
    const std::optional<QJsonObject> logged = ParseObject(a.Body);
    if (logged && logged->value("image").isString()) {
        QJsonObject shown = *logged;
        shown.insert("image", QStringLiteral("<%1 characters of Base64>").arg(logged->value("image").toString().size()));
        Log(QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
        Log(QString::number(a.Status));
    } else {
        LogAnswer(a);
    }
    if (a.Status == 200) {
        if (const std::optional<QJsonObject> answer = ParseObject(a.Body)) {
            const QByteArray base64 = answer->value("image").toString().toLatin1();
            const QByteArray::FromBase64Result decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && decoded.decoded.size() <= MaxImageBytes)
                ImageBytes = decoded.decoded;
        }
    }
    const QPixmap picture = AddThumbnail(ImageBytes);
    ImageList1.push_back(picture);
    if (!picture.isNull()) {
        if (QTableWidgetItem* item = JvListView1->item(row_, colStructure))
            item->setIcon(QIcon(picture));
        JvListView1->setRowHeight(row_, std::max(JvListView1->rowHeight(row_), picture.height() + 4));
    }
    ++row_;
    NextRow();
}

QPixmap TfrmChemSpider::AddThumbnail(const QByteArray& bytes)
{
    // Pictures are PNG files; anything else is not handed to a decoder.
    if (!bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QPixmap();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size is read from the header before any pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        return QPixmap();
    QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    if (image.width() > MaxThumbnailSide || image.height() > MaxThumbnailSide)
        image = image.scaled(MaxThumbnailSide, MaxThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QPixmap picture = QPixmap::fromImage(image);
    JvListView1->setIconSize(picture.size().expandedTo(JvListView1->iconSize()));
    return picture;
}

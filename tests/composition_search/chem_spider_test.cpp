// The ChemSpider look-up driven offscreen against a scripted ChemSpider
// service on 127.0.0.1, with the token in an in-memory keyring.

#include "local_http_server.h"
#include "qt_test_support.h"

#include "composition_search/calc_sf.h"
#include "composition_search/chem_spider.h"
#include "composition_search/chem_spider_api.h"
#include "composition_search/chem_spider_settings.h"
#include "engine/formula.h"
#include "platform/registry.h"
#include "platform/token_store.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QBuffer>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <optional>

// Catches what the window hands to the browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to Open, in the order it came; tests read it after double-clicking a result
    // row.
    QList<QUrl> Opened;
public slots:
    // setUrlHandler in SetUp finds this slot by its name "Open", so renaming it breaks the hook;
    // it records the URL and launches nothing.
    void Open(const QUrl& url) { Opened.push_back(url); }
};

namespace {

// No four characters in a row of it are digits only: a piece of it could
// otherwise turn up in a port number of the local test servers.
constexpr const char* kToken = "T0k3n-Secret-qZ8wX2vB9m-47e1";
// The exact bytes the first POST must carry for the formula C6H6. It is compared byte for byte and
// also expected as a log line, so spacing and key order matter.
const QByteArray kQueryBody = "{ \"formula\": \"C6H6\", \"options\": { \"complexity\": \"single\", \"isotopic\": "
                              "\"unlabeled\" }, \"orderBy\": \"referenceCount\", \"orderDirection\": \"descending\" }";

// Compact output has no whitespace, so scripted bodies match the log lines the tests expect
// character for character.
QByteArray Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Builds a solid-colour PNG of w by h pixels in memory, so a test can check the decoded
// thumbnail's size (40 by 30 later) without a file.
QByteArray PngBytes(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // QBuffer writes into `bytes`; it must be opened for writing before QImage::save can append
    // the PNG to it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The service as a test scripts it: answers by path, the status answers in
// turn (the last one repeats).
struct TFakeService {
    // The queryId returned here is the id the tests expect in every status and results path.
    TScriptedAnswer Query{200, R"({"queryId":"5d2b7c3e-0f1a-4b6c-9e8d-123456789abc"})"};
    // Three answers, so a default search polls exactly three times: Queued, Processing, then
    // Complete with a count of 12. That gives the five requests of the first test: one POST, three
    // status requests and one results request.
    std::vector<TScriptedAnswer> Statuses{{200, R"({"status":"Queued"})"},
                                          {200, R"({"status":"Processing"})"},
                                          {200, R"({"status":"Complete","count":12})"}};
    // Filled in by the constructor with the twelve ids that match the count of 12.
    TScriptedAnswer Results;
    // Keys are path suffixes such as "241/details" or "241/image". A suffix with no entry gets the
    // 404 answer from Answer.
    std::map<QString, TScriptedAnswer> Records; // by path below /compounds/v1/records/
    // Counts the status requests served. Only assigning a new TFakeService resets it, which is why
    // looping tests do `service = TFakeService()` before each case.
    size_t statusIndex = 0;

    TFakeService()
    {
        QJsonArray ids;
        // Ids 241 to 252, one per row of the list the first tests expect.
        for (int i = 0; i < 12; ++i)
            ids.append(241 + i);
        Results = {200, Json({{"limitedToMaxAllowed", false}, {"results", ids}})};
    }

    // Dispatch order matters. The query path is matched exactly. Any path ending in /status or
    // /results matches whatever query id it carries. Record paths are looked up by their suffix,
    // and everything else gets a 404 with a JSON message.
    TScriptedAnswer Answer(const TRecordedRequest& r)
    {
        const QString prefix = "/compounds/v1/";
        if (r.Path == prefix + "filter/intrinsicproperty")
            return Query;
        if (r.Path.endsWith("/status")) {
            // The index is clamped, so once the list runs out its last answer repeats. With a
            // single Processing entry, every poll sees Processing until the window's deadline.
            const TScriptedAnswer& a = Statuses.at(std::min(statusIndex, Statuses.size() - 1));
            ++statusIndex;
            return a;
        }
        if (r.Path.endsWith("/results"))
            return Results;
        const QString records = prefix + "records/";
        if (r.Path.startsWith(records)) {
            // mid() drops the "/compounds/v1/records/" prefix. For example,
            // "/compounds/v1/records/241/details" is looked up as "241/details".
            auto it = Records.find(r.Path.mid(records.size()));
            if (it != Records.end())
                return it->second;
        }
        // Tests rely on this answer. A record picture that was never scripted shows in the log as
        // this body and the code 404.
        return {404, R"({"message":"not found"})"};
    }
};

// A record's details answer. The id is always 1 and the data-source count always 3; only the name,
// formula, mass and reference count vary per test.
QByteArray Details(const QString& name, const QString& formula, double mass, int refs)
{
    return Json({{"id", 1}, {"commonName", name}, {"formula", formula}, {"monoisotopicMass", mass},
                 {"dataSourceCount", 3}, {"referenceCount", refs}});
}

// Wraps PNG bytes as Base64 in an "image" field, the shape of a records/<id>/image answer.
QByteArray Image(const QByteArray& png) { return Json({{"image", QString::fromLatin1(png.toBase64())}}); }

class ChemSpider : public ::testing::Test {
protected:
    // The order of the steps matters. The decimal separator is set so masses read "78.046950192".
    // The token goes into the keyring before Show reads it. The server is routed to `service` and
    // pointed at by the settings. https pages go to the catcher. Short timeouts and 10 ms polls
    // keep each test fast.
    void SetUp() override
    {
        rtl::SetDecimalSeparator('.');
        // Each test works on the window frmChemSpider points to, so the fixture resets the fields
        // the tests depend on instead of creating a window.
        ASSERT_NE(frmChemSpider, nullptr);
        w = frmChemSpider;
        auto store = std::make_unique<TMemoryTokenStore>();
        store->Entries.insert(chemspider::TokenName, kToken);
        // A raw pointer kept before ownership moves to SetTokenStore, so tests can read and change
        // Entries and Available afterwards.
        keyring = store.get();
        SetTokenStore(std::move(store));
        // Captures `this` rather than the service, so reassigning `service` in a test takes effect
        // for the next request.
        server.Script = [this](const TRecordedRequest& r) { return service.Answer(r); };
        PointSettingsAt(server.Base().toString(), "https://pages.test/");
        QDesktopServices::setUrlHandler("https", &catcher, "Open");
        w->TimeoutMs = 3000;
        // Polls 10 ms apart with a 3 s deadline; the polling test widens both to measure the
        // pause.
        w->PollIntervalMs = 10;
        w->PollDeadlineMs = 3000;
        w->edFormula->setText("C6H6");
        // Clearing the log and draining the message boxes here means each test sees only the lines
        // and messages it caused.
        w->Memo1->clear();
        TakeMessages();
        Show();
    }
    void TearDown() override
    {
        // An answer that found no dialog must not write into a finished test.
        answer.reset();
        w->close();
        QDesktopServices::unsetUrlHandler("https");
        TakeMessages();
    }

    // Opens the settings key, creating it because of `true`, and writes both addresses before the
    // window is shown.
    static void PointSettingsAt(const QString& service, const QString& page)
    {
        TRegistry reg;
        reg.OpenKey(chemspider::SettingsKey, true);
        reg.WriteString(chemspider::ServiceAddressValue, service);
        reg.WriteString(chemspider::CompoundPageAddressValue, page);
        reg.CloseKey();
    }
    // The window reads its token asynchronously after show(). Waiting until ReadingToken() is
    // false means Token and the Search button already reflect the keyring when the test acts.
    void Show()
    {
        w->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->ReadingToken(); }, 5000));
    }
    // Waits until no search, details run or thumbnail run is active. It returns false when the
    // timeout passes, so callers wrap it in ASSERT_TRUE.
    bool Idle(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return w->Running() == TfrmChemSpider::TRun::None; }, timeoutMs);
    }
    void Search()
    {
        // Search is enabled only with a token, so this also checks that the fixture's token was
        // read.
        ASSERT_TRUE(w->btnSearch->isEnabled());
        QTest::mouseClick(w->btnSearch, Qt::LeftButton);
        ASSERT_TRUE(Idle());
    }
    // An empty log splits into one empty string, so a log holding only an error message has
    // exactly one line.
    QStringList LogLines() const { return w->Memo1->toPlainText().split('\n'); }
    QString Cell(int row, int column) const
    {
        // A missing item reads as an empty string, so cells never filled compare equal to "" just
        // like cleared ones.
        const QTableWidgetItem* item = w->JvListView1->item(row, column);
        return item ? item->text() : QString();
    }
    bool HasIcon(int row) const
    {
        const QTableWidgetItem* item = w->JvListView1->item(row, TfrmChemSpider::colStructure);
        return item && !item->icon().isNull();
    }
    // The progress widget's caption: a count, "Error" or "Cancelled" in these tests.
    QString Caption() const { return w->JvSpecialProgress1->Caption(); }
    // Enabled state of Search, Get Results and Get Thumbnails.
    std::tuple<bool, bool, bool> Buttons() const
    {
        return {w->btnSearch->isEnabled(), w->btnResults->isEnabled(), w->btnThumbs->isEnabled()};
    }
    // Answers the settings dialog when it shows up.
    void AnswerSettings(const QString& token, bool ok, QString* shown = nullptr)
    {
        // Captures by value, so the token and the `shown` pointer outlive this call; the
        // pointed-to string must still exist when the reply runs.
        answer.emplace([=] {
            if (shown)
                *shown = frmChemSpiderSettings->edToken->text();
            frmChemSpiderSettings->edToken->setText(token);
            (ok ? frmChemSpiderSettings->btnOK : frmChemSpiderSettings->btnCancel)->click();
        });
    }

    TfrmChemSpider* w = nullptr;
    // Empty until AnswerSettings queues a reply; TearDown resets it.
    std::optional<TPendingCall> answer;
    TMemoryTokenStore* keyring = nullptr;
    TLocalHttpServer server;
    TFakeService service;
    TUrlCatcher catcher;
};

} // namespace

TEST_F(ChemSpider, SearchSendsTheExactRequestsPollsAndListsTheRecords)
{
    // A maximum of 5 from an earlier search, so the test proves the search replaces it with the
    // new count of 12.
    w->sedNoResults->setMaximum(5); // an earlier search found 5
    Search();

    // One POST, three status polls (one per scripted status) and one results request.
    ASSERT_EQ(server.Requests.size(), 5u);
    const TRecordedRequest& q = server.Requests[0];
    EXPECT_EQ(q.Method, "POST");
    EXPECT_EQ(q.Path, "/compounds/v1/filter/intrinsicproperty");
    EXPECT_EQ(q.Body, kQueryBody);
    // The query is sent as text/plain even though its body is JSON; the test pins that exact
    // header.
    EXPECT_EQ(q.Header("Content-Type"), "text/plain");
    for (const TRecordedRequest& r : server.Requests) {
        SCOPED_TRACE(r.Path.toStdString());
        EXPECT_EQ(r.Header("apikey"), kToken);
        // Checks the key is sent once, not only that a header of that name exists.
        EXPECT_EQ(r.HeaderCount("apikey"), 1);
        EXPECT_EQ(r.Header("Accept"), "application/json");
        EXPECT_EQ(r.Header("Accept-Charset"), "UTF-8, *;q=0.8");
        EXPECT_EQ(r.Header("User-Agent"), "ChemspiderCompounds");
    }
    const QString id = "5d2b7c3e-0f1a-4b6c-9e8d-123456789abc";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(server.Requests[i].Method, "GET");
        EXPECT_EQ(server.Requests[i].Path, "/compounds/v1/filter/" + id + "/status");
    }
    EXPECT_EQ(server.Requests[4].Path, "/compounds/v1/filter/" + id + "/results");

    // The base URL ends in "/", so paths are appended without a separator.
    const QString base = server.Base().toString();
    const QString get = "GET " + base + "compounds/v1/filter/" + id;
    // Each logged request line ends with the key masked as eight asterisks, never the token.
    const QString key = "  (apikey: ********)";
    // The log pattern per request is: the request line, the body for a POST, the raw answer, the
    // status code, then what was read from it. After the last poll, for example, that is
    // "Complete" and then the count "12".
    const QStringList expected = {"POST " + base + "compounds/v1/filter/intrinsicproperty" + key,
                                  QString::fromUtf8(kQueryBody),
                                  R"({"queryId":"5d2b7c3e-0f1a-4b6c-9e8d-123456789abc"})",
                                  "200",
                                  "Request successfully performed",
                                  id,
                                  get + "/status" + key,
                                  R"({"status":"Queued"})",
                                  "200",
                                  "Queued",
                                  get + "/status" + key,
                                  R"({"status":"Processing"})",
                                  "200",
                                  "Processing",
                                  get + "/status" + key,
                                  R"({"status":"Complete","count":12})",
                                  "200",
                                  "Complete",
                                  "12",
                                  get + "/results" + key,
                                  QString::fromUtf8(service.Results.Body),
                                  "200",
                                  "Sucessfully retrieved results list!"};
    EXPECT_EQ(LogLines(), expected);

    // The count from the Complete status becomes the caption, the query status and the maximum and
    // value of the row-count box.
    EXPECT_EQ(Caption(), "12");
    EXPECT_EQ(w->QueryStatus, "12");
    EXPECT_EQ(w->LastStatusCode, 200);
    EXPECT_EQ(w->sedNoResults->maximum(), 12);
    EXPECT_EQ(w->sedNoResults->value(), 12);
    EXPECT_EQ(w->JvSpecialProgress1->value(), 100);
    ASSERT_EQ(w->JvListView1->rowCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Cell(i, TfrmChemSpider::colStructure), QString::number(241 + i));
        EXPECT_EQ(Cell(i, TfrmChemSpider::colRecordNo), QString::number(241 + i));
    }
    // After a search that listed rows, all three buttons are usable.
    EXPECT_EQ(Buttons(), std::make_tuple(true, true, true));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, ResultsAndThumbnailsTreatTheFirstRowsAndTheCompoundPageOpens)
{
    for (int i = 0; i < 12; ++i) {
        const QString id = QString::number(241 + i);
        // Every row gets details and a 40 by 30 picture, so the rows left empty can only be the
        // ones the runs skip.
        service.Records[id + "/details"] = {200, Details("Name " + id, "C_{6}H_{6}", 78.046950192, 100 + i)};
        service.Records[id + "/image"] = {200, Image(PngBytes(40, 30, Qt::blue))};
    }
    Search();
    server.Requests.clear();
    // Limits both runs to the first five rows, ids 241 to 245.
    w->sedNoResults->setValue(5);

    QTest::mouseClick(w->btnResults, Qt::LeftButton);
    // All three buttons are disabled as soon as the run starts, before any answer arrives.
    EXPECT_EQ(Buttons(), std::make_tuple(false, false, false));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(server.Requests.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(server.Requests[i].Path, QString("/compounds/v1/records/%1/details").arg(241 + i));
        // Each details request asks for the fields listed in chemspider::DetailsFields as its
        // query string.
        EXPECT_EQ(server.Requests[i].Query, "fields=" + QString(chemspider::DetailsFields));
    }
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Rows 5 to 11 stay empty because only the first five were fetched.
        EXPECT_EQ(Cell(i, TfrmChemSpider::colName), i < 5 ? QString("Name %1").arg(241 + i) : QString());
        EXPECT_EQ(Cell(i, TfrmChemSpider::colMF), i < 5 ? "C_{6}H_{6}" : "");
        EXPECT_EQ(Cell(i, TfrmChemSpider::colMass), i < 5 ? "78.046950192" : "");
        EXPECT_EQ(Cell(i, TfrmChemSpider::colRefCount), i < 5 ? QString::number(100 + i) : QString());
    }
    // "Get Results" waits for the next search.
    EXPECT_EQ(Buttons(), std::make_tuple(true, false, true));
    EXPECT_EQ(w->JvSpecialProgress1->value(), 100);

    server.Requests.clear();
    QTest::mouseClick(w->btnThumbs, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    ASSERT_EQ(server.Requests.size(), 5u);
    // The fifth picture request is for id 245; picture requests carry no query string.
    EXPECT_EQ(server.Requests[4].Path, "/compounds/v1/records/245/image");
    EXPECT_TRUE(server.Requests[4].Query.isEmpty());
    // One decoded image per fetched row, kept in row order.
    ASSERT_EQ(w->ImageList1.size(), 5u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(HasIcon(i), i < 5) << i;
    EXPECT_EQ(w->ImageList1[0].size(), QSize(40, 30));
    // After the pictures are in, only Search stays enabled.
    EXPECT_EQ(Buttons(), std::make_tuple(true, false, false));

    // Row 2 holds id 243, and the page address is the configured page base plus
    // "Chemical-Structure.243.html".
    w->JvListView1ItemDblClick(2);
    ASSERT_EQ(catcher.Opened.size(), 1);
    EXPECT_EQ(catcher.Opened[0], QUrl("https://pages.test/Chemical-Structure.243.html"));
}

TEST_F(ChemSpider, AFailedOrPartialRecordLeavesItsCellsEmptyInsteadOfRepeatingThePreviousOne)
{
    // limitedToMaxAllowed is a string here, not a boolean, and the four ids are still listed.
    service.Results = {200, R"({"limitedToMaxAllowed":"false","results":[10,11,12,13]})"};
    service.Statuses = {{200, R"({"status":"Complete","count":4})"}};
    // Record 10 is complete, 11 answers 500, 12 has only a name and 13 is not JSON. The pictures
    // are valid, 503, Base64 of non-PNG bytes and not Base64.
    service.Records["10/details"] = {200, Details("benzene", "C_{6}H_{6}", 78.04695, 5000)};
    service.Records["11/details"] = {500, R"({"message":"down"})"};
    service.Records["12/details"] = {200, R"({"commonName":"partial"})"};
    service.Records["13/details"] = {200, "{broken"};
    service.Records["10/image"] = {200, Image(PngBytes(20, 20, Qt::red))};
    service.Records["11/image"] = {503, "{}"};
    service.Records["12/image"] = {200, Image("not a png")};
    service.Records["13/image"] = {200, R"({"image":"%%%not base64%%%"})"};
    Search();
    // The user's decimal separator shows, and stays the process's one.
    rtl::SetDecimalSeparator(',');
    QTest::mouseClick(w->btnResults, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    // The run must leave the process-wide separator as the user set it.
    EXPECT_EQ(rtl::DecimalSeparator(), ',');
    rtl::SetDecimalSeparator('.');

    EXPECT_EQ(Cell(0, TfrmChemSpider::colName), "benzene");
    // The mass uses the separator in force during the run, so 78.04695 shows as "78,04695".
    EXPECT_EQ(Cell(0, TfrmChemSpider::colMass), "78,04695");
    EXPECT_EQ(Cell(0, TfrmChemSpider::colRefCount), "5000");
    for (int column : {TfrmChemSpider::colName, TfrmChemSpider::colMF, TfrmChemSpider::colMass,
                       TfrmChemSpider::colRefCount}) {
        // Rows 1 and 3 stay empty in every column instead of showing row 0's values again.
        EXPECT_EQ(Cell(1, column), "") << column;
        EXPECT_EQ(Cell(3, column), "") << column;
    }
    // Only the field the answer carried is filled; the missing ones stay empty.
    EXPECT_EQ(Cell(2, TfrmChemSpider::colName), "partial");
    EXPECT_EQ(Cell(2, TfrmChemSpider::colMF), "");
    EXPECT_EQ(Cell(2, TfrmChemSpider::colMass), "");
    EXPECT_EQ(Cell(2, TfrmChemSpider::colRefCount), "");

    QTest::mouseClick(w->btnThumbs, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(HasIcon(0));
    EXPECT_FALSE(HasIcon(1));
    EXPECT_FALSE(HasIcon(2));
    EXPECT_FALSE(HasIcon(3));
    // No picture bytes are kept once the thumbnail run is over.
    EXPECT_TRUE(w->ImageBytes.isEmpty());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, AnswersThatEndTheSearchLeaveTheButtonsUsable)
{
    // One row of the table: what the service answers, the caption expected, whether Get Results
    // stays enabled, whether one message box appears and how many rows are listed.
    struct Case {
        const char* name;
        std::function<void(TFakeService&)> script;
        const char* caption;
        bool resultsEnabled;
        bool message; // a box tells what went wrong
        int rows;
    };
    // In the "invalid record id" case, only the id before the bad one is listed, giving one row.
    // In the "limited to the maximum" case, the caption keeps the count 12 and Get Results stays
    // enabled with no rows.
    const std::vector<Case> cases = {
        {"token refused", [](TFakeService& s) { s.Query = {401, R"({"message":"Invalid API key"})"}; }, "Error",
         false, false, 0},
        {"query failed", [](TFakeService& s) { s.Statuses = {{200, R"({"status":"Failed"})"}}; }, "Error", false,
         false, 0},
        {"status request failed", [](TFakeService& s) { s.Statuses = {{500, R"({"message":"x"})"}}; }, "Error",
         false, false, 0},
        {"limited to the maximum",
         [](TFakeService& s) { s.Results = {200, R"({"limitedToMaxAllowed":true,"results":[1,2,3]})"}; }, "12",
         true, false, 0},
        {"malformed query answer", [](TFakeService& s) { s.Query = {200, R"({"queryId": "abc)"}; }, "Error", false,
         true, 0},
        {"malformed status answer", [](TFakeService& s) { s.Statuses = {{200, "<html>busy</html>"}}; }, "Error",
         false, false, 0},
        {"malformed results answer", [](TFakeService& s) { s.Results = {200, "[1,2"}; }, "Error", false, true, 0},
        {"invalid record id",
         [](TFakeService& s) { s.Results = {200, R"({"limitedToMaxAllowed":false,"results":[7,"8/../x",9]})"}; },
         "Error", false, true, 1},
        {"negative count", [](TFakeService& s) { s.Statuses = {{200, R"({"status":"Complete","count":-1})"}}; },
         "Error", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service also resets the status index, so each case polls from its first scripted
        // answer.
        service = TFakeService();
        c.script(service);
        w->Memo1->clear();
        Search();
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(w->JvListView1->rowCount(), c.rows);
        // No pictures to fetch for an empty list.
        EXPECT_EQ(Buttons(), std::make_tuple(true, c.resultsEnabled, c.rows > 0));
        EXPECT_EQ(TakeMessages().size(), c.message ? 1u : 0u);
        // Cancel is enabled only while a run is active.
        EXPECT_FALSE(w->btnCancel->isEnabled());
    }
}

TEST_F(ChemSpider, ARefusedTokenShowsTheAnswerInTheLogAndStopsAfterTheQuery)
{
    service.Query = {401, R"({"message":"Invalid API key"})"};
    Search();
    // A 401 on the query ends the search; no status request follows.
    EXPECT_EQ(server.Requests.size(), 1u);
    EXPECT_EQ(w->LastStatusCode, 401);
    // The refusal's body and its code are the last two log lines.
    EXPECT_EQ(LogLines().mid(LogLines().size() - 2), QStringList({R"({"message":"Invalid API key"})", "401"}));
    EXPECT_FALSE(w->btnResults->isEnabled());
}

TEST_F(ChemSpider, AnInvalidQueryIdNeverReachesAnAddress)
{
    // Ids with path parts, a space, nothing at all, a fragment sign or a backslash form must each
    // be refused before any status address is built.
    for (const char* id : {"../records/1/details?x=", "a b", "", "id#frag", "\\u002e\\u002e"}) {
        SCOPED_TRACE(id);
        service = TFakeService();
        service.Query = {200, Json({{"queryId", QString::fromUtf8(id)}})};
        server.Requests.clear();
        Search();
        // Only the POST reached the server, so no request carried the bad id.
        EXPECT_EQ(server.Requests.size(), 1u);
        EXPECT_EQ(Caption(), "Error");
        ASSERT_EQ(TakeMessages().size(), 1u);
        EXPECT_FALSE(w->btnResults->isEnabled());
    }
}

TEST_F(ChemSpider, PollingWaitsBetweenRequestsAndGivesUpAtItsDeadline)
{
    // The status never completes, so only the deadline ends the polling.
    service.Statuses = {{200, R"({"status":"Processing"})"}};
    w->PollIntervalMs = 50;
    w->PollDeadlineMs = 400;
    QElapsedTimer clock;
    clock.start();
    Search();
    // With a 400 ms deadline, the search must have run for most of it before giving up.
    EXPECT_GE(clock.elapsed(), 350);
    // Without the pause the loop would have sent hundreds of requests.
    EXPECT_LE(server.Requests.size(), 1u + 400 / 50 + 2);
    EXPECT_GE(server.Requests.size(), 4u);
    EXPECT_EQ(Caption(), "Error");
    const std::vector<TCapturedMessage> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    // The deadline is stated in seconds: 400 ms reads as "0.4 seconds".
    EXPECT_TRUE(m[0].text.contains("did not finish within 0.4 seconds")) << m[0].text.toStdString();
    EXPECT_EQ(Buttons(), std::make_tuple(true, false, false));
}

TEST_F(ChemSpider, NetworkFailuresAreReportedAndTheButtonsComeBack)
{
    // A local port with no listener, so the connection is refused at once.
    const quint16 closed = ClosedLocalPort();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        // The text may hold %1, filled with the closed port before comparing.
        const char* failedRequest; // the last request logged, "" for none
    };
    const std::vector<Case> cases = {
        {"closed port",
         [&] { w->ServiceAddress = QUrl(QString("http://127.0.0.1:%1/").arg(closed)); },
         QString("The request to http://127.0.0.1:%1 failed: Connection refused.").arg(closed),
         "POST http://127.0.0.1:%1/compounds/v1/filter/intrinsicproperty"},
        {"slow answer",
         [&] {
             // Hold makes the server keep the status request unanswered, so the 300 ms request
             // timeout fires and the message reads "0.3 seconds".
             service.Statuses = {TScriptedAnswer{}};
             service.Statuses[0].Hold = true;
             w->TimeoutMs = 300;
         },
         "did not answer within 0.3 seconds", "/status"},
        {"answer too large",
         [&] { service.Results = {200, QByteArray(TfrmChemSpider::MaxJsonBytes + 1, ' ')}; }, "larger than 10 MB",
         "/results"},
        {"plain http to another host", [&] { w->ServiceAddress = QUrl("http://api.rsc.org/"); }, "https", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = TFakeService();
        // Earlier cases change the address and the timeout, so both are restored before each case.
        w->ServiceAddress = server.Base();
        w->TimeoutMs = 3000;
        w->Memo1->clear();
        c.arrange();
        Search();
        EXPECT_EQ(Caption(), "Error");
        EXPECT_EQ(Buttons(), std::make_tuple(true, false, false));
        const std::vector<TCapturedMessage> m = TakeMessages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_TRUE(m[0].text.contains(c.text, Qt::CaseInsensitive)) << m[0].text.toStdString();
        // The log shows the request that failed, then why.
        const QStringList log = LogLines();
        EXPECT_EQ(log.last(), m[0].text);
        if (*c.failedRequest) {
            // Walks back from the end to the last line that starts a request.
            qsizetype sent = log.size() - 1;
            while (sent >= 0 && !log[sent].startsWith("GET ") && !log[sent].startsWith("POST "))
                --sent;
            ASSERT_GE(sent, 0);
            QString request = c.failedRequest;
            if (request.contains("%1"))
                request = request.arg(closed);
            EXPECT_TRUE(log[sent].contains(request) && log[sent].endsWith("(apikey: ********)"))
                << log[sent].toStdString();
            // Nothing but the request's body comes between it and the failure.
            EXPECT_EQ(log.size() - sent, log[sent].startsWith("POST ") ? 3 : 2);
        } else {
            // A plain-http address to another host is refused before any request, so the log holds
            // only the message.
            EXPECT_EQ(log.size(), 1);
        }
    }
}

TEST_F(ChemSpider, ADetailsRunThatLosesTheServerStopsWithAMessage)
{
    Search();
    service.Records["241/details"] = {200, Details("x", "C", 12, 1)};
    // The second record is held until the 300 ms timeout; the first record's answer must still be
    // shown.
    service.Records["242/details"].Hold = true;
    w->TimeoutMs = 300;
    QTest::mouseClick(w->btnResults, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Cell(0, TfrmChemSpider::colName), "x");
    EXPECT_EQ(Cell(1, TfrmChemSpider::colName), "");
    EXPECT_EQ(TakeMessages().size(), 1u);
    // After a failed details run, Get Results waits for the next search, while Get Thumbnails
    // stays enabled for the listed rows.
    EXPECT_EQ(Buttons(), std::make_tuple(true, false, true));
}

TEST_F(ChemSpider, CancelStopsARunningSearchAndItsLateAnswerIsIgnored)
{
    service.Statuses = {TScriptedAnswer{}};
    service.Statuses[0].Hold = true;
    QTest::mouseClick(w->btnSearch, Qt::LeftButton);
    // Two requests mean the POST was answered and the first status request is being held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests.size() == 2; }, 5000));
    EXPECT_EQ(w->Running(), TfrmChemSpider::TRun::Search);
    EXPECT_EQ(Buttons(), std::make_tuple(false, false, false));
    // The window stays usable while it waits.
    EXPECT_TRUE(w->btnCancel->isEnabled());
    QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    // Cancel ends the run at once, without waiting for the held answer.
    EXPECT_EQ(w->Running(), TfrmChemSpider::TRun::None);
    EXPECT_EQ(Caption(), "Cancelled");
    EXPECT_EQ(Buttons(), std::make_tuple(true, false, false));
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].startsWith("GET ") && log[log.size() - 2].contains("/status"));
    EXPECT_EQ(log.last(), "Cancelled");
    // After a short wait, the log is unchanged: nothing from the cancelled request was written.
    QTest::qWait(50);
    EXPECT_EQ(log, LogLines());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, CancelStopsADetailsOrThumbnailRun)
{
    Search();
    for (QPushButton* button : {w->btnResults, w->btnThumbs}) {
        SCOPED_TRACE(button->text().toStdString());
        // Both the details and the picture for 241 are held, so whichever run the button starts
        // stalls on its first record.
        service.Records["241/details"].Hold = true;
        service.Records["241/image"].Hold = true;
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits until the first record request has reached the server, so Cancel hits a request in
        // flight.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests.back().Path.startsWith("/compounds/v1/records/241"); },
                                    5000));
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        EXPECT_EQ(w->Running(), TfrmChemSpider::TRun::None);
        EXPECT_EQ(Caption(), "Cancelled");
        EXPECT_EQ(LogLines().last(), "Cancelled");
        EXPECT_TRUE(w->btnSearch->isEnabled());
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, DetailsAndPicturesAreLoggedWithTheirRequests)
{
    service.Results = {200, R"({"limitedToMaxAllowed":false,"results":[10,11]})"};
    service.Statuses = {{200, R"({"status":"Complete","count":2})"}};
    const QByteArray details = Details("benzene", "C_{6}H_{6}", 78.04695, 5000);
    service.Records["10/details"] = {200, details};
    service.Records["11/details"] = {500, R"({"message":"down"})"};
    const QByteArray png = PngBytes(20, 20, Qt::red);
    service.Records["10/image"] = {200, Image(png)};
    Search();
    const QString records = "GET " + server.Base().toString() + "compounds/v1/records/";
    const QString key = "  (apikey: ********)";

    w->Memo1->clear();
    QTest::mouseClick(w->btnResults, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    // Details request lines include their query string; picture request lines have none.
    const QString fields = "?fields=" + QString(chemspider::DetailsFields);
    EXPECT_EQ(LogLines(), QStringList({records + "10/details" + fields + key, QString::fromUtf8(details), "200",
                                       records + "11/details" + fields + key, R"({"message":"down"})", "500"}));

    w->Memo1->clear();
    QTest::mouseClick(w->btnThumbs, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    // A picture answer is logged with its Base64 replaced by its length, e.g. "<N characters of
    // Base64>" where N is png.toBase64().size().
    const QString base64 = QString("{\"image\":\"<%1 characters of Base64>\"}").arg(png.toBase64().size());
    EXPECT_EQ(LogLines(), QStringList({records + "10/image" + key, base64, "200", records + "11/image" + key,
                                       R"({"message":"not found"})", "404"}));
    EXPECT_TRUE(HasIcon(0));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, GetThumbnailsWaitsForListedRows)
{
    // A separate window, never searched, has Get Thumbnails disabled from the start.
    TfrmChemSpider fresh;
    EXPECT_FALSE(fresh.btnThumbs->isEnabled());
    service.Results = {200, R"({"limitedToMaxAllowed":false,"results":[]})"};
    service.Statuses = {{200, R"({"status":"Complete","count":0})"}};
    Search();
    EXPECT_EQ(w->JvListView1->rowCount(), 0);
    EXPECT_FALSE(w->btnThumbs->isEnabled());
    service = TFakeService();
    Search();
    EXPECT_TRUE(w->btnThumbs->isEnabled());
}

TEST_F(ChemSpider, TheFormulaIsWrittenAsAJsonStringWhateverItHolds)
{
    for (const QString& f : {QString(R"(C6"H6)"), QString(R"(C6H6\)"), QString("C6\nH6\", \"x\": \"y"),
                             QString::fromUtf8("C6H6\xC3\xA4")}) {
        SCOPED_TRACE(f.toStdString());
        server.Requests.clear();
        service = TFakeService();
        // A 400 on the query ends the search after the POST, which is all this test inspects.
        service.Query = {400, "{}"};
        // Straight to the search, as a click that does not leave the field.
        w->edFormula->setText(f);
        w->btnSearchClick();
        ASSERT_TRUE(Idle());
        ASSERT_EQ(server.Requests.size(), 1u);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(server.Requests[0].Body, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(doc.object().value("formula").toString(), f);
        // Exactly four keys: a formula that tried to close the string and add a key did not add
        // one.
        EXPECT_EQ(doc.object().keys(), QStringList({"formula", "options", "orderBy", "orderDirection"}));
    }
}

TEST_F(ChemSpider, ProgressCopesWithACountOfZeroAndWithMoreIdsThanCounted)
{
    // With a count of 0 the progress still reaches 100, and with 2 it is not exceeded by 3 ids; in
    // both cases all three ids are listed.
    for (int count : {0, 2}) {
        SCOPED_TRACE(count);
        service = TFakeService();
        service.Statuses = {{200, Json({{"status", "Complete"}, {"count", count}})}};
        service.Results = {200, R"({"limitedToMaxAllowed":false,"results":[1,2,3]})"};
        Search();
        EXPECT_EQ(w->JvListView1->rowCount(), 3);
        EXPECT_EQ(w->JvSpecialProgress1->value(), 100);
        EXPECT_EQ(w->sedNoResults->maximum(), count);
    }
}

TEST_F(ChemSpider, AnAnswerOfTooManyIdsListsTheFirstAndSaysSo)
{
    // The cap on listed rows: an answer of exactly this many shows no note, while 2,000,000 shows
    // the cap and a note.
    const int listed = TfrmChemSpider::MaxListedRecords;
    for (const int total : {listed, 2'000'000}) {
        SCOPED_TRACE(total);
        service = TFakeService();
        service.Statuses = {{200, Json({{"status", "Complete"}, {"count", total}})}};
        QByteArray ids = R"({"limitedToMaxAllowed":false,"results":[)";
        for (int i = 0; i < total; ++i)
            ids += i ? ",7" : "7";
        service.Results = {200, ids + "]}"};
        w->Memo1->clear();
        Search();
        EXPECT_EQ(w->JvListView1->rowCount(), listed);
        EXPECT_EQ(w->sedNoResults->maximum(), listed);
        const bool told = w->Memo1->toPlainText().contains(
            QStringLiteral("The answer lists %1 record ids; only the first %2 are shown.").arg(total).arg(listed));
        EXPECT_EQ(told, total > listed);
        // The caption keeps the total from the status, not the capped row count.
        EXPECT_EQ(Caption(), QString::number(total));
    }
}

// The longest piece of `token` that `text` holds.
int LongestTokenPiece(const QString& text, const QString& token)
{
    // For each start position, only lengths beyond the best found so far are tried, and the length
    // grows while the piece is still in `text`. For example, with text "xT0ky" and token "T0k3n",
    // the start 0 gives "T", "T0" and "T0k" but not "T0k3", so the result is 3.
    int longest = 0;
    for (int from = 0; from < token.size(); ++from)
        for (int n = longest + 1; from + n <= token.size() && text.contains(token.mid(from, n)); ++n)
            longest = n;
    return longest;
}

TEST_F(ChemSpider, TheTokenNeverShowsWhateverTextCarriesIt)
{
    const QByteArray token = kToken;
    // The log's cut length, used to place the token just before, across or at the cut.
    const int cut = TfrmChemSpider::MaxLoggedChars;
    // An answer {"message":"xxx...<token>..."} whose token begins `at`
    // characters into the line the log shows.
    const auto message = [&](int at) {
        // The head is 12 characters long, so message(20) pads with 8 x's and the token starts at
        // character 20.
        const QByteArray head = "{\"message\":\"";
        return head + QByteArray(at - head.size(), 'x') + token + " is blocked\"}";
    };
    const quint16 closed = ClosedLocalPort();
    struct Case {
        QString name;
        std::function<void()> arrange;
        bool details = false; // "Get Results" after the search
    };
    // Each case puts the token into a different answer or address. In every visible text, it must
    // then show at most three characters in a row.
    const std::vector<Case> cases = {
        {"a refusal echoing the token", [&] { service.Query = {403, message(20)}; }},
        // The log cuts such lines; the cut kept 12 to 26 of the token's
        // characters when it came before the masking.
        {"the token across the log's cut, 12 characters before it",
         [&] { service.Query = {403, message(cut - 12)}; }},
        {"the token across the log's cut, 26 characters before it",
         [&] { service.Query = {403, message(cut - 26)}; }},
        {"the token across the log's cut, 1 character before it", [&] { service.Query = {403, message(cut - 1)}; }},
        {"the token ending at the log's cut", [&] { service.Query = {403, message(cut - token.size())}; }},
        {"the token as the query's state (the progress caption)",
         [&] { service.Statuses = {{200, "{\"status\":\"" + token + "\"}"}}; }},
        {"the token in an invalid record id (a message box, which shows its first characters)",
         [&] {
             // A record id longer than what the message box shows, with the token after 88 digits.
             service.Results = {200, "{\"limitedToMaxAllowed\":false,\"results\":[7,\"" + QByteArray(88, '9') +
                                         token + "\"]}"};
         }},
        {"the token in a record's name and formula (the result list)",
         [&] {
             service.Results = {200, R"({"limitedToMaxAllowed":false,"results":[241]})"};
             // The token appears in the record's name and inside its formula, which the details
             // run writes into the table.
             service.Records["241/details"] = {200, Details(kToken, QString("C6") + kToken, 78, 1)};
         },
         true},
        {"the token in a plain-http service address (a refusal naming it)",
         [&] { w->ServiceAddress = QUrl(QString("http://api.rsc.org/?apikey=") + kToken); }},
        {"the token in the user part of the service address (the request lines)",
         [&] { w->ServiceAddress = QUrl(QString("http://user:%1@127.0.0.1:%2/").arg(kToken).arg(server.Port)); }},
        {"the token in the address of a failed request",
         [&] { w->ServiceAddress = QUrl(QString("http://127.0.0.1:%1/%2/").arg(closed).arg(kToken)); }},
        {"a redirect to another server with the token in its address",
         [&] {
             // The redirect points at the same local server under another host name, with the
             // token in its query.
             service.Query = {302, {}};
             service.Query.Location = QString("http://localhost:%1/?apikey=%2").arg(server.Port).arg(kToken).toUtf8();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        service = TFakeService();
        w->ServiceAddress = server.Base();
        w->Memo1->clear();
        c.arrange();
        Search();
        if (c.details) {
            QTest::mouseClick(w->btnResults, Qt::LeftButton);
            ASSERT_TRUE(Idle());
        }
        // Everything the window can show: the log, the caption, the progress text, the info label,
        // the title, message boxes and every table cell.
        QStringList shown = {w->Memo1->toPlainText(), Caption(), w->JvSpecialProgress1->text(), w->lblInfo->text(),
                             w->windowTitle()};
        for (const TCapturedMessage& m : TakeMessages())
            shown << m.text << m.caption;
        for (int r = 0; r < w->JvListView1->rowCount(); ++r)
            for (int col = 0; col < TfrmChemSpider::colCount; ++col)
                shown << Cell(r, col);
        for (const QString& text : shown)
            EXPECT_LE(LongestTokenPiece(text, kToken), 3) << text.left(300).toStdString();
    }
    // What carried the token still shows, the token masked.
    service = TFakeService();
    w->ServiceAddress = server.Base();
    // The token inside a longer message, to check the text around it is kept.
    service.Query = {403, QByteArray("{\"message\":\"key ") + kToken + " is blocked\"}"};
    Search();
    // The token becomes eight asterisks, the same mask as in request lines.
    EXPECT_TRUE(w->Memo1->toPlainText().contains("key ******** is blocked"));
    // A double-click on the log clears it.
    w->Memo1DblClick();
    EXPECT_TRUE(w->Memo1->toPlainText().isEmpty());
}

TEST(ChemSpiderMask, EveryFormOfTheSecretIsMasked)
{
    struct Case {
        const char* secret;
        const char* text;
        const char* shown;
    };
    // Each occurrence becomes eight asterisks whatever the secret's length. That covers
    // JSON-escaped and percent-encoded forms and any letter case, back-to-back copies become 16
    // asterisks, partial pieces are left as they are and an empty secret masks nothing.
    const Case cases[] = {
        {"Ab/c\"d", R"(key Ab/c"d here)", "key ******** here"},
        {"Ab/c\"d", R"({"key":"Ab\/c\"d"})", R"({"key":"********"})"},           // JSON-escaped
        {"Ab/c\"d", "?apikey=Ab%2Fc%22d&x", "?apikey=********&x"},               // percent-encoded
        {"AbCd-12", "abcd-12 ABCD-12 AbCd-12", "******** ******** ********"}, // any case
        {"AbCd-12", "AbCd-12AbCd-12", "****************"},
        {"AbCd-12", "AbCd-1 and bCd-12", "AbCd-1 and bCd-12"},                  // pieces are no secret
        {"", "nothing to mask", "nothing to mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(chemspider::MaskSecret(QString::fromUtf8(c.text), QString::fromUtf8(c.secret)), c.shown);
    }
}

TEST_F(ChemSpider, TokenComesFromTheKeyringGoesBackThereAndNeverIntoASettingsFile)
{
    w->close();
    // An empty keyring on reopening leaves no token, so searching is disabled.
    keyring->Entries.clear();
    Show();
    EXPECT_TRUE(w->Token.isEmpty());
    EXPECT_FALSE(w->btnSearch->isEnabled());
    EXPECT_FALSE(w->btnResults->isEnabled());

    // The dialog hides what is typed, and Cancel changes nothing.
    EXPECT_EQ(frmChemSpiderSettings->edToken->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frmChemSpiderSettings->windowTitle(), "ChemSpider Settings");
    // Cancel discards the typed text and leaves the empty token in place.
    AnswerSettings("ignored", false);
    w->Settings1Click();
    EXPECT_TRUE(w->Token.isEmpty());
    EXPECT_FALSE(w->btnSearch->isEnabled());

    // Surrounding blanks and the line break are trimmed off before the token is stored.
    AnswerSettings("  NewToken-42 \n", true);
    w->Settings1Click();
    EXPECT_EQ(w->Token, "NewToken-42");
    EXPECT_TRUE(w->btnSearch->isEnabled());
    // The dialog's field is cleared after OK, so the token does not stay in the widget.
    EXPECT_TRUE(frmChemSpiderSettings->edToken->text().isEmpty());
    Search();
    EXPECT_EQ(server.Requests.at(0).Header("apikey"), "NewToken-42");

    w->close();
    // The token is written to the keyring when the window closes, asynchronously, so the test
    // waits for the entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->Entries.value(chemspider::TokenName) == "NewToken-42"; }, 5000));
    QTest::qWait(20); // the keyring's answer
    // Another session: the token comes back from the keyring.
    w->Token.clear();
    Show();
    EXPECT_EQ(w->Token, "NewToken-42");
    QString shown;
    // The dialog opens showing the current token.
    AnswerSettings("NewToken-42", false, &shown);
    w->Settings1Click();
    EXPECT_EQ(shown, "NewToken-42");

    // A token with a line break could inject a header: it is refused.
    AnswerSettings("abc\r\nX-Evil: 1", true);
    w->Settings1Click();
    EXPECT_EQ(w->Token, "NewToken-42");
    EXPECT_EQ(TakeMessages().size(), 1u);

    // An empty token removes the entry and disables searching.
    AnswerSettings("", true);
    w->Settings1Click();
    EXPECT_EQ(Buttons(), std::make_tuple(false, false, false));
    w->close();
    // An empty token removes the keyring entry, again only once the window closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyring->Entries.contains(chemspider::TokenName); }, 5000));

    // Every file under the test settings folder, hidden ones too, is searched for both tokens; the
    // file count proves the scan read something.
    QDirIterator it(TestSettingsFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        ++files;
        for (const char* secret : {"NewToken-42", kToken})
            EXPECT_FALSE(content.contains(secret)) << f.fileName().toStdString();
    }
    EXPECT_GT(files, 0);
}

TEST_F(ChemSpider, WithoutAKeyringTheTokenLastsTheSessionAndTheUserIsToldOnce)
{
    w->close();
    // Makes the in-memory keyring report itself unavailable.
    keyring->Available = false;
    w->Token.clear();
    Show();
    // Exactly one message says the keyring is missing.
    std::vector<TCapturedMessage> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0].text.contains("keyring")) << m[0].text.toStdString();
    EXPECT_FALSE(w->btnSearch->isEnabled());

    AnswerSettings("SessionToken", true);
    w->Settings1Click();
    w->close();
    QTest::qWait(20);
    Show();
    // The token lasts from one Show to the next within the session, and no second warning follows.
    EXPECT_EQ(w->Token, "SessionToken");
    EXPECT_TRUE(w->btnSearch->isEnabled());
    EXPECT_TRUE(TakeMessages().empty());
    Search();
    EXPECT_EQ(server.Requests.at(0).Header("apikey"), "SessionToken");

    // Once a keyring answers again, the session's token goes there.
    keyring->Available = true;
    w->close();
    // Closing the window stores the session's token once the keyring is available.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyring->Entries.value(chemspider::TokenName) == "SessionToken"; }, 5000));

    // A keyring that goes away again is news: the user is told again.
    keyring->Available = false;
    Show();
    m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0].text.contains("keyring")) << m[0].text.toStdString();
}

TEST(ChemSpiderFormula, NormaliseKeepsLettersAndDigitsAndTurnsClosingBracesIntoBlanks)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Letters and digits are kept and every "}" becomes a blank, while other signs and non-ASCII
    // letters are dropped. For example, "C_{6}H_{6}" becomes "C6 H6 ".
    for (const Case& c : {Case{"C6H5-(CH3)", "C6H5CH3"}, Case{"A}b", "A b"}, Case{"C_{6}H_{6}", "C6 H6 "},
                          Case{"C6 H6+", "C6H6"}, Case{"", ""}, Case{"\xC3\xA4\xC3\xB6", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TfrmChemSpider::NormaliseFormulaText(QString::fromUtf8(c.in)), c.out);
    }
}

TEST_F(ChemSpider, LeavingTheFormulaFieldParsesItAndWarnsOfIons)
{
    struct Case {
        const char* typed;
        const char* shown;
        bool ion;
    };
    // Leaving the field rewrites the formula: "H6C6+" becomes "C6H6" without its sign, and
    // "C6H5-(CH3)" becomes "C7H8". C6H7 gives an R+DB of 3.5 and is shown as an ion.
    for (const Case& c : {Case{"C6H7", "C6H7", true}, Case{"C6H6", "C6H6", false}, Case{"H6C6+", "C6H6", false},
                          Case{"C6H5-(CH3)", "C7H8", false}}) {
        SCOPED_TRACE(c.typed);
        w->edFormula->setText(c.typed);
        w->edFormulaExit();
        EXPECT_EQ(w->edFormula->text(), c.shown);
        EXPECT_EQ(w->lblInfo->text(), c.ion ? "Ion Formula - Correct for Charge Carrier!" : "");
    }
    EXPECT_TRUE(TakeMessages().empty());

    // A formula that does not parse gets one message and is left as typed.
    w->edFormula->setText("Xx7");
    w->edFormulaExit();
    const std::vector<TCapturedMessage> m = TakeMessages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0].text.isEmpty());
    EXPECT_EQ(w->edFormula->text(), "Xx7");
    // A formula that begins with a digit is refused without a word.
    w->edFormula->setText("6C");
    w->edFormulaExit();
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, APresetFormulaOutlivesTheCallersCopyAndIsNotChanged)
{
    auto copy = std::make_unique<MS::TFormula>();
    // The charge sign makes this preset an ion.
    ASSERT_TRUE(copy->Parse("H12C6O6Na+"));
    const std::string before = copy->Items(0)->GetSymbol();
    w->PresetFormula(*copy);
    // The caller's formula is read, not changed.
    EXPECT_EQ(copy->Items(0)->GetSymbol(), before);
    // The window still works after the caller's copy is destroyed.
    copy.reset();
    EXPECT_EQ(w->edFormula->text(), "C6H12O6Na");
    EXPECT_EQ(w->lblInfo->text(), "Ion Formula - Correct for Charge Carrier!");
    w->edFormulaExit();
    EXPECT_EQ(w->edFormula->text(), "C6H12O6Na");
    ASSERT_NE(w->Formula, nullptr);
    // Four elements: C, H, O and Na.
    EXPECT_EQ(w->Formula->Count(), 4);
}

TEST_F(ChemSpider, ANeutralHitIsNoIonUntilTheUserTypesOverIt)
{
    // C5H6N7O (R+DB 6.5), found at charge 0: a radical, not an ion.
    MS::TFormula hit;
    ASSERT_TRUE(hit.Parse("C5H6N7O"));
    w->PresetFormula(hit);
    EXPECT_EQ(w->edFormula->text(), "C5H6N7O");
    EXPECT_EQ(w->lblInfo->text(), "");
    // Leaving the field as it is keeps it the hit.
    w->edFormulaExit();
    EXPECT_EQ(w->lblInfo->text(), "");
    // A formula typed in its place is judged by its R+DB again.
    w->edFormula->selectAll();
    // Typing replaces the whole selection, so the formula is no longer the preset hit.
    QTest::keyClicks(w->edFormula, "C6H7");
    w->edFormulaExit();
    EXPECT_EQ(w->lblInfo->text(), "Ion Formula - Correct for Charge Carrier!");
    w->edFormula->setText("C5H6N7O2");
    w->edFormulaExit();
    EXPECT_EQ(w->lblInfo->text(), "Ion Formula - Correct for Charge Carrier!");
    // The same atoms with a charge are an ion; a neutral preset after it is
    // not.
    MS::TFormula ion;
    ASSERT_TRUE(ion.Parse("C5H6N7O+"));
    w->PresetFormula(ion);
    EXPECT_EQ(w->edFormula->text(), "C5H6N7O");
    EXPECT_EQ(w->lblInfo->text(), "Ion Formula - Correct for Charge Carrier!");
    // A neutral preset after the ion clears the ion label again.
    w->PresetFormula(hit);
    EXPECT_EQ(w->lblInfo->text(), "");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ChemSpider, TypingStopsAtFiftyCharactersButALongerPresetStaysWhole)
{
    w->edFormula->clear();
    w->edFormula->setFocus();
    // Only 50 of the 60 typed characters get in.
    QTest::keyClicks(w->edFormula, QString(60, 'C'));
    EXPECT_EQ(w->edFormula->text().size(), 50);
    const QString longer = "C100H200N10O30S5P3Cl2Br2F9Si4Se2I3B2K1Ca1Mg1Zn1Fe1Cu1";
    ASSERT_GT(longer.size(), 50);
    // setText is not held to the 50-character cap that typing is.
    w->edFormula->setText(longer);
    EXPECT_EQ(w->edFormula->text(), longer);
    w->edFormula->setCursorPosition(longer.size());
    // Editing a longer preset still works: the backspace removes its last character.
    QTest::keyClick(w->edFormula, Qt::Key_Backspace);
    EXPECT_EQ(w->edFormula->text(), longer.left(longer.size() - 1));
}

TEST_F(ChemSpider, SearchWindowMenuOpensTheLookUpModally)
{
    w->close();
    ASSERT_NE(frmCalcSF, nullptr);
    EXPECT_TRUE(frmCalcSF->ChemSpider1->isEnabled());
    bool shownModal = false;
    // Runs while the window is up: it records whether the window is visible and modal, then closes
    // it so that trigger() returns.
    TPendingCall look([&] {
        shownModal = w->isVisible() && w->isModal();
        w->close();
    });
    // The menu entry opens the look-up window.
    frmCalcSF->ChemSpider1->trigger();
    EXPECT_TRUE(shownModal);
    EXPECT_EQ(w->windowTitle(), "ChemSpider API Test");
}

#include "chem_spider_test.moc"

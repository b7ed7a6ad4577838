#pragma once
// "ChemSpider API Test": looks a sum formula up in the ChemSpider compound
// database through its web API. Search submits the query, waits for it to
// finish and lists the record numbers found; "Get Results" and "Get
// Thumbnails" fetch details and structure pictures of the first rows; a
// double-click opens a record's page in the browser. Every request carries
// the user's token (kept in the desktop keyring), and the memo logs every
// request and answer, never the token.
//
// The requests run one after another without blocking the window: each
// answer starts the next step. While a run is under way the buttons that
// would start another are disabled; Cancel or closing the window stops it.

#include "platform/web_request.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace MS {
class TFormula;
}

// A progress bar that shows a caption instead of the percentage.
class TCaptionProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit TCaptionProgress(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }

private:
    QString caption_;
};

class TfrmChemSpider : public QDialog {
    Q_OBJECT
public:
    // Answer limits: JSON answers and decoded pictures.
    static constexpr qint64 MaxJsonBytes = 10 * 1024 * 1024;
    static constexpr qint64 MaxImageBytes = 2 * 1024 * 1024;
    // Largest picture the list shows at full size, and the largest accepted.
    static constexpr int MaxThumbnailSide = 256;
    static constexpr int MaxPictureSide = 4096;
    // The most record ids a search lists (the log says when there are more).
    static constexpr int MaxListedRecords = 10'000;
    // A logged line longer than this is cut: the log is for reading.
    static constexpr int MaxLoggedChars = 100'000;

    enum class TRun { None, Search, Details, Thumbnails };

    explicit TfrmChemSpider(QWidget* parent = nullptr);
    ~TfrmChemSpider() override;

    // Puts a formula into the search field (the result list's look-up). The
    // formula is neither kept nor changed; its charge decides whether the
    // ion warning can apply (not to a formula without charge).
    void PresetFormula(MS::TFormula& formula);
    void PresetFormula(MS::TFormula* formula);

    // Keeps letters and digits, turns "}" into a blank, drops the rest.
    static QString NormaliseFormulaText(const QString& text);

    // Handlers.
    void FormShow();
    void FormClose();
    void btnSearchClick();
    void btnResultsClick();
    void btnThumbsClick();
    void btnCancelClick();
    void Close1Click();
    void Settings1Click();
    void Memo1DblClick();
    void edFormulaExit();
    void JvListView1ItemDblClick(int row);

    TRun Running() const { return run_; }
    // True while the token is being read from the keyring.
    bool ReadingToken() const { return readingToken_; }

    // Fields.
    QString Token;
    int LastStatusCode = 0;
    QString QueryStatus;
    QString QueryId;
    QByteArray ImageBytes;
    int RecordId = 0;
    QString RecordName;
    QString RecordFormula;
    double RecordMass = 0;
    int RecordRefCount = 0;
    int RecordSourceCount = 0;
    std::unique_ptr<MS::TFormula> Formula;
    // Thumbnails in row order; a null picture for a row without one.
    std::vector<QPixmap> ImageList1;

    // Where the requests go: read from the settings at every show.
    QUrl ServiceAddress;
    QUrl CompoundPageAddress;
    // Deadline of one request, pause between two status requests, and how
    // long a query may stay unfinished.
    int TimeoutMs = 30'000;
    int PollIntervalMs = 1'000;
    int PollDeadlineMs = 120'000;

    // Controls.
    QMenuBar* MainMenu1 = nullptr;
    QAction* Close1 = nullptr;
    QAction* Settings1 = nullptr;
    QLineEdit* edFormula = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnResults = nullptr;
    QPushButton* btnThumbs = nullptr;
    QPushButton* btnCancel = nullptr;
    QSpinBox* sedNoResults = nullptr;
    TCaptionProgress* JvSpecialProgress1 = nullptr;
    QLabel* lblInfo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTableWidget* JvListView1 = nullptr;

    // Column indices of JvListView1.
    enum { colStructure, colRecordNo, colName, colMF, colMass, colRefCount, colCount };

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void done(int result) override;

private:
    using THandler = void (TfrmChemSpider::*)(const TWebAnswer&);

    // Steps of the runs and the requests' after-execute handlers.
    void RunSearch(std::function<void(bool)> finished);
    void PollStatus();
    // Logs a status or results answer: address, text, status. A request that
    // got no answer ends the search instead.
    bool LogFilterAnswer(const TWebAnswer& a);
    void RESTRequestFormulaAfterExecute(const TWebAnswer& a);
    void RESTRequestResultsReadyAfterExecute(const TWebAnswer& a);
    void RESTRequestResultsAfterExecute(const TWebAnswer& a);
    void RESTRequestGetRecordAfterExecute(const TWebAnswer& a);
    void RESTRequestImageAfterExecute(const TWebAnswer& a);
    void GetRecordDetails(const QString& id);
    void GetRecordImage(const QString& id);
    // "Get Results" and "Get Thumbnails" treat the first rows one by one.
    void StartRowRun(TRun run);
    void NextRow();
    QPushButton* OtherRowButton(TRun run) const;
    QPixmap AddThumbnail(const QByteArray& bytes);
    void InstallApiKeyHeader(const QString& token);
    void CheckFormula();

    void Execute(const QUrl& url, const QByteArray* body, qint64 maxBytes, THandler handler);
    void BeginRun(TRun run);
    void EndRun();
    // Ends the search with the caption "Error"; a message says why when
    // there is one.
    void FailSearch(const QString& message);
    // Ends a details or thumbnail run; a message says why when it failed.
    void EndRowRun(const QString& message);
    // Every text of the window that may carry the token (answers, server
    // values, addresses, error texts) passes here before it is shown,
    // logged or cut: the log, the message boxes, the progress caption and
    // the result list.
    QString Shown(const QString& text) const;
    void Log(const QString& line);
    // An answer: its text, then its HTTP status.
    void LogAnswer(const TWebAnswer& a);
    void SetRowText(int row, int column, const QString& text);
    void ApplyTokenState();
    void SayKeyringUnavailable(const QString& reason);
    // A failure, in the box of the application's error display.
    void ShowError(const QString& text) const;

    TRun run_ = TRun::None;
    int runId_ = 0;
    QPointer<TWebRequest> pending_;
    QTimer pollTimer_;
    QElapsedTimer pollClock_;
    std::function<void(bool)> searchFinished_;
    QByteArray queryBody_;
    int hitCount_ = 0;
    int row_ = 0;
    bool otherRowButtonWasEnabled_ = false;
    // Which detail fields the last details answer held.
    bool recordHasMass_ = false;
    bool recordHasRefCount_ = false;
    bool recordRead_ = false;
    QString apiKeyHeader_;
    // The token the last request carried; its answer is masked with it even
    // when the token was changed meanwhile.
    QString sentToken_;
    bool readingToken_ = false;
    // The token was changed in this session and not yet stored.
    bool tokenDirty_ = false;
    // The user was told that no keyring answers; told again only once a
    // keyring has answered in between.
    bool keyringGoneTold_ = false;
    // The text of a hit of a search at charge 0, as the result list handed
    // it over (empty for an ion): while the field holds it, the formula is a
    // neutral one, whose half-number R+DB (a radical) asks for no
    // correction.
    QString neutralHit_;
};

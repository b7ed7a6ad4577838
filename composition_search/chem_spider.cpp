/*
 * A modal dialog that queries the ChemSpider web service by molecular formula and lists the
 * compounds it finds. The formula, typed or preset from a search hit, is filtered to letters and
 * digits, parsed, stripped of unknown elements and checked for ion formulas. At each show the
 * service and compound-page addresses are read from stored settings, falling back to defaults, and
 * the API token is read from the desktop keyring through TokenStore; at close a running run is
 * cancelled and a changed token is written back. Token, tokenDirty_, readingToken_ and run_
 * together decide which buttons are enabled, and a single-shot timer drives PollStatus.
 */
#include "composition_search/chem_spider.h"

#include "composition_search/chem_spider_api.h"
#include "composition_search/chem_spider_settings.h"
#include "engine/element.h"
#include "engine/formula.h"
#include "platform/app_title.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/token_store.h"
#include "platform/tool_window.h"
#include "platform/window_set.h"
#include "rtl/convert.h"
#include "rtl/error_text.h"

#include <QAction>
#include <QBuffer>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrlQuery>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

using namespace chemspider;

// The number of characters the formula field takes while typing; TTypingLimit applies it.
constexpr int kMaxFormulaTyped = 50;

// The designed limit holds for typing only: a longer formula put in by the
// program (from the result list) stays whole, and can still be shortened.
class TTypingLimit : public QValidator {
public:
    TTypingLimit(QLineEdit* edit, int limit) : QValidator(edit), limit_(limit), accepted_(edit->text().size())
    {
        // The edit's own text already holds the change when validate runs,
        // so the length before it is followed here.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { accepted_ = t.size(); });
    }
    State validate(QString& input, int&) const override
    {
        // Refuses a change only when it makes the text both longer than the limit and longer than
        // before. Example with limit 50: typing into 50 characters gives 51, above both, so it is
        // Invalid; a 60-character text set by the program has accepted_ 60, so deleting to 59 is
        // Acceptable and typing to 61 is not.
        return input.size() > limit_ && input.size() > accepted_ ? Invalid : Acceptable;
    }

private:
    int limit_;
    // The length of the text as it stands, kept up to date from textChanged.
    qsizetype accepted_;
};

} // namespace

void TfrmChemSpider::ShowError(const QString& text) const
{
    MessageDlg(Shown(text), QString::fromUtf8(kApplicationTitle), QMessageBox::Critical);
}

// A progress bar whose text is a caption set through SetCaption instead of the percentage; the
// caption itself is kept in caption_.
TCaptionProgress::TCaptionProgress(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet("QProgressBar { border: 1px solid #a0a0a0; background: white; text-align: center; }"
                  "QProgressBar::chunk { background: #3cb043; }");
    SetCaption(QString());
}

void TCaptionProgress::SetCaption(const QString& caption)
{
    caption_ = caption;
    // "%" would be read as a placeholder of the format.
    QString format = caption;
    // Example: the caption "50% done" is set as the format "50%% done" and drawn as "50% done".
    setFormat(format.replace('%', QLatin1String("%%")));
}

// Builds every widget in code. Get Results, Get Thumbnails and Cancel start disabled; Search
// starts enabled but is switched off by FormShow until the keyring has answered.
TfrmChemSpider::TfrmChemSpider(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmChemSpider");
    setWindowTitle("ChemSpider API Test");
    setModal(true);

    auto* root = new QVBoxLayout(this);
    MainMenu1 = new QMenuBar(this);
    Close1 = MainMenu1->addAction("&Close", this, &TfrmChemSpider::Close1Click);
    Settings1 = MainMenu1->addAction("Settings...", this, &TfrmChemSpider::Settings1Click);
    root->setMenuBar(MainMenu1);

    auto* top = new QGridLayout;
    edFormula = new QLineEdit("C6H6", this);
    edFormula->setObjectName("edFormula");
    edFormula->setValidator(new TTypingLimit(edFormula, kMaxFormulaTyped));
    edFormula->setMinimumWidth(220);
    btnSearch = new QPushButton("Search", this);
    btnSearch->setObjectName("btnSearch");
    btnResults = new QPushButton("Get Results", this);
    btnResults->setObjectName("btnResults");
    btnResults->setEnabled(false);
    sedNoResults = new QSpinBox(this);
    sedNoResults->setObjectName("sedNoResults");
    sedNoResults->setRange(0, INT_MAX);
    sedNoResults->setSingleStep(10);
    sedNoResults->setValue(0);
    sedNoResults->setMinimumWidth(80);
    btnThumbs = new QPushButton("Get Thumbnails", this);
    btnThumbs->setObjectName("btnThumbs");
    // Nothing listed yet, so no pictures to fetch.
    btnThumbs->setEnabled(false);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setEnabled(false);
    // No default button: Enter in the formula field must not start a run.
    for (QPushButton* b : {btnSearch, btnResults, btnThumbs, btnCancel}) {
        // Both flags are cleared: autoDefault alone would still make a button the default while it
        // has focus.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    lblInfo = new QLabel(this);
    lblInfo->setObjectName("lblInfo");
    QFont bold = lblInfo->font();
    bold.setBold(true);
    lblInfo->setFont(bold);
    QPalette red = lblInfo->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblInfo->setPalette(red);
    top->addWidget(edFormula, 0, 0);
    top->addWidget(btnSearch, 0, 1);
    top->addWidget(btnResults, 0, 2);
    top->addWidget(sedNoResults, 0, 3);
    top->addWidget(btnThumbs, 0, 4);
    top->addWidget(btnCancel, 0, 5);
    top->addWidget(lblInfo, 1, 0, 1, 6);
    top->setColumnStretch(6, 1);
    root->addLayout(top);

    JvSpecialProgress1 = new TCaptionProgress(this);
    JvSpecialProgress1->setObjectName("JvSpecialProgress1");
    JvSpecialProgress1->setRange(0, 100);
    JvSpecialProgress1->setValue(0);
    root->addWidget(JvSpecialProgress1);

    JvListView1 = new QTableWidget(0, colCount, this);
    JvListView1->setObjectName("JvListView1");
    JvListView1->setHorizontalHeaderLabels({"Structure", "RecordNo", "Name", "MF", "Mono. Mass", "RefCount"});
    JvListView1->verticalHeader()->hide();
    JvListView1->setShowGrid(true);
    JvListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JvListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JvListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    JvListView1->setWordWrap(false);
    QHeaderView* header = JvListView1->horizontalHeader();
    header->setHighlightSections(false);
    // Widths by column; the entry for colName is never applied, because that column stretches to
    // fill the table.
    const int widths[colCount] = {256, 100, 0, 100, 100, 150};
    for (int c = 0; c < colCount; ++c) {
        if (c == colName)
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        else
            JvListView1->setColumnWidth(c, widths[c]);
    }
    JvListView1->setIconSize(QSize(16, 16));
    root->addWidget(JvListView1, 1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFixedHeight(150);
    root->addWidget(Memo1);

    connect(btnSearch, &QPushButton::clicked, this, &TfrmChemSpider::btnSearchClick);
    connect(btnResults, &QPushButton::clicked, this, &TfrmChemSpider::btnResultsClick);
    connect(btnThumbs, &QPushButton::clicked, this, &TfrmChemSpider::btnThumbsClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmChemSpider::btnCancelClick);
    connect(JvListView1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { JvListView1ItemDblClick(row); });
    // Focus leaving the formula field runs the formula check, and a double-click in the log's
    // viewport clears the log; both are handled in eventFilter.
    edFormula->installEventFilter(this);
    Memo1->viewport()->installEventFilter(this);

    // Single-shot, so PollStatus runs once for each start of the timer.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &TfrmChemSpider::PollStatus);

    resize(1080, 640);
}

TfrmChemSpider::~TfrmChemSpider()
{
    // A request still pending when the dialog goes is aborted.
    if (pending_)
        pending_->Abort();
}

// ---- Formula field

QString TfrmChemSpider::NormaliseFormulaText(const QString& text)
{
    // Keeps only ASCII letters and digits, turns '}' into a blank and drops everything else,
    // non-ASCII letters included. Example: "C6H5{Cl}" gives "C6H5Cl " with a trailing blank.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            out += c;
        else if (u == '}')
            out += ' ';
    }
    return out;
}

void TfrmChemSpider::PresetFormula(MS::TFormula& formula)
{
    // FormulaText sorts the entries; the caller's object stays as it is.
    MS::TFormula copy;
    copy.Assign(formula);
    edFormula->setText(NormaliseFormulaText(QString::fromStdString(copy.FormulaText())));
    // The field shows no charge; whether the hit had one is kept here.
    neutralHit_ = copy.TotalCharge() == 0 ? edFormula->text() : QString();
    CheckFormula();
}

void TfrmChemSpider::PresetFormula(MS::TFormula* formula)
{
    // A null formula leaves the field as it is.
    if (formula)
        PresetFormula(*formula);
}

void TfrmChemSpider::edFormulaExit() { CheckFormula(); }

void TfrmChemSpider::CheckFormula()
{
    // The parsed formula is created at the first check and reused by every later one.
    if (!Formula)
        Formula = std::make_unique<MS::TFormula>();
    // The hit counts as neutral only while the field still shows exactly the preset text; any edit
    // drops that.
    const bool neutral = !neutralHit_.isEmpty() && edFormula->text() == neutralHit_;
    bool parsed = false;
    // A parse that throws is reported and the field keeps the text as typed.
    try {
        parsed = Formula->Parse(edFormula->text().toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(rtl::ErrorText(e)));
        return;
    }
    if (parsed) {
        // Entries the element table does not know have no place in a query.
        for (int i = Formula->Count() - 1; i >= 0; --i)
            if (Formula->Items(i)->GetAtomicNumber() < 0)
                Formula->RemoveElement(*Formula->Items(i));
        // After a good parse the field shows the parser's own formula text, normalised as for a
        // preset.
        edFormula->setText(NormaliseFormulaText(QString::fromStdString(Formula->FormulaText())));
        // A half-number R+DB marks an ion with its charge carrier, such as
        // [M+H]+; in a hit searched as a neutral mass it is a radical.
        const float rdb = Formula->RingsPlusDoubleBonds();
        // Example: an R+DB of 3.5 leaves 0.5, so the warning shows unless the hit was neutral; 4.0
        // leaves 0 and clears the label.
        if (!neutral && std::fmod(rdb, 1.0f) != 0.0f)
            lblInfo->setText("Ion Formula - Correct for Charge Carrier!");
        else
            lblInfo->clear();
        return;
    }
    std::string text;
    std::string caption;
    // A parse that fails without throwing shows the parser's last error, if it kept one, and the
    // field stays as typed.
    if (Formula->TakeLastError(text, caption))
        MessageDlg(QString::fromStdString(text), QString::fromStdString(caption), QMessageBox::NoIcon,
                   QMessageBox::Ok, this);
}

// ---- Showing and closing

void TfrmChemSpider::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window brought back from the task bar is no new show.
    if (!event->spontaneous())
        FormShow();
}

void TfrmChemSpider::done(int result)
{
    // Accept, reject and a close of the window all end in done, so FormClose runs on every way the
    // dialog ends.
    FormClose();
    QDialog::done(result);
}

void TfrmChemSpider::FormShow()
{
    // The progress bar is reset at every show, clearing what an earlier run left.
    JvSpecialProgress1->setMaximum(100);
    JvSpecialProgress1->setValue(0);
    JvSpecialProgress1->SetCaption(QString());
    // A failed read of the addresses falls back to both defaults and is reported; the window still
    // opens.
    try {
        const TAddresses addresses = ReadAddresses();
        ServiceAddress = addresses.Service;
        CompoundPageAddress = addresses.CompoundPage;
    } catch (const ERegistryException& e) {
        ServiceAddress = QUrl(QString::fromLatin1(DefaultServiceAddress));
        CompoundPageAddress = QUrl(QString::fromLatin1(DefaultCompoundPageAddress));
        ShowError(QString::fromUtf8(e.what()));
    }
    // Searching waits for the keyring's answer.
    readingToken_ = true;
    btnSearch->setEnabled(false);
    // The answer arrives later; until then readingToken_ keeps Settings1Click from switching
    // Search on. Ok takes the trimmed token and NotFound clears it; any other status leaves Token
    // as it was.
    TokenStore().Read(QString::fromLatin1(TokenName), this, [this](const TTokenResult& r) {
        readingToken_ = false;
        // A token entered meanwhile, or one the keyring could not take,
        // stays as it is.
        if (!tokenDirty_) {
            if (r.status == TTokenStatus::Ok)
                Token = r.token.trimmed();
            else if (r.status == TTokenStatus::NotFound)
                Token.clear();
        }
        // Any answer other than Unavailable resets the told flag, so a later outage is reported
        // again.
        if (r.status == TTokenStatus::Unavailable)
            SayKeyringUnavailable(r.message);
        else
            keyringGoneTold_ = false;
        InstallApiKeyHeader(Token);
        // While a run is active its buttons are left as the run set them.
        if (run_ == TRun::None)
            ApplyTokenState();
    });
}

// Only a token allows searching; without one Search and Get Results are switched off, while Get
// Thumbnails is left as it is.
void TfrmChemSpider::ApplyTokenState()
{
    if (!Token.isEmpty()) {
        btnSearch->setEnabled(true);
    } else {
        btnSearch->setEnabled(false);
        btnResults->setEnabled(false);
    }
}

// Cancels a running run first, then writes the token back only when Settings changed it.
void TfrmChemSpider::FormClose()
{
    if (run_ != TRun::None)
        btnCancelClick();
    if (!tokenDirty_)
        return;
    const QString written = Token;
    // The written value is captured, so if Token changes again before the keyring answers,
    // tokenDirty_ stays set and the next close writes once more.
    TokenStore().Write(QString::fromLatin1(TokenName), written, this, [this, written](const TTokenResult& r) {
        if (r.status == TTokenStatus::Ok) {
            keyringGoneTold_ = false;
            if (Token == written)
                tokenDirty_ = false;
        } else {
            SayKeyringUnavailable(r.message);
        }
    });
}

void TfrmChemSpider::SayKeyringUnavailable(const QString& reason)
{
    // Once is enough while the keyring stays away: every show of the window
    // would otherwise bring the same box.
    if (keyringGoneTold_)
        return;
    keyringGoneTold_ = true;
    MessageDlg(QStringLiteral("No desktop keyring could be reached (%1).\n"
                              "The ChemSpider token is kept until the program ends and has to be entered "
                              "again after the next start.")
                   .arg(Shown(reason)),
               QString::fromUtf8(kApplicationTitle), QMessageBox::Information, QMessageBox::Ok, this);
}

void TfrmChemSpider::Close1Click() { close(); }

void TfrmChemSpider::Memo1DblClick() { Memo1->clear(); }

bool TfrmChemSpider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edFormula && event->type() == QEvent::FocusOut) {
        // Opening a menu or switching to another program is no leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            edFormulaExit();
    } else if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
        // Returning true consumes the double-click, so the log's own double-click handling does
        // not also run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The token is shown in the settings dialog, read back trimmed and cleared from the edit whatever
// the answer. An empty token is taken and turns off Search, Get Results and Get Thumbnails; a
// non-empty token that fails IsValidToken is refused. A taken token is marked dirty so FormClose
// writes it to the keyring.
void TfrmChemSpider::Settings1Click()
{
    TfrmChemSpiderSettings* dlg = frmChemSpiderSettings;
    if (!dlg)
        return;
    dlg->edToken->setText(Token);
    const int answer = ExecOwnedBy(dlg, this);
    const QString text = dlg->edToken->text().trimmed();
    // The edit keeps no copy of the secret once it is read.
    dlg->edToken->clear();
    if (answer != QDialog::Accepted)
        return;
    if (!text.isEmpty() && !IsValidToken(text)) {
        MessageDlg("The token may hold visible characters only, no blanks; it was not changed.",
                   QString::fromUtf8(kApplicationTitle), QMessageBox::Warning, QMessageBox::Ok, this);
        return;
    }
    Token = text;
    tokenDirty_ = true;
    if (!Token.isEmpty()) {
        // Search is switched on only when no run is active and the keyring read has finished;
        // otherwise ApplyTokenState or the run decides later.
        if (run_ == TRun::None && !readingToken_)
            btnSearch->setEnabled(true);
    } else {
        btnSearch->setEnabled(false);
        btnResults->setEnabled(false);
        btnThumbs->setEnabled(false);
    }
    InstallApiKeyHeader(Token);
}

// Only stores the token in apiKeyHeader_.
void TfrmChemSpider::InstallApiKeyHeader(const QString& token) { apiKeyHeader_ = token; }

// ---- Compound page

void TfrmChemSpider::JvListView1ItemDblClick(int row)
{
    const QTableWidgetItem* item = JvListView1->item(row, colStructure);
    // Only a row whose Structure cell reads as a record id opens a page.
    if (!item || !ReadRecordId(QJsonValue(item->text())))
        return;
    const QString scheme = CompoundPageAddress.scheme().toLower();
    // Only http and https addresses are opened; anything else is reported instead.
    if (!CompoundPageAddress.isValid() || (scheme != "https" && scheme != "http")) {
        ShowError(QStringLiteral("The ChemSpider compound-page address \"%1\" is no web address.")
                      .arg(CompoundPageAddress.toDisplayString()));
        return;
    }
    // The page name is resolved against the compound-page address by URL rules, so a base whose
    // path does not end in '/' has its last segment replaced. Example: the cell text 241 gives the
    // page "Chemical-Structure.241.html".
    QDesktopServices::openUrl(CompoundPageAddress.resolved(QUrl("Chemical-Structure." + item->text() + ".html")));
}

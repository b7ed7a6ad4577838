#include "qt_test_support.h"

#include "app/main_window.h"
#include "platform/message_box.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSvgRenderer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
std::vector<TCapturedMessage> g_messages;
QMessageBox::StandardButton g_answer = QMessageBox::Ok;
} // namespace

void InstallMessageCapture()
{
    SetMessageHook([](const TMessageRequest& r) {
        g_messages.push_back({r.text, r.caption});
        return g_answer;
    });
}

std::vector<TCapturedMessage> TakeMessages()
{
    std::vector<TCapturedMessage> out;
    out.swap(g_messages);
    return out;
}

void SetMessageAnswer(QMessageBox::StandardButton answer) { g_answer = answer; }

TPendingCall::TPendingCall(std::function<void()> handler)
    : timer_(std::make_unique<QTimer>()), ran_(std::make_shared<bool>(false))
{
    timer_->setSingleShot(true);
    // The connection goes with the timer, and the timer with this object.
    QObject::connect(timer_.get(), &QTimer::timeout, [ran = ran_, handler = std::move(handler)] {
        *ran = true;
        handler();
    });
    timer_->start(0);
}

namespace {
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

QString PdfText(const QString& pdfFile) { return RunTool("pdftotext", {"-layout", pdfFile, "-"}); }

QString PdfInfo(const QString& pdfFile, const QStringList& args) { return RunTool("pdfinfo", args + QStringList{pdfFile}); }

namespace {
class TFreshStart : public ::testing::EmptyTestEventListener {
public:
    TFreshStart() : separator_(rtl::DecimalSeparator())
    {
        if (frmPSE) {
            monoDigits_ = frmPSE->MonoDigits;
            aveDigits_ = frmPSE->AveDigits;
            ionMass_ = frmPSE->IonMass;
            ignoreElectronMasses_ = frmPSE->IgnoreElectronMasses;
        }
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        // Window-system events still on their way (the activation of a
        // window that a test closed right after showing it) arrive now, not
        // inside this test.
        QCoreApplication::processEvents();
        // A tool window an earlier test left open would follow what this
        // test does in the main window, and would keep the focus.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != frmPSE && window->isVisible())
                window->hide();
        // The offscreen platform leaves the focus with a window that was
        // hidden, and then never activates that window again when it is
        // shown; a desktop moves the focus on. Without its platform window
        // (as after a close) the window takes the focus at its next show.
        if (QWindow* focus = QGuiApplication::focusWindow(); focus && !focus->isVisible())
            focus->destroy();
        if (frmPSE) {
            frmPSE->MonoDigits = monoDigits_;
            frmPSE->AveDigits = aveDigits_;
            frmPSE->IonMass = ionMass_;
            frmPSE->IgnoreElectronMasses = ignoreElectronMasses_;
            frmPSE->SetMassLabels();
        }
        TfrmPSE::SetExitHook(nullptr);
        rtl::SetDecimalSeparator(separator_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSettingsFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, TestSettingsFolder());
        QGuiApplication::clipboard()->clear();
        g_messages.clear();
        g_answer = QMessageBox::Ok;
    }

private:
    char separator_;
    int monoDigits_ = 0, aveDigits_ = 0;
    bool ionMass_ = false, ignoreElectronMasses_ = false;
};
} // namespace

void InstallFreshStartForEveryTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFreshStart);
}

bool ShowMainWindow()
{
    if (!frmPSE)
        return false;
    frmPSE->show();
    return QTest::qWaitForWindowExposed(frmPSE);
}

bool MakeActive(QWidget* window)
{
    window->activateWindow();
    // Not QTest::qWaitForWindowActive: it counts a window as active while
    // one of its own dialogs has the focus.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

bool ShowActive(QWidget* window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window) && MakeActive(window);
}

QRect ShowMainWindowOnTestScreen()
{
    if (!ShowMainWindow())
        return QRect();
    const QRect area = frmPSE->screen()->availableGeometry();
    return area.size() == QSize(1366, 768) ? area : QRect();
}

TInkCount CountInk(const QImage& image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    TInkCount n;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n.red += c.red() > 150 && c.red() - c.green() > 80 && c.red() - c.blue() > 80;
            n.black += c.red() < 40 && c.green() < 40 && c.blue() < 40;
        }
    return n;
}

QImage DrawSvg(const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QImage();
    QImage image(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

bool ScrolledIntoView(QScrollArea* scroller, QWidget* control)
{
    const QRect inContent(control->mapTo(scroller->widget(), QPoint(0, 0)), control->size());
    auto scroll = [](QScrollBar* bar, int start, int length, int page) {
        int value = bar->value();
        if (start < value)
            value = start;
        else if (start + length > value + page)
            value = std::min(start, start + length - page);
        bar->setValue(value);
    };
    const QRect viewport = scroller->viewport()->rect();
    scroll(scroller->horizontalScrollBar(), inContent.x(), inContent.width(), viewport.width());
    scroll(scroller->verticalScrollBar(), inContent.y(), inContent.height(), viewport.height());
    QApplication::processEvents();
    const QRect inViewport(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
    return viewport.intersected(inViewport).size() == control->size().boundedTo(viewport.size());
}

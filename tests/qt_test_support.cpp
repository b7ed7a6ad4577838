#include "qt_test_support.h"

#include "app/main_window.h"
#include "platform/message_box.h"
#include "platform/window_set.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTest>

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

QRect ShowMainWindowOnTestScreen()
{
    if (!frmPSE)
        return QRect();
    frmPSE->show();
    if (!QTest::qWaitForWindowExposed(frmPSE))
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

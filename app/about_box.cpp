/*
 * Builds the program's about dialog: a painted picture, a title, a version line, a one-line
 * description and a legal notice above a centred Close button that accepts the dialog. The
 * constructor lays out the labels and fills in the version and notice through ReadVersionInfo
 * before it fixes the dialog's size. The no-argument ReadVersionInfo passes BuildVersion and
 * LegalCopyright to the two-argument one. A show that is not spontaneous centres the dialog on its
 * parent or, when there is none, on the main window.
 */
#include "app/about_box.h"

#include "app/main_window.h"
#include "platform/file_version.h"
#include "platform/window_set.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The program's picture: an isotope pattern over an axis.
QPixmap ProgramPicture()
{
    // The pixmap matches the 69 by 65 size fixed on Image1 below. The frame starts half a pixel in
    // and is one pixel smaller each way, so its antialiased edge stays inside the pixmap.
    QPixmap pixmap(69, 65);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, 68, 64), 9, 9);
    p.fillPath(frame, QColor(0x1f, 0x4e, 0x79));
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(9, 53), QPointF(60, 53));
    const double heights[] = {38, 25, 10, 4};
    const QColor colours[] = {QColor(0x7f, 0xd3, 0xff), QColor(0x7f, 0xd3, 0xff), QColor(0xff, 0xc8, 0x57),
                              QColor(0xff, 0xc8, 0x57)};
    // Four bars are drawn upward from y 52, just above the axis at y 53. They stand at x 17, 28,
    // 39 and 50 with heights 38, 25, 10 and 4, and take their colours in pairs.
    for (int i = 0; i < 4; ++i) {
        const double x = 17 + i * 11;
        p.setPen(QPen(colours[i], 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(x, 52), QPointF(x, 52 - heights[i]));
    }
    return pixmap;
}

} // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmInfo");
    setWindowTitle("Info");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(ProgramPicture());
    Image1->setFixedSize(69, 65);

    lblTitel = new QLabel("Zorvane", this);
    lblTitel->setObjectName("lblTitel");
    QFont title = lblTitel->font();
    title.setBold(true);
    title.setPixelSize(16);
    lblTitel->setFont(title);
    lblTitel->setAlignment(Qt::AlignCenter);

    lblVersion = new QLabel("Version", this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Label5 = new QLabel("Formula masses, isotope patterns and elemental compositions for mass spectrometry.", this);
    Label5->setObjectName("Label5");
    Label5->setWordWrap(true);

    lblCopyRight = new QLabel(this);
    lblCopyRight->setObjectName("lblCopyRight");
    lblCopyRight->setAlignment(Qt::AlignCenter);
    lblCopyRight->setWordWrap(true);

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* titles = new QVBoxLayout;
    titles->addWidget(lblTitel);
    titles->addWidget(lblVersion);
    titles->addWidget(Label5);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(titles, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblCopyRight);
    layout->addStretch();
    layout->addLayout(buttons);

    // The notice must be in place before the size is fixed: it word-wraps, and heightForWidth
    // below measures the layout with its text.
    ReadVersionInfo();

    // The designed client area, larger where this system's fonts need it.
    const int width = 331;
    setFixedWidth(width);
    // At the designed width of 331, heightForWidth gives the height the wrapped labels need. 165
    // is the floor, so a layout that needs less keeps the designed height.
    setFixedHeight(std::max(165, layout->heightForWidth(width)));
}

void TfrmInfo::ReadVersionInfo() { ReadVersionInfo(BuildVersion(), LegalCopyright()); }

void TfrmInfo::ReadVersionInfo(const QString& buildVersion, const QString& legalNotice)
{
    VersionText = FileVersionText(buildVersion);
    LegalNoticeText = legalNotice;
    lblVersion->setText("Version " + VersionText);
    lblCopyRight->setText(LegalNoticeText);
}

void TfrmInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows that come from the window system, such as a restore from minimised, leave the dialog
    // where it is.
    if (event->spontaneous())
        return;
    // Centred on the main window.
    if (QWidget* main = parentWidget() ? parentWidget() : static_cast<QWidget*>(frmPSE)) {
        const QRect frame = main->frameGeometry();
        // The dialog's centre goes to the frame's centre. For example, a main frame centred at
        // (500, 400) puts a 331 by 165 dialog at (335, 318).
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

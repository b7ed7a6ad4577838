#pragma once
// The about box: program title, version and legal notice of this build
// (platform/file_version.h).

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInfo(QWidget* parent = nullptr);

    // The version of the build, four numbers joined by points.
    QString VersionText;
    // The build's legal notice.
    QString LegalNoticeText;

    QLabel* lblTitel = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblCopyRight = nullptr;
    QPushButton* btnClose = nullptr;

    QString GetVersion() const { return VersionText; }
    // Reads the version data configured into the build; run once by the
    // constructor. Never fails: without version data the build's version
    // string is shown as it stands.
    void ReadVersionInfo();
    void ReadVersionInfo(const QString& buildVersion, const QString& legalNotice);

protected:
    void showEvent(QShowEvent* event) override;
};

/*
 * Google tests of the about box, the hidden report host and the interface description XML, run
 * against the program's own windows (frmInfo, frmPSE, frmReport) and a box made on its own. They
 * check that the labels are filled from the version data, and that the help menu opens the same
 * modal box each time and closes it again. They also check that a missing report template gives
 * one message with the expected text and caption, and that the XML declares twelve methods with
 * their dispatch ids and argument types.
 */
#include "app/about_box.h"
#include "app/main_window.h"
#include "platform/report_host.h"
#include "platform/window_set.h"
#include "qt_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

TEST(AboutBox, LabelsAndGetVersionComeFromTheVersionData)
{
    // A box of its own, apart from the program's, so ReadVersionInfo can be fed set strings
    // without changing frmInfo.
    TfrmInfo info;
    info.ReadVersionInfo("1.2.3.4", "(c) Somebody");
    EXPECT_EQ(info.lblVersion->text(), "Version 1.2.3.4");
    EXPECT_EQ(info.GetVersion(), "1.2.3.4");
    EXPECT_EQ(info.lblCopyRight->text(), "(c) Somebody");
    // A build without version data still shows its box.
    info.ReadVersionInfo("", "");
    EXPECT_EQ(info.lblVersion->text(), "Version unknown");
    EXPECT_EQ(info.GetVersion(), "unknown");
}

TEST(AboutBox, TheProgramsBoxShowsThisBuild)
{
    ASSERT_NE(frmInfo, nullptr);
    EXPECT_EQ(frmInfo->windowTitle(), "Info");
    EXPECT_EQ(frmInfo->lblTitel->text(), "Zorvane");
    EXPECT_TRUE(frmInfo->lblTitel->font().bold());
    EXPECT_EQ(frmInfo->lblTitel->font().pixelSize(), 16);
    // The running build must carry a four-part version such as 1.2.3.4.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(frmInfo->GetVersion()).hasMatch())
        << frmInfo->GetVersion().toStdString();
    EXPECT_EQ(frmInfo->lblVersion->text(), "Version " + frmInfo->GetVersion());
    EXPECT_TRUE(frmInfo->LegalNoticeText.startsWith("Copyright"));
    EXPECT_EQ(frmInfo->lblCopyRight->text(), frmInfo->LegalNoticeText);
    EXPECT_EQ(frmInfo->Image1->pixmap().size(), QSize(69, 65));
    EXPECT_GE(frmInfo->width(), 331);
    EXPECT_GE(frmInfo->height(), 165);
}

TEST(AboutBox, TheHelpMenuShowsTheSameBoxEveryTime)
{
    ASSERT_NE(frmPSE, nullptr);
    if (frmPSE->isHidden()) {
        frmPSE->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPSE));
    }
    EXPECT_TRUE(frmPSE->mnuHelp->isEnabled());
    // Two rounds show that the box opens again after Close and is the same widget both times.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QWidget* shown = nullptr;
        QString version;
        bool fits = false;
        // The test expects look to run while the box is modal, inside trigger; it records the
        // modal widget and clicks Close so that trigger can return.
        TPendingCall look([&] {
            shown = QApplication::activeModalWidget();
            if (shown == frmInfo) {
                version = frmInfo->lblVersion->text();
                // Nothing is cut off: every label has the room it asks for.
                fits = true;
                for (QLabel* label : {frmInfo->lblTitel, frmInfo->lblVersion, frmInfo->Label5, frmInfo->lblCopyRight})
                    fits = fits && label->height() >= label->heightForWidth(label->width()) &&
                           frmInfo->rect().contains(label->geometry());
            }
            frmInfo->btnClose->click();
        });
        frmPSE->mnuHelp->trigger();
        EXPECT_EQ(shown, frmInfo);
        EXPECT_EQ(version, "Version " + frmInfo->GetVersion());
        EXPECT_TRUE(fits);
        EXPECT_TRUE(frmInfo->isHidden());
    }
}

TEST(ReportHost, IsHiddenAndCarriesTheReport)
{
    ASSERT_NE(frmReport, nullptr);
    EXPECT_TRUE(frmReport->isHidden());
    EXPECT_EQ(frmReport->windowTitle(), "frmReport");
    EXPECT_EQ(frmReport->QVXReport.PdfExport, &frmReport->QVX_PDFExport);
    EXPECT_EQ(frmReport->QVX_PDFExport.Creator, "QVX");
}

TEST(ReportHost, AMissingTemplateShowsItsMessage)
{
    // Messages left by earlier tests are drained first, so exactly one new message is counted.
    TakeMessages();
    EXPECT_FALSE(frmReport->LoadTemplate(TfrmReport::TemplatePath("QVX_Missing.fr3")));
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Reportfile: " + QApplication::applicationDirPath() + "/QVX_Missing.fr3 not found!");
    EXPECT_EQ(messages[0].caption, "File not found!");

    // A template that exists loads without any message and holds its FitPic1 object.
    EXPECT_TRUE(frmReport->LoadTemplate(TfrmReport::TemplatePath("QVX_AccuReport.fr3")));
    EXPECT_NE(frmReport->QVXReport.FindObject("FitPic1"), nullptr);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST(TypeLibrary, DeclaresTheTwelveFunctions)
{
    QFile file(QApplication::applicationDirPath() + "/org.zorvane.QVX.IcQVX.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // name -> (dispatch id, output name, output type)
    std::map<QString, std::tuple<QString, QString, QString>> methods;
    QString method, interfaceName, input;
    while (!xml.atEnd()) {
        // Tokens that are not start elements are skipped; later annotations and args go to the
        // method last seen, which encloses them.
        if (!xml.readNext() || !xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("interface"))
            interfaceName = a.value("name").toString();
        else if (xml.name() == QLatin1String("method"))
            method = a.value("name").toString();
        else if (xml.name() == QLatin1String("annotation") && a.value("name") == QLatin1String("org.zorvane.QVX.DispId"))
            std::get<0>(methods[method]) = a.value("value").toString();
        else if (xml.name() == QLatin1String("arg") && a.value("direction") == QLatin1String("in"))
            input += method + ":" + a.value("name").toString() + ":" + a.value("type").toString() + ";";
        else if (xml.name() == QLatin1String("arg")) {
            std::get<1>(methods[method]) = a.value("name").toString();
            std::get<2>(methods[method]) = a.value("type").toString();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(interfaceName, "org.zorvane.QVX.IcQVX");
    // The types are D-Bus type codes: d double, i 32-bit integer, v variant, n 16-bit integer.
    const std::map<QString, std::tuple<QString, QString, QString>> expected = {
        {"Mono_mz", {"201", "OutValue", "d"}},
        {"Ave_mz", {"202", "OutValue", "d"}},
        {"LMono_mz", {"203", "OutValue", "d"}},
        {"Nominal_mz", {"204", "OutValue", "i"}},
        {"AveMass", {"205", "OutValue", "d"}},
        {"LMonoMass", {"206", "OutValue", "d"}},
        {"NominalMass", {"207", "OutValue", "i"}},
        {"DBE", {"208", "OutValue", "d"}},
        {"IsotopeDistribution", {"209", "IsoArray", "v"}},
        {"IsotopeDistributionHR", {"210", "IsoArray", "v"}},
        {"IsNitrogenRuleOK", {"211", "OutValue", "n"}},
        {"MonoMass", {"212", "OutValue", "d"}},
    };
    EXPECT_EQ(methods, expected);
    // One input each: the formula text.
    EXPECT_EQ(input.count(';'), 12);
    for (const auto& [name, unused] : expected)
        EXPECT_TRUE(input.contains(name + ":InValue:s;")) << name.toStdString();
}
